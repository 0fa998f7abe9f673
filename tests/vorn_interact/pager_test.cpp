#include <gtest/gtest.h>

#include <fstream>

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vorn/ansi.h"
#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn_interact/components/pager.h"
#include "file_fixture.h"
#include "vorn_interact/event_loop.h"
#include "vorn_interact/headless.h"
#include "vorn_interact/policy.h"

namespace vorn_interact::components::pager {
namespace {

using component::Continue;
using event::Key;

// Positions of the flows in component::Flow.
constexpr std::size_t FLOW_CONTINUE = 0;
constexpr std::size_t FLOW_DONE = 1;
constexpr std::size_t FLOW_IGNORED = 3;

struct PagerScreen {
  PagerScreen(std::size_t width, std::size_t height)
      : console(event_loop::EventLoop::console(width, height, std::nullopt, true)), context{console.get(), width, height} {}
  std::unique_ptr<vorn::Console> console;
  component::Context context;
};

vorn::Lines plain_lines(const std::vector<std::string>& texts) {
  vorn::Lines out;
  for (const std::string& t : texts) out.push_back(vorn::Line{vorn::Segment(t)});
  return out;
}

std::string numbered(std::size_t count) {
  std::string out;
  for (std::size_t i = 1; i <= count; ++i) {
    if (i > 1) out += '\n';
    out += "line " + std::to_string(i);
  }
  return out;
}

std::shared_ptr<const vorn::Renderable> text_content(std::string text) {
  return std::make_shared<vorn::TextRenderable>(vorn::Text(text));
}

std::string line_text(const vorn::Line& line) {
  std::string out;
  for (const vorn::Segment& s : line) out += s.text;
  return out;
}

std::string status_of(Pager& pager, std::size_t width = 80, std::size_t height = 24) {
  PagerScreen screen(width, height);
  const component::View view = pager.render(screen.context);
  return view.lines.empty() ? std::string() : line_text(view.lines.back());
}

component::Flow<vorn::Unit> press(Pager& pager, std::string_view names, std::size_t width = 80,
                                  std::size_t height = 24) {
  PagerScreen screen(width, height);
  component::Flow<vorn::Unit> last = Continue{};
  std::size_t from = 0;
  while (from < names.size()) {
    std::size_t to = names.find(' ', from);
    if (to == std::string_view::npos) to = names.size();
    if (to > from) last = pager.handle(Key::parse(names.substr(from, to - from)).value(), screen.context);
    from = to + 1;
  }
  return last;
}

void type(Pager& pager, std::string_view text) {
  PagerScreen screen(80, 24);
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    i += vorn::utf8::decode(text, i, c);
    pager.handle(Key::chr(c), screen.context);
  }
}

std::vector<std::pair<std::size_t, std::size_t>> cells_of(const Pager& pager) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (const Hit& h : pager.hits) out.emplace_back(h.start, h.end);
  return out;
}

TEST(PagerSearch, MatchesAreLowerCasedLeftmostAndApart) {
  struct Case {
    std::string line;
    std::string query;
    std::vector<std::pair<std::size_t, std::size_t>> cells;
  };
  const std::vector<Case> cases = {
      {"aaaa", "aa", {{0, 2}, {2, 4}}},
      {"aaa", "aa", {{0, 2}}},
      {"Hello HELLO", "hello", {{0, 5}, {6, 11}}},
      {"hello", "HELLO", {{0, 5}}},
      {"STRASSE", "stra\xC3\x9F" "e", {}},
      {"stra\xC3\x9F" "e", "STRASSE", {}},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE6\x9C\xAC", {{2, 4}}},
      // U+0130 lowers to "i" and a combining dot: "i" alone matches half of
      // it, and the match covers the whole character.
      {"\xC4\xB0x", "i", {{0, 1}}},
      {"x\xC4\xB0y", "iy", {}},
      // The Kelvin sign lowers to "k"; other characters beyond ASCII stand
      // apart from an ASCII query's matches.
      {"\xE2\x84\xAA" "ey KEY", "key", {{0, 3}, {4, 7}}},
      {"\xE2\x90\x80" "abc\xE2\x90\x80" "ABC", "abc", {{1, 4}, {5, 8}}},
      {"\xC3\xA9" "abc\xC3\xA9", "ABC", {{1, 4}}},
      {"a\xC3\xA9" "bc", "abc", {}},
      {"abcabd", "abd", {{3, 6}}},
      {"", "a", {}},
  };
  for (const Case& c : cases) {
    Pager pager = Pager::lines(plain_lines({c.line}));
    pager.with_query(c.query);
    EXPECT_EQ(cells_of(pager), c.cells) << c.line << " / " << c.query;
  }
  EXPECT_TRUE(find_in("abc", "").empty());
}

