// vorn::siphash: the SipHash family of keyed 64-bit hashes.
//
// SipHash-c-d runs c compression rounds per 8-byte block and d finalisation
// rounds; siphash13 is the fast variant (1, 3) and siphash24 the original
// (2, 4). The key is 128 bits given as two little-endian 64-bit halves. The
// result does not depend on the process or on any hash seed, so it suits
// stable fingerprints and hashes that must not vary between runs.
#pragma once

#include <cstdint>
#include <string_view>

namespace vorn::siphash {

struct Key {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

// SipHash with `c` compression and `d` finalisation rounds over `data`.
std::uint64_t hash(unsigned c, unsigned d, Key key, std::string_view data);

inline std::uint64_t siphash13(Key key, std::string_view data) { return hash(1, 3, key, data); }
inline std::uint64_t siphash24(Key key, std::string_view data) { return hash(2, 4, key, data); }

// An incremental SipHash-1-3: feed bytes in any pieces, then `finish`; the
// result equals siphash13 over the concatenation.
class Hasher13 {
 public:
  explicit Hasher13(Key key = {});
  Hasher13& write(std::string_view data);
  Hasher13& write_u64_le(std::uint64_t value);
  std::uint64_t finish() const;

 private:
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;   // pending bytes, little-endian
  unsigned tail_len_ = 0;    // 0..7
  std::uint64_t length_ = 0;
};

}  // namespace vorn::siphash
