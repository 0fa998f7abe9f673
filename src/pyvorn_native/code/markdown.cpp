// Markdown: the Python class of a Markdown document. It keeps the str it was
// given and reads its UTF-8 where it lies; every drawing parses it again and
// draws each root block as soon as the parse has made it, as the command line
// does, so that neither a copy of the source nor the document's blocks are
// held. A print of a document that runs no Python writes that drawing in
// pieces as it is made.
#include "pyvorn_native/code/markdown.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pyvorn_native/art/mermaid.h"
#include "pyvorn_native/code/syntax.h"
#include "pyvorn_native/convert.h"
#include "pyvorn_native/plugins/adapters.h"
#include "pyvorn_native/plugins/held.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/style/convert.h"
#include "vorn/console.h"
#include "vorn/markdown.h"
#include "vorn/syntax/grammar_adapter.h"
#include "vorn/syntax/unstyled.h"
#include "vorn_ext/cli_doc/error.h"
#include "vorn_ext/sanitize.h"
#include "vorn_mermaid/mermaid.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::code::markdown {

namespace {

using py::Borrowed;
using py::Ref;
using py::Result;

// The source with the controls a terminal obeys shown as visible symbols, its
// line breaks (line feed, carriage return) and tabs kept: a document read
// from a file must not drive the terminal it is drawn on through the text of
// its paragraphs, code or links.
std::string inert_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t cr = std::min(text.find('\r', start), text.size());
    out += vorn_ext::sanitize::sanitize_terminal_controls(text.substr(start, cr - start));
    if (cr == text.size()) break;
    out.push_back('\r');
    start = cr + 1;
  }
  return out;
}

// What every drawing needs, taken from the Python object's arguments once.
struct Spec {
  // The str given (a copy when it was of a subclass of str), held for as long
  // as any drawing may read it and released on whichever thread lets it go
  // last, and its UTF-8, which the str keeps while it lives.
  plugins::Held markup_object;
  std::string_view markup;
  // The source as it is drawn, when it holds controls (see inert_markup); at
  // a fixed place, as `drawn` views it.
  std::shared_ptr<const std::string> inert;
  std::string_view drawn;
  std::string code_theme;
  std::vector<std::shared_ptr<const vorn::FenceRenderer>> fences;
  std::optional<std::string> inline_code_lexer;
  std::string inline_code_theme;
  vorn::StyleType style;
  std::shared_ptr<const vorn::CodeHighlighter> highlighter;
  bool hyperlinks = true;
  std::optional<vorn::Justify> justify;

  // The options of the engine document for `console`; with `uncoloured`, its
  // code laid out without colouring (for output that shows no styles). On a
  // console without a colour system, which writes no terminal hyperlinks,
  // links show their addresses after their text, as the command line's do.
  vorn::markdown::MarkdownOptions options(const vorn::Console& console, bool uncoloured) const {
    vorn::markdown::MarkdownOptions o;
    o.hyperlinks = hyperlinks && console.color_system().has_value();
    o.code_theme = code_theme;
    o.justify = justify;
    if (vorn::VornResult<vorn::Style> s = console.get_style(style)) o.style = *s;
    o.inline_code_lexer = inline_code_lexer;
    o.inline_code_theme = inline_code_theme;
    o.highlighter = highlighter;
    o.fence_renderers = fences;
    if (uncoloured) vorn::syntax::leave_unstyled(console, o.highlighter, o.code_theme);
    return o;
  }

  // The document drawn on `console` into `sink`, a root block at a time.
  void draw(const vorn::Console& console, const vorn::ConsoleOptions& render_options, bool uncoloured,
            vorn::SegmentSink& sink) const {
    vorn::markdown::render_streamed(drawn, options(console, uncoloured), console, render_options, sink);
  }

  // Whether drawing runs no Python on `console`: no Python highlighter (of
  // its own, or the console's when it has none) and engine fence renderers
  // only.
  bool draws_natively(const vorn::Console& console) const {
    if (!syntax::highlights_natively(highlighter.get(), console)) return false;
    for (const auto& fence : fences) {
      if (dynamic_cast<const vorn_mermaid::MermaidFences*>(fence.get()) == nullptr) return false;
    }
    return true;
  }
};

class Render final : public vorn::Renderable {
 public:
  explicit Render(std::shared_ptr<const Spec> spec, bool uncoloured = false)
      : spec_(std::move(spec)), uncoloured_(uncoloured) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override {
    vorn::SegmentCollector collected;
    spec_->draw(console, options, uncoloured_, collected);
    return collected.take();
  }
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override {
    spec_->draw(console, options, uncoloured_, sink);
  }
  vorn::Measurement measure(const vorn::Console&, const vorn::ConsoleOptions& options) const override {
    return {options.max_width, options.max_width};
  }