TEST(PagerSearch, MarkHighlightsWholeCharacters) {
  Pager pager = Pager::lines(plain_lines({"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E ab ab"}));
  pager.with_query("\xE6\x9C\xAC");
  const vorn::Line marked = pager.mark(pager.viewport.lines[0], 0);
  ASSERT_EQ(marked.size(), 3u);
  EXPECT_EQ(marked[1].text, "\xE6\x9C\xAC");
  EXPECT_EQ(marked[1].style, vorn::Style::parse("black on yellow").value());
  EXPECT_EQ(line_text(marked), line_text(pager.viewport.lines[0]));
  // The others are reversed; a styled segment keeps its own style beneath.
  Pager two = Pager::lines({vorn::Line{vorn::Segment("ab ab", vorn::Style::parse("bold").value())}});
  two.with_query("ab");
  const vorn::Line both = two.mark(two.viewport.lines[0], 0);
  ASSERT_EQ(both.size(), 3u);
  EXPECT_EQ(both[0].style, vorn::Style::parse("bold black on yellow").value());
  EXPECT_EQ(both[1].style, vorn::Style::parse("bold").value());
  EXPECT_EQ(both[2].style, vorn::Style::parse("bold reverse").value());
  EXPECT_EQ(two.mark(two.viewport.lines[0], 5), two.viewport.lines[0]);
}

TEST(PagerSearch, TypingCommittingAndWalking) {
  Pager pager(text_content("x\nfoo 1\nbar\nfoo 2\nfoo 3"));
  PagerScreen screen(80, 24);
  pager.start(screen.context);
  // q while the field is open is typed, not a quit.
  EXPECT_EQ(press(pager, "/").index(), FLOW_CONTINUE);
  EXPECT_EQ(press(pager, "q").index(), FLOW_CONTINUE);
  EXPECT_EQ(pager.search, "q");
  press(pager, "backspace");
  type(pager, "FOO");
  EXPECT_EQ(status_of(pager), "/FOO");
  PagerScreen wide(80, 24);
  EXPECT_EQ(pager.render(wide.context).cursor, std::make_pair(std::size_t{5}, std::size_t{4}));
  press(pager, "enter");
  EXPECT_FALSE(pager.search);
  EXPECT_EQ(pager.query, "FOO");
  EXPECT_EQ(pager.hits.size(), 3u);
  EXPECT_EQ(status_of(pager), "all 5 lines \u00b7 match 1/3 \u00b7 n/N \u00b7 / search \u00b7 q quit");
  press(pager, "N");
  EXPECT_EQ(pager.current, 2u);
  press(pager, "n");
  EXPECT_EQ(pager.current, 0u);
  // Escape closes the field and keeps the query; Backspace on nothing closes it.
  press(pager, "/ escape");
  EXPECT_FALSE(pager.search);
  EXPECT_EQ(pager.hits.size(), 3u);
  press(pager, "/ backspace");
  EXPECT_FALSE(pager.search);
  // An empty committed search names an empty query.
  press(pager, "/ enter");
  EXPECT_EQ(pager.query, "");
  EXPECT_EQ(status_of(pager), "all 5 lines \u00b7 no match for \"\" \u00b7 / search \u00b7 q quit");
  EXPECT_EQ(press(pager, "n").index(), FLOW_CONTINUE);
  EXPECT_EQ(press(pager, "x").index(), FLOW_IGNORED);
  EXPECT_EQ(press(pager, "q").index(), FLOW_DONE);
}

TEST(PagerSearch, FindStartsAtTheTopVisibleLine) {
  Pager pager(text_content("hit\n" + numbered(30) + "\nhit"));
  PagerScreen screen(80, 10);
  pager.start(screen.context);
  press(pager, "pagedown pagedown", 80, 10);
  EXPECT_EQ(pager.viewport.scroll.offset, 18u);
  press(pager, "/", 80, 10);
  type(pager, "hit");
  press(pager, "enter", 80, 10);
  EXPECT_EQ(pager.current, 1u);
  EXPECT_EQ(pager.viewport.scroll.offset, 23u);  // the last line at the bottom row
  press(pager, "n", 80, 10);
  EXPECT_EQ(pager.current, 0u);
  EXPECT_EQ(pager.viewport.scroll.offset, 0u);
}

