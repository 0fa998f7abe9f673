/*
 * Checks the block parser by reducing its result to a compact outline and comparing that with the
 * expected string. One pair of outline() overloads, calling each other, covers every block kind,
 * and check() runs tables of sources through it. The RstModel tests look below that, at blocks
 * held in packed form: whatever way they are read, and whatever the passes over the document
 * change in them, they must act like blocks held whole. The RstGuard tests cover the limit on
 * nesting, and the last test the line helpers the parser is built on.
 */
#include "vorn_ext/rst/parse.h"

#include <gtest/gtest.h>

#include <thread>

#include "vorn_ext/rst/inline_markup.h"

namespace vorn_ext::rst::parse {
namespace {

// A compact outline of blocks: kind and payload, children in brackets.
std::string outline(const std::vector<Block>& blocks);

// Shows a newline as a backslash and an n, so an outline stays on one line; quotes and backslashes
// are not escaped, so it is for comparing and not for reading back.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out + "'";
}

// Recurses through the vector overload for anything that holds blocks. A change of format here
// changes the expected strings in all the tables below.
std::string outline(const Block& b) {
  using K = Block::Kind;
  // Joins a list's items with " | ", so an empty item shows as nothing between two bars: "-\n- b"
  // gives "bullet[ | p 'b']".
  auto items = [](const std::vector<std::vector<Block>>& list) {
    std::string out;
    for (std::size_t k = 0; k < list.size(); ++k) out += (k ? " | " : "") + outline(list[k]);
    return out;
  };
  switch (b.kind) {
    case K::Title: return "title " + quoted(b.text);
    // Asks for the text through astext() because a long paragraph may keep its nodes packed, with
    // content empty.
    case K::Paragraph: return "p " + quoted(b.astext());
    case K::BulletList: return "bullet[" + items(b.items()) + "]";
    // The name is the enumerator's style and the text its first value: "1. a" gives "enumnumber."
    // and "1".
    case K::EnumeratedList: return "enum(" + b.name() + " " + b.text + ")[" + items(b.items()) + "]";
    case K::DefinitionList: {
      std::string out = "deflist[";
      for (const DefinitionItem& d : b.definitions()) {
        out += quoted(d.term);
        for (const std::string& c : d.classifiers) out += " : " + quoted(c);
        out += " = " + outline(d.definition) + ";";
      }
      return out + "]";
    }
    case K::FieldList: {
      std::string out = "fields[";
      for (const Field& f : b.fields()) out += quoted(f.name) + " = " + outline(f.body) + ";";
      return out + "]";
    }
    case K::OptionList: {
      std::string out = "options[";
      for (const OptionItem& o : b.options()) {
        // An argument follows its option without a blank and keeps its own separator, so
        // "--file=<name>" prints as '--file''=<name>'.
        for (const auto& [opt, arg] : o.options) out += quoted(opt) + (arg ? quoted(*arg) : "") + " ";
        out += "= " + outline(o.description) + ";";
      }
      return out + "]";
    }
    // A missing language and an empty one print differently, "literal" and "literal()"; the tables
    // rely on this, for instance for grid tables that could not be read and come back as literal
    // text.
    case K::LiteralBlock: return "literal" + (b.language() ? "(" + *b.language() + ")" : std::string()) + " " + quoted(b.text);
    case K::DoctestBlock: return "doctest " + quoted(b.text);
    case K::BlockQuote: return "quote[" + outline(b.children()) + "]";
    case K::Attribution: return "by " + quoted(inline_text(b.content));
    case K::LineBlock: {
      std::string out = "lines[";
      for (const std::string& l : b.lines()) out += quoted(l) + ";";
      return out + "]";
    }
    case K::Admonition: return "admonition(" + b.name() + ")[" + outline(b.children()) + "]";
    case K::Transition: return "transition";
    case K::Image:
      // Shows only that there is a target, not which; the children are a figure's caption and
      // legend.
      return "image " + quoted(b.uri()) + (b.alt() ? " alt " + quoted(*b.alt()) : "") + (b.has_target() ? " target" : "") +
             (b.children().empty() ? "" : "[" + outline(b.children()) + "]");
    case K::Footnote: return "footnote(" + b.name() + ")[" + outline(b.children()) + "]";
    case K::Citation: return "citation(" + b.name() + ")[" + outline(b.children()) + "]";
    case K::Math: return "math " + quoted(b.text);
    case K::Sidebar:
      return "sidebar(" + b.name() + (b.subtitle() ? "/" + *b.subtitle() : "") + ")[" + outline(b.children()) + "]";
    case K::Raw: return "raw(" + b.name() + ") " + quoted(b.text);
    case K::Target:
      // A target with text points to another name and prints as "-> 'b'"; otherwise the URI is
      // shown, which may be empty as in ".. _a:".
      return "target " + quoted(b.lines().empty() ? "" : b.lines()[0]) + " " +
             (b.text.empty() ? quoted(b.uri()) : "-> " + quoted(b.text));
    case K::Container: return "container[" + outline(b.children()) + "]";
    case K::Table: {
      std::string out = "table(" + std::to_string(b.columns()) + "," + std::to_string(b.header_rows()) +
                        (b.name().empty() ? "" : "," + quoted(b.name())) + ")[";
      // A table keeps its cells either as plain texts or as lists of blocks. Texts print as quoted
      // strings and blocks as outlines, so an expected string also tells which of the two forms
      // was used.
      if (b.cell_count() > 0) {
        for (std::size_t k = 0; k < b.cell_count(); ++k) out += (k ? " | " : "") + quoted(std::string(b.cell(k)));
      } else {
        out += items(b.items());
      }
      return out + "]";
    }
    case K::Directive: return "directive(" + b.name() + " " + quoted(b.text) + ")[" + outline(b.children()) + "]";
    case K::Substitution: return "subst " + quoted(inline_text(b.content));
  }
  // Reached only if the kind matches no case above; without it such a value would run off the end
  // of the function.
  return "?";
}

// No blocks give an empty string, which is how the tables say that a source shows nothing, as for
// a comment.
std::string outline(const std::vector<Block>& blocks) {
  std::string out;
  for (std::size_t k = 0; k < blocks.size(); ++k) out += (k ? "; " : "") + outline(blocks[k]);
  return out;
}

struct Case {
  const char* source;
  const char* expect;
};

void check(const Case* cases, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) EXPECT_EQ(outline(parse(cases[k].source)), cases[k].expect) << cases[k].source;
}

TEST(RstModel, PlainText) {
  // Returns a copy, as the vector it comes from dies with the call; at() throws if the source gave
  // no block, where [] would be undefined.
  auto paragraph = [](const char* source) { return parse(source).at(0); };
  Block footnote;
  footnote.kind = Block::Kind::Footnote;
  footnote.name() = "3";
  footnote.children().push_back(paragraph("Text."));
  EXPECT_EQ(footnote.astext(), "3\n\nText.");
  // With the label gone its separating blank line goes too, so the text starts directly with the
  // body.
  footnote.name().clear();
  EXPECT_EQ(footnote.astext(), "Text.");
  // A field keeps its separator even with nothing behind it, and the sidebar below does the same.
  EXPECT_EQ(parse(":Author:")[0].astext(), "Author\n\n");
  EXPECT_EQ(parse("-o FILE, --output=FILE  Write here.")[0].astext(), "-o FILE, --output=FILE\n\nWrite here.");
  Block sidebar;
  sidebar.kind = Block::Kind::Sidebar;
  sidebar.name() = "Note";
  EXPECT_EQ(sidebar.astext(), "Note\n\n");
  EXPECT_EQ(blocks_text({}), "");
  EXPECT_EQ(blocks_text(parse("----")), "");
  EXPECT_EQ(paragraph("a *b* c").astext(), "a b c");
  EXPECT_EQ(parse("- a\n- b\n\n  c")[0].astext(), "a\n\nb\n\nc");
  EXPECT_EQ(parse("term : k\n   def")[0].astext(), "term\n\nk\n\ndef");
}

