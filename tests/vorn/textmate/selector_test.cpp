/*
 * Checks selector matching and ranking, theme styling and bundle reading against expected results
 * worked out by hand. A scope stack is written as one text with spaces between names; path_of cuts
 * it into views, and those views go to a selector's match or a theme's style_for. The views point
 * into strings held by the caller, so that storage must outlive the path and stay untouched while
 * the path is in use. The theme tests read small JSON themes and the embedded ones, and the bundle
 * test assembles its bytes itself.
 */
#include "vorn/textmate/selector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/textmate/bundle.h"
#include "vorn/textmate/theme.h"

namespace vorn::textmate {
namespace {

// Cuts the text at spaces, outermost scope first. An empty stretch between two spaces adds no
// name, so doubled or trailing spaces do no harm. Each call clears the storage, which ends the
// life of views from an earlier call with the same storage.
std::vector<std::string_view> path_of(std::string_view text, std::vector<std::string>& storage) {
  storage.clear();
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t sp = text.find(' ', pos);
    if (sp == std::string_view::npos) sp = text.size();
    if (sp > pos) storage.emplace_back(text.substr(pos, sp - pos));
    pos = sp + 1;
  }
  // The views are made only once every string is in place: growing the vector moves its strings,
  // and a short string keeps its characters inside itself, so a view taken earlier could dangle.
  return {storage.begin(), storage.end()};
}

// An empty result means the selector did not match, which is distinct from any score. Only the
// score leaves the function, so the local storage behind the names can go.
std::optional<SelectorScore> score(std::string_view selector, std::string_view path) {
  auto sel = Selector::parse(selector);
  EXPECT_TRUE(sel.ok()) << selector;
  std::vector<std::string> storage;
  auto names = path_of(path, storage);
  auto m = sel.value().match(names);
  if (!m) return std::nullopt;
  return m->score;
}

TEST(TextmateSelector, Matching) {
  struct Case {
    const char* selector;
    const char* path;
    bool matches;
  };
  // In the wildcard rows "*" takes one whole segment: "meta.tag.*.html" fits
  // "meta.tag.inline.html", but on "meta.tag.html" the star uses up "html" and nothing is left for
  // the last part. An empty segment counts too, which is why "meta..tag" does not begin with
  // "meta.tag".
  const Case cases[] = {
      {"string", "source.py string.quoted.double", true},
      {"string.quoted", "source.py string.quoted.double", true},
      {"string.quote", "source.py string.quoted.double", false},  // whole segments only
      {"string.quoted.double.py", "source.py string.quoted.double", false},
      {"source string", "source.py string.quoted", true},
      {"string source", "source.py string.quoted", false},  // order matters
      {"source.py constant", "source.py meta.x constant.numeric", true},  // not adjacent
      {"string", "source.py string.quoted punctuation.definition", true},  // ancestors count
      {"source - comment", "source.py comment.line", false},
      {"source - comment", "source.py string", true},
      {"comment, string", "source.py string", true},
      {"comment | string", "source.py string", true},
      {"meta.tag.*.html", "text.html meta.tag.inline.html", true},
      {"meta.tag.*.html", "text.html meta.tag.html", false},
      {"text.html - (comment.block, meta.embedded)", "text.html meta.embedded.block", false},
      {"text.html - (comment.block, meta.embedded)", "text.html meta.tag", true},
      {"entity.other.attribute-name", "text.html entity.other.attribute-name.id", true},
      {"source & string", "source.x string", true},
      {"source & string", "source.x", false},
      {"L:text.html", "text.html", true},
      {"", "source.x", false},
      {"string.quoted", "source.py string.quotedx.double", false},
      {"string.quoted", "source.py string.quoted", true},
      {"string.quoted", "source.py string.quoted.", true},
      {"meta.tag", "text.html meta..tag", false},
      {"*.tag", "text.html meta.tag.x", true},
  };
  for (const Case& c : cases) EXPECT_EQ(score(c.selector, c.path).has_value(), c.matches) << c.selector << " / " << c.path;
}

TEST(TextmateSelector, Precedence) {
  // Each row: the first selector outranks the second on the path.
  struct Case {
    const char* better;
    const char* worse;
    const char* path;
  };
  // In the first row "punctuation" matches the third scope and "string" only the second, since a
  // match starts at a scope's first segment and the trailing ".string" of the third does not
  // count. Depth therefore decides there, although both selectors have one segment.
  const Case cases[] = {
      // Deeper match wins.
      {"punctuation", "string", "source string.quoted punctuation.definition.string"},
      {"support.function", "meta.function-call", "source meta.function-call support.function.builtin"},
      // Longer (more segments) match of the same scope wins.
      {"entity.name.function", "entity.name", "source entity.name.function.py"},
      {"string.quoted.double", "string.quoted", "source string.quoted.double"},
      // Equal innermost match: an extra ancestor part wins.
      {"source.python string", "string", "source.python string.quoted"},
      {"meta.class entity.name", "entity.name", "source meta.class entity.name.type"},
  };
  for (const Case& c : cases) {
    auto b = score(c.better, c.path), w = score(c.worse, c.path);
    // Both scores must exist before they are dereferenced below.
    ASSERT_TRUE(b && w) << c.better << " / " << c.worse;
    // The comparison is strict, so a pair that merely ties fails.
    EXPECT_GT(*b, *w) << c.better << " vs " << c.worse << " on " << c.path;
  }
}

// Per place of `path`, the first place of the run of equal names holding it.
std::vector<int> runs_of(const std::vector<std::string_view>& path) {
  std::vector<int> runs(path.size());
  // Each place takes over its left neighbour's entry when the names are equal, so the start of a
  // run travels along it: source.cpp, three equal macros and a keyword give 0, 1, 1, 1, 4. Whole
  // names are compared, not prefixes.
  for (std::size_t j = 0; j < path.size(); ++j)
    runs[j] = j > 0 && path[j] == path[j - 1] ? runs[j - 1] : static_cast<int>(j);
  return runs;
}

// `count` copies of `name`, separated by spaces.
std::string repeated(const std::string& name, int count) {
  std::string out;
  // The space goes before every copy but the first, so results can be joined with further names.
  // The name may itself hold a space; then a group of scopes is repeated and its runs have length
  // one.
  for (int i = 0; i < count; ++i) out += (i ? " " : "") + name;
  return out;
}

TEST(TextmateSelector, RunsOfRepeatedNamesMatchAsEachPlace) {
  // A stack of nested regions of one kind (a macro continued over many lines,
  // each beginning another) repeats a name hundreds of times; told where the
  // runs are, a selector matches as it does trying every place.
  const std::string macro = "meta.preprocessor.macro.cpp";
  // The paths cover a short run, a long one, two runs of one name parted by another scope, names
  // that alternate so that no run exceeds one place, and a run at the very start of the stack.
  const std::vector<std::string> paths = {
      "source.cpp " + repeated(macro, 3) + " keyword.control.directive",
      "source.cpp " + repeated(macro, 300) + " keyword.control.directive punctuation.definition",
      "source.cpp " + repeated(macro, 40) + " meta.block.cpp " + repeated(macro, 40) + " entity.name.function",
      "source.cpp " + repeated(macro + " meta.block.cpp", 30) + " string.quoted",
      repeated("source.cpp", 5) + " " + repeated(macro, 600),
  };
  // Three "meta.preprocessor" parts just fit the run of three in the first path and four do not,
  // which tests the edge of counting within a run. The others add exclusion, a wildcard, a group
  // and a selector that matches none of the paths.
  const char* selectors[] = {
      "keyword",
      "source keyword",
      "meta.preprocessor keyword.control",
      "meta.preprocessor meta.preprocessor meta.preprocessor keyword",
      "meta.preprocessor meta.preprocessor meta.preprocessor meta.preprocessor keyword",
      "source.cpp meta.block meta.preprocessor entity.name",
      "meta.preprocessor.macro meta.block string",
      "source - meta.preprocessor",
      "meta.*.macro entity",
      "(meta.block, keyword) punctuation",
      "source.cpp source.cpp source.cpp meta.preprocessor.macro.cpp",
      "comment",
  };
  std::vector<std::string> storage;
  for (const std::string& text : paths) {
    const std::vector<std::string_view> path = path_of(text, storage);
    const std::vector<int> runs = runs_of(path);
    for (const char* selector : selectors) {
      auto sel = Selector::parse(selector);
      ASSERT_TRUE(sel.ok()) << selector;
      auto each = sel.value().match(path);
      // The second call gets one run entry for each place of the same path; the first call,
      // without them, serves as the reference.
      auto by_runs = sel.value().match(path, runs.data());
      // Agreement on whether there is a match comes first, because the score check dereferences
      // both results after testing only one.
      ASSERT_EQ(each.has_value(), by_runs.has_value()) << selector << " on " << path.size() << " scopes";
      if (each) {
        EXPECT_EQ(each->score, by_runs->score) << selector << " on " << path.size() << " scopes";
      }
    }
  }
  // Parts that need more repeats than a run holds fail.
  auto four = Selector::parse("meta.preprocessor meta.preprocessor meta.preprocessor meta.preprocessor keyword");
  // The name counts the macro scopes; the path has five places. Refilling the storage is fine here
  // because the loop's last path is no longer used.
  const std::vector<std::string_view> three = path_of(paths[0], storage);
  EXPECT_FALSE(four.value().match(three, runs_of(three).data()));
}

TEST(TextmateSelector, InjectionPriority) {
  auto sel = Selector::parse("L:source.a, R:source.b, source.c");
  ASSERT_TRUE(sel.ok());
  std::vector<std::string> st;
  // The priority comes from the alternative that matched, not from the selector as a whole: "L:"
  // gives -1, "R:" gives 1 and no prefix gives 0.
  EXPECT_EQ(sel.value().match(path_of("source.a", st))->priority, -1);
  EXPECT_EQ(sel.value().match(path_of("source.b", st))->priority, 1);
  EXPECT_EQ(sel.value().match(path_of("source.c", st))->priority, 0);
  // An unclosed group is a parse error.
  EXPECT_FALSE(Selector::parse("source (").ok());
}

TEST(TextmateTheme, ColorsAndFontStyles) {
  // Digits may be of either case, and alpha is 0xff unless given. The parentheses around Rgba keep
  // the macro from splitting its argument at the commas inside the braces.
  EXPECT_EQ(parse_hex_color("#a1B2c3"), (Rgba{0xa1, 0xb2, 0xc3, 0xff}));
  // In the three-digit form each digit is doubled, so f becomes 0xff.
  EXPECT_EQ(parse_hex_color("#fff"), (Rgba{0xff, 0xff, 0xff, 0xff}));
  EXPECT_EQ(parse_hex_color("#11223380"), (Rgba{0x11, 0x22, 0x33, 0x80}));
  // A missing "#", a length of five digits and a digit beyond f each give no colour.
  EXPECT_FALSE(parse_hex_color("red"));
  EXPECT_FALSE(parse_hex_color("#12345"));
  EXPECT_FALSE(parse_hex_color("#gggggg"));
  // Style words combine as bit flags, and "normal" adds no bit.
  EXPECT_EQ(parse_font_style("bold italic"), font::BOLD | font::ITALIC);
  EXPECT_EQ(parse_font_style("underline"), font::UNDERLINE);
  EXPECT_EQ(parse_font_style("normal"), 0);
}

TEST(TextmateTheme, EachPropertyFromItsBestItem) {
  // A row holds a selector, then foreground, background and font style.
  auto theme = Theme::from_bundle_json(R"({"name":"t","fg":"#010101","bg":"#020202","rules":[
      ["string","#00ff00","",""],
      ["string.quoted","","#000033","italic"],
      ["source string","#0000ff","",""],
      ["punctuation","","","bold"],
      ["comment - comment.block","#ff0000","",""],
      ["bad selector (","#123456","",""],
      ["string","#00ff01","",""]]})");
  ASSERT_TRUE(theme.ok()) << theme.error();
  std::vector<std::string> st;
  // Each call refills the shared storage, so the path lasts only for that one lookup; the
  // resulting style is what the checks keep.
  auto style = [&](const char* path) { return theme.value().style_for(path_of(path, st)); };

  // No rule matches a bare "source", so the theme's own colours show through.
  TokenStyle plain = style("source");
  EXPECT_EQ(plain.foreground, (Rgba{1, 1, 1, 255}));
  EXPECT_EQ(plain.background, (Rgba{2, 2, 2, 255}));
  EXPECT_EQ(plain.font_style, 0);

  // Foreground from "source string" (extra ancestor), background and font from
  // "string.quoted" (longer), each property on its own.
  TokenStyle s = style("source string.quoted");
  EXPECT_EQ(s.foreground, (Rgba{0, 0, 0xff, 0xff}));
  EXPECT_EQ(s.background, (Rgba{0, 0, 0x33, 0xff}));
  EXPECT_EQ(s.font_style, font::ITALIC);

  // Without the ancestor the later of two equal items wins.
  EXPECT_EQ(style("string.other").foreground, (Rgba{0, 0xff, 1, 0xff}));

  // A deeper scope's item wins over its ancestors' for the property it sets;
  // others are inherited.
  TokenStyle p = style("source string.quoted punctuation.definition");
  // Bold alone is expected: the deeper scope's font style replaces the inherited italic instead of
  // being added to it.
  EXPECT_EQ(p.font_style, font::BOLD);
  EXPECT_EQ(p.foreground, (Rgba{0, 0, 0xff, 0xff}));

  // The exclusion lets "comment.line" turn red, while "comment.block" falls back to the theme's
  // foreground.
  EXPECT_EQ(style("source comment.line").foreground, (Rgba{0xff, 0, 0, 0xff}));
  EXPECT_EQ(style("source comment.block").foreground, (Rgba{1, 1, 1, 0xff}));
  // Seven rows less the unparsable one leave six; the two "string" rows both stay as items.
  EXPECT_EQ(theme.value().items().size(), 6u);  // the bad selector is skipped
}

