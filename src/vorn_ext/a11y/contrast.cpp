/*
 * Measures how far apart two colours look, predicts how they appear under three colour-vision
 * deficiencies, and applies both to the styles of a theme. The metrics take 8-bit triplets through
 * linear light to L*a*b* and return a distance. check_theme first works out what a terminal shows
 * for each style on each palette, then reports weak contrast, then compares styles pairwise inside
 * each group. ContrastReport keeps only a pointer to the resulting findings and turns them into a
 * table plus a summary line. Distances and ratios are rounded only when stored or printed, so
 * threshold tests use full precision.
 */
#include "vorn_ext/a11y/contrast.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "vorn/table.h"
#include "vorn/theme.h"
#include "vorn_ext/fidelity.h"

namespace vorn_ext::a11y::contrast {
namespace {

constexpr double PI = 3.141592653589793;

// Takes linear light and applies the sRGB curve. The clamp is needed because the simulation
// matrices have negative coefficients and can push a saturated colour below 0 or above 1.
std::uint8_t encode(double v) {
  v = std::clamp(v, 0.0, 1.0);
  const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 0.4166666666666667) - 0.055;
  return vorn::to_channel(e);
}

// The cube root is replaced by a straight line near black, where its slope would grow without
// bound. The branches meet: at the threshold the line gives (8 + 16) / 116, about 0.2069, which is
// also the cube root.
double lab_f(double t) {
  return t > 0.008856451679035631 ? std::cbrt(t) : (t * 903.2962962962963 + 16) / 116;
}

double rad(double deg) { return deg * PI / 180; }
double deg(double r) { return r * 180 / PI; }

// Hue angle in degrees, counted from 0 up to 360. atan2 gives negative angles below the a axis, so
// b = -1, a = 0 yields -90 and becomes 270. A grey has no hue and gets 0, which ciede2000 relies
// on when one colour has no chroma.
double hue(double b, double a) {
  if (b == 0 && a == 0) return 0;
  const double h = deg(std::atan2(b, a));
  return h < 0 ? h + 360 : h;
}

using Matrix = std::array<std::array<double, 3>, 3>;
// Each row of these matrices sums to 1 within rounding, so greys and white pass through unchanged.
// Here the first two rows are equal, so simulated red and green always come out the same.
constexpr Matrix PROTANOPIA = {{{0.11238, 0.88762, 0}, {0.11238, 0.88762, 0}, {0.00401, -0.00401, 1}}};
constexpr Matrix DEUTERANOPIA = {
    {{0.29275, 0.70725, 0}, {0.29275, 0.70725, 0}, {-0.02234, 0.02234, 1}}};
// Tritanopia needs two matrices, one for each side of a plane through the grey axis; simulate
// picks the side.
constexpr Matrix TRITANOPIA_POSITIVE = {{{1.01277, 0.13548, -0.14826},
                                         {-0.01243, 0.86812, 0.14431},
                                         {0.07589, 0.80500, 0.11911}}};
constexpr Matrix TRITANOPIA_NEGATIVE = {{{0.93678, 0.18979, -0.12657},
                                         {0.06154, 0.81526, 0.12320},
                                         {-0.37562, 1.12767, 0.24796}}};

// The scale is a power of ten for the decimals to keep: 4.4567 with scale 100 becomes 446 / 100 =
// 4.46.
double round_to(double v, double scale) { return std::round(v * scale) / scale; }

}  // namespace

std::string_view deficiency_name(Deficiency d) {
  switch (d) {
    case Deficiency::Protanopia: return "protanopia";
    case Deficiency::Deuteranopia: return "deuteranopia";
    case Deficiency::Tritanopia: return "tritanopia";
  }
  // Reached only by a value outside the enumerators; simulate falls back to the same deficiency.
  return "protanopia";
}