// Small blocks and list items are held packed: walking the document,
// reading a list's items one by one or whole, and a list whose small items
// stand among large ones, all give the blocks in source order.
TEST(RstModel, RunsOfSmallBlocks) {
  // Long enough that, as the checks below show, a block holding it is not packed.
  const std::string large(80, 'L');
  const Document document =
      parse_document("a\n\nb\n\n- c\n- " + large + "\n- d\n\ne\n\n:x: y\n\n" + large + "\n\nf\n\ng\nh\n\ni");
  std::vector<std::string> seen;
  // A block is visited before what it contains: the list arrives first with the text of all its
  // items, then each item's paragraph. The field list and its body follow the same order.
  walk(document, [&](const Block& b) { seen.push_back(b.astext()); });
  const std::vector<std::string> expect = {"a", "b", "c\n\n" + large + "\n\nd", "c", large, "d", "e", "x\n\ny", "y",
                                           large, "f", "g\nh", "i"};
  EXPECT_EQ(seen, expect);
  std::vector<bool> made;
  document.for_each([&](const Block& b) {
    if (b.kind == Block::Kind::BulletList)
      b.for_each_item_marked([&](const std::vector<Block>&, bool packed) { made.push_back(packed); });
  });
  EXPECT_EQ(made, (std::vector<bool>{true, false, true}));
  // A definition list's entries are packed while all are small.
  const Block small_terms = parse("x\n  y\na\n  b")[0];
  std::vector<bool> packed_terms;
  small_terms.for_each_definition_marked([&](const DefinitionItem&, bool packed) { packed_terms.push_back(packed); });
  EXPECT_EQ(packed_terms, (std::vector<bool>{true, true}));
  // Definition lists decide for all entries together: with one large term among them none is
  // reported as packed, the small ones included.
  const Block terms = parse("a\n  b\n" + large + "\n  c\nd\n  e")[0];
  std::vector<std::string> entries;
  terms.for_each_definition_marked([&](const DefinitionItem& item, bool packed) {
    entries.push_back(item.term + (packed ? " packed" : ""));
  });
  EXPECT_EQ(entries, (std::vector<std::string>{"a", large, "d"}));
  EXPECT_EQ(terms.astext(), "a\n\nb\n\n" + large + "\n\nc\n\nd\n\ne");
  Block list = parse("- a\n- b")[0];
  EXPECT_EQ(list.item_count(), 2u);
  std::vector<std::string> items;
  list.for_each_item([&](const std::vector<Block>& item) { items.push_back(blocks_text(item)); });
  EXPECT_EQ(items, (std::vector<std::string>{"a", "b"}));
  // The list has been read item by item by now; reading must not make it differ from a freshly
  // parsed one.
  EXPECT_EQ(list, parse("- a\n- b")[0]);
  // Adding to a list whose items are packed must leave the earlier items readable and in front of
  // the new one.
  list.add_item(parse("*c*"));
  EXPECT_EQ(list.item_count(), 3u);
  EXPECT_EQ(list.astext(), "a\n\nb\n\nc");
  EXPECT_EQ(list.items().size(), 3u);
}

// Field lists and option lists pack their fields while all are small, and
// a block quote its small children past the first few: with a large entry
// or child among them all are held as they are, and reading them one by
// one, whole, or as text gives them in source order.
TEST(RstModel, ListsAndQuotesOfManyEntries) {
  const std::string large(80, 'L');
  // This helper and the two after it mark a packed entry with "*", so one vector checks names,
  // order and storage together.
  auto field_names = [](const Block& b) {
    std::vector<std::string> out;
    b.for_each_field_marked([&](const Field& f, bool packed) { out.push_back(f.name + (packed ? "*" : "")); });
    return out;
  };
  auto option_names = [](const Block& b) {
    std::vector<std::string> out;
    b.for_each_option_marked([&](const OptionItem& o, bool packed) {
      out.push_back(o.options.front().first + (packed ? "*" : ""));
    });
    return out;
  };
  auto children = [](const Block& b) {
    std::vector<std::string> out;
    b.for_each_child_marked([&](const Block& c, bool packed) { out.push_back(c.astext() + (packed ? "*" : "")); });
    return out;
  };
  // One name of 80 letters is enough to keep all four fields unpacked, so no name carries a star;
  // the two small fields further down do.
  const Block fields = parse(":a: 1\n:b: 2\n:" + large + ": 3\n:d: 4")[0];
  EXPECT_EQ(field_names(fields), (std::vector<std::string>{"a", "b", large, "d"}));
  EXPECT_EQ(fields.astext(), "a\n\n1\n\nb\n\n2\n\n" + large + "\n\n3\n\nd\n\n4");
  EXPECT_EQ(field_names(parse(":a: 1\n:b: 2")[0]), (std::vector<std::string>{"a*", "b*"}));
  const Block options = parse("-a  1\n-b  2\n--" + large + "  3\n-d  4")[0];
  EXPECT_EQ(option_names(options), (std::vector<std::string>{"-a", "-b", "--" + large, "-d"}));
  EXPECT_EQ(option_names(parse("-a  1\n-b  2")[0]), (std::vector<std::string>{"-a*", "-b*"}));
  EXPECT_EQ(options.astext(), "-a\n\n1\n\n-b\n\n2\n\n--" + large + "\n\n3\n\n-d\n\n4");

  std::string many, mixed, expect_text;
  std::vector<std::string> expect_children, expect_mixed;
  // Builds two quotes of twelve paragraphs that differ only in number 10, which is the large text
  // in the second one.
  for (int k = 0; k < 12; ++k) {
    const std::string p = "p" + std::to_string(k);
    many += "  " + p + "\n\n";
    mixed += "  " + (k == 10 ? large : p) + "\n\n";
    expect_text += (k > 0 ? "\n\n" : "") + p;
    expect_children.push_back(p + "*");
    expect_mixed.push_back(k == 10 ? large : p);
  }
  const Block quote = parse(many)[0];
  EXPECT_EQ(children(quote), expect_children);
  EXPECT_EQ(quote.child_count(), 12u);
  EXPECT_EQ(quote.astext(), expect_text);
  // Null means that no child is held as a block of its own; a caller who wants the last child has
  // to be ready for that.
  EXPECT_EQ(quote.last_held_child(), nullptr);
  const Block mixed_quote = parse(mixed)[0];
  EXPECT_EQ(children(mixed_quote), expect_mixed);
  // With one large child all twelve are held as blocks, so the last held one is simply the last
  // paragraph, p11.
  ASSERT_NE(mixed_quote.last_held_child(), nullptr);
  EXPECT_EQ(mixed_quote.last_held_child()->text, "p11");
  // A few children are held as they are, an attribution with them.
  EXPECT_EQ(children(parse("  a\n\n  b")[0]), (std::vector<std::string>{"a", "b"}));
  const Block attributed = parse(many + "  -- me")[0];
  // Twelve paragraphs and the attribution.
  EXPECT_EQ(attributed.child_count(), 13u);
  ASSERT_NE(attributed.last_held_child(), nullptr);
  EXPECT_EQ(attributed.last_held_child()->kind, Block::Kind::Attribution);
  // The children before it stay packed.
  std::vector<std::string> expect_attributed = expect_children;
  expect_attributed.push_back("me");
  EXPECT_EQ(children(attributed), expect_attributed);
  EXPECT_EQ(attributed.children().back().astext(), "me");

  // Asked for whole, the entries and children are the same as read one by one.
  for (const Block& b : {fields, options, quote}) {
    // A copy, because asking for the whole vector may change how the block stores its entries, and
    // the untouched one is needed for the comparison.
    Block whole = b;
    const std::size_t n = b.kind == Block::Kind::FieldList    ? whole.fields().size()
                          : b.kind == Block::Kind::OptionList ? whole.options().size()
                                                              : whole.children().size();
    EXPECT_EQ(n, b.kind == Block::Kind::BlockQuote ? 12u : 4u);
    // Equality goes by content and not by storage.
    EXPECT_EQ(whole, b);
    EXPECT_EQ(whole.astext(), b.astext());
  }
  // The document's settings fields go from packed fields too.
  const std::vector<Block> settings = parse(":orphan:\n:a: 1\n:tocdepth: 2\n:b: 2\n\nafter");
  ASSERT_EQ(settings.size(), 2u);
  EXPECT_EQ(field_names(settings[0]), (std::vector<std::string>{"a*", "b*"}));
  // When only settings were in the list, the emptied list goes as well, leaving just the
  // paragraph.
  EXPECT_EQ(parse(":orphan:\n\nafter").size(), 1u);
}

