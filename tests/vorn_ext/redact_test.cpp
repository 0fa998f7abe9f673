#include "vorn_ext/redact.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/text_render.h"

namespace vorn_ext::redact {
namespace {

using vorn::Segment;

Redactor only(Detector d) { return Redactor().detector(d); }

std::string masked_spans(const Redactor& r, std::string_view line) {
  std::string out;
  for (const Match& m : r.find(line)) out += fmt::format("[{} {} {}]", m.kind, m.start, m.end);
  return out;
}

// ---- Rules and matching ----

TEST(RedactFind, DetectorsOnTheirLines) {
  const std::string ghp = "ghp_" + std::string(36, 'a');
  const std::string jwt = "eyJhbGciOi.eyJzdWIiOi.c2ln";
  const std::string google = "AIzaSy0_-" + std::string(30, 'Q');
  struct Case {
    std::string line;
    std::string spans;
  };
  const Case cases[] = {
      {"password=hunter2", "[key-value 9 16]"},
      {"--x-token=a rest", "[key-value 10 11]"},
      {"api-key: value", "[key-value 9 14]"},
      {"PWD=/home/me", ""},
      {"user=alice", ""},
      {"author=me authority=you", ""},
      {"AUTH=abc x-auth=def oauth_token=ghi", "[key-value 5 8][key-value 16 19][key-value 32 35]"},
      {R"(secret="a\"b" tail)", "[key-value 8 12]"},
      {R"(secret="" tail)", ""},
      {"secret='never closed, more", "[key-value 8 13]"},
      {"\"token\": \"abc\"", "[key-value 10 13]"},
      {"Authorization: Bearer abcdef123456789", "[key-value 22 37]"},
      {"x bearer abcdefghijklmnop", ""},    // no digit
      {"x bearer abc123", ""},              // shorter than 12
      {"x bearer abcdefghijk1 y", "[bearer 9 21]"},
      {"https://user:p@ss:w@rd@host/x", "[url-credentials 13 22]"},
      {"key " + ghp + " end", "[token 4 44]"},
      {"x" + ghp, ""},                      // preceded by a letter
      {"AKIAABCDEFGHIJKLMNOP", "[aws-access-key 0 20]"},
      {"AKIAABCDEFGHIJKLMNOPQ", ""},        // followed by an upper-case letter
      {"aAKIAABCDEFGHIJKLMNOPq", "[aws-access-key 1 21]"},
      {"t=" + jwt, "[jwt 2 28]"},
      {"", ""},
      // A rejected credential at the very start: the scan resumes after it.
      {"bearer password=ABCDEFGHIJKLMNOP", "[key-value 16 32]"},
      {"AKIAABCDEFGHIJKLMNOPQ AKIAABCDEFGHIJKLMNOP", "[aws-access-key 22 42]"},
      // A cloud API key: AIza and 35 characters.
      {"key=" + google + " end", "[token 4 43]"},
      {"url ?k=" + google + "&x", "[token 7 46]"},
      {"x" + google, ""},
      // Flags written in text, as redact_args sees them as arguments.
      {"deploy --token abc123 --verbose", "[key-value 15 21]"},
      {"run -password 's3 cr3t' x", "[key-value 15 22]"},
      {"--api-key\tk1 --verbose v", "[key-value 10 12]"},
      {"the token expired", ""},
      {"--verbose value --token", ""},
      // Key names match on whole word parts.
      {"secretary: Jane tokenizer=bpe max_tokens=4096", ""},
      {"api_token=x DB_PASSWORD=y client_secret=z", "[key-value 10 11][key-value 24 25][key-value 40 41]"},
      // Hashes, UUIDs and SRI strings are no secrets.
      {"sha256=9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08 commit 9f86d08188", ""},
      {"id=123e4567-e89b-12d3-a456-426614174000", ""},
      {R"(integrity="sha384-oqVuAfXRKap7fdgcCY5uykM6+R9GqQ8K/uxy9rx7HNQlGYl1kPzQho1wx4JwY8wC")", ""},
      // A private-key block on one line: its body between the markers.
      {"k: -----BEGIN PRIVATE KEY-----MIIEv-----END PRIVATE KEY----- x", "[private-key 30 35]"},
      {"-----BEGIN RSA PRIVATE KEY----- MIIEow \\n", "[private-key 32 41]"},
      {"-----BEGIN PUBLIC KEY-----MIIBI-----END PUBLIC KEY-----", ""},
  };
  const Redactor r = Redactor::secrets();
  for (const Case& c : cases) EXPECT_EQ(masked_spans(r, c.line), c.spans) << c.line;
}

// Contexts of code and configuration, and public token kinds found bare:
// the secret never shows, what stands around it stays. A line without a
// secret (secret empty) comes back as it was.
TEST(RedactStr, ContextsAndTokenKinds) {
  const std::string hex32 = "0123456789abcdef0123456789abcdef";
  const std::string hex64 = hex32 + hex32;
  struct Case {
    std::string text;
    std::string secret;
    std::string kept;
  };
  const Case cases[] = {
      // Code: subscripts in Python, PHP and Ruby, an Objective-C literal.
      {R"(cfg["password"] = "hunter2Secret")", "hunter2Secret", R"(cfg["password"] = ")"},
      {"$cfg['password'] = 'hunter2Secret';", "hunter2Secret", "$cfg['password'] = '"},
      {"config[:password] = \"hunter2Secret\"", "hunter2Secret", "config[:password] = \""},
      {R"(NSString *password = @"hunter2Secret";)", "hunter2Secret", "NSString *password = @\""},
      // Markup and SQL.
      {"<password>hunter2Secret</password>", "hunter2Secret", "</password>"},
      {"<db><Password> hunter2Secret </Password></db>", "hunter2Secret", "</Password></db>"},
      {"CREATE USER app WITH PASSWORD 'hunter2Secret';", "hunter2Secret", "WITH PASSWORD '"},
      {"ALTER USER app IDENTIFIED BY 'hunter2Secret';", "hunter2Secret", "IDENTIFIED BY '"},
      {"CREATE USER u IDENTIFIED WITH mysql_native_password BY 'hunter2Secret'", "hunter2Secret", "BY '"},
      // Connection strings: a pair ends at ";" before the next key.
      {"DefaultEndpointsProtocol=https;AccountName=acct;AccountKey=abc+def/ghi==;EndpointSuffix=core.windows.net",
       "abc+def/ghi==", ";EndpointSuffix=core.windows.net"},
      {"Server=db;User Id=app;Password=hunter2Secret;Database=x", "hunter2Secret", ";Database=x"},
      {"Driver={x};Uid=app;Pwd=hunter2Secret;", "hunter2Secret", "Uid=app;Pwd="},
      // An unquoted value runs to the end of its word.
      {"DB_PASSWORD=abc;def1234567890xyz", "def1234567890xyz", "DB_PASSWORD="},
      {"password=abc,def1234567890xyz next", "def1234567890xyz", " next"},
      {"https://x/cb?code=1&token=abc&def99xyz&state=2", "def99xyz", "&state=2"},
      {"password=hunter2Secret, user=ann", "hunter2Secret", ", user=ann"},
      // Short and spelled-out keys.
      {R"({"pass": "hunter2Secret"})", "hunter2Secret", R"({"pass": ")"},
      {"user_pass = 'hunter2Secret'", "hunter2Secret", "user_pass = '"},
      {"db_pass=hunter2Secret", "hunter2Secret", "db_pass="},
      {"passphrase = hunter2Secret", "hunter2Secret", "passphrase = "},
      {"pwd=hunter2Secret", "hunter2Secret", "pwd="},
      {"PrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=", "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=",
       "PrivateKey = "},
      // A YAML block scalar: the secret is on the lines below its key.
      {"db:\n  password: >-\n    hunter2Secret\n    more2Secret\n  user: ann", "hunter2Secret", "  user: ann"},
      {"db:\n  password: |\n\n    more2Secret\nuser: ann", "more2Secret", "user: ann"},
      // Token kinds by their published shapes.
      {"key AIzaSyD-9tSrke72PouQMnMX-a7eZSW0jkFMBWY used", "AIzaSyD-9tSrke72PouQMnMX-a7eZSW0jkFMBWY", " used"},
      {"send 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 now",
       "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", " now"},
      {"hub hf_AbCdEfGhIjKlMnOpQrStUvWxYzAbCdEfGh ok", "hf_AbCdEfGhIjKlMnOpQrStUvWxYzAbCdEfGh", " ok"},
      {"shop shpat_" + hex32 + " ok", "shpat_" + hex32, " ok"},
      {"shop shpss_" + hex32 + " ok", "shpss_" + hex32, " ok"},
      {"up pypi-AgEIcHlwaS5vcmcCJDAwMDAwMDAwLTAwMDAtMDAwMC0wMDAwLTAwMDAwMDAwMDAwMAACKlsz ok",
       "pypi-AgEIcHlwaS5vcmcCJDAwMDAwMDAwLTAwMDAtMDAwMC0wMDAwLTAwMDAwMDAwMDAwMAACKlsz", " ok"},
      {"auth ya29.a0AfH6SMBx3kLmQ7vTz3WbN5cYp ok", "ya29.a0AfH6SMBx3kLmQ7vTz3WbN5cYp", " ok"},
      {"lin lin_api_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789abcd ok",
       "lin_api_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789abcd", " ok"},
      {"pm PMAK-0123456789abcdef01234567-0123456789abcdef0123456789abcdef01 ok",
       "PMAK-0123456789abcdef01234567-0123456789abcdef0123456789abcdef01", " ok"},
      {"s sntrys_eyJpYXQiOjE2ODczMzY1NDMuNjk4NjI0LCJ1cmwiOm51bGx9_AbCdEfGhIjKlMnOpQrSt ok",
       "sntrys_eyJpYXQiOjE2ODczMzY1NDMuNjk4NjI0LCJ1cmwiOm51bGx9_AbCdEfGhIjKlMnOpQrSt", " ok"},
      {"do dop_v1_" + hex64 + " ok", "dop_v1_" + hex64, " ok"},
      {"tw SK" + hex32 + " ok", "SK" + hex32, " ok"},
      {"tw AC" + hex32 + ",", "AC" + hex32, ","},
      {"hook https://hooks.slack.com/services/T00000000/B00000000/XXXXXXXXXXXXXXXXXXXXXXXX ok",
       "T00000000/B00000000/XXXXXXXXXXXXXXXXXXXXXXXX", "https://"},
      {"hook https://discord.com/api/webhooks/123456789012345678/"
       "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789AbCdEfGhIjKlMnOpQrStUvWxYz0123 ok",
       "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789AbCdEfGhIjKlMnOpQrStUvWxYz0123", " ok"},
      {"ci bkua_" + hex32 + "01234567 ok", "bkua_" + hex32 + "01234567", " ok"},
      {"pulumi pul-" + hex32 + "01234567 ok", "pul-" + hex32 + "01234567", " ok"},
      {"sb sbp_" + hex32 + "01234567 ok", "sbp_" + hex32 + "01234567", " ok"},
      {"tf Zx8cVb7nM6qW5e.atlasv1.AbCdEfGhIjKlMnOpQrStUvWxYz0123456789AbCdEfGhIjKlMnOpQrStUvWxYz01 ok",
       "Zx8cVb7nM6qW5e.atlasv1.AbCdEfGhIjKlMnOpQrStUvWxYz0123456789AbCdEfGhIjKlMnOpQrStUvWxYz01", " ok"},
      {"mc " + hex32 + "-us12 ok", hex32 + "-us12", " ok"},
      {"hk HRKU-AbCdEfGhIjKlMnOpQrStUvWxYz0123456789AbCdEfGhIjKlMnOpQrStUvWx ok",
       "HRKU-AbCdEfGhIjKlMnOpQrStUvWxYz0123456789AbCdEfGhIjKlMnOpQrStUvWx", " ok"},
      {"nf nfp_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789 ok", "nfp_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789", " ok"},
      {"fg figd_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCd ok", "figd_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCd",
       " ok"},
      {"no ntn_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789AbCdEfGh ok", "ntn_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789AbCdEfGh",
       " ok"},
      {"no secret_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789AbCdEfG ok", "secret_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789AbCdEfG",
       " ok"},
      {"mb sk.eyJ1IjoiYWJjIiwiYSI6ImNsMDEyMzQ1Njc4OWFiY2RlZiJ9.AbCdEfGhIjKlMnOpQrStUv ok",
       "sk.eyJ1IjoiYWJjIiwiYSI6ImNsMDEyMzQ1Njc4OWFiY2RlZiJ9.AbCdEfGhIjKlMnOpQrStUv", " ok"},
      // The signature of a signed URL.
      {"https://a.blob.core.windows.net/c/f?sv=2022-11-02&sp=r&sig=AbCdEfGhIjKlMnOp0123456789%2Babc%3D&x=1",
       "AbCdEfGhIjKlMnOp0123456789", "&x=1"},
      {"https://b.s3.amazonaws.com/k?X-Amz-Date=20240101T000000Z&X-Amz-Signature=" + hex64, hex64, "X-Amz-Date="},
      // A GitLab token with its version suffix, masked to its end.
      {"push glpat-Zx8cVb7nM6qW5eR4tY3uAbCdEfG.01.0w1bq3x7n ok", "glpat-Zx8cVb7nM6qW5eR4tY3uAbCdEfG.01.0w1bq3x7n", " ok"},
      {"push glpat-Zx8cVb7nM6qW5eR4tY3uAbCdEfG.01.0w1bq3x7n. Next", ".0w1bq3x7n", ". Next"},
      {"GITHUB_PAT=0123456789abcdef0123456789abcdef01234567", "0123456789abcdef0123456789abcdef01234567",
       "GITHUB_PAT="},
      // No secret: comparisons, hashes, ordinary words and near shapes.
      {R"(if cfg["password"] == "x": pass)", "", ""},
      {"<password/> <token></token> <user>ann</user>", "", ""},
      {"the user logs in with password prompts", "", ""},
      {"PWD=/home/me OLDPWD=/tmp pass_count=5 bypass=on", "", ""},
      {"PASS: test-name FAIL: other", "", ""},
      {"see link:pass:[https://x.example/y][the manual]", "", ""},
      {"first_pass = True; open(name, pwd=None)", "", ""},
      {"use --passphrase-repeat 3 or sm/passphrase.h: Likewise.", "", ""},
      {"by commenting out the <auth> element", "", ""},
      {R"(c.tokens[itoken] = ilabel; data['password'] = getpass())", "", ""},
      {"GITHUB_SHA=0123456789abcdef0123456789abcdef01234567", "", ""},
      {"tw SK" + hex32 + "ff ACE" + hex32, "", ""},
      {"hf_model shpat_short ya29.x SG.x.y PMAK-12 dop_v1_abc lin_api_x", "", ""},
      {"secret_key_base ntn_x figd_x pul-abc sbp_x " + hex32 + " " + hex32 + "-usa ?sig=short", "", ""},
      {"sha256=9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08 id=123e4567-e89b-12d3-a456-426614174000",
       "", ""},
  };
  const Redactor r = Redactor::secrets();
  for (const Case& c : cases) {
    const std::string out = r.redact_str(c.text);
    if (c.secret.empty()) {
      EXPECT_EQ(out, c.text);
      continue;
    }
    EXPECT_EQ(out.find(c.secret), std::string::npos) << c.text << " -> " << out;
    EXPECT_NE(out.find(c.kept), std::string::npos) << c.text << " -> " << out;
    EXPECT_NE(out.find("********"), std::string::npos) << c.text << " -> " << out;
  }
}

// A value that is code: its secret is one of its string literals, or there
// is none; the words of the code stay. (line, the secrets, what stays)
TEST(RedactStr, MaskNeverTakesTheWrongWord) {
  struct Case {
    std::string line;
    std::vector<std::string> secrets;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {R"(sender.Credentials = new NetworkCredential("user@example.com", "vzihLRU2S9q");)", {"vzihLRU2S9q"},
       {"= new NetworkCredential(\"user@example.com\", \""}},
      {"Twitter(auth=OAuth('MjuH7xKq2Lw9', 'anJL4zPq8Rt2'))", {"MjuH7xKq2Lw9", "anJL4zPq8Rt2"}, {"auth=OAuth('"}},
      {"var apiKey = process.env.MAILGUN_API || 'key-46ce0123456789abcdef0123456789ab'",
       {"46ce0123456789abcdef0123456789ab"}, {"= process.env.MAILGUN_API || '"}},
      {"mysql -u root -ppassword -w", {"password"}, {"mysql -u root -p", " -w"}},
      {"mysqldump -u app -p'S3cr3t!x' shop > dump.sql", {"S3cr3t!x"}, {"-p'", "' shop > dump.sql"}},
      {"mariadb -uroot -phunter2 -h db mydb", {"hunter2"}, {" -h db mydb"}},
      {"secret = os.environ.get('APP_SECRET')", {}, {}},
      {"token = getpass()", {}, {}},
      {"password = ENV['DB_PASSWORD'] || 'Zx9kQ2mP7vL4'", {"Zx9kQ2mP7vL4"}, {"ENV['DB_PASSWORD'] || '"}},
      {"client_secret::=Qa1b2c3", {"Qa1b2c3"}, {"client_secret::="}},
      {"deploy --token --verbose", {}, {}},
      {"mysql -u root -p mydb", {}, {}},
  };
  const Redactor r = Redactor::secrets();
  for (const Case& c : cases) {
    const std::string out = r.redact_str(c.line);
    if (c.secrets.empty()) {
      EXPECT_EQ(out, c.line);
      continue;
    }
    for (const std::string& secret : c.secrets) EXPECT_EQ(out.find(secret), std::string::npos) << c.line << " -> " << out;
    for (const std::string& kept : c.kept) EXPECT_NE(out.find(kept), std::string::npos) << c.line << " -> " << out;
  }
}

// Code and configuration forms: the secret never shows, what stands
// around it does. (text, secret, kept)
TEST(RedactStr, CodeAndConfigurationForms) {
  struct Case {
    std::string text;
    std::string secret;
    std::string kept;
  };
  const Case cases[] = {
      {R"(var githubToken string = "Qm9vT2tlbjEyMzQ1")", "Qm9vT2tlbjEyMzQ1", "var githubToken string = \""},
      {R"(const dbPassword string = "hunter2Secret")", "hunter2Secret", "string = \""},
      {R"($token .= "Zx9kQ2mP7vL4";)", "Zx9kQ2mP7vL4", "$token .= \""},
      {R"(System.setProperty("GITHUB_TOKEN", "Zx9kQ2mP7vL4w");)", "Zx9kQ2mP7vL4w", R"(("GITHUB_TOKEN", ")"},
      {"<password>\n    hunter2Secret\n</password>", "hunter2Secret", "</password>"},
      {"<Password>\n\n  hunter2Secret</Password>", "hunter2Secret", "</Password>"},
      {R"(<add key="FromEmailPassword" value="hunter2Secret"/>)", "hunter2Secret", R"(key="FromEmailPassword" value=")"},
      {R"(<param name="api_token" value='Zx9kQ2mP7vL4'>)", "Zx9kQ2mP7vL4", "value='"},
      {"signingConfigs {\n    storePassword 'hunter2Secret'\n    keyPassword \"x\"\n}", "hunter2Secret", "storePassword '"},
      {"    keyPassword \"xyzzy\"", "xyzzy", "keyPassword \""},
      {"machine api.example.com login ann password hunter2Secret", "hunter2Secret", "login ann password "},
      {"machine example.com\n  login ann\n  password hunter2Secret\n", "hunter2Secret", "  password "},
      {"docker login -u ann -p hunter2Secret registry.example.com", "hunter2Secret", " registry.example.com"},
      {"echo x | podman login --username ann -p Zx9kQ2mP7vL4 quay.io", "Zx9kQ2mP7vL4", " quay.io"},
      {"key = \"-----BEGIN RSA PRIVATE KEY-----\\n\" +\n      \"MIIEpAIBAAKCAQEAu1SU1LfVLPHCozMxH2Mo4lgOEePzNm0tRgeLezV6ffAt0gun\\n\" +\n"
       "      \"-----END RSA PRIVATE KEY-----\";",
       "MIIEpAIBAAKCAQEAu1SU1LfVLPHCozMxH2Mo4lgOEePzNm0tRgeLezV6ffAt0gun", "\\n\" +"},
      {R"(pem: "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEF\n-----END PRIVATE KEY-----\n")",
       "MIIEvQIBADANBgkqhkiG9w0BAQEF", "-----END PRIVATE KEY-----\\n\""},
      {"passphrase: correct-horse-battery", "correct-horse-battery", "passphrase: "},
      {"  passphrase: \"correct horse\"", "correct horse", "passphrase: \""},
      {"gpg_passphrase: 'Zx9kQ2mP7vL4'", "Zx9kQ2mP7vL4", "gpg_passphrase: '"},
      // A value behind a bracket, a YAML tag or an anchor: the mask takes
      // the secret, not the bracket.
      {R"("password": ["hunter2Secret", "Zx9kQ2mP7vL4"])", "hunter2Secret", R"("password": [")"},
      {R"("password": ["hunter2Secret", "Zx9kQ2mP7vL4"])", "Zx9kQ2mP7vL4", R"(", ")"},
      {R"(auth = ("ann", "Tr0ub4dor&3xyz"))", "Tr0ub4dor&3xyz", R"(("ann", ")"},
      {"password: !!str Tr0ub4dor&3xyz", "Tr0ub4dor&3xyz", "password: !!str "},
      {"token: &tok Zx9kQ2mP7vL4", "Zx9kQ2mP7vL4", "token: &tok "},
      // Name and value pairs of a container's environment, on one line or
      // two.
      {R"({"name": "DB_PASSWORD", "value": "Tr0ub4dor&3xyz"})", "Tr0ub4dor&3xyz", R"("value": ")"},
      {"- {name: API_TOKEN, value: Zx9kQ2mP7vL4}", "Zx9kQ2mP7vL4", "value: "},
      {R"([{"ParameterKey": "DbPassword", "ParameterValue": "Tr0ub4dor&3xyz"}])", "Tr0ub4dor&3xyz", R"("ParameterValue": ")"},
      {R"({"Key": "db.password", "Value": "Tr0ub4dor&3xyz"})", "Tr0ub4dor&3xyz", R"("Value": ")"},
      {"env:\n  - name: DB_PASSWORD\n\n    value: \"Tr0ub4dor&3xyz\"\n  - name: LOG_LEVEL\n    value: debug",
       "Tr0ub4dor&3xyz", "    value: debug"},
      {"msdeploy -verb:sync /password:Tr0ub4dor&3xyz /user:ann", "Tr0ub4dor&3xyz", " /user:ann"},
      {"{user:'ann',password:'hunter2Secret',port:5432}", "hunter2Secret", "',port:5432}"},
      // Passwords that commands take as words of their own.
      {"curl -u admin:Tr0ub4dor&3xyz https://example.com/", "Tr0ub4dor&3xyz", "curl -u admin:"},
      {"curl --user 'admin:correct horse' https://example.com/", "correct horse", "--user 'admin:"},
      {"sshpass -p 'Tr0ub4dor&3xyz' ssh ann@host", "Tr0ub4dor&3xyz", " ssh ann@host"},
      {"ssh-keygen -N 'Tr0ub4dor&3xyz' -f key", "Tr0ub4dor&3xyz", "' -f key"},
      {"openssl pkcs12 -export -passout pass:Tr0ub4dor&3xyz -out a.p12", "Tr0ub4dor&3xyz", "pass:"},
      {"openssl enc -aes-256-cbc -k Tr0ub4dor&3xyz -in a", "Tr0ub4dor&3xyz", " -in a"},
      {"aws configure set aws_secret_access_key wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "wJalrXUtnFEMI",
       "set aws_secret_access_key "},
      {"ENV DB_PASSWORD Tr0ub4dor&3xyz", "Tr0ub4dor&3xyz", "ENV DB_PASSWORD "},
      {"npm config set //registry.npmjs.org/:_authToken Tr0ub4dor3xyz", "Tr0ub4dor3xyz", ":_authToken "},
      {"setx API_TOKEN Tr0ub4dor3xyz", "Tr0ub4dor3xyz", "setx API_TOKEN "},
      {"npm config set _authToken=Tr0ub4dor3xyz then-a-word", "Tr0ub4dor3xyz", " then-a-word"},
      {"Server=db;Password=my.password;Database=x", "my.password", ";Database=x"},
      {"password: Company.Secret", "Company.Secret", "password: "},
      {"gh secret set API_TOKEN --body Tr0ub4dor3xyz --repo o/r", "Tr0ub4dor3xyz", " --repo o/r"},
      // A .pgpass line, and a kubeconfig key as Base64 of its PEM text.
      {"db.example.com:5432:app:admin:Tr0ub4dor&3xyz", "Tr0ub4dor&3xyz", "db.example.com:5432:app:admin:"},
      {"*:*:*:postgres:pa\\:ss", "pa\\:ss", "*:*:*:postgres:"},
      {"    client-key-data: LS0tLS1CRUdJTiBSU0EgUFJJVkFURSBLRVktLS0tLQpNSUlFb3dJQkFBS0NBUUVBN3JQ",
       "LS0tLS1CRUdJTiBSU0EgUFJJVkFURSBLRVktLS0tLQpNSUlFb3dJQkFBS0NBUUVBN3JQ", "client-key-data: "},
      // No secret: labels, prose and empty values.
      {R"(t("password", "Password"); headers.put("Authorization", "");)", "", ""},
      {"the password 'abc' was wrong", "", ""},
      {"<input name=\"password\" value=\"\"/>", "", ""},
      {"log in and set the password value later", "", ""},
      {"docker run -p 8080:80 nginx", "", ""},
  };
  const Redactor r = Redactor::secrets();
  for (const Case& c : cases) {
    const std::string out = r.redact_str(c.text);
    if (c.secret.empty()) {
      EXPECT_EQ(out, c.text);
      continue;
    }
    EXPECT_EQ(out.find(c.secret), std::string::npos) << c.text << " -> " << out;
    EXPECT_NE(out.find(c.kept), std::string::npos) << c.text << " -> " << out;
    EXPECT_NE(out.find("********"), std::string::npos) << c.text << " -> " << out;
  }
}

// Keys that end in "key" hold a secret when their value looks like a token,
// not when it is a path, a word, a number or a boolean. (line, masked)
TEST(RedactStr, KeysEndingInKey) {
  const std::pair<std::string, std::string> cases[] = {
      {"ADAFRUIT_IO_KEY=9f3b2c7d1e8a4f6b0c5d2e9a7b3f1c8d", "ADAFRUIT_IO_KEY=********"},
      {"license_key: \"A7KX-93PQ-ZM28-LW4C\"", "license_key: \"********\""},
      {"STREAM_KEY=sk8Zq2mP7vL4xN1wR5", "STREAM_KEY=********"},
      {"PresharedKey = 3zTlfG4p0tD8cQHlR3yJpM+q9aXj5wQm1yVt0bK2HhU=", "PresharedKey = ********"},
      {"export DEPLOY_KEY='Zx9kQ2mP7vL4w8Rt'", "export DEPLOY_KEY='********'"},
      {"--license-key Q2mP7vL4x9kZ", "--license-key ********"},
      // No token: a path, a word, a number, a boolean, a reference; public
      // and data keys.
      {"DEPLOY_KEY=/etc/ssh/deploy_key", ""},
      {"license_key: enterprise", ""},
      {"STREAM_KEY=12345", ""},
      {"SIGN_KEY=true", ""},
      {"SSH_KEY=~/.ssh/id_ed25519", ""},
      {"DEPLOY_KEY=${DEPLOY_KEY}", ""},
      {"PublicKey = 3zTlfG4p0tD8cQHlR3yJpM+q9aXj5wQm1yVt0bK2HhU=", ""},
      {"primary_key=user_id2 sort_key: created_at1", ""},
  };
  const Redactor r = Redactor::secrets();
  for (const auto& [line, masked] : cases) EXPECT_EQ(r.redact_str(line), masked.empty() ? line : masked) << line;
  EXPECT_TRUE(is_token_key("ADAFRUIT_IO_KEY"));
  EXPECT_TRUE(is_token_key("PresharedKey"));
  EXPECT_FALSE(is_token_key("PublicKey"));
  EXPECT_FALSE(is_token_key("monkey"));
  EXPECT_FALSE(is_secret_key("license_key"));  // alone, a key name is no proof
}

// Text that is no secret, as it stands in real source and documentation:
// redaction leaves it as it is.
TEST(RedactStr, NoMaskWhereThereIsNoSecret) {
  const std::string_view lines[] = {
      "  (id)hf_requiredCharacteristicsForFeatureSetAbcDefGhij;",
      "  { &hf_servingcell_index_sib1_present_r16, ... }",
      "static int hf_requiredCharacteristicValueAbcDefGhIj = -1;",
      "-Token is not the only option",
      "A Bearer-Token is not the only option",
      "\tat com.android.server.wm.AppWindowToken.destroySurfaces:374",
      "    at AppWindowToken.destroySurfaces:374",
      "<dependency>io.jsonwebtoken:jjwt-jackson:0.11.5</dependency>",
      "implementation 'io.jsonwebtoken:jjwt-api:0.11.5'",
      "    :param token_normalize_func: an optional function",
      "    :type secret_key: str",
      "  @param token the token to check",
      "for _, token := range tokens {",
      "secret = os.environ.get('APP_SECRET')",
      "    env_token: Option<String>,",
      "  password: string;",
      "signing_password: \"{{ .Env.MACOS_SIGN_PASSWORD }}\"",
      "  password: {{ .Env.MACOS_SIGN_PASSWORD }}",
      "aws_secret_access_key = \"$aws_secret_access_key\"",
      "token: ${{ secrets.GITHUB_TOKEN }}",
      "PASSWORD=$(cat /run/secrets/db)",
      // Code: a name ending a statement, a scope, a cast, a header include.
      "      _M_token = _S_token_eof;",
      "  stop_token::_Stop_state_ref _M_state;",
      "  auto& __key = const_cast<_Key&>(__ptr->_M_valptr()->first);",
      "  enum _TokenT : unsigned",
      "# include <stop_token>\n#endif",
      // Literals and the brackets that open a structure.
      "    def login(self, user=None, password=None):",
      "        self.auth = None",
      "  password: null,",
      "db:\n  password: ~",
      "passwd:         files systemd\nshadow:         files",
      "secret = # disable PBM",
      "docker run -v /etc/passwd:/etc/passwd:ro -v /etc/group:/etc/group:ro img",
      ",{radio:!0,checkbox:!0,file:!0,password:!0,image:!0})b.pseudos[e]=function(t){return",
      "        credentials: {",
      "  \"tokenColors\": [",
      "    self.passwd = {}",
      "            fds_to_pass = []",
      "      secretKeyRef: {name: db, key: password}",
      "const keys = ['name', 'license', 'funding']",
      R"({"Key": "Environment", "Value": "production"})",
      // An expression, not a scheme word and its credential.
      "  url.format(myURL, { fragment: false, unicode: true, auth: false }));",
      "      auth: forceAuth._auth || forceAuth.auth,",
      "      token: forceAuth._authToken || forceAuth.token,",
      "\t\tmasterSecret: hs.masterSecret,\n\tsecret = c.resumptionSecret",
      "\tsecret: // see RFC 8446, Section 7.1",
      // Public keys, certificates, other lines of colons.
      "gpg --keyserver hkps://keys.openpgp.org --recv-keys 5BE8A3F6C8A5C01D106C0AD820B1A390B168D356",
      "    client-certificate-data: LS0tLS1CRUdJTiBDRVJUSUZJQ0FURS0tLS0tCk1JSURJVENDQWdtZ0F3SUJBZ0lJ",
      "00:1a:2b:3c:4d:5e",
      "root:x:0:0:root:/root:/bin/bash",
      "12:34:56:78 frame dropped",
      "postgres:5432 is up: ready: yes",
      "npm config set registry https://registry.npmjs.org/ && setx PATH %PATH%;C:\\bin",
      "exports.TOKEN = exports.STRICT_TOKEN = exports.HEX = exports.URL_CHAR",
  };
  const Redactor r = Redactor::secrets();
  for (std::string_view line : lines) EXPECT_EQ(r.redact_str(line), line);
}

TEST(RedactFind, MergesOverlapsAndKeepsTouchingMatchesApart) {
  auto two = [](std::string_view a, std::string_view b) {
    Redactor first = Redactor().named_pattern("a", a).value();
    return std::move(first).named_pattern("b", b).value();
  };
  EXPECT_EQ(masked_spans(two("abcde", "fghi"), "abcdefghi"), "[a 0 5][b 5 9]");
  EXPECT_EQ(masked_spans(two("abcde", "defghi"), "abcdefghi"), "[a 0 9]");
  // The bearer credential inside an Authorization header: one match, the
  // earlier rule's kind.
  const Redactor r = only(Detector::KeyValue).detector(Detector::Bearer);
  EXPECT_EQ(masked_spans(r, "Authorization: bearer abcdef123456789"), "[key-value 22 37]");
}

TEST(RedactFind, UserPatterns) {
  auto empty = Redactor().pattern("x*");
  ASSERT_TRUE(empty);
  EXPECT_EQ(masked_spans(*empty, "aaa"), "");
  auto grouped = Redactor().pattern("id=(?P<secret>\\d+)");
  ASSERT_TRUE(grouped);
  EXPECT_EQ(masked_spans(*grouped, "id=42;id=7"), "[pattern 3 5][pattern 9 10]");
  auto whole = Redactor().named_pattern("num", "\\d+");
  ASSERT_TRUE(whole);
  EXPECT_EQ(masked_spans(*whole, "a12b3"), "[num 1 3][num 4 5]");
  auto bad = Redactor().pattern("(");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "invalid pattern \"(\": " + bad.error().message);
  EXPECT_FALSE(bad.error().message.empty());
  auto lookaround = Redactor().pattern("(?<=a)b");
  EXPECT_FALSE(lookaround);
  EXPECT_TRUE(Redactor().find("password=x").empty());
}

TEST(RedactFind, HostileLinesStayLinear) {
  // Many unclosed quotes after secret keys: each quote search runs once.
  std::string line;
  for (int i = 0; i < 20000; ++i) line += "token=\"abc ";
  EXPECT_FALSE(Redactor::secrets().find(line).empty());
  std::string open = std::string(20000, '\'') + "token='abc";
  for (int i = 0; i < 20000; ++i) open += " secret='x";
  EXPECT_FALSE(Redactor::secrets().find(open).empty());
}

TEST(IsSecretKey, Table) {
  struct Case {
    std::string_view key;
    bool secret;
  };
  const Case cases[] = {
      {"password", true}, {"DB_PASSWORD", true}, {"api-key", true},    {"Private-Key", true},
      {"auth", true},     {"AUTH", true},        {"oauth", true},      {"x-auth", true},
      {"auth_header", true}, {"auth-header", true}, {"author", false}, {"authority", false},
      {"PWD", false},     {"OLDPWD", false},     {"user", false},      {"tok", false},
      {"pwd", true},      {"Pwd", true},         {"pass", true},       {"db_pass", true},
      {"passphrase", true}, {"AccountKey", true}, {"privateKey", true}, {"pass_count", false},
      {"bypass", false},  {"pwd_dir", false},
      {"ПАРОЛЬ_token", true}, {"credentials", true}, {"Authorization", true},
      // Whole word parts: camel case, capital runs, digits and one-word
      // compounds that end in a secret word.
      {"api_token", true},    {"apiToken", true},    {"APIToken", true},   {"client_secret", true},
      {"clientSecret", true}, {"authtoken", true},   {"PGPASSWORD", true}, {"password2", true},
      {"x-api-key", true},    {"AWS_SECRET_ACCESS_KEY", true}, {"accessKeyId", true}, {"passwords", true},
      {"proxy_authorization", true}, {"secretary", false}, {"tokenizer", false}, {"max_tokens", false},
      {"tokens", false},      {"passwordless", false}, {"keyboard_api", false}, {"secret_santa_list", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_secret_key(c.key), c.secret) << c.key;
}

// ---- Masks ----

TEST(RedactMasks, MaskForFitAndTake) {
  EXPECT_EQ(Redactor::mask_for("{kind}", "key-value"), "key-value");
  EXPECT_EQ(Redactor::mask_for("<{kind}|{kind}>", "jwt"), "<jwt|jwt>");
  EXPECT_EQ(Redactor::mask_for("XX", "jwt"), "XX");
  EXPECT_EQ(Redactor::mask_for("{kind}", "{kind}"), "{kind}");
  EXPECT_EQ(fit_mask("********", 3), "***");
  EXPECT_EQ(fit_mask("********", 40), std::string(40, '*'));
  EXPECT_EQ(fit_mask("abcdefg", 4), "abcd");
  EXPECT_EQ(fit_mask("abcdefg", 10), "abcdefg   ");
  EXPECT_EQ(fit_mask("\xe4\xb8\x80\xe4\xb8\x80", 3), "\xe4\xb8\x80 ");  // two wide characters
  EXPECT_EQ(fit_mask("\xe4\xb8\x80\xe4\xb8\x80", 1), " ");
  EXPECT_EQ(fit_mask("", 2), "  ");
  EXPECT_EQ(fit_mask("ab", 0), "");
  CharQueue q{U"abcde", 0};
  EXPECT_EQ(take_cells(q, 2, false), "ab");
  EXPECT_EQ(q.chars.size() - q.next, 3u);
  EXPECT_EQ(take_cells(q, 1, true), "c");
  EXPECT_TRUE(q.empty());
  CharQueue q7{U"abcde", 0};
  EXPECT_EQ(take_cells(q7, 7, false), "abcde  ");
}

TEST(RedactStr, LinesMasksAndWidths) {
  Redactor r = Redactor::secrets();
  EXPECT_EQ(r.redact_str("password=abc\n"), "password=********\n");
  EXPECT_EQ(r.redact_str("a token=x\r\nb\r\n"), "a token=********\r\nb\r\n");
  EXPECT_EQ(r.redact_str("no secrets here"), "no secrets here");
  r.preserve_width = true;
  EXPECT_EQ(r.redact_str("password=abc"), "password=***");
  EXPECT_EQ(r.redact_str("password=\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80"), "password=********");
  r.mask = "{kind}";
  r.preserve_width = false;
  EXPECT_EQ(r.redact_str("x password=a y"), "x password=key-value y");
  EXPECT_EQ(Redactor().redact_str("password=abc"), "password=abc");
}

// ---- ANSI text and segments ----

TEST(RedactAnsi, Table) {
  struct Case {
    std::string in;
    bool preserve;
    std::string out;
  };
  const Case cases[] = {
      {"password=ab\x1b[1mcd\x1b[0mef", false, "password=********\x1b[1m\x1b[0m"},
      {"password=ab\x1b[1mcd\x1b[0mef", true, "password=**\x1b[1m**\x1b[0m**"},
      {"\x1b]8;;https://u:pw@host/\x1b\\link\x1b]8;;\x1b\\", false,
       "\x1b]8;;https://u:********@host/\x1b\\link\x1b]8;;\x1b\\"},
      {"\x1b]0;password=abc", false, "\x1b]0;password=********"},  // unterminated: to the end of the line
      {"\x1b[1\x01password=abc", false, "\x1b[1\x01password=********"},
      {"password=abc\npassword=de", false, "password=********\npassword=********"},
      {"plain", false, "plain"},
  };
  for (const Case& c : cases) {
    Redactor r = Redactor::secrets();
    r.preserve_width = c.preserve;
    EXPECT_EQ(r.redact_ansi(c.in), c.out) << c.in;
  }
  Redactor escaping = Redactor::secrets();
  escaping.mask = "\x1b[31m!";
  EXPECT_EQ(escaping.redact_ansi("\x1b]8;;https://u:pw@h/\x07x"), "\x1b]8;;https://u:*[31m!@h/\x07x");
  EXPECT_EQ(control_free("a\x1b\x7f\xc2\x85z"), "a***z");
}

TEST(RedactSegments, SpreadsTheMaskAndKeepsWidths) {
  const Redactor r = Redactor::secrets();
  const vorn::Style bold = *vorn::Style::parse("bold"), red = *vorn::Style::parse("red");
  const std::vector<Segment> in = {Segment("password=ab", bold), Segment("cdef", red), Segment("gh tail", bold)};
  const std::vector<Segment> out = r.redact_segments(in);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].text, "password=**");
  EXPECT_EQ(out[1].text, "****");
  EXPECT_EQ(out[2].text, "** tail");
  EXPECT_EQ(out[1].style, red);

