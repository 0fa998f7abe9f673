#pragma once
// vorn_ext::qa::matrix: the capability matrix check.
//
// Renders named fixtures under a list of capability profiles and checks each
// result against what the profile allows: no line wider than the width, no
// colour codes without colour, no OSC 8 hyperlinks without hyperlinks, no
// non-ASCII characters without Unicode glyphs. The report holds one cell per
// fixture and profile and draws itself as a table of pass and fail markers,
// a table of problems and a summary line. The same run can compare every
// cell's output with approved screenshot files.
//
// A fault thrown inside one cell becomes that cell's reason "panicked: {}";
// only the approval check's file-system errors end a run.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn/result.h"
#include "vorn_ext/a11y/policy.h"
#include "vorn_ext/capabilities.h"
#include "vorn_ext/qa/screenshot.h"

namespace vorn::json {
class Node;
}  // namespace vorn::json

namespace vorn_ext::qa::matrix {

struct CapabilityProfile {
  std::string name;
  // Only the colour depth, unicode and hyperlinks are consulted here.
  capabilities::CapabilityOverrides capabilities;
  std::optional<a11y::policy::AccessibilityPolicy> policy;

  // The sixteen standard profiles: the twelve "{16|256|truecolor}-{unicode|
  // ascii}-{links|nolinks}", then "dumb", "ci", "windows-terminal" and
  // "screen-reader".
  static std::vector<CapabilityProfile> standard();
};

// A named renderable factory; it gives a fresh renderable on every call.
struct Fixture {
  std::string name;
  std::function<std::shared_ptr<const vorn::Renderable>()> factory;
};

enum class CellState : std::uint8_t { Pass, Fail, Mismatch, Missing };

// "pass", "fail", "mismatch", "missing".
std::string_view state_name(CellState state);

struct Cell {
  std::string fixture;
  std::string profile;
  CellState state = CellState::Pass;
  // The reasons of a failed cell, in the order the checks found them.
  std::vector<std::string> reasons;
};

class MatrixReport final : public vorn::Renderable {
 public:
  std::vector<std::string> fixtures;
  std::vector<std::string> profiles;
  // Fixture-major: every profile of the first fixture, then the next.
  std::vector<Cell> cells;
  std::optional<screenshot::Outcome> approvals;
  std::size_t width = 0;

  // Every cell passed (true without cells).
  bool is_ok() const;
  // The cells that did not pass, in report order.
  std::vector<const Cell*> failures() const;

  // {"width","fixtures","profiles","cells"}, a cell {"fixture","profile",
  // "status","reasons"}, then "approvals" (the outcome) when checked.
  vorn::json::Node to_json() const;

  // The marker table (a "Profile" column and one column per fixture), the
  // problem table when something failed, and "{n fixtures} × {n profiles} at
  // width {w}: {p} passed, {f} failed".
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
};

// Renders every fixture under every profile at `width`; with a store, then
// checks the kept screenshots against it (its file-system error ends the run).
vorn::Result<MatrixReport, screenshot::FsError> run(std::span<const Fixture> fixtures,
                                                    std::span<const CapabilityProfile> profiles,
                                                    std::size_t width,
                                                    const screenshot::Approvals* approvals);

// run without a store; cannot fail.
MatrixReport regression(std::span<const Fixture> fixtures,
                        std::span<const CapabilityProfile> profiles, std::size_t width);

// Whether the text holds an SGR sequence whose parameters set a colour (30-49,
// 90-97 or 100-107).
bool has_color_codes(std::string_view text);

}  // namespace vorn_ext::qa::matrix
