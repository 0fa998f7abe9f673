/*
 * Checks schema documents, the tree view, the comparison and its drawn form, mostly through tables
 * that pair JSON texts with the exact text or change list expected. Texts become values through
 * doc(); tree cases go on through tree_text() and render(), and comparisons through diff(), which
 * also hands back the flag for an unfinished comparison. Drawing is mostly checked on change lists
 * written by hand with with(), so that a fault in comparing does not show up there. The golden
 * cases join both ends, from fixture files to the finished text. The wording, spacing and order of
 * the output are therefore part of what is checked.
 */
#include "vorn_ext/schema.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn/theme.h"
#include "vorn/tree.h"

namespace vorn_ext::schema {
namespace {

using vorn_ext::testing::expect_golden;

// Uses the plain JSON parser, not parse(), so that cases may hold values parse() refuses, such as
// "1" or "[1, 2]". A text that does not parse records a failure and yields a default Value, so the
// remaining cases of a table still run.
Value doc(std::string_view text) {
  auto v = vorn::json::Parser::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v ? std::move(v).value() : Value();
}

// The width goes both into the console and to render_plain(), so the two agree on where lines
// wrap.
std::string render(const vorn::Renderable& r, std::size_t width = 80) {
  const vorn::Console console = vorn::testing::make_console(width);
  // The plain render drops the last line break: put it back so that every
  // expected line below reads whole.
  return vorn::testing::render_plain(r, console, width) + "\n";
}

// No name is given here, so the root line starts with the schema's own title or, without one, the
// word "schema".
std::string tree_text(std::string_view schema, std::size_t max_depth = 32) {
  return render(SchemaTree(doc(schema), std::nullopt, max_depth));
}

// ---- Documents, references, summaries ----

TEST(SchemaDocument, Parse) {
  // A boolean schema stays a Bool value and is not rewritten as an object, so code that takes a
  // parsed schema must handle both kinds.
  EXPECT_EQ(parse("true").value().kind(), Value::Kind::Bool);
  EXPECT_TRUE(parse(" {\"a\": 1} ").ok());
  // These are well-formed JSON of the wrong kind. They get a message of their own, without the
  // "not JSON: " prefix that the broken text below receives.
  for (std::string_view bad : {"42", "null", "[]", "\"s\""})
    EXPECT_EQ(parse(bad).error().message, "a JSON Schema is an object (or true or false)") << bad;
  const auto broken = parse("{");
  // ASSERT rather than EXPECT: the lines below read error(), which makes sense only after a
  // failure.
  ASSERT_FALSE(broken.ok());
  // rfind with position 0 can match only at the start, so this tests a prefix; the parser's own
  // message, with its line number, has to follow it.
  EXPECT_EQ(broken.error().message.rfind("not JSON: ", 0), 0u) << broken.error().message;
  EXPECT_NE(broken.error().message.find("line 1"), std::string::npos);
}

TEST(SchemaDocument, Resolve) {
  // The keys are chosen for their escapes: a space needs %20, "/" is written ~1 and "~" is written
  // ~0 in a pointer. "%zz" is not a percent escape, which the anchor cases below rely on.
  const Value root = doc(R"({"defs": {"a b": {"type": "string"}, "a": 1, "x/y": 2, "t~": 3},
                             "list": [10, 11], "%zz": {"$anchor": "a%zz"}})");
  const Resolver r(root);
  // Compares addresses: a resolved reference points into the document itself and is no copy, so
  // root has to outlive what the resolver returns.
  EXPECT_EQ(r.resolve("#").value(), &root);
  struct Case {
    std::string_view ref;
    std::string expect;  // compact JSON of the target, or the error text
  };
  // Percent escapes are decoded before the fragment is read as a pointer, so "#%2Fdefs/a" becomes
  // "/defs/a" and finds 1. An index must be written without a leading zero: "1" gives 11 while
  // "01" is not found. A malformed escape stays as it is, so "#a%zz" still matches the anchor
  // "a%zz". An empty reference, or one without a leading "#", counts as another document.
  const Case cases[] = {
      {"", "another document"},
      {"other.json#/defs/a", "another document"},
      {"/defs/a", "another document"},
      {"#/defs/a%20b", R"({"type":"string"})"},
      {"#%2Fdefs/a", "1"},
      {"#/defs/x~1y", "2"},
      {"#/defs/t~0", "3"},
      {"#/list/1", "11"},
      {"#/list/01", "not found"},
      {"#/list/2", "not found"},
      {"#/defs/missing", "not found"},
      {"#a%zz", R"({"$anchor":"a%zz"})"},
      {"#a%z", "not found"},
      {"#nothing", "not found"},
  };
  for (const Case& c : cases) {
    auto got = r.resolve(c.ref);
    // Success and failure share one expected column: the target is written as compact JSON, and a
    // failed lookup gives its error text directly.
    EXPECT_EQ(got.ok() ? compact_json(*got.value()) : got.error(), c.expect) << c.ref;
  }
}

TEST(SchemaDocument, FindAnchor) {
  // The name "x" occurs three times: as an anchor inside "examples", as the "$id" "#x" and as a
  // later anchor. Data keywords such as "enum" and "examples" are searched like any other member.
  const Value root = doc(R"({"enum": [{"$anchor": "e", "n": 1}], "examples": [{"$anchor": "x"}],
                             "defs": {"one": {"$id": "#x", "n": 2}, "two": {"$anchor": "x", "n": 3}}})");
  EXPECT_EQ(compact_json(*find_anchor(root, "e")), R"({"$anchor":"e","n":1})");
  EXPECT_EQ(compact_json(*find_anchor(root, "x")), R"({"$anchor":"x"})");  // first in document order
  // With no "$anchor" in the document, an "$id" that is a bare fragment serves as the anchor, its
  // "#" left off in the lookup.
  const Value ids = doc(R"({"a": {"$id": "#x", "n": 2}})");
  EXPECT_EQ(compact_json(*find_anchor(ids, "x")), R"({"$id":"#x","n":2})");
  // A missing name gives a null pointer, so the calls above may be dereferenced just because their
  // names exist.
  EXPECT_EQ(find_anchor(ids, "y"), nullptr);
}

TEST(SchemaDocument, TypeOf) {
  struct Case {
    std::string_view schema, type;
  };
  // The cases fix an order of choice. A usable "type" decides; an unusable one, such as [1] or 3,
  // is passed over and "enum" or "const" names the type instead. Keywords that belong to objects
  // or arrays imply that type even when they are empty. Of the combining keywords, "oneOf" wins
  // over "anyOf" when both are present.
  const Case cases[] = {
      {"true", "any"},
      {"false", "never"},
      {"{}", "any"},
      {R"({"type": "string"})", "string"},
      {R"({"type": ["string", "null"]})", "string | null"},
      {R"({"type": [1], "enum": [1]})", "enum"},
      {R"({"type": 3, "const": null})", "const"},
      {R"({"required": ["a"]})", "object"},
      {R"({"patternProperties": {}})", "object"},
      {R"({"prefixItems": []})", "array"},
      {R"({"oneOf": [], "anyOf": []})", "one of"},
      {R"({"anyOf": []})", "any of"},
      {R"({"allOf": []})", "all of"},
      {R"({"$ref": "#"})", "ref"},
  };
  for (const Case& c : cases) EXPECT_EQ(type_of(doc(c.schema)), c.type) << c.schema;
}

TEST(SchemaDocument, Constraints) {
  struct Case {
    std::string_view schema;
    std::vector<std::string> texts;
  };
  // The texts come in a fixed order, not the document's: "additionalProperties" stands first in
  // the long case and is reported last. Flags count only when they are literally true, so
  // "uniqueItems": 1 says nothing. A null "const" is still a constraint and gives "= null". An
  // enum shows eight values and counts the rest, so ten values end in "… 2 more"; an enum that is
  // no array gives no text.
  const Case cases[] = {
      {R"({"enum": [1,2,3,4,5,6,7,8,9,10]})", {"one of 1, 2, 3, 4, 5, 6, 7, 8, … 2 more"}},
      {R"({"enum": "x"})", {}},
      {R"({"readOnly": false, "uniqueItems": 1})", {}},
      {R"({"format": 5})", {"format=5"}},
      {R"({"const": null})", {"= null"}},
      {R"({"additionalProperties": {}})", {}},
      {R"({"additionalProperties": false, "writeOnly": true, "default": "x", "minLength": 1,
           "pattern": "^a$", "format": "date", "const": [1, {"a": 2}]})",
       {"= [1,{\"a\":2}]", "format=date", "pattern=/^a$/", "minLength=1", "default=\"x\"", "write-only",
        "no other properties"}},
      {R"({"uniqueItems": true, "deprecated": true, "readOnly": true, "maximum": 1.50})",
       {"maximum=1.5", "unique items", "deprecated", "read-only"}},
  };
  for (const Case& c : cases) EXPECT_EQ(constraints(doc(c.schema)), c.texts) << c.schema;
}

TEST(SchemaDocument, CompactAndEquality) {
  // The limit is 40 characters, quotes included. Thirty-eight letters and two quotes fit exactly;
  // with 39 letters the text would take 41, so it is cut to 39 characters, opening quote included,
  // and the ellipsis makes 40.
  EXPECT_EQ(compact(doc("\"" + std::string(50, 'a') + "\"")), "\"" + std::string(38, 'a') + "…");
  EXPECT_EQ(compact(doc("\"" + std::string(38, 'a') + "\"")), "\"" + std::string(38, 'a') + "\"");
  EXPECT_EQ(compact(doc("\"" + std::string(39, 'a') + "\"")), "\"" + std::string(38, 'a') + "…");
  // Members keep their document order, "b" before "a", and a control character is written as an
  // escape instead of reaching the output raw.
  EXPECT_EQ(compact(doc(R"({"b": [1, true, null], "a": "\u001b"})")), R"({"b":[1,true,null],"a":"\u001b"})");
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  // Member order does not matter but array order does. Integers and floats differ even at the same
  // value, so 1 is not 1.0, while 1e2 and 100.0 are both floats of value 100 and are equal. A null
  // member is not the same as a missing one: {"a": null} and {"b": null} have equal sizes but
  // different keys.
  const Case cases[] = {
      {R"({"a": 1, "b": [1, 2]})", R"({"b": [1, 2], "a": 1})", true},
      {"1", "1.0", false},
      {"1.0", "1.00", true},
      {"1e2", "100.0", true},
      {"[1, 2]", "[2, 1]", false},
      {R"({"a": 1})", R"({"a": 1, "b": 2})", false},
      {R"({"a": null})", R"({"b": null})", false},
      {"\"a\"", "\"b\"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(json_equal(doc(c.a), doc(c.b)), c.equal) << c.a << " vs " << c.b;
}

TEST(SchemaDocument, CloneKeepsEveryByte) {
  // Number kinds, a key holding a byte that is not UTF-8, a lone surrogate,
  // non-finite numbers and deep nesting all survive the copy.
  std::string deep;
  // The two loops build a single array nested 5000 levels deep, so parsing, copying, comparing and
  // writing must all cope with that depth.
  for (int i = 0; i < 5000; ++i) deep += "[";
  for (int i = 0; i < 5000; ++i) deep += "]";
  for (const std::string& text : {std::string("{\"enum\": [1, \"a\", null, 1.0], \"i\xadtems\": [{}, {}]}"),
                                 std::string(R"({"s": "\ud800", "n": [NaN, -Infinity, 1e400, -0, 12345678901234567890]})"),
                                 deep}) {
    const Value original = doc(text);
    const Value copy = clone(original);
    // Both checks are needed. json_equal() ignores member order, which the compact text below
    // would show. It must also take a NaN as equal to its copy, which a floating-point == does
    // not. The message is cut to 60 bytes because the nested text is 10000 long.
    EXPECT_TRUE(json_equal(original, copy)) << text.substr(0, 60);
    EXPECT_EQ(compact_json(copy), compact_json(original));
  }
  const Value keyed = doc("{\"i\xadtems\": 1}");
  // Looks at the key's raw bytes, independently of how the writer and the comparison treat a byte
  // that is not UTF-8. The hex escape ends at "t", which is not a hex digit.
  EXPECT_EQ(clone(keyed).members()[0].first, "i\xadtems");
}

TEST(SchemaDocument, ThemeStyle) {
  vorn::Console console = vorn::testing::make_console();
  // Without a pushed theme the known name gives cyan, and an unknown name gives a null style
  // instead of an error.
  EXPECT_EQ(theme_style(console, "schema.type"), vorn::Style::parse("cyan").value());
  EXPECT_TRUE(theme_style(console, "schema.other").is_null());
  vorn::Theme theme;
  theme.insert("schema.type", vorn::Style::parse("bold").value());
  console.push_theme(std::move(theme), true);
  // The same console now answers differently: the theme pushed last wins over the style found
  // before, so the lookup has to be made anew and not kept.
  EXPECT_EQ(theme_style(console, "schema.type"), vorn::Style::parse("bold").value());
}

// ---- Tree ----

TEST(SchemaTreeView, Lines) {
  struct Case {
    std::string_view schema, drawn;
  };
  // Branches are numbered from 1 and array positions from 0. With a "type" present, "oneOf" gets a
  // node of its own; without one it is the type, and the branches hang directly below. When
  // "prefixItems" is present, a list under "items" is not drawn. A description shows its first
  // line that is not blank, trimmed. Control characters appear as visible symbols, so text from a
  // schema cannot send escape sequences to a terminal.
  const Case cases[] = {
      {"true", "schema  any\n"},
      {"false", "schema  never\n"},
      {"{}", "schema  any\n"},
      {R"({"$ref": "#"})", "schema  ref  → # (recursive)\n"},
      {R"({"title": "Card", "type": "object"})", "Card  object\n"},
      {R"({"description": "\n  \n third line \nfourth"})", "schema  any  third line\n"},
      {R"({"properties": {"a": {"$ref": "other.json#/x", "minLength": 2}}})",
       "schema  object\n└── a  minLength=2  → other.json#/x (another document)\n"},
      {R"({"oneOf": [{"title": "Card", "type": "string"}, {}]})",
       "schema  one of\n├── [1] Card  string\n└── [2]  any\n"},
      {R"({"type": "object", "oneOf": [{}, {}]})", "schema  object\n└── one of\n    ├── [1]  any\n    └── [2]  any\n"},
      {R"({"prefixItems": [{}, {}], "items": [{"type": "string"}]})", "schema  array\n├── [0]  any\n└── [1]  any\n"},
      {R"({"items": [{}, true]})", "schema  array\n├── [0]  any\n└── [1]  any\n"},
      {R"({"items": {"type": "integer"}})", "schema  array\n└── [items]  integer\n"},
      {R"({"properties": {"a\u001b[31m": {"type": "x\u0007"}}})", "schema  object\n└── a␛[31m  x␇\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(tree_text(c.schema), c.drawn) << c.schema;
  // At depth 0 the children give way to one "…" line, while the root line is still drawn in full.
  EXPECT_EQ(tree_text(R"({"properties": {"a": {}}})", 0), "schema  object\n└── …\n");
  // The same line appears under a schema that has no children: reaching the limit is enough, and
  // nothing below it is looked at.
  EXPECT_EQ(tree_text("{}", 0), "schema  any\n└── …\n");
  // A name from the caller takes the place of the word "schema".
  EXPECT_EQ(render(SchemaTree(doc("{}"), "Given")), "Given  any\n");
}

// A reference is followed until its target is met again on the way down. In the first case "head"
// enters "node" and lists its members; "next" leads to the same target, so it shows its type and
// the recursive mark but neither the constraints nor the members again. Without that stop the
// drawing would not end.
TEST(SchemaTreeView, References) {
  // A definition that refers to itself through a property.
  EXPECT_EQ(tree_text(R"({"$defs": {"node": {"type": "object", "minProperties": 1,
                           "properties": {"next": {"$ref": "#/$defs/node"}}}},
                         "properties": {"head": {"$ref": "#/$defs/node"}}})"),
            "schema  object\n"
            "└── head  object  minProperties=1  → #/$defs/node\n"
            "    └── next  object  → #/$defs/node (recursive)\n");
  // Own description wins; target constraints first, then the node's own.
  EXPECT_EQ(tree_text(R"({"$defs": {"s": {"type": "string", "minLength": 1, "maxLength": 9, "description": "target"}},
                         "properties": {"p": {"$ref": "#/$defs/s", "minLength": 1, "maxLength": 3,
                                              "description": "own"}}})"),
            "schema  object\n"
            "└── p  string  minLength=1, maxLength=9, maxLength=3  → #/$defs/s  own\n");
  // "required" beside a "$ref" marks only the properties beside it.
  EXPECT_EQ(tree_text(R"({"$defs": {"t": {"properties": {"a": {}, "b": {}}, "required": ["a"]}},
                         "properties": {"p": {"$ref": "#/$defs/t", "properties": {"c": {}}, "required": ["b", "c"]}}})"),
            "schema  object\n"
            "└── p  object  → #/$defs/t\n"
            "    ├── a (required)  any\n"
            "    ├── b  any\n"
            "    └── c (required)  any\n");
  // Definitions that add their members beside a "$ref" the root also makes
  // (OpenAPI 3.1's "specification-extensions"): each is drawn with its own
  // members; only the shared reference is not followed again.
  EXPECT_EQ(tree_text(R"({"$ref": "#/$defs/ext", "type": "object",
                         "properties": {"info": {"$ref": "#/$defs/info"}},
                         "$defs": {"ext": {"patternProperties": {"^x-": true}},
                                   "info": {"$ref": "#/$defs/ext", "type": "object", "required": ["version"],
                                            "properties": {"version": {"type": "string"}}}}})"),
            "schema  object  → #/$defs/ext\n"
            "├── /^x-/  any\n"
            "└── info  object  → #/$defs/info  → #/$defs/ext (recursive)\n"
            "    └── version (required)  string\n");
  // A reference whose target is missing still gets a line, with the reason in brackets and no
  // type, as there is no target to take one from.
  EXPECT_EQ(tree_text(R"({"properties": {"p": {"$ref": "#/nowhere"}}})"),
            "schema  object\n└── p  → #/nowhere (not found)\n");
  // The reference under "not" is followed, and the node shows the target's type and constraints
  // without an arrow. A null "default" counts as given.
  EXPECT_EQ(tree_text(R"({"not": {"$ref": "#/$defs/n"}, "$defs": {"n": {"type": "null", "default": null}}})"),
            "schema  any\n└── not  null  default=null\n");
}

TEST(SchemaTreeView, BudgetAndGolden) {
  std::string big = R"({"properties": {)";
  // 10050 properties go past the limit of 10000 entries. Doubled braces come out of fmt as single
  // ones, so a turn adds a text like "p7": {}.
  for (int i = 0; i < 10050; ++i) big += fmt::format("{}\"p{}\": {{}}", i ? "," : "", i);
  big += "}}";
  const vorn::Console console = vorn::testing::make_console();
  // Both the document and the SchemaTree are temporaries that end with this statement, so the
  // finished tree must not point into either of them.
  const vorn::Tree t = SchemaTree(doc(big)).tree(console);
  // ASSERT keeps back() and index 9998 below within range.
  ASSERT_EQ(t.children.size(), 10000u);  // the root and 9999 properties, then the note
  EXPECT_EQ(t.children.back().label.text()->plain(), "… (the tree stops at 10000 entries)");
  // The root takes one of the 10000 entries, which leaves 9999 properties. Counted from p0, the
  // last one drawn is p9998 at index 9998, and the note sits at 9999.
  EXPECT_EQ(t.children[9998].label.text()->plain(), "p9998  any");

  const std::string schema = vorn::testing::read_file(vorn::testing::fixture_path("vorn_ext/schema/order.json"));
  expect_golden("schema/order_tree", render(SchemaTree(parse(schema).value())));
}

// ---- Comparison ----

std::vector<Change> diff(std::string_view old_text, std::string_view new_text, bool* stopped = nullptr) {
  // Both documents are named locals, so they live at least as long as the comparison made from
  // them; the changes are returned as a copy.
  const Value o = doc(old_text), n = doc(new_text);
  SchemaDiff d = SchemaDiff::create(o, n);
  if (stopped) *stopped = d.stopped;
  return d.changes;
}

// Short names keep the tables readable. A Change is written as its path, its text, whether it is
// breaking, and its kind.
constexpr auto A = ChangeKind::Added;
constexpr auto R = ChangeKind::Removed;
constexpr auto C = ChangeKind::Changed;

// A change is marked breaking when the new schema may refuse a value the old one took. "string" to
// "string | null" is not, the reverse is; maxLength 10 → 5 is, 5 → 10 is not. Where the effect is
// not worked out the flag stays on the strict side: another pattern or format is breaking without
// asking whether one covers the other. A limit of the wrong kind, such as maximum "x", counts as a
// loosened limit.
TEST(SchemaComparison, Table) {
  // Paths follow the data, with two kinds of numbering: the second prefix item is "[1]", counted
  // from 0, while the first branch is "one of[1]", counted from 1. "[]" stands for the items of an
  // array. The schema for further properties goes under a quoted name, so that it cannot be taken
  // for a property called the same without quotes.
  struct Case {
    // A keyword beside a "$ref" joins the target when the target lacks it: "maxLength 3 added". If
    // both hold it with different values, 9 in the target and 3 beside it, neither may be lost, so
    // the keyword beside the reference is reported as an "all of" branch.
    std::string_view old_schema, new_schema;
    // The lists are compared in order, so the order of reporting is fixed too. A schema's own
    // changes come before those of its properties, added enum values before removed ones, and
    // names from "required" are sorted: ["b", "a"] reports "a" first. Removed properties keep the
    // document's order.
    std::vector<Change> changes;
  };
  // Whether a removed property is breaking depends on what still accepts its name. With nothing
  // said about other properties, the name stays allowed and the removal does not break. With
  // "additionalProperties" false it does, unless a pattern takes the name over: "b$" with the
  // schema true matches "ab". Beside the lookahead pattern "(?=x)" the removal is reported as
  // breaking although other properties are not refused.
  const Case cases[] = {
      {R"({"type": "string", "a": [1]})", R"({"a": [1], "type": "string"})", {}},
      {R"({"type": "string"})", R"({"type": ["string", "null"]})", {{"(root)", "type string → string | null", false, C}}},
      {R"({"type": ["string", "null"]})", R"({"type": "string"})", {{"(root)", "type string | null → string", true, C}}},
      // A list of types is a set: another order is no change.
      {R"({"type": ["string", "null"]})", R"({"type": ["null", "string"]})", {}},
      {R"({"properties": {"p": {"type": ["integer", "string", "null"]}}})",
       R"({"properties": {"p": {"type": ["null", "integer", "string"]}}})", {}},
      {R"({"type": ["string", "null"]})", R"({"type": ["null", "integer"]})",
       {{"(root)", "type string | null → null | integer", true, C}}},
      {R"({"type": "integer"})", "{}", {{"(root)", "type integer → any", false, C}}},
      {R"({"type": "string"})", R"({"type": "string", "enum": [1, 2, 3]})", {{"(root)", "restricted to 3 values", true, A}}},
      {R"({"enum": ["a", "b"]})", R"({"enum": ["b", "c"]})",
       {{"(root)", "enum value \"c\" added", false, A}, {"(root)", "enum value \"a\" removed", true, R}}},
      {R"({"type": "string", "enum": [1]})", R"({"type": "string"})",
       {{"(root)", "no longer restricted to listed values", false, R}}},
      {R"({"maxLength": 10})", R"({"maxLength": 5})", {{"(root)", "maxLength 10 → 5", true, C}}},
      {R"({"maxLength": 5})", R"({"maxLength": 10})", {{"(root)", "maxLength 5 → 10", false, C}}},
      {R"({"maxLength": 5})", "{}", {{"(root)", "maxLength 5 removed", false, R}}},
      {"{}", R"({"minimum": 0})", {{"(root)", "minimum 0 added", true, A}}},
      {"{}", R"({"maximum": 0})", {{"(root)", "maximum 0 added", true, A}}},
      {R"({"minimum": 3})", R"({"minimum": 1})", {{"(root)", "minimum 3 → 1", false, C}}},
      {R"({"maximum": 3})", R"({"maximum": "x"})", {{"(root)", "maximum 3 → \"x\"", false, C}}},
      {"{}", R"({"additionalProperties": false})", {{"(root)", "additional properties refused added", true, A}}},
      {R"({"additionalProperties": false})", R"({"additionalProperties": true})",
       {{"(root)", "additional properties refused → allowed", false, C}}},
      {R"({"additionalProperties": {"type": "string"}})", R"({"additionalProperties": {"type": "number"}})",
       {{"[\"[other properties]\"]", "type string → number", true, C}}},
      {R"({"pattern": "^a"})", R"({"pattern": "^b"})", {{"(root)", "pattern /^a/ → /^b/", true, C}}},
      {R"({"format": "date"})", R"({"format": "date-time"})", {{"(root)", "format date → date-time", true, C}}},
      {R"({"default": 1})", R"({"default": 2})", {{"(root)", "default 1 → 2", false, C}}},
      {R"({"uniqueItems": false})", R"({"uniqueItems": true})", {{"(root)", "uniqueItems false → true", true, C}}},
      {R"({"const": 1})", R"({"const": 1.0})", {{"(root)", "const 1 → 1.0", true, C}}},
      {R"({"properties": {"a": {}}})", R"({"properties": {"a": {}}, "required": ["a"]})",
       {{"a", "became required", true, C}}},
      {R"({"required": ["b", "a"]})", R"({"required": []})",
       {{"a", "no longer required", false, C}, {"b", "no longer required", false, C}}},
      {R"({"properties": {"a": {"type": "string"}}})", R"({"properties": {}, "additionalProperties": false})",
       {{"(root)", "additional properties refused added", true, A}, {"a", "property removed (string)", true, R}}},
      {R"({"properties": {"a": {"type": "string"}}})", R"({"properties": {}})",
       {{"a", "property removed (string)", false, R}}},
      {R"({"properties": {"ab": {"type": "string"}}})",
       R"({"properties": {}, "patternProperties": {"b$": true}, "additionalProperties": false})",
       {{"(root)", "additional properties refused added", true, A}, {"ab", "property removed (string)", false, R}}},
      {R"({"properties": {"ab": {"type": "string"}}})",
       R"j({"properties": {}, "patternProperties": {"(?=x)": {"type": "string"}}})j",
       {{"ab", "property removed (string)", true, R}}},
      {R"({"properties": {"ab": {}}})", R"({"properties": {}, "additionalProperties": {}})",
       {{"(root)", "additional properties {} added", false, A}, {"ab", "property removed (any)", false, R}}},
      {R"({"properties": {}})",
       R"({"$defs": {"o": {"type": "object"}}, "properties": {"n": {"$ref": "#/$defs/o"}}, "required": ["n"]})",
       {{"n", "became required", true, C}, {"n", "property added (object)", false, A}}},
      {R"({"properties": {"a": {"properties": {"first name": {}, "x.y": {}, "[": {}, "": {}}}}})",
       R"({"properties": {"a": {"properties": {}}}})",
       {{"a[\"first name\"]", "property removed (any)", false, R},
        {"a[\"x.y\"]", "property removed (any)", false, R},
        {"a[\"[\"]", "property removed (any)", false, R},
        {"a[\"\"]", "property removed (any)", false, R}}},
      {R"({"oneOf": [{"type": "a"}, {"type": "b"}]})", R"({"oneOf": [{"type": "x"}, {"type": "b"}, {}]})",
       {{"(root)", "one of: 2 → 3 branches", false, C}, {"one of[1]", "type a → x", true, C}}},
      {R"({"properties": {"p": {"allOf": [{}, {}]}}})", R"({"properties": {"p": {"allOf": [{}, {}, {}]}}})",
       {{"p", "all of: 2 → 3 branches", true, C}}},
      {R"({"anyOf": [{}, {}]})", "{}", {{"(root)", "type any of → any", false, C}, {"(root)", "any of: 2 branches removed", true, C}}},
      {R"({"type": "array"})", R"({"type": "array", "items": {"type": "string"}})",
       {{"[]", "items constrained (string)", true, A}}},
      {R"({"properties": {"a": {"type": "array", "items": {"type": "string"}}}})",
       R"({"properties": {"a": {"type": "array"}}})", {{"a[]", "items no longer constrained", false, R}}},
      {R"({"properties": {"a": {"items": {"type": "string"}}}})", R"({"properties": {"a": {"items": {}}}})",
       {{"a[]", "type string → any", false, C}}},
      // Keywords beside a reference are part of the referenced schema.
      {R"({"$defs": {"s": {"type": "string"}}, "properties": {"p": {"$ref": "#/$defs/s"}}})",
       R"({"$defs": {"s": {"type": "string"}}, "properties": {"p": {"$ref": "#/$defs/s", "maxLength": 3}}})",
       {{"p", "maxLength 3 added", true, A}}},
      {R"({"$defs": {"s": {"type": "string", "maxLength": 9}}, "properties": {"p": {"$ref": "#/$defs/s"}}})",
       R"({"$defs": {"s": {"type": "string", "maxLength": 9}}, "properties": {"p": {"$ref": "#/$defs/s", "maxLength": 3}}})",
       {{"p", "all of: 1 branches added", true, C}}},
      // Equal texts holding a reference are compared where the reference
      // leads: items, prefix items, further properties and branches.
      {R"({"$defs": {"line": {"properties": {"qty": {"type": "number", "minimum": 0}}}},
           "properties": {"lines": {"type": "array", "items": {"$ref": "#/$defs/line"}}}})",
       R"({"$defs": {"line": {"properties": {"qty": {"type": "integer", "minimum": 1}}}},
           "properties": {"lines": {"type": "array", "items": {"$ref": "#/$defs/line"}}}})",
       {{"lines[].qty", "type number → integer", true, C}, {"lines[].qty", "minimum 0 → 1", true, C}}},
      {R"({"$defs": {"a": {"$ref": "#/$defs/b"}, "b": {"type": "string"}}, "prefixItems": [{}, {"$ref": "#/$defs/a"}]})",
       R"({"$defs": {"a": {"$ref": "#/$defs/b"}, "b": {"type": "number"}}, "prefixItems": [{}, {"$ref": "#/$defs/a"}]})",
       {{"[1]", "type string → number", true, C}}},
      {R"({"$defs": {"s": {"maxLength": 3}}, "additionalProperties": {"$ref": "#/$defs/s"},
           "anyOf": [{"$ref": "#/$defs/s"}]})",
       R"({"$defs": {"s": {"maxLength": 2}}, "additionalProperties": {"$ref": "#/$defs/s"},
           "anyOf": [{"$ref": "#/$defs/s"}]})",
       {{"[\"[other properties]\"]", "maxLength 3 → 2", true, C}, {"any of[1]", "maxLength 3 → 2", true, C}}},
      {R"({"items": [{"type": "string"}]})", R"({"items": [{"type": "string"}, {}]})",
       {{"(root)", "prefix items: 1 → 2", true, C}}},
      {R"({"prefixItems": [{}, {}]})", "{}",
       {{"(root)", "type array → any", false, C}, {"(root)", "prefix items: 2 removed", false, C}}},
      // A reference that does not resolve is compared in place, its "$ref" text
      // included in no section.
      {R"({"properties": {"p": {"$ref": "elsewhere.json"}}})", R"({"properties": {"p": {"$ref": "other.json"}}})", {}},
  };
  for (const Case& c : cases) {
    // Starts as true so that the check below can pass only if diff() has written the flag.
    bool stopped = true;
    EXPECT_EQ(diff(c.old_schema, c.new_schema, &stopped), c.changes) << c.old_schema << "\n" << c.new_schema;
    EXPECT_FALSE(stopped) << c.old_schema;
  }
}

