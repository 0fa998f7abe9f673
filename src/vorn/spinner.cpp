/*
 * Builds named spinners and picks the frame to show at a given time. create fills in the frames,
 * text and update set what goes with them, and render works out the frame from the elapsed time.
 * render also changes the spinner: it starts the clock and takes over a speed left by update.
 */
#include "vorn/spinner.h"

#include <cstdint>

#include "vorn/markup.h"
#include "vorn/numeric.h"

namespace vorn {

namespace spinner {

Text markup(std::string_view text) {
  VornResult<Text> parsed = vorn::markup::render(text);
  if (parsed.ok()) return std::move(parsed).value();
  return Text(text);
}

}  // namespace spinner

Spinner Spinner::create(std::string_view name) {
  std::optional<spinner_data::SpinnerEntry> entry = spinner_data::spinner_frames(name);
  // The table is generated with "dots" as its first entry.
  if (!entry) entry = spinner_data::table().front();
  Spinner s;
  s.frames = entry->frames;
  s.interval = entry->interval;
  return s;
}

Spinner Spinner::text(std::string_view text) && {
  text_value = spinner::markup(text);
  return std::move(*this);
}

Text Spinner::render(double time) {
  if (!start_time) start_time = time;
  // With an interval of 80 ms at speed 1, 0.2 s after the start gives 0.2 / 0.08 = 2.5, so frame
  // 2.
  const double frame_no = (time - *start_time) * speed / (interval / 1000.0) + frame_no_offset;
  std::string_view frame;
  if (!frames.empty()) {
    const auto count = static_cast<std::int64_t>(frames.size());
    std::int64_t index = saturating_cast<std::int64_t>(frame_no) % count;
    // A time before the start leaves a negative remainder; with 10 frames, -3 becomes 7.
    if (index < 0) index += count;
    frame = frames[static_cast<std::size_t>(index)];
  }
  if (update_speed != 0.0) {
    // Taking the current position as offset and restarting the clock keeps the animation from
    // jumping when the speed changes.
    frame_no_offset = frame_no;
    start_time = time;
    speed = update_speed;
    update_speed = 0.0;
  }
  if (text_value && !text_value->plain().empty()) {
    Text out;
    if (style && !text::is_falsy_style(*style)) {
      out.append(frame, *style);
    } else {
      out.append(frame);
    }
    out.append(" ");
    out.append_text(*text_value);
    return out;
  }
  Text out(frame);
  if (style) out.set_base_style(*style);
  return out;
}

void Spinner::update(std::optional<std::string_view> text, std::optional<StyleType> new_style,
                     std::optional<double> new_speed) {
  if (text && !text->empty()) text_value = spinner::markup(*text);
  if (new_style) style = std::move(*new_style);
  if (new_speed && *new_speed != 0.0) update_speed = *new_speed;
}

}  // namespace vorn
