// `KeepFiles`: a transform that narrows a parsed patch to the files whose old
// or new path matches one of its patterns (a case-insensitive substring, or a
// glob over the whole path when the pattern holds "*" or "?").
#pragma once

#include <string>
#include <vector>

#include "vorn_ext/diff/git.h"
#include "vorn_ext/transform.h"

namespace vorn_ext::diff {

class KeepFiles final : public transform::Transform<Patch> {
 public:
  std::vector<std::string> patterns;

  explicit KeepFiles(std::vector<std::string> p = {}) : patterns(std::move(p)) {}
  // The files kept in their order, moved unchanged; never an error. Without
  // patterns no file is kept.
  vorn::Result<Patch, transform::TransformError> apply(Patch patch) const override;
  // Whether the file is kept: a pattern matches its old path, or else its new path.
  bool keeps(const FilePatch& file) const;
};

}  // namespace vorn_ext::diff