  const std::vector<Segment> lines = {Segment("a\nb"), Segment("\n")};
  EXPECT_EQ(r.redact_segments(lines), lines);  // no secret: unsplit
  std::vector<Segment> with = lines;
  with.emplace_back("token=x");
  const std::vector<Segment> split = r.redact_segments(with);
  ASSERT_EQ(split.size(), 5u);
  EXPECT_EQ(split[0].text, "a");
  EXPECT_EQ(split[1].text, "\n");
  EXPECT_EQ(split[2].text, "b");
  EXPECT_EQ(split[4].text, "token=*");

  const std::vector<Segment> controls = {Segment::make_control("\x1b]8;;x\x07"),
                                         Segment::make_control("\x1b]2;password=abc\x07")};
  const std::vector<Segment> masked = r.redact_segments(controls);
  EXPECT_EQ(masked[0], controls[0]);
  EXPECT_TRUE(masked[1].control);
  EXPECT_EQ(masked[1].text, "\x1b]2;password=********\x07");

  vorn::Style linked = vorn::Style().with_link("https://me:secret1@example.com/");
  const std::vector<Segment> link = r.redact_segments({Segment("site", linked)});
  ASSERT_EQ(link.size(), 1u);
  EXPECT_EQ(link[0].text, "site");
  EXPECT_EQ(*link[0].style->link(), "https://me:********@example.com/");

