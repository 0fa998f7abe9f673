#include "vorn_micro/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "vorn_micro/cache.h"

namespace vorn_micro::sha256_test {

std::string hex_of(const Sha256::Digest& d) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : d) {
    out.push_back(DIGITS[b >> 4]);
    out.push_back(DIGITS[b & 15]);
  }
  return out;
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The published test messages, whole and in pieces of every awkward size.
TEST(MicroSha256, KnownDigestsWholeAndInPieces) {
  const std::string million(1000000, 'a');
  struct Case {
    std::string_view message, digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the last block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex_of(Sha256().update(bytes_of(c.message)).finish()), c.digest) << c.message.size();
    for (std::size_t piece : {1, 7, 63, 64, 65, 1000}) {
      Sha256 h;
      for (std::size_t at = 0; at < c.message.size(); at += piece) h.update(bytes_of(c.message.substr(at, piece)));
      EXPECT_EQ(hex_of(h.finish()), c.digest) << c.message.size() << " in pieces of " << piece;
    }
  }
}

// Every length around the block and padding edges hashes as one piece and as
// two (the reference digests come from Python's hashlib).
TEST(MicroSha256, PaddingEdges) {
  struct Case {
    std::size_t length;
    std::string_view digest;
  } cases[] = {
      {55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {119, "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {120, "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
  };
  for (const Case& c : cases) {
    const std::string message(c.length, 'a');
    EXPECT_EQ(hex_of(Sha256().update(bytes_of(message)).finish()), c.digest) << c.length;
    const std::string_view m(message);
    EXPECT_EQ(hex_of(Sha256().update(bytes_of(m.substr(0, 5))).update(bytes_of(m.substr(5))).finish()), c.digest)
        << c.length;
  }
}

// The prepared-image cache's key is SHA-256 of its prefix, the file and the
// request, as before (names in a disk cache stay valid).
TEST(MicroSha256, CacheDigestKeepsItsValue) {
  const std::string_view file = "image bytes";
  EXPECT_EQ(hex_of(cache::digest(bytes_of(file), 10, 5, 8, 16, false)),
            "eec6e79f212a9dce8ade9dede449be67d7c9c0cac476cb276f2384919ec729c9");
}

}  // namespace vorn_micro::sha256_test
