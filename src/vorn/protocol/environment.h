// vorn::protocol, render environments: the capabilities assumed for an output
// target, and how a console is given the environment it renders for.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "vorn/color.h"

namespace vorn {

enum class SixelSupport { Unsupported, Inferred, Confirmed };

// The capabilities assumed for an output target.
struct TargetCapabilities {
  std::size_t width = 0;
  std::size_t height = 0;
  // Absent: the target shows no colour.
  std::optional<ColorSystem> color_system;
  SixelSupport sixel = SixelSupport::Unsupported;
  bool interactive = false;
  bool unicode = true;
  bool hyperlinks = true;

  bool operator==(const TargetCapabilities&) const = default;
};

// The output target a console renders for (implemented by render targets).
class RenderEnvironment {
 public:
  virtual ~RenderEnvironment() = default;
  virtual TargetCapabilities capabilities() const = 0;
};

// Accepts a render environment; the console implements it.
class ConsoleEnvironment {
 public:
  virtual ~ConsoleEnvironment() = default;
  // Replaces the previous environment.
  virtual void set_render_environment(std::shared_ptr<const RenderEnvironment> environment) = 0;
};

namespace protocol {

using vorn::ConsoleEnvironment;
using vorn::RenderEnvironment;
using vorn::TargetCapabilities;

}  // namespace protocol

}  // namespace vorn
