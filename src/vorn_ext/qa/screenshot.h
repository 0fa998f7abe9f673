#pragma once
// vorn_ext::qa::screenshot: approval screenshots.
//
// A screenshot renders one renderable under every configuration of a small
// matrix (widths, colour depths, Unicode on or off) and keeps each result as a
// Shot: a text. An approval store is a directory holding one approved text
// file per shot, DIR/<safe name>/<safe key>.txt; a check compares every shot
// with its file, writes the new output beside it as <safe key>.new while it is
// missing or differs, and in approval mode accepts the new output instead.
//
// Files hold UTF-8 text and one final line feed. Plain shots (no colour) keep
// their text as it is; escaped shots write ESC as "\e", a backslash as "\\"
// and other control characters (but the line feed) as "\xNN". Reading a file
// turns CR LF into LF and drops one final LF; the shot's own contents go
// through the same reading before they are compared, so both sides are
// normalised alike.
//
// Every file name comes from safe_name, and folders and files are opened below
// the store directory without following symbolic links, so nothing is written
// outside the store.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/result.h"
#include "vorn_ext/capabilities.h"
#include "vorn_ext/qa/snapshot.h"

namespace vorn {
class Renderable;
namespace json {
class Node;
}  // namespace json
}  // namespace vorn

namespace vorn_ext::qa::screenshot {

using capabilities::ColorDepth;

// "none", "ansi16", "ansi256", "truecolor": the colour words of shot keys.
std::string_view depth_key_name(ColorDepth depth);
// "none", "16", "256", "truecolor": the colour names the Python layer shows.
std::string_view depth_display_name(ColorDepth depth);

enum class Encoding : std::uint8_t { Plain, Escaped };

// The approval-file contents of `text`: encoded, then one line feed.
std::string encode(Encoding encoding, std::string_view text);
// The text of approval-file contents. Never fails: an unreadable escape is
// kept as written.
std::string decode(Encoding encoding, std::string_view contents);

// The configurations to capture.
struct Matrix {
  std::vector<std::size_t> widths = {40, 80, 120};
  std::vector<ColorDepth> color = {ColorDepth::TrueColor, ColorDepth::None};
  std::vector<bool> unicode = {true, false};
  bool hyperlinks = false;
  // Unset: 25 rows, with the renderable's height limit lifted.
  std::optional<std::size_t> height;
};

struct Shot {
  // "{name}@{width}.{colour}.{unicode|ascii}" for screenshots.
  std::string key;
  // Names the folder of the approval file.
  std::string name;
  // The ANSI text with colour, else the plain text; one final line feed
  // removed.
  std::string text;
  RenderSnapshot snapshot;
  std::size_t width = 0;
  bool unicode = true;
  Encoding encoding = Encoding::Plain;
  ColorDepth color = ColorDepth::None;

  static Shot from_snapshot(std::string name, std::string key, RenderSnapshot snapshot,
                            ColorDepth color, bool unicode);
  // encode(encoding, text).
  std::string file_contents() const;
  // {"key","name","width","color","unicode","text","contents"}.
  vorn::json::Node to_json() const;
};

struct Screenshot {
  std::string name;
  const vorn::Renderable* renderable = nullptr;

  // One shot per width, colour depth and Unicode setting, nested in that
  // order (the last varies fastest), on capture targets with the extended
  // theme. A failure of the renderable passes through to the caller.
  std::vector<Shot> capture(const Matrix& matrix) const;
};

struct Mismatch {
  std::string key;
  std::filesystem::path path;
  // The approved file's text, decoded.
  std::string approved;
  std::string actual;
  Encoding encoding = Encoding::Plain;
};

struct Outcome {
  std::vector<std::string> matched;
  std::vector<std::string> approved;
  std::vector<Mismatch> mismatched;
  std::vector<std::string> missing;

  // "{matched+approved} matched, {n} mismatched, {n} missing", one
  // "\nmissing: KEY" per missing key, then per mismatch "\nmismatch: KEY\n"
  // and the assertion diff (titles "approved" and "actual") drawn with the
  // settings of the environment.
  std::string report() const;
  // {"matched","approved","mismatched","missing"}; a mismatch is
  // {"key","path","approved","actual","encoding"}.
  vorn::json::Node to_json() const;
};

// A file-system failure of the approval check.
struct FsError {
  std::filesystem::path path;
  // errno, or 0 for contents that are not UTF-8.
  int code = 0;
  // The system's text and " (os error N)", or "stream did not contain valid
  // UTF-8".
  std::string message;
};

struct Approvals {
  std::filesystem::path dir;
  bool approve = false;

  // DIR / safe_name(name) / (safe_name(key) + ".txt"). Nothing is created.
  std::filesystem::path path(const Shot& shot) const;
  // Checks every shot in order; the first file-system failure ends the check
  // (the shots before it have written their files).
  vorn::Result<Outcome, FsError> check(std::span<const Shot> shots) const;
};

// ASCII letters, digits, "-", ".", "@" and "_" kept, every other character
// (not byte) made "_"; a result that is empty or only dots becomes as many
// "_" as it had characters, at least one.
std::string safe_name(std::string_view text);

// VORN_APPROVE read as a boolean (" Yes " is true); unset or anything else is
// false.
bool approve_from_env();
// The same over a given value (absent: unset).
bool approve_from_value(const std::optional<std::string>& value);

// Removes a file; one that does not exist is no error.
vorn::Result<vorn::Unit, FsError> remove_if_exists(const std::filesystem::path& path);

}  // namespace vorn_ext::qa::screenshot
