// The data inspector of --inspect through whole runs: reading, the document
// pipeline, and each of its views.
#include "vorn_cli/inspect_build.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>

#include "test_support.h"
#include "vorn_cli/inspect.h"
#include "vorn_cli/run_support.h"
#include "vorn_ext/registry.h"

namespace vorn_cli::inspect_test {
namespace {

using Words = std::vector<std::string>;
using testing::run_words;

// Pins the terminal size and the colour variables before each test, so that drawn output does not
// change with the shell that starts the run. Paths made through file() are collected and unlinked
// in TearDown, also after a failed assertion.
class Inspect : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("NO_COLOR");
    ::setenv("COLUMNS", "80", 1);
    ::setenv("LINES", "25", 1);
    ::unsetenv("PYVORN_BATCH_TERMINAL");
  }
  // The name is appended to TempDir() with no separator added, and a missing parent directory is
  // not created. The stream is a temporary, so the content is flushed and closed before the path
  // goes back to a test that hands it to a run.
  std::string file(const std::string& name, const std::string& content) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << content;
    made_.push_back(path);
    return path;
  }
  void TearDown() override {
    for (const std::string& p : made_) ::unlink(p.c_str());
  }

 private:
  std::vector<std::string> made_;
};

TEST_F(Inspect, ReadingFailures) {
  // The brackets balance, so the text is well-formed JSON and its depth alone makes reading fail.
  std::string deep(20000, '[');
  deep += std::string(20000, ']');
  struct Case { Words argv; std::string input; std::string err; };
  // Column 7 in the second case is the closing brace: {"a": takes columns 1 to 5 and the space
  // column 6. The texts are compared as prefixes, because the parser's or the system's own reason
  // can follow them.
  const Case cases[] = {
      {{"--inspect", "-"}, "", "vorn: cannot detect the format of <stdin>; pass --format json, yaml, toml, xml, ini or env\n"},
      {{"--inspect", "--format", "json", "-"}, "{\"a\": }", "vorn: <stdin>:1:7: invalid json: "},
      {{"--inspect", "--format", "json", "-"}, deep, "vorn: <stdin>:1:"},
      {{"--inspect", "--compare", "/no/such/file.json", "--format", "json", "-"}, "{}",
       "vorn: cannot read /no/such/file.json: "},
  };
  for (const Case& c : cases) {
    const auto r = run_words(c.argv, c.input);
    EXPECT_EQ(r.status, 4) << c.argv[1] << "\n" << r.err;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
  }
  // The reason stands after a position that the prefix check leaves open, so it is searched for
  // anywhere in the message.
  const auto r = run_words({"--inspect", "--format", "json", "-"}, deep);
  EXPECT_NE(r.err.find("json too deeply nested to read"), std::string::npos) << r.err;
}

