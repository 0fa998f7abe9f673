/*
 * Checks the inline parser by turning its nodes into one line of text and comparing that with what
 * each source should give. The helper nodes() parses and prints, check() runs a table of cases
 * through it, and most tests are such tables, grouped by kind of markup. Markup that does not hold
 * comes back as text, which the tables show for unclosed, misplaced and contradictory forms. The
 * last test repeats such forms many thousand times and works on the nodes directly.
 */
#include "vorn_ext/rst/inline_markup.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn_ext::rst::inline_markup {
namespace {

// Nodes as kind:text, a reference with ->uri and #name.
std::string nodes(std::string_view text) {
  std::string out;
  for (const Inline& n : parse_inline(text)) {
    // Indexed by the numeric value of the kind, so the order must match the declaration of
    // Inline::Kind; a kind added in the middle there would shift the labels here without a compile
    // error.
    static const char* const KINDS[] = {"t", "em", "strong", "lit", "sub", "sup", "ref", "cite", "target", "fnref", "subref"};
    if (!out.empty()) out += " ";
    out += std::string(KINDS[static_cast<int>(n.kind)]) + ":'" + n.text + "'";
    if (n.refuri()) out += "->" + *n.refuri();
    // A name that is present but empty still prints its "#", which tells "|name|__" (ending in a
    // bare "#") from "name__", which has no name at all.
    if (n.refname()) out += "#" + *n.refname();
  }
  return out;
}

// Plain C strings, which end at the first NUL; sources that contain one are therefore tested
// outside these tables.
struct Case {
  const char* text;
  const char* expect;
};

void check(const Case* cases, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) EXPECT_EQ(nodes(cases[k].text), cases[k].expect) << cases[k].text;
}

TEST(RstInline, EmphasisStrongLiteral) {
  // An unclosed start-string becomes a text node of its own: "**bold" gives '**' and 'bold'.
  // Inside double backquotes a backslash is kept, while the :code: role drops it, so `a\b` shows
  // as 'ab'.
  const Case cases[] = {
      {"", ""},
      {"\\ ", ""},
      {"a *b* c", "t:'a ' em:'b' t:' c'"},
      {"2*3*4", "t:'2*3*4'"},
      {"'*'", "t:''*''"},
      {"(*)", "t:'(*)'"},
      {"**bold", "t:'**' t:'bold'"},
      {"*a *", "t:'*' t:'a *'"},
      {"**b** and *i*", "strong:'b' t:' and ' em:'i'"},
      {"\\*word\\*", "t:'*word*'"},
      {"a\\ b", "t:'ab'"},
      {"*a\nb*", "em:'a\nb'"},
      {"``a\\``", "lit:'a\\'"},
      {"``*x*``", "lit:'*x*'"},
      {":code:`a\\b`", "lit:'ab'"},
      {"``unclosed", "t:'``' t:'unclosed'"},
      {"x*y", "t:'x*y'"},
  };
  check(cases, std::size(cases));
}

TEST(RstInline, InterpretedTextAndRoles) {
  // A role may stand before or after its text, but not on both sides: ":strong:`x`:emphasis:"
  // stays as written. So do :pep: and :rfc: whose content is no usable number, such as "eight" or
  // 99999999999.
  const Case cases[] = {
      {"`plain`", "t:'plain'"},
      {":emphasis:`x`", "em:'x'"},
      {"`x`:emphasis:", "em:'x'"},
      {":strong:`x`:emphasis:", "t:':strong:`x`:emphasis:'"},
      {":bogus:`a\\b`", "t:'ab'"},
      {":sub:`2` :sup:`n`", "sub:'2' t:' ' sup:'n'"},
      {":literal:`x` :title:`T`", "lit:'x' t:' ' t:'T'"},
      {":pep:`eight`", "t:':pep:`eight`'"},
      {":rfc:`99999999999`", "t:':rfc:`99999999999`'"},
      {":func:`render <vorn.render>`", "lit:'render'"},
      {":py:class:`Console`", "lit:'Console'"},
      {"`unclosed", "t:'`' t:'unclosed'"},
      {":role:`unclosed", "t:':role:`' t:'unclosed'"},
  };
  check(cases, std::size(cases));
  EXPECT_EQ(nodes(":rfc:`2119`"), "ref:'RFC 2119'->https://tools.ietf.org/html/rfc2119.html");
  // An RFC's part: the RFC is shown, the link goes to the part.
  EXPECT_EQ(nodes(":rfc:`822#section-3.1.1`"), "ref:'RFC 822'->https://tools.ietf.org/html/rfc822.html#section-3.1.1");
  EXPECT_EQ(nodes(":rfc:`x#y`"), "t:':rfc:`x#y`'");
  // Five digits are used as they are, whereas PEP 8 in the next test is padded to four and links
  // to pep-0008.
  EXPECT_EQ(nodes(":pep-reference:`12345`"), "ref:'PEP 12345'->https://peps.python.org/pep-12345");
}

