#pragma once
// Names of batch export files: the file-name template, destinations planned
// inside an output root (optionally keeping the input's directories below an
// input root), and the destination key that compares two paths the way the
// file system resolves them.
//
// Paths here are file-system bytes unless a function says it takes a text
// form (args.h).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/result.h"

namespace vorn_cli {

struct BatchPathOptions;

namespace batch_paths {

struct PathError {
  enum class Kind : std::uint8_t { Template, Filename };
  Kind kind = Kind::Template;
  std::string message;
  // "invalid batch template: {}" or "invalid batch filename: {}".
  std::string report() const;
};

struct Token {
  enum class Kind : std::uint8_t { Literal, Stem, InputExt, OutputExt, Index };
  Kind kind = Kind::Literal;
  std::string text;  // the literal's text
};

struct FilenameTemplate {
  std::vector<Token> tokens;
  // "{{" and "}}" for braces; "{stem}", "{index}", "{input_ext}" and
  // "{output_ext}" for tokens. Errors: "unmatched closing brace", "unclosed
  // token", or the unknown name itself.
  static vorn::Result<FilenameTemplate, PathError> parse(std::string_view text);
};

inline constexpr std::string_view DEFAULT_TEMPLATE = "{stem}.{output_ext}";

struct PlannedPath {
  std::string path;
  // Missing directories between the root and the destination, outermost first.
  std::vector<std::string> directories;
};

// The destination of one input for one kind ("html", "svg") inside `root`;
// `index` counts from 1.
vorn::Result<PlannedPath, PathError> plan_destination(const std::string& input, const std::string& root,
                                                      std::string_view kind, std::uint64_t index,
                                                      const BatchPathOptions& options);

// The absolute path with its existing part canonical and the missing tail
// kept as written.
vorn::Result<std::string, PathError> resolved(const std::string& path);

// The comparable form of a destination text: its existing part canonical,
// its missing tail with "." and ".." applied. Never fails.
std::string destination_key(std::string_view text);

// Whether `path` is `prefix` or lies below it, compared component by component.
bool starts_with_components(const std::string& path, const std::string& prefix);

}  // namespace batch_paths
}  // namespace vorn_cli