TEST(SchemaComparison, PathNotation) {
  struct Case {
    std::string_view path, name, joined;
  };
  const Case cases[] = {
      {"", "a", "a"},          {"a", "b", "a.b"},          {"a", "first name", "a[\"first name\"]"},
      {"a", "", "a[\"\"]"},    {"", "x$-_9", "x$-_9"},     {"a", "день", "a.день"},
      {"a", "q\"\\", "a[\"q\\\"\\\\\"]"},                 {"", "t\tr\rn\n\x01", "[\"t\\tr\\rn\\n\\u{1}\"]"},
      {"a", std::string_view("z\0", 2), "a[\"z\\0\"]"},   {"a", "e\xcc\x81", "a[\"e\\u{301}\"]"},
      {"a", "\xe2\x80\xae", "a[\"\\u{202e}\"]"},           {"a", "²", "a.²"},
  };
  for (const Case& c : cases) EXPECT_EQ(join(c.path, c.name), c.joined) << c.name;
}

TEST(SchemaComparison, CyclesAndLimits) {
  const std::string_view list_old =
      R"({"$defs": {"node": {"type": "object", "properties": {"next": {"$ref": "#/$defs/node"}, "v": {"type": "string"}}}},
          "$ref": "#/$defs/node"})";
  const std::string_view list_new =
      R"({"$defs": {"node": {"type": "object", "properties": {"next": {"$ref": "#/$defs/node"}, "v": {"type": "integer"}}}},
          "$ref": "#/$defs/node"})";
  // One flag serves the whole test and every call overwrites it, so a check of it has to stand
  // directly after the call it belongs to.
  bool stopped = true;
  // The change to "v" is reported once. "next" leads back to the node already being compared, so
  // no "next.v" or "next.next.v" follows, and ending at a cycle does not count as stopping early.
  EXPECT_EQ(diff(list_old, list_new, &stopped), (std::vector<Change>{{"v", "type string → integer", true, C}}));
  EXPECT_FALSE(stopped);
  // A tree whose children are items of the same definition: the item
  // reference is followed once and the cycle then ends.
  const std::string_view tree_old =
      R"({"$defs": {"n": {"properties": {"kids": {"items": {"$ref": "#/$defs/n"}}, "v": {"type": "string"}}}},
          "$ref": "#/$defs/n"})";
  const std::string_view tree_new =
      R"({"$defs": {"n": {"properties": {"kids": {"items": {"$ref": "#/$defs/n"}}, "v": {"type": "integer"}}}},
          "$ref": "#/$defs/n"})";
  // Here too the change appears as "v" and not again as "kids[].v".
  EXPECT_EQ(diff(tree_old, tree_new, &stopped), (std::vector<Change>{{"v", "type string → integer", true, C}}));
  EXPECT_FALSE(stopped);
  // Equal documents with cycles must also come to an end, with no change and a complete result.
  for (std::string_view same : {list_old, tree_old}) {
    EXPECT_TRUE(diff(same, same, &stopped).empty());
    EXPECT_FALSE(stopped);
  }

  // More than 10000 differences: exactly 10000 changes, stopped.
  std::string many_old = R"({"properties": {)", many_new = R"({"properties": {)";
  // The names p0… and q0… never meet, so 10005 properties are removed and 10005 added: 20010
  // differences against a limit of 10000.
  for (int i = 0; i < 10005; ++i) {
    many_old += fmt::format("{}\"p{}\": {{}}", i ? "," : "", i);
    many_new += fmt::format("{}\"q{}\": {{}}", i ? "," : "", i);
  }
  many_old += "}}";
  many_new += "}}";
  EXPECT_EQ(diff(many_old, many_new, &stopped).size(), 10000u);
  EXPECT_TRUE(stopped);

  // Nested 40 levels: changes deeper than 32 are not reported, and the result
  // says more may differ; equal deep parts leave it complete.
  auto nested = [](std::string_view leaf_type, std::string_view shallow_type) {
    std::string s;
    // A turn opens two braces, one for the schema and one for "properties", which is why the
    // closing loop adds "}}" for each level.
    for (int i = 0; i < 40; ++i) s += R"({"properties": {"p": )";
    s += fmt::format(R"({{"type": "{}"}})", leaf_type);
    for (int i = 0; i < 40; ++i) s += "}}";
    // A difference at depth 2, inside the limit.
    return R"({"properties": {"shallow": {"properties": {"s": {"type": ")" + std::string(shallow_type) +
           R"("}}}, "deep": )" + s + "}}";
  };
  // The two leaves differ below "deep" past the limit of 32. That change is missing from the list
  // and shows only in the flag.
  EXPECT_EQ(diff(nested("string", "a"), nested("integer", "b"), &stopped),
            (std::vector<Change>{{"shallow.s", "type a → b", true, C}}));
  EXPECT_TRUE(stopped);
  // The nesting is just as deep, but the leaves are equal: the flag rises because the cut-off
  // parts differ, not because the limit was reached.
  EXPECT_EQ(diff(nested("string", "a"), nested("string", "b"), &stopped).size(), 1u);
  EXPECT_FALSE(stopped);

  // Every property refers back to the root, so each one compares the whole
  // root again: the work grows with the square of the properties. It is
  // bounded in proportion to the documents: the comparison stops part-way and
  // says so, instead of running for minutes on a large document.
  auto back_to_root = [](bool extra) {
    std::string s = R"({"type": "object", "properties": {)";
    // With 3000 references to the root, a full comparison would visit about 3000 × 3000, or nine
    // million, properties.
    for (int i = 0; i < 3000; ++i) s += fmt::format("{}\"p{}\": {{\"$ref\": \"#\"}}", i ? "," : "", i);
    if (extra) s += R"(, "extra": {"type": "string"})";
    return s + "}}";
  };
  // The new root has one property more, and each reference to the root would show it again:
  // p0.extra, p1.extra and so on.
  const auto bounded = diff(back_to_root(false), back_to_root(true), &stopped);
  EXPECT_TRUE(stopped);
  // ASSERT, because front() below needs at least one change.
  ASSERT_FALSE(bounded.empty());
  // A full comparison would give 3001 changes: 3000 below the references and one at the root
  // itself. Fewer than that shows that the work really ended early.
  EXPECT_LT(bounded.size(), 3001u);
  // What was found before the stop is kept and starts with the first property, so a partial result
  // is still usable.
  EXPECT_EQ(bounded.front(), (Change{"p0.extra", "property added (string)", false, A}));
  // The same with a long "enum" beside them: each compare of the root reads
  // the whole list, and that counts too.
  auto with_enum = [](std::string doc, bool extra) {
    std::string list = R"("enum": [)";
    // The 20000 values are built once per document but would be read again for each reference to
    // the root.
    for (int i = 0; i < 20000; ++i) list += fmt::format("{}\"v{}\"", i ? "," : "", i);
    if (extra) list += R"(, "x")";
    // substr(1) drops the opening brace of the given object, so the enum is put in as its first
    // member; the argument must therefore be a non-empty object text.
    return "{" + list + "], " + doc.substr(1);
  };
  std::string props = R"({"properties": {)";
  // 200 references alone mean about 200 × 200 = 40000 property visits. With the enum they mean 200
  // × 20000, or four million, value reads, so the long list is what uses up the bound.
  for (int i = 0; i < 200; ++i) props += fmt::format("{}\"p{}\": {{\"$ref\": \"#\"}}", i ? "," : "", i);
  props += "}}";
  diff(with_enum(props, false), with_enum(props, true), &stopped);
  EXPECT_TRUE(stopped);
  // A few such properties stay well inside the bound and compare in full.
  const std::string_view few_old = R"({"properties": {"a": {"$ref": "#"}, "b": {"$ref": "#"}}})";
  const std::string_view few_new = R"({"properties": {"a": {"$ref": "#"}, "b": {"$ref": "#"}, "c": true}})";
  // The new property is seen three times: as "c" at the root and as "a.c" and "b.c" through the
  // two references.
  EXPECT_EQ(diff(few_old, few_new, &stopped).size(), 3u);
  EXPECT_FALSE(stopped);
}

