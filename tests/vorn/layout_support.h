// Shared helpers of the layout renderable tests: a fixed console, plain-text
// renders and golden-file comparison.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "vorn/console.h"
#include "vorn/protocol.h"
#include "vorn/segment.h"

namespace vorn::testing {

// An 80x25 console (or the given size) that reads nothing from the process.
inline Console make_console(std::size_t width = 80, std::size_t height = 25,
                            bool ascii_only = false, bool legacy = false) {
  ConsoleBuilder b;
  b.width = width;
  b.height = height;
  b.color_system = std::optional<ColorSystem>();
  b.is_terminal = false;
  b.ascii_only = ascii_only;
  b.legacy_windows = legacy;
  BuildEnvironment env;
  env.getenv = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  env.stdout_is_terminal = [] { return false; };
  env.window_size = []() -> std::optional<ConsoleSize> { return std::nullopt; };
  return b.build_with(env);
}

inline ConsoleOptions options_at(const Console& console, std::size_t width) {
  return console.options().update_width(width);
}

inline std::string plain(const std::vector<Segment>& segments) {
  return Console::segments_to_plain(segments);
}

inline std::string render_plain(const Renderable& r, const Console& console, std::size_t width) {
  return plain(r.vorn_render(console, options_at(console, width)));
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Compares against tests/fixtures/layout/<name>.txt (the file ends with one
// newline that the render does not have).
inline void expect_golden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(VORN_FIXTURES) + "/layout/" + name + ".txt";
  const std::string want = read_file(path);
  if (want != actual + "\n") {
    // Leave the render beside the test's scratch files for inspection.
    std::ofstream(::testing::TempDir() + "layout-" + name + ".txt", std::ios::binary)
        << actual << "\n";
    ADD_FAILURE() << "golden " << name << " differs; actual:\n" << actual;
  }
}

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
