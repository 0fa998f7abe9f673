#include "vorn/theme.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "vorn/theme/config_file.h"

namespace vorn {
namespace theme_test {

Style parsed(std::string_view definition) {
  auto s = Style::parse(definition);
  EXPECT_TRUE(s.ok()) << definition;
  return s.ok() ? std::move(s).value() : Style();
}

// The theme's entries as name -> definition, sorted.
std::map<std::string, std::string> definitions(const Theme& theme) {
  std::map<std::string, std::string> out;
  for (const auto& [name, style] : theme.styles()) out[name] = style.definition();
  return out;
}

TEST(Theme, DefaultThemeHoldsEveryTableRow) {
  const Theme& shared = Theme::default_shared();
  EXPECT_EQ(&shared, &Theme::default_shared());
  EXPECT_EQ(theme::default_styles().size(), 154u);
  EXPECT_EQ(shared.size(), 154u);
  for (const theme::DefaultStyle& row : theme::default_styles()) {
    const Style* style = shared.get(row.name);
    ASSERT_NE(style, nullptr) << row.name;
    EXPECT_EQ(*style, parsed(row.definition)) << row.name;
  }
  EXPECT_EQ(Theme::default_theme(), shared);
  // The names looked up and the table gone through give the same styles.
  EXPECT_EQ(shared.styles().size(), 154u);
  for (const auto& [name, style] : shared.styles()) {
    const Style* looked_up = shared.get(name);
    ASSERT_NE(looked_up, nullptr) << name;
    EXPECT_EQ(*looked_up, style) << name;
  }
  // Names beside the table's in byte order, or differing from one by a byte
  // (also in the middle, between the same first and last eight bytes, or by
  // a byte 0 or above 0x7f), are not in it, and resolve as definitions.
  using namespace std::string_view_literals;
  for (std::string_view missing : {""sv, "a"sv, "zzz"sv, "bar"sv, "bar."sv, "bar.bac"sv, "bar.backs"sv,
                                   "bar.back "sv, "Bold"sv, "bold red"sv, "markdown.h8"sv, "iso8601.timezonf"sv,
                                   "blac"sv, "markdown_h1.border"sv, "progress_filesize"sv, "repr.ipv5"sv,
                                   "bar.back\0"sv, "\0bar.back"sv, "bar.bac\xe2"sv, "markdown.item.bulle\xff"sv}) {
    EXPECT_EQ(shared.get(missing), nullptr) << missing;
    auto resolved = shared.get_style(StyleType(std::string(missing)));
    auto parsed_as_is = Style::parse(missing);
    ASSERT_EQ(resolved.ok(), parsed_as_is.ok()) << missing;
    if (resolved.ok()) {
      EXPECT_EQ(*resolved, *parsed_as_is) << missing;
    }
  }
  EXPECT_EQ(shared.get("bar.complete")->definition(), "rgb(249,38,114)");
  EXPECT_EQ(shared.get("reset")->definition(),
            "not bold not dim not italic not underline not blink not blink2 not reverse "
            "not conceal not strike default on default");
}

// In a process of its own, so that the default rows are all still to be made:
// threads that first look them up at once, each in its own order, get the
// same style for each name, as its definition reads.
TEST(ThemeDeathTest, RowsFirstLookedUpByManyThreadsAtOnceAreTheSame) {
#if defined(__SANITIZE_ADDRESS__)
  // The death test's regular expression goes through the POSIX regcomp, which
  // Oniguruma also exports; under AddressSanitizer the two clash.
  GTEST_SKIP() << "death tests clash with Oniguruma's exported regcomp under AddressSanitizer";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const Theme& shared = Theme::default_shared();
        const std::span<const theme::DefaultStyle> rows = theme::default_styles();
        const std::size_t n = rows.size();
        std::vector<std::vector<const Style*>> seen(8, std::vector<const Style*>(n));
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < seen.size(); ++t)
          threads.emplace_back([&, t] {
            for (std::size_t k = 0; k < n; ++k) {
              const std::size_t r = (t % 2 == 0 ? k : n - 1 - k) % n;
              const std::size_t at = (r + 19 * t) % n;
              seen[t][at] = shared.get(rows[at].name);
            }
          });
        for (std::thread& thread : threads) thread.join();
        bool same = shared.size() == n;
        for (std::size_t r = 0; r < n; ++r) {
          same = same && seen[0][r] != nullptr && *seen[0][r] == *Style::parse(rows[r].definition);
          for (const auto& one : seen) same = same && one[r] == seen[0][r];
        }
        std::_Exit(same ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), ".*");
}