// Definitions that add their members beside a shared "$ref" (OpenAPI 3.1's
// "$ref": "#/$defs/specification-extensions" in the root and in every
// object): reaching that shared target again through another definition is
// not a cycle, and what changed inside the definitions is reported.
TEST(SchemaComparison, SharedReferenceMixins) {
  auto doc = [](std::string_view version_type, std::string_view extra_tag_property) {
    // Braces meant for the JSON are doubled for fmt; the two single pairs take the arguments. The
    // second argument must bring its own leading comma, since it is placed right after the "name"
    // property, and it is empty for the old document.
    return fmt::format(R"({{"$ref": "#/$defs/ext", "type": "object",
        "properties": {{"info": {{"$ref": "#/$defs/info"}}, "tags": {{"type": "array", "items": {{"$ref": "#/$defs/tag"}}}}}},
        "$defs": {{"ext": {{"patternProperties": {{"^x-": true}}}},
                  "info": {{"$ref": "#/$defs/ext", "type": "object", "properties": {{"version": {{"type": "{}"}}}}}},
                  "tag": {{"$ref": "#/$defs/ext", "type": "object", "properties": {{"name": {{"type": "string"}}{}}}}}}}}})",
                       version_type, extra_tag_property);
  };
  bool stopped = true;
  // The root, "info" and "tag" all refer to "ext". If meeting "ext" a second time ended the
  // comparison there, both of these changes would be lost.
  EXPECT_EQ(diff(doc("string", ""), doc("integer", R"(, "parent": {"type": "string"})"), &stopped),
            (std::vector<Change>{{"info.version", "type string → integer", true, C},
                                 {"tags[].parent", "property added (string)", false, A}}));
  EXPECT_FALSE(stopped);
  // Siblings that the comparison does not read ("$defs" beside the root's
  // "$ref") leave the target as it is: a list node reached again is a cycle.
  const std::string_view list_old =
      R"({"$defs": {"node": {"type": "object", "properties": {"next": {"$ref": "#/$defs/node"}, "v": {"type": "string"}}}},
          "$comment": "a list", "$ref": "#/$defs/node"})";
  const std::string_view list_new =
      R"({"$defs": {"node": {"type": "object", "properties": {"next": {"$ref": "#/$defs/node"}, "v": {"type": "integer"}}}},
          "$comment": "a list", "$ref": "#/$defs/node"})";
  // Telling a shared target from a cycle must not go too far: "$comment" beside the reference adds
  // nothing to compare, so "next" still ends the walk and "next.v" is not reported.
  EXPECT_EQ(diff(list_old, list_new, &stopped), (std::vector<Change>{{"v", "type string → integer", true, C}}));
  EXPECT_FALSE(stopped);
}

