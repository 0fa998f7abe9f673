#include "vorn/markdown.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vorn/console.h"
#include "vorn/cells.h"
#include "vorn/markdown_prepare.h"
#include "vorn/markdown_url.h"
#include "vorn/syntax.h"
#include "vorn/syntax/grammar_adapter.h"
#include "vorn/syntax/unstyled.h"
#include "vorn/text_render.h"

#include "test_support.h"

namespace vorn::markdown {
namespace markdown_render_test {

using vorn::testing::make_console;
using vorn::testing::RecordingSink;

// ---- Event preparation ----

// The prepared events as compact markup: tags in angle brackets, text as is,
// inline code in backquotes.
std::string describe(const std::vector<Event>& events) {
  auto name = [](Tag t) -> std::string {
    switch (t) {
      case Tag::Paragraph: return "p";
      case Tag::Heading: return "h";
      case Tag::BlockQuote: return "q";
      case Tag::CodeBlock: return "pre";
      case Tag::HtmlBlock: return "html";
      case Tag::List: return "ul";
      case Tag::Item: return "li";
      case Tag::Table: return "table";
      case Tag::TableHead: return "thead";
      case Tag::TableRow: return "tr";
      case Tag::TableCell: return "td";
      case Tag::Emphasis: return "em";
      case Tag::Strong: return "strong";
      case Tag::Strikethrough: return "del";
      case Tag::Link: return "a";
      case Tag::Image: return "img";
    }
    return "?";
  };
  std::string out;
  for (const Event& e : events) {
    switch (e.kind) {
      case EventKind::Start: out += "<" + name(e.tag) + ">"; break;
      case EventKind::End: out += "</" + name(e.tag) + ">"; break;
      case EventKind::Code: out += "`" + e.text + "`"; break;
      case EventKind::SoftBreak: out += "\\n"; break;
      default: out += e.text; break;
    }
  }
  return out;
}

struct PrepCase {
  std::string source;
  std::string expected;
};

TEST(MarkdownPrepare, Strikethrough) {
  const PrepCase cases[] = {
      {"~~a~~", "<p><del>a</del></p>"},
      {"~a~", "<p>~a~</p>"},
      {"x ~~~a~~~", "<p>x ~<del>a</del>~</p>"},
      {"~~a", "<p>~~a</p>"},
      {"a~~ b~~", "<p>a~~ b~~</p>"},
      {"*~~a*~~", "<p><em>~~a</em>~~</p>"},
      {"~~a [b~~ c](u)", "<p>~~a <a>b~~ c</a></p>"},
      {"~~a *b* c~~", "<p><del>a <em>b</em> c</del></p>"},
      {"~~a~~ and ~~b~~", "<p><del>a</del> and <del>b</del></p>"},
      {"~~a\nb~~", "<p><del>a\\nb</del></p>"},
      {"`~~a~~`", "<p>`~~a~~`</p>"},
      {"```\n~~a~~\n```", "<pre>~~a~~\n</pre>"},
      {"<https://x.example/~~a~~>", "<p><a>https://x.example/~~a~~</a></p>"},
      {"![~~a~~](p.png)", "<p><img>~~a~~</img></p>"},
      {"\\~~a~~", "<p>~~a~~</p>"},
      {"~~a\n\nb~~", "<p>~~a</p><p>b~~</p>"},
      {"| x |\n|---|\n|~~.~~|", "<table><thead><td>x</td></thead><tr><td><del>.</del></td></tr></table>"},
      {"| x |\n|---|\n|a~~ ~~|", "<table><thead><td>x</td></thead><tr><td>a~~ ~~</td></tr></table>"},
  };
  for (const PrepCase& c : cases) EXPECT_EQ(describe(prepare_events(c.source)), c.expected) << c.source;
}

// Every field of every event, so two lists compare exactly.
std::string dump(const std::vector<Event>& events) {
  std::string out;
  for (const Event& e : events) {
    out += std::to_string(static_cast<int>(e.kind)) + "/" + std::to_string(static_cast<int>(e.tag)) + "/" +
           std::to_string(e.level) + std::to_string(e.setext) + std::to_string(static_cast<int>(e.code_kind)) +
           std::to_string(e.ordered) + std::to_string(e.tight) + "/" + std::to_string(e.list_start()) + "/" +
           std::to_string(static_cast<int>(e.link_type)) + "/" + e.text + "/" + e.dest() + "/" + e.title() + "/" +
           std::to_string(e.alignments().size()) + "/" + std::to_string(e.start) + "-" + std::to_string(e.end) + "\n";
  }
  return out;
}

// Without "~~" the pass only merges Text events as they come; the same events
// with "~~" after the end of the source (out of every event's reach) take the
// full pass over the whole list, which must give the same list.
TEST(MarkdownPrepare, MergeOnlyPassMatchesTheFullPass) {
  const std::string sources[] = {
      "plain *em* and **strong** text\nnext line",
      "a ~ single ~ tilde and \\~ escaped &amp; entity",
      "| a | b |\n|---|:-:|\n| 1 | `c` |\n| *x* | y\\|z |",
      "> quote\n> - list *item*\n>   more\n\n```py\ncode ~ here\n```",
      "[link](https://x.example) ![img *alt*](p.png) <https://x.example/~a>",
      "[bad](javascript:x) and <javascript:y> text",
      "line one  \nhard break\\\nand `code`",
      "<b>inline html</b> &copy; \\* not em",
      "trailing one \nand two  \nand a tab\t\nend \\\nx",
      "![](p.png) ![a]() [](https://x.example) <https://x.example>",
      "```\n\n```\n\n    \n\n`` ` `` text",
  };
  ParserOptions options;
  options.tables = true;
  for (const std::string& source : sources) {
    const std::vector<Event> events = check_links(parse_events(source, options), source);
    const std::string longer = source + "\n\n~~";
    EXPECT_EQ(dump(mark_strikethrough(events, source)), dump(mark_strikethrough_whole(events, longer))) << source;
  }
}

// A code block's text and an HTML block's lines as one event each, as the
// parse for the passes gives them, come out of the passes as their lines'
// events joined (the passes join a code block's, the builder takes an HTML
// block's joined): for blocks whose text is the source unchanged or not
// (indented in a list or quote, CRLF, U+0000, a tab cut by the indent), held
// while links may be defined after them (read once or twice) or not.
TEST(MarkdownPrepare, BlockLinesAsOneEventAreTheLinesJoined) {
  using namespace std::string_literals;
  const std::string sources[] = {
      "```js\nlet a = 1;\n\nlet b = 2;\n```\n",
      "    indented\n    code\n\n    more\n",
      "- item\n\n  ```\n  in a list\n    deeper\n  ```\n",
      "> ```\n> quoted ~~x~~\n> code\n> ```\n",
      "```\r\ncrlf\r\nlines\r\n```\r\n",
      "```\nnul\0here\n```\n"s,
      "-\tx\n\n\t\tcode after a tab\n",
      "```\nunclosed\nto the end",
      "```\n```\n\n```\n\n\n```\n",
      "[r]\n\n```\nheld ~~a~~ code\n```\n\n> ```\n> in a quote\n> ```\n\n[r]: https://x.example\n",
      "<div>\n<p>a ~~b~~</p>\n</div>\n\n<!-- c\n-->\ntext\n",
      "- <div>\n  x\n\n  </div>\n> <pre>\n> q\n>\n> </pre>\n",
      "<table>\r\n<tr><td>x</td></tr>\r\n</table>\r\n",
      "[r]\n\n<details>\n<summary>s</summary>\n\n</details>\n\n[r]: https://x.example\n",
  };
  auto prepared = [](const std::string& source, bool joined, std::size_t budget) {
    ParserOptions options;
    options.tables = true;
    options.joined_lines = joined;
    struct Collect final : EventSink {
      std::vector<Event> events;
      void event(Event&& e) override {
        e.own();
        events.push_back(std::move(e));
      }
    } parsed;
    detail::parse_events_holding(source, options, parsed, budget);
    // Neighbouring Html events joined, as the builder takes them.
    std::vector<Event> joined_html;
    for (Event& e : mark_strikethrough(check_links(std::move(parsed.events), source), source)) {
      if (e.kind == EventKind::Html && !joined_html.empty() && joined_html.back().kind == EventKind::Html) {
        Event& last = joined_html.back();
        last.text += e.text;
        last.start = std::min(last.start, e.start);
        last.end = std::max(last.end, e.end);
        continue;
      }
      joined_html.push_back(std::move(e));
    }
    return dump(joined_html);
  };
  for (const std::string& source : sources) {
    for (const std::size_t budget : {std::size_t{0}, std::size_t{1} << 20}) {
      const std::string lines = prepared(source, false, budget);
      EXPECT_EQ(prepared(source, true, budget), lines) << source;
    }
  }
  // The joined text is the block's whole text.
  ParserOptions options;
  options.joined_lines = true;
  const std::vector<Event> events = parse_events("```\na\n\nb\n```\n", options);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].text, "a\n\nb\n");
  EXPECT_EQ(events[1].start, 4u);
  EXPECT_EQ(events[1].end, 9u);
}

// The pass hands events on as soon as no "~~" before them may still open a
// pair, within a long text too; it must give what one pass over the whole list
// gives. Documents made of pieces that open, close and cut runs in every way
// (emphasis, links, images, code, escapes, table cells, blocks), and long
// paragraphs and lines of closed pairs, of runs that never close (with or
// without a "~~" after them that may close), of openers inside emphasis that
// ends and of runs that stay open to the end or that no closer after them
// reaches.
TEST(MarkdownPrepare, StrikethroughHandedOnEarlyGivesTheWholePass) {
  const char* const pieces[] = {"~~", "~~~", "~", "a", " ", "\n", "*", "**", "_", "[", "](u)", "![", "`",
                                "b~~", "~~c", "|", "\\~", "&amp;", "<b>", "  \n", "x~~y", ".~~", "~~.",
                                "\n\n", "> ", "- ", "```\n", "<https://e.x/~~>", "\t", "\xE4\xB8\xAD",
                                "| x |\n|---|\n|", "~~~~", "  ", "]", "(", ")"};
  std::vector<std::string> sources;
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  for (int k = 0; k < 4000; ++k) {
    std::string source;
    const std::uint32_t count = 1 + next(60);
    for (std::uint32_t i = 0; i < count; ++i) source += pieces[next(std::size(pieces))];
    sources.push_back(std::move(source));
  }
  const std::string units[] = {"a ~~b~~ c\n", "a ~~b c\n", "*a ~~b* c\n", "~~a ~~b~~ c~~ d\n",
                               "x ~~~a~~~ [~~l](u)~~ y\n", "~~a *b* c~~ `~~` ![~~](p) d\n",
                               "~~a~~ b ", "~~~a~~~ ", "x ~~a~~~ ~~~b~~ c~ ", "~~a~~~~b~~ ", "*~~a~~* [~~b~~](u) ",
                               "~~a *b* ", "~~a ~b~ `~~` "};
  for (const std::string& unit : units) {
    std::string body;
    for (int i = 0; i < 3000; ++i) body += unit;
    sources.push_back(body);
    sources.push_back("~~open " + body + " close~~");
    // An opener that the closers after it never reach, in the text around
    // links, in a link's text and in emphasis.
    sources.push_back("~~open " + body);
    sources.push_back("~~a [~~open " + body + "](u) b");
    sources.push_back("~~a *b ~~open " + body + "* c");
  }
  ParserOptions options;
  options.tables = true;
  for (const std::string& source : sources) {
    const std::vector<Event> events = check_links(parse_events(source, options), source);
    ASSERT_EQ(dump(mark_strikethrough(events, source)), dump(mark_strikethrough_whole(events, source))) << source;
  }
}

// A long paragraph is parsed a few lines at a time where no delimiter run or
// bracket is left open, and a long line after each run that closes all that
// was open: its events are those of its first unit over and over, as a
// paragraph of two units (too short to be parsed in parts) gives them, each
// unit's positions one unit further on. The parts end at every kind of line, a
// link's text over several lines and emphasis closed on the next line among
// them, and within a line at runs that close alone, nested, around a link or
// leave characters that join the text after them, and at struck pairs.
TEST(MarkdownPrepare, LongParagraphsGiveTheEventsOfOneParse) {
  const std::string units_of[] = {
      "x &amp; `c` [l](https://u.example) <b>h</b> end  \nplain \n&copy;\t\n"
      "[a link\nover\nmany\nmore\nlines\nthan\none](https://v.example)\n",
      "*a* b **c** _d_ e\n*f\ng* h***i*** j*k*l\n__m *n*__ o\n",
      "a ~~b~~ c ~~d\ne~~ *~~f* g~~ x ~~~h~~~ [~~i](u)~~ ~~j *k* l~~\n",
      "*a* **b** _c_ ***d*** e*f*g __h__, *i*! ",
      "*a** b **c*** d *[e](u)* `f` *g **h** i* ***j** k* _l_\\* &amp; ",
      "~~a~~ b ~~~c~~~ *~~d~~* e~~f~~g ~~h~~~ ~~~i~~ [~~j~~](u) ",
  };
  for (const std::string& unit : units_of) {
    const std::size_t units = 3000;
    std::string body;
    for (std::size_t i = 0; i < units; ++i) body += unit;
    const std::vector<Event> two = prepare_events(unit + unit);
    std::size_t second = 1;
    while (second < two.size() && two[second].start < unit.size()) ++second;
    ASSERT_LT(second, two.size() - 1);
    std::vector<Event> expected{two.front()};
    auto add = [&](std::size_t from, std::size_t to, std::size_t shift) {
      for (std::size_t i = from; i < to; ++i) {
        Event e = two[i];
        e.start += shift;
        e.end += shift;
        expected.push_back(std::move(e));
      }
    };
    for (std::size_t k = 0; k + 1 < units; ++k) add(1, second, k * unit.size());
    add(second, two.size() - 1, (units - 2) * unit.size());
    const std::vector<Event> parts = prepare_events(body);
    ASSERT_EQ(parts.size(), expected.size() + 1) << unit;
    EXPECT_GT(parts.size(), 40000u);
    for (std::size_t i = 1; i + 1 < parts.size(); ++i)
      ASSERT_EQ(dump({parts[i]}), dump({expected[i]})) << "event " << i << " of " << unit;
  }
}

// A run left open early in a long paragraph (an opener, or a run that could
// close but found nothing to close) still pairs with the closer at its end,
// however many lines and closed pairs come between.
TEST(MarkdownPrepare, RunsOpenAcrossALongParagraphCloseAtItsEnd) {
  const std::pair<std::string, Tag> openings[] = {{"*a ", Tag::Emphasis}, {"x*a ", Tag::Emphasis},
                                                  {"**a ", Tag::Strong}};
  for (const auto& [opening, tag] : openings) {
    const std::string closing = "e" + std::string(tag == Tag::Strong ? 2 : 1, '*');
    auto paragraph = [&](int lines) {
      std::string body = opening;
      for (int i = 0; i < lines; ++i) body += "b _c_ d\n";
      return body + closing;
    };
    // The outer pair's events (the first Start and the last End of its tag),
    // as "start-end".
    auto outer = [&](const std::string& body) {
      std::string found;
      const std::vector<Event> events = prepare_events(body);
      for (const Event& e : events) {
        if (e.tag == tag && e.kind == EventKind::Start) {
          found = std::to_string(e.start) + "-" + std::to_string(e.end);
          break;
        }
      }
      for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (it->tag == tag && it->kind == EventKind::End) {
          found += " " + std::to_string(it->start) + "-" + std::to_string(it->end);
          break;
        }
      }
      return found;
    };
    const std::string short_one = paragraph(2), long_one = paragraph(20000);
    const std::size_t shift = long_one.size() - short_one.size();
    std::string expected = outer(short_one);
    ASSERT_FALSE(expected.empty()) << opening;
    // Only the end moves: the events end where the pair ends.
    auto moved = [shift](std::string text) {
      std::size_t at = 0;
      while ((at = text.find('-', at)) != std::string::npos) {
        std::size_t end = at + 1;
        while (end < text.size() && text[end] != ' ') ++end;
        const std::string number = std::to_string(std::stoul(text.substr(at + 1, end - at - 1)) + shift);
        text.replace(at + 1, end - at - 1, number);
        at += 1 + number.size();
      }
      return text;
    };
    EXPECT_EQ(outer(long_one), moved(expected)) << opening;
  }
}