// The data options and their checks, as the command line reports them.
TEST_F(Inspect, DataOptionsThroughTheCommandLine) {
  const std::string json = file("opts.json", R"({"a": 1})");
  const std::string env = file("opts.txt", "A=1\n");
  // A failure to read gives status 4, as in ReadingFailures, so status 2 with this path shows that
  // the expression was checked first.
  const std::string missing = ::testing::TempDir() + "no-such.json";
  const std::string none = "no transform is registered (plugins add them: see `vorn plugins list`)";
  struct Case {
    Words argv;
    int status;
    std::string err;  // exact, or a prefix when it ends in ": "
  };
  // Format names ignore case, except auto, which is matched as written. The number
  // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer holds, and must be
  // rejected rather than wrap to 0. An option standing last has no value and reports what it
  // requires. In the last case the escape byte must come out as the visible symbol U+241B and the
  // quote with a backslash before it.
  const Case cases[] = {
      {{"--inspect", "--format", "JSON", json}, 0, ""},
      {{"--inspect", "--format", "YML", "-"}, 0, ""},
      {{"--inspect", "--format", "dotenv", env}, 0, ""},
      {{"--inspect", "--format", "AUTO", json}, 2,
       "vorn: --format requires auto, json, yaml, toml, xml, ini or env (try --help)\n"},
      {{"--inspect", "--format", "Auto", json}, 2,
       "vorn: --format requires auto, json, yaml, toml, xml, ini or env (try --help)\n"},
      {{"--inspect", json, "--format"}, 2,
       "vorn: --format requires auto, json, yaml, toml, xml, ini or env (try --help)\n"},
      {{"--inspect", "--max-depth", "+3", json}, 0, ""},
      {{"--inspect", "--max-depth", "0", json}, 2, "vorn: --max-depth requires a positive integer (try --help)\n"},
      {{"--inspect", "--max-depth", "-1", json}, 2, "vorn: --max-depth requires a positive integer (try --help)\n"},
      {{"--inspect", "--max-depth", "3x", json}, 2, "vorn: --max-depth requires a positive integer (try --help)\n"},
      {{"--inspect", "--max-depth", "18446744073709551616", json}, 2,
       "vorn: --max-depth requires a positive integer (try --help)\n"},
      {{"--inspect", json, "--max-depth"}, 2, "vorn: --max-depth requires a positive integer (try --help)\n"},
      {{"--inspect", "--max-length", "", json}, 2, "vorn: --max-length requires a positive integer (try --help)\n"},
      {{"--inspect", json, "--select"}, 2, "vorn: --select requires an expression (try --help)\n"},
      {{"--inspect", json, "--find"}, 2, "vorn: --find requires a search text (try --help)\n"},
      {{"--inspect", json, "--compare"}, 2, "vorn: --compare requires a path (try --help)\n"},
      {{"--print", "x", "--filter"}, 2, "vorn: --filter requires a pattern (try --help)\n"},
      {{"--print", "x", "--transform"}, 2, "vorn: --transform requires a transform NAME (try --help)\n"},
      // A bad expression fails while parsing, before the input is read.
      {{"--inspect", "--select", "$[", missing}, 2, "vorn: invalid --select expression: "},
      {{"--inspect", "--filter", "$[", missing}, 2, "vorn: invalid --filter expression: "},
      {{"--inspect", "--highlight", "$[", missing}, 2, "vorn: invalid --highlight expression: "},
      {{"--filter", "(", missing}, 2, "vorn: --filter: invalid pattern \"(\": "},
      {{"--highlight", "[", missing}, 2, "vorn: --highlight: invalid pattern \"[\": "},
      {{"--inspect", "--find", "x", "--table", "--compare", json, json}, 2,
       "vorn: --find and --table and --compare cannot be combined (try --help)\n"},
      {{"--inspect", "--flatten", "--table", "--compare", json, json}, 2,
       "vorn: --flatten and --table and --compare cannot be combined (try --help)\n"},
      {{"--inspect", "--filter", "$.a", "--compare", json, json}, 2,
       "vorn: --filter cannot be combined with --compare (try --help)\n"},
      {{"--inspect", "--highlight", "$.a", "--flatten", json}, 2,
       "vorn: --highlight cannot be combined with --flatten (try --help)\n"},
      {{"--inspect", "--filter", "$.a", "--table", json}, 0, ""},
      // --find takes the next word whatever it is.
      {{"--inspect", "--find", "--table", json}, 0, ""},
      {{"--table", "--select", "$.a", json}, 2, "vorn: --select only has an effect with --inspect (try --help)\n"},
      {{"--table", "--compare", json, json}, 2, "vorn: --table only has an effect with --inspect (try --help)\n"},
      {{"--print", "x", "--redact"}, 2,
       "vorn: --redact only has an effect with --inspect or `vorn capture` (try --help)\n"},
      {{"--inspect", "--transform", "upper", json}, 2,
       "vorn: --transform only has an effect on text, --print or --syntax, not --inspect (try --help)\n"},
      {{"--transform", "up\"per\x1b", "--print", "x"}, 2,
       "vorn: unknown transform \"up\\\"per\u241b\" for --transform; " + none + "\n"},
  };
  for (const Case& c : cases) {
    // Rows that read - get this empty mapping, which is valid YAML too. The messages below index
    // argv[2], so a row needs at least three words.
    const auto r = run_words(c.argv, "{}\n");
    EXPECT_EQ(r.status, c.status) << c.argv[1] << " " << c.argv[2] << "\n" << r.err;
    // An empty err is compared exactly, so a successful row must also leave standard error empty.
    if (c.err.ends_with(": ")) EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
    else EXPECT_EQ(r.err, c.err) << c.argv[1] << " " << c.argv[2];
  }
  // `vorn capture` takes --redact.
  const auto r = run_words({"capture", "--redact", "--", "/bin/echo", "hi"});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(DataOptions, OptionValuesAndOrder) {
  inspect::DataOptions o;
  const std::string table = "--table", plus = "+3";
  // parse_option gets the following word by pointer and takes it as the value, even one that looks
  // like an option; table therefore stays false.
  EXPECT_EQ(o.parse_option("--find", &table).kind, OptionOutcome::Kind::Taken);
  EXPECT_EQ(o.find, "--table");
  EXPECT_FALSE(o.table);
  EXPECT_EQ(o.parse_option("--max-depth", &plus).kind, OptionOutcome::Kind::Taken);
  EXPECT_EQ(o.max_depth, 3u);
  // A failing option leaves the record as it was.
  const std::string zero = "0", bad = "$[";
  EXPECT_EQ(o.parse_option("--max-depth", &zero).kind, OptionOutcome::Kind::Error);
  EXPECT_EQ(o.max_depth, 3u);
  EXPECT_EQ(o.parse_option("--select", &bad).kind, OptionOutcome::Kind::Error);
  EXPECT_FALSE(o.select);
  // A missing name means that parsing must fail. The aliases yml and dotenv come back as yaml and
  // env, so code that uses the result sees one name per format.
  const struct {
    std::string word;
    std::optional<std::string> name;
  } formats[] = {{"auto", "auto"}, {"json", "json"}, {"YAML", "yaml"}, {"yml", "yaml"}, {"Toml", "toml"},
                 {"XML", "xml"},   {"ini", "ini"},   {"env", "env"},   {"DotEnv", "env"}, {"AUTO", std::nullopt},
                 {"", std::nullopt}, {"csv", std::nullopt}};
  for (const auto& f : formats) {
    auto parsed = inspect::InputFormat::parse(f.word);
    EXPECT_EQ(parsed ? std::optional<std::string>(parsed->name) : std::nullopt, f.name) << f.word;
  }
  // The inspect-only options in their order; --redact does not count for
  // `vorn capture`.
  inspect::DataOptions all;
  // The options are set from the end of the order towards its start: compare and redact, then
  // find, then select. Each newly set one takes over the answer, which proves the order select,
  // find, redact, compare. The argument true stands for `vorn capture`, where redact is passed
  // over and compare is named.
  all.compare = "x";
  all.redact = true;
  EXPECT_EQ(all.inspect_only_option(true), "--compare");
  EXPECT_EQ(all.inspect_only_option(false), "--redact");
  all.find = "x";
  EXPECT_EQ(all.inspect_only_option(false), "--find");
  all.select = "$";
  EXPECT_EQ(all.inspect_only_option(false), "--select");
}

// A text transform that upper-cases, or fails.
class Upper final : public vorn_plugin_api::TextTransform {
 public:
  explicit Upper(bool fail) : fail_(fail) {}
  vorn_plugin_api::PluginResult<vorn::Text> transform(vorn::Text text) const override {
    if (fail_) return vorn::err(vorn_plugin_api::PluginError::other("it broke"));
    std::string plain = text.plain();
    // toupper is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the unsigned cast.
    for (char& c : plain) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return vorn::Text(plain);
  }

 private:
  bool fail_;
};

TEST(DataOptions, TextStagesFromTheRegistry) {
  vorn_ext::registry::ExtensionRegistry registry;
  ASSERT_TRUE(registry.register_transform("upper", std::make_shared<Upper>(false)));
  ASSERT_TRUE(registry.register_transform("boom", std::make_shared<Upper>(true)));
  inspect::DataOptions o;
  o.filter = "a";
  o.highlight = "B";
  // The same name twice must give two stages; repeats are not merged.
  o.transforms = {"upper", "upper"};
  auto stages = o.text_stages(&registry);
  ASSERT_TRUE(stages) << stages.error();
  EXPECT_EQ(stages->names(), (std::vector<std::string>{"--filter", "--transform upper", "--transform upper", "--highlight"}));
  // The filter keeps ab and ba and drops cd, then the transforms upper-case what is left. The
  // order matters: after upper-casing, the pattern a would match no line, while the highlight
  // pattern B occurs only then.
  auto out = stages->apply(vorn::Text("ab\ncd\nba\n"));
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->plain(), "AB\nBA\n");
  // Without a registry the names are skipped (the parse-time check).
  auto checked = o.text_stages(nullptr);
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->names(), (std::vector<std::string>{"--filter", "--highlight"}));
  // An inner failure is reported under the outer stage alone.
  o.transforms = {"boom"};
  // Building the stages does not run the transform, so its failure first shows in apply. The text
  // a passes the filter, which is still set, and so reaches the transform.
  auto failing = o.text_stages(&registry);
  ASSERT_TRUE(failing) << failing.error();
  auto failed = failing->apply(vorn::Text("a\n"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "--transform boom failed: it broke");
  // A name the registry lacks, with the registered names as the hint.
  o.transforms = {"upper", "low\x01" "er"};
  // The name above is written as two literals because a hexadecimal escape takes every hex digit
  // after it: unsplit, \x01e would be one character. The error shows the control character as
  // U+2401, and the hint lists the names sorted, boom before upper, not in the order of
  // registration.
  EXPECT_EQ(o.unknown_transform(registry), "unknown transform \"low\u2401er\" for --transform; transforms: boom, upper");
  auto unknown = o.text_stages(&registry);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), *o.unknown_transform(registry));
}