TEST(PagerLayout, StatusLinesAndRows) {
  Pager three(text_content("a\nb\nc"));
  PagerScreen tall(80, 24);
  three.start(tall.context);
  const component::View view = three.render(tall.context);
  EXPECT_EQ(view.lines.size(), 4u);
  EXPECT_EQ(line_text(view.lines.back()), "all 3 lines \u00b7 / search \u00b7 q quit");
  EXPECT_FALSE(view.cursor);

  Pager hundred(text_content(numbered(100)));
  hundred.start(tall.context);
  EXPECT_EQ(status_of(hundred), "lines 1\u201323 of 100 \u00b7 / search \u00b7 q quit");
  press(hundred, "end");
  EXPECT_EQ(status_of(hundred), "lines 78\u2013100 of 100 \u00b7 / search \u00b7 q quit");
  // One row for the content and the status line, however short the screen.
  for (std::size_t height : {0u, 1u}) {
    PagerScreen flat(80, height);
    EXPECT_EQ(hundred.render(flat.context).lines.size(), 2u) << height;
  }
  // Before any layout the content is drawn from its first line.
  Pager fresh(text_content("one\ntwo"));
  EXPECT_EQ(status_of(fresh), "all 2 lines \u00b7 / search \u00b7 q quit");
  // Only the newest link is kept and shown.
  hundred.handle(event::Link{"https://a.example/one"}, tall.context);
  hundred.handle(event::Link{"https://b.example/two"}, tall.context);
  EXPECT_EQ(hundred.link, "https://b.example/two");
  EXPECT_EQ(status_of(hundred),
            "lines 78\u2013100 of 100 \u00b7 link https://b.example/two \u00b7 / search \u00b7 q quit");
}

TEST(PagerLayout, WideningLaysOutAgain) {
  Pager pager(text_content("alpha beta gamma alpha"));
  pager.with_query("alpha");
  PagerScreen narrow(12, 10);
  pager.start(narrow.context);
  EXPECT_EQ(pager.viewport.lines.size(), 2u);
  pager.current = 1;
  PagerScreen wide(40, 10);
  pager.handle(event::Resize{40, 10}, wide.context);
  EXPECT_EQ(pager.width, 40u);
  EXPECT_EQ(pager.viewport.lines.size(), 1u);
  EXPECT_EQ(cells_of(pager), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 5}, {17, 22}}));
  EXPECT_EQ(pager.current, 0u);
  // A control character in the content is drawn as a picture and searched so.
  Pager controls = Pager::lines(plain_lines({"a\x1b[31mb"}));
  EXPECT_EQ(controls.plain[0], "a\xE2\x90\x9B[31mb");
}

TEST(PagerFallback, WritesThePlainLines) {
  Pager pager(text_content("first\nsecond"));
  policy::ScriptedLineIo io;
  auto answer = pager.prompt(io);
  ASSERT_TRUE(answer.ok());
  EXPECT_TRUE(answer.value().has_value());
  EXPECT_EQ(io.prompts, "first\nsecond\n");
}

TEST(PagerRun, HeadlessScrollAndQuit) {
  Pager pager(text_content(numbered(50)));
  headless::Script script;
  script.keys("down down");
  script.keys("/").text("line 4").keys("enter q");
  const auto record = headless::run(pager, std::move(script), 40, 10);
  ASSERT_TRUE(record.outcome.ok());
  EXPECT_EQ(record.outcome.value().kind, event_loop::Outcome<vorn::Unit>::Kind::Done);
  ASSERT_FALSE(record.frames.empty());
  EXPECT_NE(record.frames.back().find("match 1/11"), std::string::npos);
}


// ---- a pager over a source, laid out as it is shown

// Lines that wrap, tabs, wide characters, colours carried from line to line,
// an overwriting carriage return, a CRLF ending, trailing spaces, an empty
// line and a control character.
const std::string MIXED =
    "plain short\n"
    "\x1b[31mred starts here\n"
    "still red, a rather long line that has to wrap over several rows at the narrow widths\x1b[0m after\n"
    "\ttabbed\tline ab c\n"
    "trailing spaces   \n"
    "\n"
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E wide characters that wrap \xE6\x97\xA5\xE6\x9C\xAC\n"
    "over\rwritten ab\n"
    "crlf line ab c\r\n"
    "\x1b[1;4mbold\x1b[22m underlined\n"
    "a\x01b control\n"
    "last line without a line feed";

std::vector<std::string> frame_texts(const component::View& view) {
  std::vector<std::string> out;
  for (const vorn::Line& line : view.lines) out.push_back(line_text(line));
  return out;
}

// The rows of a frame without its status line.
std::vector<std::string> content_rows(const component::View& view) {
  std::vector<std::string> out = frame_texts(view);
  if (!out.empty()) out.pop_back();
  return out;
}

std::string status_line(const component::View& view) {
  return view.lines.empty() ? std::string() : line_text(view.lines.back());
}

