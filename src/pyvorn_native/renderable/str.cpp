#include "pyvorn_native/renderable/str.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "pyvorn_native/errors.h"
#include "pyvorn_native/renderable/state.h"
#include "pyvorn_native/text/text.h"
#include "vorn/highlighter.h"
#include "vorn/markup.h"
#include "vorn/text_render.h"

namespace pyvorn_native::renderable {

py::Error markup_error(const vorn::VornError& e) {
  return errors::MarkupError::new_err(e.kind() == vorn::VornError::Kind::Markup ? e.message() : e.to_string());
}

namespace {

bool has_bracket(std::string_view text) { return text.find('[') != std::string_view::npos; }

// Applies a Python highlighter: it is called with a new Python Text and
// returns the highlighted Text (one that highlights in place and returns
// something else leaves its changes on the Text it was given).
py::Result<vorn::Text> highlight_with(py::Borrowed highlighter, vorn::Text text) {
  py::Result<py::Ref> arg = text::from_core(std::move(text));
  if (!arg) return py::err(std::move(arg).error());
  py::Result<py::Ref> out = py::checked(PyObject_CallFunctionObjArgs(highlighter.get(), arg->get(), nullptr));
  if (!out) return py::err(std::move(out).error());
  py::Result<std::optional<vorn::Text>> got = text::as_text(*out);
  if (!got) return py::err(std::move(got).error());
  if (*got) return std::move(**got);
  py::Result<std::optional<vorn::Text>> same = text::as_text(*arg);
  if (!same) return py::err(std::move(same).error());
  if (*same) return std::move(**same);
  return vorn::Text();
}

const vorn::ReprHighlighter& repr_highlighter() {
  static const vorn::ReprHighlighter h;
  return h;
}

// The texts of the thread's recent short strings. Without a Python
// highlighter or an installed one, the text of a string is a function of the
// string and the switches alone, so printing the same string again (a status
// line, a repeated log message) copies the text instead of reading the markup
// and running the highlighter again. One slot per hash of the string.
class KeptTexts {
 public:
  static constexpr std::size_t LONGEST = 256;

  struct Key {
    std::string_view text;
    bool emoji, markup, highlight;
    std::optional<vorn::emoji::EmojiVariant> variant;
  };

  const vorn::Text* find(const Key& key) {
    Slot& slot = slots_[index(key.text)];
    if (!slot.used || slot.text != key.text || slot.emoji != key.emoji || slot.markup != key.markup ||
        slot.highlight != key.highlight || slot.variant != key.variant)
      return nullptr;
    return &slot.made;
  }
  const vorn::Text* keep(const Key& key, const vorn::Text& made) {
    Slot& slot = slots_[index(key.text)];
    slot.text.assign(key.text);
    slot.emoji = key.emoji;
    slot.markup = key.markup;
    slot.highlight = key.highlight;
    slot.variant = key.variant;
    slot.made = made;
    slot.used = true;
    return &slot.made;
  }

 private:
  struct Slot {
    std::string text;
    bool emoji = false, markup = false, highlight = false, used = false;
    std::optional<vorn::emoji::EmojiVariant> variant;
    vorn::Text made;
  };
  static std::size_t index(std::string_view text) { return std::hash<std::string_view>{}(text) % SLOTS; }

