// vorn_ext::diagnostic::hyperlink: terminal hyperlinks for what a reader of
// terminal output would click: web URLs, file paths with an optional line and
// column ("src/main.py:12:5"), and issue references ("#123", "owner/repo#123"),
// and the URL of a file location or an issue on its own.
//
// A Hyperlinker is a small immutable value; every operation reads it only, so
// one may be shared by any number of threads. Offsets are byte offsets into
// UTF-8 text, on character boundaries. Nothing here fails: a number that does
// not parse, an unset HOME or a backtracking overrun only change the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/style.h"

namespace vorn {
class Text;
}  // namespace vorn

namespace vorn_ext::diagnostic::hyperlink {

// One link found in a text: the target and the byte range it covers (for a
// path, the ":line:column" suffix included).
struct Link {
  std::string url;
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const Link&) const = default;
};

class Hyperlinker {
 public:
  // The default hyperlinker: enabled, URLs and paths on, no base directory,
  // editor template or repository.
  Hyperlinker() = default;
  Hyperlinker(bool enabled, bool urls, bool paths, std::optional<std::string> base_dir,
              std::optional<std::string> editor);
  // Links nothing (enabled off; URLs and paths on): what renderers given no
  // hyperlinker use.
  static Hyperlinker disabled();

  // A copy with the repository base URL for issue references, every trailing
  // "/" removed (a text of slashes only becomes the empty text, still
  // present). Its presence turns the search for references on.
  Hyperlinker with_repository(std::string_view repository) const;

  bool enabled() const { return enabled_; }
  bool urls() const { return urls_; }
  bool paths() const { return paths_; }
  const std::optional<std::string>& base_dir() const { return base_dir_; }
  const std::optional<std::string>& editor() const { return editor_; }
  const std::optional<std::string>& repository() const { return repository_; }

  // Every link in `text`, ordered by start and never overlapping: web URLs
  // first, then issue references (with a repository), then paths; an earlier
  // pass wins every overlap. URLs never hold a control character. Nothing when
  // disabled.
  std::vector<Link> find(std::string_view text) const;

  // The URL of a file location: "./" dropped once, "~/" expanded with HOME, a
  // relative path joined to the base directory and then to the working
  // directory; the path percent-encoded (encode_path); then the editor
  // template with "{path}", "{line}" and "{column}" filled in (1 for an absent
  // number), or "file://", the path and "#line" when a line is given.
  // Nothing when disabled.
  std::optional<std::string> file_url(std::string_view path, std::optional<std::uint64_t> line,
                                      std::optional<std::uint64_t> column) const;
  // The issue URL of reference `number`: the repository (with `repo`, the
  // repository's scheme and host, "/" and `repo`), "/issues/" and the number.
  // Nothing when disabled or without a repository.
  std::optional<std::string> reference_url(std::optional<std::string_view> repo, std::uint64_t number) const;

  // Adds a link-only span over every link `find` finds in the text's plain
  // string, after its existing spans.
  void link(vorn::Text& text) const;

  // "path", "path:line" or "path:line:column" (a column without a line is not
  // shown), made inert for a terminal, as a text with base style `style` and,
  // when file_url gives one, a link over the whole of it.
  vorn::Text location(std::string_view path, std::optional<std::uint64_t> line, std::optional<std::uint64_t> column,
                      const vorn::Style& style) const;
  // As location, with a style name resolved when the text is drawn.
  vorn::Text location(std::string_view path, std::optional<std::uint64_t> line, std::optional<std::uint64_t> column,
                      std::string_view style_name) const;

  // "Hyperlinker { enabled: true, urls: true, paths: true, base_dir: None,
  // editor: None, repository: None }", a present text as Some("...") in the
  // double-quoted literal form.
  std::string to_string() const;

  bool operator==(const Hyperlinker&) const = default;

 private:
  bool enabled_ = true;
  bool urls_ = true;
  bool paths_ = true;
  std::optional<std::string> base_dir_;
  std::optional<std::string> editor_;
  std::optional<std::string> repository_;
};

// A path as it goes into a URL: backslashes read as "/"; ASCII letters and
// digits and ! $ & ' ( ) * + , - . / : ; = @ _ ~ kept; every other byte as
// "%XX" (upper-case hexadecimal); a "/" put in front of a drive letter
// ("C:/src" becomes "/C:/src").
std::string encode_path(std::string_view path);

}  // namespace vorn_ext::diagnostic::hyperlink