TEST(PagerSource, ShowsWhatTheWholeLayoutShows) {
  for (std::size_t width : {5u, 12u, 70u}) {
    Pager whole(std::make_shared<vorn::TextRenderable>(vorn::from_ansi(MIXED)));
    Pager lazy(std::make_shared<AnsiLines>(MIXED));
    PagerScreen screen(width, 6);
    whole.start(screen.context);
    lazy.start(screen.context);
    // Page by page to the end, and a line at a time from there back up.
    for (const char* keys : {"", "pagedown", "pagedown", "pagedown", "pagedown", "end", "up", "up", "k", "home",
                             "down", "end", "pageup"}) {
      press(whole, keys, width, 6);
      press(lazy, keys, width, 6);
      const component::View a = whole.render(screen.context);
      const component::View b = lazy.render(screen.context);
      ASSERT_EQ(b.lines.size(), a.lines.size()) << width << " after " << keys;
      // The rows, styles and highlights included; the status line counts
      // the text's lines rather than rows.
      EXPECT_EQ(vorn::Lines(b.lines.begin(), b.lines.end() - 1), vorn::Lines(a.lines.begin(), a.lines.end() - 1))
          << width << " after " << keys;
    }
    for (const char* query : {"ab", "AB C", "\xE6\x9C\xAC", "red", "\xE2\x90\x81", "nowhere"}) {
      // At the narrow widths a wrap splits the longer queries' matches:
      // the source finds those in its lines' whole text, which laid-out
      // rows do not tell.
      char32_t first = 0;
      const bool one_character = vorn::utf8::decode(query, 0, first) == std::string_view(query).size();
      if (width < 70 && !one_character && std::string_view(query) != "nowhere") continue;
      for (const char* keys : {"enter", "n", "n", "N", "N", "N"}) {
        for (Pager* pager : {&whole, &lazy}) {
          if (std::string_view(keys) == "enter") {
            press(*pager, "home /", width, 6);
            type(*pager, query);
          }
          press(*pager, keys, width, 6);
        }
        const component::View a = whole.render(screen.context);
        const component::View b = lazy.render(screen.context);
        EXPECT_EQ(vorn::Lines(b.lines.begin(), b.lines.end() - 1), vorn::Lines(a.lines.begin(), a.lines.end() - 1))
            << width << " / " << query << " " << keys;
        // The same match is current: its number and the count agree.
        const std::string sa = status_line(a), sb = status_line(b);
        if (width == 70) {
          EXPECT_EQ(sb.substr(sb.find(" \u00b7 ")), sa.substr(sa.find(" \u00b7 "))) << query;
        }
      }
    }
  }
  // Without a terminal both write the same plain lines.
  Pager whole(std::make_shared<vorn::TextRenderable>(vorn::from_ansi(MIXED)));
  Pager lazy(std::make_shared<AnsiLines>(MIXED));
  policy::ScriptedLineIo a, b;
  ASSERT_TRUE(whole.prompt(a).ok());
  ASSERT_TRUE(lazy.prompt(b).ok());
  EXPECT_EQ(b.prompts, a.prompts);
}

// The status line counts the text's lines, as less does, however many rows
// they wrap to: the top row's line, the bottom row's line, and all of them.
TEST(PagerSource, StatusCountsLinesNotRows) {
  std::string text;
  for (std::size_t i = 1; i <= 1000; ++i)
    text += fmt::format("line {} {}\n", i, i % 2 == 0 ? std::string(100, 'w') : std::string("short"));
  Pager pager(std::make_shared<AnsiLines>(text));
  PagerScreen screen(40, 11);
  pager.start(screen.context);
  component::View view = pager.render(screen.context);
  // Ten rows: line 1, four rows of line 2, line 3, four of line 4.
  EXPECT_EQ(status_line(view), "lines 1\u20134 of 1000 \u00b7 / search \u00b7 q quit");
  press(pager, "down", 40, 11);
  view = pager.render(screen.context);
  EXPECT_EQ(content_rows(view).front().substr(0, 6), "line 2");
  EXPECT_EQ(status_line(view), "lines 2\u20135 of 1000 \u00b7 / search \u00b7 q quit");
  press(pager, "end", 40, 11);
  view = pager.render(screen.context);
  EXPECT_EQ(status_line(view), "lines 997\u20131000 of 1000 \u00b7 / search \u00b7 q qu");
  // A short text fits: all its lines, however many rows.
  Pager shortly(std::make_shared<AnsiLines>(std::string("one ") + std::string(60, 'x') + "\ntwo\n"));
  shortly.start(screen.context);
  EXPECT_EQ(status_line(shortly.render(screen.context)), "all 2 lines \u00b7 / search \u00b7 q quit");
}