  const std::vector<Segment> empty = {Segment(""), Segment("token=abc")};
  EXPECT_EQ(r.redact_segments(empty).size(), 1u);
  EXPECT_EQ(Redactor().redact_segments(in), in);
}

// ---- Streams and arguments ----

TEST(RedactChunks, BoundariesKept) {
  const Redactor r = Redactor::secrets();
  using V = std::vector<std::string>;
  EXPECT_EQ(r.redact_chunks(V{"x password=ab", "cd y"}), (V{"x password=********", " y"}));
  EXPECT_EQ(r.redact_chunks(V{"password=", "abcd y"}), (V{"password=", "******** y"}));
  EXPECT_EQ(r.redact_chunks(V{"password=abcd", " y"}), (V{"password=********", " y"}));
  EXPECT_EQ(r.redact_chunks(V{"password=a", "bc", "d y"}), (V{"password=********", "", " y"}));
  EXPECT_EQ(r.redact_chunks(V{"", "token=1", ""}), (V{"", "token=********", ""}));
  EXPECT_EQ(chunk_ends(V{"abc", "", "defgh"}), (std::vector<std::size_t>{3, 3, 8}));
}

TEST(RedactChunks, BytesKeptOutsideSecrets) {
  const Redactor r = Redactor::secrets();
  using B = std::vector<std::string_view>;
  using V = std::vector<std::string>;
  EXPECT_EQ(r.redact_byte_chunks(B{"caf\xc3", "\xa9 ok"}), (V{"caf\xc3", "\xa9 ok"}));
  EXPECT_EQ(r.redact_byte_chunks(B{"\xff token=ab", "c \xfe"}), (V{"\xff token=********", " \xfe"}));
  EXPECT_EQ(r.redact_byte_chunks(B{"token=a\xff\xfe", "b"}), (V{"token=********", ""}));
  EXPECT_EQ(Redactor().redact_byte_chunks(B{"\xff", "x"}), (V{"\xff", "x"}));
}

