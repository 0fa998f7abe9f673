/*
 * Wraps a highlighter so that a code block costs one theme lookup instead of a colouring pass, and
 * swaps that wrapper in where the built-in highlighter would have been used.
 */
#include "vorn/syntax/unstyled.h"

#include <mutex>
#include <string>
#include <utility>

#include "vorn/console.h"
#include "vorn/syntax/grammar_adapter.h"

namespace vorn::syntax {

namespace {

class UnstyledCode final : public CodeHighlighter {
 public:
  explicit UnstyledCode(std::shared_ptr<const CodeHighlighter> engine) : engine_(std::move(engine)) {}
  Result<HighlightedCode, HighlightError> highlight(std::string_view, std::string_view,
                                                    std::string_view theme) const override {
    // The answer depends on the theme alone: the last theme's is kept.
    std::lock_guard<std::mutex> lock(mutex_);
    // The `!last_` test matters for a first call with an empty theme, which would equal the
    // initial `last_theme_` and read an unset result.
    if (!last_ || last_theme_ != theme) {
      last_theme_.assign(theme);
      // An error result is kept as well, so repeating a failing theme name does not ask the engine
      // again.
      last_.emplace(engine_->highlight("", "", theme));
      if (last_->ok()) last_->value().lines.clear();
    }
    // Returned as a copy made under the lock, since a later call with another theme replaces
    // `last_`.
    return *last_;
  }
  std::string default_theme() const override { return engine_->default_theme(); }
  std::vector<std::string> themes() const override { return engine_->themes(); }
  std::vector<std::string> languages() const override { return engine_->languages(); }
  std::optional<std::string> language_for_path(std::string_view path) const override {
    return engine_->language_for_path(path);
  }
  std::optional<Style> token_style(std::string_view theme, std::string_view token_type) const override {
    return engine_->token_style(theme, token_type);
  }

 private:
  std::shared_ptr<const CodeHighlighter> engine_;
  mutable std::mutex mutex_;
  mutable std::string last_theme_;
  mutable std::optional<Result<HighlightedCode, HighlightError>> last_;
};

}  // namespace

std::shared_ptr<const CodeHighlighter> unstyled(std::shared_ptr<const CodeHighlighter> engine) {
  return std::make_shared<UnstyledCode>(std::move(engine));
}

// A null `highlighter` gives false.
bool is_unstyled(const CodeHighlighter* highlighter) {
  return dynamic_cast<const UnstyledCode*>(highlighter) != nullptr;
}

void leave_unstyled(const Console& console, std::shared_ptr<const CodeHighlighter>& highlighter,
                    std::optional<std::string>& theme) {
  if (highlighter) return;
  std::shared_ptr<const CodeHighlighter> engine = GrammarHighlighter::shared();
  std::optional<std::string> chosen_theme;
  const std::optional<CodeHighlighting>& chosen = console.code_highlighting();
  // The console's theme is taken only together with its highlighter.
  if (chosen && chosen->highlighter) {
    engine = chosen->highlighter;
    chosen_theme = chosen->theme;
  }
  // Returning here leaves both arguments untouched; an already unstyled engine also stops here, so
  // it is not wrapped twice.
  if (dynamic_cast<const GrammarHighlighter*>(engine.get()) == nullptr) return;
  highlighter = unstyled(std::move(engine));
  if (!theme && chosen_theme) theme = std::move(chosen_theme);
}

}  // namespace vorn::syntax