// A match found past where the matches have been counted so far (a search
// from the end of a long text) is one of them: at least one match, its
// number not known until the count reaches it.
TEST(PagerSource, AMatchPastTheCountIsCountedAsAtLeastOne) {
  std::string text;
  const std::string filler = std::string(200, 'f') + '\n';
  while (text.size() < (20u << 20)) text += filler;
  text += "the needle\n";
  Pager pager(std::make_shared<AnsiLines>(text));
  PagerScreen screen(80, 11);
  pager.start(screen.context);
  press(pager, "end", 80, 11);
  press(pager, "/", 80, 11);
  type(pager, "needle");
  press(pager, "enter", 80, 11);
  const std::string status = status_line(pager.render(screen.context));
  EXPECT_NE(status.find("match ?/1+ \u00b7 n/N"), std::string::npos) << status;
}

// A source's line is searched whole: a match a wrap splits over rows is one
// match, marked on every row it covers ('*' the current one's pieces, '+'
// the others'), and a wrap's dropped space is not taken for nothing.
TEST(PagerSource, AMatchSplitOverRowsIsOneMatch) {
  struct Case {
    std::string text;
    std::size_t width;
    std::string query;
    std::vector<std::string> rows;
    std::string match;
  };
  const std::vector<Case> cases = {
      // Wide characters without spaces: five to a row of ten cells.
      {"\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89\xE5\x9B\x9B\xE4\xBA\x94\xE5\x85\xAD\xE4\xB8\x83\xE5\x85\xAB"
       "\xE4\xB9\x9D\xE5\x8D\x81\xE7\x99\xBE",
       10, "\xE4\xBA\x94\xE5\x85\xAD",
       {"        **", "**        ", "  "}, "match 1/1"},
      {"word word word word word word word abcdefghijklmnopqrstuvwxyz0123456789", 30, "23456",
       {"                              ", "     ", "                            **", "***   "}, "match 1/1"},
      {"abcdefghijklmnopqrstuvwxyz", 10, "ijklmnopqrstuv", {"        **", "**********", "**    "}, "match 1/1"},
      {"alpha beta gamma", 30, "beta", {"      ****      "}, "match 1/1"},
      {"word ABCDEFGHIJ", 8, "ghij", {"     ", "      **", "**"}, "match 1/1"},
      // The space a wrap breaks at is matched where it was.
      {"aaaa bbbb", 4, "a b", {"   *", "*   "}, "match 1/1"},
      {"aaaa bbbb", 4, "ab", {"    ", "    "}, "no match"},
      // A split match and one inside a row: two, the first current.
      {"xxxxxxxab abxxxxxx", 8, "ab", {"       *", "* ", "++      "}, "match 1/2"},
      // A tab shows as spaces: the rows still line up with the text.
      {"\tabcdef", 10, "bc", {"         *", "*   "}, "match 1/1"},
  };
  for (const Case& c : cases) {
    Pager pager(std::make_shared<AnsiLines>(c.text));
    pager.with_query(c.query);
    PagerScreen screen(c.width, 10);
    pager.start(screen.context);
    const component::View view = pager.render(screen.context);
    std::vector<std::string> marks;
    for (std::size_t r = 0; r + 1 < view.lines.size(); ++r) {
      std::string row;
      for (const vorn::Segment& s : view.lines[r]) {
        char mark = ' ';
        if (s.style == vorn::Style::parse("black on yellow").value()) mark = '*';
        if (s.style == vorn::Style::parse("reverse").value()) mark = '+';
        row += std::string(vorn::cells::cell_len(s.text), mark);
      }
      marks.push_back(row);
    }
    EXPECT_EQ(marks, c.rows) << c.text << " / " << c.query;
    const std::string status = pager.status_text(9, 0);
    EXPECT_NE(status.find(c.match), std::string::npos) << status << " / " << c.query;
  }
  // n and N step from match to match, a split one counted once.
  Pager pager(std::make_shared<AnsiLines>(std::string("xxxxxxxab abxxxxxx")));
  pager.with_query("ab");
  PagerScreen screen(8, 10);
  pager.start(screen.context);
  for (const auto& [keys, status] : std::vector<std::pair<std::string, std::string>>{
           {"n", "match 2/2"}, {"n", "match 1/2"}, {"N", "match 2/2"}}) {
    press(pager, keys, 8, 10);
    pager.render(screen.context);
    EXPECT_NE(pager.status_text(9, 0).find(status), std::string::npos) << keys << ": " << pager.status_text(9, 0);
  }
  // A match found below the view is brought into it whole.
  Pager below(std::make_shared<AnsiLines>(numbered(20) + "\nxxxxxxxab\nafter"));
  below.with_query("ab");
  PagerScreen small(8, 6);
  below.start(small.context);
  EXPECT_EQ(content_rows(below.render(small.context)),
            (std::vector<std::string>{"line 18", "line 19", "line 20", "xxxxxxxa", "b"}));
}

