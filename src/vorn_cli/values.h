#pragma once
// Parsers of single option values, and the checks that run once the options
// record exists (line ranges, panel labels, text-stage placement).

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/result.h"
#include "vorn_cli/options.h"

namespace vorn::syntax {
class Syntax;
}

namespace vorn_cli {

// A box set by name (ASCII case ignored); none for "none"; an error listing
// the 19 names otherwise.
vorn::Result<std::optional<vorn::Box>, std::string> parse_box(std::string_view text);
// 1, 2 or 4 comma-separated unsigned integers.
vorn::Result<vorn::PaddingSizes, std::string> parse_padding(std::string_view text);
vorn::Result<ImageMode, std::string> parse_image_mode(std::string_view text);
// default, checkerboard or #RRGGBB; none otherwise (the caller words the error).
std::optional<ImageBackdrop> parse_image_backdrop(std::string_view text);
vorn::Result<MermaidBackend, std::string> parse_mermaid_backend(std::string_view text);
// Applies --machine-json or --report VALUE to the slot; other words change
// nothing.
std::optional<std::string> apply_report_option(ReportFormat& slot, std::string_view word,
                                               const std::string* value);

// The line range of --head or --tail for `text`, none for all lines.
vorn::Result<std::optional<LineRange>, std::string> line_range(const SourceOptions& source,
                                                                std::string_view text);
// The source view of `code`: --lexer, else `language`; line numbers, guides,
// word wrap unless --no-wrap; the line range.
vorn::Result<std::unique_ptr<vorn::syntax::Syntax>, std::string> source_syntax(
    const SourceOptions& source, std::string code, std::string_view language);
// The panel title, then the caption, must parse as markup.
std::optional<std::string> validate_labels(const Cli& cli);
// --filter, --highlight and --transform only work on text, print, syntax and
// inspect.
std::optional<std::string> transform_misplaced_in(const Cli& cli, RenderMode mode);

}  // namespace vorn_cli
