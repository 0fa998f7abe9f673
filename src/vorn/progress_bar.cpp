/*
 * Turns a progress value into one line of styled segments. vorn_render settles the width, then
 * either scrolls the repeating pattern from pulse_segments across it, or counts progress in half
 * cells and draws the filled part, a possible half cell and the track. Both paths resolve styles
 * through style_or. Nothing is kept between renders, so the pulse moves only as animation_time or
 * the clock does.
 */
#include "vorn/progress_bar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "vorn/color.h"
#include "vorn/console.h"
#include "vorn/numeric.h"

namespace vorn {

namespace {

// Must stay even: the unblended pulse is built from two runs of PULSE_SIZE / 2, and vorn_render
// indexes the result modulo PULSE_SIZE.
constexpr std::size_t PULSE_SIZE = 20;

// `s` n times, copied in doubling blocks rather than a piece at a time.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  if (n == 0 || s.empty()) return out;
  const std::size_t size = s.size() * n;
  out.reserve(size);
  out.append(s);
  while (out.size() * 2 <= size) out.append(out);
  // The loop ends when another doubling would overshoot, so one partial copy is enough. For five
  // copies of "-" the length goes 1, 2, 4, then 5.
  out.append(out, 0, size - out.size());
  return out;
}

// A bar's character `n` times: a run of up to RUN is one copy out of a run
// made when the program is compiled.
constexpr std::size_t RUN = 128;
// N counts the closing NUL, so N - 1 is the character's byte length: 3 for "━" in UTF-8, which
// makes a run of 384 bytes.
template <std::size_t N>
constexpr std::array<char, (N - 1) * RUN> run_of(const char (&c)[N]) {
  std::array<char, (N - 1) * RUN> run{};
  for (std::size_t i = 0; i < run.size(); ++i) run[i] = c[i % (N - 1)];
  return run;
}
constexpr auto HEAVY_RUN = run_of("━");
constexpr auto ASCII_RUN = run_of("-");

std::string bar_run(bool ascii, std::size_t n) {
  // Lengths here are bytes, not cells: five heavy cells take 15 bytes.
  if (n <= RUN) return ascii ? std::string(ASCII_RUN.data(), n) : std::string(HEAVY_RUN.data(), 3 * n);
  return repeat(std::string_view(ascii ? "-" : "━"), n);
}

ColorTriplet triplet_of(const Style& style, ColorTriplet fallback) {
  const Color* c = style.color();
  if (c == nullptr) return fallback;
  switch (c->kind) {
    case ColorType::Standard:
    case ColorType::EightBit:
      if (c->number) return EIGHT_BIT_PALETTE[*c->number];
      return fallback;
    case ColorType::Truecolor:
      if (c->triplet) return *c->triplet;
      return fallback;
    case ColorType::Windows:
      if (c->number) return WINDOWS_PALETTE[*c->number % 16];
      return fallback;
    case ColorType::Default:
      break;
  }
  return fallback;
}

}  // namespace

ProgressBar ProgressBar::create(double total, double completed) {
  ProgressBar bar;
  bar.total = total;
  bar.completed = completed;
  return bar;
}

ProgressBar ProgressBar::indeterminate() {
  ProgressBar bar = create(100.0, 0.0);
  bar.total.reset();
  return bar;
}

ProgressBar& ProgressBar::with_finished_style(StyleType s) {
  finished_style = std::move(s);
  return *this;
}

ProgressBar& ProgressBar::with_pulse_style(StyleType s) {
  pulse_style = std::move(s);
  return *this;
}

Style ProgressBar::style_or(const Console& console, const StyleType& style,
                            std::string_view fallback) {
  VornResult<Style> resolved = console.get_style(style);
  if (resolved.ok()) return std::move(resolved).value();
  return Style::parse_or_null(fallback);
}

Measurement ProgressBar::measure(const Console&, const ConsoleOptions& options) const {
  if (width) return Measurement{*width, *width};
  // The minimum is not capped here: a max_width of 2 gives (4, 2), which protocol::get_measurement
  // turns into (2, 2).
  return Measurement{4, options.max_width};
}

