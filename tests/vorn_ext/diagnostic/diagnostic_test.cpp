/*
 * Checks a diagnostic from byte offsets up to finished text: first the span, row and cell
 * arithmetic of source snippets, then the cause list built from an error chain, then drawn and
 * spoken output. Builder calls fill a Diagnostic, `render` draws it into segments on a test
 * console, and `plain` or `style_of` reduces those segments to text or to one style for
 * comparison. Spans are half-open byte ranges, while expected locations count characters and
 * expected markers count terminal cells. Two larger layouts are compared with golden files, so a
 * deliberate layout change must update those too.
 */
#include "vorn_ext/diagnostic/diagnostic.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn/theme.h"

namespace vorn_ext::diagnostic {
namespace {

using vorn::Segment;
using vorn::testing::make_console;

SourceSnippet snippet(std::string name, std::string source, std::size_t start, std::size_t end,
                      std::size_t context = 1) {
  // The result is dereferenced unchecked, so callers must pass a span that `make` accepts; refused
  // spans are tested through `make` itself.
  return *SourceSnippet::make(std::move(name), std::move(source), start, end, context);
}

SpanLabel span(std::size_t start, std::size_t end, std::optional<std::string> label, bool primary = true) {
  return SpanLabel{std::move(label), start, end, primary};
}

// The width goes into both the console and the options so that the two agree. An empty height
// means no cap on the number of lines.
std::vector<Segment> render(const Diagnostic& d, std::size_t width = 60, std::optional<std::size_t> height = {}) {
  vorn::Console console = make_console(width);
  vorn::ConsoleOptions options = console.options().update_width(width);
  options.height = height;
  return d.vorn_render(console, options);
}

std::string plain(const Diagnostic& d, std::size_t width = 60) { return vorn::testing::plain(render(d, width)); }

// Most drawing tests start here because the compact view leaves out snippets, notes, help,
// suggestions and traces.
Diagnostic expanded(std::string message) {
  return Diagnostic(std::move(message)).level(Level::Error).view(View::Expanded);
}

// The style of the first segment whose text is `text`.
std::optional<vorn::Style> style_of(const std::vector<Segment>& segments, std::string_view text) {
  // A segment without a style counts as a default Style, so a test can expect `vorn::Style()` for
  // unstyled text. An empty result comes only with a recorded failure.
  for (const Segment& s : segments)
    if (s.text == text) return s.style ? s.style : std::optional<vorn::Style>(vorn::Style());
  ADD_FAILURE() << "no segment " << text;
  return std::nullopt;
}

vorn::Style parsed(std::string_view definition) { return *vorn::Style::parse(definition); }

TEST(SourceSnippet, SpanFaults) {
  // The character boundaries are 0, 1, 3 and 4. Offset 2 falls inside the two-byte letter, so 2..3
  // is refused, while 4..4 is an empty span at the very end and is accepted.
  const std::string source = "a\xc3\xa9|";  // a, e-acute (two bytes), bar
  const struct {
    std::size_t start, end;
    bool ok;
  } cases[] = {{2, 1, false}, {0, 5, false}, {2, 3, false}, {1, 3, true}, {0, 4, true}, {4, 4, true}};
  for (const auto& c : cases) {
    auto s = SourceSnippet::make("f", source, c.start, c.end, 0);
    EXPECT_EQ(static_cast<bool>(s), c.ok) << c.start << ".." << c.end;
    if (!s) {
      EXPECT_EQ(s.error().message(), "source span is outside UTF-8 boundaries");
    }
  }
}

TEST(SourceSnippet, LocationCountsCharacters) {
  const struct {
    std::string source;
    std::size_t at, line, column;
  } cases[] = {{"abc", 0, 1, 1}, {"ab\ncd", 3, 2, 1}, {"a\xc3\xa9|", 3, 1, 3}, {"x\n\xe4\xb8\xadz", 5, 2, 2}};
  for (const auto& c : cases) {
    const Location loc = snippet("p.rs", c.source, c.at, c.at).location();
    EXPECT_EQ(loc, (Location{"p.rs", c.line, c.column})) << c.source;
  }
}

TEST(SourceSnippet, Rows) {
  // The rows look into the snippet's source, which must outlive them.
  const auto crlf = snippet("f", "a\r\nb", 0, 0);
  // With a at 0, CR at 1, LF at 2 and b at 3, the first row ends at 2: its range still covers the
  // CR, although its text drops it, and stops before the LF. The next row starts after the LF.
  const std::vector<Line> rows = crlf.rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text, "a");
  EXPECT_EQ(rows[0].start, 0u);
  EXPECT_EQ(rows[0].end, 2u);
  EXPECT_EQ(rows[1].start, 3u);
  EXPECT_EQ(rows[1].end, 4u);
  // A final newline opens one more, empty row, and an empty source still has one row, so an offset
  // at the end of the source has a row to be drawn on.
  EXPECT_EQ(snippet("f", "ab\n", 0, 0).rows().size(), 2u);
  EXPECT_EQ(snippet("f", "", 0, 0).rows().size(), 1u);
}

TEST(MarkerCells, Table) {
  const struct {
    std::string text;
    std::size_t start, end, column, width;
  } cases[] = {
      {"abc", 1, 1, 1, 1},                    // an empty span is one cell
      {"e\xcc\x81x", 1, 3, 0, 1},             // a span starting at a combining mark takes its letter
      {"a\xe4\xb8\xad" "b", 1, 4, 1, 2},       // one wide character
      {"\tx", 1, 2, 8, 1},                    // a tab moves the column to 8
      {"abc", 7, 9, 3, 1},                    // offsets past the end are clamped
      {"a\x1b" "b", 2, 3, 2, 1},              // a control character drawn as a picture takes its cell
      {"\xe4\xb8\xad\tx", 4, 5, 8, 1},         // a tab after a wide character
      {"\x01\tx", 2, 3, 9, 1},                // a tab after a control character drawn as a picture
      {"\x01\xcc\x81x", 1, 3, 0, 1},          // a mark after a control character
      {"\x01\xcc\x81x", 3, 4, 1, 1},
      {"a\xff" "b", 2, 3, 2, 1},              // a byte outside UTF-8
      {"a\rb\tc", 4, 5, 8, 1},                // a carriage return before a tab
      {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9x", 4, 5, 0, 2},  // inside an emoji sequence
      {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9x", 11, 12, 2, 1},
      {"", 0, 0, 0, 1},
  };
  // The pair is the starting cell, counted from 0, and the number of cells, which is at least 1 so
  // that a marker can be seen. In the case expecting column 9, the control picture takes one cell
  // and the tab eight. In the emoji cases the joined sequence fills bytes 0 to 10, so offset 4
  // maps back to cell 0 and the letter at 11 lands on cell 2.
  for (const auto& c : cases) {
    EXPECT_EQ(marker_cells(c.text, c.start, c.end), std::make_pair(c.column, c.width)) << c.text << " " << c.start;
  }
}

// An error of a chain whose sources are other chain entries.
class ChainLink final : public ErrorValue {
 public:
  explicit ChainLink(std::string text) : text_(std::move(text)) {}
  std::string display() const override { return text_; }
  const ErrorValue* source_error() const override { return next; }
  // Not owned: the test keeps the links alive in its own vector, and may point a link back at an
  // earlier one to form a cycle.
  const ErrorValue* next = nullptr;

 private:
  std::string text_;
};

TEST(Diagnostic, FromErrorTruncatesAndEndsCycles) {
  std::vector<std::unique_ptr<ChainLink>> chain;
  // Each link is a separate allocation, so the raw `next` pointers stay valid while the vector
  // grows.
  for (int i = 0; i <= 20; ++i) chain.push_back(std::make_unique<ChainLink>("e" + std::to_string(i)));
  for (int i = 0; i < 20; ++i) chain[i]->next = chain[i + 1].get();
  Diagnostic d = Diagnostic::from_error(*chain[0], 16);
  EXPECT_EQ(d.message(), "e0");
  // The chain runs from e0 to e20. The first error becomes the message, the limit of 16 admits e1
  // to e16, and the marker is added on top, giving 17 entries.
  ASSERT_EQ(d.causes().size(), 17u);
  EXPECT_EQ(d.causes()[15], "e16");
  EXPECT_EQ(d.causes()[16], "[truncated]");
  // With a limit of 0 the marker alone remains, which still tells the reader that causes were left
  // out.
  EXPECT_EQ(Diagnostic::from_error(*chain[0], 0).causes(), std::vector<std::string>{"[truncated]"});
  EXPECT_FALSE(d.level());

  chain[5]->next = chain[1].get();  // the sixth error leads back to the second
  // Five causes stay below the limit of 16, so the walk ends because e1 comes round again and not
  // because of the limit.
  d = Diagnostic::from_error(*chain[0], 16);
  EXPECT_EQ(d.causes(), (std::vector<std::string>{"e1", "e2", "e3", "e4", "e5", "[cycle]"}));
}

TEST(Diagnostic, GetLocation) {
  EXPECT_FALSE(Diagnostic("m").get_location());
  Diagnostic d = Diagnostic("m").snippet(snippet("a.rs", "x\nyz", 3, 4)).snippet(snippet("b.rs", "q", 0, 1));
  EXPECT_EQ(d.get_location(), (Location{"a.rs", 2, 2}));
  // An explicit location wins over the snippets and is returned as given, with no column filled in
  // from them.
  d = std::move(d).location(Location{"c.rs", 9, std::nullopt});
  EXPECT_EQ(d.get_location(), (Location{"c.rs", 9, std::nullopt}));
}

TEST(Diagnostic, LevelStylesComeFromTheTheme) {
  vorn::Console console = make_console();
  // The pushed theme names the error style alone, so the note level must still resolve to its
  // usual bold green.
  const std::vector<std::pair<std::string, std::string>> styles = {{"diagnostic.error", "underline magenta"}};
  console.push_theme(*vorn::Theme::from_styles(styles, true), true);
  EXPECT_EQ(style(Level::Error, console), parsed("underline magenta"));
  EXPECT_EQ(style(Level::Note, console), parsed("bold green"));
}

TEST(DiagnosticRender, NothingAtWidthOrHeightZero) {
  EXPECT_TRUE(render(expanded("m"), 0).empty());
  EXPECT_TRUE(render(expanded("m"), 40, 0).empty());
}

TEST(DiagnosticRender, Headlines) {
  const struct {
    Diagnostic d;
    std::string text;
  } cases[] = {
      {Diagnostic("boom"), "boom"},
      {Diagnostic("boom").code("E1"), "[E1] boom"},
      {Diagnostic("").level(Level::Error), "error: "},
      {Diagnostic("types").level(Level::Warning).code("W7"), "warning[W7]: types"},
  };
  // The level, if present, takes the code directly after it and ends in a colon, even before an
  // empty message. Without a level the code stands in brackets before the message.
  for (const auto& c : cases) EXPECT_EQ(plain(c.d), c.text);
  // With no level set, the message itself is still drawn in bold red.
  EXPECT_EQ(style_of(render(Diagnostic("boom")), "boom"), parsed("bold red"));
}

TEST(DiagnosticRender, CodeUrlLinksTheCodeOnly) {
  const std::vector<Segment> segs = render(Diagnostic("m").level(Level::Error).code("E1").code_url("https://d/E1"));
  // With a level, the bracketed code is a segment of its own and can carry the link without the
  // level word sharing it.
  EXPECT_EQ(*style_of(segs, "[E1]")->link(), "https://d/E1");
  EXPECT_EQ(style_of(segs, "error")->link(), nullptr);
  // Without a level, the code and the space after it form one plain segment, and the URL is not
  // attached to it.
  const std::vector<Segment> bare = render(Diagnostic("m").code("E1").code_url("https://d/E1"));
  EXPECT_EQ(style_of(bare, "[E1] "), vorn::Style());
}

TEST(DiagnosticRender, CompactShowsHeadlineLocationAndCausesOnly) {
  // The fields that the compact view skips are filled in as well, so one that leaked into the
  // output would break the comparison.
  Diagnostic d = Diagnostic("m")
                     .level(Level::Error)
                     .location(Location{"a.py", 3, std::nullopt})
                     .cause("inner")
                     .note("n")
                     .help("h")
                     .label("l")
                     .suggestion(Suggestion{"s", std::nullopt})
                     .snippet(snippet("a.py", "x", 0, 1))
                     .trace(StackTrace(Language(Language::Kind::Python)));
  EXPECT_EQ(plain(d), "error: m\n  --> a.py:3\ncaused by: inner");
}

TEST(DiagnosticRender, SnippetHeaderLeftOutWhenTheLocationNamesIt) {
  const SourceSnippet s = snippet("a.py", "x", 0, 1, 0);
  // The file name is already on the location line just above, so the snippet does not repeat it.
  EXPECT_EQ(plain(expanded("m").location(Location{"a.py", 1, 1}).snippet(s)),
            "error: m\n  --> a.py:1:1\n1 | x\n  | ^");
  EXPECT_EQ(plain(expanded("m").location(Location{"b.py", 1, 1}).snippet(s)),
            "error: m\n  --> b.py:1:1\n--> a.py\n1 | x\n  | ^");
  // The second snippet matches the location, but another file's header now stands between them, so
  // it needs its own header again.
  EXPECT_EQ(plain(expanded("m").location(Location{"a.py", 1, 1}).snippet(snippet("b.py", "y", 0, 1, 0)).snippet(s)),
            "error: m\n  --> a.py:1:1\n--> b.py\n1 | y\n  | ^\n--> a.py\n1 | x\n  | ^");
}

TEST(DiagnosticRender, ContextRowsAndGutter) {
  std::string ten;
  for (int i = 1; i <= 10; ++i) ten += "r" + std::to_string(i) + "\n";
  // Without its last newline the source has exactly ten rows and no empty eleventh.
  ten.pop_back();
  const std::size_t row9 = ten.find("r9");
  // One row of context on each side of row 9 shows rows 8 to 10. The marker row's gutter is one
  // digit wide, and row 10 simply runs one cell longer.
  EXPECT_EQ(plain(expanded("m").snippet(snippet("f", ten, row9, row9 + 2, 1))),
            "error: m\n--> f\n8 | r8\n9 | r9\n  | ^^\n10 | r10");
  // Context stops at the first row of the source, so nothing is drawn above row 1.
  EXPECT_EQ(plain(expanded("m").snippet(snippet("f", "a\nb", 0, 1, 1))), "error: m\n--> f\n1 | a\n  | ^\n2 | b");
  // The largest possible context must be clamped to the existing rows, without its addition to a
  // row number wrapping round.
  EXPECT_EQ(plain(expanded("m").snippet(snippet("f", "a\nb", 2, 3, SIZE_MAX))),
            "error: m\n--> f\n1 | a\n2 | b\n  | ^");
}

TEST(DiagnosticRender, MarkersAndLabels) {
  // Secondary cells 7-9 labelled A, primary cell 13 labelled B.
  SourceSnippet s = snippet("f", "let x = foo + bar;", 13, 14, 0);
  s.spans.front().label = "B";
  s.spans.push_back(span(7, 10, "A", false));
  const std::vector<Segment> segs = render(expanded("m").snippet(s));
  // The rightmost label fits beside its marker on the marker row. A label further left would run
  // into the markers after it, so it goes on a row below, under the start of its own span.
  EXPECT_EQ(vorn::testing::plain(segs), "error: m\n--> f\n1 | let x = foo + bar;\n  |        ---   ^ B\n  |        A");
  EXPECT_EQ(style_of(segs, "---"), parsed("bold blue"));
  EXPECT_EQ(style_of(segs, "^"), parsed("bold red"));
  EXPECT_EQ(style_of(segs, "B"), parsed("bold red"));
  // Without a level neither markers nor labels are styled.
  const std::vector<Segment> bare = render(Diagnostic("m").view(View::Expanded).snippet(s));
  // With nothing to style, the whole marker row is a single segment, which is why it is looked up
  // by its full text.
  EXPECT_EQ(style_of(bare, "  |        ---   ^ B"), vorn::Style());
}

TEST(DiagnosticRender, OverlapsEmptySpansAndMultiLineSpans) {
  SourceSnippet overlap = snippet("f", "abcdef", 1, 3, 0);
  overlap.spans.push_back(span(0, 5, std::nullopt, false));
  // Where spans overlap, the primary marker covers the secondary one, although the secondary was
  // added later: cells 0 to 4 are dashes except for carets at 1 and 2.
  EXPECT_EQ(plain(expanded("m").snippet(overlap)), "error: m\n--> f\n1 | abcdef\n  | -^^--");

  // An empty span at the end of a row still gets one caret, in the cell after the last character.
  EXPECT_EQ(plain(expanded("m").snippet(snippet("f", "ab", 2, 2, 0))), "error: m\n--> f\n1 | ab\n  |   ^");
  // Offset 3 lies behind the newline, so the marker belongs to the empty second row and the first
  // row is not shown.
  EXPECT_EQ(plain(expanded("m").snippet(snippet("f", "ab\n", 3, 3, 0))), "error: m\n--> f\n2 | \n  | ^");

  // Bytes 1 to 9 cover "ne" on the first row, all of the second and "th" on the third. Each row
  // gets its own markers, but the label L appears once, after the last row, below that row's label
  // R.
  SourceSnippet multi = snippet("f", "one\ntwo\nthree", 1, 10, 0);
  multi.spans.front().label = "L";
  multi.spans.push_back(span(12, 13, "R"));
  EXPECT_EQ(plain(expanded("m").snippet(multi)),
            "error: m\n--> f\n1 | one\n  |  ^^\n2 | two\n  | ^^^\n3 | three\n  | ^^  ^ R\n  | L");
}

TEST(DiagnosticRender, SuggestionEdit) {
  // The edit holds the new line, its number 12, the starting cell 4 and the width 3, so the plus
  // signs fall under "let". The gutter widens to the two digits of 12.
  const Suggestion s{"use this", SuggestionEdit{"    let y = 1;", 12, 4, 3}};
  EXPECT_EQ(plain(expanded("m").suggestion(s)), "error: m\nhelp: use this\n12 |     let y = 1;\n   |     +++");
  EXPECT_EQ(style_of(render(expanded("m").suggestion(s)), "+++"), parsed("green"));
}

TEST(DiagnosticRender, HeightKeepsTheFirstLines) {
  Diagnostic d = expanded("m").cause("a").cause("b").cause("c").note("n");
  // The full drawing has five lines: the headline, three causes and the note. A height of 3 cuts
  // the end, so the headline survives.
  EXPECT_EQ(vorn::testing::plain(render(d, 40, 3)), "error: m\ncaused by: a\ncaused by: b");
}

TEST(DiagnosticRender, OutsideTextCannotDriveTheTerminal) {
  // Each text field gets a control character, since a single field written out raw would be enough
  // to reach the terminal.
  SourceSnippet s = snippet("f\x1b]0;t\x07", "x\x1b[2J\ty", 0, 1, 0);
  s.spans.front().label = "l\x9b";
  Diagnostic d = expanded("m\x1b[31m").code("c\x1b").cause("c\x07").note("n\x1b").help("\x1bh").label("\x1bl")
                     .metadata("k\x1b", event::Value(std::string("v\x1b")))
                     .snippet(s);
  const std::string out = plain(d);
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos) << out;
  // The escape is replaced, not dropped: its visible picture U+241B appears and the rest of the
  // sequence follows as ordinary text.
  EXPECT_NE(out.find("\xe2\x90\x9b[2J"), std::string::npos) << out;
}

TEST(DiagnosticRender, ExpandedGolden) {
  // Overlapping and multi-line spans, a tab, a wide character, metadata, notes,
  // help and a suggestion with an edit.
  const std::string source = "fn main() {\n\tlet s: i32 = \"\xe4\xb8\xad\";\n    call(s,\n         2);\n}\n";
  // Offsets are searched for so that they follow edits to the source. Adding 1 to the position of
  // the closing quote puts the end just behind it, as a half-open range needs.
  SourceSnippet s = snippet("src/main.rs", source, source.find("\"\xe4"), source.find("\";") + 1, 1);
  s.spans.front().label = "expected `i32`, found `&str`";
  s.spans.push_back(span(source.find("i32"), source.find("i32") + 3, "expected due to this", false));
  s.spans.push_back(span(source.find("call"), source.find("2)") + 2, "in this call"));
  auto edit = Suggestion::replace("try a number", source, source.find("\"\xe4"), source.find("\";") + 1, "7");
  ASSERT_TRUE(edit);
  Diagnostic d = expanded("mismatched types")
                     .code("E0308")
                     .location(Location{"src/main.rs", 2, 15})
                     .cause("while checking `main`")
                     .label("a free label")
                     .snippet(s)
                     .metadata("attempts", event::Value(event::Value::List{event::Value(std::int64_t{1}),
                                                                           event::Value(std::int64_t{2})}))
                     .note("strings are not numbers")
                     .help("convert it")
                     .suggestion(*edit);
  vorn::testing::expect_golden_file("vorn_ext/diagnostic/expanded.txt", plain(d, 70));
}

// A Python error raised while another was handled: two traces, the first
// with a library frame between two application frames.
StackTrace two_trace_chain() {
  // The inner trace must be complete before it is moved into the outer one, which owns it from
  // then on as its cause.
  StackTrace inner(Language(Language::Kind::Python));
  inner.kind = "KeyError";
  inner.message = "'port'";
  inner.frames.push_back(Frame{"load", "app/config.py", 12, std::nullopt, "return settings[key]", {}, false});
  StackTrace outer(Language(Language::Kind::Python));
  outer.kind = "RuntimeError";
  outer.message = "start-up failed";
  outer.frames.push_back(Frame{"main", "app/main.py", 3, std::nullopt, std::nullopt, {}, false});
  outer.frames.push_back(Frame{"wrapper", "/usr/lib/python3/functools.py", 40, std::nullopt, std::nullopt, {}, true});
  outer.frames.push_back(Frame{"start", "app/main.py", 8, 5, "load(\"port\")", {}, false});
  outer.cause_kind = CauseKind::DuringHandling;
  outer.set_cause(std::make_unique<StackTrace>(std::move(inner)));
  return outer;
}

TEST(DiagnosticRender, AttachedTraceComesLast) {
  Diagnostic d = expanded("start-up failed")
                     .location(Location{"app/main.py", 8, 5})
                     .help("set a port")
                     .suggestion(Suggestion{"add `port = 80`", std::nullopt})
                     .trace(two_trace_chain());
  vorn::testing::expect_golden_file("vorn_ext/diagnostic/with_trace.txt", plain(d, 60));
  // The trace's lines are not filled out to the width, and the height cap
  // counts them like any other line.
  const std::string drawn = plain(d, 60);
  // Walks the drawn lines, the last of which has no newline. A line padded to the width would
  // measure exactly 60 bytes, so the strict comparison catches it.
  for (std::size_t at = 0, nl = 0; at <= drawn.size(); at = nl + 1) {
    nl = std::min(drawn.find('\n', at), drawn.size());
    EXPECT_LT(nl - at, 60u) << drawn.substr(at, nl - at);
  }
  // Four lines come before the trace, so a cap of 5 leaves room for just one of its lines. That
  // line is the frame of the inner trace, which is drawn before the outer one.
  EXPECT_EQ(vorn::testing::plain(render(d, 60, 5)),
            "error: start-up failed\n  --> app/main.py:8:5\nhelp: set a port\nhelp: add `port = 80`\n"
            "  load");
  // A copy carries its own trace.
  Diagnostic copy = d;
  EXPECT_EQ(copy.trace(), d.trace());
  EXPECT_EQ(copy.trace()->chain_length(), 2u);
}

TEST(DiagnosticRender, TraceLocationsLinkThroughTheHyperlinker) {
  // Pairs each linked segment with its target, so the check covers which text is linked as well as
  // where it leads.
  auto links = [](const std::vector<Segment>& segs) {
    std::vector<std::string> out;
    for (const Segment& s : segs)
      if (s.style && s.style->link()) out.push_back(s.text + " -> " + *s.style->link());
    return out;
  };
  Diagnostic d = expanded("boom").trace(two_trace_chain());
  EXPECT_TRUE(links(render(d, 80)).empty());
  const hyperlink::Hyperlinker linker(true, true, true, std::string("/repo"), std::nullopt);
  // Moving hands the diagnostic to the builder call, so `d` must not be used after this line.
  const std::vector<std::string> linked = links(render(std::move(d).hyperlinker(linker), 80));
  // The inner trace's frame comes first. A column shows in the linked text but not in the target,
  // and the library frame gives no link.
  EXPECT_EQ(linked, (std::vector<std::string>{"app/config.py:12 -> file:///repo/app/config.py#12",
                                              "app/main.py:3 -> file:///repo/app/main.py#3",
                                              "app/main.py:8:5 -> file:///repo/app/main.py#8"}));
}

TEST(Diagnostic, AccessibleText) {
  const struct {
    Diagnostic d;
    std::string text;
  } cases[] = {
      {Diagnostic("missing colon").level(Level::Warning).location(Location{"a.py", 3, std::nullopt}).note("add it"),
       "warning: missing colon\nlocation: a.py:3\nnote: add it"},
      {Diagnostic("mismatched types")
           .level(Level::Error)
           .code("E0308")
           .code_url("https://x/E0308")
           .snippet(snippet("m.rs", "a\nbcdeF", 6, 7))
           .cause("c")
           .label("l")
           .help("h")
           .suggestion(Suggestion{"s", std::nullopt}),
       "error[E0308]: mismatched types\ndocumentation: <https://x/E0308>\nlocation: m.rs:2:5\n"
       "caused by: c\nlabel: l\nhelp: h\nsuggestion: s"},
      {Diagnostic("m").code("X1").location(Location{"p", std::nullopt, 4}), "[X1] m\nlocation: p"},
      {Diagnostic("m").code("X1"), "[X1] m"},
      // Controls in any field are spoken as the drawing shows them.
      {Diagnostic("bad\x1b[2J thing").level(Level::Error).code("E\x1b]0;t\x07").location(Location{"a\xc2\x9b.py", 1, 2})
           .cause("c\x07").note("n\rm"),
       "error[E\u241b]0;t\u2407]: bad\u241b[2J thing\nlocation: a\\u{009B}.py:1:2\ncaused by: c\u2407\n"
       "note: n\u240dm"},
  };
  // The spoken form replaces layout with words. Without an explicit location it takes the
  // snippet's, so offset 6 of "a\nbcdeF" reads as 2:5, but the source rows are not spoken. A
  // column without a line is left out. Control characters below 0x20 become pictures, while U+009B
  // is spelled out as an escape.
  for (const auto& c : cases) EXPECT_EQ(c.d.accessible_text(80), c.text);
}

}  // namespace
}  // namespace vorn_ext::diagnostic
