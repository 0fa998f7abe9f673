// The source diff: a renderable diff of two versions of a source file whose
// lines keep their syntax highlighting (token backgrounds removed so the
// diff's own colours show), titled with the file paths and with line links
// when a hyperlinker and both paths are known.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn/text.h"
#include "vorn_ext/diagnostic/hyperlink.h"
#include "vorn_ext/diff/engine.h"
#include "vorn_ext/diff/render.h"
#include "vorn_ext/diff/view.h"

namespace vorn::syntax {
class HighlightParts;
struct PartRuns;
}

namespace vorn_ext::diff {

class SourceDiff final : public vorn::Renderable {
 public:
  SourceDiff() = default;
  // Diffs the two texts once; every render and measure draws from that diff.
  SourceDiff(std::string old_text, std::string new_text);

  SourceDiff& paths(std::string old_path, std::string new_path);
  SourceDiff& language(std::string name);
  SourceDiff& hyperlinker(diagnostic::hyperlink::Hyperlinker h);

  // The highlighted line diff, with the built-in code highlighter or, given a
  // console, through that console's highlighter.
  DiffView view() const;
  DiffView view_with(const vorn::Console* console) const;

  // (added, removed) line counts.
  std::pair<std::size_t, std::size_t> stats() const;
  // The number of lines of each text (split after each "\n").
  std::size_t old_line_count() const { return old_starts_.count(); }
  std::size_t new_line_count() const { return new_starts_.count(); }

  // Only the lines that the hunks show are made into styled lines; without a
  // colour system they are not highlighted (nothing of it would show).
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;

  std::size_t context = 3;
  DiffLayout layout = DiffLayout::Unified;
  bool line_numbers = true;
  bool wrap = true;
  bool titles = true;
  // Highlight and mark changed words even on a console without a colour
  // system: its output is exported or watched, which keep the styles.
  bool styles_kept = false;

  const std::optional<std::string>& language_name() const { return language_; }
  const std::optional<std::string>& old_path() const { return old_path_; }
  const std::optional<std::string>& new_path() const { return new_path_; }

 private:
  std::optional<std::string> resolved_language() const;
  std::shared_ptr<const LineLink> line_link() const;
  std::vector<ViewOp> view_ops() const;
  std::vector<Block> blocks(const vorn::Console& console) const;
  // Hands `use` the blocks' source for this console (the lines as shown: read
  // in place, made plain, or highlighted when the console has colours), the
  // line link, and whether changed words are marked; the source lives as long
  // as the call.
  using BlockSourceUse =
      std::function<void(const BlockSource&, const std::shared_ptr<const LineLink>&, bool emphasis)>;
  void with_block_source(const vorn::Console& console, const BlockSourceUse& use) const;
  RenderOptions render_options() const;

  // A text as it is drawn: its lines with their controls made visible, line
  // ends kept, so that a file's escapes never reach the terminal while the
  // diff still compares the raw lines; none for a text without any.
  static std::optional<std::string> inert_text(std::string_view text, const LineStarts& starts);

  std::string old_, new_;
  LineStarts old_starts_, new_starts_;
  std::vector<Op> ops_;
  std::optional<std::string> language_, old_path_, new_path_;
  std::optional<diagnostic::hyperlink::Hyperlinker> hyperlinker_;
};

// The lines of a styled text made one at a time, each as text_lines makes it
// (its spans cut to it, without its "\n" and then "\r"), for `count` lines:
// past the text's own lines, empty texts.
class LineTexts {
 public:
  LineTexts(vorn::Text whole, std::size_t count);

  std::size_t count() const { return count_; }
  vorn::Text line(std::size_t i) const;

 private:
  vorn::Text whole_;
  std::size_t count_;
  std::vector<std::size_t> bounds_;      // where each piece starts, then the end
  std::vector<std::size_t> first_;       // per piece: where its spans start in spans_of_, then the end
  std::vector<std::uint32_t> spans_of_;  // indices into whole_'s spans, piece by piece, in order
};

// highlighted_line_texts's lines made one at a time, in order, from the
// highlighter's parts taken as they are needed (its state going on from one
// part to the next), so that a few hundred lines' spans are held at a time.
// A part is kept in a small form (per span its offsets within its line and a
// style number) from which each line's text is made.
class HighlightedLines {
 public:
  // With `ahead`, every part is taken at once and kept so, the highlighter
  // let go of before anything else is highlighted: the highlighter keeps what
  // it learnt of one text for the next, so two texts highlighted side by side
  // would each start from another state than one after the other.
  // `expected_text`: see vorn::syntax::Syntax::expected_text. Taken ahead,
  // only the first `lines_needed` lines are highlighted (the lines past them
  // are empty, and the count stays the text's).
  HighlightedLines(std::string text, const std::string& language, const vorn::Console* console, bool ahead = false,
                   std::size_t expected_text = 0,
                   std::size_t lines_needed = std::numeric_limits<std::size_t>::max());
  ~HighlightedLines();
  HighlightedLines(HighlightedLines&&) noexcept;

