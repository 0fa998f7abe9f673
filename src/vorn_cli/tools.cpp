#include "vorn_cli/tools.h"

namespace vorn_cli::tools {

OptionOutcome ToolOptions::parse_option(std::string_view word, const std::string* next) {
  if (word == "--context") {
    const std::optional<std::uint64_t> n = next ? parse_unsigned(*next) : std::nullopt;
    if (!n) return OptionOutcome::failed("--context requires a number of lines");
    context = *n;
    return OptionOutcome::taken(2);
  }
  if (word == "--language") {
    if (!next) return OptionOutcome::failed("--language requires a name");
    language = *next;
    return OptionOutcome::taken(2);
  }
  bool* flag = word == "--side-by-side"  ? &side_by_side
               : word == "--ansi-inline" ? &ansi_inline
               : word == "--escapes-only" ? &escapes_only
                                          : nullptr;
  if (!flag) return OptionOutcome::not_ours();
  *flag = true;
  return OptionOutcome::taken(1);
}

std::optional<std::string_view> ToolOptions::diff_option() const {
  if (side_by_side) return "--side-by-side";
  if (context) return "--context";
  if (language) return "--language";
  return std::nullopt;
}

}  // namespace vorn_cli::tools
