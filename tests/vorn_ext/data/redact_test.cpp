#include "vorn_ext/data/redact.h"

#include <gtest/gtest.h>

#include "vorn_ext/data/display.h"
#include "vorn_ext/data/json.h"

namespace vorn_ext::data::redact {
namespace {

Node doc(std::string_view text) { return json::parse(text).value(); }

std::string redacted(const Redaction& r, std::string_view text) { return compact_json(doc(text).redacted(r)); }

TEST(Redaction, SecretKeys) {
  const Redaction r = Redaction::secrets();
  ASSERT_EQ(r.key_patterns.size(), 13u);
  for (std::string_view key : {"Password", "db_password", "X-Api-Key", "client-secret", "tokens", "secretary", "oauth",
                               "auth", "auth_header", "Auth-Header", "Authorization", "access_token", "PRIVATE-KEY"}) {
    EXPECT_TRUE(r.matches_key(key)) << key;
  }
  for (std::string_view key : {"author", "authority", "pass", "user", ""}) EXPECT_FALSE(r.matches_key(key)) << key;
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
