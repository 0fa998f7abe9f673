/*
 * Filters a parsed patch: each file is tested by its old and new path, and those that match are
 * moved into a new patch.
 */
#include "vorn_ext/diff/transform.h"

#include "vorn_ext/env_inspect.h"

namespace vorn_ext::diff {

bool KeepFiles::keeps(const FilePatch& file) const {
  for (const std::optional<std::string>* path : {&file.old_path, &file.new_path}) {
    // An absent path matches nothing.
    if (!*path) continue;
    for (const std::string& p : patterns)
      if (env_inspect::name_matches(p, **path)) return true;
  }
  return false;
}

vorn::Result<Patch, transform::TransformError> KeepFiles::apply(Patch patch) const {
  Patch out;
  for (FilePatch& f : patch.files)
    if (keeps(f)) out.files.push_back(std::move(f));
  return out;
}

}  // namespace vorn_ext::diff
