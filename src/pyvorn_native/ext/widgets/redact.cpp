// The Python classes Redactor, RedactMatch and Redacted ("pyvorn.ext.redact")
// and the function is_secret_key.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "pyvorn_native/errors.h"
#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/ext/widgets/classes.h"
#include "pyvorn_native/renderable/object.h"
#include "pyvorn_native/segment/segment.h"
#include "vorn/console.h"
#include "vorn/protocol.h"

namespace pyvorn_native::ext::widgets {

using py::Borrowed;
using py::Ref;
namespace redact = vorn_ext::redact;

namespace {

// Takes the error by value and hands it back, so that tagging it with an argument name fits inside
// a return expression.
py::Error noted_error(py::Error e, std::string_view name) {
  e.while_processing(name);
  return e;
}

// Wraps the engine's message in the package's own exception class. redactor_new later recognises
// pattern failures by that class, so another type here would change how they are reported.
py::Error pattern_error(const redact::PatternError& e) { return errors::RedactPatternError::new_err(e.text()); }

// The detector a Python name selects (ASCII capitals lowered, "-" read as "_").
py::Result<redact::Detector> detector_named(std::string_view given) {
  std::string name(given);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c == '-') c = '_';
  }
  std::string expected;
  // The accepted names come straight from the engine's list, so a detector added there is
  // understood here with no second table to maintain. As with the other name readers, the expected
  // names are collected on the way and used only after a miss.
  for (redact::Detector d : redact::DETECTORS) {
    if (redact::detector_name(d) == name) return d;
    if (!expected.empty()) expected += ", ";
    expected += redact::detector_name(d);
  }
  return py::err(py::value_error(
      fmt::format("invalid detector {}; expected {}", vorn::protocol::quote_literal(given), expected)));
}

// A (name, pattern) pair of str.
py::Result<std::pair<std::string, std::string>> named_pattern_arg(Borrowed item) {
  // Only a tuple, or a subclass of it, will do: a list of two strings is refused although it holds
  // the same data.
  if (!PyTuple_Check(item.get())) return py::err(py::not_an_instance(item, "tuple"));
  const Py_ssize_t n = PyTuple_Size(item.get());
  // The length is settled before any element is fetched, so the loop below can ask for positions 0
  // and 1 without running off the end.
  if (n != 2)
    return py::err(py::value_error(fmt::format("expected tuple of length 2, but got tuple of length {}", n)));
  std::string parts[2];
  for (Py_ssize_t i = 0; i < 2; ++i) {
    // PyTuple_GetItem lends its reference: the tuple keeps the element alive and nothing may be
    // released here. The text is then copied into `parts`, so the pair does not depend on the
    // tuple.
    PyObject* part = PyTuple_GetItem(item.get(), i);
    if (!part) return py::err(py::Error::fetch());
    py::Result<std::string> s = py::from_python<std::string>(Borrowed(part));
    if (!s) return py::err(std::move(s).error());
    parts[i] = std::move(*s);
  }
  return std::pair(std::move(parts[0]), std::move(parts[1]));
}