// ---- Diff view ----

SchemaDiff with(std::vector<Change> changes, bool stopped = false) {
  // Comparing two default values is just a way to get a SchemaDiff with its default names, drawn
  // as "old → new"; the result is then overwritten.
  SchemaDiff d = SchemaDiff::create(Value(), Value());
  d.changes = std::move(changes);
  d.stopped = stopped;
  return d;
}

TEST(SchemaDiffView, Summaries) {
  EXPECT_EQ(render(with({})), "old → new: no changes\n");
  // The line is 90 characters long and would wrap at the default width of 80, hence the 200.
  EXPECT_EQ(render(with({}, true), 200),
            "old → new: no changes (stopped after 10000 changes or 100000 comparisons: more may differ)\n");
  const std::string one = render(with({{"a", "property added (any)", false, A}}));
  // One change is written in the singular; the breaking ones are counted apart, even when there
  // are none.
  EXPECT_NE(one.find("old → new: 1 change, 0 breaking "), std::string::npos) << one;
  SchemaDiff three = with({{"a", "property removed (string)", true, R},
                           {"b", "became required", true, C},
                           {"c", "property added (object)", false, A}});
  three.old_name = "v1.json";
  three.new_name = "v2.json";
  expect_golden("schema/diff_three", render(three));
  // The flag adds its note to a list that does have changes as well, where the summary is the
  // caption of the table.
  const std::string stopped = render(with({{"a", "x", false, C}}, true), 120);
  // The caption wraps at the table's width.
  EXPECT_NE(stopped.find("old → new: 1 change, 0"), std::string::npos) << stopped;
  EXPECT_NE(stopped.find("differ)"), std::string::npos) << stopped;
}