TEST(TextmateTheme, DeepStacksAndManyKindsOfScope) {
  // Items are passed over when no scope of the stack begins as their selector
  // needs; that holds on deep stacks, and on stacks of more kinds of scope
  // than are noted, where every item is tried.
  auto theme = Theme::from_bundle_json(R"({"name":"t","fg":"#010101","bg":"#020202","rules":[
      ["keyword","#ff0000","",""],
      ["meta.macro keyword","#00ff00","",""],
      ["source meta.macro meta.block keyword","#0000ff","",""],
      ["kind39","","","bold"],
      ["string","#ffff00","",""]]})");
  ASSERT_TRUE(theme.ok()) << theme.error();
  std::vector<std::string> st;
  auto style = [&](const std::string& path) { return theme.value().style_for(path_of(path, st)); };
  // The extra ancestor part lifts "meta.macro keyword" over "keyword". The three-ancestor rule is
  // out because the stack has no "meta.block".
  EXPECT_EQ(style("source " + repeated("meta.macro", 500) + " keyword").foreground, (Rgba{0, 0xff, 0, 0xff}));
  // One "meta.block" after the macros completes the longest rule, so blue wins.
  EXPECT_EQ(style("source " + repeated("meta.macro", 40) + " meta.block keyword").foreground, (Rgba{0, 0, 0xff, 0xff}));
  // Without "meta.macro" neither longer rule can match, which leaves plain "keyword" and red.
  EXPECT_EQ(style("source " + repeated("meta.block", 40) + " keyword").foreground, (Rgba{0xff, 0, 0, 0xff}));
  std::string kinds = "source";
  // The number is part of the first segment, so kind0.x to kind39.x are forty different kinds
  // rather than one kind repeated.
  for (int i = 0; i < 40; ++i) kinds += " kind" + std::to_string(i) + ".x";
  TokenStyle many = style(kinds + " meta.macro keyword");
  EXPECT_EQ(many.foreground, (Rgba{0, 0xff, 0, 0xff}));
  // Bold comes from kind39, the last kind added, and is inherited by the keyword, whose matching
  // rules set no font style.
  EXPECT_EQ(many.font_style, font::BOLD);
}