TEST_F(Inspect, ViewsOfADocument) {
  const std::string json = file("data/c.json", "");
  // file() has recorded the path for removal, but the content can be written only once the
  // directory exists, so mkdir comes before the second stream.
  std::system(("mkdir -p " + ::testing::TempDir() + "data").c_str());
  std::ofstream(json) << R"({"name": "vorn", "db": {"password": "hunter2", "port": 5432}, "tags": ["a", "Needle"]})";
  // The tree, labelled with the last component of the name.
  auto r = run_words({"--inspect", "--no-color", json});
  EXPECT_EQ(r.status, 0) << r.err;
  // A position of 0 means that the output starts with the label, so the directory part of the path
  // is not shown.
  EXPECT_EQ(r.out.rfind("c.json", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("5432"), std::string::npos);
  // --redact masks secret keys; --select narrows.
  r = run_words({"--inspect", "--redact", "--no-color", json});
  EXPECT_EQ(r.out.find("hunter2"), std::string::npos) << r.out;
  r = run_words({"--inspect", "--select", "$.db", "--no-color", json});
  EXPECT_EQ(r.out.find("vorn"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("5432"), std::string::npos) << r.out;
  // --flatten shows the transformed document: --select and --redact apply.
  r = run_words({"--inspect", "--flatten", "--select", "$.db", "--redact", "--no-color", json});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("hunter2"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("name"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("port"), std::string::npos) << r.out;
  // --find is case-insensitive.
  r = run_words({"--inspect", "--find", "needle", "--no-color", json});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Needle"), std::string::npos) << r.out;
  // --compare: the resource is the old side, the other file is read in the
  // first one's format when its name says none.
  const std::string other = file("other.txt", R"({"name": "vorn", "db": {"password": "hunter2", "port": 6543}, "tags": ["a", "Needle"]})");
  r = run_words({"--inspect", "--compare", other, "--no-color", json});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("5432"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("6543"), std::string::npos) << r.out;
  // --select narrows both sides before they are compared: the ports differ, but the tags are
  // equal.
  r = run_words({"--inspect", "--compare", other, "--select", "$.tags", "--no-color", json});
  EXPECT_NE(r.out.find("No differences"), std::string::npos) << r.out;
  ::unlink(json.c_str());
}

// An expression, pattern or search text that was not valid UTF-8 on the
// command line is read as text with U+FFFD for its invalid bytes, as the
// document's own text is: before, the parser met the word's escaped form
// (--select reported "unexpected `$` at column 2") and --find never matched.
TEST_F(Inspect, DataOptionWordsThatAreNotUtf8) {
  const std::string json = file("latin1.json", "{\"caf\xff\": {\"n\": 1}, \"other\": 2}");
  struct Case {
    Words argv;
    int status;
    std::string out;  // a part of the output
    std::string err;
  };
  // In the last case the columns count characters, not bytes: the dollar sign, the dot, U+FFFD and
  // the space are 1 to 4, and the bracket is 5. U+FFFD takes three bytes in UTF-8, so a byte count
  // would give 7. The --find case also differs from the document in letter case.
  const Case cases[] = {
      {{"--inspect", "--no-color", "--select", "$['caf\xff'].n", json}, 0, "n: 1", ""},
      {{"--inspect", "--no-color", "--find", "F\xff", json}, 0, "1 match", ""},
      {{"--inspect", "--no-color", "--filter", "$['caf\xff']", json}, 0, "n: 1", ""},
      {{"--inspect", "--no-color", "--select", "$.\xff ]", json}, 2, "",
       "vorn: invalid --select expression: unexpected text after the path at column 5 (try --help)\n"},
  };
  for (const Case& c : cases) {
    const auto r = run_words(c.argv);
    EXPECT_EQ(r.status, c.status) << c.argv[3] << "\n" << r.err;
    // An empty out is found at position 0, so the failing row passes this check and rests on its
    // status and err.
    EXPECT_NE(r.out.find(c.out), std::string::npos) << c.argv[3] << "\n" << r.out;
    EXPECT_EQ(r.err, c.err) << c.argv[3];
    // Rows keep the option at index 2 and its expression at index 3; this test and the messages
    // rely on that.
    if (c.argv[2] == "--filter") {
      EXPECT_EQ(r.out.find("other"), std::string::npos) << r.out;
    }
  }
}

// Many hits are drawn as the map of their paths to them, labelled with the
// document, after --redact and within --max-length; past the selection's
// budget they are a data error, with nothing drawn.
TEST_F(Inspect, SelectionsOfManyNodes) {
  const std::string json = file("many.json", R"({"db": {"password": "hunter2", "port": 5432}, "tags": ["a", "b", "c"]})");
  // The expression matches seven nodes, the top level first: db and tags, then two under db and
  // three under tags. With --max-length 3 the first three are drawn and four are counted as more.
  // The password must be masked twice, inside db and as a hit of its own; the key of that hit
  // holds a dot, so --show-paths gives it in brackets and quotes.
  auto r = run_words({"--inspect", "--no-color", "--redact", "--select", "$..*", "--max-length", "3", "--show-paths", json});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "many.json\n"
            "├── db\n"
            "│   ├── password: \"********\"  db.password\n"
            "│   └── port: 5432  db.port\n"
            "├── tags\n"
            "│   ├── [0]: \"a\"  tags[0]\n"
            "│   ├── [1]: \"b\"  tags[1]\n"
            "│   └── [2]: \"c\"  tags[2]\n"
            "├── db.password: \"********\"  [\"db.password\"]\n"
            "└── … 4 more\n");
  r = run_words({"--inspect", "--no-color", "--select", "$.tags[*]", "--max-depth", "1", json});
  EXPECT_EQ(r.out, "many.json\n├── tags[0]: \"a\"\n├── tags[1]: \"b\"\n└── tags[2]: \"c\"\n");
  // The first 0 and 1000000 more make 1000001 elements, one past the budget.
  std::string million = "[0";
  for (int i = 0; i < 1000000; ++i) million += ",0";
  const std::string big = file("million.json", million + "]");
  r = run_words({"--inspect", "--no-color", "--select", "$[*]", big});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vorn: --select failed: the selection matches more than 1000000 nodes\n");
  ::unlink(json.c_str());
  ::unlink(big.c_str());
}

TEST_F(Inspect, ConfigurationFilesAsTables) {
  // The remark after the host value is there because the table must show it as well.
  const std::string ini = file("settings.ini", "[server]\nhost = example.org ; the host\nport = 80\n");
  const auto table = run_words({"--inspect", "--no-color", ini});
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("the host"), std::string::npos) << table.out;
  // --show-paths leaves the table in place, while --max-depth below switches to the tree.
  EXPECT_EQ(run_words({"--inspect", "--show-paths", "--no-color", ini}).out, table.out);
  const auto tree = run_words({"--inspect", "--max-depth", "3", "--no-color", ini});
  EXPECT_NE(tree.out, table.out);
  EXPECT_EQ(tree.out.rfind("settings.ini", 0), 0u) << tree.out;
}

}  // namespace
}  // namespace vorn_cli::inspect_test