// Every role shows its text and never its name: cross-references their
// title or target, code-like roles as literals, interface labels emphasised.
TEST(RstInline, SphinxRolesShowTheirText) {
  // A leading "~" keeps the last part of a dotted or "::" name, so "~os.path.join" shows 'join',
  // and a leading "!" is dropped. With both, as in "!~a.b", the "!" goes first and "~" still
  // applies, giving 'b'.
  const Case cases[] = {
      {":func:`~os.path.join`", "lit:'join'"},
      {":meth:`!Foo.bar`", "lit:'Foo.bar'"},
      {":py:class:`~pkg.mod.Class`", "lit:'Class'"},
      {":cpp:func:`~std::sort`", "lit:'sort'"},
      {":c:func:`printf`", "lit:'printf'"},
      {":class:`Console <vorn.Console>`", "lit:'Console'"},
      {":confval:`xunit_family` :envvar:`HOME` :option:`--verbose`", "lit:'xunit_family' t:' ' lit:'HOME' t:' ' lit:'--verbose'"},
      {":kbd:`Ctrl+C`", "lit:'Ctrl+C'"},
      {":file:`/etc/{name}.conf` :samp:`print(1+2)`", "lit:'/etc/{name}.conf' t:' ' lit:'print(1+2)'"},
      {":ref:`the guide <guide>`", "t:'the guide'"},
      {":ref:`guide`", "t:'guide'"},
      {":doc:`Usage <usage/index>`", "t:'Usage'"},
      {":pypi:`pytest` :issue:`123`", "t:'pytest' t:' ' t:'123'"},
      {":term:`object`\\ s", "t:'object' t:'s'"},
      {":guilabel:`&Cancel` :guilabel:`A && B`", "em:'Cancel' t:' ' em:'A & B'"},
      {":menuselection:`File --> Save As`", "em:'File \u25b8 Save As'"},
      {":abbr:`LIFO (last-in, first-out)`", "t:'LIFO (last-in, first-out)'"},
      // Math keeps its backslashes, in either place of the role.
      {":math:`\\frac{\\pi}{4} \\` x`", "t:'\\frac{\\pi}{4} \\` x'"},
      {"`A_\\text{c}`:math: :Math:`\\alpha`", "t:'A_\\text{c}' t:' ' t:'\\alpha'"},
      {":dfn:`widget`", "em:'widget'"},
      {":pep:`PEP 8 <8>`", "ref:'PEP 8'->https://peps.python.org/pep-0008"},
      // A "<" inside a word is part of the name, not the start of a target.
      {":variable:`CMAKE_<LANG>_FLAGS_<CONFIG>`", "lit:'CMAKE_<LANG>_FLAGS_<CONFIG>'"},
      {":genex:`$<INSTALL_PREFIX>` :prop_tgt:`DIRS_<NAME>`", "lit:'$<INSTALL_PREFIX>' t:' ' lit:'DIRS_<NAME>'"},
      {":variable:`CMAKE_C_COMPILER <CMAKE_<LANG>_COMPILER>`", "lit:'CMAKE_C_COMPILER'"},
      {":ref:`a title\n<target>`", "t:'a title'"},
      {":data:`ssl.OP_X<python:ssl.OP_X>` :func:`f<g>`", "lit:'ssl.OP_X' t:' ' lit:'f'"},
      {":policy:`CMP<NNNN>` :genex:`$<TARGET_FILE:tgt>`", "lit:'CMP<NNNN>' t:' ' lit:'$<TARGET_FILE:tgt>'"},
      // Escaped "<", ">", "~" and "!" are text, never a target's markup.
      {":option:`-C \\<cfg\\> <ctest -C>`", "lit:'-C <cfg>'"},
      {":option:`-D \\<var\\>`", "lit:'-D <var>'"},
      {":ref:`a \\<b>`", "t:'a <b>'"},
      {":func:`\\~os.path.join` :meth:`\\!Foo.bar`", "lit:'~os.path.join' t:' ' lit:'!Foo.bar'"},
      {":meth:`!~a.b`", "lit:'b'"},
  };
  check(cases, std::size(cases));
}