TEST(TextmateTheme, EmbeddedThemesLoad) {
  const Bundle& b = embedded_bundle();
  // The loop alone would pass if a theme were absent, so these flags prove that both names were
  // met.
  bool found_ocean = false, found_monokai = false;
  for (const BundleTheme& t : b.themes) {
    auto theme = Theme::from_bundle_json(t.payload);
    ASSERT_TRUE(theme.ok()) << t.name;
    // The name inside the payload must agree with the name in the bundle's entry.
    EXPECT_EQ(theme.value().name(), t.name);
    EXPECT_FALSE(theme.value().items().empty()) << t.name;
    if (t.name == "base16-ocean.dark") {
      found_ocean = true;
      EXPECT_EQ(theme.value().settings().background, (Rgba{0x2b, 0x30, 0x3b, 0xff}));
      std::vector<std::string> st;
      EXPECT_EQ(theme.value().style_for(path_of("source.python comment.line", st)).foreground,
                (Rgba{0x65, 0x73, 0x7e, 0xff}));
      EXPECT_EQ(theme.value().style_for(path_of("source.python keyword.control", st)).foreground,
                (Rgba{0xb4, 0x8e, 0xad, 0xff}));
    }
    if (t.name == "monokai") found_monokai = true;
  }
  EXPECT_TRUE(found_ocean);
  EXPECT_TRUE(found_monokai);
}

