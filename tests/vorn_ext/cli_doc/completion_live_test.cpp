// The generated scripts complete live: a subcommand and an option value, in
// bash, zsh and fish running under tmux (tests/vorn_ext/cli_doc/live_completion.sh).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "sample.h"
#include "vorn_ext/cli_doc/completion.h"

namespace vorn_ext::cli_doc::completion {
namespace {

// VORN_FIXTURES has to be a string literal, since the compiler joins it to the next literal. The
// path climbs out of that directory to reach the driver script.
const char* const DRIVER = VORN_FIXTURES "/../vorn_ext/cli_doc/live_completion.sh";

// The process id in the file name keeps test processes that run at the same time from overwriting
// each other's script.
void complete_live(const std::string& shell, Shell kind) {
  const std::string path = ::testing::TempDir() + "cli_doc_live_" + shell + "_" + std::to_string(getpid());
  // The stream is a temporary, destroyed at the end of this statement, so the script is flushed
  // and closed before bash opens it.
  std::ofstream(path, std::ios::binary) << generate(testing::sample(), kind);
  const int status = std::system(("bash " + std::string(DRIVER) + " " + shell + " " + path).c_str());
  // Removed before the checks, because a failed ASSERT or a skip returns from the function at once
  // and would leave the file behind.
  std::remove(path.c_str());
  // The exit status has a meaning only after a normal exit, so a driver killed by a signal fails
  // here.
  ASSERT_TRUE(WIFEXITED(status));
  const int code = WEXITSTATUS(status);
  if (code == 77) GTEST_SKIP() << shell << " or tmux is not installed (scripts/setup.sh installs them)";
  EXPECT_EQ(code, 0) << shell << " did not complete; see the screen above";
}

// Choices whose help holds a colon: zsh offers them after the long and the
// short spelling, and the help does not end the option's action early.
void complete_described_choices(const std::string& shell, Shell kind) {
  ArgSpec level = ArgSpec::option("level").value(ValueHint::of_choices(
      {{"low", "Level: quiet [x]"}, {"high", "as in `a:b` \"$HOME\""}}));
  level.short_ = U'l';
  const CommandSpec spec = CommandSpec::new_("mytool").args({level});
  const std::string path = ::testing::TempDir() + "cli_doc_live_choices_" + shell + "_" + std::to_string(getpid());
  std::ofstream(path, std::ios::binary) << generate(spec, kind);
  // The single quotes keep the spaces, "(", "|" and "$" from the shell that std::system starts, so
  // five whole arguments follow the path.
  const std::string command = "bash " + std::string(DRIVER) + " " + shell + " " + path +
                              " mytool 'mytool --level hi' 'mytool --level high( |$)' 'mytool -l lo' 'mytool -l low( |$)'";
  const int status = std::system(command.c_str());
  std::remove(path.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  const int code = WEXITSTATUS(status);
  if (code == 77) GTEST_SKIP() << shell << " or tmux is not installed (scripts/setup.sh installs them)";
  EXPECT_EQ(code, 0) << shell << " did not complete; see the screen above";
}

TEST(CompletionLive, Bash) { complete_live("bash", Shell::Bash); }
TEST(CompletionLive, Zsh) { complete_live("zsh", Shell::Zsh); }
TEST(CompletionLive, Fish) { complete_live("fish", Shell::Fish); }
TEST(CompletionLive, DescribedChoicesBash) { complete_described_choices("bash", Shell::Bash); }
TEST(CompletionLive, DescribedChoicesZsh) { complete_described_choices("zsh", Shell::Zsh); }
TEST(CompletionLive, DescribedChoicesFish) { complete_described_choices("fish", Shell::Fish); }

}  // namespace
}  // namespace vorn_ext::cli_doc::completion
