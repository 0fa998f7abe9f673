// The patch view: a parsed patch drawn the way a code-review page shows it.
// An optional file tree with per-file change bars, then per file a header
// line, notes about mode changes and binary content, and its hunks drawn by
// the block renderer (syntax highlighting, word emphasis, line links and
// annotations under new-side lines), and a closing one-line summary.
//
// Every path, hunk header, annotation and line of the patch is drawn inert: a
// control character shows as a visible symbol, and a link's URL passes
// `inert_url`, so nothing taken from the patch can end or start a terminal
// sequence.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn_ext/diff/git.h"
#include "vorn_ext/diff/render.h"

namespace vorn_ext::diff {

class LinkProvider;

// A note under one new-side line of the file at `path`.
struct Annotation {
  std::string path;
  uint64_t line = 0;  // in the new file
  std::string message;
  diagnostic::Level level{};
};

class PatchView final : public vorn::Renderable {
 public:
  explicit PatchView(Patch p) : patch(std::move(p)) {}

  Patch patch;
  std::vector<Annotation> annotations;
  std::shared_ptr<const LinkProvider> links;  // file and line URLs, when set
  DiffLayout layout = DiffLayout::Unified;
  bool line_numbers = true;
  bool wrap = true;
  bool highlight = true;
  bool tree = true;
  bool emphasis = true;
  // Set for output where no style shows (no colours, nothing recorded): the
  // lines are cleaned as the highlighter cleans them (tabs expanded, a lone
  // carriage return read as a line break) but not highlighted, and changed
  // words are not looked for. The text drawn is the same.
  bool unstyled = false;

  // Measures as the full width offered (the default measure).
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // The same drawing handed over hunk by hunk, so that no more than one
  // hunk's lines are held at a time.
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;

  // A view that keeps the patch's text and, of each file, only its header
  // fields (index_unified), reading each file's section again as it draws it:
  // `patch` stays empty. The error parse_unified gives for the text.
  static vorn::Result<std::unique_ptr<PatchView>, UnifiedParseError> read(std::string text);
  // (additions, deletions) over all files, and the count of files.
  std::pair<uint64_t, uint64_t> stats() const;
  std::size_t file_count() const;
  // The files of a view made by read (else null), and its text.
  const std::deque<PatchSection>* sections() const { return read_ ? &sections_ : nullptr; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::deque<PatchSection> sections_;
  bool read_ = false;
};

// The path made safe for one line in `style`, linked to the provider's file
// URL for it when there is one.
vorn::Segment path_segment(const LinkProvider* links, std::string_view path, const vorn::Style& style);
// "+A -D" (or "binary"), then a bar of at most `bar_width` cells scaled by the
// largest change when the width is not 0.
std::vector<vorn::Segment> counts(const vorn::Console& console, const FilePatch& file, uint64_t bar_width,
                                  uint64_t largest);

}  // namespace vorn_ext::diff
