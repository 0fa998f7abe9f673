#include "vorn/json_render.h"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vorn/console.h"
#include "vorn/json.h"
#include "vorn/json_source.h"
#include "vorn/text.h"
#include "vorn/text_render.h"

#include "test_support.h"

namespace vorn::json {
namespace json_render_test {

Console make_console(std::size_t width = 80, std::optional<ColorSystem> colors = std::nullopt) {
  return testing::detached_console(width, colors);
}

Json make(std::string_view text, const JsonOptions& options = JsonOptions()) {
  VornResult<Json> json = Json::with_options(text, options);
  EXPECT_TRUE(json.ok()) << text << ": " << (json.ok() ? "" : json.error().message());
  if (!json.ok()) return std::move(Json::create("null")).value();
  return std::move(json).value();
}

std::vector<std::string> plain_lines(const Json& json) {
  std::vector<std::string> out;
  for (const Text& line : json.lines()) out.push_back(line.plain());
  return out;
}

// "piece=style" for every span of the line, in span order.
std::string describe_spans(const Text& text) {
  std::string out;
  for (const Span& span : text.spans()) {
    if (!out.empty()) out += " ";
    const std::string* name = span.style.as_name();
    out += text.plain().substr(span.start, span.end - span.start) + "=" +
           (name ? name->substr(5) : std::string("?"));
  }
  return out;
}

std::string render_plain(const Renderable& r, const Console& console, const ConsoleOptions& options) {
  return Console::segments_to_plain(r.vorn_render(console, options));
}

TEST(JsonRenderable, WritesHighlightsAndSplitsTheDocument) {
  struct Case {
    std::string_view input;
    std::vector<std::string> lines;
    std::vector<std::string> spans;  // per line
  };
  const std::vector<Case> cases = {
      {R"({"a": [1, 2.50, null]})",
       {"{", "  \"a\": [", "    1,", "    2.5,", "    null", "  ]", "}"},
       {"{=brace", "\"a\"=str [=brace \"a\"=key", "1=number", "2.5=number", "null=null",
        "]=brace", "}=brace"}},
      {"[]", {"[]"}, {"[=brace ]=brace"}},
      {"3", {"3"}, {"3=number"}},
      {"[NaN, Infinity, -Infinity]",
       {"[", "  NaN,", "  Infinity,", "  -Infinity", "]"},
       {"[=brace", "", "", "", "]=brace"}},
      {R"({"t": true, "f": false})",
       {"{", "  \"t\": true,", "  \"f\": false", "}"},
       {"{=brace", "\"t\"=str true=bool_true \"t\"=key", "\"f\"=str false=bool_false \"f\"=key",
        "}=brace"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    const Json json = make(c.input);
    EXPECT_EQ(plain_lines(json), c.lines);
    std::vector<std::string> spans;
    for (const Text& line : json.lines()) spans.push_back(describe_spans(line));
    EXPECT_EQ(spans, c.spans);
  }
}

TEST(JsonRenderable, RefusesNonFiniteNumbersWithoutAllowNan) {
  JsonOptions strict;
  strict.allow_nan = false;
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"[NaN, Infinity]", "inf"},  // the later sibling is found first
      {"NaN", "nan"},
      {R"({"a": 1, "b": [2, {"c": -Infinity}]})", "-inf"},
      {"[[NaN], 1]", "nan"},
  };
  for (const auto& [input, word] : cases) {
    VornResult<Json> json = Json::with_options(input, strict);
    ASSERT_FALSE(json.ok()) << input;
    EXPECT_EQ(json.error().kind(), VornError::Kind::Json);
    EXPECT_EQ(json.error().message(),
              "Out of range float values are not JSON compliant: " + std::string(word));
  }
  EXPECT_TRUE(Json::with_options("[1.5, 2, \"NaN\"]", strict).ok());
}

TEST(JsonRenderable, MalformedTextFailsWithTheReadersError) {
  VornResult<Json> json = Json::create("[1,");
  ASSERT_FALSE(json.ok());
  EXPECT_EQ(json.error().kind(), VornError::Kind::Json);
  EXPECT_NE(json.error().message().find("line 1 column"), std::string::npos)
      << json.error().message();
}

TEST(JsonRenderable, OptionsShapeTheOutput) {
  const std::string_view doc = R"({"b": [1, "x"], "a": null})";

  JsonOptions flat;
  flat.indent = std::nullopt;
  EXPECT_EQ(plain_lines(make(doc, flat)),
            std::vector<std::string>{R"({"b": [1, "x"], "a": null})"});

  JsonOptions sorted;
  sorted.sort_keys = true;
  sorted.indent = std::nullopt;
  EXPECT_EQ(plain_lines(make(doc, sorted)),
            std::vector<std::string>{R"({"a": null, "b": [1, "x"]})"});

  JsonOptions plain;
  plain.highlight = false;
  const Json unhighlighted = make(doc, plain);
  EXPECT_EQ(plain_lines(unhighlighted), plain_lines(make(doc)));
  for (const Text& line : unhighlighted.lines()) EXPECT_TRUE(line.spans().empty()) << line.plain();

  JsonOptions ascii;
  ascii.ensure_ascii = true;
  ascii.indent = std::nullopt;
  EXPECT_EQ(plain_lines(make(R"(["é"])", ascii)), std::vector<std::string>{R"(["\u00e9"])"});
}

TEST(JsonRenderable, OneLineDocumentWrapsAtTheWidthUnlessNoWrap) {
  JsonOptions flat;
  flat.indent = std::nullopt;
  const Json json = make(R"([1000, 2000, 3000, 4000])", flat);
  const Console console = make_console(80);
  ConsoleOptions narrow = console.options().update_width(12);
  EXPECT_EQ(render_plain(json, console, narrow), "[1000, 2000,\n3000, 4000]");
  narrow.no_wrap = true;
  EXPECT_EQ(render_plain(json, console, narrow).find('\n'), std::string::npos);
  EXPECT_EQ(render_plain(json, console, console.options()), "[1000, 2000, 3000, 4000]");
  EXPECT_EQ(render_plain(json, console, console.options().update_width(3)).substr(0, 8),
            "[10\n00,\n");
  (void)json.vorn_render(console, console.options().update_width(0));  // returns
}

TEST(JsonRenderable, ForeignIndentAndTrailingBackslashUseTheRegexPath) {
  JsonOptions arrows;
  arrows.indent = "->";
  const Json arrowed = make(R"({"k": [true]})", arrows);
  EXPECT_EQ(plain_lines(arrowed),
            (std::vector<std::string>{"{", "->\"k\": [", "->->true", "->]", "}"}));
  EXPECT_EQ(describe_spans(arrowed.lines()[1]), "\"k\"=str [=brace \"k\"=key");
  EXPECT_EQ(describe_spans(arrowed.lines()[2]), "true=bool_true");

  // The closing quote after a backslash cannot end the string pattern, so the
  // first string gets no span; the next one still does.
  const Json slashed = make(R"(["a\\", "b"])");
  ASSERT_FALSE(dumps(slashed.root(), JsonOptions()).spans_exact);
  EXPECT_EQ(plain_lines(slashed),
            (std::vector<std::string>{"[", R"(  "a\\",)", R"(  "b")", "]"}));
  EXPECT_EQ(describe_spans(slashed.lines()[1]), "");
  EXPECT_EQ(describe_spans(slashed.lines()[2]), "\"b\"=str");
}

TEST(JsonRenderable, ControlCharactersInTheIndentAreDropped) {
  JsonOptions bell;
  bell.indent = "\a ";
  const Json json = make("[1]", bell);
  EXPECT_EQ(plain_lines(json), (std::vector<std::string>{"[", " 1", "]"}));
  EXPECT_EQ(describe_spans(json.lines()[1]), "1=number");
}

// A text drops DEL: the renderable shows it as its escape, from the tree and
// from the text alike, with the string's style over the whole escape.
TEST(JsonRenderable, DelIsShownAsItsEscape) {
  const std::string text = "{\"k\x7f\": [\"a\\u007fb\x7f\", 1]}";
  const std::vector<std::string> want = {"{", "  \"k\\u007f\": [", "    \"a\\u007fb\\u007f\",", "    1", "  ]", "}"};
  const Json tree = make(text);
  EXPECT_EQ(plain_lines(tree), want);
  EXPECT_EQ(describe_spans(tree.lines()[2]), "\"a\\u007fb\\u007f\"=str");
  const VornResult<Json> source = Json::from_source(text, JsonOptions());
  ASSERT_TRUE(source.ok());
  EXPECT_EQ(plain_lines(*source), want);
  const Console console = make_console(80);
  EXPECT_EQ(render_plain(*source, console, console.options()), render_plain(tree, console, console.options()));
  EXPECT_EQ(render_plain(*source, console, console.options()).find('\x7f'), std::string::npos);
}

// Where the patterns highlight the written text (a key ending in a
// backslash), they read it with its DEL bytes and the escapes come after, in
// the lines as in the render: a DEL is no word character, so the "-9" after
// it is a number, where after the "f" of its escape only the "9" would be.
TEST(JsonRenderable, PatternsReadDelBeforeItIsEscapedInTheLinesAsInTheRender) {
  const std::string text = "{\"k\\\\\": \"f\x7f-9\"}";
  const Console console = make_console(80, ColorSystem::Truecolor);
  const Json tree = make(text);
  const VornResult<Json> source = Json::from_source(text, JsonOptions());
  ASSERT_TRUE(source.ok());
  for (const Json* json : {&tree, &*source}) {
    ASSERT_EQ(json->lines().size(), 3u);
    EXPECT_EQ(json->lines()[1].plain(), "  \"k\\\\\": \"f\\u007f-9\"");
    EXPECT_EQ(describe_spans(json->lines()[1]), "\"k\\\\\": \"=str -9=number");
    std::vector<Segment> from_lines;
    for (const Text& line : json->lines()) {
      if (!from_lines.empty()) from_lines.push_back(Segment::line());
      for (const Line& l : line.render_lines_wrapped_tabs(text_render::resolver(console), console.base_style(), 80,
                                                          Justify::Default, Overflow::Fold, false, console.tab_size()))
        from_lines.insert(from_lines.end(), l.begin(), l.end());
    }
    EXPECT_EQ(json->vorn_render(console, console.options()), from_lines);
  }
}

TEST(JsonRenderable, MeasuresItsWidestLineWhateverTheWidth) {
  // The longest line, `  "abcd": 1,`, is 12 cells wide.
  const Json json = make(R"({"abcd": 1, "b": "x"})");
  const Console console = make_console(80);
  for (std::size_t width : {5u, 12u, 80u}) {
    const Measurement m = json.measure(console, console.options().update_width(width));
    EXPECT_EQ(m.maximum, 12u) << width;
    EXPECT_EQ(m.minimum, 7u) << width;  // the word `"abcd":`
  }
}

TEST(JsonRenderable, WritesOnceAndRendersAlike) {
  const Json json = make(R"({"a": [1, {"b": "c"}]})");
  const Console console = make_console(80);
  const std::vector<Text>* first = &json.lines();
  const std::vector<Segment> one = json.vorn_render(console, console.options());
  const std::vector<Segment> two = json.vorn_render(console, console.options().update_width(40));
  EXPECT_EQ(one, two);
  EXPECT_EQ(&json.lines(), first);
  EXPECT_EQ(json.lines().data(), first->data());
}

TEST(JsonRenderable, ConcurrentFirstRendersShareOneList) {
  const Json json = make(R"([1, 2, 3])");
  const Console console = make_console(80);
  std::vector<const Text*> seen(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      (void)json.vorn_render(console, console.options());
      seen[i] = json.lines().data();
    });
  }
  for (std::thread& t : threads) t.join();
  for (const Text* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(JsonRenderable, GoldenStyledRender) {
  const Json json = make(R"({"name": "vorn", "tags": ["a", "b"], "size": 1.5, "ok": true, "none": null})");
  const Console console = make_console(40, ColorSystem::Standard);
  const std::string actual = console.segments_to_string(json.vorn_render(console, console.options()));
  testing::expect_golden_file("json/render_small.txt", actual);
}

// ---- The writer's spans and the regular expressions agree ----

class DocumentGenerator {
 public:
  explicit DocumentGenerator(std::uint32_t seed) : rng_(seed) {}

  Node document() { return value(0); }

 private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  std::string string() {
    static const std::vector<std::string> pieces = {
        "a", "Z", " ", "\"", "\\", ":", ",", "{", "[", "]", "(", "1", "-2.5", "true", "null",
        "é", "日本", "😀", "\n", "\t", "\a", "\r", "\x1b", "\xc2\x85", "0x1f", "\": ", "b\"", "e+5"};
    std::string out;
    const std::size_t n = pick(6);
    for (std::size_t i = 0; i < n; ++i) out += pieces[pick(pieces.size())];
    return out;
  }

  Node leaf() {
    static const std::vector<std::string> numbers = {
        "0", "7", "-12", "1.5", "-0.0", "1e+16", "2.5e-07", "123456789012345678901234567890",
        "3.141592653589793"};
    switch (pick(7)) {
      case 0: return Node::null();
      case 1: return Node::boolean(true);
      case 2: return Node::boolean(false);
      case 3: return Node::non_finite(pick(2) ? "NaN" : "-Infinity");
      case 4: case 5: return Node::number(numbers[pick(numbers.size())]);
      default: return Node::string(string());
    }
  }

  Node value(std::size_t depth) {
    if (depth >= 4 || pick(3) == 0) return leaf();
    const std::size_t n = pick(4);
    if (pick(2) == 0) {
      Node::Array elements;
      for (std::size_t i = 0; i < n; ++i) elements.push_back(value(depth + 1));
      return Node::array(std::move(elements));
    }
    Node::Object members;
    for (std::size_t i = 0; i < n; ++i) {
      std::string key = string() + std::to_string(i);  // unique keys
      members.emplace_back(std::move(key), value(depth + 1));
    }
    return Node::object(std::move(members));
  }

  std::mt19937 rng_;
};

TEST(JsonRenderable, WriterSpansMatchTheRegexHighlightingOnGeneratedDocuments) {
  std::vector<JsonOptions> layouts(5);
  layouts[1].indent = std::nullopt;
  layouts[2].indent = "\t";
  layouts[3].indent = " \t  ";
  layouts[3].sort_keys = true;
  layouts[4].ensure_ascii = true;
  layouts[4].indent = "";
  std::size_t exact = 0;
  std::size_t total = 0;
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    DocumentGenerator gen(seed);
    const Node doc = gen.document();
    for (const JsonOptions& options : layouts) {
      const Dumped dumped = dumps(doc, options);
      ++total;
      if (!dumped.spans_exact) continue;
      ++exact;
      const Text regex = json_highlight(dumped.text);
      ASSERT_EQ(regex.plain(), dumped.text);
      ASSERT_EQ(regex.spans(), text_spans(dumped)) << "seed " << seed << ":\n" << dumped.text;
    }
  }
  // Strings that end with a backslash are the only documents left out.
  EXPECT_GT(exact, total * 3 / 4);
}

// The render as every line's own text through the general text render, joined
// by newline segments: what the line-at-a-time render must reproduce exactly.
std::vector<Segment> render_by_line_texts(const Json& json, const Console& console,
                                          const ConsoleOptions& options) {
  std::vector<Segment> out;
  bool first = true;
  for (const Text& text : json.lines()) {
    Lines wrapped = text.render_lines_wrapped_tabs(
        text_render::resolver(console), console.base_style(), options.max_width, options.justify,
        options.overflow.value_or(Overflow::Fold), options.no_wrap == true, console.tab_size());
    for (Line& line : wrapped) {
      if (!first) out.push_back(Segment::line());
      first = false;
      out.insert(out.end(), line.begin(), line.end());
    }
  }
  return out;
}

// Collects what a streamed render hands over, piece by piece.
struct Pieces final : SegmentSink {
  std::vector<std::vector<Segment>> pieces;
  void write(std::span<Segment> segments) override { pieces.emplace_back(segments.begin(), segments.end()); }
};

// Documents for the render comparisons: wide, combining and zero-width
// characters, strings ending in a backslash, DEL and C1 characters, long
// words, empty containers, a key without a value style, then `generated`
// documents written flat.
std::vector<std::string> sample_documents(std::uint32_t generated) {
  std::vector<std::string> out = {
      R"({"日本語の鍵": "値😀😀😀", "e\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301": 1})",
      R"(["a\\", "b", "tail\\\\", "del\u007f", "\u0085"])",
      R"({"long": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa bbb", "x": [], "y": {}})",
      R"([1.5e300, -0.0, true, false, null, NaN, "a\tb", "\u200b\u200b\u200b\u200b\u200b\u200b\u200b\u200b\u200b\u200b\u200b\u200b"])",
      "\"\"",
      "[]"};
  for (std::uint32_t seed = 1; seed <= generated; ++seed) {
    DocumentGenerator gen(seed);
    JsonOptions flat;
    flat.indent = std::nullopt;
    out.push_back(dumps(gen.document(), flat).text);
  }
  return out;
}