  static constexpr std::size_t SLOTS = 64;
  std::array<Slot, SLOTS> slots_;
};

KeptTexts& kept_texts() {
  // Made on a thread's first use: held in place, its 14 KB would be part of
  // every thread's storage block, cleared at the module's first thread-local
  // access even in a process that never renders a string.
  thread_local std::unique_ptr<KeptTexts> kept;
  if (!kept) kept = std::make_unique<KeptTexts>();
  return *kept;
}

py::Result<vorn::Text> render_str_uncached(std::string_view text, bool emoji, bool markup, bool highlight,
                                           std::span<const vorn::Highlighter* const> extra_highlighters,
                                           py::Borrowed highlighter,
                                           std::optional<vorn::emoji::EmojiVariant> variant);

}  // namespace

py::Result<vorn::Text> render_str_with(std::string_view text, bool emoji, bool markup, bool highlight,
                                       std::span<const vorn::Highlighter* const> extra_highlighters,
                                       py::Borrowed highlighter,
                                       std::optional<vorn::emoji::EmojiVariant> variant) {
  const bool python_highlighter = highlight && highlighter && !highlighter.is_none();
  const bool installed = highlight && !extra_highlighters.empty();
  if (python_highlighter || installed || text.size() > KeptTexts::LONGEST)
    return render_str_uncached(text, emoji, markup, highlight, extra_highlighters, highlighter, variant);
  const KeptTexts::Key key{text, emoji, markup, highlight, variant};
  if (const vorn::Text* kept = kept_texts().find(key)) return vorn::Text(*kept);
  py::Result<vorn::Text> made = render_str_uncached(text, emoji, markup, highlight, {}, py::Borrowed(), variant);
  if (made) kept_texts().keep(key, *made);
  return made;
}

py::Result<const vorn::Text*> render_str_kept(std::string_view text, bool emoji, bool markup, bool highlight,
                                              std::optional<vorn::emoji::EmojiVariant> variant, vorn::Text& made) {
  const bool keeps = text.size() <= KeptTexts::LONGEST;
  const KeptTexts::Key key{text, emoji, markup, highlight, variant};
  if (keeps) {
    if (const vorn::Text* kept = kept_texts().find(key)) return kept;
  }
  py::Result<vorn::Text> fresh = render_str_uncached(text, emoji, markup, highlight, {}, py::Borrowed(), variant);
  if (!fresh) return py::err(std::move(fresh).error());
  made = std::move(*fresh);
  if (keeps) return kept_texts().keep(key, made);
  return &made;
}

namespace {

py::Result<vorn::Text> render_str_uncached(std::string_view text, bool emoji, bool markup, bool highlight,
                                           std::span<const vorn::Highlighter* const> extra_highlighters,
                                           py::Borrowed highlighter,
                                           std::optional<vorn::emoji::EmojiVariant> variant) {
  vorn::Text first;
  if (markup && has_bracket(text)) {
    vorn::VornResult<vorn::Text> r = emoji ? vorn::markup::render_emoji(text) : vorn::markup::render(text);
    if (!r) return py::err(markup_error(r.error()));
    first = std::move(r).value();
  } else if (emoji) {
    first = vorn::Text(vorn::emoji::replace_with_variant(text, variant));
  } else {
    first = vorn::Text(text);
  }
  if (!highlight) return first;
  vorn::Text second(first.plain());
  for (const vorn::Highlighter* h : extra_highlighters) {
    if (h) h->highlight(second);
  }
  if (highlighter && !highlighter.is_none()) {
    py::Result<vorn::Text> h = highlight_with(highlighter, std::move(second));
    if (!h) return h;
    second = std::move(h).value();
  } else {
    repr_highlighter().highlight(second);
  }
  for (const vorn::Span& s : first.spans()) second.stylize(s.style, s.start, s.end);
  return second;
}

}  // namespace

vorn::Text MarkupStr::build(const vorn::Console& console) const {
  {
    py::Gil gil;
    const Ambient* amb = current_ambient();
    if (amb && amb->highlighter && !amb->highlighter.is_none()) {
      bool highlight = highlight_.has_value()               ? *highlight_
                       : amb->highlight_override.has_value() ? *amb->highlight_override
                                                             : console.highlight();
      std::vector<const vorn::Highlighter*> installed;
      for (const auto& h : console.highlighters()) installed.push_back(h.get());
      py::Result<vorn::Text> t = render_str_with(text_, console.emoji(), markup_, highlight, installed,
                                                 amb->highlighter, amb->emoji_variant);
      vorn::Text out;
      if (t)
        out = std::move(t).value();
      else
        report_error(std::move(t).error());
      return out;
    }
  }
  if (markup_) return console.render_str(text_, highlight_);
  vorn::RenderStrOptions opts;
  opts.markup = false;
  opts.highlight = highlight_;
  vorn::VornResult<vorn::Text> t = console.render_str_with(text_, opts);
  if (t) return std::move(t).value();
  return vorn::Text(text_);
}

std::vector<vorn::Segment> MarkupStr::vorn_render(const vorn::Console& console,
                                                  const vorn::ConsoleOptions& options) const {
  vorn::TextRenderable r(build(console));
  return r.vorn_render(console, options);
}

vorn::Measurement MarkupStr::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  vorn::TextRenderable r(build(console));
  return r.measure(console, options);
}

py::Result<std::string> render_str_markup(std::string text) {
  const Ambient* amb = current_ambient();
  if (amb && !amb->effective_markup()) {
    // The engine console parses markup only when the console's own switch is
    // on; with it off the text already shows as it is.
    if (!amb->markup || !has_bracket(text)) return text;
    std::string escaped = vorn::markup::escape(text);
    // Nothing follows the text, so its final backslashes stay as they are.
    const std::size_t last = text.find_last_not_of('\\');
    escaped.resize(escaped.size() - (text.size() - (last == std::string::npos ? 0 : last + 1)));
    return escaped;
  }
  if (has_bracket(text)) {
    vorn::VornResult<vorn::Text> r = vorn::markup::render(text);
    if (!r) return py::err(markup_error(r.error()));
  }
  return text;
}

}  // namespace pyvorn_native::renderable