TEST(TextmateBundle, RejectsDamagedBytes) {
  EXPECT_FALSE(read_bundle("").ok());
  // The explicit length is needed because the literal holds zero bytes, where a plain conversion
  // would stop. The length field claims 65535 header bytes and none follow.
  EXPECT_FALSE(read_bundle(std::string("VTMB\x03\0\0\0\xff\xff\0\0", 12)).ok());  // header too long
  // Lays out eight leading bytes, the header's length with its low byte first, the header, and
  // "{}" as data. Only one length byte is filled, so a header must stay under 256 bytes.
  auto bundle = [](std::string head) {
    std::string bytes("VTMB\x03\0\0\0", 8);
    return bytes + std::string(1, static_cast<char>(head.size())) + std::string("\0\0\0", 3) + head + "{}";
  };
  // Tabs part the fields and \x1f parts the items of a list. The literal is broken before "b"
  // because b is a hex digit and would be read as part of the escape. The closing 0 and 2 span the
  // two data bytes "{}".
  const std::string good = "G\tx\tsource.x\tX\ta\x1f" "b\tx\x1fy\t0\t2\nT\tt\t0\t2\n";
  const std::string good_bytes = bundle(good);  // the payloads point into it
  auto read = read_bundle(good_bytes);
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read.value().grammars.size(), 1u);
  EXPECT_EQ(read.value().grammars[0].aliases, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(read.value().grammars[0].extensions, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(read.value().grammars[0].payload, "{}");
  EXPECT_EQ(read.value().themes.at(0).name, "t");
  for (const char* damaged : {
           "G\tx\tsource.x\tX\t\t\t0\t99\n",   // payload range outside the data
           "G\tx\tsource.x\tX\t\t\t0\n",        // a field missing
           "G\tx\tsource.x\tX\t\t\t0\t2\t9\n",  // a field too many
           "G\t\tsource.x\tX\t\t\t0\t2\n",     // no name
           "T\tt\t-1\t2\n",                   // not a number
           "Q\tt\t0\t2\n",                    // unknown entry
       }) {
    // The temporary bytes suffice here, as only success or failure is read and no payload is
    // touched.
    EXPECT_FALSE(read_bundle(bundle(damaged)).ok()) << damaged;
  }
  // A bundle of an earlier format (grammars as JSON text) is refused, not misread.
  for (char version : {'\x01', '\x02'}) {
    std::string old = std::string("VTMB") + version + std::string("\0\0\0\x02\0\0\0{}", 9);
    // The cast prints the version as a number; as a char it would be a control character.
    EXPECT_FALSE(read_bundle(old).ok()) << int(version);
  }
}

}  // namespace
}  // namespace vorn::textmate