TEST(RedactArgs, SecretFlags) {
  using V = std::vector<std::string>;
  const Redactor r = Redactor::secrets();
  struct Case {
    V in, out;
  };
  const Case cases[] = {
      {{"--token", "abc", "--verbose"}, {"--token", "********", "--verbose"}},
      {{"--password=abc", "x"}, {"--password=********", "x"}},
      {{"--password="}, {"--password="}},
      {{"-p", "abc"}, {"-p", "abc"}},
      {{"--token"}, {"--token"}},
      {{"--token", "", "abc"}, {"--token", "", "abc"}},
      {{"--token", "--password", "abc"}, {"--token", "********", "********"}},
      {{"--to:ken", "abc"}, {"--to:ken", "abc"}},
      // The password words of commands, one argument each.
      {{"curl", "-u", "admin:correct horse", "https://x"}, {"curl", "-u", "admin:********", "https://x"}},
      {{"mysql", "-uroot", "-pTr0ub4dor3xyz", "app"}, {"mysql", "-uroot", "-p********", "app"}},
      {{"docker", "login", "-u", "ann", "-p", "Tr0ub4dor3xyz", "ghcr.io"},
       {"docker", "login", "-u", "ann", "-p", "********", "ghcr.io"}},
      {{"sshpass", "-p", "Tr0ub4dor3xyz", "ssh", "-p", "2222", "h"},
       {"sshpass", "-p", "********", "ssh", "-p", "2222", "h"}},
      {{"curl", "-u", "ann", "--token", "abc"}, {"curl", "-u", "ann", "--token", "********"}},
      {{"ssh", "-p", "2222", "curl.example.com"}, {"ssh", "-p", "2222", "curl.example.com"}},
  };
  for (const Case& c : cases) EXPECT_EQ(r.redact_args(c.in), c.out) << c.in[0];
  auto patterns = Redactor().pattern("zzz");
  ASSERT_TRUE(patterns);
  EXPECT_EQ(patterns->redact_args(V{"--token", "abc"}), (V{"--token", "abc"}));
  Redactor kinds = Redactor::secrets();
  kinds.mask = "{kind}";
  EXPECT_EQ(kinds.redact_args(V{"--token", "abc"}), (V{"--token", "key-value"}));
  EXPECT_FALSE(secret_flag("token"));
  EXPECT_EQ(secret_flag("--api-key=v")->value_at, 10u);
}

