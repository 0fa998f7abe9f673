/*
 * Covers the tree that the readers build, and the path, text and string types around it. The first
 * part checks lookup, conversion to and from the general JSON node, equality, walking and
 * redaction, mostly on trees read from short JSON texts. Paths are tested in both directions, as
 * text written from segments and as text parsed back, with the escaping rules that make the round
 * trip exact. The last part checks storage: metadata that is packed into one word until it needs
 * room elsewhere, and strings held in place up to 23 bytes. There, copies must be independent and
 * the two forms must be indistinguishable to a reader.
 */
#include "vorn_ext/data/node.h"

#include <cmath>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include "vorn/json.h"
#include "vorn_ext/data/json.h"
#include "vorn_ext/data/redact.h"

namespace vorn_ext::data {
namespace {

// Records a failed parse and returns a default Node, so a bad text shows up as a test failure and
// not as an access to a missing value.
Node json_doc(std::string_view text) {
  auto r = json::parse(text);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().fmt());
  return r.ok() ? r.value() : Node();
}

// Builds a path from its segments without going through from_str, so expected paths do not depend
// on the parser under test.
Path path(std::vector<PathSegment> s) { return Path(std::move(s)); }

TEST(DataNode, RepeatedKeysLookUpFirstAndWriteLastInFirstPlace) {
  // The map is put together by hand because the JSON reader collapses repeated keys. A Map is a
  // plain list of pairs and can hold "a" twice: lookup finds the first value, 1, while conversion
  // writes the last, 3, in the first one's place.
  Map pairs;
  pairs.emplace_back("a", Node(Value::integer(1)));
  pairs.emplace_back("b", Node(Value::integer(2)));
  pairs.emplace_back("a", Node(Value::integer(3)));
  const Node doc(Value::map(std::move(pairs)));
  EXPECT_EQ(*doc.get("a")->value.as_int(), 1);
  EXPECT_EQ(*doc.at(path({PathSegment::key("a")}))->value.as_int(), 1);
  const vorn::json::Node j = doc.to_json();
  ASSERT_EQ(j.members().size(), 2u);
  EXPECT_EQ(j.members()[0].first, "a");
  EXPECT_EQ(j.members()[0].second.text(), "3");
  EXPECT_EQ(doc.get("zz"), nullptr);
  // Lookup by key on a node that is not a map gives null, the same answer as for a missing key.
  EXPECT_EQ(Node(Value::integer(1)).get("a"), nullptr);
}

TEST(DataNode, AtFollowsKeysAndIndexes) {
  const Node doc = json_doc(R"({"s": [{"n": "x"}, 2]})");
  EXPECT_EQ(*doc.at(Path::from_str("s[0].n").value())->value.as_str(), "x");
  // The sequence has two items, so index 2 is one past the end. That and a key applied to a
  // sequence both give null, while the empty path gives the very node it was called on, checked by
  // address.
  EXPECT_EQ(doc.at(Path::from_str("s[2]").value()), nullptr);
  EXPECT_EQ(doc.at(Path::from_str("s.n").value()), nullptr);
  EXPECT_EQ(doc.at(Path()), &doc);
}

// The value 9223372036854775808 is one more than a signed 64-bit integer holds, so it must travel
// as UInt and come back as UInt. JSON has no spelling for NaN or infinities, so these become null.
TEST(DataNode, JsonConversionKeepsIntegersAndNullsNonFinite) {
  const Node big(Value::uinteger(9223372036854775808ull));
  EXPECT_EQ(big.to_json().text(), "9223372036854775808");
  EXPECT_EQ(Node(Value::floating(std::nan(""))).to_json().kind(), vorn::json::Node::Kind::Null);
  EXPECT_EQ(Node(Value::floating(-INFINITY)).to_json().kind(), vorn::json::Node::Kind::Null);
  EXPECT_EQ(Node(Value::floating(1.5)).to_json().text(), "1.5");
  const Node back = Node::from(big.to_json());
  EXPECT_EQ(back.value.kind(), Value::Kind::UInt);
  EXPECT_EQ(Node::from(vorn::json::Node::number("-3")).value.kind(), Value::Kind::Int);
  // The kind follows the spelling, not the value: 1e2 is a whole number but has an exponent, so it
  // reads as Float.
  EXPECT_EQ(Node::from(vorn::json::Node::number("1e2")).value.kind(), Value::Kind::Float);
}

TEST(DataNode, ValueEquality) {
  struct Case {
    Value a, b;
    bool equal;
  };
  // Signed and unsigned integers compare by number, so 5 equals 5 across kinds, while -1 and the
  // largest unsigned value differ although their bits are the same. Two NaNs count as equal,
  // unlike with `==` on doubles. An integer never equals a float here, nor a string a date with
  // the same text.
  const Case cases[] = {
      {Value::integer(5), Value::uinteger(5), true},
      {Value::uinteger(18446744073709551615ull), Value::integer(-1), false},
      {Value::floating(0.0), Value::floating(-0.0), true},
      {Value::floating(std::nan("")), Value::floating(std::nan("")), true},
      {Value::integer(1), Value::floating(1.0), false},
      {Value::str("2001"), Value::datetime("2001"), false},
      {Value::null(), Value::null(), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(value_eq(Node(c.a), Node(c.b)), c.equal);
  }
  EXPECT_TRUE(value_eq(json_doc(R"({"a": [1, {"b": null}]})"), json_doc(R"({"a": [1, {"b": null}]})")));
  // Key order is part of equality, so the same pairs in another order differ. Metadata is not, as
  // the commented node below shows.
  EXPECT_FALSE(value_eq(json_doc(R"({"a": 1, "b": 2})"), json_doc(R"({"b": 2, "a": 1})")));
  EXPECT_FALSE(value_eq(json_doc("[1, 2]"), json_doc("[1]")));
  Node with_meta(Value::integer(1));
  with_meta.meta->comment = "c";
  EXPECT_TRUE(value_eq(with_meta, Node(Value::integer(1))));
}

// A parent is visited before its children and the root comes first with the empty path. Children
// follow in document order, so "b" comes after everything under "a".
TEST(DataNode, WalkIsPreOrderWithPaths) {
  const Node doc = json_doc(R"({"a": [1, 2], "b": 3})");
  std::vector<std::string> seen;
  doc.walk([&](const Path& p, const Node&) { seen.push_back(p.fmt()); });
  EXPECT_EQ(seen, (std::vector<std::string>{"", "a", "a[0]", "a[1]", "b"}));
}

// A key that is an identifier is written bare, with a dot unless it starts the path. Other keys go
// quoted in brackets: "a b" has a space, "1x" starts with a digit, and "k.v" would otherwise read
// as two keys.
TEST(DataPath, TextForm) {
  EXPECT_EQ(path({PathSegment::key("a b"), PathSegment::index(0), PathSegment::key("c"),
                  PathSegment::key("d-e")})
                .fmt(),
            R"(["a b"][0].c.d-e)");
  EXPECT_EQ(path({PathSegment::key("1x")}).fmt(), R"(["1x"])");
  EXPECT_EQ(path({PathSegment::key("x"), PathSegment::key("k.v")}).fmt(), R"(x["k.v"])");
  EXPECT_EQ(path({PathSegment::index(2)}).fmt(), "[2]");
  EXPECT_EQ(Path().fmt(), "");
  // The parent of a one-segment path is the empty path, while the empty path itself has no parent.
  // Code climbing upwards therefore sees the root before it stops.
  EXPECT_EQ(path({PathSegment::key("a")}).parent(), Path());
  EXPECT_EQ(Path().parent(), std::nullopt);
}

TEST(DataPath, ParseTable) {
  struct Case {
    std::string_view text;
    std::optional<Path> path;
    std::string_view error;
  };
  const Path a = path({PathSegment::key("a")});
  // Bare keys are read more loosely than they are written: `b c]"d` is taken whole, as just a dot
  // or an opening bracket ends it. Columns count characters from 1, so the ü in the last case is
  // at 7, and text that ends too soon is reported one past its end, as in `a[0` at 4. An index too
  // large for 64 bits gets the same error as one that is not a number.
  const Case cases[] = {
      {"$", Path(), ""},
      {"", Path(), ""},
      {"$.a", a, ""},
      {"$a", a, ""},
      {".a", a, ""},
      {"a", a, ""},
      {R"(["q\"x"])", path({PathSegment::key("q\"x")}), ""},
      {R"(a.b c]"d)", path({PathSegment::key("a"), PathSegment::key("b c]\"d")}), ""},
      {"a[0]b", std::nullopt, "unexpected `b` at column 5"},
      {"a.", std::nullopt, "empty key at column 3"},
      {"a..b", std::nullopt, "empty key at column 3"},
      {"a[x]", std::nullopt, "expected an index at column 3"},
      {"a[0", std::nullopt, "expected `]` at column 4"},
      {"[-1]", std::nullopt, "expected an index at column 2"},
      {"[18446744073709551616]", std::nullopt, "expected an index at column 2"},
      {R"(["a)", std::nullopt, "bad quoted key at column 2"},
      {R"(["a\q"])", std::nullopt, "bad quoted key at column 2"},
      // The escape written for a bidirectional control reads back as it.
      {R"(x["\u{202E}a\u{1F600}"])", path({PathSegment::key("x"), PathSegment::key("\u202Ea\U0001F600")}), ""},
      {R"(["\\u{202E}"])", path({PathSegment::key("\\u{202E}")}), ""},
      {R"(["\u{D800}"])", std::nullopt, "bad quoted key at column 2"},
      {R"(["\u{}"])", std::nullopt, "bad quoted key at column 2"},
      {R"(["\u{110000}"])", std::nullopt, "bad quoted key at column 2"},
      {R"(["a"x)", std::nullopt, "expected `]` at column 5"},
      {R"(é["a"]ü)", std::nullopt, "unexpected `ü` at column 7"},
  };
  for (const Case& c : cases) {
    auto r = Path::from_str(c.text);
    if (c.path) {
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
      EXPECT_EQ(r.value(), *c.path) << c.text;
    } else {
      // ASSERT ends the test here, since error() on the next line needs a failed result.
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
  }
}

