#include "vorn_ext/rst/render.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn/markdown/entities.h"
#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn/theme.h"

namespace vorn_ext::rst::render {
namespace {

using vorn::Segment;

std::string plain_render(std::string_view source, std::size_t width = 40) {
  const vorn::Console console = vorn::testing::make_console(width);
  return vorn::testing::render_plain(RestructuredText(source), console, width);
}

std::vector<Segment> segments(std::string_view source, std::size_t width = 60) {
  const vorn::Console console = vorn::testing::detached_console(width, vorn::ColorSystem::Truecolor);
  return RestructuredText(source).vorn_render(console, console.options().update_width(width));
}

// The linked pieces of the output: text -> link, in order.
std::vector<std::pair<std::string, std::string>> links(std::string_view source) {
  std::vector<std::pair<std::string, std::string>> out;
  bool joined = false;
  for (const Segment& s : segments(source)) {
    if (!s.style || s.style->link() == nullptr) {
      joined = false;
      continue;
    }
    if (joined && out.back().second == *s.style->link()) out.back().first += s.text;
    else out.emplace_back(s.text, *s.style->link());
    joined = true;
  }
  return out;
}

std::string read_source(const std::string& name) {
  return vorn::testing::read_file(vorn::testing::fixture_path("rst/" + name + ".rst"));
}

// Each block kind, the inline kinds, the lists and quotes, and the text that
// must never be read as console markup, drawn at 40 cells as plain text.
TEST(RstRender, GoldenDocuments) {
  for (const char* name : {"blocks", "lists", "quotes", "directives", "tables", "document_text", "inline"}) {
    SCOPED_TRACE(name);
    vorn::testing::expect_golden_file(std::string("rst/") + name + ".txt", plain_render(read_source(name)));
  }
}

TEST(RstRender, EmptyAndTrailingClean) {
  EXPECT_TRUE(segments("").empty());
  EXPECT_TRUE(segments("\n\n.. comment\n").empty());
  EXPECT_EQ(plain_render("one\n\ntwo"), "one\n\ntwo");
  // A literal block follows its paragraph on the next line.
  EXPECT_EQ(plain_render("Code::\n\n    x", 20).substr(0, 6), "Code:\n");
  // An empty default lexer: no highlighting and an empty title.
  const vorn::Console console = vorn::testing::make_console(20);
  const std::string untitled = vorn::testing::render_plain(
      RestructuredText("::\n\n    x").default_lexer(""), console, 20);
  EXPECT_EQ(untitled.substr(0, untitled.find('\n')), "\u250c" + [] {
    std::string s;
    for (int k = 0; k < 18; ++k) s += "\u2500";
    return s;
  }() + "\u2510");
}

TEST(RstRender, ListTextWrapsWithinTheWidth) {
  const std::string out = plain_render("- " + std::string(30, 'a') + " " + std::string(30, 'b') + "\n", 40);
  EXPECT_EQ(out, " \u2022 " + std::string(30, 'a') + " \n   " + std::string(30, 'b'));
  for (std::size_t width : {1u, 3u, 4u, 10u}) {
    SCOPED_TRACE(width);
    const vorn::Console console = vorn::testing::detached_console(width);
    // A field list is drawn as a bordered table: it too keeps to the width.
    for (const char* source : {"- word word word\n\n  - nested entry\n\n1. x y z", ":f:", ":name: value\n:other: more text"}) {
      SCOPED_TRACE(source);
      const auto out_segments = RestructuredText(source).vorn_render(console, console.options().update_width(width));
      for (const vorn::Line& line : Segment::split_lines(out_segments)) {
        std::string text;
        for (const Segment& s : line) text += s.text;
        EXPECT_LE(vorn::line_cell_length(line), width) << text;
      }
    }
  }
}

TEST(RstRender, ReferencesAndTargets) {
  using Links = std::vector<std::pair<std::string, std::string>>;
  // An embedded URI links its text and an earlier pending reference of the
  // same name; a later target links the last pending reference only; a
  // reference after its target stays unlinked; anonymous references have no
  // link without a URI.
  EXPECT_EQ(links("docs_ then `docs <https://a.org/>`_"),
            (Links{{"docs", "https://a.org/"}, {"docs", "https://a.org/"}}));
  EXPECT_EQ(links("first_ and again first_\n\n.. _first: https://b.org/\n\nlate first_"),
            (Links{{"first", "https://b.org/"}}));
  EXPECT_EQ(links("anon__ and `x <https://c.org/>`__"), (Links{{"x", "https://c.org/"}}));
  EXPECT_EQ(links("see https://d.org/x."), (Links{{"https://d.org/x", "https://d.org/x"}}));
  EXPECT_EQ(links("mail a@b.org"), (Links{{"a@b.org", "mailto:a@b.org"}}));
  // Unsafe schemes and control characters never become links.
  EXPECT_EQ(links("`x <javascript:alert(1)>`_ `y <JavaScript:z>`_ `z <data:text/html,x>`_ `v <vbscript:x>`_"),
            Links{});
  EXPECT_EQ(links("bad_\n\n.. _bad: javascript:alert(1)"), Links{});
  // Control characters of the source are made visible before anything else,
  // so no link can carry one.
  EXPECT_EQ(links("`x <https://e.org/\x1b]8;;evil\x07>`_"),
            (Links{{"x", "https://e.org/\u241b]8;;evil\u2407"}}));
  // An image links through its target option, and only to a safe address.
  EXPECT_EQ(links(".. image:: a.png\n   :target: https://f.org/\n   :alt: Pic"), (Links{{"Pic", "https://f.org/"}}));
  EXPECT_EQ(links(".. image:: a.png\n   :target: javascript:x"), Links{});
  // References in table cells: one cell linked by a target after the table,
  // another by the embedded URI of a later cell, and a target after the
  // table linking a reference of an earlier paragraph once a cell took its
  // name over.
  EXPECT_EQ(links("intro t_\n\n=====  =====\nt_     a_\nb      `a <https://g.org/>`_\n=====  =====\n\n"
                  ".. _t: https://h.org/\n\nlast"),
            (Links{{"t", "https://h.org/"}, {"a", "https://g.org/"}, {"a", "https://g.org/"}}));
}

TEST(RstRender, ThemeKeysAndFallbacks) {
  vorn::Console console = vorn::testing::detached_console(40, vorn::ColorSystem::Truecolor);
  auto style_of = [&](const std::vector<Segment>& segs, std::string_view text) -> vorn::Style {
    for (const Segment& s : segs)
      if (s.text == text) return s.style.value_or(vorn::Style());
    ADD_FAILURE() << "no segment " << text;
    return vorn::Style();
  };
  const RestructuredText doc("*word*\n\n- item");
  auto out = doc.vorn_render(console, console.options());
  EXPECT_EQ(style_of(out, "word").is_on(vorn::Attr::Italic), true);
  EXPECT_EQ(style_of(out, " \u2022 ").is_on(vorn::Attr::Bold), true);
  EXPECT_EQ(style_of(out, " \u2022 ").color()->name, "yellow");
  vorn::Theme theme;
  theme.insert("restructuredtext.emphasis", vorn::Style::parse_or_null("bold red"));
  auto guard = console.use_theme(std::move(theme));
  out = doc.vorn_render(console, console.options());
  EXPECT_EQ(style_of(out, "word").is_on(vorn::Attr::Bold), true);
  EXPECT_EQ(style_of(out, "word").color()->name, "red");
}

TEST(RstRender, ControlCharactersNeverLeave) {
  const std::string hostile =
      "Title \x1b[31mred\n===============\n\npara \x07 bell \x9b\xc2\x9b c1 \x7f del\n\n"
      ".. raw:: html\n\n   <p>\x1b]0;title\x07</p>\n\n.. code:: text\n\n   \x1b[2J\n\n"
      ".. raw:: latex\n\n   \x1b[5m\n\n| line \x1b\n\n.. [1] foot \x1b[1m\n";
  const vorn::Console console = vorn::testing::detached_console(60, vorn::ColorSystem::Truecolor);
  const std::vector<Segment> out = RestructuredText(hostile).vorn_render(console, console.options());
  std::string all;
  for (const Segment& s : out) all += s.text;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(all[i]);
    EXPECT_FALSE((c < 0x20 && c != '\n') || c == 0x7F) << "byte " << int(c) << " at " << i;
    EXPECT_FALSE(c == 0xC2 && i + 1 < all.size() && static_cast<unsigned char>(all[i + 1]) >= 0x80 &&
                 static_cast<unsigned char>(all[i + 1]) <= 0x9F)
        << "C1 at " << i;
  }
  EXPECT_NE(all.find("\u241b[31mred"), std::string::npos);
  EXPECT_NE(all.find("\u2407"), std::string::npos);
}

TEST(RstRender, Translate) {
  EXPECT_EQ(translate("H2O", Script::Sub), "H\u2082O");
  EXPECT_EQ(translate("x2", Script::Super), "\u02e3\u00b2");
  EXPECT_EQ(translate("n+1=k", Script::Sub), "\u2099\u208a\u2081\u208c\u2096");
  EXPECT_EQ(translate("\u00e9Q", Script::Super), "\u00e9Q");
}

TEST(RstHtml, StripTags) {
  const std::pair<const char*, const char*> cases[] = {
      {"<p>word</p>", "word"},
      {"a<!-- gone -->b", "ab"},
      {"a<!-- never closed", "a"},
      {"<script>if (a && b < c) {}</script>x", "if (a && b < c) {}x"},
      {"<STYLE>p { }</style>", "p { }"},
      {"a < b, 1 <2", "a < b, 1 <2"},
      {"x<", "x"},
      {"<a href='>'>t</a>", "t"},
      {"<!DOCTYPE html><?xml x?>k", "k"},
      {"<b unclosed", ""},
      {"&amp; &amp &ampx &nosuch; &lt;", "& & &x &nosuch; <"},
      {"&#65;&#x41;&#X41;&#0;&#xD800;&#128;&#1;&#13;", "AAA\ufffd\ufffd\u20ac\r"},
      {"&#; &#x; &", "&#; &#x; &"},
      {"&#99999999999;", "\ufffd"},
      {"&CounterClockwiseContourIntegralX;", "&CounterClockwiseContourIntegralX;"},
      {"&hellip;&notin;&notit;", "\u2026\u2209\u00acit;"},
      // The last chunk is kept whole, references decoded, "&" at its end too.
      {"<p>x</p>tail &amp; more &", "xtail & more &"},
      {"tail &am", "tail &am"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_tags(in), out) << in;
}

TEST(RstHtml, EntityTable) {
  EXPECT_EQ(vorn::markdown::named_reference_count(), 2231u);
  EXPECT_EQ(entity("amp"), "&");
  EXPECT_EQ(entity("amp;"), "&");
  EXPECT_EQ(entity("AElig"), "\u00c6");
  EXPECT_EQ(entity("hellip;"), "\u2026");
  EXPECT_EQ(entity("hellip"), std::nullopt);
  EXPECT_EQ(entity("AMP;"), "&");
  EXPECT_EQ(entity("Amp;"), std::nullopt);
  // The table's ends, a value of two characters, one of plain letters, and
  // names that are prefixes of others or one byte off.
  EXPECT_EQ(entity("AElig;"), "\u00c6");
  EXPECT_EQ(entity("zwnj;"), "\u200c");
  EXPECT_EQ(entity("NotEqualTilde;"), "\u2242\u0338");
  EXPECT_EQ(entity("fjlig;"), "fj");
  EXPECT_EQ(entity("zwn;"), std::nullopt);
  EXPECT_EQ(entity("zwnjx;"), std::nullopt);
  EXPECT_EQ(entity(""), std::nullopt);
  // The Markdown reader's names stay those without the ";".
  EXPECT_EQ(vorn::markdown::lookup_entity("hellip"), "\u2026");
  EXPECT_EQ(vorn::markdown::lookup_entity("hellip;"), std::nullopt);
}

TEST(RstLinks, SafeLinks) {
  const std::pair<const char*, bool> cases[] = {
      {"https://x.org/", true},   {"relative/path", true},       {"mailto:a@b", true},
      {"JAVASCRIPT:x", false},    {"  javascript:x", false},      {"data:text/html,x", false},
      {"vbscript:x", false},      {"https://x/\x1b", false},      {"https://x/\x07", false},
      {"https://x/\xc2\x9b", false}, {"urn:a:b", true},           {"a b:c", true},
  };
  for (const auto& [uri, safe] : cases) EXPECT_EQ(is_safe_link(uri), safe) << uri;
}

}  // namespace
}  // namespace vorn_ext::rst::render