TEST(MarkdownPrepare, RejectedLinksShowTheirSource) {
  const PrepCase cases[] = {
      {"[a *b*](javascript:x)", "<p>[a <em>b</em>](javascript:x)</p>"},
      {"x [a](JavaScript:y \"t\") z", "<p>x [a](JavaScript:y \"t\") z</p>"},
      {"<javascript:alert(1)>", "<p><javascript:alert(1)></p>"},
      {"![x](vbscript:y)", "<p>![x](vbscript:y)</p>"},
      {"[ok](https://x.example)", "<p><a>ok</a></p>"},
      {"![p](data:image/png;base64,AA)", "<p><img>p</img></p>"},
      {"[r]\n\n[r]: file:///etc", "<p>[r]</p>"},
  };
  for (const PrepCase& c : cases) EXPECT_EQ(describe(prepare_events(c.source)), c.expected) << c.source;
}

// A table's start and end events over the whole slice, as the parser gives them.
std::vector<Event> table_events(std::size_t start, std::size_t end) {
  Event open;
  open.kind = EventKind::Start;
  open.tag = Tag::Table;
  open.start = start;
  open.end = end;
  Event close = open;
  close.kind = EventKind::End;
  return {open, close};
}

TEST(MarkdownPrepare, TableCheck) {
  const std::pair<std::string, bool> cases[] = {
      {"| a | b |\n|---|:-:|\n", true},
      {"| a | b |\n- --|---|\n", false},
      {"a b\n|---|\n", false},
      {"| a | b |\n|--|--|--|\n", false},
      {"| a |\n|::-|\n", false},
      {"| a |\n|-:-|\n", false},
      {"| a |\n|:-:|\n", true},
      {"| a |\n|-|\n", true},
      {"| a |\n|:--|\n", true},
      {"| a |\n| - |\n", true},
      {"| a |\n|- |\n", true},
      {"| a\\|b |\n|---|\n", true},
      {"| a\\|b |\n|---|---|\n", false},
      {"a|b\r\n-|-\r\n", true},
      {"|a|\n", false},
      {"| a | b |\n|---||---|\n", false},
  };
  for (const auto& [slice, valid] : cases) {
    const std::string source = "intro\n\n" + slice;
    std::vector<Event> out = reject_invalid_tables(table_events(7, source.size()), source);
    ASSERT_FALSE(out.empty()) << slice;
    EXPECT_EQ(out.front().tag == Tag::Table && out.front().kind == EventKind::Start, valid) << slice;
    if (!valid) {
      // The slice is read again as ordinary Markdown, ranges back in the source.
      EXPECT_EQ(out.front().tag, Tag::Paragraph) << slice;
      EXPECT_EQ(out.front().start, 7u) << slice;
      for (const Event& e : out) EXPECT_NE(e.tag == Tag::Table && e.kind != EventKind::Text, true) << slice;
    }
  }
}

TEST(MarkdownPrepare, TablesInsideContainersAreNotChecked) {
  const std::string source = "> | a |\n> |--|--|\n";
  Event quote;
  quote.kind = EventKind::Start;
  quote.tag = Tag::BlockQuote;
  quote.end = source.size();
  Event quote_end = quote;
  quote_end.kind = EventKind::End;
  std::vector<Event> events{quote};
  for (Event& e : table_events(2, source.size())) events.push_back(e);
  events.push_back(quote_end);
  const std::vector<Event> out = reject_invalid_tables(events, source);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[1].tag, Tag::Table);
}

TEST(MarkdownPrepare, PunctuationClass) {
  EXPECT_TRUE(is_punct_char(U'!'));
  EXPECT_TRUE(is_punct_char(U'~'));
  EXPECT_FALSE(is_punct_char(U'a'));
  EXPECT_FALSE(is_punct_char(U'5'));
  EXPECT_TRUE(is_punct_char(U'\u00BF'));   // inverted question mark
  EXPECT_TRUE(is_punct_char(U'\u20AC'));   // euro sign (a symbol)
  EXPECT_FALSE(is_punct_char(U'\u00E9'));  // letter
  EXPECT_FALSE(is_punct_char(U'\u0663'));  // Arabic-Indic digit
  EXPECT_FALSE(is_punct_char(U'\u00A0'));  // white space
  EXPECT_FALSE(is_punct_char(U'\u0085'));  // control
}


// Events handed to a sink may read their text where it stands in the source;
// events collected into a list hold their own, and keep it once the source is
// gone. Both give the same texts, through every pass: escapes and entities
// between plain text, "~~" pairs cut out of a text, code lines that meet in
// the source and lines that do not (indentation, quote bars, "\r\n"), a table
// parsed again alone, a refused link shown as its source, U+0000.
TEST(MarkdownPrepare, HandedOnEventsReadTheSourceAndListedOnesHoldTheirText) {
  const std::string_view docs[] = {
      "plain words and more words\nand a second line\n",
      "a \\* escaped &amp; entity ~~struck~~ tail ~~~x~~~ end\n",
      "```\nline one\nline two\n```\n",
      "    indented\n      code\n\n    more\n",
      "> ```\n> quoted\n> code\n> ```\n",
      "| a | b |\n|---|\n| c | d |\n",
      "[x](javascript:y) and <https://ok.example> ~~a~~ [ok](/p) *em ~~s~~*\n",
      "a\r\n```\r\nx\r\ny\r\n```\r\n",
      std::string_view("x\0y ~~z~~ w\n", 12),
      "- item ~~one~~\n  - nested `code` &copy;\n\n  para\n",
  };
  struct Seen {
    EventKind kind;
    Tag tag;
    std::string text;
    std::size_t start, end;
    bool operator==(const Seen&) const = default;
  };
  struct Record final : EventSink {
    std::string_view source;
    std::vector<Seen> seen;
    std::size_t slices = 0;
    bool outside = false;
    void event(Event&& e) override {
      if (e.slice.data() != nullptr) {
        ++slices;
        outside = outside || e.slice.data() < source.data() ||
                  e.slice.data() + e.slice.size() > source.data() + source.size();
      }
      seen.push_back({e.kind, e.tag, std::string(e.view()), e.start, e.end});
    }
  };
  auto listed = [](const std::vector<Event>& events) {
    std::vector<Seen> out;
    for (const Event& e : events) {
      EXPECT_EQ(e.slice.data(), nullptr);
      out.push_back({e.kind, e.tag, e.text, e.start, e.end});
    }
    return out;
  };
  std::size_t slices = 0;
  for (const std::string_view doc : docs) {
    const std::string label(doc);
    std::string source(doc);
    Record prepared;
    prepared.source = source;
    prepare_events(source, prepared);
    Record parsed;
    parsed.source = source;
    ParserOptions tables;
    tables.tables = true;
    parse_events(source, tables, parsed);
    const std::vector<Event> prepared_list = prepare_events(source);
    const std::vector<Event> parsed_list = parse_events(source, tables);
    // The lists outlive what their source held.
    source.assign(source.size(), '#');
    EXPECT_FALSE(prepared.outside || parsed.outside) << label;
    EXPECT_EQ(listed(prepared_list), prepared.seen) << label;
    EXPECT_EQ(listed(parsed_list), parsed.seen) << label;
    slices += prepared.slices + parsed.slices;
  }
  EXPECT_GT(slices, 0u);
}
// ---- Parsing into blocks ----

std::vector<Block> parse_default(std::string_view source) { return parse(source, MarkdownOptions{}); }

TEST(MarkdownParse, HeadingsAndEmphasis) {
  EXPECT_TRUE(parse_default("").empty());
  {
    const std::vector<Block> blocks = parse_default("# Title");
    ASSERT_EQ(blocks.size(), 1u);
    const TextBlock* t = blocks[0].get<TextBlock>();
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->heading);
    EXPECT_EQ(t->level, 1);
    EXPECT_EQ(t->text.justify(), Justify::Center);
    EXPECT_EQ(t->text.plain(), "Title");
    ASSERT_EQ(t->text.spans().size(), 1u);
    EXPECT_EQ(t->text.spans()[0].style, StyleType(Style::parse("bold underline").value()));
  }
  {
    MarkdownOptions o;
    o.style = Style::parse("red").value();
    const std::vector<Block> blocks = parse("# Title", o);
    EXPECT_EQ(blocks[0].get<TextBlock>()->text.spans()[0].style,
              StyleType(Style::parse("red bold underline").value()));
  }
  {
    const std::vector<Block> t_blocks = parse_default("###### x");
    const TextBlock* t = t_blocks[0].get<TextBlock>();
    EXPECT_EQ(t->level, 6);
    EXPECT_EQ(t->text.justify(), Justify::Left);
    EXPECT_EQ(t->text.spans()[0].style, StyleType(Style::parse("dim").value()));
  }
  {
    const std::vector<Block> t_blocks = parse_default("**a** b");
    const TextBlock* t = t_blocks[0].get<TextBlock>();
    EXPECT_EQ(t->text.plain(), "a b");
    ASSERT_EQ(t->text.spans().size(), 1u);
    EXPECT_EQ(t->text.spans()[0].end, 1u);
    EXPECT_EQ(t->text.spans()[0].style, StyleType(Style::parse("bold").value()));
    EXPECT_EQ(t->text.justify(), Justify::Left);
  }
  {
    const std::vector<Block> t_blocks = parse_default("`x`");
    const TextBlock* t = t_blocks[0].get<TextBlock>();
    EXPECT_EQ(t->text.plain(), "x");
    EXPECT_EQ(t->text.spans()[0].style, StyleType(Style::parse("bold cyan on black").value()));
  }
  {
    const std::vector<Block> t_blocks = parse_default("a\nb  \nc");
    const TextBlock* t = t_blocks[0].get<TextBlock>();
    EXPECT_EQ(t->text.plain(), "a b\nc");
  }
  {
    const std::vector<Block> t_blocks = parse_default("~~a~~ b");
    const TextBlock* t = t_blocks[0].get<TextBlock>();
    EXPECT_EQ(t->text.spans()[0].style, StyleType(Style::parse("strike").value()));
    EXPECT_EQ(t->text.spans()[0].end, 1u);
  }
}

TEST(MarkdownParse, ListsQuotesCodeAndHtml) {
  {
    const std::vector<Block> blocks = parse_default("- a\n- b");
    ASSERT_EQ(blocks.size(), 1u);
    const List* l = blocks[0].get<List>();
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->items.size(), 2u);
    EXPECT_FALSE(l->number(0));
    std::vector<Block> made;
    ASSERT_EQ(l->items.blocks(1, made).size(), 1u);
    EXPECT_EQ(l->items.blocks(1, made)[0].get<TextBlock>()->text.plain(), "b");
  }
  for (const auto& [source, first] : {std::pair{"7. x\n8. y", 7}, std::pair{"0. x\n1. y", 0}}) {
    const std::vector<Block> l_blocks = parse_default(source);
    const List* l = l_blocks[0].get<List>();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->number(0), static_cast<std::uint64_t>(first));
    EXPECT_EQ(l->number(1), static_cast<std::uint64_t>(first + 1));
  }
  {
    const std::vector<Block> l_blocks = parse_default("-\n");
    const List* l = l_blocks[0].get<List>();
    ASSERT_EQ(l->items.size(), 1u);
    std::vector<Block> made;
    ASSERT_EQ(l->items.blocks(0, made).size(), 1u);
    EXPECT_EQ(l->items.blocks(0, made)[0].get<TextBlock>()->text.plain(), "");
  }
  {
    const std::vector<Block> q_blocks = parse_default("> q");
    const Quote* q = q_blocks[0].get<Quote>();
    ASSERT_NE(q, nullptr);
    const TextBlock* t = q->blocks[0].get<TextBlock>();
    const Style magenta = Style::parse("magenta").value();
    EXPECT_EQ(t->text.style(), StyleType(magenta));
    EXPECT_EQ(t->text.spans()[0].style, StyleType(magenta));
  }
  {
    const std::vector<Block> c_blocks = parse_default("```py extra\nx = 1\n```");
    const Code* c = c_blocks[0].get<Code>();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->language, "py");
    EXPECT_EQ(c->code, "x = 1");
    const std::vector<Block> indented_blocks = parse_default("    x = 1\n");
    const Code* indented = indented_blocks[0].get<Code>();
    ASSERT_NE(indented, nullptr);
    EXPECT_EQ(indented->language, "");
    EXPECT_EQ(indented->code, "x = 1");
  }
  {
    // An HTML block of tags alone stays an empty block; one with text is
    // read as the text it shows.
    const std::vector<Block> blocks = parse_default("a\n\n<div>\n<img src=x alt=\"\">\n</div>\n\nb");
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_TRUE(blocks[1].is<Html>());
    const std::vector<Block> shown = parse_default("a\n\n<div>\nshown\n</div>\n\nb");
    ASSERT_EQ(shown.size(), 3u);
    ASSERT_TRUE(shown[1].is<TextBlock>());
    EXPECT_EQ(shown[1].get<TextBlock>()->text.plain(), "shown");
    EXPECT_EQ(parse_default("a <b>c</b>")[0].get<TextBlock>()->text.plain(), "a c");
  }
}

TEST(MarkdownParse, NestingStopsAtTwentyContainers) {
  std::string source;
  for (int i = 0; i < 25; ++i) source += "> ";
  source += "deep";
  std::vector<Block> blocks = parse_default(source);
  int depth = 0;
  const std::vector<Block>* level = &blocks;
  const TextBlock* text = nullptr;
  while (!level->empty()) {
    if (const Quote* q = (*level)[0].get<Quote>()) {
      ++depth;
      level = &q->blocks;
    } else {
      text = (*level)[0].get<TextBlock>();
      break;
    }
  }
  EXPECT_EQ(depth, 20);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text.plain(), "deep");

  std::string items;
  for (int i = 0; i < 30; ++i) items += std::string(static_cast<std::size_t>(2 * i), ' ') + "- x\n";
  EXPECT_FALSE(parse_default(items).empty());
}

