#pragma once
// vorn_ext::target: explicit, deterministic output destinations, and the
// resolution of render capabilities from observed facts and overrides.
//
// A RenderTarget detects nothing: it describes its destination (kind, size,
// colour system, interactivity, Unicode, hyperlinks, Sixel, the named styles
// its console starts with, an optional code highlighter), builds an engine
// console configured exactly for it and renders any renderable for it to
// segments, text or a Frame. The console carries the target as its render
// environment, so capability-aware renderables see the target's answers.
// Nothing here fails: a target of width or height 0 renders nothing.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/color.h"
#include "vorn/protocol/environment.h"
#include "vorn/protocol/highlight.h"
#include "vorn/protocol/renderable.h"
#include "vorn/theme.h"

namespace vorn {
class Console;
}  // namespace vorn

namespace vorn_ext::frame {
class Frame;
}  // namespace vorn_ext::frame

namespace vorn_ext::target {

using vorn::SixelSupport;
using vorn::TargetCapabilities;

enum class TargetKind : std::uint8_t { Terminal, PlainStream, Capture, Html, Svg, Custom };

// "terminal", "plain_stream", "capture", "html", "svg", "custom".
std::string_view kind_name(TargetKind kind);
// "unsupported", "inferred", "confirmed".
std::string_view sixel_name(SixelSupport sixel);

class RenderTarget final : public vorn::RenderEnvironment {
 public:
  TargetKind kind = TargetKind::Capture;
  std::size_t width = 80;
  std::size_t height = 25;
  // Absent: the destination shows no colour.
  std::optional<vorn::ColorSystem> color_system = vorn::ColorSystem::Truecolor;
  SixelSupport sixel = SixelSupport::Unsupported;
  bool interactive = false;
  bool unicode = true;
  bool hyperlinks = true;
  // The complete set of named styles the target's console starts with (it
  // replaces the default theme).
  vorn::Theme theme = vorn::Theme::default_shared();
  std::optional<vorn::CodeHighlighting> code_highlighting;

  // The seven capability fields.
  TargetCapabilities capabilities() const override;

  // A new console for this target: its size, colour system (none means no
  // colour and no-colour on), terminal flag = interactive, emoji = unicode,
  // ASCII-only = !unicode, no automatic highlighting, safe box characters, the
  // target's styles as its theme, this target as its render environment and
  // its code highlighting.
  vorn::Console console() const;
  // The renderable rendered on this target's own console.
  std::vector<vorn::Segment> segments(const vorn::Renderable& renderable) const;
  // Rendered on `console` at this target's size, then filtered for the target:
  // control segments dropped unless interactive, links dropped without
  // hyperlinks. Nothing when the width or height is 0.
  std::vector<vorn::Segment> segments_on(const vorn::Console& console,
                                         const vorn::Renderable& renderable) const;
  // The output text as this target's console writes it.
  std::string text(const vorn::Renderable& renderable) const;
  // The frame of the rendered segments.
  frame::Frame frame(const vorn::Renderable& renderable) const;
};

// Where a resolved capability came from.
enum class CapabilityOrigin : std::uint8_t { Configured, Detected, Inferred, Default };

// "Configured", "Detected", "Inferred", "Default".
std::string_view origin_name(CapabilityOrigin origin);

// What was observed of a destination.
struct TargetFacts {
  std::optional<std::size_t> width;
  std::optional<std::size_t> height;
  bool is_terminal = false;
  bool unicode = true;
  bool hyperlinks = false;
  SixelSupport sixel = SixelSupport::Unsupported;
  std::optional<vorn::ColorSystem> color_system;
};

// What was configured; every field optional. `color_system` present but empty
// means "configured as no colour".
struct TargetOverrides {
  std::optional<std::size_t> width;
  std::optional<std::size_t> height;
  std::optional<std::optional<vorn::ColorSystem>> color_system;
  std::optional<bool> interactive;
  std::optional<bool> unicode;
  std::optional<bool> hyperlinks;
  std::optional<SixelSupport> sixel;
};

struct DetectedCapabilities {
  TargetCapabilities capabilities;
  // (capability name, origin) in resolution order: width, height,
  // color_system, interactive, unicode, hyperlinks, sixel.
  std::vector<std::pair<std::string_view, CapabilityOrigin>> origins;
};

// Overrides first, then facts; width 80 and height 25 when neither gives one.
DetectedCapabilities resolve_capabilities(const TargetFacts& facts,
                                          const TargetOverrides& overrides);

}  // namespace vorn_ext::target