// Every field of a block of each kind the document packs is read back
// from its record, nested blocks and list items with it.
TEST(RstModel, PackedBlocksReadBackWhole) {
  const char* sources[] = {
      "Title *x*\n=========",
      "a *b* **c** ``d`` :sub:`e` [C]_ _`t` |s| `x <http://x>`_ y_ z__ [#]_",
      "- a\n- b\n\n  - c *d*\n\n    ::\n\n      lit",
      "3) a\n4) b",
      "term *t* : k1 : k2\n   def `r`_",
      ":name: body\n:other: - a\n         - b",
      "-o FILE, --output=FILE  Write.\n-v  Verbose.",
      ".. code-block:: python\n   :caption: cap\n\n   x = 1",
      "::\n\n  lit",
      ">>> 1\n1",
      "  quote\n\n  -- author *a*",
      "| one\n|   two",
      ".. note:: a\n\n   b",
      ".. admonition:: Title\n\n   body",
      "----",
      ".. image:: a.png\n   :alt: A\n   :target: http://t",
      ".. |i| image:: i.png",
      ".. figure:: f.png\n\n   Caption.\n\n   Legend.",
      ".. [C] cited",
      ".. [1] numbered",
      ".. [#] auto",
      ".. math:: a^2",
      ".. sidebar:: S\n   :subtitle: sub\n\n   body",
      ".. raw:: html\n\n   <b>x</b>",
      ".. _t: http://t",
      "__ http://anonymous",
      ".. container:: c\n\n   body",
      ".. |s| replace:: *rep* `l <http://l>`_",
      "=====  =====\na      b *c*\n=====  =====",
      "+---+---+\n| a | b |\n+===+===+\n| c | - d |\n+---+---+",
      ".. list-table:: T\n   :header-rows: 1\n\n   * - a\n     - b",
      ".. unknown:: arg\n\n   body",
      ".. topic:: T\n\n   body",
      "  q1\n\n  q2\n\n  q3\n\n  q4\n\n  q5 `r`_\n\n  q6\n\n  q7\n\n  q8\n\n  q9\n\n  q10",
  };
  // Each source should yield blocks the document can pack. A new block kind or field needs a
  // source here, or a loss in its record would go unnoticed.
  for (const char* source : sources) {
    for (const Block& block : parse(source)) {
      ASSERT_NE(Document::packable(block), Document::Packing::NO) << source;
      // The byte in front makes the record start at offset 1, so code that assumed the start of
      // the string would fail.
      std::string records = "x";
      Document::pack(block, records);
      // Unpacks into a block already in use, with items and markup in it. Anything unpack does not
      // reset would show up in the comparison below.
      Block read = parse("- stale *content*\n\n  .. note:: n")[0];
      std::size_t at = 1;
      Document::unpack(records, at, read);
      // unpack moves the offset forward, and it must stop exactly where the record ends: with
      // records in a row, a byte too many or too few would garble the next one.
      EXPECT_EQ(at, records.size()) << source;
      EXPECT_EQ(read, block) << source;
    }
  }
}

// The footnote labels, link targets and highlighting reach blocks held
// packed, in the document and in list items, as they reach the others.
TEST(RstModel, PassesReachPackedBlocks) {
  // The source puts links and a footnote reference in a paragraph, a list item, a title and a
  // definition term, and defines their targets only at the end, so they can be resolved only after
  // those blocks have been read. The highlight directive sets the language of the later "::"
  // block.
  const Document document = parse_document(
      "x\n\n.. highlight:: c\n\na b_ [#]_\n\n- c `d`_\n- e::\n\n    lit\n\nT `d`_\n=====\n\nt b_\n  u\n\n.. _b: http://b\n"
      ".. _d: http://d\n\n.. [#] note");
  std::vector<std::string> seen;
  walk(document, [&](const Block& b) {
    // After the passes a resolved link has a URI, while a footnote reference has turned into plain
    // text such as "[1]"; both forms are looked for.
    for (const Inline& n : b.content)
      if (n.refuri()) seen.push_back(n.text + "=" + *n.refuri());
      else if (n.kind == Inline::Kind::Text && n.text == "[1]") seen.push_back("label 1");
    if (b.kind == Block::Kind::LiteralBlock) seen.push_back("literal " + b.language().value_or("none"));
    if (b.kind == Block::Kind::Title) seen.push_back("title " + b.text + " " + std::to_string(b.content.size()));
    if (b.kind == Block::Kind::Footnote) seen.push_back("footnote " + b.name());
  });
  // A title keeps its link's node (text, reference), which the pass reaches.
  EXPECT_EQ(seen, (std::vector<std::string>{"b=http://b", "label 1", "d=http://d", "literal c", "d=http://d",
                                            "title T d 2", "footnote 1"}));
  std::vector<std::string> terms;
  // A term's nodes belong to the list's entries and not to a block's content, so the first walk
  // does not see them and the definitions are read here explicitly.
  walk(document, [&](const Block& b) {
    b.for_each_definition([&](const DefinitionItem& item) {
      for (const Inline& n : item.term_content)
        if (n.refuri()) terms.push_back(n.text + "=" + *n.refuri());
    });
  });
  EXPECT_EQ(terms, (std::vector<std::string>{"b=http://b"}));
}

