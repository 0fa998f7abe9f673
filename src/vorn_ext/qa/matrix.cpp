/*
 * Renders fixtures against capability profiles at one width and judges each pairing by what its
 * output contains. run drives the work: render_cell captures one pairing and collects reasons for
 * failure, any reason makes the cell Fail, and approved screenshots are then consulted for the
 * cells that still pass. Cells are stored fixture by fixture, while the drawn grid has a row per
 * profile, so drawing looks cells up by name. The screenshot key is built once while rendering and
 * again while matching approvals, and both must have the same form.
 */
#include "vorn_ext/qa/matrix.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/json.h"
#include "vorn/segment.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn_ext/sanitize.h"
#include "vorn_ext/a11y/semantic.h"
#include "vorn_ext/qa/helpers.h"
#include "vorn_ext/qa/probe.h"
#include "vorn_ext/qa/snapshot.h"
#include "vorn_ext/target.h"
#include "vorn_ext/theme.h"

namespace vorn_ext::qa::matrix {
namespace {

using capabilities::ColorDepth;
using vorn::json::Node;

// An absent depth is treated as TrueColor, while an explicit None gives an empty result, so an
// empty argument and an empty result mean opposite things.
std::optional<vorn::ColorSystem> color_system(std::optional<ColorDepth> depth) {
  switch (depth.value_or(ColorDepth::TrueColor)) {
    case ColorDepth::None: return std::nullopt;
    case ColorDepth::Ansi16: return vorn::ColorSystem::Standard;
    case ColorDepth::Ansi256: return vorn::ColorSystem::EightBit;
    case ColorDepth::TrueColor: break;
  }
  return vorn::ColorSystem::Truecolor;
}

// The accessibility policy stays unset here; a profile that needs one has it added afterwards, as
// standard() does for the screen reader.
CapabilityProfile profile(std::string name, std::optional<ColorDepth> color,
                          std::optional<bool> unicode, std::optional<bool> hyperlinks,
                          std::optional<bool> interactive) {
  CapabilityProfile p;
  p.name = std::move(name);
  p.capabilities.color = color;
  p.capabilities.unicode = unicode;
  p.capabilities.hyperlinks = hyperlinks;
  p.capabilities.interactive = interactive;
  return p;
}

// One rendered and checked cell: its reasons and the screenshot to keep.
struct Rendered {
  // Empty when every check passed; run derives the cell's state from this alone.
  std::vector<std::string> reasons;
  screenshot::Shot shot;
};

// Unset capabilities fall back to true colour, Unicode on and hyperlinks off. The checks further
// down treat unset values the same way, so a changed default has to be changed in both places. An
// exception thrown here is caught by run and affects this one cell only.
Rendered render_cell(const Fixture& fixture, const CapabilityProfile& profile, std::size_t width,
                     const vorn::Theme& extended) {
  const capabilities::CapabilityOverrides& caps = profile.capabilities;
  target::RenderTarget t;
  t.kind = target::TargetKind::Capture;
  t.width = width;
  t.height = 25;
  t.color_system = color_system(caps.color);
  // Fixed for every profile, so a profile's own interactive value has no effect on the capture.
  t.interactive = false;
  t.sixel = vorn::SixelSupport::Unsupported;
  t.unicode = caps.unicode.value_or(true);
  t.hyperlinks = caps.hyperlinks.value_or(false);
  t.theme = profile.policy ? profile.policy->theme(extended) : extended;
  t.code_highlighting = std::nullopt;
  const std::string key = fmt::format("{}@{}.{}", fixture.name, width, profile.name);

  const std::shared_ptr<const vorn::Renderable> made = fixture.factory();
  if (!made) throw std::runtime_error("the fixture factory gave no renderable");
  // Declared outside the branch because subject may point into it and is still used by the capture
  // below; made must stay alive for the same reason.
  std::optional<vorn::TextRenderable> spoken;
  const vorn::Renderable* subject = made.get();
  // Under a screen-reader policy the capture is of the fixture's plain spoken lines, rebuilt as
  // text, and not of the fixture itself, so the checks and the screenshot apply to that text.
  if (profile.policy && profile.policy->screen_reader) {
    const std::vector<std::string> lines = a11y::semantic::plain_lines(*made, width);
    spoken.emplace(vorn::Text(
        vorn::text::strip_control_codes(a11y::semantic::clean_lines(lines, false))));
    subject = &*spoken;
  }
  const NoHeight unbounded(*subject);
  RenderSnapshot snapshot = RenderSnapshot::capture(t, unbounded);

  Rendered out;
  const std::vector<std::string> lines = [&] {
    const vorn::Segment whole(snapshot.plain);
    return plain_lines(std::span<const vorn::Segment>(&whole, 1));
  }();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t cells = vorn::cells::cell_len(lines[i]);
    if (cells > width) {
      out.reasons.push_back(fmt::format("line {} is {} cells wide (width {})", i + 1, cells, width));
      break;
    }
  }
  // Comparing the optional with false skips this check for an unset value, which was rendered as
  // Unicode.
  if (caps.unicode == false) {
    std::string sample;
    std::size_t found = 0;
    // Stops after eight non-ASCII characters to keep the message short. Repeats count each time,
    // and each character's whole byte sequence is copied, so the sample never holds half a
    // character.
    for (std::size_t i = 0; i < snapshot.plain.size() && found < 8;) {
      char32_t c = 0;
      const std::size_t n = vorn::utf8::decode(snapshot.plain, i, c);
      if (c > 0x7f) {
        sample.append(snapshot.plain, i, n);
        ++found;
      }
      i += n;
    }
    if (found > 0) out.reasons.push_back("non-ASCII on an ASCII profile: " + sample);
  }
  if (caps.color == ColorDepth::None && has_color_codes(snapshot.ansi)) {
    out.reasons.emplace_back("colour codes on a no-colour profile");
  }
  // Unlike the Unicode check, an unset value is included here, because the target was given no
  // hyperlinks in that case.
  if (caps.hyperlinks != true && snapshot.ansi.find("\x1b]8;") != std::string::npos) {
    out.reasons.emplace_back("OSC 8 hyperlinks on a no-hyperlink profile");
  }
  // Has to follow the checks, since the snapshot they read is moved away here.
  out.shot = screenshot::Shot::from_snapshot(fixture.name, key, std::move(snapshot),
                                             caps.color.value_or(ColorDepth::TrueColor),
                                             caps.unicode.value_or(true));
  return out;
}

Node string_list(const std::vector<std::string>& items) {
  Node::Array out;
  out.reserve(items.size());
  for (const std::string& s : items) out.push_back(Node::string(s));
  return Node::array(std::move(out));
}

// One SGR parameter field as an unsigned 32-bit number; 0 when unreadable.
std::uint32_t field_value(std::string_view field) {
  // One leading plus sign is accepted, so "+31" reads as 31.
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return 0;
  std::uint64_t v = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so v is at most 0xffffffff before the next multiplication and the
    // 64-bit value cannot wrap, however long the field is.
    if (v > 0xffffffffu) return 0;
  }
  return static_cast<std::uint32_t>(v);
}

}  // namespace

