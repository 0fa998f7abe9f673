// QaReport, the report renderables, the hand-back of engine results, pretty
// JSON, colour-depth names, the assertion error and the fixture slot.
#include <charconv>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/ext/qa/shared.h"
#include "pyvorn_native/renderable/registry.h"
#include "vorn/interrupt.h"
#include "vorn/json.h"
#include "vorn_ext/sanitize.h"
#include "vorn/pyformat.h"
#include "vorn/text_render.h"
#include "vorn_ext/capabilities.h"
#include "vorn_ext/diff/assert.h"
#include "vorn_ext/diff/view.h"
#include "vorn_ext/qa/probe.h"

namespace pyvorn_native::ext::qa {

using py::Borrowed;
using py::Ref;
using vorn_ext::capabilities::ColorDepth;

// ---- QaReport

namespace {

std::string_view report_kind(const PyQaReport& r) { return r.kind; }
bool report_ok(const PyQaReport& r) { return r.ok; }
// clear() empties `data`, so a null reference reads as None.
Ref report_data(const PyQaReport& r) { return r.data ? r.data : Ref::none(); }
bool report_bool(const PyQaReport& r) { return r.ok; }
std::string report_repr(const PyQaReport& r) {
  return fmt::format("<QaReport {} ok={}>", r.kind, r.ok ? "True" : "False");
}

}  // namespace

const py::Class<PyQaReport>& qa_report_class() {
  static const py::Class<PyQaReport> cls(
      "pyvorn.ext.qa.QaReport",
      "The result of a QA check: `kind` (which check), `ok` (whether it passed)\nand `data` (the result as plain "
      "Python values). Printing it draws the\ncheck's own report.",
      {
          py::getter<&report_kind>("kind", "Which check made the report."),
          py::getter<&report_ok>("ok", "Whether the check passed."),
          py::getter<&report_data>("data", "The check's result as plain Python values."),
          py::boolean<&report_bool>(),
          py::repr<&report_repr>(),
      });
  return cls;
}

std::unique_ptr<vorn::Renderable> report_view(const PyQaReport& report) {
  // The View takes a share of the engine report, so the renderable stays usable after the QaReport
  // itself is gone.
  return std::make_unique<View>(report.view);
}

py::Result<Ref> new_report(std::string_view kind, Ref data, std::shared_ptr<const vorn::Renderable> view, bool ok) {
  return py::checked(py::wrap_new_instance(PyQaReport{kind, std::move(data), std::move(view), ok}));
}

std::vector<vorn::Segment> View::vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  // A View made from a null pointer draws nothing.
  if (!inner_) return {};
  return inner_->vorn_render(console, options);
}

std::vector<vorn::Segment> Lines::vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  // The text holds names the caller chose (a benchmark's name): drawn inert.
  if (!vorn_ext::sanitize::has_terminal_or_bidi_controls(text_)) {
    return vorn::TextRenderable(vorn::Text(std::string_view(text_))).vorn_render(console, options);
  }
  return vorn::TextRenderable(vorn::Text(vorn_ext::sanitize::sanitize_terminal_and_bidi_controls(text_)))
      .vorn_render(console, options);
}

// ---- results as Python values

py::Result<Ref> loads(std::string_view text) {
  py::Result<Ref> fn = py::import_attr("json", "loads");
  if (!fn) return fn;
  py::Result<Ref> s = py::new_str(text);
  if (!s) return s;
  return py::call(*fn, *s);
}

py::Result<Ref> from_json(const vorn::json::Node& value) {
  vorn::json::JsonOptions options;
  // No indentation gives the compact form; the text is only an intermediate for json.loads, which
  // builds the Python values from it.
  options.indent.reset();
  options.ensure_ascii = false;
  return loads(vorn::json::dumps(value, options).text);
}

// ---- pretty JSON

namespace {

// The byte offset of the first NaN, Infinity or -Infinity outside strings of
// a JSON text the reader accepted.
std::optional<std::size_t> first_non_finite(std::string_view text) {
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Steps over the escaped character too, so the quote in `\"` does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == 'N' || c == 'I') {
      return i > 0 && text[i - 1] == '-' ? i - 1 : i;
    }
  }
  return std::nullopt;
}

// A number as the pretty layout writes it, or none when an integer does not
// fit a double either.
std::optional<std::string> pretty_number(const std::string& text) {
  // A point or an exponent marks a float; integers take the paths below.
  if (text.find_first_of(".eE") != std::string::npos) return pretty_float(text);
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // Integers that fit keep their text unchanged: negatives are tried as signed, the others as
  // unsigned, which reaches 18446744073709551615. from_chars reports a value out of range instead
  // of wrapping it.
  if (text.starts_with('-')) {
    long long v = 0;
    if (std::from_chars(first, last, v).ec == std::errc()) return text;
  } else {
    unsigned long long v = 0;
    if (std::from_chars(first, last, v).ec == std::errc()) return text;
  }
  // An integer too wide for both types goes through a double: 18446744073709551616 becomes
  // 1.8446744073709552e19. One beyond the double range turns infinite and gives none.
  const double d = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(d)) return std::nullopt;
  return pretty_float(vorn::pyformat::float_repr(d));
}

