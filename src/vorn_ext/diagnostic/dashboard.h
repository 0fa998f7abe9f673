// vorn_ext::dashboard: a summary of many diagnostics.
//
// Drawn top to bottom: a summary line ("2 errors, 1 warning in 3 files"), a
// "Top codes" table of the most frequent codes, then every diagnostic as one
// row (position, level[code], message) under a header per file. A minimum
// level hides the less severe diagnostics from all three; a diagnostic
// without a level counts and draws as an error. The dashboard only reads its
// diagnostics; every render recomputes the groups and counts.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn/table.h"
#include "vorn_ext/diagnostic/diagnostic.h"
#include "vorn_ext/diagnostic/hyperlink.h"

namespace vorn_ext::dashboard {

using diagnostic::Diagnostic;
using diagnostic::Level;
using diagnostic::Location;
using diagnostic::hyperlink::Hyperlinker;

class DiagnosticsDashboard final : public vorn::Renderable {
 public:
  DiagnosticsDashboard() = default;
  DiagnosticsDashboard(std::vector<Diagnostic> diagnostics, std::size_t top_codes, std::optional<Level> min_level)
      : diagnostics(std::move(diagnostics)), top_codes(top_codes), min_level(min_level) {}

  std::vector<Diagnostic> diagnostics;
  std::optional<Hyperlinker> hyperlinker;  // none: file locations are not linked
  std::size_t top_codes = 5;               // rows of the codes table; 0 hides it
  std::optional<Level> min_level;          // none: every level is shown

  DiagnosticsDashboard with_hyperlinker(Hyperlinker linker) &&;

  // Whether the diagnostic passes min_level (an unset level always does).
  bool shown(const Diagnostic& d) const;
  // Shown diagnostics per level, most severe first, only levels that occur.
  std::map<Level, std::size_t> counts() const;
  // full: the hyperlinker's "path:line:column" text; else only the position
  // ("line:column", "line" or "-"), linked to the file when it has a URL.
  vorn::Text location_text(const Location& location, bool full) const;
  // The "Top codes" table, or none when no shown diagnostic has a code or
  // top_codes is 0.
  std::optional<vorn::Table> codes_table(const vorn::Console& console) const;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
};

}  // namespace vorn_ext::dashboard
