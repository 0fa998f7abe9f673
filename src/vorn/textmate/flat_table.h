// vorn::textmate::FlatTable: a hash table whose entries are small slots kept
// inline in one array, for the tokenizer's lookups on its hot path (a lookup
// reads one or two neighbouring slots instead of walking a bucket and a node).
//
// The array has a power-of-two number of slots; a slot is found by linear
// probing from the place its hash gives, and the array doubles before it is
// more than MAX_LOAD full. Entries stay as long as the table.
//
// `Traits` tells about slots:
//   static bool empty(const Slot&)             a value-initialised Slot is empty
//   static std::uint32_t hash(const Slot&)     the hash it was added with
// The table does not compare keys: `find` is given the hash and a test that
// tells the slot looked for, so that a slot may keep its key elsewhere (an
// index into another array) and a hash kept in the slot may be tested first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn::textmate {

template <typename Slot, typename Traits>
class FlatTable {
 public:
  // At most this share of the slots is used (numerator over denominator).
  static constexpr std::size_t MAX_LOAD_NUM = 3;
  static constexpr std::size_t MAX_LOAD_DEN = 4;
  static constexpr std::size_t MIN_CAPACITY = 16;

  // The slot added with `hash` for which `is(slot)` holds, or null.
  template <typename Is>
  Slot* find(std::uint32_t hash, Is&& is) {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = place(hash);; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (Traits::empty(slot)) return nullptr;
      if (is(slot)) return &slot;
    }
  }
  template <typename Is>
  const Slot* find(std::uint32_t hash, Is&& is) const {
    return const_cast<FlatTable*>(this)->find(hash, is);
  }

  // Adds a slot that is not in the table (`find` gave null for it) and is not
  // empty. The reference stays valid until the next `add`.
  Slot& add(std::uint32_t hash, const Slot& slot) {
    if ((size_ + 1) * MAX_LOAD_DEN > slots_.size() * MAX_LOAD_NUM) grow();
    std::size_t i = place(hash);
    while (!Traits::empty(slots_[i])) i = (i + 1) & mask_;
    slots_[i] = slot;
    ++size_;
    return slots_[i];
  }

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return slots_.size(); }

 private:
  // Multiplicative hashing: the top bits of the product depend on all the
  // bits of the hash below them, so hashes that differ in their low bits only
  // (aligned pointers, small numbers) still spread over the slots.
  std::size_t place(std::uint32_t hash) const {
    return static_cast<std::size_t>(static_cast<std::uint32_t>(hash * 0x9E3779B9u) >> shift_);
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    const std::size_t capacity = old.empty() ? MIN_CAPACITY : 2 * old.size();
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    shift_ = 32;
    for (std::size_t c = capacity; c > 1; c >>= 1) --shift_;
    for (const Slot& slot : old) {
      if (Traits::empty(slot)) continue;
      std::size_t i = place(Traits::hash(slot));
      while (!Traits::empty(slots_[i])) i = (i + 1) & mask_;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  std::size_t mask_ = 0;
  unsigned shift_ = 32;
};

}  // namespace vorn::textmate