// ---- Private-key blocks over lines ----

constexpr std::string_view PEM =
    "log start\n"
    "-----BEGIN OPENSSH PRIVATE KEY-----\n"
    "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ\n"
    "  QyNTUxOQAAACDtZW1lbnRv\r\n"
    "-----END OPENSSH PRIVATE KEY-----\n"
    "log end\n";

TEST(RedactPrivateKey, BlocksAcrossLines) {
  Redactor r = Redactor::secrets();
  const std::string want =
      "log start\n"
      "-----BEGIN OPENSSH PRIVATE KEY-----\n"
      "********\n"
      "  ********\r\n"
      "-----END OPENSSH PRIVATE KEY-----\n"
      "log end\n";
  EXPECT_EQ(r.redact_str(PEM), want);
  EXPECT_EQ(r.redact_ansi(PEM), want);
  // Coloured: the markers and the body in colour, the sequences kept.
  EXPECT_EQ(r.redact_ansi("\x1b[2m-----BEGIN EC PRIVATE KEY-----\x1b[0m\nMHcC\x1b[1mAQEE\x1b[0m\n"
                          "-----END EC PRIVATE KEY-----"),
            "\x1b[2m-----BEGIN EC PRIVATE KEY-----\x1b[0m\n********\x1b[1m\x1b[0m\n-----END EC PRIVATE KEY-----");
  // Streams: a block over several chunks, cut inside a marker and the body.
  using V = std::vector<std::string>;
  const std::string_view text(PEM);
  const V chunks = {std::string(text.substr(0, 20)), std::string(text.substr(20, 40)), std::string(text.substr(60, 30)),
                    std::string(text.substr(90))};
  const V masked = r.redact_chunks(chunks);
  ASSERT_EQ(masked.size(), 4u);
  EXPECT_EQ(masked[0] + masked[1] + masked[2] + masked[3], want);
  std::vector<std::string_view> bytes;
  for (const std::string& c : chunks) bytes.emplace_back(c);
  const V masked_bytes = r.redact_byte_chunks(bytes);
  EXPECT_EQ(masked_bytes[0] + masked_bytes[1] + masked_bytes[2] + masked_bytes[3], want);
  // Widths kept when asked.
  r.preserve_width = true;
  EXPECT_EQ(r.redact_str("-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----"),
            "-----BEGIN PRIVATE KEY-----\n****\n-----END PRIVATE KEY-----");
  // A block whose last line never comes is masked to the end.
  r.preserve_width = false;
  EXPECT_EQ(r.redact_str("-----BEGIN PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n\nMIIE\nQUFB"),
            "-----BEGIN PRIVATE KEY-----\n********\n\n********\n********");
  // ... while its lines look like a key's: a marker quoted in a log hides
  // the rest of its own line only.
  EXPECT_EQ(r.redact_str("want -----BEGIN PRIVATE KEY----- first\nthe log goes on\nMIIE"),
            "want -----BEGIN PRIVATE KEY----- ********\nthe log goes on\nMIIE");
  // Certificates and public keys are no secrets; a redactor without the
  // detector leaves the block.
  const std::string cert = "-----BEGIN CERTIFICATE-----\nMIIC\n-----END CERTIFICATE-----";
  EXPECT_EQ(Redactor::secrets().redact_str(cert), cert);
  EXPECT_EQ(only(Detector::KeyValue).redact_str(PEM), std::string(PEM));
}