TEST(JsonRenderable, LineAtATimeRenderMatchesTheTextRenderOfEveryLine) {
  struct Layout {
    std::optional<Justify> justify;
    std::optional<Overflow> overflow;
    bool no_wrap;
  };
  const std::vector<Layout> layouts = {
      {std::nullopt, std::nullopt, false},       {Justify::Left, std::nullopt, false},
      {Justify::Center, Overflow::Crop, false},  {Justify::Right, Overflow::Ellipsis, false},
      {Justify::Full, std::nullopt, false},      {std::nullopt, Overflow::Ellipsis, true},
      {std::nullopt, Overflow::Ignore, false},   {std::nullopt, Overflow::Crop, true},
  };
  std::vector<JsonOptions> writers(4);
  writers[1].indent = std::nullopt;
  writers[2].indent = "\t";
  writers[3].indent = "->";  // highlighted by the regular expressions
  const Console console = make_console(80, ColorSystem::Truecolor);
  auto check = [&](const std::string& text) {
    for (const JsonOptions& writer : writers) {
      const Json json = make(text, writer);
      for (std::size_t width : {80u, 11u, 3u}) {
        for (const Layout& layout : layouts) {
          ConsoleOptions options = console.options().update_width(width);
          if (layout.justify) options.justify = *layout.justify;
          options.overflow = layout.overflow;
          if (layout.no_wrap) options.no_wrap = true;
          const std::vector<Segment> expected = render_by_line_texts(json, console, options);
          ASSERT_EQ(json.vorn_render(console, options), expected) << text << " at " << width;
          // Every piece handed over is one line, with the newline before it.
          Pieces pieces;
          json.vorn_render_stream(console, options, pieces);
          for (std::size_t i = 0; i < pieces.pieces.size(); ++i) {
            const std::vector<Segment>& piece = pieces.pieces[i];
            const std::size_t breaks = static_cast<std::size_t>(
                std::count(piece.begin(), piece.end(), Segment::line()));
            ASSERT_EQ(breaks, i == 0 ? 0u : 1u) << text;
            if (i != 0) {
              ASSERT_EQ(piece.front(), Segment::line());
            }
          }
        }
      }
    }
  };
  for (const std::string& text : sample_documents(60)) check(text);
}

