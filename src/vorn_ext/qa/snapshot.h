#pragma once
// vorn_ext::qa render snapshots: everything one render produced on one render
// target (size, plain text, terminal text, every segment with its resolved
// colours, attributes and link), in a form tests compare and store.
//
// A snapshot writes itself as compact JSON, schema version 1, keys in a fixed
// order: "schema_version", "width", "height", "plain", "ansi", "segments", then
// "rows" and "regions" only when they are recorded. Colours are written as six
// lower-case hexadecimal digits without "#", resolved against a fixed palette
// (default foreground 000000, default background ffffff, the sixteen standard
// colours of the VGA set, 8-bit colours by the 256-colour table).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn {
class Renderable;
struct Segment;
namespace json {
class Node;
}  // namespace json
}  // namespace vorn

namespace vorn_ext::target {
class RenderTarget;
}  // namespace vorn_ext::target

namespace vorn_ext::qa {

struct SnapshotSegment {
  std::string text;
  bool control = false;
  std::optional<std::string> foreground;
  std::optional<std::string> background;
  // "bold" for an attribute set on, "not bold" for one set off, in the order
  // bold, dim, italic, underline, blink, blink2, reverse, conceal, strike,
  // underline2, frame, encircle, overline.
  std::vector<std::string> attributes;
  std::optional<std::string> link;

  // {"text","control","foreground","background","attributes","link"}.
  vorn::json::Node to_json() const;
  bool operator==(const SnapshotSegment&) const = default;
};

// A run of equally styled text in a row.
struct SnapshotRun {
  std::string text;
  std::optional<std::string> foreground;
  std::optional<std::string> background;
  std::vector<std::string> attributes;
  std::optional<std::string> link;

  // {"text","foreground","background","attributes","link"}.
  vorn::json::Node to_json() const;
  bool operator==(const SnapshotRun&) const = default;
};

struct SnapshotRegion {
  std::string role;
  std::optional<std::uint8_t> level;
  std::optional<std::size_t> row;
  std::optional<std::size_t> column;
  std::optional<std::string> label;
  std::optional<std::string> link;
  std::optional<std::size_t> parent;
  std::vector<std::array<std::size_t, 3>> spans;

  // "role", the optional keys that are set, then "spans".
  vorn::json::Node to_json() const;
  bool operator==(const SnapshotRegion&) const = default;
};

struct RenderSnapshot {
  std::uint32_t schema_version = 1;
  std::size_t width = 0;
  std::size_t height = 0;
  std::string plain;
  std::string ansi;
  std::vector<SnapshotSegment> segments;
  // Never recorded by a capture; kept so that snapshots carrying them are
  // written alike.
  std::optional<std::vector<std::vector<SnapshotRun>>> rows;
  std::optional<std::vector<SnapshotRegion>> regions;

  // One render of `renderable` on `target`'s own console at the target's
  // size: control segments dropped, links removed without hyperlinks. A
  // failure of the renderable passes through to the caller.
  static RenderSnapshot capture(const target::RenderTarget& target,
                                const vorn::Renderable& renderable);

  vorn::json::Node to_json() const;
  // to_json written compactly (compact_json of vorn_ext/qa/common_text.h).
  std::string json() const;
  bool operator==(const RenderSnapshot&) const = default;
};

// The snapshot form of one segment.
SnapshotSegment snapshot_segment(const vorn::Segment& segment);

}  // namespace vorn_ext::qa
