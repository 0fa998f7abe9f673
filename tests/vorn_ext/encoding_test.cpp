#include "vorn_ext/encoding.h"

#include <gtest/gtest.h>

namespace vorn_ext::encoding {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view NEEDS_BOM = "UTF-16 needs a BOM; select --encoding utf-16le or utf-16be for headerless input";
constexpr std::string_view UNPAIRED = "invalid UTF-16: unpaired surrogate";

TEST(EncodingFromStr, Names) {
  EXPECT_EQ(*from_str("UTF-16LE"), Encoding::Utf16Le);
  EXPECT_EQ(*from_str("Utf-8"), Encoding::Utf8);
  EXPECT_EQ(*from_str("utf-16"), Encoding::Utf16);
  EXPECT_EQ(*from_str("UTF-16BE"), Encoding::Utf16Be);
  struct Bad {
    std::string_view name, message;
  };
  const Bad bad[] = {
      {" utf-8", "unsupported encoding \" utf-8\"; use utf-8, utf-16, utf-16le or utf-16be"},
      {"UTF8", "unsupported encoding \"UTF8\"; use utf-8, utf-16, utf-16le or utf-16be"},
      {"utf-16-le", "unsupported encoding \"utf-16-le\"; use utf-8, utf-16, utf-16le or utf-16be"},
      {"", "unsupported encoding \"\"; use utf-8, utf-16, utf-16le or utf-16be"},
      {"a\"\x1b", "unsupported encoding \"a\\\"\\u{1b}\"; use utf-8, utf-16, utf-16le or utf-16be"},
  };
  for (const Bad& b : bad) EXPECT_EQ(from_str(b.name).error(), b.message) << b.name;
  EXPECT_EQ(parse("utf-8").value(), Encoding::Utf8);
}

TEST(EncodingBom, Test) {
  EXPECT_TRUE(has_utf16_bom("\xff\xfe" "a\0"sv));
  EXPECT_TRUE(has_utf16_bom("\xfe\xff"));
  EXPECT_FALSE(has_utf16_bom("\xff\xfe\0\0"sv));
  EXPECT_FALSE(has_utf16_bom("\xff"));
  EXPECT_FALSE(has_utf16_bom("\xef\xbb\xbf"));
}

TEST(EncodingDecode, Table) {
  struct Case {
    Encoding e;
    std::string_view in;
    std::string_view out;    // when ok
    std::string_view error;  // when failing
  };
  const Case cases[] = {
      {Encoding::Utf8, "", "", ""},
      {Encoding::Utf16Le, "", "", ""},
      {Encoding::Utf16Be, "", "", ""},
      {Encoding::Utf16, "", "", NEEDS_BOM},
      {Encoding::Utf16, "a", "", NEEDS_BOM},
      {Encoding::Utf8, "\xef\xbb\xbf", "", ""},
      {Encoding::Utf8, "\xef\xbb\xbfx\xef\xbb\xbf", "x\xef\xbb\xbf", ""},
      {Encoding::Utf16, "\xff\xfe", "", ""},
      {Encoding::Utf16, "\xfe\xff", "", ""},
      {Encoding::Utf16Le, "\xff\xfe", "", ""},
      {Encoding::Utf16Be, "\xfe\xff", "", ""},
      {Encoding::Utf16, "\xff\xfe\0\0"sv, "", "UTF-32 is not supported; convert the input to UTF-8"},
      {Encoding::Utf16, "\0\0\xfe\xff"sv, "", "UTF-32 is not supported; convert the input to UTF-8"},
      {Encoding::Utf16Le, "\xff\xfe\0\0"sv, "\0"sv, ""},
      {Encoding::Utf16Be, "\0\0\xfe\xff"sv, "\0\xef\xbb\xbf"sv, ""},
      {Encoding::Utf16, "\xff\xfe" "A", "", "invalid UTF-16: odd byte count"},
      {Encoding::Utf16Le, "\xfe\xff\0"sv, "", "UTF-16 BOM conflicts with the selected encoding"},
      {Encoding::Utf8, "\xff\xfe", "", "input is not valid UTF-8"},
      {Encoding::Utf8, "\xc0\xaf", "", "input is not valid UTF-8"},
      {Encoding::Utf8, "\xed\xa0\x80", "", "input is not valid UTF-8"},
      {Encoding::Utf8, "\xe2\x82", "", "input is not valid UTF-8"},
      {Encoding::Utf16Be, "\xd8\x3d\xde\x00"sv, "\xf0\x9f\x98\x80", ""},
      {Encoding::Utf16Be, "\xd8\x3d", "", UNPAIRED},
      {Encoding::Utf16Be, "\xd8\x3d\x00\x41"sv, "", UNPAIRED},
      {Encoding::Utf16Be, "\xde\x00"sv, "", UNPAIRED},
      {Encoding::Utf16Le, "h\0i\0"sv, "hi", ""},
  };
  for (const Case& c : cases) {
    auto r = decode(c.e, c.in);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << name(c.e) << " " << r.error();
      EXPECT_EQ(*r, c.out);
    } else {
      ASSERT_FALSE(r) << name(c.e);
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace vorn_ext::encoding
