// vorn_diagram::graphviz: DOT text to SVG through Graphviz's `dot` program.
//
// The child is untrusted and unreliable: the DOT text sent, the SVG and error
// text kept and the time waited are bounded; three threads do the pipe work
// while the calling thread polls the child every 10 ms, and kills and reaps it
// at the time-out. The child runs with Graphviz's restricted file access
// (SERVER_NAME set, GV_FILE_PATH removed), so DOT text cannot make it read
// local files (`image`, `shapefile`, `imagepath`, `fontpath`) into the SVG.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vorn/result.h"

namespace vorn_diagram::graphviz {

struct GraphvizOptions {
  std::string program = "dot";
  std::chrono::nanoseconds timeout = std::chrono::seconds(20);
  std::size_t max_input = 262144;
  std::size_t max_output = 16777216;
};

class GraphvizError {
 public:
  enum class Kind : std::uint8_t { NotFound, TooLarge, OutputTooLarge, Timeout, Failed, Io };

  static GraphvizError not_found(std::string program);
  static GraphvizError too_large(std::size_t size, std::size_t limit);
  static GraphvizError output_too_large(std::size_t limit);
  static GraphvizError timed_out(std::chrono::nanoseconds timeout);
  static GraphvizError failed(std::string detail);
  static GraphvizError io(std::string detail);

  Kind kind() const { return kind_; }
  // "`{program}` is not installed", "the graph is {} bytes, more than
  // Graphviz's {}", "Graphviz wrote more than {} bytes", "Graphviz did not
  // finish within {} s", "Graphviz failed: {}" or "Graphviz could not run: {}".
  const std::string& message() const { return message_; }

 private:
  GraphvizError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_;
  std::string message_;
};

// Runs `options.program -Tsvg` with `dot_text` on its standard input and
// returns its standard output when it exits with status 0 and writes valid
// UTF-8 within the limit. Blocks until the child has exited or been killed;
// safe to call from several threads at once.
vorn::Result<std::string, GraphvizError> render_svg(std::string_view dot_text, const GraphvizOptions& options = {});

}  // namespace vorn_diagram::graphviz
