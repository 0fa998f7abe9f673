#pragma once
// Options of the text diff and the ANSI explainer.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn_cli/family.h"

namespace vorn_ext::qa::bench {
struct Row;
}

namespace vorn_cli::tools {

struct ToolOptions {
  bool side_by_side = false;
  std::optional<std::uint64_t> context;
  std::optional<std::string> language;
  bool ansi_inline = false;
  bool escapes_only = false;

  // --context N, --language NAME and the switches --side-by-side,
  // --ansi-inline, --escapes-only.
  OptionOutcome parse_option(std::string_view word, const std::string* next);
  // The first text-diff option given: --side-by-side, --context, --language.
  std::optional<std::string_view> diff_option() const;
};

// The explanation of the ANSI escape sequences of one text: a table of the
// sequences with their meanings, or the text with each sequence replaced by
// its meaning (inline); only the escape sequences with `escapes_only`. It
// measures as the full width offered. The tokens are kept compact (the text
// and where each token starts), so a large input is shown in memory
// proportional to it.
class Explained final : public vorn::Renderable {
 public:
  Explained(std::string_view text, bool inline_mode, bool escapes_only);
  Explained(const Explained&) = delete;
  Explained& operator=(const Explained&) = delete;
  ~Explained() override;

  bool inline_mode() const { return inline_; }
  bool escapes_only() const { return escapes_only_; }

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
  bool inline_ = false;
  bool escapes_only_ = false;
};

// The explanation of `text` with --ansi-inline and --escapes-only. Never fails:
// every text can be explained.
std::unique_ptr<Explained> ansi_explain(const ToolOptions& options, std::string_view text);

// What `bench_dispatch` made of a command line.
struct BenchOutcome {
  enum class Kind : std::uint8_t {
    NotMine,  // the command word is not bench
    Done,     // ran to its end: status 0
    Usage,    // `message`, a usage failure (the driver adds " (try --help)")
    Ended,    // failed with `status` (3 or 5), its report already written
  };
  Kind kind = Kind::NotMine;
  std::string message;
  std::uint8_t status = 0;
};

// `vorn bench compare BASELINE CANDIDATE [--threshold PCT] [--width N]`, given
// every word of the command line: reads both runs (a run file, or a benchmark
// harness's result directory), prints their comparison table and fails with
// the gate status 5 ("benchmark regression", after the table) when a
// benchmark regressed, or the input status 3 ("cannot read benchmark run {}:
// {}") when a run cannot be read. Reads no configuration.
BenchOutcome bench_dispatch(std::span<const std::string> words);

// Rows whose baseline mean is not above zero cannot be measured relative to
// it: a change between the means becomes an infinite change, and a regression
// or an improvement when it lies outside the combined spread.
void flag_changes_from_zero(std::vector<vorn_ext::qa::bench::Row>& rows);

}  // namespace vorn_cli::tools