TEST(Theme, LookupByNameThenDefinition) {
  const Theme& theme = Theme::default_shared();
  EXPECT_EQ(theme.get_style(StyleType("bar.back")).value(), parsed("grey23"));
  EXPECT_EQ(theme.get_style(StyleType("bold red")).value(), parsed("bold red"));
  EXPECT_EQ(theme.get_style(StyleType(parsed("italic"))).value(), parsed("italic"));

  auto bad = theme.get_style(StyleType("nonsense"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), Style::parse("nonsense").error());
  EXPECT_EQ(theme.get_style_or_null(StyleType("nonsense")), Style());

  EXPECT_EQ(theme.get("Bar.Back"), nullptr);
  EXPECT_EQ(theme.get(" bar.back"), nullptr);
  EXPECT_EQ(Theme().get_style(StyleType("bar.back")).ok(), false);
}

TEST(Theme, InsertExtendAndConfig) {
  Theme theme;
  EXPECT_EQ(theme.config(), "[styles]\n");
  theme.insert("b", parsed("bold"));
  theme.insert("a", parsed("red"));
  EXPECT_EQ(theme.config(), "[styles]\na = red\nb = bold");

  theme.insert("a", Style());  // replaces
  EXPECT_EQ(theme.config(), "[styles]\na = none\nb = bold");

  Theme other;
  other.insert("b", parsed("italic"));
  other.insert("c", parsed("u"));
  theme.extend_from(other);
  EXPECT_EQ(theme.config(), "[styles]\na = none\nb = italic\nc = underline");
  EXPECT_EQ(other.size(), 2u);

  std::vector<std::string> names = theme.names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Theme, FromStyles) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"x", "bold"}, {"bar.back", "red"}, {"x", "italic"}};
  auto plain = Theme::from_styles(pairs, false);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(definitions(*plain),
            (std::map<std::string, std::string>{{"bar.back", "red"}, {"x", "italic"}}));

  auto inherited = Theme::from_styles(pairs, true);
  ASSERT_TRUE(inherited.ok());
  EXPECT_EQ(inherited->size(), 155u);
  EXPECT_EQ(*inherited->get("bar.back"), parsed("red"));

  const std::vector<std::pair<std::string, std::string>> bad = {
      {"a", "bold"}, {"b", "not BOLD"}, {"c", "on"}};
  auto failed = Theme::from_styles(bad, false);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), Style::parse("not BOLD").error());
}

// Copies share their table until one changes: each change shows in the theme
// it was made on and in no other, the process-wide default included.
TEST(Theme, ACopyAndItsOriginalChangeApart) {
  struct Case {
    const char* what;
    std::function<void(Theme&)> change;
  };
  const Case cases[] = {
      {"a new name", [](Theme& t) { t.insert("x.new", parsed("bold")); }},
      {"a name replaced", [](Theme& t) { t.insert("bar.back", parsed("red")); }},
      {"extended",
       [](Theme& t) {
         Theme other;
         other.insert("bar.back", parsed("blue"));
         other.insert("y", parsed("underline"));
         t.extend_from(other);
       }},
  };
  const Theme& shared = Theme::default_shared();
  // The default styles in a table of their own, made from the definitions.
  Theme pristine;
  for (const theme::DefaultStyle& row : theme::default_styles()) {
    pristine.insert(std::string(row.name), parsed(row.definition));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Theme original = Theme::default_theme();
    Theme copy = original;
    c.change(copy);
    EXPECT_NE(copy, original);
    EXPECT_EQ(original, pristine);

    Theme changed = Theme::default_theme();
    const Theme kept = changed;
    c.change(changed);
    EXPECT_EQ(changed, copy);
    EXPECT_EQ(kept, pristine);
  }
  EXPECT_EQ(shared, pristine);
  EXPECT_EQ(shared.size(), 154u);
  EXPECT_EQ(*shared.get("bar.back"), parsed("grey23"));
  EXPECT_EQ(shared.get("x.new"), nullptr);

  // An empty theme extended takes the other's entries; later changes to
  // either stay with it.
  Theme other;
  other.insert("a", parsed("bold"));
  Theme empty;
  empty.extend_from(other);
  other.insert("b", parsed("italic"));
  empty.insert("c", parsed("red"));
  EXPECT_EQ(definitions(empty), (std::map<std::string, std::string>{{"a", "bold"}, {"c", "red"}}));
  EXPECT_EQ(definitions(other), (std::map<std::string, std::string>{{"a", "bold"}, {"b", "italic"}}));

  // A theme extended with itself or with a copy of itself stays as it was.
  Theme self = other;
  self.extend_from(self);
  self.extend_from(other);
  EXPECT_EQ(self, other);
  Theme moved = std::move(self);
  EXPECT_EQ(moved, other);
}