// Encodes what it is handed like EncodingSink, counting the lines that come
// as runs.
struct CountingEncoder final : SegmentSink {
  CountingEncoder(const Console& console, std::string& out) : inner(console, out) {}
  void write(std::span<Segment> segments) override { inner.write(segments); }
  void write_runs(bool newline, std::string_view text, std::span<const StyledRun> runs,
                  std::size_t cells) override {
    ++run_lines;
    inner.write_runs(newline, text, runs, cells);
  }
  EncodingSink inner;
  std::size_t run_lines = 0;
};

TEST(JsonRenderable, LinesEncodedFromRunsMatchTheEncodedSegments) {
  // Lines that fit go to an encoding sink as runs, past the console's line
  // cropping; the bytes must be those of the same render's segments.
  std::vector<JsonOptions> writers(3);
  writers[1].indent = "->";  // highlighted by the regular expressions
  writers[2].highlight = false;
  std::size_t run_lines = 0;
  auto check = [&](const std::string& text) {
    for (const JsonOptions& writer : writers) {
      const Json json = make(text, writer);
      for (std::size_t console_width : {80u, 12u}) {
        for (std::optional<ColorSystem> colors : {std::optional<ColorSystem>(ColorSystem::Truecolor),
                                                  std::optional<ColorSystem>()}) {
          const Console console = make_console(console_width, colors);
          // Wider than the console too, so that lines fit the render but not
          // the console's cropping.
          for (std::size_t width : {200u, 80u, 12u, 3u}) {
            const ConsoleOptions options = console.options().update_width(width);
            SegmentCollector collected;
            console.render_segments_stream(json, options, collected);
            const std::string expected = console.segments_to_string(collected.take());
            std::string actual;
            CountingEncoder encoder(console, actual);
            console.render_segments_stream(json, options, encoder);
            ASSERT_EQ(actual, expected) << text << " at " << width << " on " << console_width;
            run_lines += encoder.run_lines;
          }
        }
      }
    }
  };
  for (const std::string& text : sample_documents(40)) check(text);
  EXPECT_GT(run_lines, 1000u);
}