 private:
  std::shared_ptr<const Spec> spec_;
  bool uncoloured_;
};

struct PyMarkdown {
  std::shared_ptr<const Spec> spec;  // never changed once made: drawings share it
  Ref fences;  // a list of the objects given
  std::optional<std::string> justify;
  Ref style;
  Ref highlighter;

  // The bridges over a Python highlighter and fence renderers hold
  // references of their own to the objects given: they are visited while
  // this object alone holds the document (no drawing shares it).
  int traverse(visitproc visit, void* arg) const {
    if (int e = fences.visit(visit, arg)) return e;
    if (int e = style.visit(visit, arg)) return e;
    if (int e = highlighter.visit(visit, arg)) return e;
    if (!spec || spec.use_count() != 1) return 0;
    if (int e = plugins::visit_owned(spec->highlighter, visit, arg)) return e;
    for (const auto& fence : spec->fences) {
      if (int e = plugins::visit_owned(fence, visit, arg)) return e;
    }
    return 0;
  }
  // The document gives way to an empty one, which holds no Python object.
  void clear() {
    fences.reset();
    style.reset();
    highlighter.reset();
    static const std::shared_ptr<const Spec> empty = std::make_shared<const Spec>();
    spec = empty;
  }
};

Result<PyMarkdown> make(Borrowed markup, std::string code_theme, std::optional<std::string> justify,
                        Borrowed style, bool hyperlinks, std::optional<std::string> inline_code_lexer,
                        std::optional<std::string> inline_code_theme, Borrowed highlighter, Borrowed fences) {
  PyMarkdown m;
  Spec spec;
  // The str is kept as it is, not copied: a subclass's instance (which may
  // hold anything) is kept as a plain str.
  Result<std::string_view> utf8 = py::From<std::string_view>::convert(markup);
  if (!utf8) {
    py::Error e = std::move(utf8).error();
    e.name_argument("markup");
    return py::err(std::move(e));
  }
  Ref markup_str = Ref::borrow(markup);
  if (!PyUnicode_CheckExact(markup.get())) {
    Result<Ref> copy = py::checked(PyUnicode_FromObject(markup.get()));
    if (!copy) return py::err(std::move(copy).error());
    utf8 = py::From<std::string_view>::convert(*copy);
    if (!utf8) return py::err(std::move(utf8).error());
    markup_str = std::move(*copy);
  }
  if (justify) {
    Result<vorn::Justify> j = convert::justify(std::string_view(*justify));
    if (!j) return py::err(std::move(j).error());
    spec.justify = *j;
  }
  Ref style_obj = style && !style.is_none() ? Ref::borrow(style) : Ref();
  if (!style_obj) {
    Result<Ref> none = py::new_str("none");
    if (!none) return py::err(std::move(none).error());
    style_obj = std::move(*none);
  }
  Result<std::optional<vorn::StyleType>> st = style::style_type(style_obj);
  if (!st) return py::err(std::move(st).error());
  Result<std::shared_ptr<const vorn::CodeHighlighter>> engine = syntax::code_highlighter_value(highlighter);
  if (!engine) return py::err(std::move(engine).error());
  Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return py::err(std::move(list).error());
  if (fences && !fences.is_none()) {
    if (PyUnicode_Check(fences.get())) return py::err(py::not_an_instance(fences, "Sequence"));
    Result<py::Unit> r = py::for_each(fences, [&](Borrowed f) -> Result<py::Unit> {
      if (auto engine = art::mermaid::engine_fences(f)) {
        spec.fences.push_back(std::move(*engine));
      } else {
        Result<std::shared_ptr<const vorn::FenceRenderer>> fr = plugins::adapters::fence_renderer_arg(f);
        if (!fr) return py::err(std::move(fr).error());
        spec.fences.push_back(std::move(*fr));
      }
      if (PyList_Append(list->get(), f.get()) < 0) return py::err(py::Error::fetch());
      return py::Unit{};
    });
    if (!r) return py::err(std::move(r).error());
  }
  if (Result<py::Unit> ok = syntax::check_code_theme(code_theme, "code_theme", *engine); !ok) return py::err(std::move(ok).error());
  if (inline_code_theme)
    if (Result<py::Unit> ok = syntax::check_code_theme(*inline_code_theme, "inline_code_theme", *engine); !ok)
      return py::err(std::move(ok).error());
  spec.markup = *utf8;
  if (vorn_ext::sanitize::has_terminal_controls(spec.markup)) {
    spec.inert = std::make_shared<const std::string>(inert_markup(spec.markup));
    spec.drawn = *spec.inert;
  } else {
    spec.drawn = spec.markup;
  }
  spec.markup_object = plugins::Held(std::move(markup_str));
  spec.inline_code_theme = inline_code_theme.value_or(code_theme);
  spec.code_theme = std::move(code_theme);
  spec.style = **st;
  spec.hyperlinks = hyperlinks;
  spec.inline_code_lexer = std::move(inline_code_lexer);
  spec.highlighter = std::move(*engine);
  m.spec = std::make_shared<const Spec>(std::move(spec));
  m.fences = std::move(*list);
  m.justify = std::move(justify);
  m.style = std::move(style_obj);
  if (highlighter && !highlighter.is_none()) m.highlighter = Ref::borrow(highlighter);
  return m;
}