// An image stands in the text that holds it: its marker and alt text (the
// alt's source, else the file name), in a paragraph, a heading, a list item
// or a table cell, where it is.
TEST(MarkdownParse, Images) {
  const std::string image = "\xF0\x9F\x8C\x86 ";
  auto only_text = [](const std::vector<Block>& blocks) {
    return blocks.size() == 1 && blocks[0].is<TextBlock>() ? blocks[0].get<TextBlock>()->text.plain() : "?";
  };
  EXPECT_EQ(only_text(parse_default("a ![b](c.png) d")), "a " + image + "b d");
  EXPECT_EQ(only_text(parse_default("![](dir/pic.png)")), image + "pic.png");
  EXPECT_EQ(only_text(parse_default("![*x*](p.png)")), image + "*x*");
  EXPECT_EQ(only_text(parse_default("![a](a.png)![b](b.png)")), image + "a " + image + "b");
  EXPECT_EQ(only_text(parse_default("![two\nlines](p.png)")), image + "two lines");
  // A word written right after an image keeps apart from its alt text;
  // punctuation, closing marks and white space stay as written.
  for (const auto& [source, shown] : std::initializer_list<std::pair<const char*, std::string>>{
           {"![logo](l.png)Name", image + "logo Name"},
           {"see ![](dir/p.png)then", "see " + image + "p.png then"},
           {"![a][r]b\n\n[r]: x.png", image + "a b"},
           {"![a](x.png)**b**", image + "a b"},
           {"**![a](x.png)** next", image + "a next"},
           {"![a](x.png)[l](u)", image + "a l"},
           {"x ![a](p.png). End", "x " + image + "a. End"},
           {"(![a](p.png))", "(" + image + "a)"},
       }) {
    EXPECT_EQ(only_text(parse_default(source)), shown) << source;
  }
  {
    const std::vector<Block> blocks = parse_default("| a |\n|---|\n| ![](i.png)alpha |");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].get<Table>()->rows.cell(0, 0).plain(), image + "i.png alpha");
  }
  {
    const std::vector<Block> blocks = parse_default("- x ![i](i.png)");
    ASSERT_EQ(blocks.size(), 1u);
    const ListItems& items = blocks[0].get<List>()->items;
    ASSERT_EQ(items.size(), 1u);
    std::vector<Block> made;
    EXPECT_EQ(items.blocks(0, made)[0].get<TextBlock>()->text.plain(), "x " + image + "i");
  }
  {
    const std::vector<Block> blocks = parse_default("| a |\n|---|\n| ![c](c.png) d |");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].get<Table>()->rows.cell(0, 0).plain(), image + "c d");
  }
  {
    const std::vector<Block> im_blocks = parse_default("![i](https://x.example/i.png)");
    const TextBlock* im = im_blocks[0].get<TextBlock>();
    ASSERT_NE(im, nullptr);
    bool linked = false;
    for (const Span& s : im->text.spans()) {
      if (const Style* st = s.style.as_style(); st && st->link()) linked = *st->link() == "https://x.example/i.png";
    }
    EXPECT_TRUE(linked);
  }
}

// The document's blocks are gathered in pieces and handed over as one list,
// with room kept for as many as the parser found: a document of more blocks
// (images split their paragraphs) or of other kinds keeps every block in order.
TEST(MarkdownParse, LongDocumentsKeepEveryBlockInOrder) {
  const char* units[] = {
      "a ![b](c.png) d ![e][f]\n\n[f]: e.png\n\n",
      "# [r] heading\n\n| h | i |\n|---|--:|\n| [r] | 2 |\n\n[r]: /r\n\n",
      "- one\n  > quoted\n  > 1. deep\n- two\n\n> q\n\n```py\nx\n```\n\n<div>\n*t*\n</div>\n\n---\n\n",
  };
  for (const char* unit : units) {
    const std::vector<Block> one = parse_default(unit);
    ASSERT_FALSE(one.empty()) << unit;
    std::string whole;
    const std::size_t copies = 2 * 1024 / one.size() + 3;
    for (std::size_t i = 0; i < copies; ++i) whole += unit;
    const std::vector<Block> all = parse_default(whole);
    ASSERT_EQ(all.size(), copies * one.size()) << unit;
    for (std::size_t i = 0; i < all.size(); ++i) {
      const Block& want = one[i % one.size()];
      ASSERT_EQ(all[i].value.index(), want.value.index()) << unit << " block " << i;
      if (const TextBlock* t = want.get<TextBlock>()) {
        ASSERT_EQ(all[i].get<TextBlock>()->text.plain(), t->text.plain()) << unit << " block " << i;
      }
      if (const Image* im = want.get<Image>()) {
        ASSERT_EQ(all[i].get<Image>()->text.plain(), im->text.plain()) << unit << " block " << i;
      }
    }
  }
}

TEST(MarkdownParse, Links) {
  MarkdownOptions off;
  off.hyperlinks = false;
  {
    const std::vector<Block> t_blocks = parse("[a](https://x.example/p q)", off);
    const TextBlock* t = t_blocks[0].get<TextBlock>();
    ASSERT_NE(t, nullptr);
    // Not a link at all (a space in an inline destination), so plain text.
    EXPECT_EQ(t->text.plain(), "[a](https://x.example/p q)");
  }
  {
    const std::vector<Block> t_blocks = parse("[a](<https://x.example/p q>)", off);
    const TextBlock* t = t_blocks[0].get<TextBlock>();
    EXPECT_EQ(t->text.plain(), "a (https://x.example/p%20q)");
    ASSERT_EQ(t->text.spans().size(), 2u);
    EXPECT_EQ(t->text.spans()[0].style, StyleType(Style::parse("bright_blue").value()));
    EXPECT_EQ(t->text.spans()[1].start, 3u);
    EXPECT_EQ(t->text.spans()[1].style, StyleType(Style::parse("underline blue").value()));
  }
  {
    const std::vector<Block> t_blocks = parse_default("[a](https://x.example)");
    const TextBlock* t = t_blocks[0].get<TextBlock>();
    EXPECT_EQ(t->text.plain(), "a");
    EXPECT_EQ(t->text.spans()[0].style,
              StyleType(Style::parse("underline blue").value().with_link("https://x.example")));
  }
  {
    // An autolink shows its destination as display text, links to the ASCII form.
    const std::vector<Block> t_blocks = parse_default("<https://xn--bcher-kva.example/%C3%BC>");
    const TextBlock* t = t_blocks[0].get<TextBlock>();
    EXPECT_EQ(t->text.plain(), "https://b\xC3\xBC" "cher.example/\xC3\xBC");
    EXPECT_EQ(*t->text.spans()[0].style.as_style()->link(), "https://xn--bcher-kva.example/%C3%BC");
  }
  {
    // Escaped control characters in an autolink stay escaped in the shown text.
    const std::vector<Block> t_blocks = parse_default("<https://x.example/%1B[2J%1b]8;;>");
    const TextBlock* t = t_blocks[0].get<TextBlock>();
    EXPECT_EQ(t->text.plain(), "https://x.example/%1B[2J%1B]8;;");
  }
  {
    const std::vector<Block> t_blocks = parse_default("<me@x.example>");
    const TextBlock* t = t_blocks[0].get<TextBlock>();
    EXPECT_EQ(*t->text.spans()[0].style.as_style()->link(), "mailto:me@x.example");
  }
}

TEST(MarkdownParse, Tables) {
  const std::vector<Block> blocks = parse_default("| a | b | c |\n|:-:|-:|:-|\n| 1 | 2 | 3 |\n| **4** |");
  ASSERT_EQ(blocks.size(), 1u);
  const Table* t = blocks[0].get<Table>();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->alignments, (std::vector<Justify>{Justify::Center, Justify::Right, Justify::Left}));
  ASSERT_EQ(t->header.size(), 3u);
  EXPECT_EQ(t->header[1]->plain(), "b");
  ASSERT_EQ(t->rows.rows(), 2u);
  EXPECT_EQ(t->rows.columns(1), 3u);
  EXPECT_EQ(t->rows.cell(1, 0).plain(), "4");
  EXPECT_EQ(t->rows.cell(1, 0).spans()[0].style, StyleType(Style::parse("bold").value()));
}

// Cells come back equal to those pushed, whatever they hold: spans of many
// styles (more than the short search looks at), empty spans, wide
// characters, a base style or a setting (kept whole), rows without cells.
TEST(MarkdownTableCells, GiveBackTheCellsPushed) {
  std::vector<std::vector<Text>> rows;
  for (int r = 0; r < 60; ++r) {
    std::vector<Text> row;
    for (int c = 0; c < r % 4; ++c) {
      Text t;
      t.append("cell ");
      t.append(std::to_string(r) + "\xE4\xB8\xAD", Style::parse(r % 2 ? "bold" : "italic").value());
      t.append(" link", Style().with_link("https://e.example/" + std::to_string(r)));
      t.stylize(Style::parse("red").value(), 2, 2);
      if (c == 2) t.set_base_style(Style::parse("blue").value());
      if (c == 1 && r % 3 == 0) t.set_justify(Justify::Right);
      row.push_back(std::move(t));
    }
    rows.push_back(std::move(row));
  }
  rows.emplace_back();
  rows.back().push_back(Text());
  TableCells cells;
  for (const std::vector<Text>& row : rows) {
    for (const Text& t : row) cells.push(t);
    cells.end_row();
  }
  cells.shrink_to_fit();
  ASSERT_EQ(cells.rows(), rows.size());
  EXPECT_EQ(cells.widest(), 3u);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    ASSERT_EQ(cells.columns(r), rows[r].size()) << r;
    for (std::size_t c = 0; c < rows[r].size(); ++c) EXPECT_EQ(cells.cell(r, c), rows[r][c]) << r << " " << c;
  }
  EXPECT_EQ(TableCells().widest(), 0u);
}

// Items of one plain paragraph or heading, or of such a paragraph and a list
// of such paragraphs, are kept compactly, so are items of text blocks, quotes,
// lists, code blocks, rules, empty HTML blocks and tables nested in any way,
// any other whole; each is given back as pushed, in any order, into a vector
// that held another item's blocks (a paragraph's unused level comes back as 1).
TEST(MarkdownListItems, GiveBackTheItemsPushed) {
  auto paragraph = [](const std::string& plain, std::optional<Justify> justify = Justify::Left) {
    Text t;
    t.append(plain.substr(0, plain.size() / 2));
    t.append(plain.substr(plain.size() / 2), Style::parse("bold").value());
    t.stylize(Style().with_link("https://e.example/" + plain), 0, plain.size());
    t.stylize(Style::parse("red").value(), 1, 1);
    t.set_justify(justify);
    return Block{TextBlock{false, 1, std::move(t)}};
  };
  auto quoted = [&](std::vector<Block> blocks, bool after_block) {
    for (Block& b : blocks) {
      if (TextBlock* t = std::get_if<TextBlock>(&b.value)) t->text.set_base_style(Style::parse("magenta").value());
    }
    return Block{Quote{after_block, std::move(blocks), nullptr}};
  };
  auto list_of = [](std::vector<std::vector<Block>> of, std::optional<std::uint64_t> start = std::nullopt) {
    List l;
    l.start = start;
    for (std::vector<Block>& item : of) l.items.push(std::move(item));
    return Block{std::move(l)};
  };
  auto code = [](std::string language, std::string text, std::optional<std::string> theme = std::nullopt) {
    Code c;
    c.language = std::move(language);
    c.code = std::move(text);
    c.theme = std::move(theme);
    return Block{std::move(c)};
  };
  auto table_of = [](std::vector<std::string> header, std::vector<std::vector<std::string>> rows) {
    Table t;
    for (const std::string& h : header) {
      Text cell;
      cell.append(h, Style::parse("bold").value());
      t.header.push_back(std::make_shared<const Text>(std::move(cell)));
      t.alignments.push_back(t.alignments.size() % 2 ? Justify::Right : Justify::Center);
    }
    for (const std::vector<std::string>& row : rows) {
      for (const std::string& c : row) {
        Text cell(c);
        if (c == "styled") cell.set_base_style(Style::parse("red").value());
        t.rows.push(cell);
      }
      t.rows.end_row();
    }
    return Block{std::move(t)};
  };
  std::vector<std::vector<Block>> items;
  for (int i = 0; i < 57; ++i) {
    std::vector<Block> item;
    const std::string plain = "item " + std::to_string(i) + " \xE4\xB8\xAD\xE6\x96\x87\t\xF0\x9F\x98\x80";
    const std::string ascii = "item " + std::to_string(i) + "\tof the list";
    switch (i < 40 ? i % 10 : i) {
      case 40:  // a paragraph and a quote
        item.push_back(paragraph(ascii));
        item.push_back(quoted({paragraph("q")}, true));
        break;
      case 41:  // a quote of a paragraph, a quote and a list
        item.push_back(quoted({paragraph(ascii), quoted({paragraph("qq", std::nullopt)}, false),
                               list_of({{paragraph("a")}, {paragraph("b"), Block{Rule{}}}})},
                              false));
        break;
      case 42:  // lists nested three deep
        item.push_back(paragraph(ascii));
        item.push_back(list_of({{paragraph("b"), list_of({{paragraph("c")}, {paragraph("d")}}, 4)},
                                {paragraph("e"), list_of({{paragraph("f"), quoted({paragraph("g")}, true)}})}}));
        break;
      case 43:  // a code block and an empty HTML block
        item.push_back(paragraph(ascii));
        item.push_back(code("py", "x = 1\n\ty"));
        item.push_back(Block{Html{}});
        break;
      case 44:  // two paragraphs and a heading
        item.push_back(paragraph(ascii));
        item.push_back(paragraph("second", Justify::Center));
        item.push_back(Block{TextBlock{true, 2, Text("h")}});
        break;
      case 45: {  // a list holding an item of a table without a header
        item.push_back(paragraph(ascii));
        Table table;
        table.rows.push(Text("cell"));
        table.rows.end_row();
        item.push_back(list_of({{paragraph("a")}, {Block{std::move(table)}}}));
        break;
      }
      case 46: {  // a quote holding a table
        Table table;
        table.header.push_back(std::make_shared<const Text>(Text("h")));
        item.push_back(quoted({paragraph(ascii), Block{std::move(table)}}, false));
        break;
      }
      case 47:  // a code block of another theme than the first
        item.push_back(paragraph(ascii));
        item.push_back(code("", "y", "monokai"));
        break;
      case 48:  // a quote alone
        item.push_back(quoted({paragraph(ascii)}, true));
        break;
      case 49:  // four deep, quotes at the bottom, an ordered list of a large start
        item.push_back(list_of(
            {{paragraph("a"), list_of({{paragraph("b"), list_of({{quoted({paragraph("c")}, false)}}, 8)}})}},
            9'000'000'000));
        break;
      case 50:  // an empty list
        item.push_back(paragraph(ascii));
        item.push_back(list_of({}));
        break;
      case 51:  // a list of items kept as nodes, and of a code block (as the first one's)
        item.push_back(paragraph(ascii));
        item.push_back(list_of({{paragraph("a"), quoted({paragraph("q")}, true)}, {code("py", "z")}}));
        break;
      case 52:  // a paragraph and tables, one of no rows
        item.push_back(paragraph(ascii));
        item.push_back(table_of({"a", "b \xE4\xB8\xAD"}, {{"1", "styled"}, {}, {"x", "y", "z"}}));
        item.push_back(table_of({"h"}, {}));
        break;
      case 53: {  // a table, then a block that keeps the item whole
        item.push_back(table_of({"lost"}, {{"gone"}}));
        Block b = paragraph(ascii);
        std::get<TextBlock>(b.value).early.add(Span{0, 2, Style::parse("italic").value()});
        item.push_back(std::move(b));
        break;
      }
      case 54:  // lists of items holding tables, in a quote
        item.push_back(quoted({list_of({{paragraph("a"), table_of({"t"}, {{"1"}})},
                                        {list_of({{table_of({"u", "v"}, {{"2", "3"}})}})}})},
                              true));
        break;
      case 55: {  // a table with a header cell missing
        Block b = table_of({"a"}, {{"1"}});
        std::get<Table>(b.value).header.push_back(nullptr);
        item.push_back(std::move(b));
        break;
      }
      case 56:  // a table after the one kept whole
        item.push_back(table_of({"after"}, {{"r"}}));
        break;
      case 1:  // a heading
        item.push_back(Block{TextBlock{true, 3, Text(plain)}});
        break;
      case 2:  // two blocks
        item.push_back(paragraph(plain));
        item.push_back(Block{Rule{}});
        break;
      case 3: {  // a base style
        Block b = paragraph(plain);
        std::get<TextBlock>(b.value).text.set_base_style(Style::parse("magenta").value());
        item.push_back(std::move(b));
        break;
      }
      case 4:  // another justification
        item.push_back(paragraph(plain, Justify::Full));
        break;
      case 5: {  // compact spans of its own
        Block b = paragraph(plain);
        std::get<TextBlock>(b.value).early.add(Span{0, 2, Style::parse("italic").value()});
        item.push_back(std::move(b));
        break;
      }
      case 6:  // nothing
        break;
      case 7: {  // an empty paragraph
        Text empty;
        empty.set_justify(Justify::Left);
        item.push_back(Block{TextBlock{false, 1, std::move(empty)}});
        break;
      }
      case 8: {  // no spans
        Text bare(plain);
        bare.set_justify(Justify::Left);
        item.push_back(Block{TextBlock{false, 1, std::move(bare)}});
        break;
      }
      case 9: {  // a paragraph and a list: of paragraphs, of other items, of another justification
        item.push_back(paragraph(plain));
        List sub;
        if (i % 20 == 9) sub.start = 7;
        for (int k = 0; k < 1 + i % 3; ++k) sub.items.push({paragraph(plain + std::to_string(k))});
        if (i == 19) sub.items.push({Block{TextBlock{true, 2, Text(plain)}}});
        if (i == 29) sub.items.push({paragraph(plain, Justify::Right)});
        item.push_back(Block{std::move(sub)});
        break;
      }
      default:
        item.push_back(paragraph(plain));
        break;
    }
    items.push_back(std::move(item));
  }
  ListItems list;
  for (const std::vector<Block>& item : items) list.push(std::vector<Block>(item));
  list.shrink_to_fit();
  ASSERT_EQ(list.size(), items.size());
  std::function<void(const std::vector<Block>&, const std::vector<Block>&, std::size_t)> same =
      [&](const std::vector<Block>& got, const std::vector<Block>& wanted, std::size_t i) {
        ASSERT_EQ(got.size(), wanted.size()) << i;
        for (std::size_t b = 0; b < got.size(); ++b) {
          ASSERT_EQ(got[b].value.index(), wanted[b].value.index()) << i;
          if (const List* want = wanted[b].get<List>()) {
            const List* have = got[b].get<List>();
            EXPECT_EQ(have->start, want->start) << i;
            ASSERT_EQ(have->items.size(), want->items.size()) << i;
            std::vector<Block> made_have, made_want;
            for (std::size_t k = 0; k < want->items.size(); ++k)
              same(have->items.blocks(k, made_have), want->items.blocks(k, made_want), i);
          }
          if (const Quote* want = wanted[b].get<Quote>()) {
            const Quote* have = got[b].get<Quote>();
            EXPECT_EQ(have->after_block, want->after_block) << i;
            same(have->blocks, want->blocks, i);
          }
          if (const Code* want = wanted[b].get<Code>()) {
            const Code* have = got[b].get<Code>();
            EXPECT_EQ(have->language, want->language) << i;
            EXPECT_EQ(have->code, want->code) << i;
            EXPECT_EQ(have->theme, want->theme) << i;
            EXPECT_EQ(have->fence_renderers, want->fence_renderers) << i;
            EXPECT_EQ(have->highlighter, want->highlighter) << i;
          }
          if (const Table* want = wanted[b].get<Table>()) {
            const Table* have = got[b].get<Table>();
            EXPECT_EQ(have->alignments, want->alignments) << i;
            ASSERT_EQ(have->header.size(), want->header.size()) << i;
            for (std::size_t c = 0; c < want->header.size(); ++c) {
              ASSERT_EQ(have->header[c] == nullptr, want->header[c] == nullptr) << i;
              if (want->header[c] != nullptr) {
                EXPECT_EQ(*have->header[c], *want->header[c]) << i;
              }
            }
            ASSERT_EQ(have->rows.rows(), want->rows.rows()) << i;
            for (std::size_t r = 0; r < want->rows.rows(); ++r) {
              ASSERT_EQ(have->rows.columns(r), want->rows.columns(r)) << i;
              for (std::size_t c = 0; c < want->rows.columns(r); ++c)
                EXPECT_EQ(have->rows.cell(r, c), want->rows.cell(r, c)) << i << " " << r << " " << c;
            }
          }
          const TextBlock* want = wanted[b].get<TextBlock>();
          if (want == nullptr) continue;
          const TextBlock* have = got[b].get<TextBlock>();
          EXPECT_EQ(have->heading, want->heading) << i;
          EXPECT_EQ(have->level, want->level) << i;
          EXPECT_EQ(have->text, want->text) << i;
          EXPECT_EQ(have->early.size(), want->early.size()) << i;
        }
      };
  auto check = [&](std::size_t i, std::vector<Block>& made) { same(list.blocks(i, made), items[i], i); };
  std::vector<Block> made;
  for (std::size_t i = 0; i < items.size(); ++i) check(i, made);
  for (std::size_t i = items.size(); i-- > 0;) check(i, made);
  made = items[1];
  check(0, made);
  made = items[5];
  check(8, made);
  made = items[19];
  check(9, made);
  made = items[2];
  check(39, made);
  made = items[42];
  check(41, made);
  check(49, made);
  made = items[52];
  check(56, made);
  check(54, made);

  // A paragraph's level means nothing; one of another level is kept compactly.
  ListItems levels;
  Block third = paragraph("x");
  std::get<TextBlock>(third.value).level = 3;
  levels.push({std::move(third)});
  const std::vector<Block>& got = levels.blocks(0, made);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].get<TextBlock>()->level, 1);
  EXPECT_EQ(got[0].get<TextBlock>()->text, std::get<TextBlock>(paragraph("x").value).text);
}

