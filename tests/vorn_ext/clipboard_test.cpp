/*
 * Checks the OSC 52 sequence that carries a payload to the terminal clipboard, and the decision
 * whether the terminal should be sent one at all. The encoding tests compare whole sequences and
 * the size limit; the detection tests feed a MapEnvironment, made of variables and a terminal
 * flag, to detect and compare the verdict, its origin and the reason text. Nothing is read from
 * the real environment, so results do not depend on where the tests run.
 */
#include "vorn_ext/clipboard.h"

#include <gtest/gtest.h>

namespace vorn_ext::clipboard {
namespace {

using capabilities::MapEnvironment;
using capabilities::Origin;

TEST(Osc52, Base64AndLimit) {
  // Covers the padding cases of Base64: three bytes need none, two need one `=`, one needs two.
  // The binary payload is built with an explicit length of 4, as its zero byte would otherwise end
  // the string after two bytes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"", ""},
      {std::string("\xff\xfe\x00\x01", 4), "//4AAQ=="},
  };
  for (const auto& [payload, b64] : cases) {
    EXPECT_EQ(osc52(payload).value(), "\x1b]52;c;" + b64 + "\x07") << payload;
  }
  // The limit is set by the finished sequence: 74994 bytes make 24998 groups of three, so 99992
  // Base64 characters, and the 7 bytes before and 1 byte after them bring the total to exactly
  // 100000.
  const auto max = osc52(std::string(OSC52_MAX_BYTES, 'x'));
  ASSERT_TRUE(max.ok());
  EXPECT_EQ(max.value().size(), 100000u);
  const auto over = osc52(std::string(OSC52_MAX_BYTES + 1, 'x'));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message(),
            "74995 bytes is too much to copy through the terminal (at most 74994)");
  EXPECT_EQ(ClipboardError::off("inside tmux").message(),
            "the terminal clipboard is off (inside tmux; set VORN_CLIPBOARD=1 to force it)");
  EXPECT_EQ(ClipboardError::io("Broken pipe (os error 32)").message(),
            "could not copy: Broken pipe (os error 32)");
}

TEST(Detect, StepsInOrder) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> vars;
    bool terminal;
    bool value;
    Origin origin;
    std::string reason;
  };
  const auto var = Origin::from_var;
  // Rows pair signals that compete, to pin the order of the steps. No terminal beats even
  // VORN_CLIPBOARD=1; a recognised VORN_CLIPBOARD beats the rest, while `maybe` or an empty value
  // falls through; TERM=dumb and TMUX beat signs of a capable terminal such as KITTY_WINDOW_ID.
  // Only when no step matches is the origin the default and the answer no.
  const std::vector<Case> cases = {
      {{{"VORN_CLIPBOARD", "1"}}, false, false, Origin::inferred(), "not a terminal"},
      {{{"VORN_CLIPBOARD", "0"}, {"KITTY_WINDOW_ID", "1"}}, true, false, var("VORN_CLIPBOARD"),
       "VORN_CLIPBOARD=0"},
      {{{"VORN_CLIPBOARD", "Yes"}}, true, true, var("VORN_CLIPBOARD"), "VORN_CLIPBOARD=Yes"},
      {{{"VORN_CLIPBOARD", "maybe"}, {"KITTY_WINDOW_ID", "3"}}, true, true, var("KITTY_WINDOW_ID"),
       "kitty"},
      {{{"VORN_CLIPBOARD", ""}, {"TERM", "DUMB"}}, true, false, var("TERM"), "TERM=dumb"},
      {{{"TMUX", "/tmp/x"}, {"TERM", "xterm-kitty"}}, true, false, var("TMUX"), "inside tmux"},
      {{{"TERM", "screen-256color"}}, true, false, var("TERM"), "inside a multiplexer"},
      {{{"TERM", "tmux-256color"}}, true, false, var("TERM"), "inside a multiplexer"},
      {{{"KITTY_WINDOW_ID", "1"}, {"TERM", "dumb"}}, true, false, var("TERM"), "TERM=dumb"},
      {{{"WT_SESSION", "x"}}, true, true, var("WT_SESSION"), "Windows Terminal"},
      {{{"TERM_PROGRAM", "iterm.app"}}, true, true, var("TERM_PROGRAM"), "TERM_PROGRAM=iterm.app"},
      {{{"TERM_PROGRAM", "Apple_Terminal"}}, true, false, Origin::defaulted(),
       "terminal not known to accept OSC 52"},
      {{{"TERM", "Alacritty"}, {"ALACRITTY_WINDOW_ID", "1"}}, true, true, var("TERM"),
       "TERM=Alacritty"},
      {{{"TERM", "rio-direct"}}, true, true, var("TERM"), "TERM=rio-direct"},
      {{{"TERM", "xterm-256color"}, {"ALACRITTY_WINDOW_ID", "1"}}, true, true,
       var("ALACRITTY_WINDOW_ID"), "Alacritty"},
      {{{"TERM", "xterm-256color"}}, true, false, Origin::defaulted(),
       "terminal not known to accept OSC 52"},
      {{{"TMUX", ""}, {"TERM", ""}}, true, false, Origin::defaulted(),
       "terminal not known to accept OSC 52"},
  };
  for (const Case& c : cases) {
    MapEnvironment env;
    env.terminal = c.terminal;
    for (const auto& [k, v] : c.vars) env.var(k, v);
    const Clipboard got = Clipboard::detect(env);
    EXPECT_EQ(got.value, c.value) << c.reason;
    EXPECT_EQ(got.origin, c.origin) << c.reason;
    EXPECT_EQ(got.reason, c.reason);
  }
}

// Values repeated in reasons never carry a control character to the screen.
TEST(Detect, ReasonsShowEnvironmentValuesSafely) {
  MapEnvironment env;
  env.terminal = true;
  env.var("TERM", "rio\x1b]0;pwned\x07");
  EXPECT_EQ(detect(env).reason, "TERM=rio\\u{1b}]0;pwned\\u{7}");
  // The same environment gains variables, each outranking those before it: TERM_PROGRAM is looked
  // at before TERM, and VORN_CLIPBOARD before both.
  env.var("TERM_PROGRAM", "WezTerm");
  EXPECT_EQ(detect(env).reason, "TERM_PROGRAM=WezTerm");
  // Blanks around the value do not stop it from being recognised, yet the reason repeats it
  // untrimmed, with the tab escaped.
  env.var("VORN_CLIPBOARD", " yes\t");
  EXPECT_EQ(detect(env).reason, "VORN_CLIPBOARD= yes\\u{9}");
}

}  // namespace
}  // namespace vorn_ext::clipboard