// A renderable that hands its tree over renders, measures and splits into
// lines as before; one that would need the tree again keeps it.
TEST(JsonRenderable, HandingTheTreeOverChangesNoRender) {
  std::vector<JsonOptions> writers(4);
  writers[1].indent = "->";  // highlighted by the regular expressions
  writers[2].highlight = false;
  writers[3].indent = std::nullopt;
  const Console console = make_console(30, ColorSystem::Truecolor);
  const ConsoleOptions options = console.options();
  std::size_t handed = 0;
  for (const std::string& text : sample_documents(20)) {
    for (std::size_t w = 0; w < writers.size(); ++w) {
      const Json kept = make(text, writers[w]);
      Json released = make(text, writers[w]);
      const std::optional<Node> tree = released.release_root();
      // The writer's own marks, where they are exact, make a form that needs
      // no tree.
      const bool exact = dumps(kept.root(), writers[w]).spans_exact;
      EXPECT_EQ(tree.has_value(), (w == 0 || w == 3) && exact) << text << " with writer " << w;
      if (!tree) {
        EXPECT_EQ(dumps(released.root(), writers[w]).text, dumps(kept.root(), writers[w]).text);
        continue;
      }
      ++handed;
      EXPECT_EQ(released.root().kind(), Node::Kind::Null);
      EXPECT_EQ(dumps(*tree, writers[w]).text, dumps(kept.root(), writers[w]).text);
      EXPECT_EQ(released.vorn_render(console, options), kept.vorn_render(console, options)) << text;
      const Measurement a = released.measure(console, options);
      const Measurement b = kept.measure(console, options);
      EXPECT_EQ(std::pair(a.minimum, a.maximum), std::pair(b.minimum, b.maximum)) << text;
      ASSERT_EQ(released.lines().size(), kept.lines().size()) << text;
      for (std::size_t i = 0; i < kept.lines().size(); ++i) {
        EXPECT_EQ(released.lines()[i].plain(), kept.lines()[i].plain()) << text;
        EXPECT_EQ(released.lines()[i].spans(), kept.lines()[i].spans()) << text << " line " << i;
      }
    }
  }
  EXPECT_GT(handed, 40u);
}