// A document's paragraphs, headings and images are kept compactly, its
// breaks and empty HTML blocks as their kind, any other block whole (but
// lists, code blocks and quotes among a quote's blocks, kept as list items
// keep them, and tables, kept as their cells); each is given back as pushed, in any order, past the marks
// kept every 64 blocks (a paragraph's unused level comes back as 1).
TEST(MarkdownDocumentBlocks, GiveBackTheBlocksPushed) {
  auto styled = [](const std::string& plain, std::optional<Justify> justify) {
    Text t;
    t.append(plain.substr(0, 3));
    t.append(plain.substr(3), Style::parse("bold").value());
    t.stylize(Style().with_link("https://e.example/" + plain), 0, plain.size());
    t.set_justify(justify);
    return t;
  };
  std::vector<Block> blocks;
  for (int i = 0; i < 150; ++i) {
    const std::string plain = "block " + std::to_string(i) + " ä¸­	";
    switch (i % 15) {
      case 1:
        blocks.push_back(Block{TextBlock{true, 1, styled(plain, Justify::Center)}});
        break;
      case 2:
        blocks.push_back(Block{TextBlock{true, static_cast<std::uint8_t>(2 + i % 5), styled(plain, Justify::Left)}});
        break;
      case 3:  // a heading of another justification, or of none
        blocks.push_back(Block{TextBlock{true, 6, styled(plain, i % 2 ? std::optional<Justify>(Justify::Right)
                                                                       : std::nullopt)}});
        break;
      case 4: {  // a heading with compact spans of its own
        TextBlock t{true, 2, styled(plain, Justify::Left)};
        t.early.add(Span{0, 2, Style::parse("italic").value()});
        blocks.push_back(Block{std::move(t)});
        break;
      }
      case 5:
        blocks.push_back(Block{Image{i % 2 == 0, styled(plain, std::nullopt)}});
        break;
      case 6:  // an image with a justification is kept whole
        blocks.push_back(Block{Image{true, styled(plain, Justify::Left)}});
        break;
      case 7:
        blocks.push_back(Block{Rule{}});
        break;
      case 8:
        blocks.push_back(Block{Html{}});
        break;
      case 9: {
        Code code;
        code.code = plain;
        blocks.push_back(Block{std::move(code)});
        break;
      }
      case 10: {
        Quote quote{true, {}, nullptr};
        quote.blocks.push_back(Block{TextBlock{false, 1, styled(plain, Justify::Left)}});
        blocks.push_back(Block{std::move(quote)});
        break;
      }
      case 11:  // another justification, or a base style: kept whole
        blocks.push_back(Block{TextBlock{false, 1, styled(plain, Justify::Full)}});
        break;
      case 12: {
        Text t = styled(plain, Justify::Left);
        t.set_base_style(Style::parse("magenta").value());
        blocks.push_back(Block{TextBlock{false, 1, std::move(t)}});
        break;
      }
      case 13: {
        Text empty;
        empty.set_justify(Justify::Left);
        blocks.push_back(Block{TextBlock{false, 1, std::move(empty)}});
        break;
      }
      case 0: {
        Table table;
        table.alignments = {Justify::Left, Justify::Right};
        table.header = {std::make_shared<const Text>(styled(plain, std::nullopt)), std::make_shared<const Text>(Text("h"))};
        for (int r = 0; r < 1 + i % 3; ++r) {
          table.rows.push(styled(plain + std::to_string(r), std::nullopt));
          Text based("b");
          based.set_base_style(Style::parse("magenta").value());
          if (r > 0) table.rows.push(based);
          table.rows.end_row();
        }
        blocks.push_back(Block{std::move(table)});
        break;
      }
      case 14: {
        List list;
        list.start = i;
        for (int k = 0; k < 2; ++k) {
          std::vector<Block> item;
          item.push_back(Block{TextBlock{false, 1, styled(plain + std::to_string(k), Justify::Left)}});
          list.items.push(std::move(item));
        }
        blocks.push_back(Block{std::move(list)});
        break;
      }
      default:
        blocks.push_back(Block{TextBlock{false, 1, styled(plain, Justify::Left)}});
        break;
    }
  }
  for (const bool nested : {false, true}) {
    DocumentBlocks document(Justify::Left, nested);
    for (const Block& block : blocks) document.push(Block(block));
    document.shrink_to_fit();
    ASSERT_EQ(document.size(), blocks.size());
    auto check = [&](std::size_t i, const Block& got) {
      const Block& wanted = blocks[i];
      ASSERT_EQ(got.value.index(), wanted.value.index()) << i;
      if (const TextBlock* want = wanted.get<TextBlock>()) {
        const TextBlock* have = got.get<TextBlock>();
        EXPECT_EQ(have->heading, want->heading) << i;
        EXPECT_EQ(have->level, want->level) << i;
        EXPECT_EQ(have->text, want->text) << i;
        EXPECT_EQ(have->early.size(), want->early.size()) << i;
      } else if (const Image* want_image = wanted.get<Image>()) {
        EXPECT_EQ(got.get<Image>()->after_block, want_image->after_block) << i;
        EXPECT_EQ(got.get<Image>()->text, want_image->text) << i;
      } else if (const Code* want_code = wanted.get<Code>()) {
        EXPECT_EQ(got.get<Code>()->code, want_code->code) << i;
      } else if (const Quote* want_quote = wanted.get<Quote>()) {
        EXPECT_EQ(got.get<Quote>()->after_block, want_quote->after_block) << i;
        ASSERT_EQ(got.get<Quote>()->blocks.size(), 1u) << i;
        EXPECT_EQ(got.get<Quote>()->blocks[0].get<TextBlock>()->text, want_quote->blocks[0].get<TextBlock>()->text);
      } else if (const Table* want_table = wanted.get<Table>()) {
        const Table* have = got.get<Table>();
        EXPECT_EQ(have->alignments, want_table->alignments) << i;
        ASSERT_EQ(have->header.size(), want_table->header.size()) << i;
        for (std::size_t c = 0; c < have->header.size(); ++c) EXPECT_EQ(*have->header[c], *want_table->header[c]) << i;
        ASSERT_EQ(have->rows.rows(), want_table->rows.rows()) << i;
        for (std::size_t r = 0; r < have->rows.rows(); ++r) {
          ASSERT_EQ(have->rows.columns(r), want_table->rows.columns(r)) << i;
          for (std::size_t c = 0; c < have->rows.columns(r); ++c)
            EXPECT_EQ(have->rows.cell(r, c), want_table->rows.cell(r, c)) << i;
        }
      } else if (const List* want_list = wanted.get<List>()) {
        const List* have = got.get<List>();
        EXPECT_EQ(have->start, want_list->start) << i;
        ASSERT_EQ(have->items.size(), want_list->items.size()) << i;
        std::vector<Block> made_have, made_want;
        for (std::size_t k = 0; k < have->items.size(); ++k) {
          const std::vector<Block>& h = have->items.blocks(k, made_have);
          const std::vector<Block>& w = want_list->items.blocks(k, made_want);
          ASSERT_EQ(h.size(), 1u) << i;
          EXPECT_EQ(h[0].get<TextBlock>()->text, w[0].get<TextBlock>()->text) << i;
        }
      }
    };
    std::vector<Block> made;
    for (std::size_t i = 0; i < blocks.size(); ++i) check(i, document.block(i, made));
    for (std::size_t i = blocks.size(); i-- > 0;) check(i, document.block(i, made));
    for (std::size_t i = 0; i < blocks.size(); i += 7) check(i, document.at(i));
  }
}

// A quote of more than 64 blocks keeps them compact as the document keeps
// its own; drawn, it gives the lines of the same quote holding them as they
// are, at any width.
TEST(MarkdownRender, QuotesOfManyBlocksDrawAsTheirBlocksWould) {
  const std::string unit =
      "# h *e*\n\npara `c` [l](https://e.example)\n\n---\n\n```py\nx\n```\n\n- a\n* b\n\n<div>\n\n"
      "| t |\n|---|\n| 1 |\n\n> > inner\n\n";
  std::string quoted;
  for (int i = 0; i < 30; ++i) {
    for (std::size_t at = 0; at < unit.size();) {
      const std::size_t nl = unit.find('\n', at);
      quoted += "> " + unit.substr(at, nl + 1 - at);
      at = nl + 1;
    }
  }
  for (const Justify justify : {Justify::Left, Justify::Full}) {
    MarkdownOptions options;
    options.justify = justify;
    const std::vector<Block> blocks = parse(quoted, options);
    ASSERT_EQ(blocks.size(), 1u);
    const Quote* quote = blocks[0].get<Quote>();
    ASSERT_NE(quote, nullptr);
    ASSERT_NE(quote->many, nullptr);
    Quote as_they_are{quote->after_block, {}, nullptr};
    std::vector<Block> made;
    for (std::size_t i = 0; i < quote->many->size(); ++i) as_they_are.blocks.push_back(quote->many->block(i, made));
    ASSERT_GT(as_they_are.blocks.size(), 64u);
    for (const std::size_t width : {80u, 17u, 4u, 2u}) {
      const Console console = make_console(width);
      EXPECT_EQ(render_blocks(blocks, console, console.options(), width, true, std::nullopt),
                render_blocks({Block{as_they_are}}, console, console.options(), width, true, std::nullopt))
          << width;
    }
  }
}

// ---- Rendering ----

std::string render_plain(const Markdown& md, std::size_t width, const Console* console = nullptr) {
  const Console own = make_console(width);
  const Console& c = console ? *console : own;
  return Console::segments_to_plain(md.vorn_render(c, c.options().update_width(width)));
}

// The lines of a plain render, trailing blanks removed, blank lines left out.
std::vector<std::string> shown_lines(const std::string& out) {
  std::vector<std::string> lines = vorn::testing::output_lines(out);
  std::erase_if(lines, [](const std::string& line) { return line.empty(); });
  return lines;
}