// A source paged down keeps its top line at the top when the width changes.
TEST(PagerSource, KeepsTheTopLineAcrossWidths) {
  std::string text;
  for (std::size_t i = 1; i <= 200; ++i) text += fmt::format("{:06} line {} of the big file\n", i, i);
  Pager pager(std::make_shared<AnsiLines>(text));
  PagerScreen wide(60, 20);
  pager.start(wide.context);
  press(pager, "pagedown", 60, 20);
  press(pager, "pagedown", 60, 20);
  const std::string top = content_rows(pager.render(wide.context)).front();
  ASSERT_EQ(top.substr(0, 6), "000039");
  PagerScreen narrow(20, 19);
  pager.handle(event::Resize{20, 19}, narrow.context);
  EXPECT_EQ(content_rows(pager.render(narrow.context)).front().substr(0, 6), "000039");
  PagerScreen back(60, 20);
  pager.handle(event::Resize{60, 20}, back.context);
  EXPECT_EQ(content_rows(pager.render(back.context)).front(), top);
}

TEST(PagerSource, LaysOutOnlyWhatItShows) {
  std::string text;
  for (std::size_t i = 1; i <= 100000; ++i) text += "line " + std::to_string(i) + (i % 1000 == 0 ? " hit\n" : "\n");
  text.pop_back();
  auto source = std::make_shared<AnsiLines>(text);
  Pager pager(source);
  PagerScreen screen(80, 24);
  pager.start(screen.context);
  component::View view = pager.render(screen.context);
  EXPECT_EQ(line_text(view.lines.front()), "line 1");
  EXPECT_EQ(line_text(view.lines.back()), "lines 1\u201323 of 100000 \u00b7 / search \u00b7 q quit");
  // One layout a row shown; nothing is kept row by row.
  EXPECT_LE(source->layouts(), 23u);
  EXPECT_TRUE(pager.viewport.lines.empty());
  EXPECT_TRUE(pager.plain.empty());
  // The search reads the text: no line is laid out to find the matches.
  const std::size_t before = source->layouts();
  press(pager, "/");
  type(pager, "HIT");
  press(pager, "enter");
  EXPECT_EQ(source->layouts(), before);
  view = pager.render(screen.context);
  EXPECT_EQ(line_text(view.lines[22]), "line 1000 hit");
  EXPECT_EQ(line_text(view.lines.back()),
            "lines 978\u20131000 of 100000 \u00b7 match 1/100 \u00b7 n/N \u00b7 / search \u00b7 q quit");
  press(pager, "N end");
  view = pager.render(screen.context);
  EXPECT_EQ(line_text(view.lines[22]), "line 100000 hit");
  EXPECT_EQ(line_text(view.lines.back()),
            "lines 99978\u2013100000 of 100000 \u00b7 match 100/100 \u00b7 n/N \u00b7 / search \u00b7 q quit");
  EXPECT_LE(source->layouts(), before + 3 * 23u);
}

// Each line of `text`, read from a file in windows, laid out in the style its
// line starts in, as decoding the text line after line gives it: the lines
// taken in order, back from the end, and at random.
void expect_the_whole_text_styles(const std::string& text) {
  const testing::ScratchDir dir;
  dir.file("styled.txt", text);
  const int fd = ::open(dir.at("styled.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  AnsiLines source = AnsiLines::file(fd);
  const std::unique_ptr<vorn::Console> console = event_loop::EventLoop::console(50, 10, std::nullopt, true);
  std::vector<std::uint64_t> starts;
  std::vector<vorn::Lines> expected;
  {
    vorn::AnsiDecoder decoder;
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = text.find('\n', at);
      vorn::Text line = decoder.decode_line(std::string_view(text).substr(at, end - at));
      line.set_tab_size(8);
      starts.push_back(at);
      expected.push_back(
          console->render_lines(vorn::TextRenderable(std::move(line)), console->options().update_width(50), false));
      at = end + 1;
    }
  }
  auto check = [&](std::size_t k) {
    ASSERT_EQ(source.layout(starts[k], *console, 50), expected[k]) << "line " << k;
  };
  std::optional<std::uint64_t> at = 0;
  for (std::size_t k = 0; k < starts.size(); ++k, at = source.next(*at)) {
    ASSERT_EQ(at, starts[k]);
    check(k);
  }
  EXPECT_FALSE(at.has_value());
  at = source.last();
  for (std::size_t k = starts.size(); k-- > 0; at = source.previous(*at)) {
    ASSERT_EQ(at, starts[k]);
    if (k + 3000 >= starts.size() || k % 7 == 0) check(k);
  }
  std::uint64_t seed = 1;
  for (int n = 0; n < 600; ++n) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    check(static_cast<std::size_t>(seed >> 33) % starts.size());
  }
}

