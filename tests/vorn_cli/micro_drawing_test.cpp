// Micro assets named in the output of any run: which texts are prepared, what
// the emit step does with the pending drawing, how often the registry is
// loaded, the asset prompt over micro assets, and the drawing on a real
// terminal (tmux).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "run_support.h"
#include "tmux_support.h"
#include "vorn/console.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn_cli/micro/drawing.h"
#include "vorn_cli/run.h"
#include "vorn_micro/markup.h"
#include "vorn_micro/render.h"

namespace vorn_cli::micro_drawing_test {

using testing::run_words;
using Words = std::vector<std::string>;

constexpr const char* HELPER_VAR = "VORN_CLI_MICRO_DRAWING_HELPER";

// In helper mode (under tmux) this executable is `vorn FILE` on the terminal.
const bool helper_done = [] {
  if (const char* file = std::getenv(HELPER_VAR)) {
    const std::vector<std::string> argv{file};
    const std::uint8_t status = run_embedded(std::vector<std::string>{"vorn"}, argv);
    _exit(status);
  }
  return false;
}();

// A fresh HOME (no user layer, no configuration) and nothing cached or
// pending from an earlier test.
class MicroDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* home = std::getenv("HOME")) saved_home_ = home;
    char pattern[] = "/tmp/vorn_micro_drawing_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ::setenv("HOME", dir_.c_str(), 1);
    ::unsetenv("NO_COLOR");
    ::unsetenv("VORN_MICRO");
    ::unsetenv("PYVORN_BATCH_TERMINAL");
    ::setenv("COLUMNS", "80", 1);
    ::setenv("LINES", "25", 1);
    micro::clear_loaded();
    micro::take_drawing();
  }
  void TearDown() override {
    if (saved_home_) ::setenv("HOME", saved_home_->c_str(), 1);
    else ::unsetenv("HOME");
    std::filesystem::remove_all(dir_);
    micro::clear_loaded();
    micro::take_drawing();
  }
  std::string write(const std::string& name, const std::string& content) const {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << content;
    return path;
  }

  std::string dir_;
  std::optional<std::string> saved_home_;
};

vorn::Console console_with(bool emoji, bool terminal = false) {
  vorn::ConsoleBuilder builder;
  builder.width = 80;
  builder.emoji = emoji;
  builder.is_terminal = terminal;
  return builder.build();
}

// Whether some rendered segment of the text carries placeholder metadata.
bool holds_placeholder(const vorn::Console& console, const vorn::Text& text) {
  for (const vorn::Segment& s : console.render(vorn::TextRenderable(text)))
    if (vorn_micro::render::MicroMeta::from_segment(s)) return true;
  return false;
}