// What a document written straight from its text renders, measures and
// splits into must be what the same document read into a tree gives.
void expect_same_document(const std::string& text, const JsonOptions& options, const Console& console) {
  VornResult<Json> from_text = Json::from_source(text, options);
  VornResult<Json> from_tree = Json::with_options(text, options);
  ASSERT_EQ(from_text.ok(), from_tree.ok()) << text;
  if (!from_tree.ok()) {
    EXPECT_EQ(from_text.error().message(), from_tree.error().message());
    return;
  }
  for (std::size_t width : {console.width(), std::size_t{7}}) {
    const ConsoleOptions options_at = console.options().update_width(width);
    ASSERT_EQ(from_text->vorn_render(console, options_at), from_tree->vorn_render(console, options_at)) << text;
    const Measurement a = from_text->measure(console, options_at);
    const Measurement b = from_tree->measure(console, options_at);
    EXPECT_EQ(std::pair(a.minimum, a.maximum), std::pair(b.minimum, b.maximum)) << text;
  }
  ASSERT_EQ(from_text->lines().size(), from_tree->lines().size()) << text;
  for (std::size_t i = 0; i < from_tree->lines().size(); ++i) {
    EXPECT_EQ(from_text->lines()[i].plain(), from_tree->lines()[i].plain()) << text;
    EXPECT_EQ(from_text->lines()[i].spans(), from_tree->lines()[i].spans()) << text << " line " << i;
  }
}