TEST(ThemeFile, ReadsStyles) {
  struct Case {
    const char* text;
    std::map<std::string, std::string> styles;
  };
  const Case cases[] = {
      {"[styles]\nwarning = bold red\n", {{"warning", "bold red"}}},
      {"[styles]\nWarning = red", {{"warning", "red"}}},
      {"[styles]\nÉCLAT = red", {{"éclat", "red"}}},
      {"[styles]\na = bold\n  red", {{"a", "bold red"}}},
      // A blank line neither ends nor extends a value; comments are skipped.
      {"# top\n; top\n[styles]\na = bold\n\n  # note\n  red\nb = u", {{"a", "bold red"}, {"b", "underline"}}},
      {"[styles]\na: bold", {{"a", "bold"}}},
      {"[styles]\r\na = bold\r\r\n", {{"a", "bold"}}},
      {"[DEFAULT]\nbase = bold\n[styles]\nwarn = %(base)s red",
       {{"base", "bold"}, {"warn", "bold red"}}},
      {"[DEFAULT]\na = red\nb = blue\n[styles]\na = green", {{"a", "green"}, {"b", "blue"}}},
      {"[styles]\nbase = bold\nx = %(BASE)s", {{"base", "bold"}, {"x", "bold"}}},
      // Other sections are ignored, even broken references in them.
      {"[other]\nx = %(zz)s\n[styles]\na = bold", {{"a", "bold"}}},
      {"[styles]\n", {}},
  };
  for (const Case& c : cases) {
    auto theme = Theme::from_file(c.text, false);
    ASSERT_TRUE(theme.ok()) << c.text << ": " << theme.error().to_string();
    EXPECT_EQ(definitions(*theme), c.styles) << c.text;
  }
  auto inherited = Theme::from_file("[styles]\nwarning = bold red\n", true);
  ASSERT_TRUE(inherited.ok());
  EXPECT_EQ(inherited->size(), 155u);
}

TEST(ThemeFile, ReportsErrors) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"[styles]\na = bold\n\n[styles]\n",
       "DuplicateSectionError: line 4: section 'styles' already exists"},
      {"a = bold\n[styles]", "MissingSectionHeaderError: line 1: file contains no section headers"},
      {"[styles]\na = bold\njunk \"line\"\n",
       "ParsingError: line 3: source contains parsing errors: \"junk \\\"line\\\"\""},
      {"[styles]\na = x\nA = y",
       "DuplicateOptionError: line 3: option 'a' in section 'styles' already exists"},
      {"[Styles]\na = bold", "NoSectionError: No section: 'styles'"},
      {"# only a comment\n", "NoSectionError: No section: 'styles'"},
      {"[styles]\na = 50%",
       "InterpolationSyntaxError: '%' must be followed by '%' or '(', found: \"%\""},
      {"[styles]\na = 50%x y",
       "InterpolationSyntaxError: '%' must be followed by '%' or '(', found: \"%x\""},
      {"[styles]\na = 50%é",
       "InterpolationSyntaxError: '%' must be followed by '%' or '(', found: \"%é\""},
      {"[styles]\na = bold %(b",
       "InterpolationSyntaxError: bad interpolation variable reference \"%(b\""},
      {"[styles]\na = %(Nope)s",
       "InterpolationMissingOptionError: bad value substitution: key 'nope' not found"},
      {"[styles]\na = %(a)s", "InterpolationDepthError: interpolation too deeply recursive: \"%(a)s\""},
      {"[styles]\na = %(b)s\nb = %(a)s",
       "InterpolationDepthError: interpolation too deeply recursive: \"%(a)s\""},
  };
  for (const Case& c : cases) {
    auto theme = Theme::from_file(c.text, false);
    ASSERT_FALSE(theme.ok()) << c.text;
    EXPECT_EQ(theme.error().kind(), VornError::Kind::ThemeConfig) << c.text;
    EXPECT_EQ(theme.error().message(), c.message) << c.text;
  }

  // A value that is not a style is the style parser's error.
  auto comment = Theme::from_file("[styles]\na = bold # note", false);
  ASSERT_FALSE(comment.ok());
  EXPECT_EQ(comment.error(), Style::parse("bold # note").error());
}

