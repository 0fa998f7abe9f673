/*
 * Computes keyed 64-bit hashes of a byte string, either at once with hash or piece by piece with
 * Hasher13. Both run on State: little-endian 8-byte words go through block, and final takes a last
 * word made of the leftover bytes and the length. Hasher13 keeps the four state words and up to
 * seven pending bytes between calls, so where the input is cut does not change the result.
 */
#include "vorn/siphash.h"

#include <cstring>

namespace vorn::siphash {

namespace {

// b must be 1 to 63; 0 would shift by 64, which is undefined.
inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
  std::uint64_t v0, v1, v2, v3;

  explicit State(Key key)
      : v0(key.k0 ^ 0x736f6d6570736575ULL),
        v1(key.k1 ^ 0x646f72616e646f6dULL),
        v2(key.k0 ^ 0x6c7967656e657261ULL),
        v3(key.k1 ^ 0x7465646279746573ULL) {}

  void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }

  void block(std::uint64_t m, unsigned c) {
    v3 ^= m;
    for (unsigned i = 0; i < c; ++i) round();
    v0 ^= m;
  }

  std::uint64_t final(std::uint64_t last, unsigned c, unsigned d) {
    block(last, c);
    v2 ^= 0xff;
    for (unsigned i = 0; i < d; ++i) round();
    return v0 ^ v1 ^ v2 ^ v3;
  }
};

inline std::uint64_t load_le(const unsigned char* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

}  // namespace

std::uint64_t hash(unsigned c, unsigned d, Key key, std::string_view data) {
  State s(key);
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t n = data.size();
  const std::size_t whole = n - n % 8;
  for (std::size_t i = 0; i < whole; i += 8) s.block(load_le(p + i, 8), c);
  // The top byte holds the length modulo 256, the rest at most 7 leftover bytes: 11 bytes give one
  // block, then 11 << 56 with bytes 8 to 10 below it.
  std::uint64_t last = (static_cast<std::uint64_t>(n) << 56) | load_le(p + whole, n - whole);
  return s.final(last, c, d);
}

Hasher13::Hasher13(Key key) {
  State s(key);
  v0_ = s.v0;
  v1_ = s.v1;
  v2_ = s.v2;
  v3_ = s.v3;
}

Hasher13& Hasher13::write(std::string_view data) {
  State s(Key{});
  s.v0 = v0_;
  s.v1 = v1_;
  s.v2 = v2_;
  s.v3 = v3_;
  for (char ch : data) {
    // Without the unsigned char step, a byte from 0x80 up could sign-extend over the rest of
    // tail_.
    tail_ |= static_cast<std::uint64_t>(static_cast<unsigned char>(ch)) << (8 * tail_len_);
    if (++tail_len_ == 8) {
      s.block(tail_, 1);
      tail_ = 0;
      tail_len_ = 0;
    }
  }
  length_ += data.size();
  v0_ = s.v0;
  v1_ = s.v1;
  v2_ = s.v2;
  v3_ = s.v3;
  return *this;
}

Hasher13& Hasher13::write_u64_le(std::uint64_t value) {
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
  return write(std::string_view(bytes, 8));
}

std::uint64_t Hasher13::finish() const {
  // The rounds run on a copy, so writing can go on after finish.
  State s(Key{});
  s.v0 = v0_;
  s.v1 = v1_;
  s.v2 = v2_;
  s.v3 = v3_;
  return s.final((length_ << 56) | tail_, 1, 3);
}

}  // namespace vorn::siphash
