/*
 * Renders for an explicitly described destination and resolves capabilities from facts and
 * overrides. Rendering runs in one chain: console() builds an engine console from the target's
 * fields, segments_on renders on it and filters the result, and text() and frame() convert those
 * segments. resolve_capabilities is separate from that chain: it fills a capability record and
 * notes beside it where each answer came from.
 */
#include "vorn_ext/target.h"

#include <memory>

#include "vorn/console.h"
#include "vorn/segment.h"
#include "vorn_ext/frame.h"

namespace vorn_ext::target {

std::string_view kind_name(TargetKind kind) {
  switch (kind) {
    case TargetKind::Terminal: return "terminal";
    case TargetKind::PlainStream: return "plain_stream";
    case TargetKind::Capture: return "capture";
    case TargetKind::Html: return "html";
    case TargetKind::Svg: return "svg";
    case TargetKind::Custom: return "custom";
  }
  // Reached only when the value matches none of the enumerators, for instance after a cast from an
  // integer.
  return "custom";
}

std::string_view sixel_name(SixelSupport sixel) {
  switch (sixel) {
    case SixelSupport::Unsupported: return "unsupported";
    case SixelSupport::Inferred: return "inferred";
    case SixelSupport::Confirmed: return "confirmed";
  }
  return "unsupported";
}

std::string_view origin_name(CapabilityOrigin origin) {
  switch (origin) {
    case CapabilityOrigin::Configured: return "Configured";
    case CapabilityOrigin::Detected: return "Detected";
    case CapabilityOrigin::Inferred: return "Inferred";
    case CapabilityOrigin::Default: return "Default";
  }
  return "Default";
}

TargetCapabilities RenderTarget::capabilities() const {
  TargetCapabilities c;
  c.width = width;
  c.height = height;
  c.color_system = color_system;
  c.sixel = sixel;
  c.interactive = interactive;
  c.unicode = unicode;
  c.hyperlinks = hyperlinks;
  return c;
}

// Every call builds a new console from the current fields, so a change to the target shows up in
// the next console and not in one already handed out.
vorn::Console RenderTarget::console() const {
  vorn::ConsoleBuilder b;
  b.width = width;
  b.height = height;
  b.color_system = color_system;
  b.is_terminal = interactive;
  b.no_color = !color_system.has_value();
  b.emoji = unicode;
  b.highlight = false;
  b.legacy_windows = false;
  b.safe_box = true;
  b.ascii_only = !unicode;
  b.theme(theme);
  vorn::Console console = b.build();
  // The environment is a shared copy of the target, so the console may outlive this object and
  // keeps answering with the values it was built from.
  console.set_render_environment(std::make_shared<const RenderTarget>(*this));
  console.set_code_highlighting(code_highlighting);
  return console;
}

std::vector<vorn::Segment> RenderTarget::segments_on(const vorn::Console& console,
                                                     const vorn::Renderable& renderable) const {
  std::vector<vorn::Segment> out;
  // Returns before rendering, so the renderable is not called at all for a target without area.
  if (width == 0 || height == 0) return out;
  // The size comes from this target even when the caller passes a console of another size; the
  // other options stay those of that console.
  const vorn::ConsoleOptions options = console.options().update_dimensions(width, height);
  std::vector<vorn::Segment> rendered = renderable.vorn_render(console, options);
  out.reserve(rendered.size());
  for (vorn::Segment& s : rendered) {
    // Control segments carry terminal instructions rather than visible text, so they are kept only
    // for an interactive destination.
    if (s.control && !interactive) continue;
    // Only the link is cleared; the segment keeps its text and the rest of its style.
    if (!hyperlinks && s.style) s.style = s.style->update_link(std::nullopt);
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<vorn::Segment> RenderTarget::segments(const vorn::Renderable& renderable) const {
  return segments_on(console(), renderable);
}

std::string RenderTarget::text(const vorn::Renderable& renderable) const {
  const std::vector<vorn::Segment> rendered = segments(renderable);
  // The second console is built from the same fields as the one that rendered, so the segments are
  // written out under matching settings.
  return console().segments_to_string(rendered);
}

frame::Frame RenderTarget::frame(const vorn::Renderable& renderable) const {
  return frame::Frame::from_segments(segments(renderable));
}

DetectedCapabilities resolve_capabilities(const TargetFacts& facts,
                                          const TargetOverrides& overrides) {
  DetectedCapabilities out;
  TargetCapabilities& c = out.capabilities;
  auto& origins = out.origins;
  // The override is dereferenced once. For color_system that yields the inner optional, so an
  // override that is present but empty sets no colour and is still recorded as Configured.
  const auto pick = [&](std::string_view name, auto& field, const auto& override_value,
                        const auto& observed, CapabilityOrigin observed_origin) {
    if (override_value) {
      field = *override_value;
      origins.emplace_back(name, CapabilityOrigin::Configured);
    } else {
      field = observed;
      origins.emplace_back(name, observed_origin);
    }
  };
  // Sizes have a third step because the observed value may be absent. With an override of 100 and
  // an observed 120 the field becomes 100, Configured; with neither it takes the fallback,
  // Default.
  const auto size = [&](std::string_view name, std::size_t& field,
                        const std::optional<std::size_t>& configured,
                        const std::optional<std::size_t>& observed, std::size_t fallback) {
    if (configured) {
      field = *configured;
      origins.emplace_back(name, CapabilityOrigin::Configured);
    } else if (observed) {
      field = *observed;
      origins.emplace_back(name, CapabilityOrigin::Detected);
    } else {
      field = fallback;
      origins.emplace_back(name, CapabilityOrigin::Default);
    }
  };
  // The order of these calls is the order of the entries in origins. The names are stored as
  // views, which stay valid because they are string literals.
  size("width", c.width, overrides.width, facts.width, 80);
  size("height", c.height, overrides.height, facts.height, 25);
  pick("color_system", c.color_system, overrides.color_system, facts.color_system,
       CapabilityOrigin::Detected);
  pick("interactive", c.interactive, overrides.interactive, facts.is_terminal,
       CapabilityOrigin::Detected);
  pick("unicode", c.unicode, overrides.unicode, facts.unicode, CapabilityOrigin::Detected);
  pick("hyperlinks", c.hyperlinks, overrides.hyperlinks, facts.hyperlinks,
       CapabilityOrigin::Detected);
  // An inferred sixel answer keeps that origin instead of passing as Detected; an override still
  // wins and is recorded as Configured.
  pick("sixel", c.sixel, overrides.sixel, facts.sixel,
       facts.sixel == SixelSupport::Inferred ? CapabilityOrigin::Inferred
                                             : CapabilityOrigin::Detected);
  return out;
}

}  // namespace vorn_ext::target
