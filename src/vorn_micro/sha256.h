// vorn_micro::Sha256: the SHA-256 digest (FIPS 180-4) of bytes given in any
// number of pieces, for the prepared-image cache's keys. Written here rather
// than taken from a cryptography library, which would be loaded by every
// process that loads the engine for the sake of one rarely used hash.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vorn_micro {

class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  Sha256& update(std::span<const std::uint8_t> bytes);
  // The digest of everything given; the object is spent afterwards.
  Digest finish();

 private:
  void block(const std::uint8_t* p);

  std::array<std::uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // bytes given
};

}  // namespace vorn_micro