std::string_view get_markup(const PyMarkdown& m) { return m.spec->markup; }
std::string get_code_theme(const PyMarkdown& m) { return m.spec->code_theme; }
std::optional<std::string> get_justify(const PyMarkdown& m) { return m.justify; }
Ref get_style(const PyMarkdown& m) { return m.style; }
bool get_hyperlinks(const PyMarkdown& m) { return m.spec->hyperlinks; }
std::optional<std::string> get_inline_code_lexer(const PyMarkdown& m) { return m.spec->inline_code_lexer; }
std::string get_inline_code_theme(const PyMarkdown& m) { return m.spec->inline_code_theme; }
Ref get_highlighter(const PyMarkdown& m) { return m.highlighter ? m.highlighter : Ref::none(); }
Result<Ref> get_fences(const PyMarkdown& m) { return py::checked(PySequence_List(m.fences.get())); }

std::unique_ptr<vorn::Renderable> to_renderable(const PyMarkdown& m) { return std::make_unique<Render>(m.spec); }

const py::Class<PyMarkdown>& markdown_class() {
  static const py::Class<PyMarkdown> cls(
      "pyvorn.markdown.Markdown", "`pyvorn.markdown.Markdown`: a Markdown document."
      "\n"
      "\n"
      "Arguments:\n"
      "  markup                  the Markdown source.\n"
      "  code_theme=\"monokai\"    the colour theme of code blocks.\n"
      "  justify=None            the justification of paragraphs, as given.\n"
      "  style=None              the base style of the document.\n"
      "  hyperlinks=True         links as terminal hyperlinks.\n"
      "  inline_code_lexer=None  the language of inline code.\n"
      "  inline_code_theme=None  the theme of inline code.\n"
      "  highlighter=None        the code highlighter (a name or a plugin\n"
      "                          highlighter), or None for the built-in one.\n"
      "  fences=None             the fence renderers given.",
      {
          py::init<&make>("Markdown(markup, code_theme=\"monokai\", justify=None, style=None, hyperlinks=True, "
                          "inline_code_lexer=None, inline_code_theme=None, *, highlighter=None, fences=None)"),
          py::getter<&get_markup>("markup", "The Markdown source."),
          py::getter<&get_code_theme>("code_theme", "The colour theme of code blocks."),
          py::getter<&get_justify>("justify", "The justification of paragraphs, as given."),
          py::getter<&get_style>("style", "The base style of the document."),
          py::getter<&get_hyperlinks>("hyperlinks", "Links as terminal hyperlinks."),
          py::getter<&get_inline_code_lexer>("inline_code_lexer", "The language of inline code."),
          py::getter<&get_inline_code_theme>("inline_code_theme", "The theme of inline code."),
          py::getter<&get_highlighter>("highlighter",
                                       "The code highlighter given (a name or a plugin highlighter). Not in\nVorn."),
          py::getter<&get_fences>("fences", "The fence renderers given."),
      });
  return cls;
}

}  // namespace

Result<std::unique_ptr<vorn::Renderable>> streamed_renderable(Borrowed obj, const vorn::Console& console,
                                                              bool styles_unseen) {
  const PyMarkdown* m = py::instance_value<PyMarkdown>(obj);
  if (m == nullptr || !m->spec->draws_natively(console)) return std::unique_ptr<vorn::Renderable>();
  return std::unique_ptr<vorn::Renderable>(
      std::make_unique<Render>(m->spec, styles_unseen && !console.color_system()));
}

Result<py::Unit> register_(PyObject* module) {
  return renderable::add_renderable_class_later<&to_renderable, &markdown_class>(module, "Markdown");
}

}  // namespace pyvorn_native::code::markdown
