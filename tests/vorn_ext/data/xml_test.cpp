/*
 * Feeds short XML texts to xml::parse and compares the resulting Node trees, errors and positions
 * with fixed expectations, then checks the quick guess made by xml::looks_like. Tree shapes are
 * compared as compact JSON, which shows neither kinds nor positions, so those are read from each
 * node's meta in a separate test. Texts that must parse go through read; texts that must fail call
 * xml::parse directly and hand the result to expect_error. The tests share no state and can run in
 * any order.
 */
#include "vorn_ext/data/xml.h"

#include <gtest/gtest.h>

#include "vorn_ext/data/display.h"
#include "vorn_ext/data/support.h"

namespace vorn_ext::data {
namespace xml_test {

// A failed parse is recorded with EXPECT_TRUE, because the fatal ASSERT macros cannot be used in a
// function that returns a value. The caller then gets a default Node, so a table test still goes
// on to its next row.
Node read(std::string_view text) {
  auto r = xml::parse(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().fmt());
  return r.ok() ? r.value() : Node();
}

// An element with nothing but text collapses to a string, so "#text" appears only where attributes
// or child elements call for a map. An element without attributes that is empty or holds only
// white space becomes null.
TEST(DataXml, Mapping) {
  struct Case {
    std::string_view text;
    std::string_view json;
  };
  // Repeated siblings gather under one key at the place of the first: in the row with i, i, j, i
  // the last i joins the list that stands before j, while a lone i stays a string. Text split by a
  // child is joined untrimmed, so "Hello " and " world" leave two spaces. A tab or line break in
  // an attribute turns into a space; in element text "\r\n" and "\r" turn into "\n".
  const Case cases[] = {
      {R"(<?xml version="1.0"?><a x="1">hi</a>)", R"({"a":{"@x":"1","#text":"hi"}})"},
      {"<a>hi</a>", R"({"a":"hi"})"},
      {"<a/>", R"({"a":null})"},
      {"<a>  </a>", R"({"a":null})"},
      {"<r><i>1</i><i>2</i><j/><i>3</i></r>", R"({"r":{"i":["1","2","3"],"j":null}})"},
      {"<r><i>1</i></r>", R"({"r":{"i":"1"}})"},
      {"<p>Hello <b>x</b> world</p>", R"({"p":{"b":"x","#text":"Hello  world"}})"},
      {"<a k=\"x\ty\nz &amp; &#65;\"/>", R"({"a":{"@k":"x y z & A"}})"},
      {"<a>x &amp; y &#65;</a>", R"({"a":"x & y A"})"},
      {"<a>&lt;&#x263A;&gt;</a>", R"({"a":"<☺>"})"},
      {"<x:item xmlns:x=\"u\" xml:lang='en'/>", R"({"x:item":{"@xmlns:x":"u","@xml:lang":"en"}})"},
      {"<!-- c -->\n<?pi x?>\n<!DOCTYPE a [<!ENTITY e \"boom\">]>\n<a><![CDATA[<raw>]]></a>\n<!-- end -->\n",
       R"({"a":"<raw>"})"},
      // Comments and processing instructions in the internal subset are skipped
      // whole: a lone apostrophe, a "]" or a ">" in them ends nothing.
      {"<!DOCTYPE a SYSTEM \"x.dtd\" [\n<!-- it doesn't ] matter > -->\n<?pi a > b?>\n]\n>\n<a>t</a>",
       R"({"a":"t"})"},
      {"<a>one\r\ntwo\rthree</a>", R"({"a":"one\ntwo\nthree"})"},
      {"\xEF\xBB\xBF<a/>", R"({"a":null})"},
      {"<1>x</1>", R"({"1":"x"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(compact_json(read(c.text)), c.json) << c.text;
}

TEST(DataXml, Metadata) {
  // The k child makes i a map. With text alone, i would collapse to a string and there would be no
  // "#text" node to inspect.
  const Node doc = read("<r a=\"1\">\n  <i>t<k/></i>\n</r>");
  // The outermost node is the map that holds the root element under its name. It stands for no
  // markup, hence neither position nor kind.
  EXPECT_FALSE(doc.meta->position.has_value());
  EXPECT_FALSE(doc.meta->xml_kind.has_value());
  const Node* r = doc.get("r");
  EXPECT_EQ(r->meta->xml_kind, XmlKind::Element);
  EXPECT_EQ(r->meta->position, (Position{1, 1}));
  EXPECT_EQ(r->get("@a")->meta->xml_kind, XmlKind::Attribute);
  // An attribute reports where its element's tag starts, column 1, not its own column 4.
  EXPECT_EQ(r->get("@a")->meta->position, (Position{1, 1}));
  EXPECT_EQ(r->get("i")->meta->position, (Position{2, 3}));
  EXPECT_EQ(r->get("i")->get("#text")->meta->xml_kind, XmlKind::Text);
  EXPECT_FALSE(r->get("i")->get("#text")->meta->position.has_value());
  const Node list = read("<r><i/><i/></r>");
  // The node under i is the list that gathers both elements, not an element itself, so it has no
  // kind.
  EXPECT_FALSE(list.get("r")->get("i")->meta->xml_kind.has_value());
  // The byte order mark takes up no column: the tag after it still starts at column 1.
  EXPECT_EQ(read("\xEF\xBB\xBF<a/>").get("a")->meta->position, (Position{1, 1}));
}

// nested(2, "x") gives "<e><e>x</e></e>". An opening tag is three characters wide, so tag number n
// starts at column 3 * (n - 1) + 1; for the 513th that is 1537, the column the depth error
// expects.
std::string nested(std::size_t n, std::string_view inner = "") {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += "<e>";
  s += inner;
  for (std::size_t i = 0; i < n; ++i) s += "</e>";
  return s;
}

TEST(DataXml, Errors) {
  // The text is an owning std::string because nested returns a temporary, which a string_view in
  // the table would outlive.
  struct Case {
    std::string text;
    std::string message;
    Position position;
  };
  // Offsets inside a message and the expected position have different origins. For a reference in
  // element text, "at 1..5" counts from the ampersand, and the position is that of the ampersand.
  // For attributes, "position 8" counts from the character after "<", the range 4..14 counts
  // within the value, and the position is the start of the tag. An unclosed construct is placed
  // where it opens, a missing root at the end of the input.
  const Case cases[] = {
      {"<a>&nbsp;</a>", "at 1..5: unrecognized entity `nbsp`", {1, 4}},
      {"x<a/>", "text outside the root element", {1, 1}},
      {"<a/>\n  y", "text outside the root element", {2, 3}},
      {"<a/><![CDATA[]]>", "text outside the root element", {1, 5}},
      {"<a/><b/>", "more than one root element", {1, 5}},
      {"", "no root element", {1, 1}},
      {"<!-- only -->\n", "no root element", {2, 1}},
      {"<a><b>", "unclosed element <b>", {1, 4}},
      {"<a></b>", "ill-formed document: expected `</a>`, but `</b>` was found", {1, 4}},
      {"</a>", "ill-formed document: close tag `</a>` does not match any open tag", {1, 1}},
      {"<a>&amp</a>", "ill-formed document: entity or character reference not closed: `;` not found before end of input", {1, 4}},
      // A lone "&" ends at white space, markup or another "&": the text after
      // it up to some later ";" is not taken for an entity name.
      {"<p>Tom & Jerry</p>\n<q>x;</q>", "ill-formed document: entity or character reference not closed: `;` not found before end of input", {1, 8}},
      {"<p>R&D<b/>;</p>", "ill-formed document: entity or character reference not closed: `;` not found before end of input", {1, 5}},
      {"<p>a &amp&lt; b</p>", "ill-formed document: entity or character reference not closed: `;` not found before end of input", {1, 6}},
      {"<p>AT&T;</p>", "at 1..2: unrecognized entity `T`", {1, 6}},
      {"<a t=\"Tom & Jerry; x\"/>", "Error while escaping character at range 4..14: Cannot find ';' after '&'", {1, 1}},
      {"<a>&#0;</a>", "invalid character reference: 0x0 character is not permitted in XML", {1, 4}},
      {"<a>&#xD800;</a>", "invalid character reference: `55296` is not a valid codepoint", {1, 4}},
      {"<a>&#-1;</a>", "invalid character reference: unexpected number sign", {1, 4}},
      {"<a>&#x;</a>", "invalid character reference: cannot parse integer from empty string", {1, 4}},
      {"<a>&#1z;</a>", "invalid character reference: invalid digit found in string", {1, 4}},
      {"<a>&#99999999999;</a>", "invalid character reference: number too large to fit in target type", {1, 4}},
      {"<a x=\"1\" x=\"2\"/>", "position 8: duplicated attribute, previous declaration at position 2", {1, 1}},
      {"<a x/>", "position 3: attribute key must be directly followed by `=` or space", {1, 1}},
      {"<a x=/>", "position 4: `=` must be followed by an attribute value", {1, 1}},
      {"<a x=1/>", "position 4: attribute value must be enclosed in `\"` or `'`", {1, 1}},
      {"<a x=\"&bad;\"/>", "at 1..4: unrecognized entity `bad`", {1, 1}},
      {"<a x=\"a & b\"/>", "Error while escaping character at range 2..5: Cannot find ';' after '&'", {1, 1}},
      {"<a x=\"1/>", "syntax error: attribute value not closed: `\"` not found before end of input", {1, 1}},
      {"<a", "syntax error: tag not closed: `>` not found before end of input", {1, 1}},
      {"<a><!-- x</a>", "syntax error: comment not closed: `-->` not found before end of input", {1, 4}},
      {"<a><![CDATA[x</a>", "syntax error: CDATA not closed: `]]>` not found before end of input", {1, 4}},
      {"<?xml version='1.0'", "syntax error: XML declaration not closed: `?>` not found before end of input", {1, 1}},
      {"<?pi", "syntax error: processing instruction not closed: `?>` not found before end of input", {1, 1}},
      {"<!DOCTYPE a", "syntax error: DOCTYPE not closed: `>` not found before end of input", {1, 1}},
      {"<!DOCTYPE a [<!-- x ]>\n<a/>", "syntax error: DOCTYPE not closed: `>` not found before end of input", {1, 1}},
      {"<!DOCTYPE>", "ill-formed document: `<!DOCTYPE>` declaration does not contain a name of a document type", {1, 1}},
      {"<a><!x></a>", "syntax error: unknown or missed symbol in markup", {1, 4}},
      {"<a/>\n<!", "syntax error: unknown or missed symbol in markup", {2, 1}},
      // A text cut inside the opening of a comment, CDATA section or DOCTYPE.
      {"<a>\n<!-", "syntax error: comment not closed: `-->` not found before end of input", {2, 1}},
      {"<a><![CD", "syntax error: CDATA not closed: `]]>` not found before end of input", {1, 4}},
      {"<?xml version='1.0'?>\n<!DOCTY", "syntax error: DOCTYPE not closed: `>` not found before end of input", {2, 1}},
      {"<!doc", "syntax error: DOCTYPE not closed: `>` not found before end of input", {1, 1}},
      {"<a>\xff</a>", "invalid UTF-8", {1, 4}},
      {nested(513), "nesting deeper than 512 levels", {1, 1537}},
  };
  for (const Case& c : cases) {
    auto r = xml::parse(c.text);
    // Only the first 60 characters are passed along, since the nested text runs to 3591.
    expect_error(r, Format::Xml, c.message, c.position, c.text.substr(0, 60));
  }
  // Together with the 513 row above this pins the limit from both sides: 512 open elements are
  // still accepted.
  EXPECT_TRUE(xml::parse(nested(512)).ok());
  // A self-closing tag inside the 512th element is accepted too, although an opening tag at that
  // same depth is refused.
  EXPECT_TRUE(xml::parse(nested(512, "<leaf/>")).ok());
}

// Only the first few characters decide, so the answer may differ from what parse says. "<a>" and
// "<?xml" pass although neither is a complete document, while "<1>" and a leading comment are
// turned down although parse accepts such texts.
TEST(DataXml, LooksLike) {
  EXPECT_TRUE(xml::looks_like("<a>"));
  EXPECT_TRUE(xml::looks_like("<_x/>"));
  EXPECT_TRUE(xml::looks_like("<é/>"));
  EXPECT_TRUE(xml::looks_like("<?xml"));
  EXPECT_FALSE(xml::looks_like("<?xm"));
  EXPECT_FALSE(xml::looks_like("<1>"));
  EXPECT_FALSE(xml::looks_like("<!-- c --><a/>"));
  EXPECT_FALSE(xml::looks_like("<"));
  EXPECT_FALSE(xml::looks_like(""));
}

}  // namespace xml_test
}  // namespace vorn_ext::data