std::vector<JsonOptions> source_writers() {
  std::vector<JsonOptions> writers(6);
  writers[1].indent = std::nullopt;
  writers[2].indent = "\t";
  writers[3].highlight = false;
  writers[4].ensure_ascii = true;
  writers[5].indent = "";
  return writers;
}

TEST(JsonSource, WritingFromTheTextChangesNoRender) {
  std::vector<std::string> texts = sample_documents(40);
  const std::vector<std::string> more = {
      "[0, -0, 1e5, 1E-7, 0.1, 0.30000000000000004, 1.7976931348623157e308, 5e-324, 1e400, -1e400, 1e-400, "
      "-0.0, 12345678901234567890123, 3.141592653589793, 2.718281828459045e-12, NaN, Infinity, -Infinity]",
      R"({"q": "a\"b\\c\/d\n\t\u0007\u001b[31m", "u": "\u00e9\ud83d\ude00 é😀", "s": "\ud800x"})",
      " \n\t{ \"a\" : [ 1 , { } , [ ] , \"x\" ] , \"b\" :\r\n null }  ",
      "[1,", "{\"a\" 1}", "[1] x", "\"\\q\"", "[01]", "[-]", "\"tab\there\"",
      R"({"\u00e9\"k": {"\ud800": 1, "\u0007\u0085": [2], "\ud83d\ude00": 3}, "t\tab": 3, "\/": "v", "b": 4})",
  };
  texts.insert(texts.end(), more.begin(), more.end());
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    DocumentGenerator gen(seed);
    texts.push_back(dumps(gen.document(), JsonOptions()).text);
  }
  const Console console = make_console(30, ColorSystem::Truecolor);
  std::size_t written = 0;
  for (const std::string& text : texts) {
    for (const JsonOptions& options : source_writers()) {
      written += check_source(text, options).has_value();
      expect_same_document(text, options, console);
    }
  }
  EXPECT_GT(written, texts.size() * 3);
}

TEST(JsonSource, TextsTheSourceCannotGiveGoThroughTheTree) {
  JsonOptions sorted;
  sorted.sort_keys = true;
  JsonOptions arrows;
  arrows.indent = "->";
  struct Case {
    std::string text;
    JsonOptions options;
  };
  const Case cases[] = {
      {R"({"b": 1, "a": 2})", sorted},
      {R"({"b": [1]})", arrows},
  };
  const Console console = make_console(30, ColorSystem::Truecolor);
  for (const Case& c : cases) {
    EXPECT_FALSE(check_source(c.text, c.options).has_value()) << c.text;
    expect_same_document(c.text, c.options, console);
  }
}

// The reader merges the members of an object that repeats a key (the first
// place, the last value): such an object is written so straight from the
// text, its members taken where each key appears last, those it drops passed
// over (objects inside them that repeat a key too).
TEST(JsonSource, ObjectsThatRepeatAKeyAreWrittenAsTheReaderMergesThem) {
  struct Case {
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> merged;
  };
  // Twelve keys go past the first few looked through in order.
  std::string many = "{";
  for (int i = 0; i < 12; ++i) many += fmt::format("\"k{}\": {}, ", i, i);
  const Case cases[] = {
      {R"({"b": 1, "a": 2, "b": 3})", {{0, 24}}},
      {R"([1, {"\u0061": [1, {}], "a": {"x": 2}}, "z"])", {{4, 38}}},
      {R"({"k": [{"a\\": 1, "a\\": {"b": 2, "b": []}}], "k2": {"c": 1}})", {{7, 43}, {25, 42}}},
      {R"([[{"a": 1, "a": 2}, {"a": 1}], {"\u00e9": 0, "é": "\\"}])", {{2, 18}, {31, 56}}},
      {many + "\"k11\": 0}", {{0, many.size() + 9}}},
      {many + "\"last\": 0}", {}},
      {R"({"b": {"x": 1, "x": 2}, "a": [1], "b": [{"y": 1, "y": {}}, 2], "\u0061": "\\"})", {{0, 78}, {6, 22}, {40, 57}}},
      {many + "\"k0\": [{\"q\": 1, \"q\": 2}], \"k5\": {\"z\": 0}, \"k0\": -1}",
       {{0, many.size() + 51}, {many.size() + 7, many.size() + 23}}},
  };
  const Console console = make_console(30, ColorSystem::Truecolor);
  for (const Case& c : cases) {
    for (const JsonOptions& options : source_writers()) {
      const std::optional<SourceFacts> facts = check_source(c.text, options);
      ASSERT_TRUE(facts.has_value()) << c.text;
      std::vector<std::pair<std::size_t, std::size_t>> merged;
      for (const MergedObject& m : facts->merged) merged.emplace_back(m.open, m.close);
      EXPECT_EQ(merged, c.merged) << c.text;
      expect_same_document(c.text, options, console);
    }
  }
}