// Three depths, two Unicode settings and two link settings make twelve profiles, from
// "16-unicode-links" to "truecolor-ascii-nolinks"; four named ones bring the total to the reserved
// sixteen. The names become part of screenshot keys, so renaming a profile changes which approvals
// its cells look for.
std::vector<CapabilityProfile> CapabilityProfile::standard() {
  std::vector<CapabilityProfile> out;
  out.reserve(16);
  static constexpr std::array<std::pair<std::string_view, ColorDepth>, 3> DEPTHS = {{
      {"16", ColorDepth::Ansi16},
      {"256", ColorDepth::Ansi256},
      {"truecolor", ColorDepth::TrueColor},
  }};
  for (const auto& [word, depth] : DEPTHS) {
    for (const bool unicode : {true, false}) {
      for (const bool links : {true, false}) {
        out.push_back(profile(fmt::format("{}-{}-{}", word, unicode ? "unicode" : "ascii",
                                          links ? "links" : "nolinks"),
                              depth, unicode, links, std::nullopt));
      }
    }
  }
  out.push_back(profile("dumb", ColorDepth::None, false, false, false));
  out.push_back(profile("ci", ColorDepth::Ansi16, true, false, false));
  out.push_back(profile("windows-terminal", ColorDepth::TrueColor, true, true, true));
  CapabilityProfile reader = profile("screen-reader", ColorDepth::None, true, false, std::nullopt);
  a11y::policy::AccessibilityPolicy policy;
  policy.compact = policy.screen_reader = policy.no_animation = policy.reduced_motion = true;
  policy.status_symbols = a11y::policy::SymbolSet::Words;
  reader.policy = std::move(policy);
  out.push_back(std::move(reader));
  return out;
}

