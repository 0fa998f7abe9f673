// explain, Explanation, AnsiToken and ExplanationView ("pyvorn.ext.ansi_explain"),
// the single meaning functions, the sanitisers, strict decoding and the ASCII
// fallback.
#include <fmt/format.h>

#include "pyvorn_native/errors.h"
#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/ext/terminal/classes.h"
#include "vorn/protocol.h"
#include "vorn/utf8.h"
#include "vorn_ext/encoding.h"
#include "vorn_ext/sanitize.h"

namespace pyvorn_native::ext::terminal {

// A bytes argument (a subclass of bytes counts); the view lives as long as
// the argument.
struct BytesArg {
  std::string_view data;
};

}  // namespace pyvorn_native::ext::terminal

namespace pyvorn_native::py {

// Lets a bound function name BytesArg as a parameter type, as decode_text and has_utf16_bom do,
// and get the type check done before its body runs.
template <>
struct From<ext::terminal::BytesArg> {
  // Borrows the buffer of the Python object without copying it, so the result must not be kept
  // after the call that holds the argument. Anything that is not bytes, a str or a bytearray for
  // example, is refused by the instance check.
  static Result<ext::terminal::BytesArg> convert(Borrowed o) {
    if (!PyBytes_Check(o.get())) return err(not_an_instance(o, "bytes"));
    char* data = nullptr;
    Py_ssize_t size = 0;
    // The size is asked for explicitly. With a null size pointer this call would raise ValueError
    // for bytes that hold a zero byte.
    if (PyBytes_AsStringAndSize(o.get(), &data, &size) < 0) return err(Error::fetch());
    // Built from pointer and size, so zero bytes inside the data stay part of the view instead of
    // ending it.
    return ext::terminal::BytesArg{std::string_view(data, static_cast<std::size_t>(size))};
  }
};

}  // namespace pyvorn_native::py