// Inline HTML reads as a browser shows it: links keep their address, an
// image without alt text shows its title or file name, block tags separate
// their contents, script and style content is hidden. Each case: the source
// (drawn without hyperlinks), what the output holds, what it must not hold.
TEST(MarkdownRender, InlineHtmlShownWhole) {
  struct Case {
    const char* source;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
  };
  const Case cases[] = {
      {"See <a href=\"https://e.org/docs?a=1&amp;b=2\">the docs</a> here.",
       {"See the docs (https://e.org/docs?a=1&b=2) here."},
       {}},
      {"<a href=\"https://e.org/\">https://e.org/</a> and <a name=\"x\">anchor</a>", {"https://e.org/ and anchor"},
       {"(https"}},
      // An "<a>" left open ends with its paragraph.
      {"An <a href=\"https://e.org/\">open link\n\nnext", {"An open link (https://e.org/)", "next"}, {}},
      {"Logo <img src=\"https://x.org/img/logo.png?v=2\"> and <img src=\"a.png\" title=\"Acme\">.",
       {"Logo \xF0\x9F\x8C\x86 logo.png and \xF0\x9F\x8C\x86 Acme."},
       {}},
      {"<p align=\"center\"><img src=\"https://x.org/sponsor.svg\"></p>", {"\xF0\x9F\x8C\x86 sponsor.svg"}, {}},
      {"Spacer <img src=\"blank.gif\" alt=\"\"> here", {"Spacer  here"}, {"blank.gif"}},
      {"| a | b |\n|---|---|\n| <ul><li>one</li><li>two</li></ul> | <p>c</p><p>d</p> |\n",
       {"one", "two", "c", "d"},
       {"onetwo", "cd"}},
      {"Text <div>a</div><div>b</div> end", {"Text\na\nb\n"}, {"ab"}},
      {"# Head<p>x</p>y", {"Head x y"}, {}},
      {"Text <script>alert(1)</script> and <style>p{}</style> end.", {"Text  and  end."}, {"alert", "p{}"}},
      {"Alias ydlx<sup>b</sup>, x<sup>2</sup>, H<sub>2</sub>O, note<sup>[1]</sup> and a<sub>i,j</sub>",
       {"Alias ydlx\u1d47, x\u00b2, H\u2082O, note^[1] and a_i,j"},
       {}},
      // What a <sup> or <sub> holds stays in its order: code and line ends
      // inside it, a link, an image or a line break ending it.
      {"Run<sup>50% `git log` now</sup> here", {"Run^50% git log now here"}, {"git logRun", "^50%  now"}},
      {"H<sub>2\n2</sub>O", {"H\u2082 \u2082O"}, {}},
      {"Fact<sup>[1](#note)</sup> stands", {"Fact1 (#note) stands"}, {"(#note)1", "(#note)\u00b9"}},
      {"a<sup>b <a href=\"https://e.org/\">c</a></sup> d", {"a\u1d47 c (https://e.org/) d"}, {}},
      {"a<sup>b<br>c</sup>", {"a\u1d47\nc"}, {}},
      {"<p align=\"center\"><a href=\"https://s.org/\"><img src=\"s.svg\" alt=\"Sponsor\"></a>\n"
       "<a href=\"mailto:me@x.org\">me@x.org</a></p>",
       {"\xF0\x9F\x8C\x86 Sponsor (https://s.org/) me@x.org"},
       {"(mailto"}},
      // A script left open hides no more than its paragraph.
      {"a <script> b\n\nnext", {"next"}, {"b"}},
  };
  for (const Case& c : cases) {
    std::string out;
    for (const std::string& line : shown_lines(render_plain(Markdown(c.source).hyperlinks(false), 60)))
      out += line + "\n";
    SCOPED_TRACE(std::string(c.source) + "\n" + out);
    for (const std::string& part : c.shown) EXPECT_NE(out.find(part), std::string::npos) << part;
    for (const std::string& part : c.hidden) EXPECT_EQ(out.find(part), std::string::npos) << part;
  }
  // With hyperlinks the text of an HTML link is the link.
  const Console console = make_console(60);
  std::string linked;
  for (const Segment& s : Markdown("See <a href=\"https://e.org/\">the docs</a>.").vorn_render(console, console.options()))
    if (s.style && s.style->link() && *s.style->link() == "https://e.org/") linked += s.text;
  EXPECT_EQ(linked, "the docs");
  // An address a Markdown link may not have makes no hyperlink: the text
  // shows as ordinary text.
  for (const char* href : {"javascript:alert(1)", " JavaScript:x", "data:text/html,x", "file:///etc/passwd", "vbscript:x"}) {
    const std::string source = std::string("Do <a href=\"") + href + "\">click</a> now.";
    std::string shown;
    for (const Segment& s : Markdown(source).vorn_render(console, console.options())) {
      EXPECT_FALSE(s.style && s.style->link()) << source << ": " << *s.style->link();
      shown += s.text;
    }
    EXPECT_NE(shown.find("Do click now."), std::string::npos) << source;
  }
}

// An HTML block that shows nothing (a comment, a closing tag) adds no blank
// line: the blocks around it are parted by one, at the top and in a list.
TEST(MarkdownRender, HtmlShowingNothingTakesNoRoom) {
  const std::pair<const char*, const char*> cases[] = {
      {"a\n\n<!-- a comment -->\n\nb", "a\n\nb"},
      {"<details><summary>Build</summary>\n\nRun it.\n\n</details>\n\nnext", "Build\n\nRun it.\n\nnext"},
      {"<!-- first -->\n\n# Title\n\n<!-- last -->\n", "Title"},
      {"- a\n\n  <!-- c -->\n\n  b\n", " \u2022 a\n\n   b"},
      // A paragraph of tags that show nothing (an anchor) takes none either.
      {"a\n\n<a id=\"top\"></a>\n\nb", "a\n\nb"},
      {"a\n\n<a name=\"x\"></a><span></span>\n## Title\n", "a\n\nTitle"},
      {"- a\n\n  <a id=\"x\"></a>\n\n  b\n", " \u2022 a\n\n   b"},
      {"a\n\n<a id=\"end\"></a>\n", "a"},
  };
  for (const auto& [source, expect] : cases) {
    std::string out;
    for (std::string line : vorn::testing::output_lines(render_plain(Markdown(source), 30))) {
      // Headings are centred: compare without their margins.
      if (line.find("Title") != std::string::npos) line = "Title";
      out += (out.empty() ? "" : "\n") + line;
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    EXPECT_EQ(out, expect) << source;
  }
}

// Images stand where they are written, as a browser shows them: in their
// link (a badge is its alt text and the link's address, or its hyperlink),
// mid-paragraph, in a heading, a list item or a table cell. Each case: the
// source and its lines drawn without hyperlinks at 60 cells.
TEST(MarkdownRender, ImagesStandWhereTheyAre) {
  using Lines = std::vector<std::string>;
  const std::string im = "\xF0\x9F\x8C\x86 ";
  const std::pair<std::string, Lines> cases[] = {
      {"[![CI](https://x.org/ci.svg)](https://x.org/actions) [![npm](n.svg)](https://npmjs.com/p)",
       {im + "CI (https://x.org/actions) " + im + "npm (https://npmjs.com/p)"}},
      // Badges written side by side read apart.
      {"[![a](a.svg)](https://a.org)[![b](b.svg)](https://b.org)\n![c](c.png)![d](d.png)",
       {im + "a (https://a.org) " + im + "b (https://b.org) " + im + "c " + im + "d"}},
      {"[see ![arrow](a.png) here](https://e.org/)", {"see " + im + "arrow here (https://e.org/)"}},
      {"a ![arrow](a.png) b", {"a " + im + "arrow b"}},
      {"Intro\n\n- one ![i](i.png) two\n- three", {"Intro", " \xE2\x80\xA2 one " + im + "i two", " \xE2\x80\xA2 three"}},
      {"| a | b |\n|---|---|\n| ![x](x.png) | y |", {" a     b", " \xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80", " " + im + "x  y"}},
      {"## ![logo](l.png) Name", {im + "logo Name"}},
      {"> ![q](q.png) quoted", {"\xE2\x96\x8C " + im + "q quoted"}},
  };
  for (const auto& [source, expect] : cases) {
    SCOPED_TRACE(source);
    EXPECT_EQ(shown_lines(render_plain(Markdown(source).hyperlinks(false), 60)), expect);
  }
  // With hyperlinks a badge's text is its link, and an image outside a link
  // links to itself.
  const Console console = make_console(60);
  std::map<std::string, std::string> linked;
  for (const Segment& s :
       Markdown("[![CI](ci.svg)](https://x.org/actions) ![logo](https://x.org/l.png)").vorn_render(console, console.options()))
    if (s.style && s.style->link()) linked[*s.style->link()] += s.text;
  EXPECT_EQ(linked["https://x.org/actions"], im + "CI");
  EXPECT_EQ(linked["https://x.org/l.png"], im + "logo");
}

// A table's own top and bottom edges are the blank lines around it: one, as
// around any other block.
TEST(MarkdownRender, TablesTakeOneBlankLineAround) {
  const std::string table = "| a |\n|---|\n| b |\n";
  const std::pair<std::string, std::string> cases[] = {
      {"before\n\n" + table + "\nafter", "before\n\n a\n \xE2\x94\x80\n b\n\nafter"},
      {table + "\n- item", "\n a\n \xE2\x94\x80\n b\n\n \xE2\x80\xA2 item"},
      {"> q\n\n" + table + "\n> r", "\n\xE2\x96\x8C q\n\n a\n \xE2\x94\x80\n b\n\n\xE2\x96\x8C r"},
  };
  for (const auto& [source, expect] : cases) {
    std::string out;
    for (const std::string& line : vorn::testing::output_lines(render_plain(Markdown(source), 20))) out += line + "\n";
    out.pop_back();
    EXPECT_EQ(out, expect) << source;
  }
}

// With hyperlinks the links of an HTML block are links, as inline ones are:
// each link's text carries its address, wherever the block's text puts it;
// an address a Markdown link may not have makes none; in a table's cell the
// address follows the text.
TEST(MarkdownRender, HtmlBlockLinksAreHyperlinks) {
  const Console console = make_console(60);
  const std::string source =
      "<p align=\"center\">\n  \xC3\xA9t\xC3\xA9 <a href=\"https://a.org/\"><img src=\"b.svg\" alt=\"badge\"></a>\n"
      "  <a href=\"https://b.org/x y\">two<br>lines</a> <a href=\"javascript:alert(1)\">bad</a>\n"
      "  <a href=\"https://c.org/\">  spaced  </a>.</p>\n\n"
      "<table><tr><td><a href=\"https://d.org/\">cell</a></td></tr></table>";
  std::map<std::string, std::string> linked;
  std::string shown;
  for (const Segment& s : Markdown(source).vorn_render(console, console.options())) {
    if (s.style && s.style->link()) linked[*s.style->link()] += s.text;
    shown += s.text;
  }
  const std::map<std::string, std::string> expect = {
      {"https://a.org/", "\xF0\x9F\x8C\x86 badge"}, {"https://b.org/x%20y", "twolines"}, {"https://c.org/", "spaced"}};
  EXPECT_EQ(linked, expect) << shown;
  EXPECT_NE(shown.find("\xC3\xA9t\xC3\xA9 \xF0\x9F\x8C\x86 badge"), std::string::npos) << shown;
  EXPECT_NE(shown.find("bad"), std::string::npos) << shown;
  // A table's cells hold plain text: a link there shows its address.
  EXPECT_NE(shown.find("cell (https://d.org/)"), std::string::npos) << shown;
}

// HTML blocks show what a browser shows: the text with tags dropped, block
// tags and <br> as line breaks, images as their alt text, tables as tables,
// never script or style content; an unclosed tag ends the text.
TEST(MarkdownRender, HtmlBlocksShowTheirText) {
  using Lines = std::vector<std::string>;
  const std::pair<const char*, Lines> cases[] = {
      {"<p align=\"center\">Fast, portable <b>compression</b> library</p>", {"Fast, portable compression library"}},
      {"<details><summary>Build instructions</summary>\n<p>Run it.</p>\n</details>", {"Build instructions", "Run it."}},
      {"<div>\n  <img src=\"logo.png\" alt=\"The &quot;logo&quot;\">\n</div>", {"\xF0\x9F\x8C\x86 The \"logo\""}},
      {"<ul>\n<li>one</li>\n<li>two<br>lines</li>\n</ul>", {"\xE2\x80\xA2 one", "\xE2\x80\xA2 two", "lines"}},
      {"<div>a &amp; b &#x41; &lt;c&gt;</div>", {"a & b A <c>"}},
      {"<div>kept<script>alert(\"x\")</script><style>p{}</style><!-- gone -->too</div>", {"kepttoo"}},
      {"<pre>\n  two  spaces\n</pre>", {"  two  spaces"}},
      {"<div>shown <span title=\"a>b\">here</span> <b", {"shown here"}},
      // An image inside a paragraph (inline HTML) shows its alt text too.
      {"See <img src=\"a.png\" alt=\"the diagram\"> and <b>more</b>.", {"See \xF0\x9F\x8C\x86 the diagram and more."}},
  };
  for (const auto& [source, expect] : cases) {
    SCOPED_TRACE(source);
    EXPECT_EQ(shown_lines(render_plain(Markdown(source), 60)), expect);
  }
  // A table of rows and cells is drawn as a table, its <th> row the header.
  const std::string table = render_plain(
      Markdown("<table>\n<tr><th>Signal</th><th>Meaning</th></tr>\n<tr><td>SIGINT</td><td>Interrupt</td></tr>\n"
               "<tr><td>SIGTERM</td><td>Terminate <i>now</i></td></tr>\n</table>"),
      60);
  const Lines rows = shown_lines(table);
  ASSERT_EQ(rows.size(), 4u) << table;
  EXPECT_EQ(rows[0], " Signal   Meaning");
  EXPECT_EQ(rows[2], " SIGINT   Interrupt");
  EXPECT_EQ(rows[3], " SIGTERM  Terminate now");
  // Without a <th> row the table has no header: no empty line and no rule
  // stand above its rows.
  EXPECT_EQ(vorn::testing::output_lines(render_plain(
                Markdown("x\n\n<table>\n<tr><td>a</td><td>b</td></tr>\n<tr><td>c</td><td>d</td></tr>\n</table>\n\ny"), 8)),
            Lines({"x", "", " a  b", " c  d", "", "y"}));
}

TEST(MarkdownRender, Spacing) {
  EXPECT_TRUE(Markdown("").vorn_render(make_console(40), make_console(40).options()).empty());
  EXPECT_EQ(render_plain(Markdown("# Hi\n\nText here."), 20),
            "         Hi         \n\nText here.          ");
  EXPECT_EQ(render_plain(Markdown("- a"), 10), "\n \xE2\x80\xA2 a      ");
  EXPECT_EQ(render_plain(Markdown("p"), 5), "p    ");
  EXPECT_EQ(render_plain(Markdown("---"), 5), "-----\n");
  EXPECT_EQ(render_plain(Markdown("---\n\np"), 5), "-----\n\np    ");
  EXPECT_EQ(render_plain(Markdown("---\n\n- a"), 6), "------\n\n\n \xE2\x80\xA2 a  ");
  // An HTML block that shows nothing adds no blank line of its own.
  EXPECT_EQ(render_plain(Markdown("a\n\n<div></div>\n\nb"), 3), "a  \n\nb  ");
  EXPECT_EQ(render_plain(Markdown("a\n\n<div>x</div>\n\nb"), 3), "a  \n\nx  \n\nb  ");
  // The images share their paragraph's line, a space apart.
  EXPECT_EQ(render_plain(Markdown("![a](a.png)![b](b.png)"), 20),
            "\xF0\x9F\x8C\x86 a \xF0\x9F\x8C\x86 b" + std::string(11, ' '));

  const Console console = make_console(30);
  const std::vector<Segment> segs = Markdown("# Hi\n\nx").vorn_render(console, console.options());
  ASSERT_FALSE(segs.empty());
  EXPECT_NE(segs.back().text, "\n");
  std::size_t newlines = 0;
  for (const Segment& s : segs) {
    if (s.text == "\n") {
      ++newlines;
      EXPECT_FALSE(s.style);
    }
  }
  EXPECT_EQ(newlines, 2u);
}

TEST(MarkdownRender, ListsAndQuotes) {
  const Console console = make_console(20);
  {
    const Markdown md("- x");
    const std::vector<Segment> segs = md.vorn_render(console, console.options());
    ASSERT_GE(segs.size(), 3u);
    EXPECT_EQ(segs[1].text, " \xE2\x80\xA2 ");
    EXPECT_EQ(segs[1].style, Style::parse("bold").value());
    EXPECT_EQ(line_cell_length(std::vector<Segment>(segs.begin() + 1, segs.end())), 20u);
  }
  {
    const Markdown md("- x\n  y");
    const std::vector<Segment> segs = md.vorn_render(console, console.options().update_width(4));
    // "x y" wraps at inner width 1: the continuation starts with three spaces in bold.
    const std::string text = Console::segments_to_plain(segs);
    EXPECT_EQ(text, "\n \xE2\x80\xA2 x\n   y");
    bool found = false;
    for (const Segment& s : segs) found = found || (s.text == "   " && s.style == Style::parse("bold").value());
    EXPECT_TRUE(found);
  }
  EXPECT_EQ(render_plain(Markdown("9. a\n10. b"), 10), "\n 9 a      \n 10 b     ");
  {
    const std::string out = render_plain(Markdown("> hello"), 30);
    // A quote that ends after a block starts with a blank line.
    EXPECT_EQ(out, "\n\xE2\x96\x8C hello" + std::string(21, ' '));
    EXPECT_EQ(cells::cell_len(out), 28u);
  }
  // An entry whose blocks give only lines without segments draws no bullet.
  EXPECT_EQ(render_plain(Markdown("- <div></div>").justify(Justify::Default), 10), "");
  EXPECT_EQ(render_plain(Markdown("- <div></div>"), 10), "\n \xE2\x80\xA2" + std::string(8, ' '));
  EXPECT_EQ(render_plain(Markdown("- <div>x</div>"), 10), "\n \xE2\x80\xA2 x" + std::string(6, ' '));
}

// A fence renderer that declines or draws "[lang]".
class TestFence final : public FenceRenderer {
 public:
  TestFence(std::string name, bool decline) : name_(std::move(name)), decline_(decline) {}
  std::optional<std::vector<Segment>> render_fence(std::string_view language, std::string_view code,
                                                   const Console&, const ConsoleOptions& options) const override {
    ++calls;
    if (decline_) return std::nullopt;
    return std::vector<Segment>{Segment(name_ + ":" + std::string(language) + ":" + std::string(code) + ":" +
                                        std::to_string(options.max_width)),
                                Segment::line()};
  }
  mutable int calls = 0;

 private:
  std::string name_;
  bool decline_;
};

TEST(MarkdownRender, CodeBlocksAndFenceRenderers) {
  auto decline = std::make_shared<TestFence>("d", true);
  auto first = std::make_shared<TestFence>("first", false);
  auto second = std::make_shared<TestFence>("second", false);
  {
    const Markdown md = Markdown("```py\nx\n```").fence_renderer(decline);
    const std::string out = render_plain(md, 12);
    EXPECT_EQ(decline->calls, 1);
    // The code renderable with padding 1 all round: blank, " x ", blank.
    const std::vector<std::string> lines = {std::string(12, ' '), " x" + std::string(10, ' '), std::string(12, ' ')};
    EXPECT_EQ(out, lines[0] + "\n" + lines[1] + "\n" + lines[2]);
  }
  {
    const Markdown md = Markdown("    x\n").fence_renderer(first);
    (void)render_plain(md, 12);
    EXPECT_EQ(first->calls, 0);
  }
  {
    const Markdown md = Markdown("```rs\nfn\n```").fence_renderer(first).fence_renderer(second);
    ASSERT_EQ(md.options.fence_renderers.size(), 2u);
    EXPECT_EQ(render_plain(md, 16), "first:rs:fn:16");
    EXPECT_EQ(second->calls, 0);
    // What a renderer draws past the width is cut off there.
    EXPECT_EQ(render_plain(md, 12), "first:rs:fn:");
  }
}

// Under overflow "ignore" (soft wrapping) no line of a code block is cut: a
// long line, at the top, in a list item or in a quote, and what a fence
// renderer draws past the width go out whole, drawn as a document or as its
// blocks, with a styled or an unstyled highlighter. Otherwise they are cut at
// the width.
TEST(MarkdownRender, OverflowIgnoreCutsNoCodeLine) {
  const std::size_t width = 24;
  const std::string line = "total = compute(" + std::string(30, 'a') + ")";
  const std::string fenced = "```python\nx = 1\n" + line + "\n```\n";
  auto wide = std::make_shared<TestFence>(std::string(30, 'w'), false);
  struct Case {
    const char* name;
    std::string source, whole;
  };
  const Case cases[] = {
      {"top", "para\n\n" + fenced, line},
      {"item", "- item\n\n" + vorn::testing::prefixed(fenced, "  "), line},
      {"quote", vorn::testing::prefixed("quote\n\n" + fenced, "> "), line},
      {"fence", "```dot\ng\n```\n", std::string(30, 'w') + ":dot:g:24"},
  };
  const std::shared_ptr<const CodeHighlighter> unstyled = syntax::unstyled(syntax::GrammarHighlighter::shared());
  for (const bool plain : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (plain ? ", unstyled" : ", styled"));
      Markdown md(c.source);
      if (c.source.starts_with("```dot")) md = std::move(md).fence_renderer(wide);
      if (plain) md = std::move(md).highlighter(unstyled);
      const Console console = vorn::testing::detached_console(width, ColorSystem::Truecolor);
      ConsoleOptions soft = console.options().update_width(width);
      soft.no_wrap = true;
      soft.overflow = Overflow::Ignore;
      const std::string document = Console::segments_to_plain(md.vorn_render(console, soft));
      std::string blocks;
      for (const Line& l : render_blocks(parse(c.source, md.options), console, soft, width, true, std::nullopt))
        blocks += Console::segments_to_plain(l) + "\n";
      for (const std::string& out : {document, blocks}) {
        std::size_t long_rows = 0;
        for (const std::string& row : vorn::testing::output_lines(out)) {
          if (cells::cell_len(row) > width) {
            ++long_rows;
            EXPECT_NE(row.find(c.whole), std::string::npos) << row;
          }
        }
        EXPECT_EQ(long_rows, 1u) << out;
      }
      ConsoleOptions cut = soft;
      cut.overflow = Overflow::Crop;
      for (const std::string& row : vorn::testing::output_lines(Console::segments_to_plain(md.vorn_render(console, cut))))
        EXPECT_LE(cells::cell_len(row), width) << row;
    }
  }
}

