#include "vorn_cli/tools.h"

#include "vorn_ext/ansi_explain.h"

namespace vorn_cli::tools {

OptionOutcome ToolOptions::parse_option(std::string_view word, const std::string* next) {
  if (word == "--context") {
    const std::optional<std::uint64_t> n = next ? parse_unsigned(*next) : std::nullopt;
    if (!n) return OptionOutcome::failed("--context requires a number of lines");
    context = *n;
    return OptionOutcome::taken(2);
  }
  if (word == "--language") {
    if (!next) return OptionOutcome::failed("--language requires a name");
    language = *next;
    return OptionOutcome::taken(2);
  }
  bool* flag = word == "--side-by-side"  ? &side_by_side
               : word == "--ansi-inline" ? &ansi_inline
               : word == "--escapes-only" ? &escapes_only
                                          : nullptr;
  if (!flag) return OptionOutcome::not_ours();
  *flag = true;
  return OptionOutcome::taken(1);
}

std::optional<std::string_view> ToolOptions::diff_option() const {
  if (side_by_side) return "--side-by-side";
  if (context) return "--context";
  if (language) return "--language";
  return std::nullopt;
}

namespace {

// The tokens with the view that shows them, kept compact: an input of any
// size is shown in memory proportional to it.
class AnsiExplanation final : public vorn::Renderable {
 public:
  AnsiExplanation(std::string_view text, const ToolOptions& options) : tokens_(text), view_(tokens_) {
    view_.mode(options.ansi_inline ? vorn_ext::ansi_explain::ExplanationView::Mode::Inline
                                   : vorn_ext::ansi_explain::ExplanationView::Mode::Table);
    view_.escapes_only(options.escapes_only);
  }
  AnsiExplanation(const AnsiExplanation&) = delete;
  AnsiExplanation& operator=(const AnsiExplanation&) = delete;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override {
    return view_.vorn_render(console, options);
  }
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override {
    view_.vorn_render_stream(console, options, sink);
  }
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    return view_.measure(console, options);
  }

 private:
  vorn_ext::ansi_explain::TokenList tokens_;
  vorn_ext::ansi_explain::ExplanationView view_;
};

}  // namespace

std::unique_ptr<vorn::Renderable> ansi_explain(const ToolOptions& options, std::string_view text) {
  return std::make_unique<AnsiExplanation>(text, options);
}

}  // namespace vorn_cli::tools
