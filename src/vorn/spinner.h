// vorn::spinner: a named animation of short frames, shown one after another at
// a fixed interval. The frame for a moment is chosen from the time passed
// since the spinner was first rendered.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vorn/spinner_data.h"
#include "vorn/style.h"
#include "vorn/text.h"

namespace vorn {

class Spinner {
 public:
  // The named spinner's frames and interval; an unknown name gives "dots".
  // No text, no style, speed 1.0, not yet started.
  static Spinner create(std::string_view name);

  // Sets the text to markup(text), replacing any earlier text.
  Spinner text(std::string_view text) &&;

  // The text to show at `time` (seconds); the first render starts the clock.
  // A pending speed is applied here, continuing from the frame reached.
  Text render(double time);

  // A non-empty text replaces the text (through markup); a given style
  // replaces the style; a speed other than 0 is applied at the next render.
  void update(std::optional<std::string_view> text, std::optional<StyleType> style,
              std::optional<double> speed);

  std::span<const std::string_view> frames;
  // Milliseconds per frame at speed 1.
  double interval = 80.0;
  std::optional<Text> text_value;
  std::optional<StyleType> style;
  double speed = 1.0;
  std::optional<double> start_time;
  double frame_no_offset = 0.0;
  // 0 means no pending speed.
  double update_speed = 0.0;
};

namespace spinner {

using vorn::Spinner;

// The string parsed as console markup (no emoji replacement); invalid markup
// gives the string as plain text. Never fails.
Text markup(std::string_view text);

}  // namespace spinner

}  // namespace vorn