std::vector<Segment> ProgressBar::pulse_segments(const Console& console, bool ascii) const {
  const Style fore = style_or(console, pulse_style, "white");
  const Style back = style_or(console, style, "black");
  const std::string bar = ascii ? "-" : "━";
  std::vector<Segment> out;
  out.reserve(PULSE_SIZE);
  const std::optional<ColorSystem> system = console.color_system();
  const bool blended = !console.no_color() && system &&
                       (*system == ColorSystem::Standard || *system == ColorSystem::Truecolor);
  if (blended) {
    const ColorTriplet f = triplet_of(fore, ColorTriplet{255, 0, 255});
    const ColorTriplet b = triplet_of(back, ColorTriplet{0, 0, 0});
    auto channel = [](std::uint8_t from, std::uint8_t to, double fade) {
      const double v = from + (static_cast<double>(to) - from) * fade;
      return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    };
    for (std::size_t i = 0; i < PULSE_SIZE; ++i) {
      // One cosine period over the pattern, so its ends join without a jump when it repeats: fade
      // is 1 (pure back) at i = 0, 0.5 at i = 5 and 0 (pure fore) at i = 10.
      const double fade =
          std::cos(static_cast<double>(i) / PULSE_SIZE * std::numbers::pi * 2.0) * 0.5 + 0.5;
      Style s;
      s.set_color(Color::from_rgb(channel(f.red, b.red, fade), channel(f.green, b.green, fade),
                                  channel(f.blue, b.blue, fade)));
      out.emplace_back(bar, std::move(s));
    }
    return out;
  }
  for (std::size_t i = 0; i < PULSE_SIZE / 2; ++i) out.emplace_back(bar, fore);
  // Without colour the two halves can differ only by character, so the back half is blank.
  const std::string back_char = console.no_color() ? " " : bar;
  for (std::size_t i = 0; i < PULSE_SIZE / 2; ++i) out.emplace_back(back_char, back);
  return out;
}

std::vector<Segment> ProgressBar::vorn_render(const Console& console,
                                              const ConsoleOptions& options) const {
  std::size_t w = options.max_width;
  if (width && *width != 0 && *width <= options.max_width) w = *width;
  const bool ascii = console.legacy_windows() || console.ascii_only();
  std::vector<Segment> out;
  if (pulse || !total) {
    const std::vector<Segment> segments = pulse_segments(console, ascii);
    const double s = animation_time ? *animation_time : default_clock();
    const std::int64_t k = saturating_cast<std::int64_t>(s * -15.0);
    // The pattern moves right 15 cells a second. The remainder keeps the sign of k, so it is
    // lifted into 0 to 19 before indexing: at 1 second k is -15 and the offset becomes 5.
    std::int64_t offset = k % static_cast<std::int64_t>(PULSE_SIZE);
    if (offset < 0) offset += PULSE_SIZE;
    out.reserve(w);
    for (std::size_t j = 0; j < w; ++j) {
      out.push_back(segments[(static_cast<std::size_t>(offset) + j) % PULSE_SIZE]);
    }
    return out;
  }
  const double t = *total;
  const std::uint64_t full = static_cast<std::uint64_t>(w) * 2;
  // A total of 0 keeps this full value, which also avoids dividing by zero below.
  std::uint64_t h = full;
  if (t != 0.0) {
    const double done = std::isnan(completed) ? 0.0 : std::max(completed, 0.0);
    const double c = std::min(t, done);
    // With w = 10, a total of 100 and 25 completed, full is 20 and h is 5: two whole cells, one
    // half cell and seven cells of track.
    h = std::min(saturating_cast<std::uint64_t>(static_cast<double>(full) * c / t), full);
  }
  Style back = style_or(console, style, "none");
  Style fill = style_or(console, completed >= t ? finished_style : complete_style, "none");
  const std::size_t f = static_cast<std::size_t>(h / 2);
  const std::size_t r = static_cast<std::size_t>(h % 2);
  out.reserve(3);
  // Each style is moved into the last segment that takes it.
  if (f > 0) out.emplace_back(bar_run(ascii, f), r == 1 ? fill : std::move(fill));
  if (r == 1) out.emplace_back(std::string(ascii ? " " : "╸"), std::move(fill));
  // The track uses the same heavy character as the fill and only colour tells them apart, so
  // without colour the line ends after the filled part.
  if (!console.no_color() && console.color_system()) {
    std::size_t u = w - f - r;
    // After a whole filled cell the track opens with a right half cell, leaving a small gap. When
    // r is 1, the left half cell already leaves that gap.
    if (u > 0 && f > 0 && r == 0) {
      out.emplace_back(std::string(ascii ? " " : "╺"), u > 1 ? back : std::move(back));
      --u;
    }
    if (u > 0) out.emplace_back(bar_run(ascii, u), std::move(back));
  }
  return out;
}

}  // namespace vorn