// Styles carried over lines and over the 64 KiB blocks the text is counted
// in: colours left on, resets, underline set far into lines (a block often
// begins in such a line, before its escape) and at their first byte, a run
// of blocks without an escape in a carried colour; and a block whose one
// colour comes right after a line begun in the block before.
TEST(PagerSource, AFileLaysOutEachLineInTheStyleTheWholeTextGivesIt) {
  std::string text;
  for (std::size_t i = 0; i < 20000; ++i) {
    std::string line = fmt::format("{:05} ", i);
    if (i % 50 == 0) line += fmt::format("\x1b[3{}m", 1 + i / 50 % 6);  // on to the lines after
    if (i % 77 == 0) line += "reset \x1b[0m";
    if (i % 91 == 0) line += "\x1b[1mbold\x1b[22m ";
    if (i % 13 == 0) line += "\ttab \xE6\x97\xA5\xE6\x9C\xAC ";
    if (i % 5 == 0 || i % 5 == 2) line += std::string(150, '-') + (i % 5 == 0 ? "\x1b[4m" : "\x1b[24m");
    if (i == 9000) line += "\x1b[35m";
    if (i % 7 == 3) line = "\x1b[4m" + line;  // a line that begins with an escape
    // From 9,001 to 11,999 no escape at all: blocks that start in magenta.
    if (i > 9000 && i < 12000) line = fmt::format("{:05} plain", i);
    line += std::string(20 + i % 60, 'a' + static_cast<char>(i % 26));
    text += line + '\n';
  }
  expect_the_whole_text_styles(text);
  // Plain lines to 40 bytes before the second block, a line over its start
  // turning bold past it, one turning red, then plain lines to the fourth.
  std::string edge;
  while (edge.size() + 60 < AnsiLines::BLOCK - 40) edge += std::string(59, 'p') + '\n';
  edge += std::string(AnsiLines::BLOCK - 40 - edge.size() - 1, 'p') + '\n';
  edge += std::string(80, 'q') + "\x1b[1mbold on\n";
  edge += "\x1b[31mred from here\n";
  while (edge.size() < 3 * AnsiLines::BLOCK) edge += std::string(59, 'r') + '\n';
  expect_the_whole_text_styles(edge);
}

