/*
 * Pins down the rules of the asset model: names, alt text, fallbacks, cell sizes, aliases,
 * variants and the way an origin is shown. Most tests run a table of inputs through a function
 * that returns a value or a MicroError, and compare the kind and the exact wording of refusals.
 * The with_ methods consume the asset and hand back a new one, some of them wrapped in a result
 * that has to be checked before the chain goes on.
 */
#include "vorn_micro/model.h"

#include <gtest/gtest.h>

#include "vorn_micro/name.h"
#include "vorn_micro/micro_support.h"

namespace vorn_micro::model_test {

// The default name matters to the alias test, which adds the asset's own name as an alias.
MicroAsset asset(std::string_view name = "dev/bug", std::string_view alt = "a bug") {
  return MicroAsset::make(name, alt).value();
}

// The yes-or-no check and the one that returns an error must agree on every row. The limit is 128
// bytes: the longest name passes and the same name with one more letter does not.
TEST(MicroName, Grammar) {
  const std::string longest(128, 'a');
  const struct {
    std::string name;
    bool valid;
  } cases[] = {
      {"dev/branch", true}, {"a/b/c", true}, {"x_y-1", true}, {longest, true},
      {"", false}, {"Dev", false}, {"/dev", false}, {"dev/", false}, {"dev//bug", false},
      {"caf\xC3\xA9", false}, {longest + "a", false}, {"dev/.", false}, {"a b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_name(c.name), c.valid) << c.name;
    MicroStatus checked = check_name(c.name);
    EXPECT_EQ(checked.ok(), c.valid) << c.name;
    if (!checked) {
      // The error stores the bare name; the surrounding sentence is added by message().
      EXPECT_EQ(checked.error(), MicroError(MicroErrorKind::InvalidName, c.name));
    }
  }
}

TEST(MicroError, DisplayAndQuotedForm) {
  // The kind decides the wording: this one and InvalidName put the text, quoted, into a sentence,
  // while Io shows it as stored.
  EXPECT_EQ(MicroError(MicroErrorKind::UnknownAsset, "dev/\"x").message(), "unknown micro asset \"dev/\\\"x\"");
  EXPECT_EQ(MicroError(MicroErrorKind::InvalidName, "Bad").message(),
            "invalid micro asset name \"Bad\": use lowercase letters, digits, `_` and `-`, with `/` between namespaces");
  EXPECT_EQ(MicroError(MicroErrorKind::Io, "as stored").message(), "as stored");
  // Besides quotes and backslashes, the quoted form escapes C1 controls, the right-to-left
  // override and private-use characters by code point. A byte that is not UTF-8 becomes the
  // replacement character. The control row passes its length explicitly, since the literal would
  // otherwise end at the NUL.
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"plain 'it'", "\"plain 'it'\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string_view("\t\r\n\0", 4), "\"\\t\\r\\n\\0\""},
      {"\x1b[31m", "\"\\u{1b}[31m\""},
      {"\xC2\x9B", "\"\\u{9b}\""},
      {"\xE2\x80\xAE", "\"\\u{202e}\""},
      {"\xF4\x80\x80\x80", "\"\\u{100000}\""},
      {"\xFF", "\"\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_form(c.in), c.out) << c.in;
  // Paths shown bare are made inert.
  EXPECT_EQ(io_error("/tmp/\x1b]0;x\x07", "boom").text, "/tmp/\xE2\x90\x9B]0;x\xE2\x90\x87: boom");
}

TEST(MicroAsset, AltText) {
  EXPECT_EQ(asset("a", "  x  ").alt(), "x");
  std::string two_byte;
  // 200 characters in 400 bytes: the limit counts characters, so this is accepted.
  for (int i = 0; i < 200; ++i) two_byte += "\xC3\xA9";
  EXPECT_TRUE(MicroAsset::make("a", two_byte).ok());
  // The third text is too long and also holds a tab, and the tab is what gets reported: control
  // characters are checked before length.
  const struct {
    std::string alt;
    std::string message;
  } refused[] = {
      {"   ", "micro asset alt text is required"},
      {std::string(201, 'a'), "micro asset alt text is longer than 200 characters"},
      {std::string(250, 'a') + "\tb", "micro asset alt text \"" + std::string(250, 'a') + "\\tb\" holds control characters"},
      {"a\xC2\x85z", "micro asset alt text \"a\\u{85}z\" holds control characters"},
  };
  for (const auto& c : refused) {
    auto made = MicroAsset::make("a", c.alt);
    ASSERT_FALSE(made.ok()) << c.alt;
    EXPECT_EQ(made.error(), MicroError(MicroErrorKind::InvalidAlt, c.message));
  }
  // The alt text is fine here, so the refusal comes from the name.
  EXPECT_EQ(MicroAsset::make("A", "x").error().kind, MicroErrorKind::InvalidName);
}

// Width is measured in terminal cells, not bytes: the check mark is 3 bytes and 2 cells, so it
// fits two columns and not one. A lone combining accent has width 0 and is refused, as are a
// no-break space and a private-use character.
TEST(MicroAsset, Fallbacks) {
  const struct {
    std::string text;
    std::uint16_t cols;
    std::string message;  // empty: accepted
  } cases[] = {
      {"OK", 2, ""},
      {"\xE2\x9C\x85", 2, ""},
      {"\xE2\x9C\x85", 1, "micro asset fallback \"\xE2\x9C\x85\" is 2 cells wide; it must fit 1 columns"},
      {"\xCC\x81", 2, "micro asset fallback \"\xCC\x81\" is 0 cells wide; it must fit 2 columns"},
      {"", 2, "micro asset fallback is empty"},
      {"a b", 2, "micro asset fallback \"a b\" holds whitespace or control characters"},
      {"a\xC2\xA0", 2, "micro asset fallback \"a\xC2\xA0\" holds whitespace or control characters"},
      {"\xF4\x80\x80\x81", 2, "micro asset fallback \"\\u{100001}\" holds whitespace or control characters"},
  };
  for (const auto& c : cases) {
    MicroStatus checked = check_fallback(c.text, c.cols);
    if (c.message.empty()) {
      EXPECT_TRUE(checked.ok()) << c.text;
    } else {
      ASSERT_FALSE(checked.ok()) << c.text;
      EXPECT_EQ(checked.error(), MicroError(MicroErrorKind::InvalidFallback, c.message));
    }
  }
  auto one_col = asset().with_size(CellSize::make(1, 1).value());
  ASSERT_TRUE(one_col.ok());
  // The emoji is checked against the size already set, so a two-cell emoji is refused after
  // narrowing to one column.
  EXPECT_FALSE(std::move(*one_col).with_emoji("\xE2\x9C\x85").ok());
  // Narrowing fails on the existing text fallback; the asset keeps its size.
  auto with_text = asset().with_text("OK");
  ASSERT_TRUE(with_text.ok());
  // Copied first, because with_size consumes the asset it is called on. The size checked below
  // also shows the default of 2x1.
  const MicroAsset before = *with_text;
  EXPECT_EQ(std::move(*with_text).with_size(CellSize::make(1, 1).value()).error().kind, MicroErrorKind::InvalidFallback);
  EXPECT_EQ(before.size(), (CellSize{2, 1}));
}

TEST(MicroAsset, AliasesAndValidate) {
  auto a = asset().with_alias("dev/bug");
  // The asset's own name and a repeated alias are accepted without an error but not stored, which
  // leaves a single alias.
  a = std::move(*a).with_alias("dev/insect");
  a = std::move(*a).with_alias("dev/insect");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->aliases(), std::vector<std::string>{"dev/insect"});
  EXPECT_EQ(std::move(*a).with_alias("Dev/X").error(), MicroError(MicroErrorKind::InvalidName, "Dev/X"));
  // Setting the kind checks nothing by itself; validate is what compares it with the variants.
  const MicroAsset animated = asset().with_kind(AssetKind::Animated);
  EXPECT_EQ(animated.validate().error(),
            MicroError(MicroErrorKind::InvalidPackage, "micro asset \"dev/bug\" is animated but has no animation or frames"));
  Variants variants;
  variants.animation = ImageRef{"a.gif", SniffedFormat::Gif, 16, 16, 3, 10};
  EXPECT_TRUE(asset().with_kind(AssetKind::Animated).with_variants(variants).validate().ok());
  variants.static_image = ImageRef{"s.png", SniffedFormat::Png, 16, 16, 1, 10};
  variants.frames.push_back(ImageRef{"f.png", SniffedFormat::Png, 16, 16, 1, 10});
  // The order is fixed as static image, animation, then frames, although the animation was set
  // first here.
  const auto order = variants.iter();
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0]->path, "s.png");
  EXPECT_EQ(order[1]->path, "a.gif");
  EXPECT_EQ(order[2]->path, "f.png");
}