  // The next line, or none past the text's lines; `skip` only steps over it.
  std::optional<vorn::Text> next(bool skip = false);
  // The next line made in `into` (the room of its string and spans reused),
  // or false past the text's lines (`into` then unchanged).
  bool next_into(vorn::Text& into);
  // The next line read in place where the small form holds it: its text in
  // `view` and its spans in `spans` (the text next_into makes is `view` with
  // each span stylized in turn), valid until the next line is taken, and
  // `in_place` true; a line of a text too long for the small form made in
  // `into` as next_into makes it. False past the text's lines.
  bool next_view(std::string_view& view, std::vector<ViewSpan>& spans, bool& in_place, vorn::Text& into);
  // Taken ahead: whether it was (a text past 1 GiB is not), the number of
  // lines, and line `i` in any order.
  bool ahead() const { return ahead_; }
  std::size_t count() const { return count_; }
  vorn::Text line(std::size_t i) const;

 private:
  // Takes the highlighter's next part and adds its lines to those kept;
  // false past the last.
  bool keep_next();
  // Adds a part's lines to those kept.
  void keep(const vorn::syntax::PartRuns& part);
  // The number of the style of the highlighter's number `n` without its
  // background, or NONE when nothing of it is left (kept_of_ covers `n`).
  static constexpr std::uint32_t NONE = 0xFFFFFFFF;
  std::uint32_t kept_style(std::uint32_t n);
  // Line `i` of those kept, made in `into`.
  void kept_line(std::size_t i, vorn::Text& into) const;
  // Steps to the next line (there is one), made in `into` unless it is null.
  void step(vorn::Text* into);
  // Steps to the next line (there is one) of a text in the small form: the
  // index of the line kept (one past those kept for an empty line).
  std::size_t step_kept();
  // The next line of a text too long for the small form, each part made a
  // LineTexts.
  std::optional<vorn::Text> next_whole(bool skip);

  std::unique_ptr<vorn::syntax::HighlightParts> parts_;
  std::size_t count_ = 0, i_ = 0;  // of the text's lines
  std::size_t in_part_ = 0;        // not taken ahead: the next of the part's lines
  bool whole_parts_ = false;       // the text is too long for the small form
  std::optional<LineTexts> part_;  // then: the current part
  std::size_t part_lines_ = 0;
  // The text kept (every part taken ahead, else the current part), where
  // each line starts (then the end), and per line where its spans start in
  // spans_ (then the end). Only for a text under 4 GiB.
  struct Kept {
    std::uint32_t start, end;  // within its line, cut to it
    std::uint32_t style;
  };
  bool ahead_ = false;
  std::string plain_;
  std::vector<std::size_t> bounds_, first_;
  std::vector<Kept> spans_;
  std::vector<vorn::StyleType> styles_;
  // Per style number of the highlighter: its number in styles_, NONE, or
  // UNSEEN before it is met.
  static constexpr std::uint32_t UNSEEN = 0xFFFFFFFE;
  std::vector<std::uint32_t> kept_of_;
  // The hashes of styles_; those past the first few are also found by hash.
  static constexpr std::size_t FEW_STYLES = 16;
  std::vector<std::size_t> hashes_;
  std::unordered_map<std::size_t, std::vector<std::uint32_t>> numbered_;
  std::vector<std::pair<std::size_t, Kept>> placed_;  // a part's spans by line, in order
};

// The lines highlight_lines gives for a text of `count` lines, without their
// styles, one per raw line. With a language, the highlighter's code reads
// "\r" line breaks as "\n": for a text holding one the whole code is made
// (kept here) and split; otherwise each line is its raw line with its tabs
// expanded, as a tab's columns count from its line's start (so the whole
// text is not looked through for tabs). Without a language, the raw lines.
class CodeLines {
 public:
  CodeLines(std::string_view text, std::size_t count, const std::optional<std::string>& language);
  CodeLines(const CodeLines&) = delete;
  CodeLines& operator=(const CodeLines&) = delete;

  // Whether the lines were made from the whole code (then `line` reads no
  // raw line).
  bool made() const { return lines_.has_value(); }
  // Line `i` (below `count`), whose raw text without its line end is `raw`.
  vorn::Text line(std::size_t i, std::string_view raw) const;

 private:
  std::optional<std::string> language_;
  std::string code_;
  std::optional<std::vector<std::string_view>> lines_;  // into code_
};

// The highlighted lines of `text` as LineTexts, one per raw line, token
// backgrounds removed.
LineTexts highlighted_line_texts(std::string_view text, const std::string& language, const vorn::Console* console);
// The highlighted lines of `text`, one per raw line (plain without a
// language), token backgrounds removed.
std::vector<vorn::Text> highlight_lines(std::string_view text, const std::optional<std::string>& language,
                                        const vorn::Console* console);
// The file name's extension ("py" for src/main.py), or the whole file name
// when it has none or only a leading dot ("Makefile", ".bashrc").
std::string language_for_path(std::string_view path);

}  // namespace vorn_ext::diff