// Channels are linearised first because the matrix to XYZ holds only for linear light. X and Z are
// divided by the white point; Y needs no division since its coefficients already sum to 1. White
// therefore lands at about (100, 0, 0) and black at (0, 0, 0).
Lab to_lab(ColorTriplet c) {
  const double r = vorn::srgb_to_linear(c.red), g = vorn::srgb_to_linear(c.green), b = vorn::srgb_to_linear(c.blue);
  const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
  const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
  const double fx = lab_f(x), fy = lab_f(y), fz = lab_f(z);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double ciede2000(Lab p, Lab q) {
  // This is 25 to the 7th power, the constant that decides where the chroma corrections below fade
  // in or out.
  constexpr double POW25_7 = 6103515625.0;
  const double c1 = std::sqrt(p.a * p.a + p.b * p.b);
  const double c2 = std::sqrt(q.a * q.a + q.b * q.b);
  const double cbar = (c1 + c2) / 2;
  const double cbar7 = std::pow(cbar, 7);
  // Stretches the a axis for weakly coloured pairs: g is 0.5 at zero mean chroma and approaches 0
  // for vivid colours. Both colours share one g, taken from their mean, which keeps the result
  // symmetric.
  const double g = 0.5 * (1 - std::sqrt(cbar7 / (cbar7 + POW25_7)));
  const double a1 = p.a * (1 + g), a2 = q.a * (1 + g);
  const double c1p = std::sqrt(a1 * a1 + p.b * p.b);
  const double c2p = std::sqrt(a2 * a2 + q.b * q.b);
  const double h1 = hue(p.b, a1), h2 = hue(q.b, a2);
  double dhp = 0, hbar = 0;
  // With no chroma on one side the hue difference means nothing. The grey side has hue 0, so the
  // sum is simply the hue of the other colour: 0 and 90 give 90, where a mean would give 45.
  if (c1p * c2p == 0) {
    dhp = 0;
    hbar = h1 + h2;
  } else {
    double dh = h2 - h1;
    // Takes the short way round the circle. From 350 to 10 the raw difference is -340, which
    // becomes 20.
    if (std::abs(dh) > 180) dh += dh > 180 ? -360 : 360;
    dhp = 2 * std::sqrt(c1p * c2p) * std::sin(rad(dh / 2));
    if (std::abs(h1 - h2) <= 180) {
      hbar = (h1 + h2) / 2;
    } else {
      // Averages across the 0/360 seam. For 350 and 10 the sum is 360, so the mean is (360 - 360)
      // / 2 = 0, not 180; for 340 and 10 it is (350 + 360) / 2 = 355.
      hbar = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
    }
  }
  const double t = 1 - 0.17 * std::cos(rad(hbar - 30)) + 0.24 * std::cos(rad(2 * hbar)) +
                   0.32 * std::cos(rad(3 * hbar + 6)) - 0.20 * std::cos(rad(4 * hbar - 63));
  // A bump centred on hue 275, in the blues, that is practically zero a few dozen degrees away. It
  // switches on rt, the term that couples chroma and hue differences there.
  const double dtheta = 30 * std::exp(-std::pow((hbar - 275) / 25, 2));
  const double cbarp = (c1p + c2p) / 2;
  const double cbarp7 = std::pow(cbarp, 7);
  const double rt = -2 * std::sqrt(cbarp7 / (cbarp7 + POW25_7)) * std::sin(rad(2 * dtheta));
  const double lbar = (p.l + q.l) / 2;
  // The lightness weight is 1 at a mean lightness of 50 and grows towards both ends, so equal
  // steps count most in mid tones.
  const double sl = 1 + 0.015 * std::pow(lbar - 50, 2) / std::sqrt(20 + std::pow(lbar - 50, 2));
  const double sc = 1 + 0.045 * cbarp;
  const double sh = 1 + 0.015 * cbarp * t;
  // These differences are signed. Swapping the two colours flips both vc and vh, so the product in
  // the rt term, and with it the result, stays the same.
  const double dl = q.l - p.l, dc = c2p - c1p;
  const double vl = dl / sl, vc = dc / sc, vh = dhp / sh;
  return std::sqrt(vl * vl + vc * vc + vh * vh + rt * vc * vh);
}

double delta_e(ColorTriplet a, ColorTriplet b) { return ciede2000(to_lab(a), to_lab(b)); }

ColorTriplet simulate(ColorTriplet color, Deficiency deficiency) {
  const std::array<double, 3> in = {vorn::srgb_to_linear(color.red), vorn::srgb_to_linear(color.green),
                                    vorn::srgb_to_linear(color.blue)};
  const Matrix* m = &PROTANOPIA;
  if (deficiency == Deficiency::Deuteranopia) {
    m = &DEUTERANOPIA;
  } else if (deficiency == Deficiency::Tritanopia) {
    // The sign tells on which side of the plane the colour lies: pure red gives 0.03901 and takes
    // the positive matrix, pure blue the negative one. The coefficients cancel for greys, where
    // either matrix gives the same answer.
    const double s = 0.03901 * in[0] - 0.02788 * in[1] - 0.01113 * in[2];
    m = s >= 0 ? &TRITANOPIA_POSITIVE : &TRITANOPIA_NEGATIVE;
  }
  std::array<std::uint8_t, 3> out{};
  for (std::size_t row = 0; row < 3; ++row) {
    const auto& k = (*m)[row];
    out[row] = encode(k[0] * in[0] + k[1] * in[1] + k[2] * in[2]);
  }
  return {out[0], out[1], out[2]};
}

// ---- Theme contrast check ----

std::string_view severity_name(Severity s) {
  switch (s) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    case Severity::Info: return "info";
  }
  return "info";
}

