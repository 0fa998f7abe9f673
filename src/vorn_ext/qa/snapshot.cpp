/*
 * Turns one render into a value that can be compared, and that value into a JSON tree. The capture
 * takes a console and the segments from the target, builds the plain text and the segment records
 * in one pass, and writes the terminal text from the same segments, so all three describe a single
 * render. Colours resolve against a palette fixed in the code. The JSON writers nest: a snapshot
 * calls those of its segments, runs and regions.
 */
#include "vorn_ext/qa/snapshot.h"

#include <utility>

#include "vorn/color.h"
#include "vorn/console.h"
#include "vorn/json.h"
#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn/terminal_theme.h"
#include "vorn_ext/qa/common_text.h"
#include "vorn_ext/target.h"

namespace vorn_ext::qa {
namespace {

using vorn::json::Node;

// The fixed palette snapshot colours resolve against.
const vorn::TerminalTheme& snapshot_palette() {
  // Built on the first call and shared by later ones; the language runs the initialiser once even
  // when several threads arrive together.
  static const vorn::TerminalTheme palette = [] {
    vorn::TerminalTheme t;
    static constexpr std::array<std::uint32_t, 16> RGB = {
        0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xc0c0c0,
        0x808080, 0xff0000, 0x00ff00, 0xffff00, 0x0000ff, 0xff00ff, 0x00ffff, 0xffffff};
    for (std::size_t i = 0; i < RGB.size(); ++i) {
      // Splits 0xRRGGBB into bytes. The shift binds tighter than the mask, so the middle byte is
      // (RGB[i] >> 8) & 0xff: entry 3, 0x808000, gives 0x80, 0x80, 0x00.
      t.ansi_colors[i] = {static_cast<std::uint8_t>(RGB[i] >> 16),
                          static_cast<std::uint8_t>(RGB[i] >> 8 & 0xff),
                          static_cast<std::uint8_t>(RGB[i] & 0xff)};
    }
    t.foreground_color = {0, 0, 0};
    t.background_color = {0xff, 0xff, 0xff};
    return t;
  }();
  return palette;
}

// A null pointer means the style sets no colour. It stays nullopt instead of becoming the palette
// default, so "unset" and an explicit default colour remain different in comparisons.
std::optional<std::string> resolved(const vorn::Color* color, bool foreground) {
  if (!color) return std::nullopt;
  return snapshot_palette().resolve(*color, foreground).hex().substr(1);
}

Node text_or_null(const std::optional<std::string>& s) {
  return s ? Node::string(*s) : Node::null();
}

// Hands the number over as decimal digits, so a large count is not rounded through a double on the
// way.
Node count(std::size_t n) { return Node::number(std::to_string(n)); }

Node string_list(const std::vector<std::string>& items) {
  Node::Array out;
  out.reserve(items.size());
  for (const std::string& s : items) out.push_back(Node::string(s));
  return Node::array(std::move(out));
}

}  // namespace

SnapshotSegment snapshot_segment(const vorn::Segment& segment) {
  SnapshotSegment out;
  out.text = segment.text;
  out.control = segment.control;
  // Without a style there is nothing to dereference below: colours and link stay nullopt and the
  // attribute list stays empty.
  if (!segment.style) return out;
  const vorn::Style& style = *segment.style;
  out.foreground = resolved(style.color(), true);
  out.background = resolved(style.bgcolor(), false);
  // Walking by index fixes the order of the names. The order matters because equality compares the
  // lists element by element.
  for (std::size_t i = 0; i < vorn::ATTRIBUTE_COUNT; ++i) {
    const std::optional<bool> value = style.attr(i);
    // An attribute has three states: on, off and unset. An unset one is left out, so bold on with
    // italic off gives "bold", "not italic" and nothing else.
    if (!value) continue;
    std::string name(vorn::attribute_name(i));
    out.attributes.push_back(*value ? std::move(name) : "not " + name);
  }
  if (const std::string* link = style.link()) out.link = *link;
  return out;
}

RenderSnapshot RenderSnapshot::capture(const target::RenderTarget& target,
                                       const vorn::Renderable& renderable) {
  RenderSnapshot out;
  out.width = target.width;
  out.height = target.height;
  // The same console renders the segments and later writes them as terminal text, so both steps
  // work with the same settings.
  const vorn::Console console = target.console();
  const std::vector<vorn::Segment> rendered = target.segments_on(console, renderable);
  out.segments.reserve(rendered.size());
  for (const vorn::Segment& s : rendered) {
    // A control segment adds nothing to the plain text, but one that gets this far is still
    // recorded with its flag set.
    if (!s.control) out.plain += s.text;
    out.segments.push_back(snapshot_segment(s));
  }
  out.ansi = console.segments_to_string(rendered);
  return out;
}

Node SnapshotSegment::to_json() const {
  Node::Object m;
  m.emplace_back("text", Node::string(text));
  m.emplace_back("control", Node::boolean(control));
  m.emplace_back("foreground", text_or_null(foreground));
  m.emplace_back("background", text_or_null(background));
  m.emplace_back("attributes", string_list(attributes));
  m.emplace_back("link", text_or_null(link));
  return Node::object(std::move(m));
}

Node SnapshotRun::to_json() const {
  Node::Object m;
  m.emplace_back("text", Node::string(text));
  m.emplace_back("foreground", text_or_null(foreground));
  m.emplace_back("background", text_or_null(background));
  m.emplace_back("attributes", string_list(attributes));
  m.emplace_back("link", text_or_null(link));
  return Node::object(std::move(m));
}

// Unset optionals are left out here, while the segment and run writers keep the key and write
// null. Readers must handle both forms.
Node SnapshotRegion::to_json() const {
  Node::Object m;
  m.emplace_back("role", Node::string(role));
  if (level) m.emplace_back("level", count(*level));
  if (row) m.emplace_back("row", count(*row));
  if (column) m.emplace_back("column", count(*column));
  if (label) m.emplace_back("label", Node::string(*label));
  if (link) m.emplace_back("link", Node::string(*link));
  if (parent) m.emplace_back("parent", count(*parent));
  Node::Array span_list;
  span_list.reserve(spans.size());
  for (const auto& triple : spans) {
    Node::Array t;
    for (std::size_t v : triple) t.push_back(count(v));
    span_list.push_back(Node::array(std::move(t)));
  }
  m.emplace_back("spans", Node::array(std::move(span_list)));
  return Node::object(std::move(m));
}

Node RenderSnapshot::to_json() const {
  Node::Object m;
  m.emplace_back("schema_version", count(schema_version));
  m.emplace_back("width", count(width));
  m.emplace_back("height", count(height));
  m.emplace_back("plain", Node::string(plain));
  m.emplace_back("ansi", Node::string(ansi));
  Node::Array segment_list;
  segment_list.reserve(segments.size());
  for (const SnapshotSegment& s : segments) segment_list.push_back(s.to_json());
  m.emplace_back("segments", Node::array(std::move(segment_list)));
  // Tests presence, not size: a recorded but empty list is written as [], and only an unrecorded
  // one loses its key.
  if (rows) {
    Node::Array row_list;
    for (const auto& row : *rows) {
      Node::Array runs;
      for (const SnapshotRun& r : row) runs.push_back(r.to_json());
      row_list.push_back(Node::array(std::move(runs)));
    }
    m.emplace_back("rows", Node::array(std::move(row_list)));
  }
  if (regions) {
    Node::Array region_list;
    for (const SnapshotRegion& r : *regions) region_list.push_back(r.to_json());
    m.emplace_back("regions", Node::array(std::move(region_list)));
  }
  return Node::object(std::move(m));
}

std::string RenderSnapshot::json() const { return compact_json(to_json()); }

}  // namespace vorn_ext::qa