std::string_view state_name(CellState state) {
  switch (state) {
    case CellState::Pass: return "pass";
    case CellState::Fail: return "fail";
    case CellState::Mismatch: return "mismatch";
    case CellState::Missing: break;
  }
  return "missing";
}

// Walks each CSI sequence and looks at its parameters only if it ends in "m". "ESC[1;31m" is true
// because of 31, "ESC[1m" is false, and "ESC[2K" is passed over. The resets to default colour, 39
// and 49, count as colour codes too.
bool has_color_codes(std::string_view text) {
  std::size_t pos = 0;
  while ((pos = text.find("\x1b[", pos)) != std::string_view::npos) {
    std::size_t end = pos + 2;
    while (end < text.size() &&
           ((text[end] >= '0' && text[end] <= '9') || text[end] == ':' || text[end] == ';')) {
      ++end;
    }
    if (end < text.size() && text[end] == 'm') {
      const std::string_view params = text.substr(pos + 2, end - pos - 2);
      std::size_t start = 0;
      while (true) {
        const std::size_t sep = params.find_first_of(":;", start);
        // On the last field sep is npos and substr clamps the length to what remains. After a
        // trailing separator start equals the size, which substr allows, and the empty field reads
        // as 0.
        const std::uint32_t v = field_value(params.substr(start, sep - start));
        if ((v >= 30 && v <= 49) || (v >= 90 && v <= 97) || (v >= 100 && v <= 107)) return true;
        if (sep == std::string_view::npos) break;
        start = sep + 1;
      }
    }
    // Only digits and separators were skipped, so no later introducer can be missed.
    pos = end;
  }
  return false;
}