// Depends on the order of the alternatives in the variant, as does the sort in check_theme;
// reordering them changes both.
std::string_view FindingKind::name() const {
  switch (value.index()) {
    case 0: return "low_contrast";
    case 1: return "color_only_distinction";
    default: return "color_blind_confusable";
  }
}

std::string Finding::describe() const {
  if (const auto* low = std::get_if<LowContrast>(&kind.value)) {
    return fmt::format("contrast {:.2f}:1 ({} on {})", low->ratio, low->fg, low->bg);
  }
  if (const auto* only = std::get_if<ColorOnlyDistinction>(&kind.value)) {
    return fmt::format("{} and {} differ only by colour", only->first, only->second);
  }
  // Only the third alternative is left here. A new alternative needs its own branch above, or
  // std::get throws.
  const auto& cvd = std::get<ColorBlindConfusable>(kind.value);
  return fmt::format("{} ~ {} with {} (ΔE00 {:.1f})", cvd.first, cvd.second,
                     deficiency_name(cvd.deficiency), cvd.difference);
}

CheckOptions::CheckOptions()
    : backgrounds{vorn::terminal_theme::DEFAULT_TERMINAL_THEME, vorn::terminal_theme::MONOKAI},
      groups{{"logging.level.debug", "logging.level.info", "logging.level.warning",
              "logging.level.error", "logging.level.critical"},
             {"repr.bool_true", "repr.bool_false"},
             {"error", "warning", "info", "success"}} {}

namespace {

struct Displayed {
  ColorTriplet fg;
  ColorTriplet bg;
};

// Fills in palette defaults for unset colours, then applies reverse and then dim. The order
// matters: dim moves the text colour towards the background, which must already be the swapped
// one.
Displayed displayed(const vorn::Style& style, const vorn::TerminalTheme& palette) {
  Displayed d{style.color() ? palette.resolve(*style.color(), true) : palette.foreground_color,
              style.bgcolor() ? palette.resolve(*style.bgcolor(), false) : palette.background_color};
  if (style.is_on(vorn::Attr::Reverse)) std::swap(d.fg, d.bg);
  if (style.is_on(vorn::Attr::Dim)) {
    const auto mix = [](std::uint8_t f, std::uint8_t b) {
      // Halfway between text and background: 200 on 50 gives 125, and 255 on 0 gives 127.5, stored
      // as 127.
      const double v = std::clamp(f + (b - f) * 0.5, 0.0, 255.0);
      return static_cast<std::uint8_t>(v);  // truncated toward zero
    };
    d.fg = {mix(d.fg.red, d.bg.red), mix(d.fg.green, d.bg.green), mix(d.fg.blue, d.bg.blue)};
  }
  return d;
}

}  // namespace