// The passes change what packed fields, options and quote children refer
// to, and what they change is kept.
TEST(RstModel, PassesReachPackedEntriesAndChildren) {
  std::string quote;
  // Ten paragraphs make the quote long enough to pack its children; the links stand in the last,
  // which a pass that stops early would miss.
  for (int k = 0; k < 10; ++k) quote += "  q" + std::to_string(k) + (k == 9 ? " `d`_ [#]_" : "") + "\n\n";
  const Document document =
      parse_document("x\n\n:f: a b_\n:g: [#]_\n\n-o  c `d`_\n-p  e\n\n" + quote + ".. _b: http://b\n.. _d: http://d\n\n.. [#] n\n.. [#] m");
  // Walks the document anew at each call, so two calls show whether the changes were stored or
  // merely made on a temporary copy.
  auto seen = [&]() {
    std::vector<std::string> out;
    walk(document, [&](const Block& b) {
      for (const Inline& n : b.content)
        if (n.refuri()) out.push_back(n.text + "=" + *n.refuri());
        else if (n.kind == Inline::Kind::Text && (n.text == "[1]" || n.text == "[2]")) out.push_back("label " + n.text.substr(1, 1));
    });
    return out;
  };
  // In source order: the link and the first footnote in the fields, the link in the option, then
  // the link and the second footnote in the quote.
  const std::vector<std::string> expect = {"b=http://b", "label 1", "d=http://d", "d=http://d", "label 2"};
  EXPECT_EQ(seen(), expect);
  // Read a second time, they are still so.
  EXPECT_EQ(seen(), expect);
}

// An item of many blocks keeps them in order, the passes reach them and
// what they change is kept, and asked for whole it holds them all.
TEST(RstModel, ListItemOfManyBlocks) {
  std::string item = "- first\n\n";
  // Eighty paragraphs with the links in number 70, deep inside the item, so neither its first nor
  // its last blocks are the ones tested.
  for (int k = 0; k < 80; ++k) item += "  p" + std::to_string(k) + (k == 70 ? " `d`_ [#]_" : "") + "\n\n";
  item += "  - inner\n\n";
  const Document document = parse_document("x\n\n" + item + "- next\n\n.. _d: http://d\n\n.. [#] n");
  auto seen = [&]() {
    std::vector<std::string> out;
    walk(document, [&](const Block& b) {
      for (const Inline& n : b.content)
        if (n.refuri()) out.push_back(n.text + "=" + *n.refuri());
        else if (n.kind == Inline::Kind::Text && n.text == "[1]") out.push_back("label 1");
      // The outer list is a bullet list too, but its text is far longer, so the comparison picks
      // out only the inner one.
      if (b.kind == Block::Kind::BulletList && b.astext() == "inner") out.push_back("inner");
    });
    return out;
  };
  const std::vector<std::string> expect = {"d=http://d", "label 1", "inner"};
  EXPECT_EQ(seen(), expect);
  EXPECT_EQ(seen(), expect);
  const std::vector<Block> blocks = parse("x\n\n" + item + "- next");
  ASSERT_EQ(blocks.size(), 2u);
  const Block& list = blocks[1];
  std::vector<std::size_t> sizes;
  list.for_each_item([&](const std::vector<Block>& i) { sizes.push_back(i.size()); });
  // 82 blocks are the opening paragraph, the eighty numbered ones and the inner list; the second
  // item has just its paragraph.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{82, 1}));
  const std::vector<Block>& whole = list.items()[0];
  ASSERT_EQ(whole.size(), 82u);
  EXPECT_EQ(whole[0].astext(), "first");
  // The opening paragraph takes index 0, so paragraph pN sits at N + 1: p79 at 80, and the inner
  // list after it at 81.
  EXPECT_EQ(whole[80].astext(), "p79");
  EXPECT_EQ(whole[81].kind, Block::Kind::BulletList);
  // "first", "p0" and "p1" with a blank line between them are 5 + 2 + 2 + 2 + 2 = 13 characters.
  EXPECT_EQ(list.astext().substr(0, 13), "first\n\np0\n\np1");
}

// A paragraph of many inline nodes holds them packed; read back they are
// the nodes its text reads as, and the passes over the document label and
// resolve them as any: the first node, the ones between and the last.
TEST(RstModel, LongParagraphsHoldTheirNodesPacked) {
  std::string text;
  // Each round adds emphasis, a link with its own URI, a named and an anonymous reference and a
  // substitution reference, so all of these pass through the packed form two thousand times.
  for (int k = 0; k < 2000; ++k) text += "*a* `b <http://b/>`_ c_ d__ |s|_ ";
  const std::vector<Block> plain = parse(text);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_TRUE(plain[0].has_packed_inlines());
  // While the nodes are packed, content is empty. Code that loops over content alone would take
  // this paragraph for an empty one; for_each_inline reads either form.
  EXPECT_TRUE(plain[0].content.empty());
  std::vector<Inline> read;
  plain[0].for_each_inline([&](const Inline& n) { read.push_back(n); });
  // Trailing blanks of a paragraph go: the text ends in a reference.
  text.pop_back();
  EXPECT_EQ(read, inline_markup::parse_inline(text));
  EXPECT_EQ(plain[0].astext(), inline_text(read));
  // A copy must bring the packed nodes along.
  EXPECT_EQ(plain[0], Block(plain[0]));
  std::string records;
  Document::pack(plain[0], records);
  // Again a block with content of its own, which must be gone after unpacking.
  Block unpacked = parse("*stale* `x`_")[0];
  std::size_t at = 0;
  Document::unpack(records, at, unpacked);
  EXPECT_EQ(at, records.size());
  EXPECT_EQ(unpacked, plain[0]);

  // Footnote references at both ends mark the first and the last node. Two anonymous targets are
  // given for two thousand anonymous references, so most of those must stay unresolved.
  const std::vector<Block> resolved =
      parse("[#]_ " + text + " [#]_\n\n.. [#] one\n.. [#] two\n.. _c: http://c/\n.. __: http://d1/\n.. __: http://d2/");
  std::vector<Inline> nodes;
  resolved[0].for_each_inline([&](const Inline& n) { nodes.push_back(n); });
  ASSERT_GT(nodes.size(), 4096u);
  // Numbers go by the order in the text, so the first node gets [1] and the last gets [2], with
  // the whole packed run between them.
  EXPECT_EQ(nodes.front(), Inline(Inline::Kind::Text, "[1]"));
  EXPECT_EQ(nodes.back(), Inline(Inline::Kind::Text, "[2]"));
  std::size_t named = 0;
  std::vector<std::string> anonymous;
  for (const Inline& n : nodes) {
    // The comparison adds 1 or 0, so the total counts only references that have exactly this URI
    // and must reach all 2000.
    if (n.kind == Inline::Kind::Reference && n.text == "c") named += n.refuri() == std::optional<std::string>("http://c/");
    if (n.kind == Inline::Kind::Reference && n.text == "d") anonymous.push_back(n.refuri().value_or("-"));
  }
  EXPECT_EQ(named, 2000u);
  ASSERT_EQ(anonymous.size(), 2000u);
  // Anonymous references take the anonymous targets in order, one each; from the third on none is
  // left, and the missing URI is recorded as "-".
  EXPECT_EQ(anonymous[0], "http://d1/");
  EXPECT_EQ(anonymous[1], "http://d2/");
  EXPECT_EQ(anonymous[2], "-");
}