// Form is checked before range: a number may have up to three digits, so "001" passes and "0001"
// does not. Then rows above 1 are refused, then zeros, then more than 4 columns. That is why "0x2"
// complains about rows and "5x0" about the zero. Form errors quote the input; range errors show
// the parsed numbers.
TEST(CellSize, MakeAndParse) {
  const struct {
    std::string text;
    std::string message;  // empty: accepted as 2x1 or 1x1 etc.
  } cases[] = {
      {"2x1", ""},
      {"4X001", ""},
      {"0x2", "micro asset size 0x2: multi-row sizes are not supported yet; rows must be 1"},
      {"5x0", "micro asset size 5x0: columns and rows must be at least 1"},
      {"5x1", "micro asset size 5x1: at most 4 columns"},
      {"0001x1", "micro asset size \"0001x1\": write columns x rows, like \"2x1\""},
      {" 2x1", "micro asset size \" 2x1\": write columns x rows, like \"2x1\""},
      {"2x", "micro asset size \"2x\": write columns x rows, like \"2x1\""},
      {"2*1", "micro asset size \"2*1\": write columns x rows, like \"2x1\""},
      {"2x1x1", "micro asset size \"2x1x1\": write columns x rows, like \"2x1\""},
      {"+2x1", "micro asset size \"+2x1\": write columns x rows, like \"2x1\""},
  };
  for (const auto& c : cases) {
    auto size = CellSize::from_str(c.text);
    if (c.message.empty()) {
      EXPECT_TRUE(size.ok()) << c.text;
    } else {
      ASSERT_FALSE(size.ok()) << c.text;
      EXPECT_EQ(size.error(), MicroError(MicroErrorKind::InvalidSize, c.message));
    }
  }
  // Display writes the parsed numbers, so the capital X and the leading zeros are gone.
  EXPECT_EQ(CellSize::from_str("4X001")->display(), "4x1");
  // Unlike the X in a size, a kind must be in lower case.
  EXPECT_EQ(asset_kind_from_str("Static").error(),
            MicroError(MicroErrorKind::InvalidPackage, "unknown kind \"Static\": use \"static\" or \"animated\""));
  EXPECT_EQ(*asset_kind_from_str("animated"), AssetKind::Animated);
}

// An origin without a location is "inline"; otherwise the layer comes first, then the pack if
// there is one, then the location in brackets. An archive adds "!" and the inner folder only when
// that folder is not empty. Control characters in paths are shown as pictures here too.
TEST(Origin, Display) {
  const struct {
    Origin origin;
    std::string shown;
  } cases[] = {
      {Origin{}, "inline"},
      {Origin{"dev", PackageLocation::builtin("dev/bug"), Layer::BuiltIn}, "built-in pack dev (builtin:dev/bug)"},
      {Origin{std::nullopt, PackageLocation::dir("/p/cat"), Layer::User}, "user (/p/cat)"},
      {Origin{std::nullopt, PackageLocation::archive("/p/a.zip", "cat"), Layer::Project}, "project (/p/a.zip!cat)"},
      {Origin{std::nullopt, PackageLocation::archive("/p/a.zip", ""), Layer::Project}, "project (/p/a.zip)"},
      {Origin{std::nullopt, PackageLocation::dir("/p/\x1b[2J"), Layer::User}, "user (/p/\xE2\x90\x9B[2J)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.origin.display(), c.shown);
}

}  // namespace vorn_micro::model_test
