// The patch reader on any bytes: either an error whose line number lies
// within the input, or a patch whose every hunk holds as many old and new
// lines as its header announces, numbered consecutively, with file counts
// that agree with the hunks.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "vorn_ext/diff/git.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace df = vorn_ext::diff;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t lines = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') ++lines;
  if (!text.empty() && text.back() != '\n') ++lines;
  auto r = df::parse_unified(text);
  if (!r.ok()) {
    FUZZ_CHECK(r.error().line >= 1 && r.error().line <= lines);
    FUZZ_CHECK(!r.error().message.empty());
    return 0;
  }
  for (const df::FilePatch& f : r.value().files) {
    std::uint64_t added = 0, removed = 0;
    for (const df::PatchHunk& h : f.hunks) {
      std::uint64_t old_lines = 0, new_lines = 0;
      std::uint64_t next_old = h.old_start == 0 ? 1 : h.old_start, next_new = h.new_start == 0 ? 1 : h.new_start;
      for (const df::PatchLine& l : h.lines) {
        if (l.kind != df::PatchLineKind::Added) {
          FUZZ_CHECK(l.old_line && *l.old_line == next_old);
          ++next_old;
          ++old_lines;
        } else {
          FUZZ_CHECK(!l.old_line);
        }
        if (l.kind != df::PatchLineKind::Removed) {
          FUZZ_CHECK(l.new_line && *l.new_line == next_new);
          ++next_new;
          ++new_lines;
        } else {
          FUZZ_CHECK(!l.new_line);
        }
        added += l.kind == df::PatchLineKind::Added;
        removed += l.kind == df::PatchLineKind::Removed;
      }
      FUZZ_CHECK(old_lines == h.old_count && new_lines == h.new_count);
      FUZZ_CHECK(!h.header().empty());
    }
    FUZZ_CHECK(added == f.additions && removed == f.deletions);
  }
  return 0;
}