// Code blocks with the unstyled highlighter (output that shows no styles) are
// laid out without the code renderable where their lines allow: the lines,
// styles included, are the code renderable's, for every kind of code, theme
// (one without a background among them) and width.
TEST(MarkdownRender, UnstyledCodeBlocksAreTheCodeRenderables) {
  const std::shared_ptr<const CodeHighlighter> unstyled = syntax::unstyled(syntax::GrammarHighlighter::shared());
  ASSERT_TRUE(syntax::is_unstyled(unstyled.get()));
  EXPECT_FALSE(syntax::is_unstyled(syntax::GrammarHighlighter::shared().get()));
  const std::vector<std::string> codes = {
      "", "x", "a\n", "a\n\n", "\n", "\n\nb", "two  \n  lines", "ab", "abc", "123456789", "1234567890", "12345678901",
      std::string(37, 'w'), std::string(38, 'w'), std::string(39, 'w'), "tab\there", "caf\xC3\xA9", "wide \xE4\xB8\xAD", "cr\rlf",
      "esc\x1B[1m", std::string(60, ' '), "def f(x):\n    return [a for a in x]  # note\n",
      // Lines wider than the code, wrapped at spaces, folded, with white space
      // at the breaks, around the words and at the ends, among lines that fit.
      "aa bb cc dd ee ff gg hh ii jj kk ll mm nn oo pp qq rr ss tt uu vv ww xx yy zz",
      "word" + std::string(45, ' ') + "tail", "   " + std::string(50, 'x') + " y",
      "x y" + std::string(45, ' '), std::string(10, 'x') + " " + std::string(50, 'y') + "  z  ",
      "short\n" + std::string(39, 'q') + " " + std::string(38, 'r') + "\n\nend",
      "  lead " + std::string(9, 's') + "  " + std::string(11, 't') + "   " + std::string(12, 'u')};
  const std::vector<std::optional<std::string>> themes = {std::nullopt, "monokai", "ansi_dark"};
  for (const std::size_t width : {3u, 5u, 6u, 12u, 40u}) {
    const Console console = make_console(width);
    const ConsoleOptions options = console.options().update_width(width);
    for (const std::optional<std::string>& theme : themes) {
      for (const std::string& code : codes) {
        SCOPED_TRACE("width " + std::to_string(width) + ", theme " + theme.value_or("none") + ", code \"" + code +
                     "\"");
        Code block;
        block.theme = theme;
        block.language = "python";
        block.code = code;
        block.highlighter = unstyled;
        const Lines drawn = render_blocks({Block{block}}, console, options, width, true, std::nullopt);
        syntax::Syntax renderable(code, "python");
        renderable.word_wrap = true;
        renderable.padding = PaddingSizes{1, 1, 1, 1};
        if (theme) renderable.theme = *theme;
        renderable.highlighter = unstyled;
        Lines expected = renderable.render_lines(console, options);
        for (Line& line : expected) {
          if (line_cell_length(line) > width) line = Segment::crop_line(line, width);
        }
        EXPECT_EQ(drawn, expected);
      }
    }
  }
}

TEST(MarkdownRender, Regions) {
  Console console = make_console(30);
  auto sink = std::make_shared<RecordingSink>();
  console.set_region_sink(sink);
  const Markdown md("## Sub title \n\n```py\nx\n```");
  const std::vector<Segment> segs = md.vorn_render(console, console.options());
  ASSERT_EQ(sink->infos.size(), 2u);
  EXPECT_EQ(sink->infos[0].role, RegionRole::heading(2));
  EXPECT_EQ(sink->infos[0].label, "Sub title");
  EXPECT_EQ(sink->infos[1].role, RegionRole::code_block());
  EXPECT_EQ(sink->infos[1].label, "py");
  EXPECT_EQ(sink->events, (std::vector<std::string>{"enter 1", "exit 1", "enter 2", "exit 2"}));
  ASSERT_TRUE(segs[0].style);
  EXPECT_EQ(protocol::region_of(*segs[0].style), 1u);
  EXPECT_EQ(protocol::region_of(*segs.back().style), 2u);
}

TEST(MarkdownRender, TableHeaderStyleAndAlignment) {
  const Console console = make_console(30);
  const Markdown md("| a | bb |\n|:-:|---|\n| 1 | 2 |\n| 333 | 4 |");
  const std::vector<Segment> segs = md.vorn_render(console, console.options());
  const std::string out = Console::segments_to_plain(segs);
  EXPECT_NE(out.find(" 1  "), std::string::npos) << out;
  bool header_style = false;
  for (const Segment& s : segs) {
    if (s.text.find("bb") != std::string::npos && s.style) {
      header_style = s.style->color() && s.style->attr(Attr::Bold) == false;
    }
  }
  EXPECT_TRUE(header_style);
}

// A token too long for its column folds onto the cell's next lines: the
// column, read down, holds every token whole, and nothing is cut with "…".
TEST(MarkdownRender, TableCellsFoldLongTokens) {
  const std::vector<std::string> tokens = {
      "https://docs.travis-ci.com/user/tutorial/#to-get-started-with-travis-ci",
      "Pneumonoultramicroscopicsilicovolcanoconiosis_and_more",
      "'RSASSA_PKCS1_v1_5_signature_identifier'",
      "https://example.org/a/really/long/path/to/a/page.html",
  };
  const std::string source = "| Link | Name | n |\n|---|---|--:|\n| [tutorial](" + tokens[0] + ") | " + tokens[1] +
                             " | 1 |\n| " + tokens[3] + " | " + tokens[2] + " | 22 |\n";
  for (std::size_t width : {40u, 60u, 100u}) {
    const std::string out = render_plain(Markdown(source).hyperlinks(false), width);
    EXPECT_EQ(out.find("\xE2\x80\xA6"), std::string::npos) << width << "\n" << out;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at <= out.size();) {
      const std::size_t nl = std::min(out.find('\n', at), out.size());
      lines.push_back(out.substr(at, nl - at));
      at = nl + 1;
    }
    // The columns start where the header's names start.
    std::size_t header = 0;
    while (header < lines.size() && lines[header].find("Link") == std::string::npos) ++header;
    ASSERT_LT(header, lines.size()) << out;
    const std::size_t rule = header + 1;
    const std::vector<std::pair<std::size_t, std::size_t>> columns = {
        {lines[header].find("Link"), lines[header].find("Name")},
        {lines[header].find("Name"), lines[header].rfind(" n ")}};
    std::string read_down[2];
    for (std::size_t k = rule + 1; k < lines.size(); ++k) {  // ASCII: a cell a byte
      for (std::size_t c = 0; c < 2; ++c) {
        const auto [start, end] = columns[c];
        if (lines[k].size() > start) read_down[c] += lines[k].substr(start, end - start);
      }
    }
    for (std::string& column : read_down) std::erase(column, ' ');
    EXPECT_NE(read_down[0].find(tokens[0]), std::string::npos) << width << "\n" << out;
    EXPECT_NE(read_down[0].find(tokens[3]), std::string::npos) << width << "\n" << out;
    EXPECT_NE(read_down[1].find(tokens[1]), std::string::npos) << width << "\n" << out;
    EXPECT_NE(read_down[1].find(tokens[2]), std::string::npos) << width << "\n" << out;
  }
}

// Without hyperlinks a link whose text is its address says it once; other
// links keep their address after the text.
TEST(MarkdownRender, LinkTextThatIsTheAddressIsPrintedOnce) {
  const std::pair<const char*, const char*> cases[] = {
      {"More information: <https://x.example/page>.", "More information: https://x.example/page."},
      {"[https://x.example/page](https://x.example/page)", "https://x.example/page"},
      {"Mail <me@mail.example>", "Mail me@mail.example"},
      {"[the page](https://x.example/page)", "the page (https://x.example/page)"},
  };
  for (const auto& [source, shown] : cases) {
    std::string out = render_plain(Markdown(source).hyperlinks(false), 60);
    out.erase(out.find_last_not_of(' ') + 1);
    EXPECT_EQ(out, shown) << source;
  }
}

// An autolink inside a link's text (the one link a link may hold) keeps the
// outer link's text before it and its link after it.
TEST(MarkdownRender, AnAutolinkInsideALinkKeepsTheOuterLink) {
  const std::pair<const char*, const char*> off[] = {
      {"[see *this* <http://a.b/c> too](http://x)", "see this http://a.b/c too (http://x)"},
      {"[# *1. <http://a.b/c>](i.png)", "# *1. http://a.b/c (i.png)"},
      {"[<http://a.b/c>](http://x) after", "http://a.b/c (http://x) after"},
      {"[mail <me@mail.example> now](http://x)", "mail me@mail.example now (http://x)"},
  };
  for (const auto& [source, shown] : off) {
    std::string out = render_plain(Markdown(source).hyperlinks(false), 60);
    out.erase(out.find_last_not_of(' ') + 1);
    EXPECT_EQ(out, shown) << source;
  }
  const Console console = make_console(60);
  std::map<std::string, std::string> linked;
  for (const Segment& s : Markdown("[see <http://a.b/c> too](http://x) end").vorn_render(console, console.options()))
    if (s.style && s.style->link()) linked[*s.style->link()] += s.text;
  const std::map<std::string, std::string> expect = {{"http://x", "see  too"}, {"http://a.b/c", "http://a.b/c"}};
  EXPECT_EQ(linked, expect);
}

