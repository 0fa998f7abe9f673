#include "vorn/siphash.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn::siphash {
namespace {

std::string counting_bytes(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(i));
  return s;
}

// The key 00 01 .. 0f of the SipHash paper's reference vectors.
constexpr Key REFERENCE_KEY{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};

TEST(SipHash24, ReferenceVectors) {
  // The paper's worked example (15 bytes 00..0e) and the first entry of the
  // reference vector table (the empty message).
  EXPECT_EQ(siphash24(REFERENCE_KEY, counting_bytes(15)), 0xa129ca6149be45e5ULL);
  EXPECT_EQ(siphash24(REFERENCE_KEY, ""), 0x726fdb47dd0e0e31ULL);
}

// SipHash-1-3 with the all-zero key, checked against an independent
// implementation (the one CPython hashes bytes with when its hash seed is 0).
TEST(SipHash13, ZeroKeyVectors) {
  struct Case {
    std::string data;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {"a", 0x407448d2b89b1813ULL},
      {"abc", 0xc03bc3a0042630f2ULL},
      {"abcdefg", 0x6db12aae9070f506ULL},
      {"abcdefgh", 0x3f7b849c0b8e35eaULL},
      {"abcdefghijklmnopq", 0x61c47e6da27eacccULL},
      {"hello world, this is a longer message!", 0x72008a750a53eb84ULL},
      {counting_bytes(15), 0xf30eb725bb91c9eaULL},
      {counting_bytes(64), 0x75e05fd5bbc870c6ULL},
  };
  for (const Case& c : cases) EXPECT_EQ(siphash13({}, c.data), c.hash) << c.data;
}

TEST(Hasher13, PiecesEqualTheWhole) {
  const std::string whole = "hello world, this is a longer message!";
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    Hasher13 h;
    h.write(std::string_view(whole).substr(0, cut)).write(std::string_view(whole).substr(cut));
    EXPECT_EQ(h.finish(), siphash13({}, whole)) << cut;
  }
  Hasher13 h;
  h.write_u64_le(0x0706050403020100ULL);
  EXPECT_EQ(h.finish(), siphash13({}, counting_bytes(8)));
}

}  // namespace
}  // namespace vorn::siphash