// An error comes only from the approvals check; a fixture that throws becomes a Fail cell and the
// remaining pairings still run. With null approvals no screenshots are kept.
vorn::Result<MatrixReport, screenshot::FsError> run(std::span<const Fixture> fixtures,
                                                    std::span<const CapabilityProfile> profiles,
                                                    std::size_t width,
                                                    const screenshot::Approvals* approvals) {
  MatrixReport report;
  report.width = width;
  for (const Fixture& f : fixtures) report.fixtures.push_back(f.name);
  for (const CapabilityProfile& p : profiles) report.profiles.push_back(p.name);
  if (fixtures.empty() || profiles.empty()) {
    // Approvals are still checked against an empty set of shots, so the report carries their
    // outcome even without cells.
    if (approvals) {
      auto checked = approvals->check({});
      if (!checked.ok()) return vorn::err(std::move(checked).error());
      report.approvals = std::move(checked).value();
    }
    return report;
  }
  const vorn::Theme extended = theme::extended_theme();
  std::vector<screenshot::Shot> shots;
  report.cells.reserve(fixtures.size() * profiles.size());
  for (const Fixture& f : fixtures) {
    for (const CapabilityProfile& p : profiles) {
      Cell cell{f.name, p.name, CellState::Pass, {}};
      try {
        Rendered r = render_cell(f, p, width, extended);
        cell.reasons = std::move(r.reasons);
        // Shots of failing cells are handed over as well; a cell that threw has none.
        if (approvals) shots.push_back(std::move(r.shot));
      } catch (...) {
        cell.reasons = {"panicked: " + panic_message(std::current_exception())};
      }
      if (!cell.reasons.empty()) cell.state = CellState::Fail;
      report.cells.push_back(std::move(cell));
    }
  }
  if (approvals) {
    auto checked = approvals->check(shots);
    if (!checked.ok()) return vorn::err(std::move(checked).error());
    screenshot::Outcome outcome = std::move(checked).value();
    // Each cell's screenshot key is "{fixture}@{width}.{profile}".
    for (Cell& cell : report.cells) {
      // A failed cell keeps Fail and its reasons, whatever the approvals say about its screenshot.
      if (cell.state != CellState::Pass) continue;
      const std::string key = fmt::format("{}@{}.{}", cell.fixture, width, cell.profile);
      if (std::find(outcome.missing.begin(), outcome.missing.end(), key) !=
          outcome.missing.end()) {
        cell.state = CellState::Missing;
      } else if (std::any_of(outcome.mismatched.begin(), outcome.mismatched.end(),
                             [&](const screenshot::Mismatch& m) { return m.key == key; })) {
        cell.state = CellState::Mismatch;
      }
    }
    // Moved only after the loop, which reads the outcome's lists for each cell.
    report.approvals = std::move(outcome);
  }
  return report;
}

MatrixReport regression(std::span<const Fixture> fixtures,
                        std::span<const CapabilityProfile> profiles, std::size_t width) {
  auto result = run(fixtures, profiles, width, nullptr);
  if (!result.ok()) return MatrixReport{};
  return std::move(result).value();
}

// Missing and Mismatch count against the result just as Fail does. A report without cells is ok.
bool MatrixReport::is_ok() const {
  return std::all_of(cells.begin(), cells.end(),
                     [](const Cell& c) { return c.state == CellState::Pass; });
}

// The pointers refer into cells, so they last only as long as the report lives and that vector is
// not altered.
std::vector<const Cell*> MatrixReport::failures() const {
  std::vector<const Cell*> out;
  for (const Cell& c : cells) {
    if (c.state != CellState::Pass) out.push_back(&c);
  }
  return out;
}

Node MatrixReport::to_json() const {
  Node::Object m;
  m.emplace_back("width", Node::number(std::to_string(width)));
  m.emplace_back("fixtures", string_list(fixtures));
  m.emplace_back("profiles", string_list(profiles));
  Node::Array list;
  list.reserve(cells.size());
  for (const Cell& c : cells) {
    Node::Object o;
    o.emplace_back("fixture", Node::string(c.fixture));
    o.emplace_back("profile", Node::string(c.profile));
    o.emplace_back("status", Node::string(std::string(state_name(c.state))));
    o.emplace_back("reasons", string_list(c.state == CellState::Fail ? c.reasons
                                                                       : std::vector<std::string>{}));
    list.push_back(Node::object(std::move(o)));
  }
  m.emplace_back("cells", Node::array(std::move(list)));
  // The key is left out altogether when the run had no approvals.
  if (approvals) m.emplace_back("approvals", approvals->to_json());
  return Node::object(std::move(m));
}