TEST(MicroDrawingTokens, OnlyTheSevenLowerCaseBytesCount) {
  const struct {
    std::string_view text;
    bool holds;
  } cases[] = {
      {":micro:status/success:", true}, {"done :micro:", true}, {"a:micro:b", true},
      {":MICRO:status/success:", false}, {":Micro:x:", false}, {":micro", false},
      {"micro:", false}, {":micr", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(micro::has_tokens(c.text), c.holds) << c.text;
}

TEST_F(MicroDrawing, LabelsArePreparedOnlyWhenTheyHoldTokens) {
  enum class Op { Panel, Table, Print };
  const struct {
    Op op;
    std::string text;
    bool emoji;
    std::optional<std::string> plain;  // none: no result
    bool placed;                       // a placeholder in the result
  } cases[] = {
      {Op::Panel, "Deploy :micro:status/success: done", false, "Deploy \u2705 done", true},
      // A bare ":micro:" counts as holding tokens: rendered, nothing replaced.
      {Op::Panel, "[bold]Title[/bold] :micro:", false, "Title :micro:", false},
      // An asset no layer holds stays as written.
      {Op::Panel, "x :micro:nope/none:", false, "x :micro:nope/none:", false},
      {Op::Panel, "Deploy :MICRO:status/success:", false, std::nullopt, false},
      {Op::Panel, "Deploy :micro", false, std::nullopt, false},
      // Markup that does not parse is shown as plain text.
      {Op::Panel, "[/bold] :micro:status/error:", false, "[/bold] \u274c", true},
      {Op::Table, "Totals :micro:status/info:", true, "Totals \u2139\u2800", true},
      {Op::Table, "Totals :micro:status/info:", false, std::nullopt, false},
      {Op::Print, "[bold]Deploying[/bold] :micro:status/loading:", true, "Deploying \u23f3", true},
      // Print markup that does not parse is left to the driver's error.
      {Op::Print, "[/bold] :micro:status/loading:", true, std::nullopt, false},
      {Op::Print, "no tokens here", true, std::nullopt, false},
  };
  for (const auto& c : cases) {
    micro::take_drawing();
    const vorn::Console console = console_with(c.emoji);
    std::optional<vorn::Text> label;
    switch (c.op) {
      case Op::Panel: label = micro::panel_label(console, c.text, false); break;
      case Op::Table: label = micro::table_label(console, c.text, "table.title", false); break;
      case Op::Print: label = micro::print_markup(console, c.text, false); break;
    }
    ASSERT_EQ(label.has_value(), c.plain.has_value()) << c.text;
    EXPECT_EQ(micro::drawing_pending(), c.plain.has_value()) << c.text;
    if (!label) continue;
    EXPECT_EQ(label->plain(), *c.plain) << c.text;
    EXPECT_EQ(holds_placeholder(console, *label), c.placed) << c.text;
    if (c.op == Op::Table) {
      EXPECT_EQ(label->style(), vorn::StyleType(std::string("table.title")));
    }
  }
}

TEST_F(MicroDrawing, MarkdownIsPreparedOnlyWhenAnAssetIsPlaced) {
  const struct {
    std::string source;
    bool prepared;
  } cases[] = {
      {"# Status\n\nall good :micro:status/success:\n", true},
      {"inline `:micro:status/success:` code\n", false},
      {"```\n:micro:status/success:\n```\n", false},
      {"    :micro:status/success:\n", false},
      {"unknown :micro:nope/none: asset\n", false},
      {"no tokens\n", false},
  };
  const vorn::Console console = console_with(false);
  for (const auto& c : cases) {
    micro::take_drawing();
    const auto prepared = micro::markdown(console, c.source, false);
    EXPECT_EQ(prepared.has_value(), c.prepared) << c.source;
    EXPECT_EQ(micro::drawing_pending(), c.prepared) << c.source;
    if (prepared) {
      EXPECT_EQ(prepared->items.size(), 1u);
      EXPECT_EQ(prepared->source.find(":micro:"), std::string::npos);
    }
  }
}

// Piped output: the placeholders' fallbacks (or the tokens as written), and
// nothing left pending after the emit step.
TEST_F(MicroDrawing, PipedRunsHoldFallbacks) {
  const std::string md = write("status.md", "# Report\n\nall good :micro:status/success:\n");
  const std::string code = write("code.md", "inline `:micro:status/success:` code\n");
  const std::string csv = write("data.csv", "name,count,note\nalpha,1,the first of the rows\nbeta,2,the second of the rows\n");
  const struct {
    Words argv;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
  } cases[] = {
      {{md}, {"all good \u2705"}, {":micro:"}},
      {{code}, {":micro:status/success:"}, {"\u2705"}},
      {{"-p", "--emoji", "Deploying :micro:status/loading: done :micro:status/success:"},
       {"Deploying \u23f3 done \u2705"}, {":micro:"}},
      // Without --emoji the print mode prepares nothing.
      {{"-p", "Deploying :micro:status/loading:"}, {"Deploying :micro:status/loading:"}, {"\u23f3"}},
      {{"-p", "--emoji", "x :micro:nope/none: y"}, {"x :micro:nope/none: y"}, {}},
      {{"--panel", "rounded", "--title", "Build :micro:status/success:", "--caption", ":micro:status/error: 1", "-p",
        "body"},
       {"Build \u2705", "\u274c 1", "body"},
       {":micro:"}},
      // A CSV label is prepared only with --emoji.
      {{"--title", "Counts :micro:status/info:", csv}, {"Counts :micro:status/info:", "alpha"}, {"\u2139"}},
      {{"--emoji", "--title", "Counts :micro:status/info:", "--caption", "end :micro:status/success:", csv},
       {"Counts \u2139", "end \u2705", "alpha", "beta"},
       {":micro:"}},
      {{"--watch", md}, {"all good \u2705"}, {":micro:"}},
  };
  for (const auto& c : cases) {
    std::string shown_words;
    for (const std::string& w : c.argv) shown_words += "[" + w + "]";
    const testing::RunResult r = run_words(c.argv);
    EXPECT_EQ(r.status, 0) << shown_words << r.err;
    EXPECT_EQ(r.err, "") << shown_words;
    for (const std::string& part : c.shown) EXPECT_NE(r.out.find(part), std::string::npos) << shown_words << r.out;
    for (const std::string& part : c.hidden) EXPECT_EQ(r.out.find(part), std::string::npos) << shown_words << r.out;
    EXPECT_FALSE(micro::drawing_pending()) << shown_words;
  }
}

// With the output counted as a terminal, the emit step makes a drawer only
// when the output goes there directly.
TEST_F(MicroDrawing, TheEmitStepDrawsOnlyDirectTerminalOutput) {
  const std::string svg = dir_ + "/out.svg";
  const std::string html = dir_ + "/out.html";
  const Words tokens{"--force-terminal", "-p", "--emoji", "ok :micro:status/success:"};
  const struct {
    Words extra;
    bool drawn;
  } cases[] = {
      {{}, true},
      {{"--panel", "rounded"}, true},
      {{"--export-svg", svg}, false},
      {{"--export-html", html}, false},
      {{"--pager"}, false},
      {{"--auto-pager"}, false},
  };
  for (const auto& c : cases) {
    Words argv = tokens;
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    const std::size_t before = micro::output_drawers();
    const testing::RunResult r = run_words(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(micro::output_drawers() - before, c.drawn ? 1u : 0u) << (c.extra.empty() ? "" : c.extra.front());
    EXPECT_FALSE(micro::drawing_pending());
    // Not a real terminal: the drawer finds text mode and keeps the fallback.
    EXPECT_NE(r.out.find("ok \u2705"), std::string::npos) << r.out;
  }
  // Output that is not a terminal, and text without tokens, make no drawer.
  const std::size_t before = micro::output_drawers();
  EXPECT_EQ(run_words({"-p", "--emoji", "ok :micro:status/success:"}).status, 0);
  EXPECT_EQ(run_words({"--force-terminal", "-p", "--emoji", "plain"}).status, 0);
  EXPECT_EQ(micro::output_drawers(), before);
}

// A run that prepared a label and failed before its output leaves its drawing
// pending; the next run starts without it.
TEST_F(MicroDrawing, ARunStartsWithNoDrawingPending) {
  const testing::RunResult failed =
      run_words({"--emoji", "--title", "T :micro:status/success:", dir_ + "/missing.csv"});
  EXPECT_EQ(failed.status, 3) << failed.err;
  EXPECT_TRUE(micro::drawing_pending());
  EXPECT_EQ(run_words({"--bogus"}).status, 2);
  EXPECT_FALSE(micro::drawing_pending());

  (void)run_words({"--emoji", "--title", "T :micro:status/success:", dir_ + "/missing.csv"});
  const std::size_t before = micro::output_drawers();
  const testing::RunResult later = run_words({"--force-terminal", "-p", "plain"});
  EXPECT_EQ(later.status, 0);
  EXPECT_EQ(later.out, "plain\n");
  EXPECT_EQ(micro::output_drawers(), before);
}

// Runs without ":micro:" never load the registry; runs with it load once per
// process and trust setting, and a change of setting replaces the cache.
TEST_F(MicroDrawing, TheRegistryLoadsOncePerTrustSetting) {
  const std::string plain_md = write("plain.md", "# Plain\n\nno pictures\n");
  const std::string token_md = write("token.md", "ok :micro:status/success:\n");
  const struct {
    Words argv;
    std::size_t loads;  // in total since the start
  } steps[] = {
      {{"-p", "--emoji", "plain text"}, 0},
      {{plain_md}, 0},
      {{"--panel", "rounded", "--title", "Title", "-p", "x"}, 0},
      {{"-p", "Deploying :micro:status/loading:"}, 0},
      {{"-p", "--emoji", ":MICRO:status/success: and :micro"}, 0},
      {{"--panel", "rounded", "--title", ":Micro:status/info:", "-p", "x"}, 0},
      {{"--micro-project", "-p", "--emoji", "a :micro:status/success:"}, 1},
      {{token_md}, 2},
      {{"--panel", "rounded", "--title", ":micro:status/info:", "-p", "x"}, 2},
      {{"--micro-project", token_md}, 3},
  };
  const std::size_t base = micro::registry_loads();
  for (const auto& step : steps) {
    const testing::RunResult r = run_words(step.argv);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(micro::registry_loads() - base, step.loads) << step.argv.back();
  }
  // Forgetting the cache (after add, install, remove, uninstall) loads again.
  micro::clear_loaded();
  (void)run_words({token_md});
  EXPECT_EQ(micro::registry_loads() - base, 4u);
}

TEST_F(MicroDrawing, AssetPromptOverMicroAssets) {
  const struct {
    Words argv;
    std::string input;
    std::string out;
    std::string err;
  } cases[] = {
      {{"asset", "--kind", "micro"}, "status/success\n", "status/success\n", "Micro asset: \n"},
      {{"asset", "--kind", "micro"}, ":dev/bug:\n", "dev/bug\n", "Micro asset: \n"},
      {{"asset", "--kind", "micro", "--selected", ":status/error:"}, "", "status/error\n",
       "Micro asset [status/error]: \n"},
      {{"asset", "--kind", "micro", "--selected", "fun/heart"}, "\n", "fun/heart\n",
       "Micro asset [fun/heart]: \n"},
  };
  for (const auto& c : cases) {
    const testing::RunResult r = run_words(c.argv, c.input);
    EXPECT_EQ(r.status, 0) << c.input << r.err;
    EXPECT_EQ(r.out, c.out) << c.input;
    EXPECT_EQ(r.err, c.err) << c.input;
  }
  // Without a terminal the explorer prints the document, icons or not.
  const std::string doc = write("doc.json", R"({"ok": true, "bad": false, "none": null})");
  const testing::RunResult tree = run_words({"explore", "--icons", doc});
  EXPECT_EQ(tree.status, 0) << tree.err;
  EXPECT_NE(tree.out.find("ok"), std::string::npos) << tree.out;
}

// ---- On a real terminal

// The screen, with its escapes, of `vorn FILE` under VORN_MICRO=mode.
std::string screen_for(const std::string& mode, const std::string& file, const std::string& home) {
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string name = "micro-drawing-" + mode;
  vorn::testing::TmuxPane pane(name);
  const std::string inner = std::string("env ") + HELPER_VAR + "='" + file + "' HOME='" + home +
                            "' TERM=xterm-256color COLORTERM=truecolor VORN_MICRO=" + mode + " VORN_CACHE_DIR='" +
                            home + "/cache' '" + exe + "'; echo __END__; sleep 30";
  EXPECT_EQ(pane.run("-f /dev/null new-session -d -x 100 -y 12 -s micro \"" + inner + "\""), 0);
  const std::string capture = "tmux -L vorn-" + name + "-test-" + std::to_string(::getpid()) + " capture-pane -e -p -t micro";
  std::string screen;
  for (int i = 0; i < 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    screen = vorn::testing::command_output(capture);
    if (screen.find("__END__") != std::string::npos) break;
  }
  return screen;
}

TEST_F(MicroDrawing, MarkdownOnATerminalShowsColourCellsOrTheFallback) {
  (void)helper_done;
  if (vorn::testing::tmux_missing()) GTEST_SKIP() << "tmux is not installed";
  const std::string md = write("status.md", "# Status\n\nDeploy finished :micro:status/success: ok\n");
  const std::string blocks = screen_for("blocks", md, dir_);
  ASSERT_NE(blocks.find("__END__"), std::string::npos) << blocks;
  EXPECT_NE(blocks.find("Deploy finished"), std::string::npos) << blocks;
  const bool half_blocks = blocks.find("\u2580") != std::string::npos || blocks.find("\u2584") != std::string::npos;
  EXPECT_TRUE(half_blocks) << blocks;
  EXPECT_NE(blocks.find("\x1b[38;"), std::string::npos) << blocks;
  EXPECT_EQ(blocks.find("\u2705"), std::string::npos) << blocks;
  EXPECT_EQ(blocks.find(":micro:"), std::string::npos) << blocks;

  const std::string text = screen_for("text", md, dir_);
  ASSERT_NE(text.find("__END__"), std::string::npos) << text;
  EXPECT_NE(text.find("Deploy finished \u2705 ok"), std::string::npos) << text;
  EXPECT_EQ(text.find("\u2580"), std::string::npos) << text;
  EXPECT_EQ(text.find("\u2584"), std::string::npos) << text;
}

}  // namespace vorn_cli::micro_drawing_test
