/*
 * Works out what the output terminal can do and records, for each capability, a value, where it
 * came from and a readable reason. Detection reads an Environment through Probe, which hides empty
 * variables, and runs one rule chain per capability in which the first matching rule wins.
 * Explicit overrides are applied to the finished report, and animation is decided after them
 * because it depends on the final interactive value. Rejected variable values are collected as
 * warnings in the shared Detector and moved into the report at the end. The texts are escaped
 * last, and the report can then be read as rows, JSON or a table.
 */
#include "vorn_ext/capabilities.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <iterator>

#include <fmt/format.h>

#include "vorn/color.h"
#include "vorn/console.h"
#include "vorn/terminal_colors.h"
#include "vorn/json.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/utf8.h"
#include "vorn_ext/detail/ascii.h"

namespace vorn_ext::capabilities {
namespace {

// Matches the control characters, including tab and line break, and the Unicode marks that change
// text direction. Printed raw, they could move the cursor or reorder the surrounding report text.
bool needs_escape(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E ||
         c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

using vorn_ext::detail::ascii_lower;

// Folds only ASCII letters and compares other bytes exactly, so the result does not depend on the
// process locale.
bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// substr clamps to the text's length, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The trimmed, lower-cased form every word parser compares.
std::string word_of(std::string_view text) {
  return ascii_lower(vorn::utf8::trim_unicode_space(text));
}

// Only the input is trimmed and lower-cased, so the table's words have to be written in lower case
// or they can never match. " Yes " is compared as "yes"; an unlisted word gives nullopt, which
// Detector::parsed turns into a warning.
template <typename T, std::size_t N>
std::optional<T> lookup_word(std::string_view text,
                             const std::array<std::pair<std::string_view, T>, N>& words) {
  const std::string w = word_of(text);
  for (const auto& [word, value] : words) {
    if (w == word) return value;
  }
  return std::nullopt;
}

}  // namespace

// ---- Environments ----

std::optional<std::string> SystemEnvironment::var(std::string_view name) const {
  // getenv needs a terminated string, which a string_view does not promise, hence the copy.
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  // A value that is not valid UTF-8 is treated as if the variable were unset, so later parsing and
  // report texts from this environment start from valid UTF-8.
  if (!vorn::utf8::is_valid(text)) return std::nullopt;
  return text;
}

bool SystemEnvironment::is_terminal() const { return ::isatty(1) == 1; }

// Takes the size from a console built with default settings. The terminal check comes first, so
// that redirected output yields nothing and detect_dimension moves on to its fixed default.
std::optional<TerminalSize> SystemEnvironment::size() const {
  if (!is_terminal()) return std::nullopt;
  const vorn::Console console = vorn::ConsoleBuilder{}.build();
  return TerminalSize{console.width(), console.height()};
}

// Asks the terminal on standard output for its window size. Nothing is returned when output is
// redirected or the request fails; implausible numbers are sorted out by cell_pixels_from_window.
std::optional<PixelSize> SystemEnvironment::cell_pixels() const {
  if (!is_terminal()) return std::nullopt;
  struct winsize ws {};
  if (::ioctl(1, TIOCGWINSZ, &ws) != 0) return std::nullopt;
  return cell_pixels_from_window(ws.ws_row, ws.ws_col, ws.ws_xpixel, ws.ws_ypixel);
}

// Divides the window's pixels by its cells, rounding down: 80 columns by 24 rows in 640 by 384
// pixels gives cells of 8 by 16.
std::optional<PixelSize> cell_pixels_from_window(std::uint16_t rows, std::uint16_t columns,
                                                 std::uint16_t pixel_width,
                                                 std::uint16_t pixel_height) {
  // Zero rows or columns would divide by zero. Fewer pixels than cells, which includes terminals
  // that report 0 pixels, would give a cell size of 0, so that counts as unknown too.
  if (rows == 0 || columns == 0 || columns > pixel_width || rows > pixel_height) {
    return std::nullopt;
  }
  return PixelSize{static_cast<std::uint16_t>(pixel_width / columns),
                   static_cast<std::uint16_t>(pixel_height / rows)};
}

// Sets or replaces a variable and returns the environment, so calls can be chained.
MapEnvironment& MapEnvironment::var(std::string_view name, std::string_view value) {
  auto it = vars.find(name);
  if (it == vars.end()) {
    vars.emplace(std::string(name), std::string(value));
  } else {
    it->second = std::string(value);
  }
  return *this;
}

std::optional<std::string> MapEnvironment::var(std::string_view name) const {
  auto it = vars.find(name);
  if (it == vars.end()) return std::nullopt;
  return it->second;
}

// ---- Model ----

std::string Origin::display() const {
  // The variable name is meaningful only for the environment kind, the one case that prints it, as
  // in "environment (TERM)".
  switch (kind) {
    case Kind::Override: return "override";
    case Kind::Environment: return fmt::format("environment ({})", variable);
    case Kind::Default: return "default";
    case Kind::Inferred: return "inferred";
  }
  return "default";
}

// Replaces the fields that have an override and leaves the rest as detected. The reason "override"
// is more than a label: CapabilityReport compares against it to avoid printing the source twice.
void Report::apply(const CapabilityOverrides& o) {
  const auto set = [](auto& field, const auto& value) {
    field.value = value;
    field.origin = Origin::overridden();
    field.reason = "override";
  };
  if (o.color) set(color, *o.color);
  if (o.unicode) set(unicode, *o.unicode);
  if (o.hyperlinks) set(hyperlinks, *o.hyperlinks);
  if (o.graphics) {
    set(graphics, *o.graphics);
    // Choosing a graphics protocol also settles sixel support, unless sixel has its own override:
    // Kitty graphics alone turns sixel off. The reverse does not hold, as overriding only sixel
    // leaves graphics untouched.
    if (!o.sixel) set(sixel, *o.graphics == Graphics::Sixel);
  }
  if (o.sixel) set(sixel, *o.sixel);
  if (o.animation) set(animation, *o.animation);
  if (o.interactive) set(interactive, *o.interactive);
  if (o.width) set(width, *o.width);
  if (o.height) set(height, *o.height);
}

// Gives nullopt for anything but the listed words, so a caller can tell an unknown value from an
// explicit "false".
std::optional<bool> parse_bool(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, bool>, 8> WORDS = {{
      {"1", true}, {"on", true}, {"yes", true}, {"true", true},
      {"0", false}, {"no", false}, {"off", false}, {"false", false},
  }};
  return lookup_word(text, WORDS);
}

// Accepts each text that color_depth_text produces, so a printed depth can be read back. Keep the
// two in step when adding a depth.
std::optional<ColorDepth> parse_color_depth(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, ColorDepth>, 14> WORDS = {{
      {"0", ColorDepth::None}, {"no", ColorDepth::None}, {"off", ColorDepth::None},
      {"none", ColorDepth::None}, {"false", ColorDepth::None},
      {"16", ColorDepth::Ansi16}, {"ansi", ColorDepth::Ansi16}, {"standard", ColorDepth::Ansi16},
      {"256", ColorDepth::Ansi256}, {"8bit", ColorDepth::Ansi256},
      {"eightbit", ColorDepth::Ansi256},
      {"16m", ColorDepth::TrueColor}, {"24bit", ColorDepth::TrueColor},
      {"truecolor", ColorDepth::TrueColor},
  }};
  return lookup_word(text, WORDS);
}

std::optional<Graphics> parse_graphics(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, Graphics>, 9> WORDS = {{
      {"0", Graphics::None}, {"no", Graphics::None}, {"off", Graphics::None},
      {"none", Graphics::None}, {"false", Graphics::None},
      {"sixel", Graphics::Sixel}, {"kitty", Graphics::Kitty},
      {"iterm", Graphics::Iterm}, {"iterm2", Graphics::Iterm},
  }};
  return lookup_word(text, WORDS);
}

std::string_view color_depth_text(ColorDepth depth) {
  switch (depth) {
    case ColorDepth::None: return "none";
    case ColorDepth::Ansi16: return "16";
    case ColorDepth::Ansi256: return "256";
    case ColorDepth::TrueColor: return "truecolor";
  }
  return "none";
}

std::string_view graphics_text(Graphics graphics) {
  switch (graphics) {
    case Graphics::None: return "none";
    case Graphics::Sixel: return "sixel";
    case Graphics::Kitty: return "kitty";
    case Graphics::Iterm: return "iterm";
  }
  return "none";
}

std::string escape_controls(std::string_view text) {
  std::string out;
  bool changed = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto start = i;
    char32_t c = 0;
    const std::size_t n = vorn::utf8::scan(text, i, c);
    // scan yields 0 for bytes it cannot decode. Stepping one byte then keeps the loop moving, and
    // the byte is copied as it is.
    i += n ? n : 1;
    if (n && needs_escape(c)) {
      // Until the first escape nothing is copied. At that point the untouched prefix is taken over
      // in one go, and from then on each character is appended as it is read.
      if (!changed) {
        out.reserve(text.size() + 8);
        out.append(text.substr(0, start));
        changed = true;
      }
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    } else if (changed) {
      out.append(text.substr(start, i - start));
    }
  }
  if (!changed) return std::string(text);
  return out;
}

namespace detail {

// Reads a decimal number with optional surrounding space and one leading plus sign. Empty text, a
// lone "+", a minus sign, any other character or a value above max gives nullopt. The limit max
// has to be at least 9, because the overflow test subtracts a digit from it.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
  std::string_view t = vorn::utf8::trim_unicode_space(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so n cannot overflow. With max 255 and n = 25, the digit 5 passes
    // since (255-5)/10 is 25, while the digit 6 is refused since (255-6)/10 is 24.
    if (n > (max - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

}  // namespace detail

// ---- Detection ----

namespace {

// A continuous integration service, recognised by a variable it sets. The depth is the colour its
// logs are taken to render when output is not a terminal; None means that no colour is assumed.
struct CiSystem {
  std::string_view variable;
  std::string_view name;
  ColorDepth depth;
};

// Searched from the top and the first match wins, so the order decides which name and depth are
// used when several variables are set.
constexpr std::array<CiSystem, 12> CI_SYSTEMS = {{
    {"GITHUB_ACTIONS", "GitHub Actions", ColorDepth::TrueColor},
    {"GITEA_ACTIONS", "Gitea Actions", ColorDepth::TrueColor},
    {"GITLAB_CI", "GitLab CI", ColorDepth::Ansi16},
    {"BUILDKITE", "Buildkite", ColorDepth::Ansi16},
    {"CIRCLECI", "CircleCI", ColorDepth::Ansi16},
    {"TRAVIS", "Travis CI", ColorDepth::Ansi16},
    {"APPVEYOR", "AppVeyor", ColorDepth::Ansi16},
    {"DRONE", "Drone", ColorDepth::Ansi16},
    {"TF_BUILD", "Azure Pipelines", ColorDepth::Ansi16},
    {"TEAMCITY_VERSION", "TeamCity", ColorDepth::Ansi16},
    {"JENKINS_URL", "Jenkins", ColorDepth::None},
    {"BITBUCKET_BUILD_NUMBER", "Bitbucket Pipelines", ColorDepth::None},
}};

constexpr std::array<std::string_view, 6> HYPERLINK_TERMINALS = {
    "iTerm.app", "WezTerm", "vscode", "ghostty", "contour", "DomTerm"};

// How detection asks the environment: empty values read as absent.
class Probe {
 public:
  // TERM is lower-cased once here, so rules can compare term() directly; rules that quote the
  // variable fetch the raw value again. TERM is checked before KITTY_WINDOW_ID and so becomes the
  // evidence when both point to kitty.
  explicit Probe(const Environment& env) : env_(env) {
    const auto term = get("TERM");
    term_ = term ? ascii_lower(*term) : std::string();
    if (term_ == "xterm-kitty") {
      kitty_ = "TERM=xterm-kitty";
    } else if (get("KITTY_WINDOW_ID")) {
      kitty_ = "KITTY_WINDOW_ID";
    }
  }

  std::optional<std::string> get(std::string_view name) const {
    auto value = env_.var(name);
    if (value && value->empty()) return std::nullopt;
    return value;
  }
  bool has(std::string_view name) const { return get(name).has_value(); }
  const std::string& term() const { return term_; }
  const std::optional<std::string>& kitty() const { return kitty_; }

 private:
  // Held by reference, so the environment has to outlive the probe and the Detector that contains
  // it.
  const Environment& env_;
  std::string term_;
  std::optional<std::string> kitty_;
};

// The field a rule takes from evidence such as "TERM=xterm-kitty".
template <typename T>
Field<T> from_evidence(T value, std::string_view evidence) {
  // The origin is the part before "=", and evidence without one, such as "KITTY_WINDOW_ID", is
  // used whole because substr accepts npos as a length.
  return Field<T>(value, Origin::from_var(evidence.substr(0, evidence.find('='))), evidence);
}

std::string assignment(std::string_view name, std::string_view raw) {
  return fmt::format("{}={}", name, raw);
}

// The state shared by the detection rules of one run: the environment, the probe over it and the
// warnings gathered so far. Warnings appear in the order in which the rules read their variables.
struct Detector {
  const Environment& env;
  Probe probe;
  std::vector<std::string> warnings;

  explicit Detector(const Environment& e) : env(e), probe(e) {}

  void warn(std::string_view name, std::string_view raw) {
    warnings.push_back(
        fmt::format("ignored {}={}: unrecognised value", name, vorn::detail::quote_literal(raw)));
  }

  // A present variable whose value `parse` accepts, as a field; a refused one
  // warns.
  template <typename T, typename Parse>
  std::optional<Field<T>> parsed(std::string_view name, Parse parse) {
    // An absent or empty variable gives nullopt silently and a refused one gives nullopt with a
    // warning. Both let the caller go on to its next rule.
    const auto raw = probe.get(name);
    if (!raw) return std::nullopt;
    const std::optional<T> value = parse(*raw);
    if (!value) {
      warn(name, *raw);
      return std::nullopt;
    }
    return Field<T>(*value, Origin::from_var(name), assignment(name, *raw));
  }
};

// True from VTE 0.50 (5000) on, whose terminals write OSC 8 links.
std::optional<bool> parse_vte_version(std::string_view raw) {
  // nullopt means that the text is not a number, which detect_hyperlinks treats as no support.
  // "5202" gives true and "4999" false.
  const auto n = detail::parse_unsigned(raw, UINT32_MAX);
  if (!n) return std::nullopt;
  return *n >= 5000;
}

// The order of precedence is VORN_COLOR, NO_COLOR, FORCE_COLOR, then the checks on terminal and
// TERM. VORN_COLOR decides only when its value is recognised; a bad one warns and falls through.
Field<ColorDepth> detect_color(Detector& d, bool is_terminal,
                               const CiSystem* ci) {
  const Probe& p = d.probe;
  if (auto f = d.parsed<ColorDepth>("VORN_COLOR", parse_color_depth)) return *f;
  // Any non-empty value counts, even "0", and it is tested before FORCE_COLOR, so NO_COLOR wins
  // when both are set.
  if (auto v = p.get("NO_COLOR")) {
    return Field<ColorDepth>(ColorDepth::None, Origin::from_var("NO_COLOR"),
                             assignment("NO_COLOR", *v));
  }
  const auto force = p.get("FORCE_COLOR");
  bool forced = false;
  if (force) {
    const std::string w = word_of(*force);
    const std::string reason = assignment("FORCE_COLOR", *force);
    const Origin origin = Origin::from_var("FORCE_COLOR");
    if (w == "0" || w == "false") return Field<ColorDepth>(ColorDepth::None, origin, reason);
    if (w == "1") return Field<ColorDepth>(ColorDepth::Ansi16, origin, reason);
    if (w == "2") return Field<ColorDepth>(ColorDepth::Ansi256, origin, reason);
    if (w == "3") return Field<ColorDepth>(ColorDepth::TrueColor, origin, reason);
    // Any other value, such as "true", asks for colour without naming a depth. The terminal test
    // is then skipped and the depth is worked out from the rules below, though TERM=dumb still
    // means no colour.
    forced = true;
  } else if (!is_terminal) {
    // A log viewer that renders colour is not a terminal, so the service's table entry takes the
    // place of the terminal check. Services with depth None fall through to no colour.
    if (ci && ci->depth != ColorDepth::None) {
      return Field<ColorDepth>(ci->depth, Origin::from_var(ci->variable),
                               fmt::format("{} renders ANSI logs", ci->name));
    }
    return Field<ColorDepth>(ColorDepth::None, Origin::inferred(), "stdout is not a terminal");
  }
  const std::string& term = p.term();
  if (term == "dumb") {
    return Field<ColorDepth>(ColorDepth::None, Origin::from_var("TERM"), "TERM=dumb");
  }
  const std::string raw_term = p.get("TERM").value_or(std::string());
  Field<ColorDepth> found;
  bool fallback = false;
  // The console's own rule, so that the report names the colours output uses.
  const std::optional<vorn::TerminalColors> said =
      vorn::terminal_colors([&p](const char* name) { return p.get(name); });
  if (said) {
    const ColorDepth depth = said->system == vorn::ColorSystem::Truecolor ? ColorDepth::TrueColor
                             : said->system == vorn::ColorSystem::EightBit ? ColorDepth::Ansi256
                                                                          : ColorDepth::Ansi16;
    found = Field<ColorDepth>(depth, Origin::from_var(said->variable), said->evidence);
  } else if (d.env.is_windows()) {
    found = Field<ColorDepth>(ColorDepth::TrueColor, Origin::inferred(), "Windows console");
  } else if (term.empty()) {
    found = Field<ColorDepth>(ColorDepth::Ansi16, Origin::defaulted(), "terminal with no TERM");
    fallback = true;
  } else {
    found = Field<ColorDepth>(ColorDepth::Ansi16, Origin::from_var("TERM"),
                              assignment("TERM", raw_term));
  }
  if (forced) {
    // FORCE_COLOR is credited as the origin because without it a redirected output would have had
    // no colour. The reason keeps naming the evidence for the depth, except in the fallback case,
    // where there was no evidence to name.
    found.origin = Origin::from_var("FORCE_COLOR");
    if (fallback) found.reason = assignment("FORCE_COLOR", *force);
  }
  return found;
}

Field<bool> detect_unicode(Detector& d) {
  const Probe& p = d.probe;
  if (auto f = d.parsed<bool>("VORN_UNICODE", parse_bool)) return *f;
  // These are tried in the order in which POSIX locales take precedence. The first non-empty one
  // decides, even when a later one names UTF-8.
  for (std::string_view name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const auto raw = p.get(name);
    if (!raw) continue;
    std::string cut = ascii_lower(*raw);
    // Drops the locale modifier, so "de_DE.UTF-8@euro" is judged as "de_de.utf-8" and "C@x" as
    // "c".
    cut = cut.substr(0, cut.find('@'));
    const std::string text = assignment(name, *raw);
    const Origin origin = Origin::from_var(name);
    if (contains(cut, "utf-8") || contains(cut, "utf8")) return Field<bool>(true, origin, text);
    // The plain C and POSIX locales name no encoding and are taken as UTF-8, whereas any other
    // locale without UTF-8 in its name, such as "en_US", turns Unicode off.
    if (cut == "c" || cut == "posix") {
      return Field<bool>(true, origin, fmt::format("{} (coerced to UTF-8)", text));
    }
    return Field<bool>(false, origin, fmt::format("{} is not UTF-8", text));
  }
  if (p.has("WT_SESSION")) return Field<bool>(true, Origin::from_var("WT_SESSION"), "Windows Terminal");
  return Field<bool>(true, Origin::defaulted(), "no locale set; UTF-8 assumed");
}

// An explicit setting works even without a terminal. After it come the reasons against links, and
// only then the terminals known to support them, so a positive match cannot undo an earlier
// refusal.
Field<bool> detect_hyperlinks(Detector& d, bool is_terminal, const std::string& term_program) {
  const Probe& p = d.probe;
  const std::string& term = p.term();
  if (auto f = d.parsed<bool>("VORN_HYPERLINKS", parse_bool)) return *f;
  if (!is_terminal) return Field<bool>(false, Origin::inferred(), "stdout is not a terminal");
  if (term == "dumb") return Field<bool>(false, Origin::from_var("TERM"), "TERM=dumb");
  // Tested before the terminal names because variables inherited from the outer terminal, such as
  // KITTY_WINDOW_ID, can still be set inside a multiplexer. TMUX is named as the source when
  // present, otherwise TERM.
  const bool tmux = p.has("TMUX");
  if (tmux || starts_with(term, "screen") || starts_with(term, "tmux")) {
    return Field<bool>(false, Origin::from_var(tmux ? "TMUX" : "TERM"), "inside a multiplexer");
  }
  if (p.has("WT_SESSION")) return Field<bool>(true, Origin::from_var("WT_SESSION"), "Windows Terminal");
  if (p.kitty()) return from_evidence(true, *p.kitty());
  if (!term_program.empty()) {
    for (std::string_view name : HYPERLINK_TERMINALS) {
      if (equals_ignore_case(term_program, name)) {
        return Field<bool>(true, Origin::from_var("TERM_PROGRAM"),
                           assignment("TERM_PROGRAM", term_program));
      }
    }
  }
  // A present VTE_VERSION settles the question either way: one that is too old or not a number
  // gives false without trying the later rules and without a warning.
  if (auto vte = p.get("VTE_VERSION")) {
    return Field<bool>(parse_vte_version(*vte).value_or(false), Origin::from_var("VTE_VERSION"),
                       assignment("VTE_VERSION", *vte));
  }
  if (starts_with(term, "foot") || starts_with(term, "contour") ||
      starts_with(term, "xterm-ghostty")) {
    return Field<bool>(true, Origin::from_var("TERM"), assignment("TERM", term));
  }
  if (p.has("DOMTERM")) return Field<bool>(true, Origin::from_var("DOMTERM"), "DOMTERM");
  return Field<bool>(false, Origin::defaulted(), "terminal not known to support OSC 8");
}

// Fills both image fields. Sixel comes first because the graphics chain falls back on its result;
// the two can differ, as one terminal may support several protocols.
void detect_images(Detector& d, bool is_terminal, const std::string& term_program, Report& r) {
  const Probe& p = d.probe;
  const std::string& term = p.term();
  // Both variables are parsed before either is used, so a bad value in one warns even when the
  // other decides.
  const auto env_sixel = d.parsed<bool>("VORN_SIXEL", parse_bool);
  const auto env_graphics = d.parsed<Graphics>("VORN_GRAPHICS", parse_graphics);

  // VORN_GRAPHICS outranks VORN_SIXEL for both fields. With graphics set to "kitty" and sixel set
  // to "1", sixel ends up false and graphics Kitty.
  if (env_graphics) {
    r.sixel = Field<bool>(env_graphics->value == Graphics::Sixel, env_graphics->origin,
                          env_graphics->reason);
  } else if (env_sixel) {
    r.sixel = *env_sixel;
  } else if (!is_terminal) {
    r.sixel = Field<bool>(false, Origin::inferred(), "stdout is not a terminal");
  } else if (p.has("WT_SESSION")) {
    r.sixel = Field<bool>(true, Origin::from_var("WT_SESSION"), "WT_SESSION");
  } else if (contains(term, "sixel") || contains(term, "mlterm") || contains(term, "foot")) {
    r.sixel = Field<bool>(true, Origin::from_var("TERM"),
                          assignment("TERM", p.get("TERM").value_or(std::string())));
  } else if (const std::string tp = ascii_lower(term_program);
             contains(tp, "wezterm") || contains(tp, "mintty")) {
    r.sixel = Field<bool>(true, Origin::from_var("TERM_PROGRAM"),
                          assignment("TERM_PROGRAM", term_program));
  } else {
    r.sixel = Field<bool>(false, Origin::defaulted(), "no sixel-capable terminal identified");
  }

  if (env_graphics) {
    r.graphics = *env_graphics;
  } else if (env_sixel) {
    // With only VORN_SIXEL given, a false value turns graphics off altogether, even in a terminal
    // recognised as supporting another protocol.
    r.graphics = Field<Graphics>(env_sixel->value ? Graphics::Sixel : Graphics::None,
                                 env_sixel->origin, env_sixel->reason);
  } else if (!is_terminal) {
    r.graphics = Field<Graphics>(Graphics::None, Origin::inferred(), "stdout is not a terminal");
  } else if (p.kitty()) {
    // Kitty and the inline-image terminals are tested before plain sixel support. WezTerm, for
    // instance, is reported with sixel true but graphics Iterm.
    r.graphics = from_evidence(Graphics::Kitty, *p.kitty());
  } else if (equals_ignore_case(term_program, "wezterm") || term_program == "iTerm.app") {
    r.graphics = Field<Graphics>(Graphics::Iterm, Origin::from_var("TERM_PROGRAM"),
                                 assignment("TERM_PROGRAM", term_program));
  } else if (r.sixel.value) {
    // Sixel's origin and reason are carried over, so both fields name the same evidence.
    r.graphics = Field<Graphics>(Graphics::Sixel, r.sixel.origin, r.sixel.reason);
  } else {
    r.graphics = Field<Graphics>(Graphics::None, Origin::defaulted(), "no graphics protocol identified");
  }
}

// Tries the program's own variable, then the conventional one, then the terminal's size, then the
// fallback. An invalid VORN_WIDTH therefore warns and COLUMNS is still considered. Width and
// height are resolved separately and may come from different sources.
Field<std::size_t> detect_dimension(Detector& d, std::string_view own, std::string_view standard,
                                    bool want_width, std::size_t fallback) {
  const auto parse = [](std::string_view v) { return vorn::console::parse_dimension(v); };
  if (auto f = d.parsed<std::size_t>(own, parse)) return *f;
  if (auto f = d.parsed<std::size_t>(standard, parse)) return *f;
  if (const auto size = d.env.size()) {
    return Field<std::size_t>(want_width ? size->width : size->height, Origin::inferred(),
                              "terminal size");
  }
  return Field<std::size_t>(fallback, Origin::defaulted(), fmt::format("default {}", fallback));
}

// Has to run after Report::apply, since it reads the interactive value: overriding interactive to
// false also stops animation unless animation was set explicitly.
Field<bool> detect_animation(Detector& d, const CapabilityOverrides& o, const Report& r,
                             const CiSystem* ci) {
  const Probe& p = d.probe;
  // Read (and warned about) even when the override decides.
  const auto env = d.parsed<bool>("VORN_ANIMATION", parse_bool);
  if (o.animation) return Field<bool>(*o.animation, Origin::overridden(), "override");
  if (env) return *env;
  if (!r.interactive.value) return Field<bool>(false, Origin::inferred(), "not interactive");
  // A CI job can have a terminal attached, so being interactive is not enough to allow animation
  // there.
  if (ci) {
    return Field<bool>(false, Origin::from_var(ci->variable), fmt::format("running in {}", ci->name));
  }
  if (p.term() == "dumb") return Field<bool>(false, Origin::from_var("TERM"), "TERM=dumb");
  if (const auto a11y = p.get("VORN_A11Y")) {
    std::string_view rest = *a11y;
    // Walks the comma-separated list and stops at the first entry that asks for less motion. For
    // "high-contrast, Screen-Reader" the second piece is trimmed and lower-cased to
    // "screen-reader", and the reason names only that piece. Other entries are ignored here.
    while (true) {
      const std::size_t comma = rest.find(',');
      const std::string piece = word_of(rest.substr(0, comma));
      if (piece == "no-animation" || piece == "screen-reader" || piece == "reduced-motion") {
        return Field<bool>(false, Origin::from_var("VORN_A11Y"), assignment("VORN_A11Y", piece));
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return Field<bool>(true, Origin::inferred(), "interactive terminal");
}

}  // namespace

Report Capabilities::detect_with(const Environment& environment,
                                 const CapabilityOverrides& overrides) {
  Detector d(environment);
  const Probe& p = d.probe;
  const bool is_terminal = environment.is_terminal();
  const std::string term_program = p.get("TERM_PROGRAM").value_or(std::string());

  // Gives the generic CI entry a place to live for the whole function, because ci is a pointer
  // that the rules below still use.
  CiSystem ci_holder{};
  const CiSystem* ci = nullptr;
  for (const CiSystem& system : CI_SYSTEMS) {
    const auto raw = p.get(system.variable);
    // A variable set to "false" does not count as a sign of that service, and the search goes on
    // with the next entry.
    if (raw && *raw != "false") {
      ci = &system;
      break;
    }
  }
  // The generic CI variable is consulted only when no named service matched. Its depth of None
  // means that redirected output gets no colour from it.
  if (ci == nullptr) {
    if (const auto raw = p.get("CI")) {
      const std::string lower = ascii_lower(*raw);
      if (lower != "0" && lower != "false") {
        ci_holder = CiSystem{"CI", "CI", ColorDepth::None};
        ci = &ci_holder;
      }
    }
  }

  Report r;
  r.color = detect_color(d, is_terminal, ci);
  r.unicode = detect_unicode(d);
  r.hyperlinks = detect_hyperlinks(d, is_terminal, term_program);
  detect_images(d, is_terminal, term_program, r);
  r.width = detect_dimension(d, "VORN_WIDTH", "COLUMNS", true, 80);
  r.height = detect_dimension(d, "VORN_HEIGHT", "LINES", false, 25);
  r.interactive = Field<bool>(is_terminal, Origin::inferred(),
                              is_terminal ? "stdout is a terminal" : "stdout is not a terminal");
  // Names the terminal for display only; the rules above have already run and do not read it. It
  // stays unset when nothing identifies the terminal.
  if (p.has("WT_SESSION")) {
    r.terminal = "Windows Terminal";
  } else if (p.kitty()) {
    r.terminal = "kitty";
  } else if (!term_program.empty()) {
    r.terminal = term_program;
  } else if (const auto vte = p.get("VTE_VERSION")) {
    r.terminal = fmt::format("VTE {}", *vte);
  }
  if (ci) r.ci = std::string(ci->name);
  // Overrides go in before animation is decided, so that detect_animation sees the final
  // interactive value. It handles the animation override itself, because its assignment replaces
  // the one made here.
  r.apply(overrides);
  r.animation = detect_animation(d, overrides, r, ci);
  // Taken only after the last rule, as detect_animation may still add a warning about
  // VORN_ANIMATION.
  r.warnings = std::move(d.warnings);

  // Reasons can quote environment values, so they are escaped once here, after all rules and
  // overrides have written them. A new field with a reason has to be added to this list.
  for (std::string* text : {&r.color.reason, &r.unicode.reason, &r.hyperlinks.reason,
                            &r.graphics.reason, &r.sixel.reason, &r.width.reason,
                            &r.height.reason, &r.interactive.reason, &r.animation.reason}) {
    *text = escape_controls(*text);
  }
  for (std::string& w : r.warnings) w = escape_controls(w);
  if (r.terminal) r.terminal = escape_controls(*r.terminal);
  if (r.ci) r.ci = escape_controls(*r.ci);
  return r;
}

// ---- Display and JSON ----

namespace {

std::string yes_no(bool v) { return v ? "yes" : "no"; }

// An environment origin becomes an object holding the variable's name; the other kinds are bare
// strings. Readers of the JSON have to accept both forms.
vorn::json::Node origin_json(const Origin& origin) {
  using vorn::json::Node;
  switch (origin.kind) {
    case Origin::Kind::Override: return Node::string("override");
    case Origin::Kind::Default: return Node::string("default");
    case Origin::Kind::Inferred: return Node::string("inferred");
    case Origin::Kind::Environment: {
      Node::Object members;
      members.emplace_back("environment", Node::string(origin.variable));
      return Node::object(std::move(members));
    }
  }
  return Node::string("default");
}

// The caller passes the value already converted, because each field type has its own JSON form.
// Origin and reason are the same for all of them.
template <typename T>
vorn::json::Node field_json(const Field<T>& field, vorn::json::Node value) {
  using vorn::json::Node;
  Node::Object members;
  members.emplace_back("value", std::move(value));
  members.emplace_back("origin", origin_json(field.origin));
  members.emplace_back("reason", Node::string(field.reason));
  return Node::object(std::move(members));
}

vorn::json::Node optional_string(const std::optional<std::string>& text) {
  return text ? vorn::json::Node::string(*text) : vorn::json::Node::null();
}

}  // namespace

std::vector<ReportRow> Report::rows() const {
  std::vector<ReportRow> out;
  out.reserve(9);
  const auto add = [&](std::string_view name, std::string value, const auto& field) {
    // The row points at the origin inside this report instead of copying it, so rows must not be
    // used after the report is gone or moved.
    out.push_back(ReportRow{name, std::move(value), &field.origin, field.reason});
  };
  add("color", std::string(color_depth_text(color.value)), color);
  add("unicode", yes_no(unicode.value), unicode);
  add("hyperlinks", yes_no(hyperlinks.value), hyperlinks);
  add("graphics", std::string(graphics_text(graphics.value)), graphics);
  add("sixel", yes_no(sixel.value), sixel);
  add("width", std::to_string(width.value), width);
  add("height", std::to_string(height.value), height);
  add("interactive", yes_no(interactive.value), interactive);
  add("animation", yes_no(animation.value), animation);
  return out;
}

vorn::json::Node Report::to_json() const {
  using vorn::json::Node;
  // Indexed by the numeric value of ColorDepth, so the names have to follow the enumerators' order
  // and cover each one. They differ from color_depth_text, which is meant for display: JSON says
  // "true_color", the table "truecolor".
  static constexpr std::array<std::string_view, 4> DEPTHS = {"none", "ansi16", "ansi256",
                                                             "true_color"};
  Node::Object m;
  m.emplace_back("color", field_json(color, Node::string(std::string(
                                                DEPTHS[static_cast<std::size_t>(color.value)]))));
  m.emplace_back("unicode", field_json(unicode, Node::boolean(unicode.value)));
  m.emplace_back("hyperlinks", field_json(hyperlinks, Node::boolean(hyperlinks.value)));
  m.emplace_back("graphics",
                 field_json(graphics, Node::string(std::string(graphics_text(graphics.value)))));
  m.emplace_back("sixel", field_json(sixel, Node::boolean(sixel.value)));
  m.emplace_back("width", field_json(width, Node::number(std::to_string(width.value))));
  m.emplace_back("height", field_json(height, Node::number(std::to_string(height.value))));
  m.emplace_back("interactive", field_json(interactive, Node::boolean(interactive.value)));
  m.emplace_back("animation", field_json(animation, Node::boolean(animation.value)));
  // Written as null when unknown, so both keys are present in the output whatever was detected.
  m.emplace_back("terminal", optional_string(terminal));
  m.emplace_back("ci", optional_string(ci));
  Node::Array warning_list;
  for (const std::string& w : warnings) warning_list.push_back(Node::string(w));
  m.emplace_back("warnings", Node::array(std::move(warning_list)));
  return Node::object(std::move(m));
}

// Builds a three-column table from the report's rows and lets the table lay itself out. The report
// is reached through a pointer, so it has to stay alive until rendering is done.
std::vector<vorn::Segment> CapabilityReport::vorn_render(const vorn::Console& console,
                                                         const vorn::ConsoleOptions& options) const {
  vorn::Table table;
  table.add_column_justify("Capability", vorn::Justify::Left);
  table.add_column_justify("Value", vorn::Justify::Left);
  table.add_column_justify("Source", vorn::Justify::Left);
  const auto add = [&](std::string_view a, std::string_view b, std::string_view c) {
    std::vector<vorn::Text> cells;
    cells.emplace_back(a);
    cells.emplace_back(b);
    cells.emplace_back(c);
    table.add_row_text(std::move(cells));
  };
  for (const ReportRow& row : report_->rows()) {
    const std::string origin = row.origin->display();
    // An overridden field has the same word as origin and reason, so only the origin is shown
    // instead of "override: override". Other rows read like "environment (TERM): TERM=dumb".
    if (row.reason.empty() || row.reason == "override") {
      add(row.name, row.value, origin);
    } else {
      add(row.name, row.value, fmt::format("{}: {}", origin, row.reason));
    }
  }
  if (report_->terminal) add("terminal", *report_->terminal, "inferred");
  if (report_->ci) add("ci", *report_->ci, "inferred");
  // Each warning gets its own row, with the message in the source column and the value left empty.
  for (const std::string& w : report_->warnings) add("warning", "", w);
  return table.vorn_render(console, options);
}

}  // namespace vorn_ext::capabilities