std::vector<vorn::Segment> MatrixReport::vorn_render(const vorn::Console& console,
                                                     const vorn::ConsoleOptions& options) const {
  const bool ascii = console.ascii_only();
  // Fail and Mismatch share one marker; the problem table below the grid tells them apart. The
  // three markers differ in text as well as colour, so they stay readable without colour.
  const auto marker = [&](CellState state) {
    switch (state) {
      case CellState::Pass:
        return vorn::Text::styled(ascii ? "[OK]" : "✔", vorn::Style::parse_or_null("green"));
      case CellState::Missing:
        return vorn::Text::styled(ascii ? "[PENDING]" : "…",
                                  vorn::Style::parse_or_null("yellow"));
      case CellState::Fail:
      case CellState::Mismatch: break;
    }
    return vorn::Text::styled(ascii ? "[ERROR]" : "✖", vorn::Style::parse_or_null("bold red"));
  };

  vorn::Table grid;
  grid.add_column_justify("Profile", vorn::Justify::Default);
  // Fixture names and failure reasons come from the caller and from the
  // rendered output: drawn inert.
  for (const std::string& f : fixtures) {
    grid.add_column_justify(sanitize::sanitize_single_line(f), vorn::Justify::Default);
  }
  // The first cell of each profile and fixture, found in one pass (a search
  // per grid cell would grow with the square of the fixtures). Profile names
  // hold no NUL, so the first one ends the profile part of a key.
  std::unordered_map<std::string, const Cell*> first;
  first.reserve(cells.size());
  std::string key;
  // Returns a reference to one shared buffer that the next call overwrites. The separator keeps
  // "ab" with "c" apart from "a" with "bc".
  const auto key_of = [&key](std::string_view profile, std::string_view fixture) -> const std::string& {
    key.assign(profile);
    key.push_back('\0');
    key.append(fixture);
    return key;
  };
  // emplace copies the key and leaves an existing entry alone, so the earliest cell wins when
  // names repeat.
  for (const Cell& c : cells) first.emplace(key_of(c.profile, c.fixture), &c);
  for (const std::string& p : profiles) {
    std::vector<vorn::Text> row;
    row.reserve(fixtures.size() + 1);
    row.emplace_back(p);
    for (const std::string& f : fixtures) {
      const auto found = first.find(key_of(p, f));
      // A pairing with no cell is drawn blank, not as a failure.
      row.push_back(found == first.end() ? vorn::Text() : marker(found->second->state));
    }
    grid.add_row_text(std::move(row));
  }
  std::vector<vorn::Segment> out = grid.vorn_render(console, options);
  // Ends the grid with a newline if it lacks one, so that what follows starts on its own line.
  if (!out.empty() && (out.back().text.empty() || out.back().text.back() != '\n')) {
    out.push_back(vorn::Segment::line());
  }

  const std::vector<const Cell*> failed = failures();
  // Stays empty when nothing failed, and a null pointer is then passed on below, leaving the
  // summary without a table.
  std::optional<vorn::Table> problems;
  if (!failed.empty()) {
    problems.emplace();
    problems->add_column_justify("Fixture", vorn::Justify::Default);
    problems->add_column_justify("Profile", vorn::Justify::Default);
    problems->add_column_justify("Problem", vorn::Justify::Default);
    for (const Cell* c : failed) {
      std::string problem;
      if (c->state == CellState::Fail) {
        for (std::size_t i = 0; i < c->reasons.size(); ++i) {
          if (i) problem += "; ";
          problem += c->reasons[i];
        }
      } else if (c->state == CellState::Mismatch) {
        problem = "differs from approved output";
      } else {
        problem = "no approved output";
      }
      std::vector<vorn::Text> row;
      row.emplace_back(sanitize::sanitize_single_line(c->fixture));
      row.emplace_back(c->profile);
      row.emplace_back(sanitize::sanitize_single_line(problem));
      problems->add_row_text(std::move(row));
    }
  }
  // Here "failed" covers every state but Pass: of six cells with one Fail and one Missing, the
  // summary counts 4 passed and 2 failed.
  const std::size_t passed = cells.size() - failed.size();
  const std::string summary =
      fmt::format("{} × {} at width {}: {} passed, {} failed",
                  count_phrase(fixtures.size(), "fixture"), count_phrase(profiles.size(), "profile"),
                  width, passed, failed.size());
  std::vector<vorn::Segment> tail =
      table_then_line(problems ? &*problems : nullptr, summary, console, options);
  out.insert(out.end(), std::make_move_iterator(tail.begin()), std::make_move_iterator(tail.end()));
  return out;
}

}  // namespace vorn_ext::qa::matrix