TEST(SchemaDiffView, ThemeAndMeasure) {
  vorn::Console console = vorn::testing::make_console();
  vorn::Theme theme;
  // Only the style for added changes is replaced, so removed ones must keep their usual red beside
  // the new blue.
  theme.insert("schema.added", vorn::Style::parse("blue").value());
  console.push_theme(std::move(theme), true);
  const SchemaDiff d = with({{"a", "property added (any)", false, A}, {"b", "x", false, R}});
  const vorn::Style blue = vorn::Style::parse("blue").value();
  const vorn::Style red = vorn::Style::parse("red").value();
  int blue_pieces = 0, red_pieces = 0;
  for (const vorn::Segment& s : d.vorn_render(console, console.options())) {
    // The mark and the text of a change are separate pieces and both must carry its style, which
    // makes two per colour. The style is optional and is tested before it is read.
    if (s.style && *s.style == blue && (s.text == "+" || s.text == "property added (any)")) ++blue_pieces;
    if (s.style && *s.style == red && (s.text == "-" || s.text == "x")) ++red_pieces;
  }
  EXPECT_EQ(blue_pieces, 2);
  EXPECT_EQ(red_pieces, 2);
  const vorn::Measurement m = d.measure(console, console.options());
  EXPECT_GT(m.maximum, 0u);
  // size() counts bytes, and the arrow takes three bytes in UTF-8 but one cell on screen: 23 bytes
  // less 2 gives a width of 21.
  EXPECT_EQ(with({}).measure(console, console.options()).maximum, std::string_view("old → new: no changes").size() - 2);
}

TEST(SchemaDiffView, Golden) {
  // Reads through parse(), so the fixtures must be schemas and not just any JSON.
  const auto read = [](std::string_view name) {
    return parse(vorn::testing::read_file(vorn::testing::fixture_path(fmt::format("vorn_ext/schema/{}", name)))).value();
  };
  const Value o = read("order.json"), n = read("order_v2.json");
  SchemaDiff d = SchemaDiff::create(o, n);
  // The names take no part in the comparison and are used when drawing, so they can be set after
  // create().
  d.old_name = "order.json";
  d.new_name = "order_v2.json";
  expect_golden("schema/order_diff", render(d, 100));
}

}  // namespace
}  // namespace vorn_ext::schema
