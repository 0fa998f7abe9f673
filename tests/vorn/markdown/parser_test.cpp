#include "vorn/markdown/parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "vorn/markdown/content.h"
#include "vorn/markdown/html_writer.h"
#include "test_support.h"

namespace vorn::markdown {
namespace {

using vorn::testing::prefixed;

using testing::to_html;

struct Example {
  int number;
  std::string section;
  std::string markdown;
  std::string html;
};

std::string replace_arrows(std::string s) {
  const std::string arrow = "\xE2\x86\x92";  // stands for a tab in the examples
  std::size_t p = 0;
  while ((p = s.find(arrow, p)) != std::string::npos) {
    s.replace(p, arrow.size(), "\t");
    ++p;
  }
  return s;
}

// The numbered examples of the CommonMark test suite installed by scripts/setup.sh.
const std::vector<Example>& examples() {
  static const std::vector<Example> all = [] {
    std::vector<Example> out;
    std::string path = std::string(VORN_FIXTURES) + "/../../tools/npm/node_modules/commonmark-spec/spec.txt";
    std::ifstream in(path, std::ios::binary);
    if (!in) return out;
    std::string line, section;
    const std::string fence(32, '`');
    int state = 0;  // 0 prose, 1 markdown, 2 html
    Example cur;
    while (std::getline(in, line)) {
      if (line == "<!-- END TESTS -->") break;
      if (state == 0) {
        if (line == fence + " example") {
          state = 1;
          cur = Example{static_cast<int>(out.size()) + 1, section, "", ""};
        } else if (!line.empty() && line[0] == '#') {
          std::size_t k = line.find_first_not_of('#');
          if (k != std::string::npos && k <= 6 && line[k] == ' ') section = line.substr(k + 1);
        }
      } else if (state == 1) {
        if (line == ".") state = 2;
        else cur.markdown += line + "\n";
      } else {
        if (line == fence) {
          cur.markdown = replace_arrows(cur.markdown);
          cur.html = replace_arrows(cur.html);
          out.push_back(cur);
          state = 0;
        } else {
          cur.html += line + "\n";
        }
      }
    }
    return out;
  }();
  return all;
}

TEST(MarkdownParser, EveryCommonMarkExampleRendersAsTheReference) {
  const auto& all = examples();
  ASSERT_EQ(all.size(), 652u) << "CommonMark examples missing or unreadable: run scripts/setup.sh";
  std::map<std::string, std::pair<int, int>> by_section;  // passed, total
  std::vector<const Example*> failed;
  std::vector<std::string> got;
  for (const Example& ex : all) {
    std::string html = to_html(parse_events(ex.markdown));
    auto& counts = by_section[ex.section];
    ++counts.second;
    if (html == ex.html) {
      ++counts.first;
    } else {
      failed.push_back(&ex);
      got.push_back(html);
    }
  }
  std::ostringstream report;
  for (const auto& [section, counts] : by_section)
    if (counts.first != counts.second)
      report << section << ": " << counts.first << "/" << counts.second << "\n";
  for (std::size_t i = 0; i < failed.size() && i < 40; ++i)
    report << "example " << failed[i]->number << " (" << failed[i]->section << ")\n--- markdown\n"
           << failed[i]->markdown << "--- expected\n"
           << failed[i]->html << "--- got\n"
           << got[i] << "\n";
  EXPECT_TRUE(failed.empty()) << failed.size() << " examples fail\n" << report.str();
}

bool utf8_boundary(std::string_view s, std::size_t i) {
  return i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

// Ranges of every event are in bounds, on character boundaries, and nested
// containers stay inside their parents; inline events follow source order; a Text
// event whose source has no escape, reference, tab or NUL equals its slice.
void check_ranges(std::string_view src, const std::vector<Event>& events, const std::string& label) {
  std::vector<const Event*> open;
  std::size_t last_inline_end = 0;
  bool in_code_block = false;
  for (const Event& e : events) {
    ASSERT_LE(e.start, e.end) << label;
    ASSERT_LE(e.end, src.size()) << label;
    ASSERT_TRUE(utf8_boundary(src, e.start) && utf8_boundary(src, e.end)) << label;
    if (!open.empty() && e.kind != EventKind::End) {
      EXPECT_GE(e.start, open.back()->start) << label;
      EXPECT_LE(e.end, open.back()->end) << label;
    }
    if (e.kind == EventKind::Start) {
      if (e.tag == Tag::CodeBlock) in_code_block = true;
      open.push_back(&e);
      continue;
    }
    if (e.kind == EventKind::End) {
      ASSERT_FALSE(open.empty()) << label;
      EXPECT_EQ(open.back()->tag, e.tag) << label;
      if (e.tag == Tag::CodeBlock) in_code_block = false;
      open.pop_back();
      continue;
    }
    if (e.kind == EventKind::Text && !in_code_block) {
      EXPECT_GE(e.start, last_inline_end) << label;
      last_inline_end = e.end;
      std::string_view slice = src.substr(e.start, e.end - e.start);
      if (slice.find_first_of(std::string_view("\\&\t\0", 4)) == std::string_view::npos) {
        EXPECT_EQ(e.text, slice) << label;
      }
    }
  }
  EXPECT_TRUE(open.empty()) << label;
}

TEST(MarkdownParser, RangesPointIntoTheSourceForEveryExample) {
  for (const Example& ex : examples()) {
    std::string label = "example " + std::to_string(ex.number);
    check_ranges(ex.markdown, parse_events(ex.markdown), label);
    ParserOptions tables;
    tables.tables = true;
    check_ranges(ex.markdown, parse_events(ex.markdown, tables), label + " with tables");
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(MarkdownParser, CarriageReturnLineEndingsReadLikeNewlines) {
  for (const Example& ex : examples()) {
    std::string crlf, cr;
    for (char c : ex.markdown) {
      crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
      cr += c == '\n' ? '\r' : c;
    }
    std::string want = to_html(parse_events(ex.markdown));
    EXPECT_EQ(to_html(parse_events(crlf)), want) << "example " << ex.number << " with CR LF";
    EXPECT_EQ(to_html(parse_events(cr)), want) << "example " << ex.number << " with CR";
    check_ranges(crlf, parse_events(crlf), "example " + std::to_string(ex.number) + " with CR LF");
  }
}

// Openers with nothing after them that could close stay text, one event of
// it; a closing run anywhere after them (escaped, in code, in a link, or after
// a long run) still finds them.
TEST(MarkdownParser, OpenersWithoutACloserAfterThemStayText) {
  struct Case {
    std::string markdown, html;
  };
  const std::vector<Case> cases = {
      {"*a **b *a **b", "<p>*a **b *a **b</p>\n"},
      {"*a **b *a **b*", "<p>*a **b *a *<em>b</em></p>\n"},
      {"*a **b *c d**", "<p>*a *<em>b <em>c d</em></em></p>\n"},
      {"_a __b _c_", "<p>_a __b <em>c</em></p>\n"},
      {"*a \\**b*", "<p>*a *<em>b</em></p>\n"},
      {"*a `b*` c", "<p>*a <code>b*</code> c</p>\n"},
      {"*a [b*](u) *c", "<p>*a <a href=\"u\">b*</a> *c</p>\n"},
      {"**a *b ***", "<p>**a *b ***</p>\n"},
      {"**a *b c***", "<p><strong>a <em>b c</em></strong></p>\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_html(parse_events(c.markdown)), c.html) << c.markdown;
  std::string openers;
  for (int i = 0; i < 1000; ++i) openers += "*a **b ";
  const std::vector<Event> events = parse_events(openers);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].text, openers.substr(0, openers.size() - 1));
}

// Each character that may start markup ends the plain text before it
// wherever it stands in the run, before, in or after a stretch of sixteen
// bytes, and the plain text after it is read on.
TEST(MarkdownParser, MarkupEndsPlainTextAtAnyPlace) {
  struct Case {
    std::string markdown, html;
  };
  const std::vector<Case> cases = {
      {" *b* x", " <em>b</em> x"},
      {" _b_ x", " <em>b</em> x"},
      {" `c` x", " <code>c</code> x"},
      {" [l](u) x", " <a href=\"u\">l</a> x"},
      {" ![i](u) x", " <img src=\"u\" alt=\"i\" /> x"},
      {" <b> x", " <b> x"},
      {" &amp; x", " &amp; x"},
      {" \\* x", " * x"},
      {" ] x", " ] x"},
      {" ! x", " ! x"},
      {"\nb x", "\nb x"},
  };
  for (const Case& c : cases) {
    for (std::size_t k = 1; k <= 40; ++k) {
      const std::string before(k, 'a'), after(k, 'z');
      EXPECT_EQ(to_html(parse_events(before + c.markdown + after)), "<p>" + before + c.html + after + "</p>\n")
          << k << ": " << c.markdown;
    }
  }
}

// A code span closes at the next run of backticks as long as the one that
// opens it, short or long; runs of other lengths between stay in it, and
// what one paragraph's runs were says nothing of the next's.
TEST(MarkdownParser, CodeSpansCloseOnARunOfTheirLength) {
  const std::string r15(15, '`'), r16(16, '`'), r17(17, '`');
  struct Case {
    std::string markdown, html;
  };
  const std::vector<Case> cases = {
      {"`a` b", "<p><code>a</code> b</p>\n"},
      {"``a`b`` c", "<p><code>a`b</code> c</p>\n"},
      {r16 + "a" + r16, "<p><code>a</code></p>\n"},
      {r16 + "a" + r15 + "b" + r17 + "c" + r16 + " d", "<p><code>a" + r15 + "b" + r17 + "c</code> d</p>\n"},
      {r15 + "a" + r16, "<p>" + r15 + "a" + r16 + "</p>\n"},
      {r17 + "a" + r16 + "b" + r17, "<p><code>a" + r16 + "b</code></p>\n"},
      {"x " + r16 + "a" + r16 + " ```b```\n\ny ```c " + r16 + "d",
       "<p>x <code>a</code> <code>b</code></p>\n<p>y ```c " + r16 + "d</p>\n"},
      {"y ```c " + r16 + "d\n\nx " + r16 + "a" + r16 + " ```b```",
       "<p>y ```c " + r16 + "d</p>\n<p>x <code>a</code> <code>b</code></p>\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_html(parse_events(c.markdown)), c.html) << c.markdown;
}

// The inline events of a paragraph in a compact form: "<em" and ">em" for
// the start and end of emphasis (also "strong", "link"), quoted text, "soft"
// and "hard" breaks; each with its source range.
std::string inline_events(const std::string& markdown) {
  std::string out;
  for (const Event& e : parse_events(markdown)) {
    if ((e.kind == EventKind::Start || e.kind == EventKind::End) && e.tag == Tag::Paragraph) continue;
    const char* tag = e.tag == Tag::Emphasis ? "em" : e.tag == Tag::Strong ? "strong" : "link";
    switch (e.kind) {
      case EventKind::Start: out += std::string("<") + tag; break;
      case EventKind::End: out += std::string(">") + tag; break;
      case EventKind::Text: out += "'" + e.text + "'"; break;
      case EventKind::SoftBreak: out += "soft"; break;
      case EventKind::HardBreak: out += "hard"; break;
      default: out += "other"; break;
    }
    out += std::to_string(e.start) + "-" + std::to_string(e.end) + " ";
  }
  return out;
}

// Pairs that share a run open outermost first right after what is left of
// the opener and close innermost first right before what is left of the
// closer, each with the range between its two runs; the text after a run
// (trimmed before a break, a dropped "[" in it, an entity after it) keeps
// its place and range.
TEST(MarkdownParser, EmphasisSharingARunKeepsItsOrderAndRanges) {
  const std::pair<std::string, std::string> cases[] = {
      {"***a** b*",
       "<em0-9 <strong1-6 'a'3-4 >strong1-6 ' b'6-8 >em0-9 "},
      {"*a **b***",
       "<em0-9 'a '1-3 <strong3-8 'b'5-6 >strong3-8 >em0-9 "},
      {"**a *b***",
       "<strong0-9 'a '2-4 <em4-7 'b'5-6 >em4-7 >strong0-9 "},
      {"***a*b**c*",
       "<strong0-8 <em2-5 'a'3-4 >em2-5 'b'5-6 >strong0-8 'c*'8-10 "},
      {"a*b*c*d*e",
       "'a'0-1 <em1-4 'b'2-3 >em1-4 'c'4-5 <em5-8 'd'6-7 >em5-8 'e'8-9 "},
      {"******a******",
       "<strong0-13 <strong2-11 <strong4-9 'a'6-7 >strong4-9 >strong2-11 >strong0-13 "},
      {"*a  \nb*",
       "<em0-7 'a'1-2 hard2-5 'b'5-6 >em0-7 "},
      {"*a [b* c] d*",
       "<em0-6 'a [b'1-5 >em0-6 ' c] d*'6-12 "},
      {"*&amp;* _a_b_ __c__ x",
       "<em0-7 '&'1-6 >em0-7 ' '7-8 <em8-13 'a_b'9-12 >em8-13 ' '13-14 <strong14-19 'c'16-17 >strong14-19 ' x'19-21 "},
      {"*a\n**b**\nc*",
       "<em0-11 'a'1-2 soft2-3 <strong3-8 'b'5-6 >strong3-8 soft8-9 'c'9-10 >em0-11 "},
      {"**[*a*](u)** *b",
       "<strong0-12 <link2-10 <em3-6 'a'4-5 >em3-6 >link2-10 >strong0-12 ' *b'12-15 "},
  };
  for (const auto& [markdown, events] : cases) EXPECT_EQ(inline_events(markdown), events) << markdown;
}

TEST(MarkdownParser, NulReadsAsReplacementCharacter) {
  std::string src("a\0b", 3);
  auto ev = parse_events(src);
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[1].text, "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(ev[1].start, 0u);
  EXPECT_EQ(ev[1].end, 3u);
}

TEST(MarkdownParser, RangesOfLinksHeadingsAndEscapes) {
  std::string src = "# Title\n\nsee [the *docs*](http://x.y \"t\") a\\*b &amp; ~~s~~\n";
  auto ev = parse_events(src);
  auto slice = [&](const Event& e) { return src.substr(e.start, e.end - e.start); };
  ASSERT_EQ(ev[0].tag, Tag::Heading);
  EXPECT_EQ(slice(ev[0]), "# Title");
  std::vector<std::string> texts;
  for (const Event& e : ev) {
    if (e.kind == EventKind::Start && e.tag == Tag::Link) {
      EXPECT_EQ(slice(e), "[the *docs*](http://x.y \"t\")");
      EXPECT_EQ(e.dest(), "http://x.y");
      EXPECT_EQ(e.title(), "t");
      EXPECT_EQ(e.link_type, LinkType::Inline);
    }
    if (e.kind == EventKind::Start && e.tag == Tag::Emphasis) {
      EXPECT_EQ(slice(e), "*docs*");
    }
    if (e.kind == EventKind::Text) texts.push_back(e.text + "=" + slice(e));
  }
  // escapes and references stand alone, so neighbouring text keeps equal to its slice
  std::vector<std::string> want = {"Title=Title", "see =see ", "the =the ", "docs=docs", " a= a",
                                   "*=\\*",       "b =b ",     "&=&amp;",   " ~~s~~= ~~s~~"};
  EXPECT_EQ(texts, want);
}

TEST(MarkdownParser, AutolinksAndReferenceLinksCarryTheirType) {
  std::string src = "<a@b.co> <http://u.v/w> [r] [r][] [x][r]\n\n[r]: /dest 'ti'\n";
  std::vector<std::pair<LinkType, std::string>> links;
  for (const Event& e : parse_events(src))
    if (e.kind == EventKind::Start && e.tag == Tag::Link)
      links.emplace_back(e.link_type, e.dest() + "|" + src.substr(e.start, e.end - e.start));
  std::vector<std::pair<LinkType, std::string>> want = {
      {LinkType::Email, "a@b.co|<a@b.co>"},     {LinkType::Autolink, "http://u.v/w|<http://u.v/w>"},
      {LinkType::Shortcut, "/dest|[r]"},        {LinkType::Collapsed, "/dest|[r][]"},
      {LinkType::Reference, "/dest|[x][r]"}};
  EXPECT_EQ(links, want);
}

TEST(MarkdownParser, ImageAndSetextRangesCoverTheirWholeSource) {
  std::string src = "Title *x*\n===\n\na ![alt *y*](p.png 't') b\n";
  auto ev = parse_events(src);
  auto slice = [&](const Event& e) { return src.substr(e.start, e.end - e.start); };
  ASSERT_EQ(ev[0].tag, Tag::Heading);
  EXPECT_TRUE(ev[0].setext);
  EXPECT_EQ(ev[0].level, 1);
  EXPECT_EQ(slice(ev[0]), "Title *x*\n===");
  bool seen = false;
  for (std::size_t i = 0; i < ev.size(); ++i) {
    if (ev[i].kind != EventKind::Start || ev[i].tag != Tag::Image) continue;
    seen = true;
    EXPECT_EQ(slice(ev[i]), "![alt *y*](p.png 't')");
    EXPECT_EQ(ev[i].dest(), "p.png");
    EXPECT_EQ(ev[i].title(), "t");
    // the description's events slice to the raw alt text
    EXPECT_EQ(ev[i + 1].text, "alt ");
    EXPECT_EQ(slice(ev[i + 1]), "alt ");
    EXPECT_EQ(slice(ev[i + 2]), "*y*");
  }
  EXPECT_TRUE(seen);
}

TEST(MarkdownParser, TightListItemsHoldTheirTextWithoutParagraphs) {
  auto ev = parse_events("7. a\n8. b\n");
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev[0].tag, Tag::List);
  EXPECT_TRUE(ev[0].ordered);
  EXPECT_TRUE(ev[0].tight);
  EXPECT_EQ(ev[0].list_start(), 7u);
  for (const Event& e : ev) EXPECT_NE(e.tag == Tag::Paragraph && e.kind == EventKind::Start, true);
  auto loose = parse_events("- a\n\n- b\n");
  EXPECT_FALSE(loose[0].tight);
}

// One-line items are kept compactly until their list ends; the list is loose
// exactly when a blank line parts two of its items or two blocks of one,
// wherever the compact items stand: before the last, after it, beside items
// of other blocks, in nested lists and quotes.
TEST(MarkdownParser, ListsOfOneLineItemsAreLooseWhereABlankLinePartsThem) {
  struct Case {
    const char* markdown;
    std::string html;
  };
  const std::string loose3 = "<ul>\n<li>\n<p>a</p>\n</li>\n<li>\n<p>b</p>\n</li>\n<li>\n<p>c</p>\n</li>\n</ul>\n";
  const Case cases[] = {
      {"- a\n- b\n- c\n", "<ul>\n<li>a</li>\n<li>b</li>\n<li>c</li>\n</ul>\n"},
      {"- a\n- b\n- c\n\n", "<ul>\n<li>a</li>\n<li>b</li>\n<li>c</li>\n</ul>\n"},
      {"- a\n\n- b\n- c\n", loose3},
      {"- a\n- b\n\n- c\n", loose3},
      {"- a\n- b\n\n\n- c\n", loose3},
      {"> - a\n> - b\n>\n> - c\n", "<blockquote>\n" + loose3 + "</blockquote>\n"},
      {"3. a\n4. b\n\n5. c\n", "<ol start=\"3\">\n<li>\n<p>a</p>\n</li>\n<li>\n<p>b</p>\n</li>\n<li>\n<p>c</p>\n</li>\n</ol>\n"},
      {"- a\n- b\n  - x\n  - y\n\n- c\n",
       "<ul>\n<li>\n<p>a</p>\n</li>\n<li>\n<p>b</p>\n<ul>\n<li>x</li>\n<li>y</li>\n</ul>\n</li>\n<li>\n<p>c</p>\n</li>\n</ul>\n"},
      {"- a\n  - x\n\n  - y\n- b\n",
       "<ul>\n<li>a\n<ul>\n<li>\n<p>x</p>\n</li>\n<li>\n<p>y</p>\n</li>\n</ul>\n</li>\n<li>b</li>\n</ul>\n"},
      {"- a\n  - x\n  - y\n\n  b\n- c\n",
       "<ul>\n<li>\n<p>a</p>\n<ul>\n<li>x</li>\n<li>y</li>\n</ul>\n<p>b</p>\n</li>\n<li>\n<p>c</p>\n</li>\n</ul>\n"},
      {"- a\n- b\n  > q\n\n- c\n",
       "<ul>\n<li>\n<p>a</p>\n</li>\n<li>\n<p>b</p>\n<blockquote>\n<p>q</p>\n</blockquote>\n</li>\n<li>\n<p>c</p>\n</li>\n"
       "</ul>\n"},
      {"- a\n-\n\n- c\n", "<ul>\n<li>\n<p>a</p>\n</li>\n<li></li>\n<li>\n<p>c</p>\n</li>\n</ul>\n"},
      {"- a\n- b\nlazy\n- c\n", "<ul>\n<li>a</li>\n<li>b\nlazy</li>\n<li>c</li>\n</ul>\n"},
      {"- a\n  b\n-  c\n   d\n\n- e\n",
       "<ul>\n<li>\n<p>a\nb</p>\n</li>\n<li>\n<p>c\nd</p>\n</li>\n<li>\n<p>e</p>\n</li>\n</ul>\n"},
      {"- a\n- b\n* c\n", "<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n<ul>\n<li>c</li>\n</ul>\n"},
      {"- # a\n- ## b ##  \n- c\n", "<ul>\n<li>\n<h1>a</h1>\n</li>\n<li>\n<h2>b</h2>\n</li>\n<li>c</li>\n</ul>\n"},
      {"- #\n\n- c\n", "<ul>\n<li>\n<h1></h1>\n</li>\n<li>\n<p>c</p>\n</li>\n</ul>\n"},
      {"- a\n  - x\n- b\n  1. y\n  2. z\n",
       "<ul>\n<li>a\n<ul>\n<li>x</li>\n</ul>\n</li>\n<li>b\n<ol>\n<li>y</li>\n<li>z</li>\n</ol>\n</li>\n</ul>\n"},
      {"- a\n\n  3. y\n  4. z\n- b\n",
       "<ul>\n<li>\n<p>a</p>\n<ol start=\"3\">\n<li>y</li>\n<li>z</li>\n</ol>\n</li>\n<li>\n<p>b</p>\n</li>\n</ul>\n"},
      {"- a\n  - x\n\n- b\n  - y\n",
       "<ul>\n<li>\n<p>a</p>\n<ul>\n<li>x</li>\n</ul>\n</li>\n<li>\n<p>b</p>\n<ul>\n<li>y</li>\n</ul>\n</li>\n</ul>\n"},
      {"- a\n  - x\n\n  - y\n- b\n  - z\n",
       "<ul>\n<li>a\n<ul>\n<li>\n<p>x</p>\n</li>\n<li>\n<p>y</p>\n</li>\n</ul>\n</li>\n<li>b\n<ul>\n<li>z</li>\n</ul>\n"
       "</li>\n</ul>\n"},
      {"- a\n\n  - x\n- b\n",
       "<ul>\n<li>\n<p>a</p>\n<ul>\n<li>x</li>\n</ul>\n</li>\n<li>\n<p>b</p>\n</li>\n</ul>\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_html(parse_events(c.markdown)), c.html) << c.markdown;

  // Hundreds of items, some of two lines, some of a heading, some holding a
  // list, some of other blocks among them, with or without a blank line before
  // one item; every range points into the source.
  for (const int blank_before : {-1, 1, 450, 599}) {
    std::string source, tight = "<ul>\n", loose = "<ul>\n";
    for (int i = 0; i < 600; ++i) {
      if (i == blank_before) source += "\n";
      const std::string line = "item " + std::to_string(i);
      const std::string text = i % 7 == 3 ? line + "\nmore" : line;
      const bool quoted = i % 97 == 5;
      if (i % 11 == 4) {
        source += "- ### " + line + "\n";
        tight += "<li>\n<h3>" + line + "</h3>\n</li>\n";
        loose += "<li>\n<h3>" + line + "</h3>\n</li>\n";
        continue;
      }
      const bool nested = i % 13 == 6;
      source += "- " + line + "\n" + (i % 7 == 3 ? "  more\n" : "") + (quoted ? "  > q\n" : "") +
                (nested ? "  1. x\n  2. y\n" : "");
      const std::string quote = quoted ? "<blockquote>\n<p>q</p>\n</blockquote>\n" : "";
      const std::string sub = nested ? "<ol>\n<li>x</li>\n<li>y</li>\n</ol>\n" : "";
      tight += "<li>" + text + (quoted || nested ? "\n" + quote + sub : "") + "</li>\n";
      loose += "<li>\n<p>" + text + "</p>\n" + quote + sub + "</li>\n";
    }
    const std::vector<Event> events = parse_events(source);
    EXPECT_EQ(to_html(events), (blank_before < 0 ? tight : loose) + "</ul>\n") << blank_before;
    check_ranges(source, events, "items " + std::to_string(blank_before));
  }
}

// The events of `source` equal those of its CR LF form, whose text no block
// takes unchanged: same kinds, tags, settings and texts, and ranges at the
// same places of the two sources.
void expect_events_as_with_crlf(const std::string& source, const std::string& label) {
  std::string other;
  for (char c : source) other += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // The offset in `source` of each offset of its CR LF form.
  std::vector<std::size_t> back(other.size() + 1);
  for (std::size_t i = 0, cr = 0; i <= other.size(); ++i) {
    back[i] = i - cr;
    if (i < other.size() && other[i] == '\r') ++cr;
  }
  for (const bool tables : {false, true}) {
    const std::vector<Event> folded = parse_events(source, ParserOptions{tables});
    const std::vector<Event> kept = parse_events(other, ParserOptions{tables});
    ASSERT_EQ(folded.size(), kept.size()) << label;
    for (std::size_t i = 0; i < folded.size(); ++i) {
      const Event& f = folded[i];
      const Event& k = kept[i];
      EXPECT_TRUE(f.kind == k.kind && f.tag == k.tag && f.level == k.level && f.setext == k.setext &&
                  f.code_kind == k.code_kind && f.ordered == k.ordered && f.tight == k.tight &&
                  f.list_start() == k.list_start() && f.text == k.text && f.dest() == k.dest())
          << label << " event " << i;
      EXPECT_EQ(f.start, back[k.start]) << label << " event " << i;
      EXPECT_EQ(f.end, back[k.end]) << label << " event " << i;
    }
    check_ranges(source, folded, label);
  }
}

// Items whose text is the source unchanged are folded as their list is read;
// with CR LF line endings their text is not, and they are kept as blocks.
// Either way the events are the same: same kinds, tags, settings and texts,
// and ranges at the same places of the two sources. Each shape stands alone,
// repeated, beside items that are kept (a table, a reference definition),
// and inside a quote and a list.
TEST(MarkdownParser, FoldedItemsGiveTheEventsOfTheirBlocks) {
  const char* shapes[] = {
      "- a\n  > q\n",
      "- a\n  - b\n    - c\n",
      "* a\n  * b\n    * c\n      * d\n",
      "1. a\n   > q\n",
      "3) a\n\n   7) b\n      1) c\n",
      "- a\n\n",
      "- a\n\n  - b\n\n",
      "- a\n\n  b\n",
      "- a\n  ```py  x\n  code\n  ```\n",
      "- ~~~\n  ~~~\n",
      "- [ ] a\n  - [x] b\n",
      "- > q\n",
      "- a\n  > q\n  > r\n",
      "- a\n  - b\n\n  c\n",
      "- a\n  > q\n  - b\n",
      "- a\n\n      code\n\n",
      "- a\n  ***\n",
      "- <div>\n  x\n  </div>\n",
      "- a\n  b\n  ===\n",
      "- a\n  > > q\n  > - b\n",
      "- a\n  >\n",
      "-\n  a\n",
      "- #\n  # h #\n",
      "- a\n  > q\n\n",
      "- a\n  - b\n\n    c\n",
      "- a\n  | t |\n  |---|\n  | 1 |\n",
      "- a\n  [r]: /u\n",
      "- ###### h\n  ## g\n  a\n  ===\n",
      "- - - - a\n",
      "1. - 2) ### h\n",
  };
  auto same = expect_events_as_with_crlf;
  for (const std::string shape : shapes) {
    for (const int times : {1, 3, 300}) {
      std::string many;
      for (int i = 0; i < times; ++i) many += shape;
      same(many, shape + " x" + std::to_string(times));
      same("- first\n" + many + "- | t |\n  |---|\n" + many + "- last\n", shape + " beside kept items");
      std::string quoted;
      for (std::size_t at = 0; at < many.size();) {
        const std::size_t nl = many.find('\n', at);
        quoted += "> " + many.substr(at, nl + 1 - at);
        at = nl + 1;
      }
      same(quoted, shape + " quoted");
      std::string nested = "- outer\n";
      for (std::size_t at = 0; at < many.size();) {
        const std::size_t nl = many.find('\n', at);
        nested += (nl == at ? "" : "  ") + many.substr(at, nl + 1 - at);
        at = nl + 1;
      }
      same(nested + "- after\n", shape + " nested");
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// The closed blocks of a quote that no item holds are folded as it is read
// when their text is the source unchanged (paragraphs, headings, rules, code
// and HTML blocks, lists of folded items); with CR LF line endings most are
// kept as blocks. Either way the events are the same. Each shape is
// repeated in a quote, in a quote in a quote, and beside kept blocks (a
// table, a reference definition, an unclosed fence at the end).
TEST(MarkdownParser, FoldedQuoteBlocksGiveTheEventsOfTheirBlocks) {
  const char* shapes[] = {
      "# h\n",
      "a\n\n",
      "a\nb\n---\n",
      "***\n",
      "```py  x\ncode\n\n```\n",
      "~~~\n~~~\n",
      "    code\n\n",
      "<div>\nx\n\n",
      "<!-- a\nb -->\n",
      "- a\n* b\n",
      "3) a\n   - b\n     > c\n\n7. d\n",
      "- a\n\n- b\n+ c\n",
      "- [x] a\n  ```\n  x\n  ```\n* b\n",
      "> - a\n> * b\n",
  };
  for (const std::string shape : shapes) {
    for (const int times : {1, 3, 300}) {
      std::string many;
      for (int i = 0; i < times; ++i) many += shape;
      const std::string label = shape + " x" + std::to_string(times);
      expect_events_as_with_crlf(prefixed(many, "> "), label);
      expect_events_as_with_crlf(prefixed(many, "> > ") + "> after\n", label + " nested");
      expect_events_as_with_crlf(
          prefixed(many + "| t |\n|---|\n| 1 |\n\n" + many + "[r]: /u\n\n" + many + "```\n", "> ") + "after\n",
          label + " beside kept blocks");
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  // Lists whose items' nodes fill several chunks of the store, given up as
  // the lists are handed on.
  std::string lists;
  for (int i = 0; i < 6000; ++i) lists += "- a\n  - b\n* c\n";
  expect_events_as_with_crlf(prefixed(lists, "> "), "many lists");
}

// The closed blocks of an open item, and of a quote that an item holds, are
// folded as they are read, and so are the closed quotes of a quote that no
// item holds, when their text is the source unchanged; with CR LF line
// endings most are kept as blocks. Either way the events are the same. Each
// shape is repeated in an item after its first line (before more items), in
// a quote in an item, in a quote of quotes and in a quote of quotes and
// paragraphs; a table or a reference definition among them keeps the rest
// (and a fence whose info string is escaped, after them, the first item).
TEST(MarkdownParser, FoldedBlocksOfItemsAndQuotesGiveTheEventsOfTheirBlocks) {
  const char* shapes[] = {
      "a\n",
      "a\n\n",
      "> q\n",
      "> q\n>\n> r\n\n",
      "- b\n",
      "- b\n\n  c\n",
      "# h\n\n",
      "\n# h\nc\n",
      "```py\nx\n```\n",
      "---\n",
      "> > q\n>\n> a\n",
      "1. a\n   > q\n   >\n   > r\n",
      "> - a\n>   > b\n\n",
      "| t |\n|---|\n",
      "[r]: /u\n\n",
      ">\n",
  };
  for (const std::string shape : shapes) {
    for (const int times : {1, 3, 70}) {
      std::string many;
      for (int i = 0; i < times; ++i) many += shape;
      const std::string label = shape + " x" + std::to_string(times);
      const std::string item = "- first\n" + prefixed(many, "  ");
      expect_events_as_with_crlf("- before\n" + item + "- next\n", label + " in an item");
      expect_events_as_with_crlf(item + "  ```a\\*\n  ```\n- next\n", label + " in a kept item");
      expect_events_as_with_crlf("- first\n" + prefixed(prefixed(many, "> "), "  ") + "- next\n",
                                 label + " in a quote in an item");
      expect_events_as_with_crlf(prefixed(prefixed(many, "> ") + "\n", "> ") + "> after\n", label + " in a quote of quotes");
      std::string mixed;
      for (int i = 0; i < times; ++i) mixed += prefixed(shape, "> ") + "\np\n\n";
      expect_events_as_with_crlf(prefixed(mixed, "> "), label + " in a quote of quotes and paragraphs");
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// Tables of a quote are folded too, their header's text taken unchanged
// whatever the line endings: a quote of many reads as the quote of each
// table alone.
TEST(MarkdownParser, FoldedQuoteTablesReadAsEachTableAlone) {
  const char* tables[] = {
      "| a \\| b | c |\n|:--|--:|\n| 1 | 2 | 3 |\n| x |\n\n",
      "a | b\n--- | :-:\nc\n\n",
      "| *a* | `b` |\n|-|-|\n|\n| [l](u) | <x> |\n\n",
      "|a|\n|-|\n\n",
  };
  for (const std::string table : tables) {
    const std::string alone = to_html(parse_events(table, ParserOptions{true}));
    std::string many, want = "<blockquote>\n";
    for (int i = 0; i < 300; ++i) {
      many += table;
      want += alone;
    }
    const std::string quoted = prefixed(many, "> ");
    const std::vector<Event> events = parse_events(quoted, ParserOptions{true});
    EXPECT_EQ(to_html(events), want + "</blockquote>\n") << table;
    check_ranges(quoted, events, table);
  }
}

struct TableCase {
  const char* name;
  const char* markdown;
  const char* html;
};

TEST(MarkdownParser, PipeTables) {
  const TableCase cases[] = {
      {"alignments", "| a | b | c | d |\n|---|:--|:-:|--:|\n| 1 | 2 | 3 | 4 |\n",
       "<table>\n<thead>\n<tr>\n<th>a</th>\n<th align=\"left\">b</th>\n<th align=\"center\">c</th>\n"
       "<th align=\"right\">d</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n<td align=\"left\">2</td>\n"
       "<td align=\"center\">3</td>\n<td align=\"right\">4</td>\n</tr>\n</tbody>\n</table>\n"},
      {"escaped pipes", "| a | b |\n|---|---|\n| `x\\|y` | c \\| d |\n",
       "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n"
       "<td><code>x|y</code></td>\n<td>c | d</td>\n</tr>\n</tbody>\n</table>\n"},
      {"fewer and more cells", "| a | b |\n|---|---|\n| 1 |\n| 1 | 2 | 3 |\n",
       "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n"
       "<td></td>\n</tr>\n<tr>\n<td>1</td>\n<td>2</td>\n</tr>\n</tbody>\n</table>\n"},
      {"no leading pipe", "a | b\n--|--\nc | *d*\n",
       "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>c</td>\n"
       "<td><em>d</em></td>\n</tr>\n</tbody>\n</table>\n"},
      {"ended by a blank line", "|a|\n|-|\n|b|\n\nc\n",
       "<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>b</td>\n</tr>\n</tbody>\n"
       "</table>\n<p>c</p>\n"},
      {"ended by another block", "|a|\n|-|\n|b|\n> q\n",
       "<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>b</td>\n</tr>\n</tbody>\n"
       "</table>\n<blockquote>\n<p>q</p>\n</blockquote>\n"},
      {"a row without pipes", "|a|\n|-|\nb\n",
       "<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>b</td>\n</tr>\n</tbody>\n"
       "</table>\n"},
      {"delimiter row without leading pipe", "| abc | defghi |\n:-: | -----------:\nbar | baz\n",
       "<table>\n<thead>\n<tr>\n<th align=\"center\">abc</th>\n<th align=\"right\">defghi</th>\n</tr>\n"
       "</thead>\n<tbody>\n<tr>\n<td align=\"center\">bar</td>\n<td align=\"right\">baz</td>\n</tr>\n"
       "</tbody>\n</table>\n"},
      {"escaped pipe inside strong", "| f\\|oo |\n| --- |\n| b **\\|** im |\n",
       "<table>\n<thead>\n<tr>\n<th>f|oo</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n"
       "<td>b <strong>|</strong> im</td>\n</tr>\n</tbody>\n</table>\n"},
      {"head only", "| a |\n| - |\n", "<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n</table>\n"},
      {"paragraph lines before the header stay a paragraph", "p\n| a |\n| - |\n",
       "<p>p</p>\n<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n</table>\n"},
      {"cell count mismatch is no table", "| a | b |\n| - |\n", "<p>| a | b |\n| - |</p>\n"},
      {"setext underline without pipes is a heading", "a\n---\n", "<h2>a</h2>\n"},
      {"inside a block quote", "> |a|\n> |-|\n> |b|\n",
       "<blockquote>\n<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>b</td>\n"
       "</tr>\n</tbody>\n</table>\n</blockquote>\n"},
  };
  ParserOptions on;
  on.tables = true;
  for (const TableCase& c : cases) EXPECT_EQ(to_html(parse_events(c.markdown, on)), c.html) << c.name;
  // switched off, the same text is ordinary Markdown
  EXPECT_EQ(to_html(parse_events("|a|\n|-|\n")), "<p>|a|\n|-|</p>\n");
}

TEST(MarkdownParser, TableRangesStartAtTheHeaderLine) {
  std::string src = "intro\n\n| a | b |\n|---|:-:|\n| c | d |\n";
  ParserOptions on;
  on.tables = true;
  for (const Event& e : parse_events(src, on)) {
    if (e.kind == EventKind::Start && e.tag == Tag::Table) {
      EXPECT_EQ(src.substr(e.start, e.end - e.start), "| a | b |\n|---|:-:|\n| c | d |\n");
      EXPECT_EQ(e.alignments(), (std::vector<ColumnAlign>{ColumnAlign::None, ColumnAlign::Center}));
    }
    if (e.kind == EventKind::Text) {
      EXPECT_EQ(src.substr(e.start, e.end - e.start), e.text);
    }
  }
}

TEST(MarkdownParser, HostileNestingCostsNoStack) {
  const std::size_t n = 100000;
  std::vector<std::string> inputs = {
      std::string(n, '>') + " x\n",
      std::string(n, '['),
      std::string(n, '[') + "a" + std::string(n, ']'),
      [&] {
        std::string s;
        for (std::size_t i = 0; i < n / 10; ++i) s += "[a](b ";
        return s;
      }(),
      std::string(n, '*') + "a" + std::string(n, '_'),
      [&] {
        std::string s;
        for (std::size_t i = 0; i < n / 8; ++i) s += "[a](b\\(";  // destinations that never end
        return s;
      }(),
      [&] {
        std::string s;
        for (std::size_t i = 0; i < n / 4; ++i) s += "*a _";
        return s;
      }(),
      [&] {
        std::string s;
        for (std::size_t i = 1; i < 2000; ++i) s += std::string(i % 50 + 1, '`') + "x";
        return s;
      }(),
      [&] {
        std::string s;
        for (std::size_t i = 0; i < n / 5; ++i) s += "<!-- ";
        return s;
      }(),
      [&] {
        std::string s;
        for (std::size_t i = 0; i < n / 4; ++i) s += "- ";
        return s + "a\n";
      }(),
      [&] {
        std::string s;
        for (std::size_t i = 0; i < 400; ++i) s += std::string(i, ' ') + "- a\n";
        return s;
      }(),
      [&] {
        std::string s(n / 10, '>');
        s += " a\n";
        for (std::size_t i = 0; i < n / 10; ++i) s += "b\n";
        return s;
      }(),
  };
  ParserOptions on;
  on.tables = true;
  for (const std::string& in : inputs) {
    auto ev = parse_events(in, on);
    EXPECT_FALSE(ev.empty());
    int depth = 0;
    for (const Event& e : ev) {
      depth += e.kind == EventKind::Start ? 1 : e.kind == EventKind::End ? -1 : 0;
      ASSERT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
  }
}

// Random documents over Markdown's special characters: whatever the input, the
// events stay well nested with sound ranges.
TEST(MarkdownParser, RandomInputKeepsRangesSound) {
  const std::string_view alphabet[] = {"*", "_", "[", "]", "(", ")", "!", "<", ">", "`", "~", "\\", "&",
                                       "#", "-", "|", ":", " ", "\t", "\n", "\r\n", "a", "1.", "\"",
                                       "'", "&amp;", "&#35;", "http://x", "a@b.c", "<!--", "-->", "\xC3\xA9",
                                       "    ", "```", "=", "+", ".", "\0"};
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  ParserOptions on;
  on.tables = true;
  for (int round = 0; round < 3000; ++round) {
    std::string doc;
    std::size_t len = next() % 60;
    for (std::size_t i = 0; i < len; ++i) doc += alphabet[next() % std::size(alphabet)];
    check_ranges(doc, parse_events(doc), "document " + std::to_string(round));
    check_ranges(doc, parse_events(doc, on), "document " + std::to_string(round) + " with tables");
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "input: " << doc;
      return;
    }
  }
}

TEST(MarkdownParser, WideTablesOverShortRowsStayLinear) {
  std::string src;
  for (int i = 0; i < 2000; ++i) src += "|a";
  src += "|\n";
  for (int i = 0; i < 2000; ++i) src += "|-";
  src += "|\n";
  for (int i = 0; i < 40000; ++i) src += "x\n";
  ParserOptions on;
  on.tables = true;
  auto ev = parse_events(src, on);
  EXPECT_LT(ev.size(), 6 * src.size());
  // a narrow table is still filled up to its width
  auto small = to_html(parse_events("|a|b|\n|-|-|\n|c|\n", on));
  EXPECT_NE(small.find("<td>c</td>\n<td></td>"), std::string::npos);
}

// Documents of the shapes the parser keeps blocks for: each repeated far past
// the blocks the parser holds in one piece, so the blocks of the copies drawn
// first are gone while later ones are made. Every copy reads as the first, and
// links find definitions made after them, in their own copy or the last one.
TEST(MarkdownParser, LongDocumentsReadAsTheirPartsRepeated) {
  struct Case {
    const char* name;
    const char* unit;
  };
  const Case cases[] = {
      {"definitions after use", "# [a] and [b][]\n\nSee [a], ![b].\n\n[a]: /a \"A\"\n[b]: <b c>\n\n"},
      {"nested lists and quotes",
       "- one\n  > quoted [a]\n  > - deeper\n  >   1. deepest\n\n  after\n- two\n\n> q\n>\n> > qq\n\nend\n\n"
       "[a]: /a\n\n"},
      {"tables", "| h | [a] |\n|:-|--:|\n| 1 | `x` |\n| 2 |\n\n[a]: /a\n\n"},
      {"html blocks", "<div>\n*kept*\n</div>\n\n<!-- a\ncomment -->\n\ntext\n\n"},
      {"code fences and rules", "```py title\nx = [a]\n```\n\n    indented\n\n***\n~~~\n\n~~~\n\n"},
  };
  for (const Case& c : cases) {
    std::string whole, want;
    const std::string unit_html = to_html(parse_events(c.unit, ParserOptions{true}));
    for (int i = 0; i < 700; ++i) {
      whole += c.unit;
      want += unit_html;
    }
    EXPECT_EQ(to_html(parse_events(whole, ParserOptions{true})), want) << c.name;
  }
}

// A block's links are read as soon as it closes, yet they find definitions
// made in any later block, inside quotes and items too; the first of a label
// wins, and a source without a definition reads links as text.
TEST(MarkdownParser, LinksFindDefinitionsMadeLater) {
  struct Case {
    const char* markdown;
    const char* html;
  };
  const Case cases[] = {
      {"[a]\n\n[a]: /x\n", "<p><a href=\"/x\">a</a></p>\n"},
      {"[a]\n\n> [a]: /q\n", "<p><a href=\"/q\">a</a></p>\n<blockquote>\n</blockquote>\n"},
      {"[a]\n\n- [a]: /l\n", "<p><a href=\"/l\">a</a></p>\n<ul>\n<li></li>\n</ul>\n"},
      {"[a]\n\n[a]: /first\n\n[A]: /second\n", "<p><a href=\"/first\">a</a></p>\n"},
      {"[a]\n===\n\n[a]:\n/h\n", "<h1><a href=\"/h\">a</a></h1>\n"},
      {"[a]\n\n[a] : /not\n", "<p>[a]</p>\n<p>[a] : /not</p>\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_html(parse_events(c.markdown, ParserOptions{true})), c.html) << c.markdown;
}

// A source that may define links is read once, its blocks held until every
// definition is known; when they would take more room than allowed (from the
// start, or part way through the document), they are given up and the source
// is read twice. The events are the same whatever the room.
TEST(MarkdownParser, HeldBlocksGiveTheEventsOfTwoReads) {
  struct Collect final : EventSink {
    std::vector<Event> events;
    void event(Event&& e) override {
      e.own();
      events.push_back(std::move(e));
    }
  };
  auto fields = [](const std::vector<Event>& events) {
    std::string out;
    for (const Event& e : events)
      out += std::to_string(static_cast<int>(e.kind)) + "/" + std::to_string(static_cast<int>(e.tag)) + "/" +
             std::to_string(e.level) + std::to_string(e.tight) + std::to_string(e.ordered) +
             std::to_string(static_cast<int>(e.link_type)) + "/" + e.text + "/" + e.dest() + "/" + e.title() + "/" +
             std::to_string(e.list_start()) + "/" + std::to_string(e.alignments().size()) + "/" +
             std::to_string(e.start) + "-" + std::to_string(e.end) + "\n";
    return out;
  };
  // Uses before their definitions in every kind of block, definitions in
  // quotes, items and nested quotes, paragraphs emptied by definitions between
  // blocks, a table whose cells use a definition, "]:" in code.
  std::string many;
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    many += "# [h" + n + "]\n\npara [p" + n + "] and [x][q" + n + "] and ![i" + n + "]\n\n";
    many += "> quoted [p" + n + "]\n> > [q" + n + "]: /q" + n + " \"t\"\n>\n> more\n\n";
    many += "- item [h" + n + "]\n  - [i" + n + "]: /i" + n + "\n- b\n\n";
    many += "| a | [p" + n + "] |\n|---|:-:|\n| [q" + n + "] | c |\n\n";
    many += "```\n[code]: /c\n```\n\n[p" + n + "]: /p" + n + "\n[h" + n + "]: <\n/h" + n + ">\n\n";
    many += "    [indented]: /no\n\ntext\n===\n";
  }
  const std::string sources[] = {
      "[a]\n\n[a]: /x\n",
      "[a]: /x\n[a]\n",
      "[a] [b]\n\n> [b]: /b\n\n- [a]: /a\n",
      "[a]\n\n[a]: /first\n\n[A]: /second\n",
      "[a]\n===\n\n[a]:\n/h\n",
      "| x |\n|---|\n| [r] |\n\n[r]: /r\n",
      "- a\n- [l]\n\n  [l]: /l\n- c\n\n[l]\n",
      "[only]: /def\n",
      "text]: only\n",
      many,
  };
  for (const std::string& source : sources) {
    for (const bool tables : {false, true}) {
      ParserOptions options;
      options.tables = tables;
      Collect twice;
      detail::parse_events_holding(source, options, twice, 0);
      const std::string want = fields(twice.events);
      EXPECT_EQ(fields(parse_events(source, options)), want) << source;
      for (const std::size_t room : {std::size_t{600}, std::size_t{5000}, source.size() * 4, SIZE_MAX}) {
        Collect held;
        detail::parse_events_holding(source, options, held, room);
        EXPECT_EQ(fields(held.events), want) << room << " " << source;
      }
    }
  }
  // The definitions made late are found.
  const std::string html = to_html(parse_events(many, ParserOptions{true}));
  EXPECT_NE(html.find("<a href=\"/p39\">p39</a>"), std::string::npos);
  EXPECT_NE(html.find("<a href=\"/q0\" title=\"t\">x</a>"), std::string::npos);
}

// A long line is parsed a few thousand nodes at a time, handed on after a run
// that closes all that was open: its events, in a paragraph, a quote or a
// list item, are those of its first unit over and over, as a line of two units
// (too short to be parsed in parts) gives them, each unit's positions one unit
// further on, and adjacent texts are split as they are there. Runs close
// alone, nested, around a link, before a line break, or leave characters that
// join the text after them.
TEST(MarkdownParser, LongLinesOfClosedRunsGiveTheEventsOfOneParse) {
  const std::string units[] = {
      "*a* ",
      "**a**, ",
      "_a_ **b** ",
      "***a*** ",
      "*a **b** c* ",
      "*[a](b)* ",
      "*a** b **c*** d ",
      "*a*b ",
      "`a` *b* [c](d) <e@f.io> &amp; \\* [g] ",
      "*a* b *c*\n",
      "**a**  \n",
      "*a*\\\n",
  };
  auto fields = [](const Event& e, std::size_t shift) {
    return std::to_string(static_cast<int>(e.kind)) + "/" + std::to_string(static_cast<int>(e.tag)) + "/" +
           std::to_string(static_cast<int>(e.link_type)) + "/" + e.text + "/" + e.dest() + "/" + e.title() + "/" +
           std::to_string(e.start + shift) + "-" + std::to_string(e.end + shift);
  };
  auto block = [](const Event& e) {
    return e.tag == Tag::Paragraph || e.tag == Tag::BlockQuote || e.tag == Tag::List || e.tag == Tag::Item;
  };
  for (const std::string prefix : {"", "> ", "- "}) {
    for (const std::string& unit : units) {
      const std::size_t count = 3000;
      std::string body = prefix;
      for (std::size_t i = 0; i < count; ++i) body += unit;
      const std::vector<Event> two = parse_events(prefix + unit + unit);
      const std::vector<Event> parts = parse_events(body);
      std::size_t lead = 0;
      while (lead < two.size() && two[lead].kind == EventKind::Start && block(two[lead])) ++lead;
      std::size_t second = lead;
      while (second < two.size() && two[second].start < prefix.size() + unit.size()) ++second;
      const std::size_t per_unit = second - lead, last = two.size() - lead - second;
      ASSERT_GT(per_unit, 1u) << prefix << unit;
      ASSERT_EQ(parts.size(), 2 * lead + (count - 1) * per_unit + last) << prefix << unit;
      for (std::size_t i = 0; i < lead; ++i) {
        EXPECT_EQ(parts[i].tag, two[i].tag) << prefix << unit;
        EXPECT_EQ(parts[parts.size() - 1 - i].tag, two[two.size() - 1 - i].tag) << prefix << unit;
      }
      for (std::size_t k = 0; k < count; ++k) {
        const bool final_unit = k + 1 == count;
        const std::size_t from = final_unit ? second : lead, n = final_unit ? last : per_unit;
        const std::size_t shift = (final_unit ? k - 1 : k) * unit.size();
        for (std::size_t j = 0; j < n; ++j)
          ASSERT_EQ(fields(parts[lead + k * per_unit + j], 0), fields(two[from + j], shift))
              << "unit " << k << ", event " << j << " of " << prefix << unit;
      }
    }
  }
}

// A long line where a run or a bracket opens early and pairs far later, or
// never, is handed on in parts once what the paragraph makes of it is known:
// its events are those of a line of three units, each middle unit's positions
// one unit further on, and what follows them all the units further on (an
// event that spans the units, such as a pair or a link opened before them
// and closed after, ends there too).
TEST(MarkdownParser, LongLinesWithRunsLeftOpenGiveTheEventsOfOneParse) {
  struct Case {
    const char* head;
    const char* unit;
    const char* tail;
  };
  const Case cases[] = {
      // never closed
      {"*a ", "*b* ", ""},
      {"", "**a* ", ""},
      {"_a ", "_b_ ", ""},
      {"__a ", "_b_ ", ""},
      {"**a ", "*b* ", ""},
      {"*a ", "`c` ", ""},
      {"*a ", "[a](b) ", ""},
      {"*a ", "*b*\n", ""},
      {"[x ", "[a](b) ", ""},
      {"[x ", "[a](b) ", "] c"},
      {"![x ", "[a](b) ", ""},
      {"![x ", "*b* ", ""},
      {"*a [x ", "*b* [c](d) ", "](e"},
      {"", "[x [y *b* ", "] c"},
      {"", "[x ![y `c` ", "] *c*"},
      // closed by what follows the units
      {"*a ", "*b* ", "c*"},
      {"*a\n", "*b* c\n", "d*"},
      {"***a ", "*b* **c** ", "d*"},
      {"*a ", "[a](b) ", "c*"},
      {"_a ", "__b__ ", "c_ *d*"},
      {"![x ", "*b* ", "](u)"},
      {"![x ", "[a](b) ", "](u)"},
      {"[x ", "*b* ", "](u)"},
      {"[x ", "*b* ", "]"},
      {"[x ", "*b* ", "] [y](u)"},
      {"*a [x ", "*b* ", "](u) c*"},
      {"", "*b* [x [y ", "](u)"},
      {"![x ", "*b* [a](b) ", "](u \"t\")"},
      {"![x ", "`c` ", "][r]\n\n[r]: /u 't'"},
      {"[x ", "*b*\n", "](u) *c*"},
      {"![x ", "**b** _c_ ", "](<u v>)"},
      {"", "*b* ![x [y ", "](u) c]"},
      {"[a ", "*b* [x [y ", "](u)] [z]"},
      // closed far later, with what is left of the run, nested runs and
      // pairs near the opener too
      {"**a ", "*b* ", "c**"},
      {"__a ", "_b_ ", "c__"},
      {"*a ", "`c` ", "d*"},
      {"*a ", "*b*\n", "c*"},
      {"***a ", "*b* ", "c** d*"},
      {"***a ", "*b* ", "c* d**"},
      {"**a* ", "*b* ", "c*"},
      {"****a ", "*b* ", "c*"},
      {"*a **b ", "*c* ", "d** e*"},
      {"a *b* *c ", "**d** ", "e*"},
      {"*a ", "*b* ", "c* d* e*"},
      {"_a *b ", "`c` ", "d* e_"},
  };
  const std::size_t count = 3000;
  auto fields = [](const Event& e, std::size_t start, std::size_t end) {
    return std::to_string(static_cast<int>(e.kind)) + "/" + std::to_string(static_cast<int>(e.tag)) + "/" +
           std::to_string(static_cast<int>(e.link_type)) + "/" + e.text + "/" + e.dest() + "/" + e.title() + "/" +
           std::to_string(start) + "-" + std::to_string(end);
  };
  for (const Case& c : cases) {
    const std::string head = c.head, unit = c.unit, tail = c.tail;
    std::string body = head;
    for (std::size_t i = 0; i < count; ++i) body += unit;
    body += tail;
    const std::string label = head + "|" + unit + "|" + tail;
    const std::vector<Event> three = parse_events(head + unit + unit + unit + tail);
    const std::size_t first_end = head.size() + unit.size(), middle_end = first_end + unit.size();
    const std::size_t all = (count - 3) * unit.size();
    // An event belongs to the unit of its start, an End to that of its end.
    auto key = [](const Event& e) { return e.kind == EventKind::End ? std::max(e.start, e.end - 1) : e.start; };
    std::vector<std::string> expected;
    std::size_t i = 0;
    for (; i < three.size() && key(three[i]) < first_end; ++i) {
      auto at = [&](std::size_t p) { return p < middle_end ? p : p + all; };
      expected.push_back(fields(three[i], at(three[i].start), at(three[i].end)));
    }
    const std::size_t middle = i;
    while (i < three.size() && key(three[i]) < middle_end) ++i;
    for (std::size_t k = 0; k + 2 < count; ++k) {
      auto at = [&](std::size_t p) { return p < first_end ? p : p + k * unit.size(); };
      for (std::size_t j = middle; j < i; ++j) expected.push_back(fields(three[j], at(three[j].start), at(three[j].end)));
    }
    for (; i < three.size(); ++i) {
      auto at = [&](std::size_t p) { return p < first_end ? p : p + all; };
      expected.push_back(fields(three[i], at(three[i].start), at(three[i].end)));
    }
    const std::vector<Event> parts = parse_events(body);
    ASSERT_EQ(parts.size(), expected.size()) << label;
    for (std::size_t j = 0; j < parts.size(); ++j) {
      const std::string got = fields(parts[j], parts[j].start, parts[j].end);
      ASSERT_TRUE(got == expected[j]) << "event " << j << " of " << label << ": " << got.substr(0, 200) << " for "
                                      << expected[j].substr(0, 200);
    }
  }
}

// A long line of brackets that no "]" follows is handed on a few thousand
// nodes at a time, each bracket staying the text it is: the texts of the
// line still join into one event, as on a short line of the same units, and
// what closes after the brackets (emphasis, a line break) closes as there.
TEST(MarkdownParser, LongLinesOfBracketsNoCloserFollowsStayTheirText) {
  struct Case {
    const char* head;
    const char* unit;
    const char* tail;
    const char* html_head;
    const char* html_tail;
  };
  const Case cases[] = {
      {"", "[", "", "<p>", "</p>\n"},
      {"", "[^", "", "<p>", "</p>\n"},
      {"", "![", "", "<p>", "</p>\n"},
      {"", "a [", "  \nb", "<p>", "<br />\nb</p>\n"},
      {"[a](b) ", "[", "\n*c*", "<p><a href=\"b\">a</a> ", "\n<em>c</em></p>\n"},
      {"*a ", "[", " b*", "<p><em>a ", " b</em></p>\n"},
      {"> ", "[", "", "<blockquote>\n<p>", "</p>\n</blockquote>\n"},
  };
  for (const Case& c : cases) {
    std::string units;
    for (int i = 0; i < 9000; ++i) units += c.unit;
    const std::string line = c.head + units + c.tail;
    const std::vector<Event> events = parse_events(line);
    EXPECT_EQ(to_html(events), c.html_head + units + c.html_tail) << c.unit;
    const std::string few = std::string(c.head) + c.unit + c.unit + c.unit + c.tail;
    EXPECT_EQ(events.size(), parse_events(few).size()) << c.unit;
  }
}

// Images nested far more deeply than the nodes held at a time are handed on
// while open: their events are those of one level alone over and over, each
// level's Start and End one opener further in and one closer further out,
// the events inside it one opener further on, what is around them (a pair
// of runs too) all the levels further on; an opener left without its closer
// stays the text it is.
TEST(MarkdownParser, DeeplyNestedImagesGiveTheEventsOfOneLevelRepeated) {
  struct Case {
    const char* head;
    const char* opener;
    const char* closer;
    std::size_t missing;  // closers left out at the end
    const char* tail = "";
  };
  const Case cases[] = {
      {"", "![a", "](u)", 0},
      {"", "![", "](u)", 0},
      {"", "![a", "](u)", 1},
      {"", "![", "](u)", 1},
      {"", "![a\n", "](u)", 0},
      {"", "![a `b` ", "](<u v> \"t\")", 0},
      {"", "![a *b* ", "](u)", 0},
      {"*x ", "![a *b* ", "](u)", 0, " y*"},
      {"**x ", "![a *b ", "](u)", 0, " y**"},
      {"[r]: /v 't'\n\n", "![a", "][r]", 0},
      {"> ", "![a", "](u)", 0},
      {"- ", "![a", "](u)", 1},
  };
  const std::size_t count = 3000;
  auto fields = [](const Event& e, std::size_t start, std::size_t end) {
    return std::to_string(static_cast<int>(e.kind)) + "/" + std::to_string(static_cast<int>(e.tag)) + "/" +
           std::to_string(static_cast<int>(e.link_type)) + "/" + e.text + "/" + e.dest() + "/" + e.title() + "/" +
           std::to_string(start) + "-" + std::to_string(end);
  };
  for (const Case& c : cases) {
    const std::string head = c.head, opener = c.opener, closer = c.closer, tail = c.tail;
    const std::string label = head + "|" + opener + "|" + closer + "|" + tail + "|" + std::to_string(c.missing);
    const std::vector<Event> one = parse_events(head + opener + closer + tail);
    std::size_t s = 0;
    while (s < one.size() && !(one[s].kind == EventKind::Start && one[s].tag == Tag::Image)) ++s;
    std::size_t e = s + 1;
    while (e < one.size() && !(one[e].kind == EventKind::End && one[e].tag == Tag::Image)) ++e;
    ASSERT_LT(e, one.size()) << label;
    const std::size_t o = opener.size(), cl = closer.size();
    // What is around the images ends all the levels further on.
    auto around = [&](std::size_t p) { return p <= head.size() ? p : p + (count - 1) * o + (count - 1 - c.missing) * cl; };
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < s; ++i) expected.push_back(fields(one[i], around(one[i].start), around(one[i].end)));
    if (c.missing) {
      Event text;
      text.text = opener;
      expected.push_back(fields(text, head.size(), head.size() + o));
    }
    const std::size_t first = c.missing;
    for (std::size_t level = first; level < count; ++level) {
      const std::size_t in = level * o, out = (count - 1) * o + (count - 1 - level) * cl;
      expected.push_back(fields(one[s], one[s].start + in, one[s].end + out));
      for (std::size_t j = s + 1; j < e; ++j) expected.push_back(fields(one[j], one[j].start + in, one[j].end + in));
    }
    for (std::size_t level = count; level-- > first;) {
      const std::size_t in = level * o, out = (count - 1) * o + (count - 1 - level) * cl;
      expected.push_back(fields(one[e], one[e].start + in, one[e].end + out));
    }
    for (std::size_t i = e + 1; i < one.size(); ++i)
      expected.push_back(fields(one[i], around(one[i].start), around(one[i].end)));
    std::string body = head;
    for (std::size_t i = 0; i < count; ++i) body += opener;
    for (std::size_t i = c.missing; i < count; ++i) body += closer;
    body += tail;
    const std::vector<Event> events = parse_events(body);
    ASSERT_EQ(events.size(), expected.size()) << label;
    for (std::size_t j = 0; j < events.size(); ++j) {
      ASSERT_EQ(fields(events[j], events[j].start, events[j].end), expected[j]) << "event " << j << " of " << label;
    }
  }
}

TEST(MarkdownParser, LabelsFoldCaseAndSpace) {
  EXPECT_EQ(normalize_label("  Foo \n\t Bar "), "foo bar");
  EXPECT_EQ(normalize_label("\xE1\xBA\x9E"), normalize_label("SS"));  // capital sharp s
}

// Cutting a block's text in place keeps what slicing it gives: the text, and
// the pieces mapping it to the source, at every length.
TEST(MarkdownContent, TruncatingInPlaceGivesTheSlice) {
  const std::string source("ab\tcd\n  ef\0g\nhi", 15);
  std::vector<detail::Content> contents(3);
  contents[0].add_verbatim(0, std::string_view(source).substr(0, 6));
  contents[1].add_verbatim(0, std::string_view(source).substr(0, 3));
  contents[1].add_verbatim(8, std::string_view(source).substr(8, 7));  // a NUL read as U+FFFD
  contents[1].add(15, "\n", 1);
  contents[2].add(2, "    ", 1);  // a tab read as spaces
  contents[2].add_verbatim(3, std::string_view(source).substr(3, 3));
  contents[2].add_verbatim(13, std::string_view(source).substr(13, 2));
  for (const detail::Content& content : contents) {
    for (std::size_t n = 0; n <= content.text.size() + 1; ++n) {
      detail::Content cut = content;
      cut.truncate(n);
      const detail::Content sliced = content.slice(0, n);
      EXPECT_EQ(cut.text, sliced.text) << n;
      ASSERT_EQ(cut.segs.size(), sliced.segs.size()) << n;
      for (std::size_t i = 0; i < cut.segs.size(); ++i) {
        EXPECT_EQ(cut.segs[i].cpos, sliced.segs[i].cpos) << n;
        EXPECT_EQ(cut.segs[i].spos, sliced.segs[i].spos) << n;
        EXPECT_EQ(cut.segs[i].clen, sliced.segs[i].clen) << n;
        EXPECT_EQ(cut.segs[i].slen, sliced.segs[i].slen) << n;
      }
      for (std::size_t p = 0; p <= cut.text.size(); ++p) EXPECT_EQ(cut.map(p), sliced.map(p)) << n << " at " << p;
    }
  }
}

}  // namespace
}  // namespace vorn::markdown