TEST(DataPath, TextFormReadsBack) {
  const Path p = path({PathSegment::key("tab\there"), PathSegment::index(7), PathSegment::key("q\"\\"),
                       PathSegment::key("\x7f\xc2\x85"), PathSegment::key("ok"), PathSegment::key("é"),
                       PathSegment::key("\u202Eevil\u2066"), PathSegment::key("\\u{202E}")});
  auto r = Path::from_str(p.fmt());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), p);
}

TEST(DataText, QuoteAndEscape) {
  EXPECT_EQ(quote_str("\x07\x7f\xc3\xa9"), "\"\\u0007\\u007f\xc3\xa9\"");
  EXPECT_EQ(quote_str("\xc2\x85"), R"("\u0085")");
  EXPECT_EQ(quote_str("a\"b\\\n"), R"("a\"b\\\n")");
  // Text without control characters comes back untouched, backslashes included. Once a control is
  // present, as in the next case, backslashes are doubled too, so an escape made here can be told
  // from one already in the text; quotes stay as they are.
  EXPECT_EQ(escape_controls(R"(say "hi" \ )"), R"(say "hi" \ )");
  EXPECT_EQ(escape_controls("say \"hi\"\t\\"), R"(say "hi"\t\\)");
  // The escaped text no longer holds a control character, so a second pass leaves it alone and its
  // backslashes are not doubled again.
  const std::string once = escape_controls("x\x01\ty\\");
  EXPECT_EQ(escape_controls(once), once);
  EXPECT_TRUE(is_identifier("_a-1"));
  EXPECT_FALSE(is_identifier("1a"));
  EXPECT_FALSE(is_identifier(""));
  EXPECT_FALSE(is_identifier("a.b"));
}