// Paragraphs inside a block quote or a list item are parted by a blank line
// as at the top level; a tight list keeps its lines together.
TEST(MarkdownRender, ParagraphsInQuotesAndItemsAreParted) {
  const std::string bar = "\xE2\x96\x8C ";
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"> one\n>\n> two\n>\n> three", {"", bar + "one", "\xE2\x96\x8C", bar + "two", "\xE2\x96\x8C", bar + "three"}},
      {"- one\n\n  two\n- three", {"", " \xE2\x80\xA2 one", "", "   two", " \xE2\x80\xA2 three"}},
      {"- one\n  - two\n- three", {"", " \xE2\x80\xA2 one", "    \xE2\x80\xA2 two", " \xE2\x80\xA2 three"}},
  };
  for (const auto& [source, expected] : cases) {
    const std::string out = render_plain(Markdown(source).justify(Justify::Left), 20);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at <= out.size();) {
      const std::size_t nl = std::min(out.find('\n', at), out.size());
      std::string line = out.substr(at, nl - at);
      line.erase(line.find_last_not_of(' ') + 1);
      lines.push_back(line);
      at = nl + 1;
    }
    EXPECT_EQ(lines, expected) << source << "\n" << out;
  }
}

TEST(MarkdownRender, LineBreakTagsBreakTheLine) {
  // Each form of the tag, in any case, breaks the line; other inline HTML is dropped.
  EXPECT_EQ(render_plain(Markdown("one<br>two<BR/>three<br />four <b>x</b>y"), 12),
            "one         \ntwo         \nthree       \nfour xy     ");
  // Tags that only start like one are dropped as before.
  EXPECT_EQ(render_plain(Markdown("a<bra>b<br x>c"), 8), "abc     ");
  // In a table cell the break stays inside the cell, which grows a line.
  const std::string table = render_plain(Markdown("| a | b |\n|---|---|\n| one<br>two | x<br/>y |"), 20);
  EXPECT_NE(table.find(" one  x "), std::string::npos) << table;
  EXPECT_NE(table.find(" two  y "), std::string::npos) << table;
  EXPECT_EQ(table.find("onetwo"), std::string::npos) << table;
}

// The line a tag breaks (<br> and block tags, written at the end of a source
// line or before blanks) starts at its first word, as a browser shows it: the
// end of the source line and the blanks are not shown.
TEST(MarkdownRender, LineBrokenByTagStartsAtItsText) {
  using Lines = std::vector<std::string>;
  const std::pair<const char*, Lines> cases[] = {
      {"one<br>\ntwo<br/>\n  three", {"one", "two", "three"}},
      {"one<br> two <br>\t<b> three</b>", {"one", "two", "three"}},
      {"> quoted<br />\n> on", {"\xE2\x96\x8C quoted", "\xE2\x96\x8C on"}},
      {"- item<br>\n  more", {" \xE2\x80\xA2 item", "   more"}},
      {"a<p>\nb", {"a", "b"}},
      // Without a tag the end of a source line is a blank, and a Markdown
      // hard break keeps what follows it.
      {"one\ntwo  \n`code`", {"one two", "code"}},
  };
  for (const auto& [source, expect] : cases) {
    SCOPED_TRACE(source);
    EXPECT_EQ(shown_lines(render_plain(Markdown(source), 30)), expect);
  }
  // In a table cell too.
  const std::string table = render_plain(Markdown("| a |\n|---|\n| one<br> two |"), 20);
  EXPECT_NE(table.find("\n two"), std::string::npos) << table;
  // A line broken at the very end of a paragraph, an item or a cell adds no
  // line: "text<br>" is one line, "text<br><br>" a line and a blank one.
  const std::pair<const char*, Lines> ends[] = {
      {"text<br>\n\nnext", {"text", "", "next"}},
      {"text<br><br>\n\nnext", {"text", "", "", "next"}},
      {"text<p>\n\nnext", {"text", "", "next"}},
      {"- item<br>\n- two", {"", " \xE2\x80\xA2 item", " \xE2\x80\xA2 two"}},
      {"- item<br>\n  - inner", {"", " \xE2\x80\xA2 item", "    \xE2\x80\xA2 inner"}},
      {"| a |\n|---|\n| x<br> |\n\nend", {"", " a", " \xE2\x94\x80", " x", "", "end"}},
  };
  for (const auto& [source, expect] : ends) {
    SCOPED_TRACE(source);
    EXPECT_EQ(vorn::testing::output_lines(render_plain(Markdown(source), 20)), expect);
  }
}

TEST(MarkdownRender, BuilderSteps) {
  Markdown md = Markdown("a").style(Style::parse("red").value());
  ASSERT_TRUE(md.options.style);
  md = std::move(md).style(Style());
  EXPECT_FALSE(md.options.style);
  EXPECT_EQ(md.blocks.at(0).get<TextBlock>()->text.spans().size(), 0u);
  md = std::move(md).justify(Justify::Right);
  EXPECT_EQ(md.blocks.at(0).get<TextBlock>()->text.justify(), Justify::Right);
  md = std::move(md).justify(std::nullopt);
  EXPECT_EQ(md.blocks.at(0).get<TextBlock>()->text.justify(), Justify::Left);
}

// A highlighter that colours every line red.
class RedHighlighter final : public CodeHighlighter {
 public:
  Result<HighlightedCode, HighlightError> highlight(std::string_view code, std::string_view,
                                                    std::string_view) const override {
    HighlightedCode out;
    std::size_t start = 0;
    while (true) {
      std::size_t nl = code.find('\n', start);
      std::size_t end = nl == std::string_view::npos ? code.size() : nl;
      HighlightedLine line;
      if (end > start) line.spans.push_back({0, end - start, Style::parse("red").value()});
      out.lines.push_back(line);
      if (nl == std::string_view::npos) break;
      start = nl + 1;
    }
    return out;
  }
  std::string default_theme() const override { return "t"; }
  std::vector<std::string> themes() const override { return {"t"}; }
  std::vector<std::string> languages() const override { return {"x"}; }
  std::optional<std::string> language_for_path(std::string_view) const override { return std::nullopt; }
  std::optional<Style> token_style(std::string_view, std::string_view) const override { return std::nullopt; }
};

TEST(MarkdownRender, InlineCodeWithConsoleHighlighter) {
  Console console = make_console(30);
  console.set_code_highlighting(CodeHighlighting{std::nullopt, std::make_shared<RedHighlighter>()});
  Markdown md("a `b` c");
  md.options.inline_code_lexer = "x";
  md.reparse();
  const Block before = md.blocks.at(0);
  const std::vector<Segment> one = md.vorn_render(console, console.options());
  const std::vector<Segment> two = md.vorn_render(console, console.options());
  EXPECT_EQ(one, two);
  EXPECT_EQ(md.blocks.at(0).get<TextBlock>()->text, before.get<TextBlock>()->text);
  bool red = false;
  for (const Segment& s : one) {
    if (s.text == "b" && s.style && s.style->color()) red = s.style->color()->name == "red";
  }
  EXPECT_TRUE(red);
}

// The blocks with every text block's spans in its text, none kept compact.
std::vector<Block> with_whole_texts(const std::vector<Block>& blocks, std::size_t& compact) {
  std::vector<Block> out;
  for (const Block& block : blocks) {
    if (const TextBlock* t = block.get<TextBlock>()) {
      if (!t->early.empty()) ++compact;
      out.push_back(Block{TextBlock{t->heading, t->level, t->whole()}});
    } else if (const List* l = block.get<List>()) {
      List list{l->start, {}};
      std::vector<Block> made;
      for (std::size_t i = 0; i < l->items.size(); ++i) list.items.push(with_whole_texts(l->items.blocks(i, made), compact));
      out.push_back(Block{std::move(list)});
    } else if (const Quote* q = block.get<Quote>()) {
      out.push_back(Block{Quote{q->after_block, with_whole_texts(q->blocks, compact), q->many}});
    } else {
      out.push_back(block);
    }
  }
  return out;
}

// A long paragraph keeps its spans compact and resolves them a line at a
// time; it draws the lines its whole text draws, at any width and
// justification, in headings, quotes and list items, with tabs, wide
// characters, hard breaks, hyperlinks, and spans laid over one another
// (highlighted inline code in emphasis). Tabs are expanded as the whole text
// expands them: at the start and end of a line, in a row, inside code spans,
// links, emphasis and strikethrough, after wide characters, under a quote's
// own style, at any tab size.
TEST(MarkdownRender, LongParagraphsWithCompactSpansDrawAsTheirWholeText) {
  const std::string units[] = {
      "x `c` y\n",
      "*a* b **c** ~~d~~ [l](https://u.example) ![i](p.png) <b>h</b> &copy; e\n",
      "*a **b** `cd` [d](https://u.example) ~~e~~*  \nf\\\n",
      "\xE4\xB8\xAD\xE6\x96\x87 *\xE5\xAD\x97* \xF0\x9F\x98\x80 e\xCC\x81 **z**\n",
      "a\tb *c*\n",
      "[*a* `bc`](https://u.example) c\n",
  };
  // Each is drawn also as a heading, in a quote and in a list item.
  const std::string tab_units[] = {
      "&#9;x `c\td` y\t\\\n&#9;&#9;z\n",
      "*a\tb* c\t\t\t\td\\\n\t*e*\n",
      "[l\tk](https://u.example) `\t` **a *b\tc* d**\t\n",
      "\xE4\xB8\xAD\t*\xE5\xAD\x97*\t\xF0\x9F\x98\x80\te\xCC\x81\t**z**  \n\tx\t\n",
      "a ~~b\tc~~ d\t~~e *f\n\tg~~ h*\n",
  };
  std::vector<std::string> sources;
  auto add = [&](const std::string& unit, bool nested) {
    std::string body;
    for (int i = 0; i < 1100; ++i) body += unit;
    sources.push_back(body);
    if (!nested) return;
    std::string line = unit.substr(0, unit.find('\n'));
    std::string heading = "# ";
    for (int i = 0; i < 1100; ++i) heading += line + " ";
    sources.push_back(heading + "\n\n> " + body + "\n- " + body);
  };
  for (std::size_t i = 0; i < std::size(units); ++i) add(units[i], i < 2);
  for (const std::string& unit : tab_units) add(unit, true);
  const std::shared_ptr<const CodeHighlighter> red = std::make_shared<RedHighlighter>();
  for (const std::string& source : sources) {
    const bool tabs = source.find('\t') != std::string::npos;
    for (const auto& highlighter : {std::shared_ptr<const CodeHighlighter>(), red}) {
      for (const Justify justify : {Justify::Left, Justify::Full, Justify::Center, Justify::Right}) {
        if (highlighter && justify != Justify::Left) continue;
        MarkdownOptions options;
        options.justify = justify;
        options.highlighter = highlighter;
        if (highlighter) options.inline_code_lexer = "x";
        options.hyperlinks = justify != Justify::Right;
        const std::vector<Block> blocks = parse(source, options);
        std::size_t compact = 0;
        const std::vector<Block> whole = with_whole_texts(blocks, compact);
        ASSERT_GE(compact, 1u) << source.substr(0, 40);
        for (const std::size_t width : {80u, 17u, 7u}) {
          for (const std::size_t tab_size : {8u, 3u, 1u}) {
            if (tab_size != 8 && !tabs) continue;
            ConsoleBuilder builder;
            builder.width = width;
            builder.tab_size = tab_size;
            const Console console = vorn::testing::detached_console(std::move(builder));
            const Lines drawn = render_blocks(blocks, console, console.options(), width, true, std::nullopt);
            ASSERT_EQ(drawn, render_blocks(whole, console, console.options(), width, true, std::nullopt))
                << source.substr(0, 40) << " at " << width << ", tab size " << tab_size;
          }
        }
      }
    }
  }
}

// A text block of printable ASCII is drawn as the text lays itself out:
// every way its spans can cut and style its pieces, white space past the
// width, padding that joins a neighbour or not, each justification.
TEST(MarkdownRender, AsciiTextBlocksDrawAsTheirTextLaysItselfOut) {
  const Style bold = Style::parse_or_null("bold");
  const Style red = Style::parse_or_null("red");
  const Style link = Style::parse_or_null("underline blue").with_link("https://u.example");
  struct Case {
    std::string plain;
    std::vector<Span> spans;
  };
  std::vector<Case> cases = {
      {"", {}},
      {"a", {}},
      {"a", {{0, 1, bold}}},
      {"one two three four five six seven", {{4, 7, bold}, {8, 13, red}}},
      {"abc   def      ", {{0, 9, bold}}},
      {"   lead and trail   ", {{0, 3, red}, {17, 20, bold}}},
      {"supercalifragilisticexpialidocious and more", {{5, 30, link}, {0, 40, bold}}},
      {"nested spans over nested spans", {{0, 30, bold}, {7, 12, red}, {7, 12, link}, {8, 9, bold}}},
      {"empty spans here", {{5, 5, bold}, {0, 0, red}, {16, 16, link}}},
      {"inverted and past the end", {{9, 4, bold}, {20, 99, red}}},
      {"named styles", {{0, 5, StyleType("bold")}, {6, 12, StyleType("no such style")}}},
      {"x y", {{0, 3, Style()}}},
  };
  Case many{"", {}};
  for (int i = 0; i < 17; ++i) {
    many.spans.push_back({many.plain.size(), many.plain.size() + 2, i % 2 ? bold : red});
    many.plain += "ab ";
  }
  cases.push_back(many);
  for (const Case& c : cases) {
    for (const bool styled : {false, true}) {
      Text text(c.plain);
      text.set_spans(c.spans);
      if (styled) text.set_base_style(Style::parse_or_null("italic"));
      for (const Justify justify : {Justify::Left, Justify::Center, Justify::Right, Justify::Full}) {
        text.set_justify(justify);
        for (const std::size_t width : {1u, 3u, 7u, 12u, 40u}) {
          SCOPED_TRACE("\"" + c.plain + "\" at " + std::to_string(width));
          const Console console = make_console(width);
          const Lines drawn = render_blocks({Block{TextBlock{false, 1, text}}}, console, console.options(), width,
                                            false, std::nullopt);
          EXPECT_EQ(drawn, text.render_lines_wrapped_tabs(text_render::resolver(console), console.base_style(), width,
                                                          justify, Overflow::Fold, false, 8));
        }
      }
    }
  }
}

