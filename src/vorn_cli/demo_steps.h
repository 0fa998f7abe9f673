#pragma once
// What the demo tour's sections share: the tour state, the step announcer
// with its pause, the printer, the example runner and the sample files.
// Internal to the demo (demo_tour.cpp and the section files).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/console.h"

namespace vorn {
class Renderable;
}  // namespace vorn

namespace vorn_cli::interrupt {
class Route;
}  // namespace vorn_cli::interrupt

namespace vorn_cli::demo {

// Ends the tour: the reader of standard output went away (no failure: the
// tour ends with 0), or a failure reported as "demo: {}" (status 3).
struct Stop {
  std::optional<std::string> failure;
};

// Thrown by the steps: a failure of the tour with its text.
[[noreturn]] void fail(std::string text);

class Tour {
 public:
  Tour(vorn::Console console, bool no_color, double delay, const interrupt::Route& route, std::string directory);

  // The pause, then a rule titled `title`.
  void section(std::string_view title);
  // The text without a style on the demo console.
  void plain(std::string_view text);
  void print(const vorn::Renderable& r);
  // An example this build cannot run: its command line, then what is missing.
  void lacking(std::string_view display, const std::string& message);
  // Runs one example: "$ vorn {display}", then `words` with --no-pager,
  // --no-config (unless the words name --config) and, with colour off,
  // --no-color in front, parsed and run in this process. A parse error or a
  // non-zero status ("example failed: {display}") stops the tour.
  void command(std::string_view display, std::vector<std::string> words);

  // The sample path of a file name: the tour's directory joined with it.
  std::string sample(std::string_view name) const;
  // Writes a sample file whole (replacing it); a failure stops the tour.
  void write_sample(std::string_view name, std::string_view bytes) const;
  // Sleeps, ending the tour at Ctrl+C (vorn::interrupt::Interrupted).
  void sleep(std::chrono::milliseconds duration) const;

  const vorn::Console& console() const { return console_; }
  bool no_color() const { return no_color_; }
  const std::string& directory() const { return directory_; }

 private:
  void pause();

  vorn::Console console_;
  bool no_color_;
  double delay_;
  const interrupt::Route& route_;
  std::string directory_;
};

// The workflows section: sample files, then its titled steps.
void workflows(Tour& tour);
// The art section: a banner, then the image examples on pictures it draws.
void art(Tour& tour);

}  // namespace vorn_cli::demo