// Replaces the value of a key named "password" at any depth and returns nullopt to leave other
// nodes as they are.
class MaskKey final : public redact::Redactor {
 public:
  std::optional<Node> redact(const Path& p, const Node&) const override {
    const auto& s = p.segments();
    // The root is passed with an empty path, so the emptiness test must come before back(). For an
    // index segment as_key() is null, which the second test catches before the comparison.
    if (!s.empty() && s.back().as_key() && *s.back().as_key() == "password") return Node(Value::str("***"));
    return std::nullopt;
  }
};

// The rule applies inside sequences as well as maps and does not depend on the kind of value: the
// integer under l[0] is masked like the string under db.
TEST(DataNode, RedactedReplacesAndKeepsMetadata) {
  Node doc = json_doc(R"({"db": {"password": "x", "user": "u"}, "l": [{"password": 1}]})");
  doc.meta->comment = "top";
  const Node out = doc.redacted(MaskKey());
  EXPECT_EQ(*out.at(Path::from_str("db.password").value())->value.as_str(), "***");
  EXPECT_EQ(*out.at(Path::from_str("l[0].password").value())->value.as_str(), "***");
  EXPECT_EQ(*out.at(Path::from_str("db.user").value())->value.as_str(), "u");
  EXPECT_EQ(out.meta->comment, "top");
}

}  // namespace
}  // namespace vorn_ext::data

