/*
 * Draws configuration documents as tables and compares the result cell by cell. Documents come
 * from the dotenv and INI parsers or are built by hand from Map and Node, pass through a
 * ConfigFileView, with or without a redactor, and are flattened to plain text by the render
 * helper. Section and comment columns exist only when some row needs them. The last test also
 * holds the streamed output against the output made in one piece.
 */
#include "vorn_ext/data/config.h"

#include <gtest/gtest.h>

#include "vorn/console.h"
#include "vorn/segment.h"
#include "vorn_ext/data/dotenv.h"
#include "vorn_ext/data/ini.h"

#include "test_support.h"

namespace vorn_ext::data {
namespace {

// Joins the text of each line's segments, dropping styles, and trims trailing blanks so that
// expected tables need no padding.
std::string render(const config::ConfigFileView& view, std::size_t width = 60) {
  const vorn::Console console = vorn::testing::detached_console(width);
  std::string out;
  for (const auto& line : console.render_lines(view, console.options(), false)) {
    std::string text;
    for (const auto& seg : line) text += seg.text;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out += text + "\n";
  }
  return out;
}

// Masks an entry whose last path segment is the key `password`, at whatever depth; returning
// nullopt leaves the node as it is.
class MaskPassword final : public redact::Redactor {
 public:
  std::optional<Node> redact(const Path& path, const Node&) const override {
    const auto& s = path.segments();
    // The empty test has to come first, because the path of the root has no last segment to look
    // at.
    if (!s.empty() && *s.back().as_key() == "password") return Node(Value::str("********"));
    return std::nullopt;
  }
};

TEST(DataConfigView, DotenvHasKeyAndValueColumns) {
  const config::ConfigFileView plain(dotenv::parse_with("A=1\nB=two\n", false).value());
  EXPECT_EQ(render(plain),
            "┏━━━━━┳━━━━━━━┓\n"
            "┃ key ┃ value ┃\n"
            "┡━━━━━╇━━━━━━━┩\n"
            "│ A   │ 1     │\n"
            "│ B   │ two   │\n"
            "└─────┴───────┘\n");
  // One comment is enough to add the column, and rows without one get an empty cell. The two
  // comment lines above A are joined by a space.
  const config::ConfigFileView commented(dotenv::parse_with("# first\n# second\nA=1\nB=2\n", false).value());
  EXPECT_EQ(render(commented),
            "┏━━━━━┳━━━━━━━┳━━━━━━━━━━━━━━┓\n"
            "┃ key ┃ value ┃ comment      ┃\n"
            "┡━━━━━╇━━━━━━━╇━━━━━━━━━━━━━━┩\n"
            "│ A   │ 1     │ first second │\n"
            "│ B   │ 2     │              │\n"
            "└─────┴───────┴──────────────┘\n");
}

TEST(DataConfigView, SectionsAreNamedOncePerRun) {
  // The section name stands only in the first row of its run. The entry before any header has a
  // blank section cell, and `[empty]` leaves no trace as it has no entries to draw.
  const Node doc = ini::parse("top = 0\n[a]\nx = 1\ny = 2\n[b]\nz = 3\n[empty]\n").value();
  // The view is given a pointer here, so doc has to outlive it; the other tests hand the node over
  // by value.
  EXPECT_EQ(render(config::ConfigFileView(&doc)),
            "┏━━━━━━━━━┳━━━━━┳━━━━━━━┓\n"
            "┃ section ┃ key ┃ value ┃\n"
            "┡━━━━━━━━━╇━━━━━╇━━━━━━━┩\n"
            "│         │ top │ 0     │\n"
            "│ a       │ x   │ 1     │\n"
            "│         │ y   │ 2     │\n"
            "│ b       │ z   │ 3     │\n"
            "└─────────┴─────┴───────┘\n");
}

// A comment can give away what the value was hidden for, so masking a row drops its comment too.
// The comment on `user` must survive, which shows that the rule works by row.
TEST(DataConfigView, RedactedRowShowsNoComment) {
  Node doc = ini::parse("[db]\n# secret of the primary\npassword = hunter2\n# who\nuser = admin\n").value();
  config::ConfigFileView view(std::move(doc));
  view.with_redactor(std::make_unique<MaskPassword>());
  const std::string out = render(view);
  EXPECT_EQ(out.find("hunter2"), std::string::npos);
  EXPECT_EQ(out.find("secret"), std::string::npos);
  EXPECT_NE(out.find("********"), std::string::npos);
  EXPECT_NE(out.find("who"), std::string::npos);
  // When only redacted rows had comments, there is no comment column at all.
  config::ConfigFileView only(ini::parse("# note\npassword = x\n").value());
  only.with_redactor(std::make_unique<MaskPassword>());
  EXPECT_EQ(render(only).find("comment"), std::string::npos);
}

TEST(DataConfigView, OtherValuesTitleAndShapes) {
  Map section;
  Map nested;
  // Long enough to be cut: a nested map is shown as compact JSON of at most 40 characters, here
  // the 9 of `{"long":"` and 31 of the 50 x's, followed by an ellipsis.
  nested.emplace_back("long", Node(Value::str(std::string(50, 'x'))));
  section.emplace_back("n", Node(Value::map(std::move(nested))));
  section.emplace_back("flag", Node(Value::boolean(true)));
  section.emplace_back("tab", Node(Value::str("a\tb")));
  Map top;
  top.emplace_back("s", Node(Value::map(std::move(section))));
  config::ConfigFileView view(Node(Value::map(std::move(top))));
  // The title is shown literally; its brackets are not read as markup.
  view.with_title("[bold]cfg[/bold]");
  const std::string out = render(view, 100);
  EXPECT_NE(out.find("[bold]cfg[/bold]"), std::string::npos);
  EXPECT_NE(out.find("{\"long\":\"" + std::string(31, 'x') + "…"), std::string::npos) << out;
  EXPECT_NE(out.find("true"), std::string::npos);
  EXPECT_NE(out.find("a\\tb"), std::string::npos);
  // A root that is not a map has no entries, so only the header and borders are drawn.
  EXPECT_EQ(render(config::ConfigFileView(Node(Value::integer(3)))),
            "┏━━━━━┳━━━━━━━┓\n┃ key ┃ value ┃\n┡━━━━━╇━━━━━━━┩\n└─────┴───────┘\n");
}

// Collects what a streamed render hands over.
class Collect final : public vorn::SegmentSink {
 public:
  // Keeps only the text, in the order of arrival, so that it can be compared with the joined
  // segments of a whole render.
  void write(std::span<vorn::Segment> segments) override {
    for (const vorn::Segment& seg : segments) text += seg.text;
  }
  std::string text;
};

std::string joined(const std::vector<vorn::Segment>& segments) {
  std::string out;
  for (const vorn::Segment& seg : segments) out += seg.text;
  return out;
}

TEST(DataConfigView, RowsMadeOnReadingDrawAsAWholeTable) {
  // Two sections of one name in a row share their name's cell, across an
  // empty section too; a plain entry after a section is named by none.
  Map a1;
  a1.emplace_back("x", Node(Value::str("1")));
  Map a2;
  a2.emplace_back("password", Node(Value::str("hunter2")));
  // The comment is set on the node directly, without a parser, so that it can sit on a masked row
  // and, below, contain a line break.
  a2.back().second.meta->comment = "hidden";
  a2.emplace_back("y", Node(Value::str("two\nlines")));
  a2.back().second.meta->comment = "shown\nhere";
  Map top;
  top.emplace_back("a", Node(Value::map(std::move(a1))));
  top.emplace_back("e", Node(Value::map(Map())));
  top.emplace_back("a", Node(Value::map(std::move(a2))));
  top.emplace_back("plain", Node(Value::integer(7)));
  config::ConfigFileView view(Node(Value::map(std::move(top))));
  view.with_redactor(std::make_unique<MaskPassword>());
  // A line break in a value stays visible as an escape, while one in a comment becomes a space;
  // either way a row keeps to one line.
  EXPECT_EQ(render(view),
            "┏━━━━━━━━━┳━━━━━━━━━━┳━━━━━━━━━━━━┳━━━━━━━━━━━━┓\n"
            "┃ section ┃ key      ┃ value      ┃ comment    ┃\n"
            "┡━━━━━━━━━╇━━━━━━━━━━╇━━━━━━━━━━━━╇━━━━━━━━━━━━┩\n"
            "│ a       │ x        │ 1          │            │\n"
            "│         │ password │ ********   │            │\n"
            "│         │ y        │ two\\nlines │ shown here │\n"
            "│         │ plain    │ 7          │            │\n"
            "└─────────┴──────────┴────────────┴────────────┘\n");
  const vorn::Console console = vorn::testing::detached_console(30);
  // The widths lie below, at and above the console's own 30 cells. Narrow ones force the columns
  // to shrink, where rows made one at a time could easily differ from a table measured as a whole.
  for (std::size_t width : {20, 30, 80}) {
    const vorn::ConsoleOptions options = console.options().update_width(width);
    const std::string whole = joined(view.vorn_render(console, options));
    Collect streamed;
    view.vorn_render_stream(console, options, streamed);
    EXPECT_EQ(streamed.text, whole) << width;
    // Rendering once more after the stream shows that streaming uses up nothing in the view.
    EXPECT_EQ(joined(view.vorn_render(console, options)), whole) << width;
  }
}

}  // namespace
}  // namespace vorn_ext::data