// Rules build up in a fixed order: the built-in set if asked for, then single detectors, then
// patterns. An error at any stage abandons the whole redactor, so Python never receives one with
// part of its rules.
py::Result<PyRedactor> redactor_new(bool secrets, Borrowed detectors, Borrowed patterns,
                                    std::optional<std::string> mask, bool preserve_width) {
  // `secrets` chooses the starting point only. Detectors and patterns given as well are added to
  // the full set and do not replace it.
  redact::Redactor core = secrets ? redact::Redactor::secrets() : redact::Redactor();
  if (!detectors.is_none()) {
    py::Result<std::vector<std::string>> names = common::strings(detectors);
    // A failure to read the sequence is tagged with the argument's name; an unknown detector below
    // is not, because its message already says which name was wrong.
    if (!names) return py::err(noted_error(std::move(names).error(), "detectors"));
    for (const std::string& name : *names) {
      py::Result<redact::Detector> d = detector_named(name);
      if (!d) return py::err(std::move(d).error());
      // The engine's builder step consumes the redactor and returns the extended one, so the
      // result must be assigned back before the next turn.
      core = std::move(core).detector(*d);
    }
  }
  if (!patterns.is_none()) {
    py::Result<py::Unit> read = py::for_each(patterns, [&](Borrowed item) -> py::Result<py::Unit> {
      // A plain string is a pattern without a name. It has to be recognised first, because the
      // other branch accepts nothing but a tuple.
      if (PyUnicode_Check(item.get())) {
        py::Result<std::string_view> text = py::from_python<std::string_view>(item);
        if (!text) return py::err(std::move(text).error());
        // Adding a pattern moves `core` into the engine, and it is filled again only on success.
        // After a failure it must not be used, which holds because the error leaves the loop and
        // then the function.
        vorn::Result<redact::Redactor, redact::PatternError> next = std::move(core).pattern(*text);
        if (!next) return py::err(pattern_error(next.error()));
        core = std::move(*next);
        return py::Unit{};
      }
      // Both parts must be strings, and the first is the name: ("ticket", "T-[0-9]+") adds that
      // expression under the name "ticket".
      py::Result<std::pair<std::string, std::string>> pair = named_pattern_arg(item);
      if (!pair) return py::err(std::move(pair).error());
      vorn::Result<redact::Redactor, redact::PatternError> next =
          std::move(core).named_pattern(pair->first, pair->second);
      if (!next) return py::err(pattern_error(next.error()));
      core = std::move(*next);
      return py::Unit{};
    });
    if (!read) {
      py::Error e = std::move(read).error();
      // A bad expression is reported just as the engine words it. Other failures, such as an item
      // of the wrong type or an argument that cannot be iterated, gain the argument's name.
      if (!e.matches(errors::RedactPatternError::type())) e.while_processing("patterns");
      return py::err(std::move(e));
    }
  }
  // Without a mask the engine's default stays. The setting is applied after the rules, since the
  // steps above replace `core` as a whole.
  if (mask) core.mask = std::move(*mask);
  core.preserve_width = preserve_width;
  return PyRedactor{std::move(core)};
}

PyRedactor redactor_secrets() { return PyRedactor{redact::Redactor::secrets()}; }

// Looks at the rules alone; a redactor given only a mask still counts as empty.
bool redactor_is_empty(const PyRedactor& r) { return r.core.rules.empty(); }

