// Helpers shared by the C++ tests: consoles that read nothing from the process,
// fixture files and golden comparison, golden tables, plain-text renders and a
// region sink that records what it is told.
//
// Fixtures live below tests/fixtures (the VORN_FIXTURES definition of the test
// executables). A golden file holds the expected output followed by one
// newline; with VORN_UPDATE_GOLDEN set in the environment the comparison writes
// the actual output instead, to regenerate the files after a deliberate change.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/console.h"
#include "vorn/protocol/region.h"
#include "vorn/protocol/renderable.h"
#include "vorn/segment.h"
#include "vorn/utf8.h"

namespace vorn::testing {

// ---- Consoles ----

// A process environment with no variables, no terminal and no window size.
inline BuildEnvironment empty_environment() {
  BuildEnvironment env;
  env.getenv = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  env.stdout_is_terminal = [] { return false; };
  env.window_size = []() -> std::optional<ConsoleSize> { return std::nullopt; };
  return env;
}

// The console `builder` describes, built against empty_environment, so that
// renders depend only on what the test asks for. Unset, the width is 80, the
// height 25, there are no colours and the console is not a terminal.
inline Console detached_console(ConsoleBuilder builder) {
  if (!builder.width) builder.width = 80;
  if (!builder.height) builder.height = 25;
  if (!builder.color_system) builder.color_system = std::optional<ColorSystem>();
  if (!builder.is_terminal) builder.is_terminal = false;
  return builder.build_with(empty_environment());
}

// A detached console `width` cells wide and 25 lines high; colours only when
// `colors` names a system.
inline Console detached_console(std::size_t width, std::optional<ColorSystem> colors = std::nullopt) {
  ConsoleBuilder b;
  b.width = width;
  b.color_system = colors;
  return detached_console(std::move(b));
}

// The detached console of the layout tests: no colours, 80x25 by default.
inline Console make_console(std::size_t width = 80, std::size_t height = 25,
                            bool ascii_only = false, bool legacy = false) {
  ConsoleBuilder b;
  b.width = width;
  b.height = height;
  b.ascii_only = ascii_only;
  b.legacy_windows = legacy;
  return detached_console(std::move(b));
}

// ---- Renders ----

inline ConsoleOptions options_at(const Console& console, std::size_t width) {
  return console.options().update_width(width);
}

inline std::string plain(const std::vector<Segment>& segments) {
  return Console::segments_to_plain(segments);
}

inline std::string render_plain(const Renderable& r, const Console& console, std::size_t width) {
  return plain(r.vorn_render(console, options_at(console, width)));
}

// Content that draws the segments it is given; streamed, it hands them over
// one at a time.
class GivenSegments final : public Renderable {
 public:
  explicit GivenSegments(std::vector<Segment> segments) : segments_(std::move(segments)) {}
  std::vector<Segment> vorn_render(const Console&, const ConsoleOptions&) const override { return segments_; }
  void vorn_render_stream(const Console&, const ConsoleOptions&, SegmentSink& sink) const override {
    for (Segment s : segments_) sink.write(std::span<Segment>(&s, 1));
  }

 private:
  std::vector<Segment> segments_;
};

// Contents whose lines are cut in every way a stream can cut them: line
// breaks inside segments, empty and control segments, nothing or only empty
// text, lines wider than the room.
inline std::vector<std::vector<Segment>> line_cut_contents() {
  const Style red = Style::parse("red").value();
  return {
      {},
      {Segment("")},
      {Segment(""), Segment("")},
      {Segment("a"), Segment::line(), Segment("b")},
      {Segment("a\nbc\n", red), Segment("d"), Segment::line()},
      {Segment("a"), Segment::line(), Segment(""), Segment::line(), Segment("")},
      {Segment::line(), Segment::line()},
      {Segment::make_control("\x1b[1m"), Segment("x"), Segment::line(), Segment::make_control("")},
      {Segment::make_control("\x1b[1m")},
      {Segment("a line far wider than the room it is given"), Segment::line(), Segment("short")},
  };
}

// ---- Files and golden output ----

// The bytes of the file, or "" when it cannot be read.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The path of a fixture given relative to tests/fixtures.
inline std::string fixture_path(std::string_view fixture) {
  return std::string(VORN_FIXTURES) + "/" + std::string(fixture);
}

// Compares `actual` with the golden file `fixture` (relative to tests/fixtures),
// which holds it followed by one newline, or exactly it when `final_newline` is
// false. On a difference the test fails showing the actual output, which is
// also left in the test's scratch directory for inspection.
inline void expect_golden_file(std::string_view fixture, const std::string& actual,
                               bool final_newline = true) {
  const std::string path = fixture_path(fixture);
  const std::string want = final_newline ? actual + "\n" : actual;
  if (std::getenv("VORN_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary) << want;
    return;
  }
  if (read_file(path) != want) {
    std::string scratch(fixture);
    for (char& c : scratch) {
      if (c == '/') c = '-';
    }
    std::ofstream(::testing::TempDir() + scratch, std::ios::binary) << want;
    ADD_FAILURE() << "golden " << fixture << " differs; actual:\n" << actual;
  }
}

// The layout tests' goldens: tests/fixtures/layout/<name>.txt.
inline void expect_golden(const std::string& name, const std::string& actual) {
  expect_golden_file("layout/" + name + ".txt", actual);
}

// ---- Golden tables ----
// Tab-separated lines whose fields escape tabs, newlines and other characters
// with a backslash.

// The text of one escaped field: \t and \n are a tab and a newline, \xHH is the
// character U+00HH (as UTF-8), and a backslash before anything else stands for
// that character.
inline std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    if (c == 't') {
      out += '\t';
    } else if (c == 'n') {
      out += '\n';
    } else if (c == 'x' && i + 2 < s.size()) {
      const int cp = std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16);
      utf8::append(out, static_cast<char32_t>(cp));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// The fields of a table line, split at every tab.
inline std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

// Each line of `text` after `prefix` (blank lines too), as a quote or a list
// item holds it in Markdown.
inline std::string prefixed(const std::string& text, const std::string& prefix) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t nl = text.find('\n', at);
    out += prefix + text.substr(at, nl == std::string::npos ? std::string::npos : nl + 1 - at);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return out;
}

// The lines of a plain render, each without its trailing blanks.
inline std::vector<std::string> output_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from <= out.size()) {
    std::size_t at = out.find('\n', from);
    if (at == std::string::npos) at = out.size();
    std::string line = out.substr(from, at - from);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(std::move(line));
    from = at + 1;
  }
  return lines;
}

// ---- Regions ----

// Records enter/exit order for region tests.
class RecordingSink final : public RegionSink {
 public:
  RegionId enter(const RegionInfo& info) override {
    infos.push_back(info);
    events.push_back("enter " + std::to_string(next));
    return next++;
  }
  void exit(RegionId id) override { events.push_back("exit " + std::to_string(id)); }

  std::vector<RegionInfo> infos;
  std::vector<std::string> events;
  RegionId next = 1;
};

}  // namespace vorn::testing

// The extension library's tests: the same helpers, and goldens in
// tests/fixtures/vorn_ext/<name>.txt that hold the output exactly.
namespace vorn_ext::testing {

using vorn::testing::make_console;
using vorn::testing::options_at;
using vorn::testing::plain;
using vorn::testing::read_file;

inline void expect_golden(const std::string& name, const std::string& actual) {
  vorn::testing::expect_golden_file("vorn_ext/" + name + ".txt", actual, false);
}

}  // namespace vorn_ext::testing