// A check that stops where the text does not read says so, and every such
// text fails the reader; one that stops at a form the writer cannot give
// (which may read or not further on) says nothing.
TEST(JsonSource, TellsATextThatStopsReadingFromOneItCannotWrite) {
  struct Case {
    std::string text;
    bool unreadable;
  };
  const Case cases[] = {
      {"", true},
      {"[1, 2", true},
      {"[1, 2,]", true},
      {R"({"a": 1,})", true},
      {R"({"a" 1})", true},
      {"{1: 2}", true},
      {R"(["abc)", true},
      {R"({"abc)", true},
      {R"(["a\qb"])", true},
      {"[\"a\x01\"]", true},
      {"[01]", true},
      {"[tru]", true},
      {"[1] x", true},
      {std::string(10001, '['), true},
      {R"({"a": 1, "a": [1,]})", true},
      {R"({"\u0061": [1,]})", true},
      {R"({"a\\": [1,]})", true},
      {R"(["ends in \\", 1,])", true},
  };
  for (const Case& c : cases) {
    bool unreadable = false;
    EXPECT_FALSE(check_source(c.text, JsonOptions(), &unreadable).has_value()) << c.text;
    EXPECT_EQ(unreadable, c.unreadable) << c.text;
    if (c.unreadable) {
      EXPECT_FALSE(Parser::parse(c.text).ok()) << c.text;
    }
  }
  bool unreadable = false;
  EXPECT_TRUE(check_source(R"({"a": [1, "x"]})", JsonOptions(), &unreadable).has_value());
  EXPECT_FALSE(unreadable);
  // Sorted keys are never written from the text, whether it reads or not.
  JsonOptions sorted;
  sorted.sort_keys = true;
  EXPECT_FALSE(check_source("[1, 2", sorted, &unreadable).has_value());
  EXPECT_FALSE(unreadable);
}

// The compact form written from the text: numbers as the tree holds them,
// strings and keys as read, mapped and quoted; nothing for a text that does
// not read or an object that repeats a key, however it is written.
TEST(JsonSource, CompactFormWithMappedStrings) {
  const auto upper = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return out;
  };
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"( {"a" : [1, -0, 1.50, 1e400, -1e400, NaN, -Infinity, 1E2, -0.0],  "b\u0041": "x\ty", "c": { }, "d": [ ]} )",
       R"({"A":[1,0,1.5,Infinity,-Infinity,NaN,-Infinity,100.0,-0.0],"BA":"X\tY","C":{},"D":[]})"},
      {R"(["\ud800", "\u00e9", "é", "q\"\\", "\u001b", "\/"])",
       "[\"\\ud800\",\"\xc3\xa9\",\"\xc3\xa9\",\"Q\\\"\\\\\",\"\\u001b\",\"/\"]"},
      {R"([{"a": 1}, {"a": {"a": 2}}])", R"([{"A":1},{"A":{"A":2}}])"},
      {R"("x")", R"("X")"},
      {R"({"a": 1, "\u0061": 2})", std::nullopt},
      {R"({"k": [{"b": 1, "b": 1}]})", std::nullopt},
      {"[1,]", std::nullopt},
      {R"(["a\q"])", std::nullopt},
      {"[1] 2", std::nullopt},
  };
  for (const auto& [text, compact] : cases) {
    EXPECT_EQ(compact_mapped(text, upper), compact) << text;
  }
  // Objects that repeat a key, given as check_source finds them, are merged
  // as the reader merges them, then mapped; the rest is mapped as read.
  const std::pair<std::string, std::string> merging[] = {
      {R"({"a": 1, "\u0061": 2, "b": "q"})", R"({"A":2,"B":"Q"})"},
      {R"([{"k": [{"b": 1, "b": {"c": 1.50, "c": "x"}}], "k": -0}, {"z": NaN}])", R"([{"K":0},{"Z":NaN}])"},
      {R"([{"a": 1, "A": 2}, {"x": {"y": 1, "y": "v"}}])", R"([{"A":1,"A":2},{"X":{"Y":"V"}}])"},
  };
  for (const auto& [text, compact] : merging) {
    const std::optional<SourceFacts> facts = check_source(text, JsonOptions());
    ASSERT_TRUE(facts.has_value()) << text;
    EXPECT_EQ(compact_mapped(text, upper, &*facts), compact) << text;
  }
}

// The places of an object's members, for each key where it appears last, in
// the order the keys first appear.
TEST(JsonSource, MergedObjectsKeepTheLastMemberOfEachKey) {
  const std::string text = R"([{"b": 1, "a": 2, "\u0062": 3, "c": {"a": 0, "a": 1}, "a": 4}])";
  const std::optional<SourceFacts> facts = check_source(text, JsonOptions());
  ASSERT_TRUE(facts.has_value());
  ASSERT_EQ(facts->merged.size(), 2u);
  const std::vector<std::uint32_t> members = {static_cast<std::uint32_t>(text.find(R"("\u0062")")),
                                              static_cast<std::uint32_t>(text.rfind(R"("a")")),
                                              static_cast<std::uint32_t>(text.find(R"("c")"))};
  const MergedObject& outer = facts->merged[0];
  EXPECT_EQ(std::vector<std::uint32_t>(facts->members.begin() + outer.first,
                                       facts->members.begin() + outer.first + outer.count),
            members);
  EXPECT_EQ(facts->merged[1].count, 1u);
  EXPECT_EQ(compact_mapped(text, [](std::string_view s) { return std::string(s); }, &*facts),
            R"([{"b":3,"a":4,"c":{"a":1}}])");
}