py::Error read_error(std::string_view text, std::size_t position, std::string_view message) {
  // The parser is built here only to turn the byte position into the line and column of the
  // message.
  return py::value_error(vorn::json::Parser(text).error_at(position, message).message());
}

}  // namespace

// Reduces the repr to its significant digits and a power of ten, then picks a layout from the size
// of the value alone, so the notation Python chose does not matter.
std::string pretty_float(std::string_view repr) {
  std::string sign;
  std::size_t i = 0;
  if (i < repr.size() && repr[i] == '-') {
    sign = "-";
    ++i;
  }
  std::string digits;
  long long k = 0;  // the value is digits * 10^k
  bool fraction = false;
  for (; i < repr.size(); ++i) {
    const char c = repr[i];
    if (c >= '0' && c <= '9') {
      digits.push_back(c);
      // Each digit after the point lowers the exponent by one: "1.5e-07" gives digits 15 and k =
      // -1, then the exponent part makes k = -8.
      if (fraction) --k;
    } else if (c == '.') {
      fraction = true;
    } else if (c == 'e' || c == 'E') {
      // Added to k, which already counts the fraction digits. strtoll reads the sign and the
      // padding zero of forms such as "+19" and "-07".
      k += std::strtoll(std::string(repr.substr(i + 1)).c_str(), nullptr, 10);
      break;
    }
  }
  const std::size_t lead = digits.find_first_not_of('0');
  // Only zeros were found; the sign is kept, so "-0.0" stays "-0.0". Past this point a non-zero
  // digit exists, which is what ends the trailing-zero loop below.
  if (lead == std::string::npos) return sign + "0.0";
  digits.erase(0, lead);
  while (digits.back() == '0') {
    digits.pop_back();
    ++k;
  }
  const long long length = static_cast<long long>(digits.size());
  const long long kk = length + k;  // 10^(kk-1) <= value < 10^kk
  std::string out = sign;
  // Whole numbers below 10^16 are written out in full: "1e+15" has k = 15 and kk = 16 and gets
  // fifteen zeros and ".0", while "1e+16" has kk = 17 and becomes "1e16".
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    // Here k is negative, so kk is less than the digit count and the fraction is never empty:
    // digits 125 with k = -1 give kk = 2 and "12.5".
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // Covers values from 0.00001 up to 1: "1e-05" has kk = -4, so four zeros go before the 1.
    // "1e-06" has kk = -5 and falls to the exponent form.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    // One digit before the point, and no point for a single digit: "1e-07" becomes "1e-7".
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += fmt::format("e{}", kk - 1);
  }
  return out;
}

// Lets Python's dumper do the conversion and key sorting, then parses its text and rewrites only
// the number nodes before writing the tree out again.
py::Result<std::string> pretty_json(Borrowed value) {
  py::Result<Ref> dumps = py::import_attr("json", "dumps");
  if (!dumps) return py::err(std::move(dumps).error());
  py::Result<Ref> dumped = py::call_kw(*dumps, {value}, {{"sort_keys", Py_True}});
  if (!dumped) return py::err(std::move(dumped).error());
  py::Result<std::string> text = py::from_python<std::string>(*dumped);
  if (!text) return py::err(std::move(text).error());
  vorn::VornResult<vorn::json::Node> parsed = vorn::json::Parser::parse(*text);
  if (!parsed) return py::err(py::value_error(parsed.error().message()));
  // Checked on the text before the tree is walked, so the error can give a position; it refers to
  // the json.dumps output, not to the caller's object.
  if (std::optional<std::size_t> at = first_non_finite(*text)) return py::err(read_error(*text, *at, "expected value"));
  // An explicit stack keeps deep nesting off the call stack. The node pointers stay valid because
  // the walk replaces numbers in place and never adds or removes children. Children are popped
  // last first, which affects only which of several out-of-range numbers is reported.
  std::vector<vorn::json::Node*> work{&*parsed};
  while (!work.empty()) {
    vorn::json::Node* node = work.back();
    work.pop_back();
    switch (node->kind()) {
      case vorn::json::Node::Kind::Number: {
        std::optional<std::string> number = pretty_number(node->text());
        if (!number) {
          const std::size_t at = text->find(node->text());
          return py::err(read_error(*text, at == std::string::npos ? 0 : at, "number out of range"));
        }
        if (*number != node->text()) *node = vorn::json::Node::number(std::move(*number));
        break;
      }
      case vorn::json::Node::Kind::Array:
        for (vorn::json::Node& child : node->elements()) work.push_back(&child);
        break;
      case vorn::json::Node::Kind::Object:
        // Only member values are visited; keys and their sorted order stay as parsed.
        for (vorn::json::Node::Member& member : node->members()) work.push_back(&member.second);
        break;
      default: break;
    }
  }
  vorn::json::JsonOptions options;
  options.indent = std::string("  ");
  options.ensure_ascii = false;
  std::string out = vorn::json::dumps(*parsed, options).text;
  out += '\n';
  return out;
}

