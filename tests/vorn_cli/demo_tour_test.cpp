// The demo tour's options, its section list and the art section without a
// terminal, as golden files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "run_support.h"
#include "vorn/console.h"
#include "vorn/interrupt.h"
#include "vorn_cli/demo_steps.h"
#include "vorn_cli/demo_tour.h"
#include "vorn_cli/interrupt.h"

namespace vorn_cli::demo {
namespace {

using testing::run_words;
using Words = std::vector<std::string>;

void expect_golden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(VORN_FIXTURES) + "/cli/golden/" + name;
  if (std::getenv("VORN_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(want.str(), actual) << name;
}

TEST(DemoTour, Requested) {
  EXPECT_TRUE(requested(Words{"--demo"}));
  EXPECT_TRUE(requested(Words{"doctor", "--demo"}));
  EXPECT_FALSE(requested(Words{"--width", "--demo"}));
  EXPECT_FALSE(requested(Words{"--", "--demo"}));
  EXPECT_FALSE(requested(Words{"--demo-section", "core"}));
}

TEST(DemoTour, OptionMessages) {
  const std::string only =
      "vorn: demo accepts only --demo, --demo-list, --demo-section NAME, --demo-delay SECONDS, --no-color and "
      "--no-config; unexpected ";
  struct Case {
    Words argv;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"--demo", "--width", "80"}, 2, only + "--width\n"},
      {{"doctor", "--demo"}, 2, only + "doctor\n"},
      {{"--demo", "--demo-section"}, 2, "vorn: --demo-section requires core, workflows, art\n"},
      {{"--demo", "--demo-section", "Art"}, 2, "vorn: unknown demo section \"Art\"; choose core, workflows, art\n"},
      // A name that is not UTF-8 is shown as its text, an invalid byte as U+FFFD.
      {{"--demo", "--demo-section", "art\x9b\x1b[2J"}, 2,
       "vorn: unknown demo section \"art\uFFFD\\u{1b}[2J\"; choose core, workflows, art\n"},
      {{"--demo-list", "--demo"}, 2, "vorn: --demo-list cannot be combined with --demo or --demo-section\n"},
      {{"--demo-list", "--demo-delay", "abc"}, 2, "vorn: --demo-delay expects seconds between 0 and 60\n"},
  };
  for (const Case& c : cases) {
    const testing::RunResult r = run_words(c.argv);
    EXPECT_EQ(r.status, c.status) << c.argv.back();
    EXPECT_EQ(r.err, c.err);
  }
  for (std::string_view bad : {"60.5", "-1", "nan", "inf", "abc", ""}) {
    const testing::RunResult r = run_words({"--demo", "--demo-delay", std::string(bad), "--demo-section", "art"});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_EQ(r.err, "vorn: --demo-delay expects seconds between 0 and 60\n") << bad;
  }
  EXPECT_EQ(run_words({"--demo", "--demo-delay", "60", "--demo-section", "art"}).status, 0);
}

TEST(DemoTour, ListAndArtGolden) {
  ::setenv("COLUMNS", "80", 1);
  const testing::RunResult list = run_words({"--demo-list", "--no-color"});
  EXPECT_EQ(list.status, 0);
  expect_golden("demo_list.txt", list.out);
  const testing::RunResult art = run_words({"--demo", "--demo-section", "art"});
  EXPECT_EQ(art.status, 0) << art.err;
  EXPECT_EQ(art.err, "");
  expect_golden("demo_art.txt", art.out);
  // A second tour in the same process runs as the first.
  EXPECT_EQ(run_words({"--demo", "--demo-section", "art"}).out, art.out);
  ::unsetenv("COLUMNS");
}

// The example runner and the sample writer stop the tour with the failure's
// text; the parsed words carry the runner's own options.
TEST(DemoTour, ExampleFailuresStopTheTour) {
  const interrupt::Route route;
  vorn::ConsoleBuilder builder;
  builder.width = 80;
  Tour tour(builder.build(), true, 0, route, "/nonexistent-vorn-demo-dir");
  const auto failure = [&](auto step) -> std::string {
    try {
      step();
    } catch (const Stop& stop) {
      return stop.failure.value_or("<no failure>");
    }
    return "<no stop>";
  };
  // Run the steps with standard output in a file, as the examples print there.
  const testing::RunResult quiet = [&] {
    std::fflush(stdout);
    const int saved = ::dup(1), out = testing::temp_fd();
    ::dup2(out, 1);
    testing::RunResult r;
    r.err = failure([&] { tour.command("--bogus", {"--bogus"}); });
    r.out = failure([&] { tour.command("missing.json", {"/nonexistent-vorn-demo-dir/missing.json"}); });
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(out);
    return r;
  }();
  EXPECT_EQ(quiet.err, "unknown option \"--bogus\"");
  EXPECT_EQ(quiet.out, "example failed: missing.json");
  EXPECT_EQ(failure([&] { tour.write_sample("first.json", "{}"); }), "No such file or directory (os error 2)");
  EXPECT_EQ(tour.sample("first.json"), "/nonexistent-vorn-demo-dir/first.json");
}

// Ctrl+C while an example runs ends the tour as interrupted, even when the
// example, stopped by it, reports a failure of its own.
TEST(DemoTour, InterruptedExampleEndsTheTourAsInterrupted) {
  const interrupt::Route route;
  vorn::ConsoleBuilder builder;
  builder.width = 80;
  Tour tour(builder.build(), true, 0, route, "/nonexistent-vorn-demo-dir");
  std::fflush(stdout);
  const int saved = ::dup(1), out = testing::temp_fd();
  ::dup2(out, 1);
  const int saved_err = ::dup(2), err = testing::temp_fd();
  ::dup2(err, 2);
  interrupt::deliver();
  std::string ended = "<no stop>";
  try {
    tour.command("missing.json", {"/nonexistent-vorn-demo-dir/missing.json"});
  } catch (const vorn::interrupt::Interrupted&) {
    ended = "interrupted";
  } catch (const Stop& stop) {
    ended = stop.failure.value_or("<no failure>");
  }
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(saved, 1);
  ::dup2(saved_err, 2);
  for (int fd : {saved, out, saved_err, err}) ::close(fd);
  EXPECT_EQ(ended, "interrupted");
}

}  // namespace
}  // namespace vorn_cli::demo
