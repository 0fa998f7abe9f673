#include "vorn_ext/data/redact.h"

#include <gtest/gtest.h>

#include "vorn_ext/data/display.h"
#include "vorn_ext/data/json.h"
#include "vorn_ext/data/yaml.h"

namespace vorn_ext::data::redact {
namespace {

Node doc(std::string_view text) { return json::parse(text).value(); }

// The redacted text, the same whether the walk makes a new tree or changes
// the document in place.
std::string redacted(const Redaction& r, std::string_view text) {
  const std::string copied = compact_json(doc(text).redacted(r));
  Node in_place = doc(text);
  apply_in_place(in_place, r);
  EXPECT_EQ(compact_json(in_place), copied) << text;
  return copied;
}

TEST(Redaction, SecretKeys) {
  const Redaction r = Redaction::secrets();
  ASSERT_EQ(r.key_patterns.size(), 13u);
  for (std::string_view key : {"Password", "db_password", "X-Api-Key", "client-secret", "tokens", "secretary", "oauth",
                               "auth", "auth_header", "Auth-Header", "Authorization", "access_token", "PRIVATE-KEY",
                               // The text redactor's key test counts too.
                               "privateKey", "accessKeyId", "passphrase", "pass", "db_pass", "PrivateKey"}) {
    EXPECT_TRUE(r.matches_key(key)) << key;
  }
  for (std::string_view key : {"author", "authority", "user", "url", ""}) EXPECT_FALSE(r.matches_key(key)) << key;
  // Only the built-in set has the text redactor's test.
  Redaction own;
  own.patterns({"password"});
  EXPECT_FALSE(own.matches_key("privateKey"));
}

TEST(Redaction, Walk) {
  const Redaction r = Redaction::secrets();
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {R"({"user": "ann", "password": "x1"})", R"({"user":"ann","password":"********"})"},
      {R"({"api-key": 1234})", R"({"api-key":"********"})"},
      {R"({"tokens": ["a", "b"]})", R"({"tokens":["********","********"]})"},
      {R"({"password": null, "secret": true})", R"({"password":null,"secret":true})"},
      {R"({"auth": {"user": "u", "pass": "p"}})", R"({"auth":{"user":"********","pass":"********"}})"},
      {R"({"users": [{"password": "p", "name": "n"}]})", R"({"users":[{"password":"********","name":"n"}]})"},
      {R"({"token": 1.5, "when": "x"})", R"({"token":"********","when":"x"})"},
      {R"("password")", R"("password")"},
  };
  for (const Case& c : cases) EXPECT_EQ(redacted(r, c.in), c.out) << c.in;
}

// A document shows what the text redactor masks in the same file: values of
// its secret keys, and what its detectors find in any string.
TEST(Redaction, StringsAsTheTextRedactorSeesThem) {
  const Redaction r = Redaction::secrets();
  const std::string ghp = "ghp_" + std::string(36, 'a');
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {R"({"privateKey": "k1", "accessKeyId": "AKIAQX7Z2LMNB4RT6YUE"})", R"({"privateKey":"********","accessKeyId":"********"})"},
      {R"({"url": "postgres://app:hunter2@db/x"})", R"({"url":"postgres://app:********@db/x"})"},
      {R"({"headers": ["Accept: */*", "Authorization: Bearer )" + ghp + R"("]})",
       R"({"headers":["Accept: */*","Authorization: Bearer ********"]})"},
      {R"({"GITHUB_PAT": ")" + ghp + R"(", "note": "see )" + ghp + R"( there"})",
       R"({"GITHUB_PAT":"********","note":"see ******** there"})"},
      {R"({"cmd": "mysql --password=hunter2 db", "id": "123e4567-e89b-12d3-a456-426614174000"})",
       R"({"cmd":"mysql --password=******** db","id":"123e4567-e89b-12d3-a456-426614174000"})"},
      {R"("token=abc")", R"("token=********")"},
      // The value of an entry that names a secret, as a container's
      // environment lists it; an entry of another name keeps its value.
      {R"({"env": [{"name": "DB_PASSWORD", "value": "Tr0ub4dor3xyz"}, {"name": "LOG_LEVEL", "value": "debug"}]})",
       R"({"env":[{"name":"DB_PASSWORD","value":"********"},{"name":"LOG_LEVEL","value":"debug"}]})"},
      {R"([{"Name": "API_TOKEN", "Value": "zz9"}, {"value": "kept", "name": "DB_HOST"}])",
       R"([{"Name":"API_TOKEN","Value":"********"},{"value":"kept","name":"DB_HOST"}])"},
      {R"({"Tags": [{"Key": "db.password", "Value": "p1"}], "Parameters": [{"ParameterKey": "DbPassword", "ParameterValue": "p2"}]})",
       R"({"Tags":[{"Key":"db.password","Value":"********"}],"Parameters":[{"ParameterKey":"DbPassword","ParameterValue":"********"}]})"},
      {R"({"add": {"@key": "ApiToken", "@value": "v1"}, "property": {"@name": "timeout", "@value": "30"}})",
       R"({"add":{"@key":"ApiToken","@value":"********"},"property":{"@name":"timeout","@value":"30"}})"},
      // A key ending in "key" masks a value shaped like a token only.
      {R"({"license_key": "Q2mP7vL4x9kZ", "sort_key": "Q2mP7vL4x9kZ", "STREAM_KEY": "enterprise"})",
       R"({"license_key":"********","sort_key":"Q2mP7vL4x9kZ","STREAM_KEY":"enterprise"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(redacted(r, c.in), c.out) << c.in;
  // A redaction of its own patterns only looks at keys.
  Redaction own;
  own.patterns({"password"});
  EXPECT_EQ(redacted(own, R"({"url": "postgres://app:hunter2@db/x"})"), R"({"url":"postgres://app:hunter2@db/x"})");
}

// A YAML alias is a copy of its anchor's value: when the walk masked the
// anchored value (under a secret key, or for what its text holds), each later
// alias of it shows the mask too, whatever key it sits under.
TEST(Redaction, AliasesOfMaskedValues) {
  const Redaction r = Redaction::secrets();
  const Node doc = yaml::parse(
                       "db: {password: &pw S3cr3tValue}\n"
                       "replica: {login: *pw}\n"
                       "list: [*pw]\n"
                       "kept: &x plain\n"
                       "also: *x\n"
                       "d: {token: &m {k: v}}\n"
                       "e: *m\n"
                       "u: &url postgres://app:hunter2@db/x\n"
                       "v: *url\n"
                       "secret: &x again\n"
                       "f: *x\n")
                       .value();
  const Node out = doc.redacted(r);
  EXPECT_EQ(compact_json(out),
            R"({"db":{"password":"********"},"replica":{"login":"********"},"list":["********"],"kept":"plain",)"
            R"("also":"plain","d":{"token":{"k":"********"}},"e":{"k":"********"},)"
            R"("u":"postgres://app:********@db/x","v":"postgres://app:********@db/x","secret":"********","f":"********"})");
  // The alias keeps its mark.
  EXPECT_EQ(out.get("replica")->get("login")->meta->alias, "pw");
  Node in_place = doc;
  apply_in_place(in_place, r);
  EXPECT_EQ(compact_json(in_place), compact_json(out));
  EXPECT_EQ(in_place.get("replica")->get("login")->meta->alias, "pw");
  EXPECT_EQ(in_place.get("d")->get("token")->meta->anchor, "m");
}

// A replacement without the node's marks: the anchor the node was read with
// still gives its aliases the replacement, in place as in a copy.
TEST(Redaction, ReplacementWithoutMarks) {
  struct Bare final : Redactor {
    std::optional<Node> redact(const Path& path, const Node&) const override {
      if (path.empty() || !path.segments().back().as_key() || *path.segments().back().as_key() != "a") return std::nullopt;
      return Node(Value::str("x"));
    }
  };
  const Node doc = yaml::parse("a: &n {k: 1}\nb: *n\nc: [*n]\n").value();
  const std::string expected = R"({"a":"x","b":"x","c":["x"]})";
  EXPECT_EQ(compact_json(doc.redacted(Bare())), expected);
  Node in_place = doc;
  apply_in_place(in_place, Bare());
  EXPECT_EQ(compact_json(in_place), expected);
  EXPECT_EQ(in_place.get("b")->meta->alias, "n");
}

TEST(Redaction, PatternsAndMask) {
  EXPECT_EQ(redacted(Redaction(), R"({"password": "x"})"), R"({"password":"x"})");
  Redaction all;
  all.patterns({""});
  EXPECT_EQ(redacted(all, R"({"a": 1, "b": [2]})"), R"({"a":"********","b":["********"]})");
  EXPECT_EQ(redacted(all, R"([1])"), "[1]");  // no key above it
  for (std::string_view pattern : {"auth-*", "auth_*"}) {
    Redaction r;
    r.patterns({std::string(pattern)});
    EXPECT_TRUE(r.matches_key("auth-x")) << pattern;
    EXPECT_TRUE(r.matches_key("auth_x")) << pattern;
    EXPECT_FALSE(r.matches_key("xauth_x")) << pattern;
  }
  Redaction upper;
  upper.patterns({"TOKEN"}).mask = "<hidden>";
  EXPECT_TRUE(upper.matches_key("access_token"));
  EXPECT_EQ(redacted(upper, R"({"access_token": "t"})"), R"({"access_token":"<hidden>"})");
  // Metadata survives masking.
  Node n(Value::str("s"));
  n.meta->comment = "note";
  EXPECT_EQ(Redaction::secrets().masked(n).meta->comment, "note");
}

}  // namespace
}  // namespace vorn_ext::data::redact