py::Result<Ref> redactor_find(const PyRedactor& r, std::string_view line) {
  const std::vector<redact::Match> matches = r.core.find(line);
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  // The engine reports byte offsets into the UTF-8 text while Python counts characters, so each
  // offset is translated. In "é=x" the "x" sits at byte 3 but is character 2.
  const common::CharIndex index(line);
  // Offsets moved back onto the start of the character they fall in.
  auto char_at = [&](std::size_t byte) {
    // Offsets are first limited to the length of the line. The loop then steps back over
    // continuation bytes, those of the form 10xxxxxx, so an offset of 1 inside a leading "é"
    // becomes 0. An end offset equal to the length is left alone, since there is no byte to look
    // at.
    std::size_t at = std::min(byte, line.size());
    while (at > 0 && at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) --at;
    return index.char_of(at);
  };
  for (const redact::Match& m : matches) {
    py::Result<Ref> item = py::checked(py::to_python(PyRedactMatch{m.kind, char_at(m.start), char_at(m.end)}));
    if (!item) return item;
    // The list takes its own reference, so `item` may drop its one at the end of each turn.
    if (PyList_Append(list->get(), item->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

std::string redactor_redact(const PyRedactor& r, std::string_view text) { return r.core.redact_str(text); }
std::string redactor_redact_ansi(const PyRedactor& r, std::string_view text) { return r.core.redact_ansi(text); }

// A sequence of str; a str itself is refused.
py::Result<std::vector<std::string>> str_sequence(Borrowed obj) {
  // A str can be iterated and yields its characters, so without this test "abc" would quietly be
  // read as the three entries "a", "b" and "c".
  if (PyUnicode_Check(obj.get())) return py::err(py::type_error("a sequence of str is expected, not a str"));
  std::vector<std::string> out;
  py::Result<py::Unit> r = py::for_each(obj, [&](Borrowed item) -> py::Result<py::Unit> {
    py::Result<std::string> s = py::from_python<std::string>(item);
    if (!s) return py::err(std::move(s).error());
    out.push_back(std::move(*s));
    return py::Unit{};
  });
  // The caller adds the argument's name, because this reader serves both `chunks` and `args`.
  if (!r) return py::err(std::move(r).error());
  return out;
}

py::Result<Ref> redactor_redact_chunks(const PyRedactor& r, Borrowed chunks) {
  // The sequence is read to its end before the engine starts, so a generator is used up first and
  // the engine sees all chunks in one call. That is what lets it find a secret that begins in one
  // chunk and ends in the next.
  py::Result<std::vector<std::string>> in = str_sequence(chunks);
  if (!in) return py::err(noted_error(std::move(in).error(), "chunks"));
  return py::new_str_list(r.core.redact_chunks(*in));
}

py::Result<Ref> redactor_redact_byte_chunks(const PyRedactor& r, Borrowed chunks) {
  // A str would fail at its first character anyway, but an empty one would pass as an empty
  // sequence. A bare bytes object needs no test of its own unless it is empty: iterating it yields
  // ints, which the item check refuses.
  if (PyUnicode_Check(chunks.get()))
    return py::err(noted_error(py::type_error("a sequence of bytes is expected, not a str"), "chunks"));
  // The bytes objects are kept alive while the engine reads their buffers.
  std::vector<Ref> held;
  std::vector<std::string_view> views;
  py::Result<py::Unit> read = py::for_each(chunks, [&](Borrowed item) -> py::Result<py::Unit> {
    // Only immutable bytes objects are taken, because the views below point into their buffers; a
    // bytearray is refused.
    if (!PyBytes_Check(item.get())) return py::err(py::not_an_instance(item, "bytes"));
    char* data = nullptr;
    Py_ssize_t size = 0;
    // Gives a pointer into the object and copies nothing. Because the size is requested too, zero
    // bytes within the data are allowed.
    if (PyBytes_AsStringAndSize(item.get(), &data, &size) < 0) return py::err(py::Error::fetch());
    // An iterator may let go of an item as soon as the next one is asked for. Without this
    // reference, the view of a chunk made by a generator could point at freed memory.
    held.push_back(Ref::borrow(item));
    views.emplace_back(data, static_cast<std::size_t>(size));
    return py::Unit{};
  });
  if (!read) return py::err(noted_error(std::move(read).error(), "chunks"));
  // The results are strings that own their bytes, so building the Python list no longer depends on
  // `views` or `held`.
  const std::vector<std::string> out = r.core.redact_byte_chunks(views);
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const std::string& chunk : out) {
    // The new object's only reference is taken over here and is null if the allocation failed.
    // Both failures in the next test leave a Python exception set, so a single fetch covers them.
    Ref b = Ref::steal(PyBytes_FromStringAndSize(chunk.data(), static_cast<Py_ssize_t>(chunk.size())));
    if (!b || PyList_Append(list->get(), b.get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

py::Result<Ref> redactor_redact_args(const PyRedactor& r, Borrowed args) {
  // The arguments go to the engine as one list, since a value such as the X in `--token X` can
  // only be judged by the entry before it.
  py::Result<std::vector<std::string>> in = str_sequence(args);
  if (!in) return py::err(noted_error(std::move(in).error(), "args"));
  return py::new_str_list(r.core.redact_args(*in));
}

py::Result<Ref> redactor_redact_segments(const PyRedactor& r, Borrowed segments) {
  std::vector<vorn::Segment> in;
  py::Result<py::Unit> read = py::for_each(segments, [&](Borrowed item) -> py::Result<py::Unit> {
    const segment::PySegment* s = segment::as_segment(item);
    if (!s) return py::err(py::not_an_instance(item, "Segment"));
    // Each segment is converted to an engine value at once, so nothing read from the Python object
    // is needed after the loop.
    in.push_back(s->to_core());
    return py::Unit{};
  });
  if (!read) return py::err(noted_error(std::move(read).error(), "segments"));
  return segment::to_python(r.core.redact_segments(in));
}

// The engine console of one capture or export: `color` gives a truecolor
// terminal, otherwise a console without colours that is not a terminal.
vorn::Console redaction_console(std::size_t width, bool color) {
  // One flag drives three settings that have to agree: with `color` the console is a terminal, has
  // colours and names a colour system; without it all three are off.
  vorn::ConsoleBuilder b;
  b.width = width;
  b.is_terminal = color;
  b.no_color = !color;
  b.color_system = color ? std::optional<vorn::ColorSystem>(vorn::ColorSystem::Truecolor)
                         : std::optional<vorn::ColorSystem>();
  return b.build();
}

// Renders `renderable` off-screen and hands the engine redactor's operation
// the console and the print step.
template <typename Op>
py::Result<std::string> redacted_output(Borrowed renderable, std::size_t width, bool color, Op&& op) {
  // Built outside the scoped call and only read within it, with the same width and colour choice
  // that are given to the scope.
  const vorn::Console console = redaction_console(width, color);
  return common::scoped(width, 25, color, [&]() -> py::Result<std::string> {
    // Converting the object may fail, and its error becomes the result of the scoped call, so the
    // engine operation does not start.
    py::Result<std::unique_ptr<vorn::Renderable>> engine = renderable::to_renderable(renderable);
    if (!engine) return py::err(std::move(engine).error());
    // `engine` owns the renderable, while `item` and the print step merely refer to it. They are
    // valid only until this lambda returns, so `op` must finish its printing before then and keep
    // no copy of the step.
    const vorn::Renderable& item = **engine;
    // Prints to the console it is given and not to the one captured outside, which leaves the
    // engine free to pass a console of its own.
    const redact::Redactor::PrintStep print = [&](const vorn::Console& c) { c.print(item); };
    return op(console, print);
  });
}

// The only one of these operations that lets the caller choose colour. The exports below always
// ask for a colour console.
py::Result<std::string> redactor_capture(const PyRedactor& r, Borrowed renderable, std::size_t width, bool color) {
  return redacted_output(renderable, width, color, [&](const vorn::Console& c, const redact::Redactor::PrintStep& p) {
    return r.core.capture(c, p);
  });
}

py::Result<std::string> redactor_export_text(const PyRedactor& r, Borrowed renderable, std::size_t width) {
  // Colour is on here as well, although the result is plain text, so all three exports render
  // under the same console settings.
  return redacted_output(renderable, width, true, [&](const vorn::Console& c, const redact::Redactor::PrintStep& p) {
    return r.core.export_text(c, p);
  });
}

py::Result<std::string> redactor_export_html(const PyRedactor& r, Borrowed renderable, std::size_t width,
                                             bool inline_styles) {
  return redacted_output(renderable, width, true, [&](const vorn::Console& c, const redact::Redactor::PrintStep& p) {
    // Both forms come from the same rendering; the flag decides only whether the engine writes
    // styles into the elements or uses classes.
    return inline_styles ? r.core.export_html(c, p) : r.core.export_html_classes(c, p);
  });
}

// `title` and `unique_id` are views of the caller's strings. They are used inside the call, before
// this function returns, so no copies are needed.
py::Result<std::string> redactor_export_svg(const PyRedactor& r, Borrowed renderable, std::size_t width,
                                            std::string_view title, std::string_view unique_id) {
  return redacted_output(renderable, width, true, [&](const vorn::Console& c, const redact::Redactor::PrintStep& p) {
    return r.core.export_svg(c, p, title, unique_id);
  });
}

std::size_t match_start(const PyRedactMatch& m) { return m.start; }
std::size_t match_end(const PyRedactMatch& m) { return m.end; }
std::string match_kind(const PyRedactMatch& m) { return m.kind; }
// The kind is quoted because it can be a name chosen by the user for a pattern and may hold spaces
// or quotes.
std::string match_repr(const PyRedactMatch& m) {
  return fmt::format("RedactMatch(start={}, end={}, kind={})", m.start, m.end, vorn::protocol::quote_literal(m.kind));
}

py::Result<PyRedacted> redacted_new(Borrowed renderable, Borrowed redactor) {
  // Without a redactor every built-in detector applies, so leaving the argument out gives masking
  // and not a pass-through.
  if (redactor.is_none()) return PyRedacted{redact::Redactor::secrets(), Ref::borrow(renderable)};
  const PyRedactor* r = py::instance_value<PyRedactor>(redactor);
  if (!r) return py::err(noted_error(py::not_an_instance(redactor, "Redactor"), "redactor"));
  // Holds the redactor steady while its rules are copied; if it is being changed at that moment,
  // the caller gets an error tagged with the argument's name.
  py::SharedBorrow hold(redactor.get());
  if (!hold.ok()) return py::err(noted_error(py::already_mutably_borrowed(), "redactor"));
  // The rules are copied, but the wrapped object is only referenced. Later changes to that object
  // do show up, because it is converted when printed and not here.
  return PyRedacted{r->core, Ref::borrow(renderable)};
}

bool is_secret_key(std::string_view key) { return redact::is_secret_key(key); }

}  // namespace

// Works in three stages: copy the rules and the reference under a borrow, convert the wrapped
// object with no borrow held, then join both in the engine's wrapper.
py::Result<std::unique_ptr<vorn::Renderable>> redacted_renderable(Borrowed obj) {
  const PyRedacted* value = py::instance_value<PyRedacted>(obj);
  if (!value) return py::err(py::not_an_instance(obj, "Redacted"));
  // The parts are copied out first: converting the wrapped object runs Python
  // code, which holds no borrow of this one.
  redact::Redactor rules;
  Ref inner;
  {
    // The inner block exists to end this borrow before the conversion below. If it were still
    // held, Python code that tried to change this same object while being converted would be
    // refused.
    py::SharedBorrow hold(obj.get());
    if (!hold.ok()) return py::err(py::already_mutably_borrowed());
    rules = value->redactor;
    inner = value->inner;
  }
  // The reference is empty if the object was never initialised or if the cycle collector has
  // cleared it; there is nothing to convert in either case.
  if (!inner) return py::err(py::not_initialised());
  // The wrapped object may itself be a Redacted, in which case this leads back into the same
  // function and the wrappers nest.
  py::Result<std::unique_ptr<vorn::Renderable>> engine = renderable::to_renderable(inner);
  if (!engine) return py::err(std::move(engine).error());
  // The engine's wrapper shares ownership of what it wraps, so the sole owner is turned into a
  // shared one before it is handed over.
  std::shared_ptr<const vorn::Renderable> shared(std::move(*engine));
  return std::unique_ptr<vorn::Renderable>(new redact::Redacted(std::move(rules), std::move(shared)));
}

py::Result<Ref> redact_detectors() {
  std::vector<std::string_view> names;
  // Walks the same engine list as detector_named, so each name published in REDACT_DETECTORS can
  // be passed back to the `detectors` argument.
  for (redact::Detector d : redact::DETECTORS) names.push_back(redact::detector_name(d));
  return py::new_str_list(std::span<const std::string_view>(names));
}

// Kept in a table of its own, apart from the format functions, because the module receives it in a
// later step, after the classes of this group.
const py::Functions& secret_key_functions() {
  static const py::Functions fns{{
      py::function<&is_secret_key>("is_secret_key", "is_secret_key(key)",
                                   "`is_secret_key(key)`: whether a key name denotes a secret (`password`, "
                                   "`token`,\n`api-key`...); keys of three characters or fewer never do."),
  }};
  return fns;
}

// The static `secrets()` and the argument `secrets=True` start from the same engine set; only the
// constructor can add further rules or change the mask.
const py::Class<PyRedactor>& redactor_class() {
  static const py::Class<PyRedactor> cls(
      "pyvorn.ext.redact.Redactor",
      "`Redactor(*, secrets=False, detectors=(), patterns=(), mask=\"********\", preserve_width=False)`:\n"
      "masks secrets in strings, ANSI text and rendered output. **experimental**, best effort: check its "
      "output.\n`secrets=True` turns on every detector; `patterns` are regular expressions or (name, pattern) "
      "pairs.",
      {
          py::init<&redactor_new>(
              "Redactor(*, secrets=False, detectors=None, patterns=None, mask=None, preserve_width=False)"),
          py::staticmethod<&redactor_secrets>("secrets", "secrets()", "Every built-in detector."),
          py::getter<&redactor_is_empty>("is_empty", "Whether no rule is set."),
          py::method<&redactor_find>("find", "find($self, line)", "The secrets in one line, with character offsets."),
          py::method<&redactor_redact>("redact", "redact($self, text)", "`text` with its secrets masked."),
          py::method<&redactor_redact_ansi>("redact_ansi", "redact_ansi($self, text)",
                                            "ANSI text with its secrets masked (escape sequences kept)."),
          py::method<&redactor_redact_chunks>("redact_chunks", "redact_chunks($self, chunks)",
                                              "Chunks of a stream, masking secrets split across chunks."),
          py::method<&redactor_redact_byte_chunks>("redact_byte_chunks", "redact_byte_chunks($self, chunks)",
                                                   "Byte chunks of a stream (`bytes` objects)."),
          py::method<&redactor_redact_args>("redact_args", "redact_args($self, args)",
                                            "Command-line arguments with secret values (`--token X`) masked."),
          py::method<&redactor_redact_segments>("redact_segments", "redact_segments($self, segments)",
                                                "`Segment`s with their secrets masked."),
          py::method<&redactor_capture>("capture", "capture($self, renderable, *, width=80, color=True)",
                                        "Render `renderable` and return it as ANSI text, redacted."),
          py::method<&redactor_export_text>("export_text", "export_text($self, renderable, *, width=80)",
                                            "Render `renderable` as plain text, redacted."),
          py::method<&redactor_export_html>("export_html",
                                            "export_html($self, renderable, *, width=80, inline_styles=True)",
                                            "Render `renderable` as HTML with inline styles, redacted."),
          py::method<&redactor_export_svg>(
              "export_svg", "export_svg($self, renderable, *, width=80, title=\"Vorn\", unique_id=\"vorn\")",
              "Render `renderable` as SVG, redacted."),
      });
  return cls;
}

// Has no constructor row: redactor_find makes the instances. The getters only read, so a match
// stays as it was found.
const py::Class<PyRedactMatch>& redact_match_class() {
  static const py::Class<PyRedactMatch> cls(
      "pyvorn.ext.redact.RedactMatch", "One secret `Redactor.find` located: character offsets and its kind.",
      {
          py::getter<&match_start>("start", "Where the secret starts (a character offset)."),
          py::getter<&match_end>("end", "Where the secret ends (exclusive, a character offset)."),
          py::getter<&match_kind>("kind", "The detector's kind, \"pattern\", or the pattern's name."),
          py::repr<&match_repr>(),
      });
  return cls;
}

// The struct behind this class visits and clears its wrapped object, because that can be any
// Python object and may refer back to the wrapper, a cycle that reference counting alone would not
// free.
const py::Class<PyRedacted>& redacted_class() {
  static const py::Class<PyRedacted> cls(
      "pyvorn.ext.redact.Redacted",
      "`Redacted(renderable, redactor=None)`: any renderable with its secrets masked as it renders\n"
      "(`Redactor.secrets()` when no redactor is given).",
      {
          py::init<&redacted_new>("Redacted(renderable, redactor=None)"),
      });
  return cls;
}

}  // namespace pyvorn_native::ext::widgets
