// Shared services of the extension layer: off-screen rendering on a scratch
// console (`scoped`), the `Boxed` renderable, and the argument converters that
// every extension class uses.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pyvorn_native/py/py.h"
#include "pyvorn_native/renderable/state.h"
#include "vorn/protocol.h"
#include "vorn/text.h"
#include "vorn_ext/event.h"

namespace pyvorn_native::ext::common {

// The first group of the extension step: the thirteen extension exception
// classes, ExtError first.
py::Result<py::Unit> register_(PyObject* module);

// The index of `given` among `names` once ASCII capitals are lowered and "-"
// read as "_"; else ValueError "invalid {word} {quoted}; expected {names}",
// the names joined with ", ".
py::Result<std::size_t> match_name(std::string_view given, std::span<const std::string_view> names,
                                   std::string_view word);

// ---- off-screen rendering

// The ambient state of an off-screen render: a new pyvorn.console.Console of
// the size (each raised to 1 when 0) writing into a new io.StringIO, with the
// exact requested size, encoding "utf-8" and the terminal flag given.
py::Result<renderable::Ambient> scratch_ambient(std::size_t width, std::size_t height, bool is_terminal);

// Runs `work` (returning py::Result<T>) inside a render scope whose console is
// a scratch console; a failure to make the console returns before the work.
template <typename Work>
auto scoped(std::size_t width, std::size_t height, bool is_terminal, Work&& work)
    -> decltype(std::forward<Work>(work)()) {
  using R = decltype(std::forward<Work>(work)());
  py::Result<renderable::Ambient> amb = scratch_ambient(width, height, is_terminal);
  if (!amb) return R(py::err(std::move(amb).error()));
  return renderable::scope(std::move(*amb), std::forward<Work>(work));
}

// An owned engine renderable of any kind, forwarding rendering and measuring;
// it never asks to be fitted, has no printed text and no vertical alignment.
class Boxed final : public vorn::Renderable {
 public:
  explicit Boxed(std::unique_ptr<vorn::Renderable> inner) : inner_(std::move(inner)) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override {
    return inner_->vorn_render(console, options);
  }
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    return inner_->measure(console, options);
  }

 private:
  std::unique_ptr<vorn::Renderable> inner_;
};

// ---- converters

struct Duration {
  uint64_t seconds = 0;
  uint32_t nanos = 0;
  bool operator==(const Duration&) const = default;
};

// A finite, non-negative number of seconds, or an object with total_seconds().
py::Result<Duration> seconds(py::Borrowed obj);
// A number of seconds as a duration, rounded to the nearest nanosecond. A
// negative, infinite or NaN number, and one of 2^64 seconds or more, fails with
// the ValueError "a duration must be a finite number of seconds, at least 0,
// got {}" (the too large ones followed by ", which is too big").
py::Result<Duration> duration_from_seconds(double v);
// None or absent: no duration.
py::Result<std::optional<Duration>> opt_seconds(py::Borrowed obj);
// A Text (copied) or a str (plain, no markup); else TypeError
// "expected a str or Text, got {}".
py::Result<vorn::Text> text_arg(py::Borrowed obj);
// A Text (copied), or the str() of anything else read as markup.
py::Result<vorn::Text> markup_or_text(py::Borrowed obj);
// A new Python Text (end "\n").
py::Result<py::Ref> py_text(vorn::Text text);
// A str as one string, else an iterable of str.
py::Result<std::vector<std::string>> strings(py::Borrowed obj);
// A dict with str keys, or an iterable of (str, value) tuples.
py::Result<std::vector<std::pair<std::string, py::Ref>>> pairs(py::Borrowed obj);

// A Python value as an event value: None, exactly bool, int (64-bit signed,
// else unsigned, else 128-bit signed, else unsigned, else its str()), float,
// str, dict (items in order, keys by str()), list or tuple; anything else by
// its str(). Texts taken with str() have lone surrogates replaced by U+FFFD;
// a str value holding one raises the encoding error. Each nested value enters
// one level of the render nesting guard, so deep structures fail with
// RecursionError; a dict changed while it is read fails as Python's own
// iteration does.
py::Result<vorn_ext::event::Value> event_value(py::Borrowed obj);
// An event value as a new Python object (a map as a dict, later duplicate
// keys replacing earlier ones).
py::Result<py::Ref> event_value_to_py(const vorn_ext::event::Value& value);
// str(obj) as UTF-8, lone surrogates as U+FFFD.
py::Result<std::string> lossy_str(py::Borrowed obj);

// The character index of a byte offset (moved back onto a character start).
std::size_t char_index(std::string_view text, std::size_t byte_offset);
// The byte offset of a character index (negative counts from the end).
std::size_t byte_offset(std::string_view text, int64_t char_index);

// An index over one string for translating many offsets.
class CharIndex {
 public:
  explicit CharIndex(std::string_view text);
  // The character index of a byte offset at a character start (or the end).
  std::size_t char_of(std::size_t byte_offset) const;
  bool ascii() const { return starts_.empty(); }

 private:
  std::size_t size_ = 0;
  std::vector<std::size_t> starts_;  // empty for pure ASCII
};

}  // namespace pyvorn_native::ext::common