// A file written to while it is paged (a log): what was added shows as a
// fresh read of the whole file shows it. The old last line runs on (in a
// colour left on, over the 64 KiB blocks lines are counted in), new lines
// follow, and the pager's end key takes them in. Nothing added, or a source
// that is not a file, takes in nothing.
TEST(PagerSource, AFileTakesInWhatIsWrittenToItsEnd) {
  // The last line starts in the second block and runs into the third: the
  // second is counted with the bold it leaves on, which the line ends later.
  std::string before;
  for (std::size_t i = 0; before.size() < AnsiLines::BLOCK + AnsiLines::BLOCK / 2; ++i)
    before += fmt::format("{:05} {}line\n", i, i % 40 == 0 ? "\x1b[3" + std::to_string(1 + i % 6) + "m" : "");
  before += "\x1b[1mbold, and this line goes on" + std::string(AnsiLines::BLOCK, '.');
  std::string added = " past where it ended\x1b[22m\n";
  for (std::size_t i = 0; i < 3000; ++i) added += fmt::format("new {:04}\n", i);
  const testing::ScratchDir dir;
  dir.file("log.txt", before);
  const int fd = ::open(dir.at("log.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  AnsiLines grown = AnsiLines::file(fd);
  const std::unique_ptr<vorn::Console> console = event_loop::EventLoop::console(50, 10, std::nullopt, true);
  while (grown.count_on(1u << 20)) {
  }
  const std::optional<std::size_t> lines_before = grown.count();
  ASSERT_TRUE(lines_before);
  (void)grown.layout(grown.last(), *console, 50);
  EXPECT_FALSE(grown.grow());
  {
    std::ofstream out(dir.at("log.txt"), std::ios::app | std::ios::binary);
    out << added;
  }
  ASSERT_TRUE(grown.grow());
  EXPECT_FALSE(grown.grow());
  const int again = ::open(dir.at("log.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(again, 0);
  AnsiLines fresh = AnsiLines::file(again);
  while (grown.count_on(1u << 20)) {
  }
  while (fresh.count_on(1u << 20)) {
  }
  ASSERT_EQ(grown.count(), fresh.count());
  EXPECT_EQ(*grown.count(), *lines_before + 3000);
  std::optional<std::uint64_t> a = 0, b = 0;
  for (std::size_t k = 0; a && b; ++k, a = grown.next(*a), b = fresh.next(*b)) {
    ASSERT_EQ(a, b);
    if (k + 3010 >= *fresh.count() || k % 97 == 0) {
      ASSERT_EQ(grown.layout(*a, *console, 50), fresh.layout(*b, *console, 50)) << "line " << k;
    }
  }
  EXPECT_EQ(a, b);

  AnsiLines memory(std::string("in memory\n"));
  EXPECT_FALSE(memory.grow());

  // The end key shows what was written since; the status counts it.
  dir.file("paged.txt", numbered(30) + "\n");
  const int paged = ::open(dir.at("paged.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(paged, 0);
  Pager pager(std::make_shared<AnsiLines>(AnsiLines::file(paged)));
  PagerScreen screen(40, 6);
  pager.start(screen.context);
  press(pager, "end", 40, 6);
  EXPECT_EQ(status_line(pager.render(screen.context)), "lines 26\u201330 of 30 \u00b7 / search \u00b7 q quit");
  {
    std::ofstream out(dir.at("paged.txt"), std::ios::app | std::ios::binary);
    out << "written later\n";
  }
  press(pager, "end", 40, 6);
  const component::View view = pager.render(screen.context);
  EXPECT_EQ(content_rows(view).back(), "written later");
  EXPECT_EQ(status_line(view), "lines 27\u201331 of 31 \u00b7 / search \u00b7 q quit");
}

// A carriage return before a line feed belongs to the line break, the
// text's last one included (a file from Windows shows its last line); one
// inside a line, or at a text's end without a line feed, is the line's own.
// Alike in memory, from a file and from a stream, laid out one row a line
// or decoded.
TEST(PagerSource, ACarriageReturnBeforeALineFeedIsPartOfTheBreak) {
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\r\ntwo\r\nthree", {"one", "two", "three"}},
      {"one\ntwo\r\n", {"one", "two"}},
      {"\r\n", {""}},
      {"one\r\nover\rwritten ab\r\n", {"one", "written ab"}},
      {"\x1b[31mred\r\n\x1b[1mbold red\r\n", {"red", "bold red"}},
  };
  const testing::ScratchDir dir;
  for (const auto& c : cases) {
    dir.file("crlf.txt", c.text);
    for (const char* kind : {"memory", "file", "stream"}) {
      std::optional<AnsiLines> made;
      if (std::string_view(kind) == "memory") {
        made.emplace(c.text);
      } else if (std::string_view(kind) == "file") {
        const int fd = ::open(dir.at("crlf.txt").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        made.emplace(AnsiLines::file(fd));
      } else {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        const std::string_view text(c.text);
        ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(ends[1]);
        made.emplace(AnsiLines::stream(ends[0]));
        while (made->open()) made->read_on(1u << 20, 1000);
      }
      AnsiLines& source = *made;
      std::vector<std::string> lines;
      for (std::optional<std::uint64_t> at = 0; at; at = source.next(*at)) {
        bool controls = true;
        lines.push_back(source.plain(*at, controls));
        EXPECT_FALSE(controls) << kind << " " << lines.back();
        const std::optional<std::string> row = source.single(*at, 40);
        if (row) {
          EXPECT_EQ(*row, lines.back()) << kind;
        }
      }
      EXPECT_EQ(lines, c.lines) << kind << " " << ::testing::PrintToString(std::string(c.text));
    }
  }
  // On the screen: the last row of a text from Windows.
  Pager pager(std::make_shared<AnsiLines>(std::string("first\r\nsecond\r\nthird\r\n")));
  PagerScreen screen(20, 5);
  pager.start(screen.context);
  EXPECT_EQ(content_rows(pager.render(screen.context)), (std::vector<std::string>{"first", "second", "third"}));
}

// A stream read on for a while takes what goes on arriving, not only what a
// pipe holds at once: twelve megabytes written a megabyte at a time, with a
// pause after each, are all in after one call, the stream's end included.
TEST(PagerSource, AStreamReadOnTakesWhatGoesOnArriving) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  constexpr std::size_t LINES = 12 * 16384;  // 64-byte lines: 12 MiB
  std::thread writer([fd = ends[1]] {
    std::string piece;
    for (std::size_t i = 0; i < LINES; ++i) {
      piece += fmt::format("{:063}\n", i);
      if (piece.size() < (1u << 20) && i + 1 < LINES) continue;
      for (std::size_t done = 0; done < piece.size();) {
        const ssize_t n = ::write(fd, piece.data() + done, piece.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      piece.clear();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(fd);
  });
  AnsiLines source = AnsiLines::stream(ends[0]);
  EXPECT_TRUE(source.read_on(16u << 20, 10000, 20000));
  const bool ended = !source.open();
  const std::uint64_t taken = source.size();
  while (source.open()) source.read_on(16u << 20, 1000, 1000);  // (the writer is not left blocked)
  writer.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(taken, LINES * 64);
  bool controls = true;
  EXPECT_EQ(source.plain(source.last(), controls), fmt::format("{:063}", LINES - 1));
  EXPECT_FALSE(controls);
}

}  // namespace
}  // namespace vorn_interact::components::pager
