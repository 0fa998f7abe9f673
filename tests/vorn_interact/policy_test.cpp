/*
 * Checks when interactive mode is refused and for which reason, the texts of those refusals, and
 * the line-based input used without a terminal. Env plays the process environment: its probe
 * answers what a Policy asks, so a table row decides what is a terminal and which variables are
 * set. The last two tests feed scripted lines and key events, where a missing value, an empty
 * string and an error mean three different things.
 */
#include "vorn_interact/policy.h"

#include <gtest/gtest.h>

#include <map>

namespace vorn_interact::policy {
namespace {

// A row that gives {} keeps the four flags true and sets no variable, so nothing in it speaks
// against interactive mode. The table fills the fields by position, so their order matters.
struct Env {
  bool in = true, out = true, err = true, keys = true;
  std::map<std::string, std::string> vars;

  Probe probe() const {
    // The three functions capture this, so the Env must outlive the Probe; the rows stay in their
    // vector while they are tested.
    Probe p;
    p.is_terminal = [this](int fd) { return fd == 0 ? in : fd == 1 ? out : err; };
    p.keys_available = [this] { return keys; };
    p.getenv = [this](const char* name) -> std::optional<std::string> {
      const auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
    return p;
  }
};

TEST(Policy, ReasonsByEnvironment) {
  struct Case {
    Interactive interactive;
    bool tty_keys;
    bool to_stderr;
    Env env;
    std::optional<Reason> expected;
  };
  // With tty_keys a stdin that is no terminal does not matter, but keys_available must hold;
  // to_stderr has stderr checked in place of stdout; On passes even with TERM=dumb and CI=true.
  // TERM is compared with its case ("Dumb" passes), while a CI of "", "0", "FALSE" or "False"
  // counts as not set.
  const std::vector<Case> cases = {
      {Interactive::Off, false, false, {}, Reason::Requested},
      {Interactive::Auto, false, false, {false, false, true, true, {}}, Reason::StdinNotTerminal},
      {Interactive::Auto, true, false, {false, true, true, false, {}}, Reason::NoTerminal},
      {Interactive::Auto, true, false, {false, true, true, true, {}}, std::nullopt},
      {Interactive::Auto, false, false, {true, false, true, true, {}}, Reason::StdoutNotTerminal},
      {Interactive::Auto, false, true, {true, true, false, true, {}}, Reason::StderrNotTerminal},
      {Interactive::Auto, false, true, {true, false, true, true, {}}, std::nullopt},
      {Interactive::On, false, false, {true, true, true, true, {{"TERM", "dumb"}, {"CI", "true"}}}, std::nullopt},
      {Interactive::Auto, false, false, {true, true, true, true, {{"TERM", "dumb"}}}, Reason::DumbTerminal},
      {Interactive::Auto, false, false, {true, true, true, true, {{"TERM", "Dumb"}}}, std::nullopt},
      {Interactive::Auto, false, false, {true, true, true, true, {{"CI", "FALSE"}}}, std::nullopt},
      {Interactive::Auto, false, false, {true, true, true, true, {{"CI", "False"}}}, std::nullopt},
      {Interactive::Auto, false, false, {true, true, true, true, {{"CI", "0"}}}, std::nullopt},
      {Interactive::Auto, false, false, {true, true, true, true, {{"CI", ""}}}, std::nullopt},
      {Interactive::Auto, false, false, {true, true, true, true, {{"CI", "1"}}}, Reason::Ci},
      {Interactive::Auto, false, false, {true, true, true, true, {{"CI", "yes"}}}, Reason::Ci},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Policy policy{c.tty_keys, c.interactive};
    EXPECT_EQ(policy.detect_for(c.to_stderr, c.env.probe()), c.expected) << i;
  }
}

TEST(Policy, Texts) {
  EXPECT_EQ(reason_name(Reason::DumbTerminal), "dumb_terminal");
  EXPECT_EQ(reason_text(Reason::NoTerminal), "there is no terminal to read keys from");
  EXPECT_EQ(NotInteractive::reason(Reason::Requested).text(), "not interactive: interactive mode is turned off");
  EXPECT_EQ(NotInteractive::no_default(Reason::Ci).text(), "not interactive (running under CI) and no default value");
  EXPECT_EQ(NotInteractive::no_prompt().text(), "no line-based prompt for this component");
  EXPECT_EQ(NotInteractive::message("boom").text(), "boom");
  EXPECT_EQ(NotInteractive::input_ended().text(), "input ended without an answer");
  EXPECT_EQ(NotInteractive::interrupted().text(), "interrupted");
}

TEST(LineIo, ScriptedAndShown) {
  ScriptedLineIo io({std::string("text"), std::nullopt, std::string("text")});
  EXPECT_EQ(io.read_line().value(), std::optional<std::string>("text"));
  EXPECT_EQ(io.read_line().value(), std::nullopt);
  EXPECT_EQ(io.read_line().value(), std::optional<std::string>("text"));
  // The script has run out, which reads as the end of input just as a nullopt entry does.
  EXPECT_EQ(io.read_line().value(), std::nullopt);
  EXPECT_EQ(io.read_secret().error(), NotInteractive::input_ended());
  EXPECT_EQ(io.secrets, 1u);
  Shown shown(io);
  // The literal is split before d because a hex escape takes in every hex digit that follows, and
  // d is one.
  shown.write("a\tb\r\nc\x1b[2J\x7f\xc2\x9b" "d");
  EXPECT_EQ(io.prompts, "a b\u240d\nc\u241b[2J\u2421\ufffdd");
}

TEST(LineIo, SecretEditing) {
  using event::Key;
  auto type = [](std::vector<event::Event> events) -> std::optional<LineResult> {
    SecretReader reader;
    for (const event::Event& e : events) {
      if (auto answer = reader.feed(e)) return answer;
    }
    return std::nullopt;
  };
  const Key enter = Key::of(event::KeyCode::Enter);
  auto ac = type({Key::chr(U'a'), Key::chr(U'b'), Key::of(event::KeyCode::Backspace), Key::chr(U'c'), enter});
  EXPECT_EQ(ac->value(), std::optional<std::string>("ac"));
  // ctrl+u empties the secret, so enter answers an empty string; escape below answers no value at
  // all.
  auto cleared = type({Key::chr(U'a'), Key::chr(U'u', false, true), enter});
  EXPECT_EQ(cleared->value(), std::optional<std::string>(""));
  EXPECT_EQ(type({Key::of(event::KeyCode::Escape)})->value(), std::nullopt);
  EXPECT_EQ(type({Key::chr(U'c', false, true)})->error(), NotInteractive::interrupted());
  EXPECT_EQ(type({Key::chr(U'd', false, true)})->error(), NotInteractive::input_ended());
  // ctrl+d ends the input when nothing was typed, as above. After x it is passed over, and the
  // paste joins without its line break: x, p, q.
  auto pasted = type({Key::chr(U'x'), Key::chr(U'd', false, true), event::Paste{"p\r\nq"}, enter});
  EXPECT_EQ(pasted->value(), std::optional<std::string>("xpq"));
}

}  // namespace
}  // namespace vorn_interact::policy