TEST(JsonSource, FactsOfTheText) {
  const std::optional<SourceFacts> facts = check_source(R"([[1, {"a": [-123456]}], "x\u0085", []])", JsonOptions());
  ASSERT_TRUE(facts.has_value());
  EXPECT_EQ(facts->depth, 4u);
  EXPECT_EQ(facts->integer_digits, 6u);
  EXPECT_TRUE(facts->raw_controls);
  const std::optional<SourceFacts> plain = check_source("\"\x7f\"", JsonOptions());
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->depth, 0u);
  EXPECT_TRUE(plain->raw_controls);
  EXPECT_FALSE(check_source("[\"\xc2\xa0 \\u00a0\"]", JsonOptions())->raw_controls);
}

// A string or key ending in a backslash is written ending in "\\", which the
// string pattern does not close there: the written text is highlighted by the
// patterns, line by line, as the tree's is. Strings so written at the end of a
// line, before a key, twice on a line (compact), before a quote or a colon.
TEST(JsonSource, StringsEndingInABackslashAreHighlightedByThePatterns) {
  const std::string texts[] = {
      R"(["ends in \\"])",
      R"(["ends in \u005c", 1, "b"])",
      R"({"a\\": "b\\", "c": ["\\", "d: \\", {"\u005c": true}], "e\"\\": -1.5e3})",
      R"(["x\\", "y", "z\\\\", "q\"q", "a\\b", "0x1f\\", null, ["\u00e9\\"]])",
      R"("\\")",
      // With DEL and C1 characters raw: the patterns read the DEL bytes,
      // which are shown as their escapes after.
      "[\"a\\\\\", \"\x7f\", \"x\x7f\\\\\", {\"\x7f\": \"\\\\\"}, \"\xc2\x85\\\\\", \"\\u007f\\\\\"]",
      "{\"k\\\\\": [\"\x7f\", \"\x7f\", \"\\\\\"], \"\x7f\": 1}",
  };
  const Console console = make_console(30, ColorSystem::Truecolor);
  for (const std::string& text : texts) {
    for (const JsonOptions& options : source_writers()) {
      const std::optional<SourceFacts> facts = check_source(text, options);
      ASSERT_TRUE(facts.has_value()) << text;
      EXPECT_TRUE(facts->patterned) << text;
      expect_same_document(text, options, console);
    }
  }
  EXPECT_FALSE(check_source(R"(["a\\b", {"c\\d": 1}])", JsonOptions())->patterned);
}

TEST(JsonSource, ADocumentOfManyPiecesRendersAsOne) {
  // Several pieces of written lines, with keys, strings and numbers
  // at every piece boundary the writer happens to choose.
  std::string text = "[";
  for (std::uint32_t i = 0; i < 6000; ++i) {
    if (i) text += ", ";
    text += fmt::format("{{\"id\": {}, \"name\": \"item \\\"{}\\\" \u00e9\", \"tags\": [\"a\", true, null], "
                        "\"f\": {}, \"deep\": {{\"k\": [[], {{}}, -0.5e-3]}}}}",
                        i, i, i / 7.0);
  }
  text += "]";
  ASSERT_GT(text.size(), 400000u);  // written, several pieces of 256 KiB
  const Console console = make_console(60, ColorSystem::Truecolor);
  for (const JsonOptions& options : {JsonOptions(), source_writers()[2], source_writers()[3]}) {
    ASSERT_TRUE(check_source(text, options).has_value());
    expect_same_document(text, options, console);
  }
  // Highlighted by the patterns, a piece at a time, and with objects that
  // repeat a key here and there.
  for (std::size_t at = text.find("\"f\""); at != std::string::npos; at = text.find("\"f\"", at + 60000)) {
    text.insert(at, R"("id": {"a": 1, "a": [2]}, )");
  }
  text.insert(1, R"("ends in \\", {"k\\": "\\"}, )");
  ASSERT_TRUE(check_source(text, JsonOptions())->patterned);
  expect_same_document(text, JsonOptions(), console);
  // One object over several pieces that repeats a key, its members kept
  // from both ends of the text.
  const std::string merged = "{\"k\": 0, \"a\": " + text + ", \"b\": " + text + ", \"a\": [], \"k\": " + text + "}";
  ASSERT_EQ(check_source(merged, JsonOptions())->merged.front().close, merged.size());
  expect_same_document(merged, JsonOptions(), console);
}

}  // namespace json_render_test
}  // namespace vorn::json