// A document streamed to a sink (its lines as styled runs where they can
// be) gives the segments of its lines drawn one by one, a newline segment
// between each two: with more distinct styles than the stream keeps at once,
// plain code rows, control codes and lines to crop; and with paragraphs and
// code framed in list items and quotes nested in one another, items whose
// label stands above their content, words longer than the width and spans
// at a line's end, next to the padding; headings and tight items of spans
// that wrap, among other items, the paragraphs justified or not.
TEST(MarkdownRender, StreamedDocumentsGiveTheSegmentsOfTheirLines) {
  std::string many = "plain";
  for (int i = 0; i < 150; ++i) many += " [l" + std::to_string(i) + "](https://u.example/" + std::to_string(i) + ") *e*";
  const std::string nested =
      "- item *one* with `code` and a [link](https://x.example/a) that wraps past the width of the item\n"
      "  - nested **two** words words words words words words words words `end`\n"
      "    1. deep\n"
      "       > quoted in an item, *emph* words words words words words words\n"
      "  - ```\n"
      "    plain code\n"
      "    rows\n"
      "    a code line too wide for the item, words words words words   words words\n"
      "    ```\n\n"
      "  - loose item\n\n"
      "    second paragraph *x*\n\n"
      "9. nine\n"
      "10. ten words words words words words words words words words words words\n\n"
      "> quote para **b**\n"
      "> - listed *x*\n"
      ">   > inner quote words words words words words words words words words\n"
      ">\n"
      "> ```\n"
      "> code in a quote\n"
      "> ```\n\n"
      "averyveryverylongwordwithoutanyspacesatallthatmustbefoldedatthewidthofthelines *e*\n\n"
      "- averyveryverylongwordwithoutanyspacesatallthatmustbefolded\n";
  const std::vector<std::string> sources = {
      many + "\n\n- " + many + "\n\n> " + many + "\n",
      "# Title\n\npara *a* **b** `c`\n\n```\nplain code\n\n  rows\n" + std::string(230, 'w') +
          " folded\n```\n\n    indented\n\n| a | b |\n|---|---|\n| 1 | 2 |\n",
      "\n\nx \x1b[31mred\x1b[0m \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80\n\n![i](p.png) ![j](q.png)\n",
      nested,
      "> " + nested,
      "## Sub *heading* with `code` words words words words words words words\n\n"
      "###### six [l](https://x.example/h) *e*\n\n"
      "- first *a* `b`\n"
      "- second [l](https://x.example/b) words words words words words words words words\n"
      "- third **c** and *d* words `e`\n"
      "  # heading item\n"
      "- last *z*\n\n"
      "1. one `x`\n"
      "2. two *y* words words words words words words words words words *w*\n\n"
      "> - quoted *q* item words words words words words words words words\n"
      "> - next `r`\n",
      // Highlighted code: rows of printable ASCII that fit among rows with a
      // tab, wide characters, a control and more than the width, at the top,
      // in an item and in a quote.
      "```python\ndef f(a, b):\n\n    return a + b  # sum\n\tx = '\xE4\xB8\xAD'\nbell\x07\n" + std::string(90, 'w') +
          " = 1\n```\n\n- ```js\n  var a = 1; // one\n  ```\n- item\n\n> ```sh\n> echo \"$HOME\" | wc -l\n> ```\n",
  };
  const std::shared_ptr<const CodeHighlighter> unstyled = syntax::unstyled(syntax::GrammarHighlighter::shared());
  for (const std::string& source : sources) {
    for (const auto& [plain_code, justify] : {std::pair<bool, std::optional<Justify>>{false, std::nullopt},
                                              {true, std::nullopt}, {false, Justify::Center},
                                              {true, Justify::Right}}) {
      MarkdownOptions options;
      if (plain_code) options.highlighter = unstyled;
      options.justify = justify;
      const Markdown md(source, options);
      for (const std::size_t width : {3u, 7u, 12u, 40u, 200u}) {
        SCOPED_TRACE(source.substr(0, 20) + " at " + std::to_string(width) +
                     (justify ? " justified " + std::to_string(static_cast<int>(*justify)) : ""));
        const Console console = make_console(width);
        std::vector<Segment> expected;
        const Lines lines = render_blocks(parse(md.source, md.options), console, console.options(), width, true, md.options.style);
        for (std::size_t i = 0; i < lines.size(); ++i) {
          if (i > 0) expected.push_back(Segment::line());
          expected.insert(expected.end(), lines[i].begin(), lines[i].end());
        }
        EXPECT_EQ(md.vorn_render(console, console.options()), expected);
      }
    }
  }
}

// A streamed Markdown, which draws each root block as the parse makes it,
// draws what one that keeps its blocks draws, however the blocks before and
// after a block change it (images joining, a rule that ends the document,
// definitions made after their use, a quote of many folded blocks of every
// kind between other blocks), and draws it again on a second draw; so does
// render_streamed, which reads a source it does not own.
TEST(MarkdownRender, StreamedMarkdownDrawsAsTheKeptBlocks) {
  std::string quoted = "- before\n\n";
  for (int i = 0; i < 20; ++i)
    quoted += "> # h [l]\n>\n> para `c`\n>\n> ---\n> ```py\n> x\n> ```\n> - a\n> * b\n>\n> <div>\n>\n"
              "> | t |\n> |---|\n> | [l] |\n>\n> t\n> ===\n>     code\n>\n> 1. a\n>\n>    b\n>\n> > inner\n>\n";
  quoted += "\n[l]: /later\n\n> again [l]\n";
  const std::vector<std::string> sources = {
      quoted,
      "See [a], [b][] and [c].\n\n> [b]: /quoted\n\n- [c]: /in-item\n\n[a]: /first\n\n[A]: /second\n",
      "# Title\n\npara\n\n***\n",
      "para\n\n---\n\nmore\n\n***\n\n- a\n\n***",
      "![i](p.png) ![j](q.png)\n![k](r.png)\n\n![l](s.png)\n\ntext ![m](t.png)\n",
      "| a | b |\n|---|---|\n| 1 | 2 |\n\n|x|\n|-|\n\n| not | a table |\n|--|\n",
      "```py title\nx = 1\n```\n~~~\n~~~\n````\n```\n````\n    indented\n\n```\nunclosed\n",
      "<div>\n*kept*\n</div>\n\n<!-- c -->\n<a>\n\n* a\n* b\n\n- c\n1. d\n",
      "a `b` c\n\n```x\ncode\n```\n",
      "",
  };
  Console highlighting = make_console(40);
  highlighting.set_code_highlighting(CodeHighlighting{std::nullopt, std::make_shared<RedHighlighter>()});
  for (const std::string& source : sources) {
    MarkdownOptions options;
    options.inline_code_lexer = "x";
    const Markdown kept(source, options);
    const Markdown streamed = Markdown::streamed(source, options);
    EXPECT_TRUE(streamed.blocks.empty());
    for (const std::size_t width : {12u, 40u, 100u}) {
      SCOPED_TRACE(source.substr(0, 20) + " at " + std::to_string(width));
      const Console console = make_console(width);
      const std::vector<Segment> want = kept.vorn_render(console, console.options());
      EXPECT_EQ(streamed.vorn_render(console, console.options()), want);
      EXPECT_EQ(streamed.vorn_render(console, console.options()), want);
      SegmentCollector borrowed;
      render_streamed(std::string_view(source), options, console, console.options(), borrowed);
      EXPECT_EQ(borrowed.take(), want);
    }
    EXPECT_EQ(streamed.vorn_render(highlighting, highlighting.options()),
              kept.vorn_render(highlighting, highlighting.options()));
    SegmentCollector borrowed;
    render_streamed(std::string_view(source), options, highlighting, highlighting.options(), borrowed);
    EXPECT_EQ(borrowed.take(), kept.vorn_render(highlighting, highlighting.options()));
  }
}

// A paragraph of many tabs and few spans has its tabs expanded a piece at a
// time as it is drawn; its lines are those of its text with the tabs expanded
// whole, at any width, justification and tab size.
TEST(MarkdownRender, ParagraphsOfManyTabsDrawAsTheirTextExpanded) {
  const std::string units[] = {
      "a\t\t\t\tb\n",
      "x\t*a*\t\tb\t\n",
      "\xE4\xB8\xAD\t\xE5\xAD\x97\t\xF0\x9F\x98\x80\te\xCC\x81\t**z**  \n",
      "[l\tk](https://u.example) `\t`\t\n",
  };
  for (const std::string& unit : units) {
    std::string source;
    for (int i = 0; i < 400; ++i) source += unit;
    for (const Justify justify : {Justify::Left, Justify::Full, Justify::Right}) {
      MarkdownOptions options;
      options.justify = justify;
      const std::vector<Block> blocks = parse(source, options);
      ASSERT_EQ(blocks.size(), 1u);
      const TextBlock* t = blocks[0].get<TextBlock>();
      ASSERT_NE(t, nullptr);
      ASSERT_TRUE(t->early.empty()) << unit;
      for (const std::size_t width : {80u, 17u, 7u}) {
        for (const std::size_t tab_size : {8u, 3u, 1u}) {
          ConsoleBuilder builder;
          builder.width = width;
          builder.tab_size = tab_size;
          const Console console = vorn::testing::detached_console(std::move(builder));
          const Lines want =
              t->text.render_lines_wrapped_tabs(text_render::resolver(console), console.base_style(), width,
                                                justify, Overflow::Fold, false, tab_size);
          ASSERT_EQ(render_blocks(blocks, console, console.options(), width, false, std::nullopt), want)
              << unit << " at " << width << ", tab size " << tab_size;
        }
      }
    }
  }
}

// ---- Golden renders ----

void expect_golden(const std::string& name, const std::string& actual) {
  vorn::testing::expect_golden_file("markdown/" + name + ".txt", actual);
}

struct GoldenCase {
  std::string name;
  std::string source;
  std::size_t width = 40;
  bool hyperlinks = true;
  // A fixed highlighter keeps the code colours independent of the built-in themes.
  bool own_highlighter = false;
};

std::string nested_quotes(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "> ";
  return s + "deep text that wraps";
}

TEST(MarkdownGolden, Renders) {
  const GoldenCase cases[] = {
      {"headings", "# One\n\n## Two\n\n### Three\n\n#### Four\n\n##### Five\n\n###### Six\n\nBody text.", 30},
      {"lists", "- alpha\n- beta with a longer text that wraps\n  - nested\n\n1. one\n2. two\n\nThen:\n\n9. nine\n10. ten\n\n- loose\n\n  second paragraph", 30},
      {"quotes", "> quoted *text*\n>\n> > inner\n\n" + nested_quotes(25), 95},
      {"code", "Some `inline` code.\n\n```python\ndef f(x):\n    return x\n```\n\n    indented\n", 30, true, true},
      {"tables", "| Name | Qty | Note |\n|:--|:-:|--:|\n| apple | 1 | **red** |\n| kiwi | 20 | green |\n\n| a | b |\n|--|--|--|\n| c | d |", 40},
      {"rules", "para\n\n---\n\n- item\n\n***", 20},
      {"images", "![logo](img/logo.png) ![*alt*](b.png)\n\ntext ![](dir/pic.png) after\n\n[![inner](i.png)](https://x.example)", 40},
      {"links_on", "See [the docs](<https://docs.example/a b>) and <https://b\xC3\xBC" "cher.example/x>.\n\n[bad](javascript:alert(1)) <javascript:x>", 40},
      {"links_off", "See [the *docs*](https://docs.example/a) and <me@mail.example>.\n\n[bad](javascript:alert(1))", 40, false},
      {"strikethrough", "~~struck~~ and ~~~three~~~ and ~one~ and a~~ b~~\n\n*~~a*~~ `~~code~~` \\~~esc~~", 40},
  };
  const Console console = vorn::testing::detached_console(80, ColorSystem::Standard);
  for (const GoldenCase& c : cases) {
    Markdown md(c.source);
    if (!c.hyperlinks) md = std::move(md).hyperlinks(false);
    if (c.own_highlighter) md = std::move(md).highlighter(std::make_shared<RedHighlighter>());
    const std::vector<Segment> segs = md.vorn_render(console, console.options().update_width(c.width));
    expect_golden(c.name, console.segments_to_string(segs));
    expect_golden(c.name + "_plain", Console::segments_to_plain(segs));
  }
}

// ---- Narrow widths ----

// Every line of `md` drawn at `width` is at most `width` cells wide.
::testing::AssertionResult lines_fit(const Markdown& md, std::size_t width) {
  const Console console = make_console(width);
  const std::vector<Segment> segs = md.vorn_render(console, console.options().update_width(width));
  for (const Line& line : Segment::split_lines(segs)) {
    if (line_cell_length(line) > width) {
      return ::testing::AssertionFailure() << "a line of " << line_cell_length(line) << " cells at width " << width;
    }
  }
  return ::testing::AssertionSuccess();
}

struct NarrowCase {
  std::string source;
  std::size_t width;
  std::string expected;
};

TEST(MarkdownRender, NarrowWidthsKeepTheContent) {
  const std::string bar = "\xE2\x96\x8C ";
  const std::string image = "\xF0\x9F\x8C\x86 ";
  const NarrowCase cases[] = {
      // A quote gives up its right margin, then its bar.
      {"> a", 3, "\n" + bar + "a"},
      {"> ab", 2, "\nab"},
      {"> > > ab", 8, "\n" + bar + bar + "ab"},
      {"> abc", 5, "\n" + bar + "a\n" + bar + "b\n" + bar + "c"},
      // A marker with no cell left beside it stands on lines of its own.
      {"- a", 4, "\n \xE2\x80\xA2 a"},
      {"- a", 3, "\n\xE2\x80\xA2  \na  "},
      {"123456789. ab", 4, "\n1234\n5678\n9   \nab  "},
      {"> - ab", 4, "\n" + bar + "\xE2\x80\xA2 \n" + bar + "ab"},
      // Images in a paragraph wrap as its words do.
      {"![a](a.png)![b](b.png)", 10, image + "a " + image + "b "},
      {"![a](a.png)![b](b.png)", 6, image + "a  \n" + image + "b  "},
      {"![a](a)![bbbbbbbbbbbbbbbbbbbbb](b)![c](c)", 13,
       image + "a " + image + "     \n" + std::string(13, 'b') + "\n" + std::string(8, 'b') + " " + image + "c"},
      // Malformed bytes read as U+FFFD, so that a removed delimiter cannot pair
      // them into one character that the text and its pieces measure apart.
      {"**a\xC7**\xA3", 3, "a\xEF\xBF\xBD\xEF\xBF\xBD"},
      // A table too narrow for a cell per column is cut at the width.
      {"| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |", 2, "  \n  \n \xE2\x94\x80\n  \n  "},
  };
  for (const NarrowCase& c : cases) {
    SCOPED_TRACE(c.source + " at " + std::to_string(c.width));
    EXPECT_EQ(render_plain(Markdown(c.source), c.width), c.expected);
    EXPECT_TRUE(lines_fit(Markdown(c.source), c.width));
  }
}

// Inputs the fuzzer found: their first byte picks the width as the harness
// does (1 + byte % 100), the rest is the document.
TEST(MarkdownRender, FuzzFoundInputsFitEveryWidth) {
  for (const char* name : {"fuzz_deep_quotes", "fuzz_images_code"}) {
    SCOPED_TRACE(name);
    const std::string input = vorn::testing::read_file(vorn::testing::fixture_path(std::string("markdown/") + name + ".md"));
    ASSERT_FALSE(input.empty());
    const Markdown md(input.substr(1));
    const std::size_t width = 1 + static_cast<unsigned char>(input[0]) % 100;
    expect_golden(std::string(name) + "_plain", render_plain(md, width));
    for (std::size_t w = 1; w <= 100; ++w) EXPECT_TRUE(lines_fit(md, w));
  }
  // Twenty quotes, as deep as the blocks go, at 40 cells: the bars that fit,
  // and the words below them.
  std::string deep;
  for (int i = 0; i < 20; ++i) deep += "> ";
  const std::string out = render_plain(Markdown(deep + "deep words"), 40);
  std::string letters;
  for (char c : out) {
    if (c >= 'a' && c <= 'z') letters += c;
  }
  EXPECT_EQ(letters, "deepwords");
}

}  // namespace markdown_render_test
}  // namespace vorn::markdown
