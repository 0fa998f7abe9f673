#pragma once
// Options of the text diff and the ANSI explainer.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/protocol/renderable.h"
#include "vorn_cli/family.h"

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

// The explanation of the ANSI escape sequences of `text`: a table, or the
// text with each sequence replaced by its meaning (--ansi-inline); only the
// escape sequences with --escapes-only. Never fails.
std::unique_ptr<vorn::Renderable> ansi_explain(const ToolOptions& options, std::string_view text);

}  // namespace vorn_cli::tools