// ---- colour depths

py::Result<ColorDepth> depth(std::string_view name) {
  if (std::optional<ColorDepth> d = vorn_ext::capabilities::parse_color_depth(name)) return *d;
  return py::err(py::value_error(fmt::format("invalid color depth {}; expected none, 16, 256 or truecolor",
                                             vorn::protocol::quote_literal(name))));
}

std::string_view depth_name(ColorDepth depth) { return vorn_ext::capabilities::color_depth_text(depth); }

// ---- assertions

PyObject* assertion_error_type() { return PyExc_AssertionError; }

py::Error assertion(std::string_view expression, const vorn_ext::diff::DiffView& view,
                    const std::optional<std::string>& message) {
  const std::string drawn = vorn_ext::diff::Report::from_env().render(view);
  std::string text = message ? fmt::format("assertion `{}` failed: {}", expression, *message)
                             : fmt::format("assertion `{}` failed", expression);
  text += '\n';
  text += drawn;
  return py::Error(&assertion_error_type, std::move(text));
}

// `failure` must not be null, since it is rethrown to find its type. The caller must hold the
// interpreter lock, as the interrupt branch reads Python's error state.
py::Error render_failure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return py::memory_error("out of memory while rendering");
  } catch (const vorn::interrupt::Interrupted&) {
    // The stop check ran Python's signal handlers, which set the exception
    // (KeyboardInterrupt for Ctrl+C).
    if (PyErr_Occurred()) return py::Error::fetch();
    // No Python exception is pending, so a KeyboardInterrupt with empty text is made.
    return py::Error([]() -> PyObject* { return PyExc_KeyboardInterrupt; }, "");
  } catch (...) {
  }
  return py::runtime_error("rendering failed: " + vorn_ext::qa::panic_message(failure));
}


// ---- fixtures

namespace {

// The fixture of the matrix run on this thread (a strong reference), or null.
// It is emptied after every fixture, so nothing is left to release when the
// thread ends.
thread_local PyObject* FIXTURE = nullptr;

bool is_renderable_itself(Borrowed obj) {
  // Something that cannot be called cannot be a factory. The string test also catches a str
  // subclass that defines __call__.
  if (!PyCallable_Check(obj.get()) || PyUnicode_Check(obj.get())) return true;
  // The remaining objects are callable, so each must be recognised as a renderable here or by one
  // of the two hook attributes; otherwise it is taken for a factory.
  if (renderable::lookup(obj)) return true;
  for (const char* name : {"__vorn__", "__vorn_console__"}) {
    py::Result<bool> has = py::has_attr(obj, name);
    if (!has) return false;  // the error is dropped and the object called
    if (*has) return true;
  }
  return false;
}

}  // namespace

void set_fixture(Borrowed fixture) {
  // The new reference is taken and stored before the old one is dropped. Dropping it can run
  // Python code, which then finds a valid slot, and setting the same object again cannot free it
  // midway. The caller must hold the interpreter lock.
  PyObject* old = FIXTURE;
  if (fixture) Py_INCREF(fixture.get());
  FIXTURE = fixture.get();
  Py_XDECREF(old);
}

std::unique_ptr<vorn::Renderable> current_fixture() {
  // Taken before the slot is read. The slot is per thread, so this must run on the thread that
  // called set_fixture.
  py::Gil gil;
  if (!FIXTURE) return std::make_unique<vorn::TextRenderable>();
  // An own reference keeps the fixture alive even if the Python code run below changes the slot.
  const Ref fixture = Ref::borrow(Borrowed(FIXTURE));
  Ref chosen = fixture;
  if (!is_renderable_itself(fixture)) {
    py::Result<Ref> made = py::call(fixture);
    if (!made) {
      // The return type cannot carry an error, so it is reported on the side and an empty Text
      // stands in.
      renderable::report_error(std::move(made).error());
      return std::make_unique<vorn::TextRenderable>();
    }
    chosen = std::move(*made);
  }
  // A factory's result is converted like a direct fixture; it is not tested again for being a
  // factory itself.
  py::Result<std::unique_ptr<vorn::Renderable>> r = renderable::to_renderable(chosen);
  if (!r) {
    renderable::report_error(std::move(r).error());
    return std::make_unique<vorn::TextRenderable>();
  }
  return std::move(*r);
}

}  // namespace pyvorn_native::ext::qa
