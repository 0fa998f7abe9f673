#pragma once
// vorn_ext::fidelity: how much of the rendered output a destination may show,
// from ASCII text only up to colour with animation; choosing a level from
// facts or from a console, lowering segments to a level, and the Degrade
// renderable that draws any renderable at a given or chosen level. Nothing here
// fails.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/protocol/renderable.h"

namespace vorn_ext::fidelity {

// Ordered from the plainest to the fullest.
enum class Fidelity { Ascii, Plain, Styled, Vorn, Animated };

// The text names in level order.
inline constexpr std::array<std::string_view, 5> FIDELITY_LEVELS = {"ascii", "plain", "styled",
                                                                    "vorn", "animated"};
// "ascii", "plain", "styled", "vorn" or "animated".
std::string_view fidelity_name(Fidelity level);

struct FidelityFacts;

// Where the facts of a level choice come from.
class FidelitySource {
 public:
  virtual ~FidelitySource() = default;
  virtual FidelityFacts facts() const = 0;
};

struct FidelityFacts final : FidelitySource {
  bool unicode = false;
  bool color = false;
  bool interactive = false;
  bool animation = false;

  FidelityFacts() = default;
  FidelityFacts(bool unicode, bool color, bool interactive, bool animation)
      : unicode(unicode), color(color), interactive(interactive), animation(animation) {}
  FidelityFacts facts() const override { return *this; }
};

struct FidelityLimits {
  bool allow_animation = true;
  std::optional<Fidelity> ceiling;
  std::optional<Fidelity> floor;  // applied last: wins over the ceiling
};

// The fullest level the facts allow (ascii without unicode; styled or plain
// without colour, by interactivity; animated or vorn with both), lowered to
// the ceiling, then raised to the floor.
Fidelity select(const FidelitySource& source, const FidelityLimits& limits);
// select with facts from the console's render environment when it has one
// (animation counts as available), else from its own settings.
Fidelity for_console(const vorn::Console& console, const FidelityLimits& limits);

// The segments lowered to `level`, reusing their storage: ascii strips styles
// and controls and replaces non-ASCII text (ascii_text); plain strips styles
// and controls; styled strips colours; vorn and animated change nothing.
std::vector<vorn::Segment> degrade_segments(std::vector<vorn::Segment> segments, Fidelity level);

// Each non-ASCII character replaced by its ASCII look-alike (box drawing, block
// elements, arrows, marks...) padded with spaces to its cell width, or by "?"
// once per cell (so zero-width characters disappear).
std::string ascii_text(std::string_view text);

// The style's attributes (each in its on, off or unset state) and link,
// without colours, background and metadata.
vorn::Style style_without_color(const vorn::Style& style);

// Draws the inner renderable lowered to a fixed level, or to the level
// for_console chooses at each render.
class Degrade final : public vorn::Renderable {
 public:
  Degrade(std::shared_ptr<const vorn::Renderable> inner, std::optional<Fidelity> level,
          FidelityLimits limits = {})
      : inner_(std::move(inner)), level_(level), limits_(limits) {}

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console,
                            const vorn::ConsoleOptions& options) const override;

 private:
  std::shared_ptr<const vorn::Renderable> inner_;
  std::optional<Fidelity> level_;
  FidelityLimits limits_;
};

}  // namespace vorn_ext::fidelity