namespace pyvorn_native::ext::terminal {

using py::Borrowed;
using py::Ref;
namespace ax = vorn_ext::ansi_explain;

namespace {

// The one character of a str given as a character.
py::Result<char32_t> one_char(std::string_view text) {
  // Counts characters, not bytes: "é" is two bytes in UTF-8 but counts as 1 and passes. An empty
  // str counts 0 and is refused here, so the decode below has a character to read at position 0.
  std::size_t n = vorn::utf8::char_count(text);
  if (n != 1) return py::err(py::value_error(fmt::format("expected a single character, got a str of length {}", n)));
  char32_t c = 0;
  vorn::utf8::decode(text, 0, c);
  return c;
}

// Shared by explain and view_new. On success both text and tokens are filled, and the tokens are
// cut from exactly that text; token_list depends on this pairing when it turns positions into
// character offsets.
py::Result<PyExplanation> explained(Borrowed text) {
  if (PyBytes_Check(text.get())) {
    auto bytes = py::from_python<BytesArg>(text);
    if (!bytes) return py::err(std::move(bytes).error());
    PyExplanation e;
    // Bytes are decoded first and the tokens are cut from the decoded text. Offsets reported later
    // therefore count characters of that text, not positions in the bytes that were passed in.
    e.text = ax::decode_bytes(bytes->data);
    e.tokens = std::make_shared<const ax::TokenList>(e.text);
    return e;
  }
  // The check comes before the conversion so that the message can name both accepted types.
  if (!PyUnicode_Check(text.get()))
    return py::err(py::type_error(
        fmt::format("expected a str or bytes to explain, got {}", type_name(text))));
  auto s = py::from_python<std::string>(text);
  if (!s) return py::err(std::move(s).error());
  PyExplanation e;
  // The token list is built while the string still has its content; the next line moves it away,
  // so the two lines must not be swapped.
  e.tokens = std::make_shared<const ax::TokenList>(*s);
  e.text = std::move(*s);
  return e;
}

py::Result<PyExplanation> explain(Borrowed text) { return explained(text); }

// Turns an engine token into the plain value that Python sees. The index must be built over the
// same text the tokens were cut from, or offset and length would point at other characters.
PyAnsiToken token_of(const ax::Spanned& s, const common::CharIndex& index) {
  PyAnsiToken t;
  t.kind = s.token.kind_name();
  t.raw = s.token.raw();
  t.meaning = s.token.meaning();
  // Other kinds of token leave effects empty, so Python reads an empty list for them and not an
  // error.
  if (const auto* sgr = std::get_if<ax::Sgr>(&s.token.value)) t.effects = sgr->effects;
  t.offset = index.char_of(s.start);
  // The length is the difference of two character positions, because s.len is measured in the
  // units of s.start. For "é" followed by a four-byte sequence, start is 2 and len is 4: the
  // offset becomes 1, the end 5, and the length 4.
  t.length = index.char_of(s.start + s.len) - t.offset;
  return t;
}

// Which tokens token_list keeps. Escapes means all but text, so control characters and invalid
// tokens count too; Invalid narrows that further.
enum class Pick { All, Escapes, Invalid };

// Builds a new Python list on each call, in token order. For a text token, an SGR token and an
// invalid one, All gives three items, Escapes two and Invalid one.
py::Result<Ref> token_list(const PyExplanation& e, Pick pick) {
  // An object whose tokens were never set raises here, before the dereference below.
  if (!e.tokens) return py::err(py::not_initialised());
  const ax::TokenList& tokens = *e.tokens;
  // Made once for the whole list and reused for each token, so the text is not indexed again per
  // item.
  common::CharIndex index(e.text);
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // Asks by position, before at(i) produces the token, so text is skipped without that work. The
    // invalid test needs the token itself and has to come after.
    if (pick != Pick::All && tokens.is_text(i)) continue;
    ax::Spanned s = tokens.at(i);
    if (pick == Pick::Invalid && !s.token.is_invalid()) continue;
    Ref item = Ref::steal(py::to_python(token_of(s, index)));
    // A null item means the conversion failed with a Python exception set, and fetch picks that
    // up. The list takes its own reference on append, while item drops the one it holds at the end
    // of each round.
    if (!item || PyList_Append(list->get(), item.get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

py::Result<Ref> get_tokens(const PyExplanation& e) { return token_list(e, Pick::All); }
// Without tokens this gives an empty string, where the list accessors raise.
std::string get_visible_text(const PyExplanation& e) { return e.tokens ? e.tokens->visible_text() : std::string(); }
py::Result<Ref> escapes(const PyExplanation& e) { return token_list(e, Pick::Escapes); }
py::Result<Ref> invalid(const PyExplanation& e) { return token_list(e, Pick::Invalid); }

// Used both for the effects of a token and for sgr_effects, so the two give the same shape: a list
// of (code, description) tuples in engine order, empty when there are no effects.
py::Result<Ref> effect_list(const std::vector<ax::Effect>& effects) {
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const ax::Effect& e : effects) {
    py::Result<Ref> code = py::new_str(e.code);
    if (!code) return code;
    py::Result<Ref> description = py::new_str(e.description);
    if (!description) return description;
    py::Result<Ref> pair = py::tuple_of({*code, *description});
    if (!pair) return pair;
    if (PyList_Append(list->get(), pair->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

std::string_view token_kind(const PyAnsiToken& t) { return t.kind; }
std::string token_raw(const PyAnsiToken& t) { return t.raw; }
std::string token_meaning(const PyAnsiToken& t) { return t.meaning; }
py::Result<Ref> token_effects(const PyAnsiToken& t) { return effect_list(t.effects); }
std::size_t token_offset(const PyAnsiToken& t) { return t.offset; }
std::size_t token_length(const PyAnsiToken& t) { return t.length; }
// The raw text and the meaning go through quote_literal, while the kind is written bare, as in
// AnsiToken(SGR, ...).
std::string token_repr(const PyAnsiToken& t) {
  return fmt::format("AnsiToken({}, {}, {})", t.kind, vorn::protocol::quote_literal(t.raw),
                     vorn::protocol::quote_literal(t.meaning));
}

// The first argument may be a finished Explanation, or a str or bytes that is explained on the
// spot. It is handled before the mode, so when both are wrong the error is about the explanation.
py::Result<PyExplanationView> view_new(Borrowed explanation, std::string_view mode, bool escapes_only,
                                       bool show_visible, std::size_t raw_width) {
  PyExplanationView v;
  if (const PyExplanation* e = py::instance_value<PyExplanation>(explanation)) {
    // Shares the immutable token list instead of copying it or explaining the text again. The
    // shared pointer keeps the list alive if the Explanation goes away first.
    v.tokens = e->tokens;
  } else {
    auto made = explained(explanation);
    if (!made) {
      py::Error err = std::move(made).error();
      // Adds the name of the argument to the error, since explained does not know which parameter
      // its input came from.
      err.while_processing("explanation");
      return py::err(std::move(err));
    }
    // A view draws from the tokens alone, so the text of the temporary explanation is dropped.
    v.tokens = std::move(made->tokens);
  }
  // The mode is compared exactly, with no lowering of capitals: "Table" ends in the ValueError.
  if (mode == "table") v.mode = ax::ExplanationView::Mode::Table;
  else if (mode == "inline") v.mode = ax::ExplanationView::Mode::Inline;
  else
    return py::err(
        py::value_error("invalid mode " + vorn::protocol::quote_literal(mode) + "; expected table or inline"));
  v.escapes_only = escapes_only;
  v.show_visible = show_visible;
  v.raw_width = raw_width;
  return v;
}

// An explanation and the view's settings, owned, drawn through the engine view.
class OwnedView final : public vorn::Renderable {
 public:
  // Takes the settings by value. A renderable thus stays as it was made, whatever happens to the
  // Python object it came from.
  explicit OwnedView(PyExplanationView v) : v_(std::move(v)) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override {
    // The engine view is made anew for each drawing and lives only for this call; v_ holds the
    // token list it is built from.
    return view().vorn_render(console, options);
  }
  // Forwarded separately so that streaming goes through the engine view's own stream method
  // instead of a base version.
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override {
    view().vorn_render_stream(console, options, sink);
  }
  ax::ExplanationView view() const { return view_of(v_); }

  // Static so that inline_text can make an engine view straight from the settings, without
  // wrapping them in a Renderable. It needs v.tokens to be set, since it dereferences the pointer.
  static ax::ExplanationView view_of(const PyExplanationView& v) {
    ax::ExplanationView view(*v.tokens);
    view.raw_width(v.raw_width).mode(v.mode).escapes_only(v.escapes_only).show_visible(v.show_visible);
    return view;
  }

 private:
  // Holds the shared pointer to the tokens, which must live at least as long as any drawing made
  // through this object.
  PyExplanationView v_;
};

std::string inline_text(const PyExplanationView& v, bool ascii) { return OwnedView::view_of(v).inline_text(ascii); }

// The first two arguments may have any length, but final must be one character: "m" passes, while
// "" and "mm" are refused with an error tagged "final".
py::Result<std::string> csi_meaning(std::string_view params, std::string_view intermediates, std::string_view final) {
  auto c = one_char(final);
  if (!c) {
    py::Error e = std::move(c).error();
    e.while_processing("final");
    return py::err(std::move(e));
  }
  return ax::csi_meaning(params, intermediates, *c);
}
std::string osc_meaning(std::string_view data) { return ax::osc_meaning(data); }
py::Result<Ref> sgr_effects(std::string_view params) { return effect_list(ax::sgr_effects(params)); }
std::string_view control_name(std::uint8_t byte) { return ax::control_name(byte); }
std::string escape_visible(std::string_view raw) { return ax::escape_visible(raw); }
std::string sanitize_terminal_controls(std::string_view text) {
  return vorn_ext::sanitize::sanitize_terminal_controls(text);
}
std::string sanitize_terminal_and_bidi_controls(std::string_view text) {
  return vorn_ext::sanitize::sanitize_terminal_and_bidi_controls(text);
}
std::string sanitize_single_line(std::string_view text) { return vorn_ext::sanitize::sanitize_single_line(text); }
// A str of any length but one is an error and not False, so a caller testing a longer text has to
// go character by character.
py::Result<bool> is_bidi_control(std::string_view ch) {
  auto c = one_char(ch);
  if (!c) {
    py::Error e = std::move(c).error();
    e.while_processing("char");
    return py::err(std::move(e));
  }
  return vorn_ext::sanitize::is_bidi_control(*c);
}
// Fails in two distinct ways: an unknown encoding name is a ValueError, while bytes that do not
// decode under a known encoding raise EncodingError. Nothing is returned for partly decodable
// data.
py::Result<std::string> decode_text(BytesArg data, std::string_view encoding) {
  auto e = vorn_ext::encoding::from_str(encoding);
  if (!e) return py::err(py::value_error(e.error()));
  auto text = vorn_ext::encoding::decode(*e, data.data);
  if (!text) return py::err(errors::EncodingError::new_err(text.error()));
  return std::move(*text);
}
bool has_utf16_bom(BytesArg data) { return vorn_ext::encoding::has_utf16_bom(data.data); }
std::string ascii_text(std::string_view text) { return vorn_ext::fidelity::ascii_text(text); }

}  // namespace

// Draws an Explanation that was not wrapped in a view. Only the tokens are set, so the other
// settings are the member defaults of PyExplanationView, not the defaults written in the
// constructor signature.
std::unique_ptr<vorn::Renderable> explanation_renderable(const PyExplanation& e) {
  PyExplanationView v;
  v.tokens = e.tokens;
  return std::make_unique<OwnedView>(std::move(v));
}

// Copies the settings but shares the token list, so the copy costs little even for a long
// explanation.
std::unique_ptr<vorn::Renderable> explanation_view_renderable(const PyExplanationView& v) {
  return std::make_unique<OwnedView>(v);
}

const py::Functions& ascii_text_function() {
  // Made on the first call and kept for the life of the process; later calls return a reference to
  // the same object. The other accessors for functions and classes work the same way.
  static const py::Functions fns{{
      py::function<&ascii_text>("ascii_text", "ascii_text(text)",
                                "`ascii_text(text)`: non-ASCII characters replaced by ASCII look-alikes\nor `?`, "
                                "keeping the cell width."),
  }};
  return fns;
}

const py::Class<PyAnsiToken>& ansi_token_class() {
  static const py::Class<PyAnsiToken> cls(
      "pyvorn.ext.ansi_explain.AnsiToken", "One piece of explained output: text, a control or a sequence.",
      {
          py::getter<&token_kind>("kind", "`text`, `SGR`, `CSI`, `OSC`, `ESC`, `DCS`, `APC`, `PM`, `SOS`,\n"
                                          "`control` or `invalid`."),
          py::getter<&token_raw>("raw", "The token's text as it stands in the input."),
          py::getter<&token_meaning>("meaning", "What the token means, in words."),
          py::getter<&token_effects>("effects", "`(code, description)` pairs of an SGR token."),
          py::getter<&token_offset>("offset", "Character offset in the explained text."),
          py::getter<&token_length>("length", "Length in characters."),
          py::repr<&token_repr>(),
      });
  return cls;
}

const py::Class<PyExplanation>& explanation_class() {
  // The tokens attribute and the two methods build new lists on each access. Changing a returned
  // list leaves the Explanation as it was, and code that loops over e.tokens[i] pays for the full
  // list each time, so it should keep the list in a variable.
  static const py::Class<PyExplanation> cls(
      "pyvorn.ext.ansi_explain.Explanation",
      "What `explain` found: the tokens of the output and its visible text.",
      {
          py::getter<&get_tokens>("tokens", "Every token, in order."),
          py::getter<&get_visible_text>("visible_text", "What a terminal would show."),
          py::method<&escapes>("escapes", "escapes($self)", "The tokens other than text."),
          py::method<&invalid>("invalid", "invalid($self)", "The invalid tokens."),
      });
  return cls;
}

const py::Functions& explain_function() {
  static const py::Functions fns{{
      py::function<&explain>("explain", "explain(text)",
                             "`explain(text)`: terminal output (a str, or bytes with 8-bit C1 controls)\ncut into "
                             "text, control characters and escape sequences, each\nwith its meaning."),
  }};
  return fns;
}

const py::Class<PyExplanationView>& explanation_view_class() {
  // The defaults stand in both the class text and the init signature, and view_new declares none
  // of its own. A changed default has to be changed in both strings.
  static const py::Class<PyExplanationView> cls(
      "pyvorn.ext.ansi_explain.ExplanationView",
      "`ExplanationView(explanation, *, mode=\"table\", escapes_only=False,\nshow_visible=True, raw_width=40)`: an "
      "explanation drawn as a table, or\ninline with each sequence replaced by its meaning.",
      {
          py::init<&view_new>("ExplanationView(explanation, *, mode=\"table\", escapes_only=False, "
                              "show_visible=True, raw_width=40)"),
          py::method<&inline_text>("inline_text", "inline_text($self, ascii=False)",
                                   "The text with each sequence replaced by its meaning in brackets."),
      });
  return cls;
}

const py::Functions& text_functions() {
  // These work on plain str, bytes or int values and need no Explanation object, so they can be
  // called on their own.
  static const py::Functions fns{{
      py::function<&sgr_effects>("sgr_effects", "sgr_effects(params)",
                                 "`sgr_effects(params)`: what SGR parameters such as `1;31` do, as\n`(code, "
                                 "description)` pairs."),
      py::function<&csi_meaning>("csi_meaning", "csi_meaning(params, intermediates, final)",
                                 "`csi_meaning(params, intermediates, final)`: what a CSI sequence does."),
      py::function<&osc_meaning>("osc_meaning", "osc_meaning(data)",
                                 "`osc_meaning(data)`: what an OSC string does."),
      py::function<&control_name>("control_name", "control_name(byte)",
                                  "`control_name(byte)`: the name of a C0 or C1 control, else `?`."),
      py::function<&escape_visible>("escape_visible", "escape_visible(raw)",
                                    "`escape_visible(raw)`: an escape sequence with its controls made\nvisible."),
      py::function<&sanitize_terminal_controls>(
          "sanitize_terminal_controls", "sanitize_terminal_controls(text)",
          "`sanitize_terminal_controls(text)`: control characters shown as inert\nsymbols, so that untrusted text "
          "cannot drive the terminal."),
      py::function<&sanitize_terminal_and_bidi_controls>(
          "sanitize_terminal_and_bidi_controls", "sanitize_terminal_and_bidi_controls(text)",
          "`sanitize_terminal_and_bidi_controls(text)`: as\n`sanitize_terminal_controls`, and bidirectional "
          "controls made inert."),
      py::function<&sanitize_single_line>("sanitize_single_line", "sanitize_single_line(text)",
                                          "`sanitize_single_line(text)`: as\n`sanitize_terminal_and_bidi_controls`, "
                                          "and line breaks and tabs made inert."),
      py::function<&is_bidi_control>("is_bidi_control", "is_bidi_control(char)",
                                     "`is_bidi_control(char)`: whether a character is a bidirectional control."),
      py::function<&decode_text>("decode_text", "decode_text(data, encoding)",
                                 "`decode_text(data, encoding)`: bytes decoded strictly as `utf-8`,\n`utf-16` "
                                 "(with a byte-order mark), `utf-16le` or `utf-16be`."),
      py::function<&has_utf16_bom>("has_utf16_bom", "has_utf16_bom(data)",
                                   "`has_utf16_bom(data)`: whether bytes start with a UTF-16 byte-order mark."),
  }};
  return fns;
}

}  // namespace pyvorn_native::ext::terminal