std::vector<Finding> check_theme(const vorn::Theme& theme, const CheckOptions& options) {
  std::vector<std::string> names = theme.names();
  std::sort(names.begin(), names.end());
  std::vector<Finding> findings;

  for (const std::string& name : names) {
    const vorn::Style& style = *theme.get(name);
    // Such a style shows the palette's own default pair, which the theme has no influence on.
    if (!style.color() && !style.bgcolor() && !style.is_on(vorn::Attr::Dim) &&
        !style.is_on(vorn::Attr::Reverse)) {
      continue;
    }
    for (const vorn::TerminalTheme& palette : options.backgrounds) {
      const Displayed d = displayed(style, palette);
      const double r = contrast_ratio(d.fg, d.bg);
      // The small tolerance keeps a ratio that equals the minimum, but was computed a hair below
      // it, from being reported.
      if (!(r + 0.000000001 < options.min_ratio)) continue;
      std::string suggestion = "choose a colour with more lightness contrast";
      if (const auto c = suggest_color(d.fg, d.bg, options.min_ratio)) {
        suggestion = fmt::format("use {} ({:.2f}:1) on {}", c->hex(),
                                 round_to(contrast_ratio(*c, d.bg), 100), d.bg.hex());
      }
      // Severity uses the unrounded ratio, so 2.996 is an error under the default limit of 3.0
      // although it is stored as 3.00.
      findings.push_back({name, {LowContrast{d.fg.hex(), d.bg.hex(), round_to(r, 100)}},
                          r < options.error_ratio ? Severity::Error : Severity::Warning,
                          std::move(suggestion)});
    }
  }

  for (const std::vector<std::string>& group : options.groups) {
    std::vector<const std::string*> kept;
    for (const std::string& name : group) {
      // Names the theme lacks are dropped here, which is what lets the pair loop dereference the
      // lookups without a check. The pointers refer to strings in options.groups.
      if (theme.get(name)) kept.push_back(&name);
    }
    for (std::size_t i = 0; i < kept.size(); ++i) {
      for (std::size_t j = i + 1; j < kept.size(); ++j) {
        const std::string& na = *kept[i];
        const std::string& nb = *kept[j];
        const vorn::Style& a = *theme.get(na);
        const vorn::Style& b = *theme.get(nb);
        // Identical styles are not told apart by anything, so neither pair finding applies.
        if (a == b) continue;
        if (fidelity::style_without_color(a) == fidelity::style_without_color(b)) {
          findings.push_back(
              {na, {ColorOnlyDistinction{na, nb}}, Severity::Warning,
               fmt::format("{} and {} differ only by colour: add an attribute or a status symbol",
                           na, nb)});
        }
        // Without a palette best and plain would stay empty, and they are dereferenced below.
        if (options.backgrounds.empty()) continue;
        for (const Deficiency def :
             {Deficiency::Protanopia, Deficiency::Deuteranopia, Deficiency::Tritanopia}) {
          std::optional<double> best, plain;
          for (const vorn::TerminalTheme& palette : options.backgrounds) {
            const ColorTriplet fa = displayed(a, palette).fg, fb = displayed(b, palette).fg;
            const double simulated = delta_e(simulate(fa, def), simulate(fb, def));
            // Keeps the palette on which the pair is hardest to tell apart, and the ordinary
            // distance on that same palette. On a tie the earlier palette stays.
            if (!best || simulated < *best) {
              best = simulated;
              plain = delta_e(fa, fb);
            }
          }
          // Reports only pairs that the deficiency itself brings together. With the default
          // threshold of 10, a distance of 25 that shrinks to 6 is reported; one that starts at 8
          // is not, as it is close for everyone.
          if (*best < options.cvd_threshold && *plain >= options.cvd_threshold) {
            findings.push_back(
                {na, {ColorBlindConfusable{na, nb, round_to(*best, 10), def}}, Severity::Warning,
                 fmt::format("{} and {} look alike with {}: vary lightness or add a symbol", na,
                             nb, deficiency_name(def))});
          }
        }
      }
    }
  }

  // Stability matters: low-contrast findings of one style compare equal and keep the order of the
  // backgrounds.
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& x, const Finding& y) {
    if (x.style_name != y.style_name) return x.style_name < y.style_name;
    return x.kind.value.index() < y.kind.value.index();
  });
  return findings;
}

std::vector<vorn::Segment> ContrastReport::vorn_render(const vorn::Console& console,
                                                       const vorn::ConsoleOptions& options) const {
  std::vector<vorn::Segment> out;
  std::size_t errors = 0;
  for (const Finding& f : *findings_) errors += f.severity == Severity::Error;
  if (!findings_->empty()) {
    vorn::Table table;
    for (const char* header : {"Style", "Severity", "Issue", "Suggestion"}) {
      table.add_column_justify(header, vorn::Justify::Left);
    }
    for (const Finding& f : *findings_) {
      std::vector<vorn::Text> row;
      row.emplace_back(f.style_name);
      row.emplace_back(std::string(severity_name(f.severity)));
      row.emplace_back(f.describe());
      row.emplace_back(f.suggestion);
      table.add_row_text(std::move(row));
    }
    out = table.vorn_render(console, options);
    // The summary must start on its own line, so a break is added unless the table output already
    // ends in one.
    if (out.empty() || out.back().text.empty() || out.back().text.back() != '\n') {
      out.push_back(vorn::Segment::line());
    }
  }
  const std::size_t n = findings_->size();
  out.emplace_back(fmt::format("{} finding{}, {} error{}", n, n == 1 ? "" : "s", errors,
                               errors == 1 ? "" : "s"));
  out.push_back(vorn::Segment::line());
  return out;
}

}  // namespace vorn_ext::a11y::contrast
