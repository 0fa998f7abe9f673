#pragma once
// vorn_ext::qa::fuzz invariants: what every generated renderable must do.
// A render must not fail, no line may be wider than the width unless the
// content cannot fit, a second render must give the same segments, and the
// measurement must agree with what is drawn; custom checks see the first
// render.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vorn {
struct Segment;
}  // namespace vorn

namespace vorn_ext::qa::fuzz {

struct Node;

// What a custom check sees: the case's node and its first render.
struct Rendered {
  const Node& node;
  std::span<const std::string> lines;
  std::span<const vorn::Segment> segments;
  std::size_t width;
};

// Nothing when the check passes, else its message.
using CheckFunction = std::function<std::optional<std::string>(const Rendered&)>;

struct CustomCheck {
  std::string name;
  CheckFunction check;
};

// An invariant broken by a case: its name and the message.
struct Broken {
  std::string invariant;
  std::string description;
  bool operator==(const Broken&) const = default;
};

struct Invariants {
  // Run in order after the built-in invariants.
  std::vector<CustomCheck> custom;
  bool no_panic = true;
  bool fits_width = true;
  bool deterministic = true;
  bool measure_bounds = true;

  // The first invariant `node` breaks at `width`, or nothing. Renders go
  // through a Probe of that width with the extended theme, Unicode and
  // hyperlinks on and truecolor; a failure of the renderable (or of a custom
  // check) is a broken invariant, never an error.
  std::optional<Broken> check(const Node& node, std::size_t width) const;
};

}  // namespace vorn_ext::qa::fuzz