TEST(RedactPrivateKey, SegmentsKeepTheirLines) {
  const Redactor r = Redactor::secrets();
  const std::vector<Segment> segs = {Segment("-----BEGIN PRIVATE KEY-----\nMIIE"), Segment("vQIB\n"),
                                     Segment("-----END PRIVATE KEY-----\nafter")};
  std::string out;
  for (const Segment& s : r.redact_segments(segs)) out += s.text;
  EXPECT_EQ(out, "-----BEGIN PRIVATE KEY-----\n********\n-----END PRIVATE KEY-----\nafter");
  const vorn::Console console = vorn::testing::make_console(40);
  auto print = [](const vorn::Console& c) { c.print_str("-----BEGIN PRIVATE KEY-----\nMIIEsecret\n-----END PRIVATE KEY-----"); };
  EXPECT_EQ(r.export_text(console, print).find("MIIEsecret"), std::string::npos);
}

// ---- Exports ----

TEST(RedactExports, MaskedWithTheLayoutKept) {
  const vorn::Console console = vorn::testing::make_console(40);
  const Redactor r = Redactor::secrets();
  auto print = [](const vorn::Console& c) { c.print_str("password=hunter2 here"); };
  EXPECT_EQ(r.export_text(console, print), "password=******* here\n");
  EXPECT_NE(r.export_html(console, print).find("*******"), std::string::npos);
  EXPECT_EQ(r.export_html(console, print).find("hunter2"), std::string::npos);
  EXPECT_EQ(r.export_svg(console, print, "T", "vorn").find("hunter2"), std::string::npos);
  auto plain = [](const vorn::Console& c) { c.print_str("nothing to hide"); };
  EXPECT_EQ(Redactor().export_text(console, plain), r.export_text(console, plain));
}

TEST(Redacted, RendersMasked) {
  const vorn::Console console = vorn::testing::make_console(40);
  auto inner = std::make_shared<vorn::TextRenderable>(vorn::Text("token=abcdef"));
  const Redacted view(Redactor::secrets(), inner);
  EXPECT_EQ(vorn::testing::render_plain(view, console, 40), "token=******");
}

}  // namespace
}  // namespace vorn_ext::redact
