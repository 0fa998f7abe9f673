/*
 * Turns words of the command line into tool options and wraps the ANSI explanation as one
 * renderable. ToolOptions takes one word at a time and reports how many words it used.
 * ansi_explain then hands two of the parsed switches to an Explained, which owns the token list
 * together with the view over it and forwards both kinds of rendering to that view.
 */
#include "vorn_cli/tools.h"

#include "vorn_ext/ansi_explain.h"

namespace vorn_cli::tools {

OptionOutcome ToolOptions::parse_option(std::string_view word, const std::string* next) {
  if (word == "--context") {
    // A missing next word and a word that is no number end in the same message, and `context` is
    // left as it was.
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

// Members are built in declaration order and destroyed in reverse, so `tokens` has to stay ahead
// of `view`. Copying is deleted because a copied view would still refer to the tokens of the
// object it came from.
struct Explained::Parts {
  explicit Parts(std::string_view text) : tokens(text), view(tokens) {}
  Parts(const Parts&) = delete;
  Parts& operator=(const Parts&) = delete;
  vorn_ext::ansi_explain::TokenList tokens;
  vorn_ext::ansi_explain::ExplanationView view;  // borrows `tokens`
};

Explained::Explained(std::string_view text, bool inline_mode, bool escapes_only)
    : parts_(std::make_unique<Parts>(text)), inline_(inline_mode), escapes_only_(escapes_only) {
  using View = vorn_ext::ansi_explain::ExplanationView;
  parts_->view.raw_width(40)
      .mode(inline_mode ? View::Mode::Inline : View::Mode::Table)
      .escapes_only(escapes_only)
      .show_visible(true);
}

// Defined here, where Parts is complete, because unique_ptr cannot delete an incomplete type.
Explained::~Explained() = default;

std::vector<vorn::Segment> Explained::vorn_render(const vorn::Console& console,
                                                  const vorn::ConsoleOptions& options) const {
  return parts_->view.vorn_render(console, options);
}

void Explained::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                   vorn::SegmentSink& sink) const {
  parts_->view.vorn_render_stream(console, options, sink);
}

std::unique_ptr<Explained> ansi_explain(const ToolOptions& options, std::string_view text) {
  return std::make_unique<Explained>(text, options.ansi_inline, options.escapes_only);
}

}  // namespace vorn_cli::tools
