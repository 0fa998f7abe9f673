// vorn_ext::data: the index of the keys of a table that a reader is building,
// kept as positions into the table's own pairs instead of copies of the keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace vorn_ext::data {

// An open-addressing table of positions: `key_of(i)` gives the key at
// position i. Positions are added in order, 0 first; a key is looked for
// before it is added, so each key is in the table once. A table of a few
// keys, as most are, takes no slots: its keys are looked through in turn.
class KeyIndex {
 public:
  template <typename KeyOf>
  std::optional<std::size_t> find(std::string_view key, const KeyOf& key_of) const {
    if (slots_.empty()) {
      for (std::size_t at = 0; at < size_; ++at) {
        if (std::string_view(key_of(at)) == key) return at;
      }
      return std::nullopt;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = std::hash<std::string_view>()(key) & mask;; i = (i + 1) & mask) {
      const std::uint32_t slot = slots_[i];
      if (slot == 0) return std::nullopt;
      if (std::string_view(key_of(slot - 1)) == key) return slot - 1;
    }
  }

  template <typename KeyOf>
  void add(const KeyOf& key_of) {
    if (slots_.empty() && size_ < SMALL) {
      ++size_;
      return;
    }
    if ((size_ + 1) * 2 > slots_.size()) {
      slots_.assign(slots_.empty() ? 4 * SMALL : slots_.size() * 2, 0);
      for (std::size_t at = 0; at < size_; ++at) place(at, key_of);
    }
    place(size_++, key_of);
  }

 private:
  static constexpr std::size_t SMALL = 8;

  template <typename KeyOf>
  void place(std::size_t at, const KeyOf& key_of) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = std::hash<std::string_view>()(std::string_view(key_of(at))) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = static_cast<std::uint32_t>(at + 1);
  }

  std::vector<std::uint32_t> slots_;  // a position plus one; 0 is a free slot
  std::size_t size_ = 0;
};

}  // namespace vorn_ext::data
