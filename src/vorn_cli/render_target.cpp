/*
 * Turns a console's live settings into a set of capabilities and a render target. Facts read from
 * the console go through resolve_capabilities together with the overrides, and the origins of the
 * width and height are then corrected. Both ways of getting a target share one filling step, which
 * observes with no overrides.
 */
#include "vorn_cli/render_target.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "vorn/console.h"
#include "vorn_art/sixel.h"

namespace vorn_cli::render_target {

namespace {

// Asks standard output, descriptor 1, and needs both dimensions: a terminal that reports 80
// columns and 0 rows counts as unknown.
bool terminal_size_known() {
  struct winsize ws {};
  return ::ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0;
}

bool positive_variable(const char* name) {
  const char* v = std::getenv(name);
  return v && vorn::console::parse_dimension(v).has_value();
}

}  // namespace

vorn_ext::target::DetectedCapabilities observe(const vorn::Console& console,
                                               const vorn_ext::target::TargetOverrides& overrides) {
  vorn_ext::target::TargetFacts facts;
  facts.width = console.width();
  facts.height = console.height();
  facts.is_terminal = console.is_terminal();
  // No-colour wins over whatever colour system the console holds.
  facts.color_system = console.no_color() ? std::nullopt : console.color_system();
  facts.unicode = !console.ascii_only();
  facts.hyperlinks = console.is_terminal();
  // On a terminal, the environment's guess whether it shows Sixel images.
  facts.sixel = console.is_terminal() && vorn_art::sixel::is_probably_supported() ? vorn::SixelSupport::Inferred
                                                                                   : vorn::SixelSupport::Unsupported;
  vorn_ext::target::DetectedCapabilities detected = vorn_ext::target::resolve_capabilities(facts, overrides);
  const bool size_known = terminal_size_known();
  // Only the origin labels change here, not the sizes: with no override, COLUMNS unset and the
  // size query failing, the width keeps its value but is marked Default.
  for (auto& [name, origin] : detected.origins) {
    if (name == "width" && !overrides.width && !positive_variable("COLUMNS") && !size_known)
      origin = vorn_ext::target::CapabilityOrigin::Default;
    if (name == "height" && !overrides.height && !positive_variable("LINES") && !size_known)
      origin = vorn_ext::target::CapabilityOrigin::Default;
  }
  return detected;
}

namespace {

// The observed capabilities and the console's current theme into `target`,
// which starts as a default target (the default theme), so a console that
// keeps the default theme costs no second copy of it.
void observe_into(vorn_ext::target::RenderTarget& target, const vorn::Console& console) {
  const vorn::TargetCapabilities caps = observe(console, {}).capabilities;
  target.kind = caps.interactive ? vorn_ext::target::TargetKind::Terminal : vorn_ext::target::TargetKind::Capture;
  target.width = caps.width;
  target.height = caps.height;
  target.color_system = caps.color_system;
  target.unicode = caps.unicode;
  target.hyperlinks = caps.hyperlinks;
  target.sixel = caps.interactive ? caps.sixel : vorn::SixelSupport::Unsupported;
  target.interactive = caps.interactive;
  // Compares addresses, not contents: a separate theme object is copied even if it equals the
  // default.
  if (&console.theme() != &vorn::Theme::default_shared()) target.theme = console.theme();
}

}  // namespace

vorn_ext::target::RenderTarget observed_target(const vorn::Console& console) {
  vorn_ext::target::RenderTarget target;
  observe_into(target, console);
  return target;
}

// The target is filled once, before it is handed over, so a later change of the console's size or
// theme needs another call.
void attach(vorn::Console& console) {
  auto target = std::make_shared<vorn_ext::target::RenderTarget>();
  observe_into(*target, console);
  console.set_render_environment(std::move(target));
}

}  // namespace vorn_cli::render_target