TEST(ThemeFile, ParsesSectionsAndValues) {
  using theme::config_file::Option;
  using theme::config_file::Section;
  auto sections = theme::config_file::parse(
      "[styles]\nurl = x=y\nb : c = d\n  [x]\n;c\n[DEFAULT]\n[]\n=v\n");
  ASSERT_TRUE(sections.ok());
  const std::vector<Section> expected = {
      {"styles", {{"url", "x=y"}, {"b", "c = d\n[x]"}}},
      {"DEFAULT", {}},
      {"", {{"", "v"}}},
  };
  EXPECT_EQ(*sections, expected);

  auto empty = theme::config_file::parse("\n  \n# x\n; y");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

TEST(ThemeFile, InterpolationDepthAndSize) {
  using theme::config_file::interpolate;
  using theme::config_file::RawValues;
  EXPECT_EQ(interpolate("50%%", {}, 0).value(), "50%");

  // A chain of ten nested references expands; an eleventh level does not.
  RawValues chain;
  for (int i = 1; i < 10; ++i) chain["k" + std::to_string(i)] = "%(k" + std::to_string(i + 1) + ")s";
  chain["k10"] = "bold";
  EXPECT_EQ(interpolate("%(k1)s", chain, 0).value(), "bold");
  chain["k10"] = "%(k11)s";
  chain["k11"] = "bold";
  auto deep = interpolate("%(k1)s", chain, 0);
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().message(),
            "InterpolationDepthError: interpolation too deeply recursive: \"bold\"");

  // References that multiply at every level are refused instead of expanding
  // without bound.
  RawValues bomb;
  for (int i = 0; i < 10; ++i) {
    std::string value;
    for (int k = 0; k < 40; ++k) value += "%(b" + std::to_string(i + 1) + ")s";
    bomb["b" + std::to_string(i)] = value;
  }
  bomb["b10"] = "x";
  auto big = interpolate("%(b0)s", bomb, 0);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().message().rfind("InterpolationDepthError: ", 0), 0u);
}

// A short file whose values each name the same large expansion: every value
// stays under the limit of one, but together they would take gigabytes.
TEST(ThemeFile, ManyValuesNamingOneLargeExpansionAreRefused) {
  auto file = [](int values, int levels) {
    std::string text = "[styles]\nk0 = xxxxxxxxxx\n";
    for (int i = 1; i <= levels; ++i) {
      text += "k" + std::to_string(i) + " = ";
      for (int k = 0; k < 10; ++k) text += "%(k" + std::to_string(i - 1) + ")s";
      text += "\n";
    }
    for (int j = 0; j < values; ++j) text += "v" + std::to_string(j) + " = %(k" + std::to_string(levels) + ")s\n";
    return text;
  };
  // k5 expands to a million bytes, and so does every v.
  auto sections = theme::config_file::parse(file(3000, 5));
  ASSERT_TRUE(sections.ok());
  auto refused = theme::config_file::styles(*sections);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "InterpolationDepthError: interpolation too deeply recursive: \"%(k5)s\"");

  // Many values naming a modest expansion are read.
  auto modest = theme::config_file::parse(file(3000, 2));
  ASSERT_TRUE(modest.ok());
  auto read = theme::config_file::styles(*modest);
  ASSERT_TRUE(read.ok()) << read.error().to_string();
  EXPECT_EQ(read->size(), 3003u);
  EXPECT_EQ(read->back().second, std::string(1000, 'x'));
}

}  // namespace theme_test
}  // namespace vorn
