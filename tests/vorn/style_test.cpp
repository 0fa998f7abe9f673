/*
 * Checks styles from building to output. The value tests combine, compare and change styles and
 * their metadata; the syntax tests turn definitions into styles and back; the output tests write
 * terminal codes, HTML and SVG declarations. parsed() is the shared entry, so a mistake in parsing
 * shows up in the other groups too. An attribute has three states, on, off and unset, and much of
 * what is expected rests on keeping off and unset apart. The last test covers the number
 * conversion on its own.
 */
#include "vorn/style.h"
#include "vorn/terminal_theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <unordered_set>

#include "vorn/numeric.h"

namespace vorn {
namespace {

// A definition that fails is reported as a test failure and replaced by the null style, so the
// calling test can go on without reading a missing value.
Style parsed(std::string_view definition) {
  auto s = Style::parse(definition);
  EXPECT_TRUE(s.ok()) << definition << ": " << (s.ok() ? "" : s.error().message());
  return s.ok() ? s.value() : Style();
}

Meta meta_ab() { return Meta{{"a", MetaValue::from_int(1)}, {"b", MetaValue::from_int(2)}}; }

// ---------------------------------------------------------------- value

TEST(StyleValue, NullStyleIsIdentityOfCombine) {
  // The last sample is null but carries an empty metadata list. It must come back equal to itself,
  // so combining may not return a bare Style() merely because both sides are null.
  const Style samples[] = {
      Style(),
      parsed("bold red on blue"),
      parsed("not italic link x"),
      Style::from_meta(meta_ab()),
      Style::from_meta(Meta()),
  };
  for (const Style& s : samples) {
    SCOPED_TRACE(s.definition());
    EXPECT_EQ(Style::combine(Style(), s), s);
    EXPECT_EQ(Style::combine(s, Style()), s);
  }
}

TEST(StyleValue, CombineLaysUpperOverLower) {
  // The upper style says off, not unset, so bold ends up off; with unset the bold below would show
  // through.
  const Style off = Style::combine(parsed("bold"), parsed("not bold"));
  EXPECT_EQ(off.attr(Attr::Bold), false);
  EXPECT_EQ(off.definition(), "not bold");

  const Style green = Style::combine(parsed("red on blue"), parsed("green"));
  EXPECT_EQ(green.color()->name, "green");
  EXPECT_EQ(green.bgcolor()->name, "blue");

  // An unset attribute shows through; a set one wins either way.
  const Style mixed = Style::combine(parsed("bold not italic underline"), parsed("italic not underline dim"));
  EXPECT_EQ(mixed.definition(), "bold dim italic not underline");

  EXPECT_EQ(*Style::combine(parsed("link A"), parsed("link B")).link(), "B");
  EXPECT_EQ(*Style::combine(parsed("link A"), parsed("bold")).link(), "A");
  EXPECT_EQ(Style::combine(parsed("red"), parsed("bold")).link(), nullptr);
}

TEST(StyleValue, CombineMergesMetadataUpperWinning) {
  const Style lower = Style::from_meta(meta_ab());
  const Style upper =
      Style::from_meta(Meta{{"b", MetaValue::from_int(3)}, {"c", MetaValue::from_int(4)}});
  const Style both = Style::combine(lower, upper);
  const Meta expected{{"a", MetaValue::from_int(1)}, {"b", MetaValue::from_int(3)},
                      {"c", MetaValue::from_int(4)}};
  ASSERT_NE(both.meta(), nullptr);
  EXPECT_EQ(*both.meta(), expected);
  // The inputs are unchanged.
  EXPECT_EQ(*lower.meta(), meta_ab());
  // An empty list survives where the other side has none.
  const Style empty = Style::combine(parsed("bold"), Style::from_meta(Meta()));
  ASSERT_NE(empty.meta(), nullptr);
  EXPECT_TRUE(empty.meta()->empty());
}

TEST(StyleValue, NullnessAndEquality) {
  const Style empty_meta = Style::from_meta(Meta());
  EXPECT_TRUE(Style().is_null());
  EXPECT_TRUE(empty_meta.is_null());
  // is_null() asks whether a style holds anything, while equality also tells an empty metadata
  // list from a missing one.
  EXPECT_NE(empty_meta, Style());
  EXPECT_FALSE(Style::from_meta(meta_ab()).is_null());
  // Off is information: it can switch off bold in a style below, so the style is not null.
  EXPECT_FALSE(parsed("not bold").is_null());
  EXPECT_FALSE(Style().with_link("x").is_null());

  // Equal values built different ways compare and hash equal.
  const Style a = parsed("bold red on blue");
  Style b;
  b.set_attr(Attr::Bold, true).set_color(Color::parse("red").value()).set_bgcolor(Color::parse("blue").value());
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  // Colours compare by all fields: same palette entry, different name.
  EXPECT_NE(parsed("red"), parsed("color(1)"));
  // Unset differs from off.
  EXPECT_NE(parsed("not bold"), Style());
  EXPECT_NE(parsed("link a"), parsed("link b"));
  std::unordered_set<Style> set{a, b, parsed("bold"), Style(), empty_meta};
  // Five styles go in, but a and b are equal; the empty metadata list makes the fifth distinct
  // from Style().
  EXPECT_EQ(set.size(), 4u);
}

TEST(StyleValue, BuildersReplaceOneField) {
  const Style base = parsed("bold red on blue link L").with_meta(meta_ab());

  // An empty optional takes the link away. Putting the same link back gives base again, which
  // shows that colours, attributes and metadata were not touched.
  const Style no_link = base.update_link(std::nullopt);
  EXPECT_EQ(no_link.link(), nullptr);
  EXPECT_EQ(no_link.with_link("L"), base);
  EXPECT_EQ(*base.update_link("M").link(), "M");

  const Style plain = base.without_color();
  EXPECT_EQ(plain.color(), nullptr);
  EXPECT_EQ(plain.bgcolor(), nullptr);
  EXPECT_EQ(*plain.link(), "L");
  EXPECT_EQ(*plain.meta(), meta_ab());
  EXPECT_TRUE(plain.is_on(Attr::Bold));

  const Style bare = base.clear_meta_and_links();
  EXPECT_EQ(bare, parsed("bold red on blue"));

  EXPECT_EQ(base.with_color(Color::from_ansi(2)).color()->name, "color(2)");
  EXPECT_EQ(base.with_bgcolor(Color::default_color()).bgcolor()->name, "default");
  EXPECT_EQ(base.with_meta(Meta()).meta()->entries.size(), 0u);

  // Copies are independent values.
  Style copy = base;
  // The set_ calls change the object itself and can be chained, while the with_ and update_ calls
  // above left base as it was. An empty optional makes bold unset, not off.
  copy.set_attr(Attr::Bold, std::nullopt).set_color(std::nullopt).set_link("other");
  EXPECT_TRUE(base.is_on(Attr::Bold));
  EXPECT_EQ(base.color()->name, "red");
  EXPECT_EQ(*base.link(), "L");
  EXPECT_EQ(copy.attr(Attr::Bold), std::nullopt);
}

TEST(StyleValue, AttributeAccessors) {
  Style s;
  // Attributes are numbered 0 to 12. Writing to 99 has no effect and reading 13 gives unset, so an
  // index out of range is ignored.
  s.set_attr(Attr::Overline, true).set_attr(Attr::Dim, false).set_attr(std::size_t{99}, true);
  EXPECT_EQ(s.attr(Attr::Overline), true);
  EXPECT_EQ(s.attr(Attr::Dim), false);
  EXPECT_EQ(s.attr(Attr::Bold), std::nullopt);
  EXPECT_EQ(s.attr(std::size_t{13}), std::nullopt);
  // One mask tells which attributes are set, the other which are on. Overline (12) and dim (1) are
  // set, giving 4096 + 2 = 4098, but only overline is on, giving 4096.
  EXPECT_EQ(s.attr_set_mask(), (1u << 12) | (1u << 1));
  EXPECT_EQ(s.attr_on_bits(), 1u << 12);
  const auto all = s.attrs();
  EXPECT_EQ(all[12], true);
  EXPECT_EQ(all[1], false);
  EXPECT_EQ(all[0], std::nullopt);
  s.set_attr(Attr::Overline, false);
  EXPECT_EQ(s.attr_on_bits(), 0u);
}

TEST(Meta, InsertGetUpdate) {
  Meta m{{"a", MetaValue::from_int(1)}, {"b", MetaValue::from_int(2)}, {"c", MetaValue::from_int(3)}};
  m.insert("b", MetaValue::from_int(9));
  const Meta expected{{"a", MetaValue::from_int(1)}, {"b", MetaValue::from_int(9)},
                      {"c", MetaValue::from_int(3)}};
  EXPECT_EQ(m, expected);
  ASSERT_NE(m.get("b"), nullptr);
  EXPECT_EQ(m.get("b")->as_int(), 9);
  EXPECT_EQ(m.get("B"), nullptr);

  // A repeated key keeps its first position and its last value.
  const Meta repeated{{"x", MetaValue::from_str("1")}, {"y", MetaValue()}, {"x", MetaValue::from_str("2")}};
  ASSERT_EQ(repeated.entries.size(), 2u);
  EXPECT_EQ(repeated.entries[0].first, "x");
  EXPECT_EQ(repeated.entries[0].second.as_str(), "2");

  const std::vector<std::pair<std::string_view, MetaValue>> pairs = {
      {"k", MetaValue::from_int(1)}, {"j", MetaValue::from_int(2)}, {"k", MetaValue::from_int(3)}};
  const Meta built = Meta::from_pairs(pairs.begin(), pairs.end());
  EXPECT_EQ(built, (Meta{{"k", MetaValue::from_int(3)}, {"j", MetaValue::from_int(2)}}));

  Meta u = meta_ab();
  u.update(Meta{{"c", MetaValue::from_bool(true)}, {"a", MetaValue::from_float(0.5)}});
  ASSERT_EQ(u.entries.size(), 3u);
  EXPECT_EQ(u.entries[0].second.kind(), MetaValue::Kind::Float);
  EXPECT_EQ(u.entries[2].first, "c");
}

TEST(Meta, ValueEquality) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    MetaValue a, b;
    bool equal;
  };
  // Equality follows the kind and the exact number rather than the C++ comparison of doubles: NaN
  // equals itself, 0.0 differs from -0.0, and integer 1 differs from 1.0 and from true.
  const Case cases[] = {
      {MetaValue(), MetaValue::none(), true},
      {MetaValue::from_float(nan), MetaValue::from_float(nan), true},
      {MetaValue::from_float(0.0), MetaValue::from_float(-0.0), false},
      {MetaValue::from_int(1), MetaValue::from_float(1.0), false},
      {MetaValue::from_int(1), MetaValue::from_bool(true), false},
      {MetaValue::from_str("a"), MetaValue::from_str("a"), true},
      {MetaValue::from_str("a"), MetaValue::from_str("A"), false},
      {MetaValue::from_list({MetaValue::from_int(1), MetaValue::from_list({MetaValue()})}),
       MetaValue::from_list({MetaValue::from_int(1), MetaValue::from_list({MetaValue()})}), true},
      {MetaValue::from_list({MetaValue::from_int(1)}),
       MetaValue::from_list({MetaValue::from_int(1), MetaValue::from_int(1)}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal);
    if (c.equal) {
      EXPECT_EQ(c.a.hash(), c.b.hash());
    }
  }
}

TEST(StyleTypeValue, NamesAreNotParsed) {
  const StyleType name("bold");
  EXPECT_TRUE(name.is_name());
  EXPECT_FALSE(name.is_null_style());
  EXPECT_EQ(*name.as_name(), "bold");
  EXPECT_EQ(name.as_style(), nullptr);
  // A name stays text: even when it spells a valid definition it is unequal to the style parsed
  // from it.
  EXPECT_NE(name, StyleType(parsed("bold")));
  EXPECT_FALSE(StyleType("").is_null_style());

  const StyleType def;
  EXPECT_TRUE(def.is_style());
  EXPECT_TRUE(def.is_null_style());
  EXPECT_FALSE(StyleType(parsed("italic")).is_null_style());
  EXPECT_TRUE(StyleType(Style::from_meta(Meta())).is_null_style());
}

// ---------------------------------------------------------------- syntax

TEST(StyleSyntax, AttributeWords) {
  const std::pair<const char*, std::size_t> words[] = {
      {"bold", 0},   {"b", 0},        {"dim", 1},       {"d", 1},       {"italic", 2},
      {"i", 2},      {"underline", 3}, {"u", 3},        {"blink", 4},   {"blink2", 5},
      {"reverse", 6}, {"r", 6},        {"conceal", 7},  {"c", 7},       {"strike", 8},
      {"s", 8},      {"underline2", 9}, {"uu", 9},      {"frame", 10},  {"encircle", 11},
      {"overline", 12}, {"o", 12},
  };
  for (const auto& [w, i] : words) EXPECT_EQ(attribute_index(w), i) << w;
  // Matching here is case-sensitive and takes whole words only; that "BOLD" works in a definition
  // is due to parse(), which accepts it in capitals when it does not follow "not".
  for (const char* w : {"Bold", "B", "bolder", "", "ff", "blink3", "e", "none", "not"}) {
    EXPECT_EQ(attribute_index(w), std::nullopt) << w;
  }
  EXPECT_EQ(attribute_name(9), "underline2");
  EXPECT_EQ(attribute_name(13), "");
}

TEST(StyleSyntax, ParseAndWriteBack) {
  struct Case {
    const char* input;
    const char* definition;
  };
  // Definitions are written back in a fixed order, whatever order they came in: attributes by
  // index, foreground, background, link. When something is given twice the later word wins, so
  // "red blue" is blue and "bold not bold" is off. The word after "link" is taken as the target
  // whatever it is, so "link not" has the target "not", and its capitals are kept, as in
  // "ABC/Def". Words are split at Unicode spaces too, such as a no-break space.
  const Case cases[] = {
      {"", "none"},
      {"   ", "none"},
      {"none", "none"},
      {"  none  ", "none"},
      {"BOLD Red ON White", "bold red on white"},
      {"not bold", "not bold"},
      {"b i u s r c d o uu", "bold dim italic underline reverse conceal strike underline2 overline"},
      {"blink2 frame encircle blink", "blink blink2 frame encircle"},
      {"link ABC/Def", "link ABC/Def"},
      {"bold link a link b", "bold link b"},
      {"u b", "bold underline"},
      {"not italic red on default", "not italic red on default"},
      {"bold not bold", "not bold"},
      {"red blue", "blue"},
      {"on red on blue", "on blue"},
      {"link not", "link not"},
      {"LINK X on #FF0000", "on #ff0000 link X"},
      {"rgb(1,2,3) on color(9)", "rgb(1,2,3) on color(9)"},
      {"\tbold\u00a0red\u2003\n", "bold red"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const Style s = parsed(c.input);
    EXPECT_EQ(s.definition(), c.definition);
    // Writing back and parsing again gives an equal style.
    EXPECT_EQ(parsed(s.definition()), s);
  }
  EXPECT_TRUE(parsed("").is_null());
  EXPECT_EQ(parsed("not bold").attr(Attr::Bold), false);
  EXPECT_EQ(Style::from_meta(meta_ab()).definition(), "none");
}

TEST(StyleSyntax, ParseErrors) {
  struct Case {
    const char* input;
    VornError::Kind kind;
    const char* message;
  };
  using K = VornError::Kind;
  // The word "none" stands for the null style only when it is alone and in lower case; otherwise
  // it is tried as a colour and fails. After "not" the word is checked as written, so "BOLD" fails
  // there. Splitting at spaces comes first, which is why "rgb(1, 2, 3)" fails at the piece
  // "rgb(1,".
  const Case cases[] = {
      {"NONE", K::ColorParse, "\"none\" is not a valid color"},
      {"not BOLD", K::StyleSyntax, "\"BOLD\" is not a recognized attribute"},
      {"not \"x\\", K::StyleSyntax, "\"\\\"x\\\\\" is not a recognized attribute"},
      {"NOT Bold", K::StyleSyntax, "\"Bold\" is not a recognized attribute"},
      {"none bold", K::ColorParse, "\"none\" is not a valid color"},
      {"not red", K::StyleSyntax, "\"red\" is not a recognized attribute"},
      {"on", K::StyleSyntax, "color expected after 'on'"},
      {"bold ON  ", K::StyleSyntax, "color expected after 'on'"},
      {"not", K::StyleSyntax, "attribute expected after 'not'"},
      {"link", K::StyleSyntax, "URL expected after 'link'"},
      {"on on", K::ColorParse, "\"on\" is not a valid color"},
      // The colour after "on" is shown as written; a bare colour word lower-cased.
      {"on Foo", K::ColorParse, "\"Foo\" is not a valid color"},
      {"Foo", K::ColorParse, "\"foo\" is not a valid color"},
      {"bold #12", K::ColorParse, "invalid hex color \"#12\""},
      {"rgb(1, 2, 3)", K::ColorParse, "\"rgb(1,\" is not a valid color"},
      {"color(300)", K::ColorParse, "color number must be <= 255, not 300"},
      {"bright red", K::ColorParse, "\"bright\" is not a valid color"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto s = Style::parse(c.input);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().kind(), c.kind);
    EXPECT_EQ(s.error().message(), c.message);
  }
  EXPECT_EQ(Style::parse("on").error().to_string(), "style syntax error: color expected after 'on'");
}

// Definitions are read once per thread and kept: a repeat gives an equal style
// made of the same parts, whichever definitions share its place meanwhile; a
// failing one fails again; a long one is read each time.
TEST(StyleSyntax, KeptDefinitions) {
  const Style first = parsed("bold red on #102030 link https://x");
  const Style again = parsed("bold red on #102030 link https://x");
  EXPECT_EQ(first, again);
  // This asks for more than equality: the second parse must share the parts of the first, not
  // build equal ones.
  EXPECT_TRUE(first.same_parts(again));
  // 256 different definitions compete for the kept places, and each is asked for twice. Whether a
  // place still holds the definition or another has taken it, the number must match the text, so a
  // stale entry would show up here.
  for (int round = 0; round < 2; ++round) {
    for (int n = 0; n < 256; ++n) {
      SCOPED_TRACE(n);
      const Style s = parsed("color(" + std::to_string(n) + ")");
      ASSERT_NE(s.color(), nullptr);
      ASSERT_TRUE(s.color()->number.has_value());
      EXPECT_EQ(static_cast<int>(*s.color()->number), n);
    }
  }
  for (int round = 0; round < 2; ++round) {
    auto bad = Style::parse("bold nosuchcolour");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message(), "\"nosuchcolour\" is not a valid color");
  }
  const std::string long_link = "link https://example.com/" + std::string(100, 'a');
  EXPECT_EQ(*parsed(long_link).link(), long_link.substr(5));
  EXPECT_EQ(parsed(long_link), parsed(long_link));
  // Another thread reads its own and gets an equal style.
  Style elsewhere;
  // join() comes before the comparison, so the other thread has finished writing to elsewhere and
  // the two never touch it at the same time.
  std::thread([&] { elsewhere = parsed("bold red on #102030 link https://x"); }).join();
  EXPECT_EQ(elsewhere, first);
}

TEST(StyleSyntax, Normalize) {
  struct Case {
    const char* input;
    const char* normal;
  };
  // A text that parses is replaced by its written-back definition, so "i b" becomes "bold italic";
  // one that fails is only trimmed and lower-cased, so " Not X " becomes "not x". In the last case
  // the final sigma takes its word-end form.
  const Case cases[] = {
      {"Bold  RED", "bold red"},
      {"Foo  ", "foo"},
      {"", "none"},
      {"none", "none"},
      {"i b", "bold italic"},
      {" Not X ", "not x"},
      // Failed texts are lower-cased by full Unicode case mapping.
      {"\u00c0B\u0130 on", "\u00e0bi\u0307 on"},
      {"\u03a3\u0391\u03a3", "\u03c3\u03b1\u03c2"},
  };
  for (const auto& c : cases) EXPECT_EQ(Style::normalize(c.input), c.normal) << c.input;
}

// ---------------------------------------------------------------- output

TEST(StyleOutput, SgrParameters) {
  struct Case {
    const char* definition;
    ColorSystem system;
    const char* codes;
  };
  // An attribute that is off writes no code, so "not bold" gives nothing. Codes come out in
  // attribute order, then foreground, then background. A colour is first brought down to the
  // system's range: in the 256-colour cube #ff0000 is 16 + 36 * 5 = 196 and #0000ff is 16 + 5 =
  // 21. Named palette colours that already fit keep their short codes, such as 31 for red.
  const Case cases[] = {
      {"none", ColorSystem::Truecolor, ""},
      {"not bold", ColorSystem::Truecolor, ""},
      {"bold italic red on white", ColorSystem::Truecolor, "1;3;31;47"},
      {"color(208) on #0a141e", ColorSystem::Truecolor, "38;5;208;48;2;10;20;30"},
      {"underline2 frame encircle overline", ColorSystem::Standard, "21;51;52;53"},
      {"o uu encircle frame conceal reverse blink2 blink u i d b s", ColorSystem::Standard,
       "1;2;3;4;5;6;7;8;9;21;51;52;53"},
      // Colours are lowered before their codes are written.
      {"#ff0000", ColorSystem::Standard, "31"},
      {"#ff5555", ColorSystem::Standard, "91"},
      {"#ff0000 on #0000ff", ColorSystem::EightBit, "38;5;196;48;5;21"},
      {"color(196)", ColorSystem::Windows, "31"},
      {"default on default", ColorSystem::Standard, "39;49"},
      {"bright_red", ColorSystem::EightBit, "91"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parsed(c.definition).ansi_codes(c.system), c.codes) << c.definition;
  }
}

TEST(StyleOutput, RenderWrapsTextAndLink) {
  const std::string L = "https://example.com/a?b=c";
  const std::string open = "\x1b]8;;" + L + "\x1b\\";
  const std::string close = "\x1b]8;;\x1b\\";
  struct Case {
    Style style;
    const char* text;
    std::optional<ColorSystem> system;
    std::string out;
  };
  // The link goes around the colour codes, so the reset comes before the link is closed. With no
  // colour system the text is returned bare, and even the link is left out.
  const Case cases[] = {
      {Style(), "abc", ColorSystem::Truecolor, "abc"},
      {parsed("not bold"), "abc", ColorSystem::Truecolor, "abc"},
      {parsed("bold"), "abc", ColorSystem::Truecolor, "\x1b[1mabc\x1b[0m"},
      {parsed("link " + L), "x", ColorSystem::Truecolor, open + "x" + close},
      {parsed("bold link " + L), "x", ColorSystem::Standard, open + "\x1b[1mx\x1b[0m" + close},
      {parsed("bold link " + L), "", ColorSystem::Truecolor, ""},
      {parsed("bold"), "", ColorSystem::Truecolor, ""},
      {parsed("bold link " + L), "x", std::nullopt, "x"},
      {parsed("red"), "", std::nullopt, ""},
      {parsed("#ff0000"), "e\u0301", ColorSystem::Standard, "\x1b[31me\u0301\x1b[0m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.style.render(c.text, c.system), c.out) << c.style.definition();
  }
}

TEST(StyleOutput, LinkControlCharactersCannotEndTheSequence) {
  struct Case {
    std::string link;
    std::string written;
  };
  // An escape, BEL or C1 control inside the target could end the sequence early, and the rest
  // would reach the terminal as codes or text. Such characters are percent-encoded byte by byte:
  // U+009B is C2 9B in UTF-8 and becomes %C2%9B. Printable characters beyond ASCII stay, and bytes
  // that are not valid UTF-8 are encoded one at a time, as in %FF%9B. The literal "a\x07" "b" is
  // in two parts because b would otherwise be read as a hex digit.
  const Case cases[] = {
      {"https://a/\x1b\\\x1b[31mx", "https://a/%1B\\%1B[31mx"},
      {"a\x07" "b", "a%07b"},
      {std::string("a\0b", 3), "a%00b"},
      {"a\nb\x7f", "a%0Ab%7F"},
      {"a\u009bb\u0085", "a%C2%9Bb%C2%85"},
      {"caf\u00e9/\u00a0\u20ac", "caf\u00e9/\u00a0\u20ac"},
      {"bad\xff\x9b", "bad%FF%9B"},
  };
  for (const auto& c : cases) {
    const Style s = Style().with_link(c.link);
    EXPECT_EQ(s.render("t", ColorSystem::Truecolor), "\x1b]8;;" + c.written + "\x1b\\t\x1b]8;;\x1b\\");
    // The stored value is kept as given.
    EXPECT_EQ(*s.link(), c.link);
  }
}

// A target past the longest written is no link at all (the text stays): it
// would be written again for every line its text wraps onto.
TEST(StyleOutput, OverlongLinkTargetsAreLeftOut) {
  // The prefix has 10 characters, so at_most is exactly as long as the limit and longer is one
  // past it.
  const std::string at_most = "https://a/" + std::string(Style::MOST_WRITTEN_LINK - 10, 'x');
  const std::string longer = at_most + "y";
  EXPECT_EQ(Style().with_link(at_most).render("t", ColorSystem::Truecolor),
            "\x1b]8;;" + at_most + "\x1b\\t\x1b]8;;\x1b\\");
  EXPECT_EQ(Style().with_link(longer).render("t", ColorSystem::Truecolor), "t");
  EXPECT_EQ(parsed("bold").with_link(longer).render("t", ColorSystem::Truecolor), "\x1b[1mt\x1b[0m");
  EXPECT_EQ(*Style().with_link(longer).link(), longer);  // kept as given
}

TEST(StyleOutput, HtmlDeclarations) {
  const TerminalTheme& t = terminal_theme::DEFAULT_TERMINAL_THEME;
  struct Case {
    const char* definition;
    const char* css;
  };
  // Default colours come from the theme, here black text on white. Dim goes halfway to the
  // background: black gives (0 + 255) / 2 = 127.5, cut to 127, or 7f. Reverse swaps the two
  // colours before they are resolved, so in "reverse red on blue" the text is blue. Attributes
  // that have no declaration here, such as blink, add nothing.
  const Case cases[] = {
      {"none", ""},
      {"bold italic", "font-weight: bold; font-style: italic"},
      {"reverse", ""},
      {"dim", "color: #7f7f7f; text-decoration-color: #7f7f7f"},
      {"red on blue", "color: #800000; text-decoration-color: #800000; background-color: #000080"},
      {"reverse red on blue",
       "color: #000080; text-decoration-color: #000080; background-color: #800000"},
      // After reverse the background is resolved in the foreground role.
      {"reverse on default", "color: #000000; text-decoration-color: #000000"},
      {"reverse default", "background-color: #ffffff"},
      // Dim blends towards the theme's background, not the style's.
      {"dim #ff0000 on #000000",
       "color: #ff7f7f; text-decoration-color: #ff7f7f; background-color: #000000"},
      {"color(1) on rgb(1,2,3)",
       "color: #800000; text-decoration-color: #800000; background-color: #010203"},
      {"overline strike underline bold",
       "font-weight: bold; text-decoration: underline; text-decoration: line-through; "
       "text-decoration: overline"},
      {"blink blink2 conceal frame encircle underline2", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.definition).get_html_style(t), c.css) << c.definition;
}

TEST(StyleOutput, SvgDeclarations) {
  const TerminalTheme& t = terminal_theme::SVG_EXPORT_THEME;
  struct Case {
    const char* definition;
    const char* css;
  };
  // Unlike the HTML form, a fill is written even for the null style, from the theme's foreground.
  // Dim moves 40% of the way to the background: c5 (197) towards 29 (41) gives 197 - 62.4 = 134.6,
  // cut to 134, or 86. The background is the style's own if it has one, so white on black gives
  // 255 * 0.6 = 153, or 99.
  const Case cases[] = {
      {"none", "fill: #c5c8c6"},
      {"italic underline", "fill: #c5c8c6;font-style: italic;;text-decoration: underline;"},
      {"bold strike", "fill: #c5c8c6;font-weight: bold;text-decoration: line-through;"},
      {"reverse", "fill: #292929"},
      {"dim", "fill: #868887"},
      {"red", "fill: #cc555a"},
      {"reverse red on #ffffff", "fill: #ffffff"},
      {"dim #ffffff on #000000", "fill: #999999"},
      {"overline blink conceal frame encircle blink2 underline2", "fill: #c5c8c6"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.definition).get_svg_style(t), c.css) << c.definition;
}

TEST(SaturatingCast, NeverOverflows) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A plain cast of NaN or of a number out of range is undefined in C++, so these cases get fixed
  // results: 0 for NaN and the nearest limit for the rest.
  EXPECT_EQ(saturating_cast<std::int64_t>(nan), 0);
  EXPECT_EQ(saturating_cast<std::int64_t>(inf), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(saturating_cast<std::int64_t>(-inf), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(saturating_cast<std::int64_t>(9.3e18), std::numeric_limits<std::int64_t>::max());
  // Fractions are cut towards zero, not rounded down.
  EXPECT_EQ(saturating_cast<std::int64_t>(-2.7), -2);
  EXPECT_EQ(saturating_cast<std::uint8_t>(300.0), 255);
  EXPECT_EQ(saturating_cast<std::uint8_t>(-0.5), 0);
  EXPECT_EQ(saturating_cast<std::uint64_t>(-1e30), 0u);
  EXPECT_EQ(saturating_cast<std::uint64_t>(1e30), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturating_cast<int>(12.99), 12);
  // NaN becomes 0 first and is then brought into the range, so 3 to 9 gives 3 and -3 to 9 gives 0.
  EXPECT_EQ(saturating_cast_clamped<int>(nan, 3, 9), 3);
  EXPECT_EQ(saturating_cast_clamped<int>(nan, -3, 9), 0);
  EXPECT_EQ(saturating_cast_clamped<int>(inf, -3, 9), 9);
  EXPECT_EQ(saturating_cast_clamped<int>(5.9, -3, 9), 5);
}

}  // namespace
}  // namespace vorn
