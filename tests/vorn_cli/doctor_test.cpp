// `vorn doctor`: its words, the document's members and fixed values, and the
// human form.
#include <gtest/gtest.h>

#include <cstdlib>

#include "run_support.h"
#include "vorn/json.h"
#include "vorn_cli/doctor.h"

namespace vorn_cli::doctor {
namespace {

using testing::run_words;
using Words = std::vector<std::string>;
using vorn::json::Node;

// Tail shared by the "unexpected argument" messages. The cases compare standard error as a whole,
// so a change to the command's usage text has to be made here too, character for character.
const std::string USE =
    "; use doctor [--report json] [--config PATH] [--profile NAME] [--highlighter NAME] [--code-theme NAME] "
    "[--no-config] [--no-color]";

// Sets a variable for the life of the value and puts the old value back.
class Env {
 public:
  // A null `value` removes the variable for the scope, which is not the same as setting it to "".
  Env(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string before the environment changes, since the pointer from
    // getenv may no longer be valid after setenv or unsetenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Scopes on the same variable nest: locals are destroyed in reverse order, so an inner Env puts
  // back what the outer one had set, and the outer one then puts back the original.
  ~Env() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  // Empty means the variable was not set at all, so the destructor unsets it; a variable that was
  // set to "" holds an empty string here and is set to "" again.
  std::optional<std::string> old_;
};

// Looks through the members in order and returns the first match, or null when there is none. The
// result points into `object`, which is why the tests keep the parsed document in a local for as
// long as they use its members.
const Node* member(const Node& object, std::string_view name) {
  for (const auto& [k, v] : object.members())
    if (k == name) return &v;
  return nullptr;
}

// Lists the names in the order the object holds them. Comparing the result with a Words value
// therefore fails on a missing, an added or a moved member alike.
Words keys(const Node& object) {
  Words out;
  for (const auto& [k, v] : object.members()) out.push_back(k);
  return out;
}

// Runs the words and parses all of standard output as one JSON value, so stray text around the
// document is a failure. The checks are EXPECT ones because the ASSERT macros return without a
// value and cannot be used in a function that returns a Node; on a parse error the caller gets a
// default Node.
Node document(const Words& words) {
  const testing::RunResult r = run_words(words);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto parsed = vorn::json::Parser::parse(r.out);
  EXPECT_TRUE(parsed.ok()) << r.out;
  return parsed.ok() ? std::move(*parsed) : Node();
}

TEST(Doctor, WordsAndTheirMessages) {
  struct Case {
    Words argv;
    int status;
    std::string err;
  };
  // The last word of a case is not always the one at fault. After "--", "--help" is not taken as a
  // request for help, since "--" itself is refused; and with two --report options the bad second
  // value fails the run although the first was valid.
  const Case cases[] = {
      {{"doctor", "--width"}, 2, "vorn: doctor: --width requires a value\n"},
      {{"doctor", "--report", "text"}, 2, "vorn: doctor: --report requires json\n"},
      {{"doctor", "doctor"}, 2, "vorn: doctor: unexpected argument \"doctor\"" + USE + "\n"},
      {{"doctor", "--", "--help"}, 2, "vorn: doctor: unexpected argument \"--\"" + USE + "\n"},
      {{"doctor", "--image-mode"}, 2, "vorn: doctor: --image-mode requires a value\n"},
      {{"doctor", "--image-mode", "tiles"}, 2,
       "vorn: doctor: unknown image mode \"tiles\" (auto, sixel, blocks, quadrants, braille, ascii, none)\n"},
      {{"doctor", "--report", "json", "--report", "text"}, 2, "vorn: doctor: --report requires json\n"},
      // The value-taking --config hides the --report: the human form, and
      // "json" is an unexpected argument.
      {{"doctor", "--config", "--report", "json"}, 2, "vorn: doctor: unexpected argument \"json\"" + USE + "\n"},
  };
  for (const Case& c : cases) {
    const testing::RunResult r = run_words(c.argv);
    EXPECT_EQ(r.status, c.status) << c.argv.back();
    EXPECT_EQ(r.err, c.err);
    // A refused command line leaves standard output empty, so a reader of the JSON never gets part
    // of a document.
    EXPECT_EQ(r.out, "");
  }
  // Help wins over an unknown option given before it: the run ends with status 0 instead of the
  // usage error.
  const testing::RunResult help = run_words({"doctor", "--bogus", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("doctor [--report json]"), std::string::npos) << help.out;
}

TEST(Doctor, JsonDocumentMembersInOrder) {
  // MANPAGER holds only blanks and must count as not set: the pager's source is expected to be
  // PAGER below. The blanks around "most" are expected to be trimmed from the program name.
  const Env manpager("MANPAGER", "   ");
  const Env pager("PAGER", " most ");
  const Env micro("VORN_MICRO", nullptr);
  const Node doc = document({"doctor", "--report", "json"});
  EXPECT_EQ(keys(doc), (Words{"package", "features", "terminal", "image", "micro", "config", "pager", "plugins",
                              "code_highlighters", "capabilities"}));
  EXPECT_EQ(keys(*member(doc, "features")),
            (Words{"art", "fetch", "syntax-cache", "onig", "json-escape-safe", "mermaid", "mmdc", "extra-highlighter",
                   "record", "interact", "dylib-plugins", "wasm-plugins"}));
  // The build's own parts: banners, images and GIFs are drawn, plug-in files
  // cannot be loaded.
  const Node& features = *member(doc, "features");
  // Only these features have their values fixed; for the others in the list above, just the name
  // and the position are checked.
  for (const auto& [name, on] : std::initializer_list<std::pair<const char*, bool>>{
           {"art", true}, {"fetch", true}, {"mermaid", true}, {"mmdc", false}, {"interact", true},
           {"dylib-plugins", false}, {"wasm-plugins", false}})
    EXPECT_EQ(member(features, name)->as_bool(), on) << name;
  const Node& package = *member(doc, "package");
  EXPECT_EQ(member(package, "name")->text(), "pyvorn-cli");
  // The version is written out here and again in the first line that HumanForm expects, so both
  // change together.
  EXPECT_EQ(member(package, "version")->text(), "0.0.15");
  const Node& terminal = *member(doc, "terminal");
  EXPECT_EQ(keys(terminal), (Words{"stdout_tty", "width", "height", "color", "no_color", "detection", "provenance"}));
  EXPECT_EQ(member(terminal, "detection")->text(), "local terminal and environment; no probe");
  EXPECT_EQ(keys(*member(terminal, "provenance")),
            (Words{"width", "height", "color_system", "interactive", "unicode", "hyperlinks", "sixel"}));
  EXPECT_FALSE(member(terminal, "stdout_tty")->as_bool());
  EXPECT_EQ(keys(*member(doc, "image")), (Words{"requested_mode", "selected_mode", "sixel_inferred", "detection"}));
  EXPECT_EQ(member(*member(doc, "image"), "requested_mode")->text(), "auto");
  EXPECT_EQ(keys(*member(doc, "micro")), (Words{"mode", "reason", "override", "warning", "cell_pixels",
                                                "cell_pixels_reason", "animate", "detection"}));
  EXPECT_EQ(keys(*member(doc, "config")), (Words{"source", "profile", "disabled"}));
  const Node& pager_doc = *member(doc, "pager");
  EXPECT_EQ(keys(pager_doc),
            (Words{"source", "program", "availability", "terminal_eligible", "explicit", "automatic"}));
  EXPECT_EQ(member(pager_doc, "source")->text(), "PAGER");
  EXPECT_EQ(member(pager_doc, "program")->text(), "most");
  EXPECT_EQ(member(pager_doc, "availability")->text(), "not checked");
  EXPECT_EQ(member(*member(doc, "plugins"), "api_version")->text(), "1");
  const Node& active = *member(*member(doc, "code_highlighters"), "active");
  EXPECT_EQ(member(active, "name")->text(), "grammars");
  // The error member is present even when the highlighter works, and is then null;
  // NoColourAndImageMode shows the other case, where it is a string.
  EXPECT_EQ(member(active, "error")->kind(), Node::Kind::Null);
  EXPECT_FALSE(member(active, "theme")->text().empty());
  EXPECT_NE(member(*member(doc, "capabilities"), "color"), nullptr);
}

TEST(Doctor, MicroAssetsAsADrawerWouldChoose) {
  // Off a terminal every drawer shows fallbacks, whatever VORN_MICRO asks.
  for (const char* value : {static_cast<const char*>(nullptr), "blocks", "kitty", "nonsense"}) {
    // Built anew on each pass, so the variable is back to its old value before the next one is
    // tried. The null entry runs with the variable unset; its cast in the list lets all four
    // elements deduce as const char*.
    const Env micro("VORN_MICRO", value);
    const Node doc = document({"doctor", "--report", "json"});
    const Node& m = *member(doc, "micro");
    EXPECT_EQ(member(m, "mode")->text(), "text") << (value ? value : "unset");
    EXPECT_EQ(member(m, "reason")->text(), "stdout is not a terminal");
    // The override repeats the value as given, even "nonsense", and even though it does not change
    // the mode; only an unset variable gives null.
    if (value)
      EXPECT_EQ(member(m, "override")->text(), value);
    else
      EXPECT_EQ(member(m, "override")->kind(), Node::Kind::Null);
    EXPECT_FALSE(member(m, "animate")->as_bool());
  }
}

TEST(Doctor, NoColourAndImageMode) {
  // The option stands before the command word here, and must reach doctor from there as well.
  const Node plain = document({"--no-color", "doctor", "--report", "json"});
  EXPECT_TRUE(member(*member(plain, "terminal"), "no_color")->as_bool());
  EXPECT_EQ(member(*member(plain, "terminal"), "color")->text(), "none");
  EXPECT_EQ(member(*member(plain, "image"), "selected_mode")->text(), "ascii");
  // The reason is one fixed text naming all the sources that can turn colour off, not just the one
  // that did so in this run.
  EXPECT_EQ(member(*member(*member(plain, "capabilities"), "color"), "reason")->text(),
            "--no-color, a non-empty NO_COLOR or config no_color");
  // "half-block" is another spelling of "blocks": the document reports the mode's main name, not
  // the word that was typed.
  const Node blocks = document({"doctor", "--image-mode", "half-block", "--report", "json"});
  EXPECT_EQ(member(*member(blocks, "image"), "requested_mode")->text(), "blocks");
  EXPECT_EQ(member(*member(blocks, "image"), "selected_mode")->text(), "blocks");
  // An unknown highlighter does not fail the command, as document() expects status 0. The name
  // asked for is still reported, with an empty theme and the problem in `error`.
  const Node unknown = document({"doctor", "--highlighter", "nonesuch", "--report", "json"});
  const Node& active = *member(*member(unknown, "code_highlighters"), "active");
  EXPECT_EQ(member(active, "name")->text(), "nonesuch");
  EXPECT_EQ(member(active, "theme")->text(), "");
  EXPECT_EQ(member(active, "error")->kind(), Node::Kind::String);
}

TEST(Doctor, SizeProvenanceFollowsTheAppliedValue) {
  const Node doc = document({"doctor", "--report", "json"});
  // Without --width the source depends on where the test runs, so the check only rules out
  // "configured"; with --width 123 both the value and its source are known.
  EXPECT_NE(member(*member(*member(doc, "terminal"), "provenance"), "width")->text(), "configured");
  const Node wide = document({"doctor", "--width", "123", "--report", "json"});
  EXPECT_EQ(member(*member(wide, "terminal"), "width")->text(), "123");
  EXPECT_EQ(member(*member(*member(wide, "terminal"), "provenance"), "width")->text(), "configured");
}

TEST(Doctor, HumanForm) {
  const testing::RunResult r = run_words({"doctor", "--no-color"});
  ASSERT_EQ(r.status, 0) << r.err;
  // rfind with position 0 can match only at the start, so this is a prefix test that does not
  // search the whole text.
  EXPECT_EQ(r.out.rfind("Vorn doctor \u2014 pyvorn-cli 0.0.15\n", 0), 0u) << r.out;
  // All but the last of these begin with a line feed, which ties them to the start of a line. The
  // last is the end of the pager's line and, with its two line feeds, requires a blank line after
  // it.
  for (std::string_view line :
       {"\nBuild features: {\"art\":true,\"fetch\":true,", "\nPlugins (API 1): ", "\nCode highlighter: grammars (theme ",
        "\nTerminal: stdout TTY=false, ", "\nImage backend: ascii; Sixel support=", "\nMicro assets: text (",
        "\nConfiguration: source=", "; availability not checked; never launched\n\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.out.back(), '\n');
  // Together with the check before it: the output ends in exactly one line feed.
  EXPECT_NE(r.out[r.out.size() - 2], '\n');
}

// The pager's command comes from the environment: its controls and bidi
// characters are shown, never written to the terminal, in both forms.
TEST(Doctor, HostilePagerIsShownInert) {
  // Cleared for the whole test so that a MANPAGER of the caller's cannot hide the PAGER case. The
  // second case sets it again in an inner scope.
  const Env no_manpager("MANPAGER", nullptr);
  struct Case {
    const char* name;
    const char* value;
    std::string shown;
  };
  const Case cases[] = {
      {"PAGER", "less\x1b]52;c;SU5KRUNU\x07\x1b[6n", "less\\u{1b}]52;c;SU5KRUNU\\u{7}\\u{1b}[6n"},
      {"MANPAGER", "most \u202Etxt.exe\xc2\x9b", "most \\u{202e}txt.exe\\u{9b}"},
  };
  for (const Case& c : cases) {
    const Env pager(c.name, c.value);
    const testing::RunResult human = run_words({"doctor", "--no-color"});
    ASSERT_EQ(human.status, 0) << human.err;
    EXPECT_NE(human.out.find("\nPager: " + c.shown + " from " + c.name + ";"), std::string::npos) << human.out;
    const testing::RunResult json = run_words({"doctor", "--report", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    for (const testing::RunResult* r : {&human, &json}) {
      EXPECT_EQ(r->out.find('\x1b'), std::string::npos) << c.name;
      EXPECT_EQ(r->out.find('\x07'), std::string::npos) << c.name;
      EXPECT_EQ(r->out.find("\u202E"), std::string::npos) << c.name;
      EXPECT_EQ(r->out.find("\xc2\x9b"), std::string::npos) << c.name;
    }
    auto parsed = vorn::json::Parser::parse(json.out);
    ASSERT_TRUE(parsed.ok()) << json.out;
    // The visible escape is part of the value itself: it is still there after parsing. Had the
    // writer only used JSON's own escapes, the parser would have turned them back into the raw
    // characters and this would fail.
    EXPECT_EQ(member(*member(*parsed, "pager"), "program")->text(), c.shown);
  }
}

// The highlighter and code theme come from the configuration or the command
// line: the human line and the document show their controls inert.
TEST(Doctor, HostileHighlighterNamesAreShownInert) {
  const std::string hostile_name = "x\x1b]0;pwn\x07y", hostile_theme = "t\x1b[2Jz\u202E";
  // The highlighter is given once after the command word and once before it, and both must be
  // shown alike. --no-config keeps a configuration file from having a say in the result.
  const Words words[] = {
      {"doctor", "--no-color", "--no-config", "--highlighter", hostile_name, "--code-theme", hostile_theme},
      {"--highlighter", hostile_name, "doctor", "--no-config", "--code-theme", hostile_theme, "--no-color"},
  };
  for (const Words& w : words) {
    const testing::RunResult human = run_words(w);
    ASSERT_EQ(human.status, 0) << human.err;
    EXPECT_NE(human.out.find("\nCode highlighter: x\\u{1b}]0;pwn\\u{7}y (theme t\\u{1b}[2Jz\\u{202e}); compiled in: "),
              std::string::npos)
        << human.out;
    // Built from the same words, so the two forms are compared on the same input; `w` is const and
    // is copied before the report option is added.
    Words as_json = w;
    as_json.insert(as_json.end(), {"--report", "json"});
    const testing::RunResult json = run_words(as_json);
    ASSERT_EQ(json.status, 0) << json.err;
    for (const testing::RunResult* r : {&human, &json}) {
      EXPECT_EQ(r->out.find('\x1b'), std::string::npos);
      EXPECT_EQ(r->out.find('\x07'), std::string::npos);
      EXPECT_EQ(r->out.find("\u202E"), std::string::npos);
    }
    auto parsed = vorn::json::Parser::parse(json.out);
    ASSERT_TRUE(parsed.ok()) << json.out;
    const Node* active = member(*member(*parsed, "code_highlighters"), "active");
    EXPECT_EQ(member(*active, "name")->text(), "x\\u{1b}]0;pwn\\u{7}y");
    EXPECT_EQ(member(*active, "theme")->text(), "t\\u{1b}[2Jz\\u{202e}");
  }
}

}  // namespace
}  // namespace vorn_cli::doctor