TEST(RstInline, References) {
  // One trailing underscore gives a reference a normalised name, two leave it anonymous. Blanks
  // inside a target are removed, so "urn:a:b c" links to "urn:a:bc". A full stop after a bare URI
  // is left out of the link, but one inside angle brackets belongs to it.
  const Case cases[] = {
      {"`Docs <urn:a:b c>`_", "ref:'Docs'->urn:a:bc#docs"},
      {"`Docs <urn:a:b c>`__", "ref:'Docs'->urn:a:bc"},
      {"`<urn:a:b>`_", "ref:'urn:a:b'->urn:a:b#urn:a:b"},
      {"`Docs <other_>`_", "ref:'Docs'#other"},
      {"`Some Phrase`_", "ref:'Some Phrase'#some phrase"},
      {"name_", "ref:'name'#name"},
      {"Some-Name_", "ref:'Some-Name'#some-name"},
      {"name__", "ref:'name'"},
      {"__init__", "t:'__init__'"},
      {"[1]_", "t:'[1]'"},
      {"[#]_ x", "fnref:'#' t:' x'"},
      {"[#note]_", "fnref:'#note'"},
      {"[*]_", "fnref:'*'"},
      {"[CIT2002]_", "cite:'CIT2002'"},
      {"[a b]_", "t:'[a b]_'"},
      {"|name|", "subref:'name'"},
      // A substitution as a reference: named after it, or anonymous.
      {"|name|_", "subref:'name'#name"},
      {"|Some  Name|_", "subref:'Some  Name'#some name"},
      {"|name|__", "subref:'name'#"},
      {"|unclosed", "t:'|' t:'unclosed'"},
      {"a || b", "t:'a || b'"},
      {"_`target`", "target:'target'"},
      {"see urn:a:b.", "t:'see ' ref:'urn:a:b'->urn:a:b t:'.'"},
      {"<urn:a:b.>", "t:'<' ref:'urn:a:b.'->urn:a:b. t:'>'"},
      {"mail me@example.org.", "t:'mail ' ref:'me@example.org'->mailto:me@example.org t:'.'"},
      {"foo:bar", "t:'foo:bar'"},
      {"HTTPS://X.org/a_(b)", "ref:'HTTPS://X.org/a_(b'->HTTPS://X.org/a_(b t:')'"},
      {"(http://x.org/a)", "t:'(' ref:'http://x.org/a'->http://x.org/a t:')'"},
  };
  check(cases, std::size(cases));
}

// A NUL in the text is a character like any other: it stays, and the
// character after it is not taken as escaped.
TEST(RstInline, NulIsAnOrdinaryCharacter) {
  using namespace std::string_literals;
  // The s suffix makes a std::string of the literal's full length; as a C string it would end at
  // the NUL and the test would see an empty source.
  EXPECT_EQ(nodes("\0"s), "t:'\0'"s);
  EXPECT_EQ(nodes("a\0 *b*"s), "t:'a\0 ' em:'b'"s);
  // Unlike a blank, a NUL in front of "*" does not let emphasis start.
  EXPECT_EQ(nodes("\0*b*"s), "t:'\0*b*'"s);
  EXPECT_EQ(nodes("\\\0"s), "t:'\0'"s);
}

// Hostile shapes: many unclosed start-strings of every kind, long names and
// long URI-like runs all come back as the text they are (their cost is
// measured by bench/rst_bench.cpp).
TEST(RstInline, UnclosedStartStringsStayText) {
  // Not all of these are start-strings: "a-" and "x@" build one long run that looks like a name or
  // an address, and "`a`b" is closed but has a letter right after the end-string, so it does not
  // count as markup.
  const std::string units[] = {"*a ", "**a ", "``a ", "`a ", "|a ", "_`a ", "[a ", ":r:`a ", "a-",
                               "x@", "`a`b"};
  for (const std::string& unit : units) {
    std::string text;
    for (std::size_t k = 0; k < 20000; ++k) text += unit;
    std::string shown;
    for (const Inline& n : parse_inline(text)) {
      // The text may be split into any number of nodes. What counts is that all are Text and that,
      // joined, they give the source back with nothing lost or doubled.
      EXPECT_EQ(n.kind, Inline::Kind::Text) << unit;
      shown += n.text;
    }
    EXPECT_EQ(shown, text) << unit;
  }
}

}  // namespace
}  // namespace vorn_ext::rst::inline_markup