namespace vorn_ext::data {
namespace node_meta_test {

TEST(DataNodeMeta, OutOfLineFieldsReadAbsentAndCopyDeep) {
  // A node keeps its source metadata in room its value leaves.
  static_assert(sizeof(Node) <= 32);
  // The node is const, so reading its metadata must answer from a state without fields instead of
  // creating them. The check before and after the read pins this.
  const Node plain(Value::integer(1));
  EXPECT_FALSE(plain.meta.has_fields());
  EXPECT_FALSE(plain.meta->position.has_value());
  EXPECT_FALSE(plain.meta.has_fields());  // reading gave it no fields

  Node a(Value::str("x"));
  a.meta->anchor = "base";
  a.meta->position = Position{3, 4};
  // The copy gets its own fields: changing the anchor through b must leave a's alone. Equality of
  // metadata compares contents, so the two match again once the anchors do.
  Node b = a;
  b.meta->anchor = "other";
  EXPECT_EQ(*a.meta->anchor, "base");
  EXPECT_EQ(*b.meta->anchor, "other");
  EXPECT_FALSE(a.meta == b.meta);
  b.meta->anchor = "base";
  EXPECT_TRUE(a.meta == b.meta);
  // Fields written and then absent again compare equal to no fields at all.
  Node c(Value::str("x"));
  c.meta->comment = "c";
  c.meta->comment.reset();
  // c has held a comment and lost it, while plain never had fields, and yet they compare equal.
  // Equality must therefore look at the fields and not at whether room was set aside for them.
  EXPECT_TRUE(c.meta == plain.meta);
  Node moved = std::move(b);
  EXPECT_EQ(*moved.meta->anchor, "base");
}

TEST(DataNodeMeta, PositionAndXmlKindHeldInTheWordReadLikeFields) {
  struct Case {
    Position at;
    std::optional<XmlKind> kind;
  };
  // Small positions fit the word; a column or a line past what it holds
  // goes out of line, and reads the same.
  const Case cases[] = {
      {{1, 1}, std::nullopt},
      {{7, 3}, XmlKind::Element},
      {{1, 1}, XmlKind::Text},
      {{1, (std::size_t(1) << 26) - 1}, XmlKind::Attribute},
      {{1, std::size_t(1) << 26}, XmlKind::Attribute},
      {{(std::size_t(1) << 26) - 1, 2}, std::nullopt},
      {{std::size_t(1) << 26, 2}, XmlKind::Element},
  };
  for (const Case& c : cases) {
    Meta meta;
    if (c.kind) meta.set_xml_kind(*c.kind);
    meta.set_position(c.at);
    // Reading goes through a const reference, and through std::as_const further down, because `->`
    // on a non-const Meta is the way to write fields.
    const Meta& read = meta;
    EXPECT_EQ(read->position, c.at) << c.at.line << ":" << c.at.column;
    EXPECT_EQ(read->xml_kind, c.kind);
    EXPECT_FALSE(read->anchor.has_value());
    // The same fields written out of line compare equal.
    Meta written;
    // This one takes the field route while meta used the setters, so the comparison puts the
    // packed form against the field form for positions that fit and for those that do not.
    written->position = c.at;
    written->xml_kind = c.kind;
    EXPECT_TRUE(meta == written);
    Meta copy = meta;
    EXPECT_TRUE(copy == meta);
    // Writing another field keeps the packed ones.
    copy->comment = "c";
    EXPECT_EQ(std::as_const(copy)->position, c.at);
    EXPECT_EQ(std::as_const(copy)->xml_kind, c.kind);
    // The added comment is the sole difference, so this also shows that equality covers more than
    // the packed fields.
    EXPECT_FALSE(copy == meta);
  }
  // A kind given after the position, and a position written again.
  Meta meta;
  // The setters may come in either order and may be repeated. Each changes its own part of the
  // word: the second kind leaves {2, 5} in place, and the second position leaves the kind at Text.
  meta.set_position({2, 5});
  meta.set_xml_kind(XmlKind::Attribute);
  meta.set_xml_kind(XmlKind::Text);
  meta.set_position({3, 1});
  EXPECT_EQ(std::as_const(meta)->position, (Position{3, 1}));
  EXPECT_EQ(std::as_const(meta)->xml_kind, XmlKind::Text);
  // The metadata beside a value survives the value's changes.
  Node node(Value::str("a long text that does not fit in the string itself"));
  node.meta.set_position({5, 6});
  // Value and metadata share the node's small space, so replacing the value must not overwrite the
  // metadata word. The steps go from a long text to an integer, a sequence of three nodes and a
  // short text, which changes how the value is stored each time.
  node.value = Value::integer(1);
  node.value = Value::seq(Seq(3));
  node.value = Value::str("x");
  EXPECT_EQ(std::as_const(node.meta)->position, (Position{5, 6}));
  Node other(Value::str("y"));
  other.meta.set_position({7, 8});
  // Swapping the values exchanges just the values: each position stays with its node, while node
  // now holds "y".
  std::swap(node.value, other.value);
  EXPECT_EQ(std::as_const(node.meta)->position, (Position{5, 6}));
  EXPECT_EQ(std::as_const(other.meta)->position, (Position{7, 8}));
  EXPECT_EQ(*node.value.as_str(), "y");
  // Out of line once, it stays so.
  meta->anchor = "a";
  // With the anchor set, the fields live out of line. The setters must then update them there and
  // keep the anchor, or a stale packed position could be read back.
  meta.set_position({4, 4});
  meta.set_xml_kind(XmlKind::Element);
  EXPECT_EQ(std::as_const(meta)->position, (Position{4, 4}));
  EXPECT_EQ(std::as_const(meta)->xml_kind, XmlKind::Element);
  EXPECT_EQ(*std::as_const(meta)->anchor, "a");
}

TEST(DataStr, HoldsAnyTextInPlaceOrApartAndCopiesDeep) {
  // Around the 23 bytes held in place, with a NUL inside.
  for (const std::size_t n : {0, 1, 5, 22, 23, 24, 25, 300}) {
    std::string text;
    // From length 3 on, the byte at index 2 is NUL, so a length found by searching for the
    // terminator would come out as 2. Size and view must rely on a stored length, while c_str()
    // still ends with a NUL after the last byte.
    for (std::size_t i = 0; i < n; ++i) text.push_back(i == 2 ? '\0' : static_cast<char>('a' + i % 26));
    Str s(text);
    EXPECT_EQ(s.size(), n);
    EXPECT_EQ(s.empty(), n == 0);
    EXPECT_EQ(s.view(), text);
    EXPECT_EQ(s.c_str()[n], '\0') << n;
    Str copy = s;
    EXPECT_TRUE(copy == s);
    // Different addresses show that the copy has its own bytes, also for texts too long to be held
    // in place.
    EXPECT_NE(copy.data(), s.data());
    Str moved = std::move(copy);
    EXPECT_EQ(moved.view(), text);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty
    // A moved-from text can be assigned to again and then holds the new text in full.
    copy = moved;
    EXPECT_EQ(copy.view(), text);
    // Assigning a part of itself, shorter or as long.
    Str part = s;
    // The source view points into the text being assigned, so its bytes must be read before the
    // old storage is released or overwritten. With n = 25 the text is held apart, and the 13 bytes
    // from offset 12 on fit in place, so the assignment also changes the form of storage.
    part = part.view().substr(n / 2);
    EXPECT_EQ(part.view(), std::string_view(text).substr(n / 2));
    part = part.view();
    EXPECT_EQ(part.view(), std::string_view(text).substr(n / 2));
    // A one-byte text replaces one of up to 300 bytes, and s, from which the others were copied,
    // must come through all these assignments unchanged.
    moved = Str("x");
    EXPECT_EQ(moved.view(), "x");
    EXPECT_EQ(s.view(), text);
  }
  EXPECT_TRUE(Str("abc") < Str("abd"));
  EXPECT_EQ(Str("abc").compare("abc"), 0);
  EXPECT_TRUE(Str("a") != "b");
  // A string node and a date node take the same room as any other node.
  const Node date(Value::datetime("2024-01-02T03:04:05.123456789+01:00"));
  EXPECT_EQ(date.value.as_datetime()->text, "2024-01-02T03:04:05.123456789+01:00");
  EXPECT_TRUE(value_eq(date, Node(Value::datetime(std::string("2024-01-02T03:04:05.123456789+01:00")))));
}

}  // namespace node_meta_test
}  // namespace vorn_ext::data