TEST(RstModel, NormalizedNames) {
  // Blanks at the ends go, and each run of blanks inside becomes a single space; no-break spaces,
  // tabs and newlines count as blanks. Lower-casing reaches beyond ASCII.
  const std::pair<const char*, const char*> cases[] = {
      {"Some  Name", "some name"}, {"  a\u00a0\tb\n c  ", "a b c"}, {"\u00c9T\u00c9", "\u00e9t\u00e9"},
      // Full lower-casing: the capital I with a dot above becomes two code points.
      {"\u0130", "i\u0307"}, {"", ""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_name(in), out) << in;
}

TEST(RstBlocks, TitlesTransitionsParagraphs) {
  // The underline must be at least as long as the title: "Ab" over "==" is a title, "Abc" over
  // "==" a paragraph. A transition needs four characters, so "---" stays text. Tabs run to the
  // next multiple of eight, which puts seven blanks after the "a" in "a\t|".
  const Case cases[] = {
      {"", ""},
      {"\n   \n\n", ""},
      {"Title\n=====", "title 'Title'"},
      {"=====\nTitle\n=====", "title 'Title'"},
      {"Ab\n==", "title 'Ab'"},
      {"Abc\n==", "p 'Abc\\n=='"},
      {"T *x*\n-----", "title 'T x'"},
      {"----\n\nx", "transition; p 'x'"},
      {"----", "transition"},
      {"---", "p '---'"},
      {"..\nText\n..", "title 'Text'"},
      {"Text\n- item", "p 'Text\\n- item'"},
      {"a\nb\n  c", "p 'a\\nb'; quote[p 'c']"},
      {"a\r\nb\r\n\r\nc\r\n", "p 'a\\nb'; p 'c'"},
      {"a\t|", "p 'a       |'"},
      // A footnote reference in a title keeps the footnote's label.
      {"Title [#]_\n=====\n\n.. [#] Note.", "title 'Title [1]'; footnote(1)[p 'Note.']"},
      {"Title [*]_\n=====", "title 'Title [*]_'"},
      {"a\n\nb\n\nT\n=\n\nc\n\n*d*\n\n\n\ne\n", "p 'a'; p 'b'; title 'T'; p 'c'; p 'd'; p 'e'"},
      // The settings of a document go from its first field list, the
      // paragraphs after it stay.
      {":orphan:\n\na\n\nb\n\n:orphan:", "p 'a'; p 'b'; fields['orphan' = ;]"},
      {"a\n\n:orphan:\n\nb", "p 'a'; fields['orphan' = ;]; p 'b'"},
  };
  check(cases, std::size(cases));
}

TEST(RstBlocks, LiteralDoctestLineBlocksQuotes) {
  // A closing "::" leaves one colon when it touches the word, none after a blank, and no paragraph
  // at all when it stands alone. An attribution ends its quote, so text after it opens a second
  // one, and it cannot be the quote's first paragraph.
  const Case cases[] = {
      {"Text::\n\n    code\n      more\n\nafter", "p 'Text:'; literal 'code\\n  more'; p 'after'"},
      {"Text ::\n\n    code", "p 'Text'; literal 'code'"},
      {"::\n\n    code", "literal 'code'"},
      {"Text::", "p 'Text:'"},
      {"Text::\n\nnot indented", "p 'Text:'; p 'not indented'"},
      {">>> 1 + 1\n2\n\nx", "doctest '>>> 1 + 1\\n2'; p 'x'"},
      {">>>x", "doctest '>>>x'"},
      {"| a\n|   b\n|   c\n| d", "lines['a';'b\\n\\nc';'d';]"},
      {"| *a*\n|\n| b", "lines['a';'';'b';]"},
      {"  text\n\n  -- Author", "quote[p 'text'; by 'Author']"},
      {"  text\n\n  ---- Author", "quote[p 'text'; p '---- Author']"},
      {"  text\n\n  \u2014Someone\n   else", "quote[p 'text'; by 'Someone\\nelse']"},
      {"  -- not in the first paragraph", "quote[p '-- not in the first paragraph']"},
      {"  a\n\n  -- A\n\n  b\n\n  -- B", "quote[p 'a'; by 'A']; quote[p 'b'; by 'B']"},
      {"  a\n\n  -- A\n\n  b", "quote[p 'a'; by 'A']; quote[p 'b']"},
      {"__ http://x\n   more\n\nz", "target '_' 'http://xmore'; p 'z'"},
  };
  check(cases, std::size(cases));
}

TEST(RstLists, BulletsAndEnumerators) {
  // A different bullet, numbering style or punctuation starts a new list, while a gap in the
  // numbers does not: "1." and "3." are items of one list. "#." keeps "#" as its value in the
  // outline.
  const Case cases[] = {
      {"- a\n- b", "bullet[p 'a' | p 'b']"},
      {"- a\n* b", "bullet[p 'a']; bullet[p 'b']"},
      {"1. a\n3. b", "enum(enumnumber. 1)[p 'a' | p 'b']"},
      {"1. a\n\na. b", "enum(enumnumber. 1)[p 'a']; enum(enumlower. a)[p 'b']"},
      {"1. a\n\n1) b", "enum(enumnumber. 1)[p 'a']; enum(enumnumber) 1)[p 'b']"},
      // An enumerator whose next unindented line is no item of the same list
      // is a sentence.
      {"1. a\na. b", "p '1. a\\na. b'"},
      {"(1) a", "enum(enum(number) 1)[p 'a']"},
      {"(1. a", "p '(1. a'"},
      {"A. Smith arrived\nand left.", "p 'A. Smith arrived\\nand left.'"},
      {"A. Smith arrived\n\nand left.", "enum(enumupper. A)[p 'Smith arrived']; p 'and left.'"},
      {"#. a\n#. b", "enum(enumnumber. #)[p 'a' | p 'b']"},
      {"i. a\nii. b\n\nI) c", "enum(enumlower. i)[p 'a' | p 'b']; enum(enumupper) I)[p 'c']"},
      {"- item\n  continued", "bullet[p 'item\\ncontinued']"},
      {"- item\n\n    deeper", "bullet[p 'item'; p 'deeper']"},
      // A first line that opens a directive or a literal block keeps the
      // indented lines under it as that content, however deep they are.
      {"- .. code-block:: c\n\n     int x;\n     int y;\n- b", "bullet[literal(c) 'int x;\\nint y;' | p 'b']"},
      {"- Run::\n\n      make\n      make install", "bullet[p 'Run:'; literal 'make\\nmake install']"},
      {":f: .. note:: Careful.\n\n        More.", "fields['f' = admonition(note)[p 'Careful.'; p 'More.'];]"},
      {"-\n- b", "bullet[ | p 'b']"},
      {"\u2022 a\n\u2022 b", "bullet[p 'a' | p 'b']"},
      {"- a\n\n  - b\n  - c", "bullet[p 'a'; bullet[p 'b' | p 'c']]"},
      {"- a\n- b\n\n  - c\n- *d*\n-\n- e", "bullet[p 'a' | p 'b'; bullet[p 'c'] | p 'd' |  | p 'e']"},
      {"#. a\n#. b\n#. c", "enum(enumnumber. #)[p 'a' | p 'b' | p 'c']"},
  };
  check(cases, std::size(cases));
}

TEST(RstLists, FieldsOptionsDefinitions) {
  // Two blanks must part an option from its description: "-a Show all." with one blank is read as
  // a paragraph. Fields go on across a blank line, so ":C:" below still belongs to the same list.
  const Case cases[] = {
      {":Author: Me", "fields['Author' = p 'Me';]"},
      {":a\\:b: x", "fields['a:b' = p 'x';]"},
      {":A: 1\n:B: 2\n\n:C:", "fields['A' = p '1';'B' = p '2';'C' = ;]"},
      {":*em*: x", "fields['em' = p 'x';]"},
      {"-a, --all  Show all.", "options['-a' '--all' = p 'Show all.';]"},
      {"--file=<name>  Read it.", "options['--file''=<name>' = p 'Read it.';]"},
      {"-o FILE  Out.", "options['-o'' FILE' = p 'Out.';]"},
      {"-a Show all.", "p '-a Show all.'"},
      {"/V  Verbose.\n-q  Quiet.", "options['/V' = p 'Verbose.';'-q' = p 'Quiet.';]"},
      {"term : classifier\n  definition", "deflist['term' : 'classifier' = p 'definition';]"},
      {"t : a : b\n  d", "deflist['t' : 'a' : 'b' = p 'd';]"},
      // A " : " inside inline markup divides nothing; blanks around the colon
      // may be several.
      {"``a : b`` : cls\n  d", "deflist['a : b' : 'cls' = p 'd';]"},
      {"*x : y*\n  d", "deflist['x : y' = p 'd';]"},
      {"t : ``c : d`` e\n  d", "deflist['t' : 'c : d e' = p 'd';]"},
      {"t  :  a :b\n  d", "deflist['t' : 'a :b' = p 'd';]"},
      {"t1\n  d1\nt2\n  d2", "deflist['t1' = p 'd1';'t2' = p 'd2';]"},
      {"t\n  d\n\n- x\n  y", "deflist['t' = p 'd';]; bullet[p 'x\\ny']"},
      {"t\n  d\n\n.. x\n  y", "deflist['t' = p 'd';]"},
  };
  check(cases, std::size(cases));
}

TEST(RstTables, GridTables) {
  // A table that starts well but breaks its own frame is kept as literal text, line for line. A
  // cell spanning columns fills the first and leaves '' in the others. Widths count display
  // columns: the Chinese character takes two, so with a blank on each side it fits four dashes.
  const Case cases[] = {
      // Cells that are all paragraphs of plain text are held as their texts;
      // one of anything else makes every cell a list of blocks.
      {"+---+---+\n| a | b |\n+---+---+", "table(2,0)['a' | 'b']"},
      {"+-------+\n| a     |\n+---+---+\n| b | c |\n+---+---+", "table(2,0)['a' | '' | 'b' | 'c']"},
      {"+-----+---+\n| a   | b |\n| c   |   |\n+-----+---+\n| *d* | e |\n+-----+---+",
       "table(2,0)[p 'a\\nc' | p 'b' | p 'd' | p 'e']"},
      {"+------+---+\n| a    | b |\n+------+---+\n| \\*d  | e |\n+------+---+", "table(2,0)[p 'a' | p 'b' | p '*d' | p 'e']"},
      {"+-----+\n| a:: |\n+-----+", "table(1,0)[p 'a:']"},
      {"+---+\n| A |\n+===+\n| 1 |\n+---+", "table(1,1)['A' | '1']"},
      {"+===+\n| a |\n+---+", "p '+===+\\n| a |\\n+---+'"},
      {"+---+\n| a |\n+===+", "literal() '+---+\\n| a |\\n+===+'"},
      {"+---+\n| a |\n+===+\n| b |\n+===+\n| c |\n+---+", "literal() '+---+\\n| a |\\n+===+\\n| b |\\n+===+\\n| c |\\n+---+'"},
      {"+---+---+\n| a | b|\n+---+---+", "literal() '+---+---+\\n| a | b|\\n+---+---+'"},
      {"+---+\n| a |\n| b", "literal() '+---+\\n| a |\\n| b'"},
      {"+-----+\n| - x |\n| - y |\n+-----+", "table(1,0)[bullet[p 'x' | p 'y']]"},
      {"+----+\n| \u4e2d |\n+----+", "table(1,0)['\u4e2d']"},
      {"+---+\n| a |\n+---+\n| b\n", "table(1,0)['a']; lines['b';]"},
      {"+---+\n|   |\n+---+", "table(1,0)['']"},
  };
  check(cases, std::size(cases));
}

TEST(RstTables, SimpleTables) {
  // Text in the gap between columns makes the whole table literal, as the "c" in "a     cb" does;
  // only the last column may run past its border, as in "b and more". The closing border needs a
  // blank line or the end after it, otherwise all of it is a paragraph.
  const Case cases[] = {
      {"=====  =====\na      b\n=====  =====", "table(2,0)['a' | 'b']"},
      {"=====  =====\na     cb\n=====  =====", "literal() '=====  =====\\na     cb\\n=====  ====='"},
      {"=====  =====\nA      B\n=====  =====\n1      2\n=====  =====", "table(2,1)['A' | 'B' | '1' | '2']"},
      // A line with a blank first column continues its row; span lines mark no cell.
      {"=====  =====\na      b\n       c\n-----  -----\nd      e\n=====  =====", "table(2,0)['a' | 'b\\nc' | 'd' | 'e']"},
      {"=====  =====\na      b and more\n=====  =====", "table(2,0)['a' | 'b and more']"},
      {"=====  =====\na      b\n=====  =====\nnext", "p '=====  =====\\na      b\\n=====  =====\\nnext'"},
      {"===  ===\n\u4e2d   x\n===  ===", "table(2,0)['\u4e2d' | 'x']"},
      // Text over a column-span underline spans the gaps the run covers; it
      // sits in the first column of the span.
      {"=====  =====  ======\n   Inputs     Output\n------------  ------\n  A      B    A or B\n=====  =====  ======\n"
       "False  False  False\n=====  =====  ======",
       "table(3,2)['Inputs' | '' | 'Output' | 'A' | 'B' | 'A or B' | 'False' | 'False' | 'False']"},
      // A cell is a nested document: its lines, blank ones and their
      // indentation kept, may hold a list; any such cell makes every cell a
      // block list.
      {"=====  =====\n1      - x\n\n       - y\n         more\n2      z\n=====  =====",
       "table(2,0)[p '1' | bullet[p 'x' | p 'y\\nmore'] | p '2' | p 'z']"},
      {"===  =======\na    - one\nb    - two\n===  =======", "table(2,0)[p 'a' | bullet[p 'one'] | p 'b' | bullet[p 'two']]"},
      {"===  ====\n1.   x\n===  ====", "table(2,0)[enum(enumnumber. 1)[] | p 'x']"},
      {"===  ====\nab   x::\n===  ====", "table(2,0)[p 'ab' | p 'x:']"},
      // A word followed by a full stop that is not a list marker stays text.
      {"====  ====\ne.g.  1.5\n====  ====", "table(2,0)['e.g.' | '1.5']"},
  };
  check(cases, std::size(cases));
  // The cells are kept as their texts and read as paragraphs where used.
  const std::vector<Block> table = parse("=====  =====\n*a*    b  c\n=====  =====");
  ASSERT_EQ(table.size(), 1u);
  ASSERT_EQ(table[0].cell_count(), 2u);
  // The cell's text is the source as written, stars and double blanks included; the markup is read
  // only by cell_paragraph and astext.
  EXPECT_EQ(table[0].cell(0), "*a*");
  EXPECT_EQ(table[0].cell(1), "b  c");
  EXPECT_TRUE(table[0].children().empty());
  EXPECT_EQ(cell_paragraph(table[0].cell(0)).content, (std::vector<Inline>{Inline(Inline::Kind::Emphasis, "a")}));
  EXPECT_EQ(table[0].astext(), "a\n\nb  c");
}

TEST(RstExplicit, DirectivesAndTargets) {
  // A directive the parser does not know is kept with its name, argument and body, so its text is
  // not lost, while comments and set-up code vanish. Rows of unequal length are filled up with
  // empty cells: in the second csv-table the widest row has three, so "a" is followed by two.
  const Case cases[] = {
      {".. note:: Be careful.\n\n   More.", "admonition(note)[p 'Be careful.'; p 'More.']"},
      {".. warning::\n   Right under.", "admonition(warning)[p 'Right under.']"},
      {".. admonition:: My *own*\n\n   Body.", "admonition(admonition)[title 'My own'; p 'Body.']"},
      {".. code-block:: python\n\n   x = 1\n\n   y = 2", "literal(python) 'x = 1\\n\\ny = 2'"},
      {".. code-block:: python\n   x = 1", "literal(python x = 1) ''"},
      {".. code::\n\n   x", "literal 'x'"},
      {".. raw:: html\n\n   <b>x</b>", "raw(html) '<b>x</b>'"},
      {".. math::\n\n   a\n\n   b", "math 'a\\nb'"},
      {".. contents::", "container[title 'Contents']"},
      {".. contents:: Overview\n   :depth: 2", "container[title 'Overview']"},
      {".. contents:: :depth: 2\n   :local:", "container[title 'Contents']"},
      // An option's value goes on over the indented lines under it.
      {".. code-block:: python\n   :caption: A long\n      caption\n   :linenos:\n\n   x = 1", "literal(python) 'x = 1'"},
      {".. note :: Gated.", "admonition(note)[p 'Gated.']"},
      {".. epigraph:: :not: an option", "quote[fields['not' = p 'an option';]]"},
      {".. topic:: T\n\n   Body.", "container[title 'T'; p 'Body.']"},
      {".. container:: cls\n\n   Body.", "container[p 'Body.']"},
      {".. figure:: a.png\n   :alt: A\n\n   Caption.", "image 'a.png' alt 'A'[p 'Caption.']"},
      {".. image:: a.png\n   :target: http://x", "image 'a.png' target"},
      {".. sidebar:: Side\n   :subtitle: Sub\n\n   Body.", "sidebar(Side/Sub)[p 'Body.']"},
      {".. rubric:: R *x*", "title 'R x'"},
      {".. unknown:: arg\n\n   kept\n\nshown", "directive(unknown 'arg')[p 'kept']; p 'shown'"},
      {".. py:function:: f(x)\n   :noindex:\n\n   Does f.", "directive(py:function 'f(x)')[p 'Does f.']"},
      {".. list-table:: T\n   :header-rows: 1\n\n   * - a\n     - b\n   * - c", "table(2,1,'T')['a' | 'b' | 'c' | '']"},
      // A cell of other blocks makes every cell a block list, the cells of
      // plain text before it included.
      {".. list-table::\n\n   * - a\n   * - *b*\n     - c", "table(2,0)[p 'a' |  | p 'b' | p 'c']"},
      {".. list-table::\n\n   Not a list.", "directive(list-table '')[p 'Not a list.']"},
      {".. csv-table:: C\n   :header: \"K\", \"V, w\"\n\n   1, \"x \"\"y\"\"\"\n   2,z", "table(2,1,'C')['K' | 'V, w' | '1' | 'x \"y\"' | '2' | 'z']"},
      {".. csv-table::\n\n   a\n   b,c,d\n   ,", "table(3,0)['a' | '' | '' | 'b' | 'c' | 'd' | '' | '' | '']"},
      {".. epigraph::\n\n   Wise.\n\n   -- Me", "quote[p 'Wise.'; by 'Me']"},
      {".. class:: c\n\n   Text.", "p 'Text.'"},
      // Sphinx's description of a Python class.
      {".. class:: Crc(poly[, rev])\n\n   Returns a Crc.", "directive(class 'Crc(poly[, rev])')[p 'Returns a Crc.']"},
      {".. class:: typing.BinaryIO", "directive(class 'typing.BinaryIO')[]"},
      // A described object's signatures, a line each; a backslash at the end
      // of a line goes on with the next.
      {".. function:: foo(a, \\\n              b)\n              bar(c)\n\n   Doc.",
       "directive(function 'foo(a, b)\\nbar(c)')[p 'Doc.']"},
      {".. table:: Title\n\n   ===  ===\n   a    b\n   ===  ===", "table(2,0,'Title')['a' | 'b']"},
      // A grammar: a production a line, the names aligned, a line opening
      // with ":" going on with the rule above, tokens without backticks.
      {".. productionlist:: grammar\n   file: `element`*\n   element_x: `call` `end` |\n            : `space`* '('\n"
       "   space: <match '[ \\t]+'> `~g:tok` `a b`",
       "literal() 'file      ::= element*\\nelement_x ::= call end |\\n              space* '('\\n"
       "space     ::= <match '[ \\t]+'> tok `a b`'"},
      {".. productionlist::\n   a: `b` \\\n      `c`\n\nlater", "literal() 'a ::= b c'; p 'later'"},
      {".. productionlist::\n\n.. productionlist:: name\n\nlater", "p 'later'"},
      // Doctest code and output are code; setup, clean-up and hidden parts
      // are not shown.
      {".. testcode::\n\n   x = 1\n   if x:\n       y = 2", "literal 'x = 1\\nif x:\\n    y = 2'"},
      {".. testoutput::\n   :options: +ELLIPSIS\n\n   out\n   put", "literal() 'out\\nput'"},
      {".. testsetup:: *\n\n   import os\n\n.. testcode::\n   :hide:\n\n   pass\n\nshown", "p 'shown'"},
      {".. |u| unicode:: 0xA9 U+2122 x .. comment", "subst '\u00a9\u2122x'"},
      {".. |c| unicode:: 0x1b 27", "subst '0x1b27'"},
      // Options under the codes are options, not text.
      {".. |t| unicode:: U+2122\n   :ltrim:", "subst '\u2122'"},
      {".. |d| unicode:: U+2014\n   U+2015\n   :trim:\n   :rtrim:", "subst '\u2014\u2015'"},
      {".. x:: one-letter names are comments\n\nshown", "p 'shown'"},
      {".. |x| image:: a.png", "image 'a.png' alt 'x'"},
      {".. |y| replace:: *hi*", "subst 'hi'"},
      {".. |z| date::", ""},
      {".. _docs: urn:a:b", "target 'docs' 'urn:a:b'"},
      {".. _`Some  Name`: http://a\n   /b", "target 'some name' 'http://a/b'"},
      {".. _a: b_", "target 'a' -> 'b'"},
      {".. _a: `B  c`_", "target 'a' -> 'b c'"},
      {".. _a: http://x/\\_", "target 'a' 'http://x/_'"},
      {".. _a:", "target 'a' ''"},
      {"__ b_", "target '_' -> 'b'"},
      {".. __: http://anon", "target '_' 'http://anon'"},
      {".. [1] Text", "footnote(1)[p 'Text']"},
      {".. [#] Text", "footnote(1)[p 'Text']"},
      {".. [#n] Text", "footnote(1)[p 'Text']"},
      {".. [*] Text", "footnote(*)[p 'Text']"},
      // Auto-numbered footnotes skip the numbers of numbered ones; symbols run on.
      {".. [#] a\n.. [1] b\n.. [#x] c\n.. [*] d\n.. [*] e", "footnote(2)[p 'a']; footnote(1)[p 'b']; footnote(3)[p 'c']; footnote(*)[p 'd']; footnote(\u2020)[p 'e']"},
      {".. [CIT] Text", "citation(CIT)[p 'Text']"},
      {".. [a b] Text", "citation(a b)[p 'Text']"},
      {".. a comment\n   still the comment\n\nafter", "p 'after'"},
      {"..\n   empty comment", ""},
  };
  check(cases, std::size(cases));
  // The outline shows a substitution as bare text, so its node is checked here to make sure the
  // emphasis is still there.
  const Block sub = parse(".. |y| replace:: *hi*")[0];
  ASSERT_EQ(sub.content.size(), 1u);
  EXPECT_EQ(sub.content[0].kind, Inline::Kind::Emphasis);
  const Block image = parse(".. image:: a.png\n   :target: http://x\n\nafter")[0];
  // The source kept with an image covers the directive and its options, but neither the blank line
  // after them nor the next paragraph.
  EXPECT_EQ(image.source(), ".. image:: a.png\n   :target: http://x");
}

// Line d is indented by d blanks and the first not at all, so a depth of n gives n - 1 nested
// quotes: 120 lines make 119.
std::string nested_quotes(std::size_t depth) {
  std::string source;
  for (std::size_t d = 0; d < depth; ++d) source += std::string(d, ' ') + "q\n\n";
  return source;
}

// Goes down through quotes only and takes the deepest branch; a quote inside a list would not be
// counted.
std::size_t quote_depth(const std::vector<Block>& blocks) {
  std::size_t depth = 0;
  for (const Block& b : blocks)
    if (b.kind == Block::Kind::BlockQuote) depth = std::max(depth, 1 + quote_depth(b.children()));
  return depth;
}

TEST(RstGuard, DeepNestingFallsBackToText) {
  // 250 levels: the guard stops at 200 with the remaining 50 lines as one
  // plain-text paragraph.
  const std::vector<Block> blocks = parse(nested_quotes(250));
  EXPECT_EQ(quote_depth(blocks), 200u);
  // Follows the last child of each quote down to the first block that is no quote, the paragraph
  // holding what was left at the limit. back() needs a child at every level, which each "q" line
  // provides.
  const Block* b = &blocks.back();
  while (b->kind == Block::Kind::BlockQuote) b = &b->children().back();
  ASSERT_EQ(b->kind, Block::Kind::Paragraph);
  ASSERT_EQ(b->content.size(), 1u);
  // The fifty lines left over, joined without their indentation and without the blank lines
  // between them.
  std::string rest = "q";
  for (int k = 1; k < 50; ++k) rest += "\nq";
  EXPECT_EQ(b->content[0].text, rest);
  // Lists nest the same way; markup in the fallback stays as written.
  std::string lists;
  // Two blanks per level place each marker under the text of the item above, so every line opens a
  // list inside that item.
  for (std::size_t d = 0; d < 230; ++d) lists += std::string(2 * d, ' ') + "- *x*\n\n";
  const std::vector<Block> nested = parse(lists);
  const Block* item = &nested[0];
  std::size_t depth = 0;
  while (item->kind == Block::Kind::BulletList) {
    ++depth;
    // A reference into the parsed list, which lives in "nested"; the pointer taken from it stays
    // valid as long as that vector is left alone.
    const std::vector<Block>& body = item->items()[0];
    item = &body.back();
  }
  EXPECT_EQ(depth, 200u);
  // The stars are still there, so the fallback paragraph was not read for inline markup.
  EXPECT_NE(item->content[0].text.find("*x*"), std::string::npos);
}

TEST(RstGuard, EachThreadHasItsOwn) {
  std::vector<Block> left, right;
  // Two parses of 119 levels each can run at the same time. If they shared one count, it could
  // reach 238, pass the limit of 200 and cut one of them short.
  std::thread a([&] { left = parse(nested_quotes(120)); });
  std::thread b([&] { right = parse(nested_quotes(120)); });
  // Each thread writes to its own vector, and both are joined before either result is read.
  a.join();
  b.join();
  EXPECT_EQ(quote_depth(left), 119u);
  EXPECT_EQ(left, right);
  // The budget is per parse: a second parse on the same thread starts afresh.
  EXPECT_EQ(quote_depth(parse(nested_quotes(120))), 119u);
}

TEST(RstLines, Operations) {
  EXPECT_EQ(expand_tabs("a\tb"), "a       b");
  EXPECT_EQ(expand_tabs("\u00e9\tb"), "\u00e9       b");
  EXPECT_EQ(expand_tabs("12345678\tx"), "12345678        x");
  EXPECT_EQ(adornment("===="), '=');
  // An adornment is one punctuation character repeated from the very start of the line: a leading
  // blank, a mixture or letters give no result.
  EXPECT_EQ(adornment(" ===="), std::nullopt);
  EXPECT_EQ(adornment("=-=-"), std::nullopt);
  EXPECT_EQ(adornment("aaaa"), std::nullopt);
  // Takes away up to two blanks, so " b" with only one becomes "b" without losing its letter, and
  // the blank lines at the end are dropped.
  EXPECT_EQ(dedent({"   a", " b", "", "  "}, 2), (std::vector<std::string>{" a", "b"}));
  const std::vector<std::string> lines = {"x", "   a", "", "     b", "", "c"};
  // Starts at index 1 and removes the smallest indentation found, three blanks, so "     b" keeps
  // two. The end is the index of the first line not taken, 5 for "c"; the blank line before it is
  // passed over but left out of the body.
  const auto [body, end] = indented_block(lines, 1);
  EXPECT_EQ(body, (std::vector<std::string>{"a", "", "  b"}));
  EXPECT_EQ(end, 5u);
  // The first part names the kind of marker and serves to tell whether two items belong to one
  // list; the second is the text after it, without the blanks between.
  EXPECT_EQ(list_marker("- x"), (std::pair<std::string, std::string>{"bullet-", "x"}));
  EXPECT_EQ(list_marker("(iv) x")->first, "enum(lower)");
  EXPECT_EQ(list_marker("B) x")->first, "enumupper)");
  EXPECT_EQ(list_marker("12.   x")->second, "x");
  EXPECT_EQ(list_marker("-x"), std::nullopt);
  EXPECT_TRUE(is_grid_border("+---+"));
  // Two dashes are too few for a column, and the next line shows that "-" and "=" may not be mixed
  // in one border.
  EXPECT_FALSE(is_grid_border("+--+"));
  EXPECT_FALSE(is_grid_border("+-=-+"));
  // One entry per display column: a wide character is followed by an empty entry for its second
  // column, which keeps indices in step with the table's borders. A combining accent, by contrast,
  // shares the entry of its letter.
  EXPECT_EQ(grid_cells("a\u4e2d|"), (std::vector<std::string>{"a", "\u4e2d", "", "|"}));
  EXPECT_EQ(grid_cells("e\u0301|"), (std::vector<std::string>{"e\u0301", "|"}));
  // Malformed UTF-8 reads as U+FFFD rather than stopping the patterns.
  EXPECT_EQ(outline(parse("- a\xff")), "bullet[p 'a\xef\xbf\xbd']");
}

}  // namespace
}  // namespace vorn_ext::rst::parse
