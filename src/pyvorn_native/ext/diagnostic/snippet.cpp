// The Python classes SourceSnippet and Suggestion.
#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/ext/diagnostic/classes.h"

namespace pyvorn_native::ext::diagnostic {

namespace {

// Valid only for the first byte of a character: 0xC3 gives 2 and 0xE2 gives 3, but a continuation
// byte such as 0x85 would also give 2. Callers must therefore stand on a character boundary.
std::size_t utf8_length(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

}  // namespace

// One pass counts the characters and records the byte offset of each STEP-th one, so that byte_of
// can start near its target instead of at the beginning of the text.
SourceOffsets::SourceOffsets(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Continuation bytes have the form 10xxxxxx. Skipping them makes chars_ count code points,
    // which is how Python indexes a str.
    if ((b & 0xC0) == 0x80) continue;
    if (b >= 0x80) ascii_ = false;
    // Tested before the count goes up, so every_[k] is the offset of character k * STEP and
    // every_[0] is 0 for any text that has a character.
    if (chars_ % STEP == 0) every_.push_back(i);
    ++chars_;
  }
  // In pure ASCII text a character index is the byte offset, so the table is not needed. Swapping
  // with an empty vector gives its memory back, which clear() would not have to do.
  if (ascii_) std::vector<std::size_t>().swap(every_);
}

// Follows Python slice rules: with 5 characters, -1 means character 4, -9 is held at 0, and 5 or
// more gives the size of the text. The text must be the one the object was built from, since the
// counts and the table describe that text alone.
std::size_t SourceOffsets::byte_of(std::string_view text, std::int64_t index) const {
  if (index < 0) index += static_cast<std::int64_t>(chars_);
  if (index < 0) return 0;
  const auto n = static_cast<std::size_t>(index);
  if (n >= chars_) return text.size();
  if (ascii_) return n;
  // Index 2 * STEP + 3 starts at every_[2] and steps over 3 characters, so a lookup takes fewer
  // than STEP steps. The entry exists because n < chars_ was checked above.
  std::size_t pos = every_[n / STEP];
  for (std::size_t k = n % STEP; k > 0 && pos < text.size(); --k) pos += utf8_length(static_cast<unsigned char>(text[pos]));
  // A sequence cut short at the end of the text could carry pos beyond it, hence the cap.
  return std::min(pos, text.size());
}

namespace {

using py::Borrowed;
using py::Ref;

py::Result<PySourceSnippet> snippet_new(std::string name, std::string source, std::int64_t start, std::int64_t end,
                                        std::size_t context_lines, std::optional<std::string> label) {
  // Both offsets must be computed before the source is moved into make below.
  const std::size_t s = common::byte_offset(source, start);
  const std::size_t e = common::byte_offset(source, end);
  auto made = model::SourceSnippet::make(std::move(name), std::move(source), s, e, context_lines);
  if (!made) return py::err(span_error());
  // Labels the first span of the new snippet. An empty label given here is kept as an empty
  // string, whereas add_span turns one into no label.
  if (label) made->spans.front().label = std::move(*label);
  return PySourceSnippet{std::move(*made), std::nullopt};
}

// Adds a span to the snippet and returns the snippet itself.
py::Result<Ref> add_span(Borrowed self, std::int64_t start, std::int64_t end, std::string label, bool primary) {
  PySourceSnippet* snip = py::instance_value<PySourceSnippet>(self);
  if (!snip) return py::err(py::not_an_instance(self, "SourceSnippet"));
  // The exclusive borrow is held until return, because both the offset table and the list of spans
  // are changed. If the object is already borrowed, the call fails before anything changes.
  py::ExclusiveBorrow hold(self.get());
  if (!hold.ok()) return py::err(py::already_borrowed());
  // Built on the first added span and reused for later ones, so a long source is scanned once
  // however many spans follow. This relies on core.source staying unchanged after construction.
  if (!snip->offsets) snip->offsets.emplace(snip->core.source);
  const std::size_t s = snip->offsets->byte_of(snip->core.source, start);
  const std::size_t e = snip->offsets->byte_of(snip->core.source, end);
  // Compared after negative and oversized indices have been resolved, so start=-3, end=-1 is
  // accepted in a text of 5 characters (2 to 4). An empty span with e == s is accepted too.
  if (e < s) return py::err(span_error());
  snip->core.spans.push_back(
      model::SpanLabel{label.empty() ? std::nullopt : std::optional<std::string>(std::move(label)), s, e, primary});
  // Returning the same object lets Python code chain primary and secondary calls.
  return Ref::borrow(self);
}

py::Result<Ref> snippet_primary(Borrowed self, std::int64_t start, std::int64_t end, std::string label) {
  return add_span(self, start, end, std::move(label), true);
}
py::Result<Ref> snippet_secondary(Borrowed self, std::int64_t start, std::int64_t end, std::string label) {
  return add_span(self, start, end, std::move(label), false);
}

std::string snippet_name(const PySourceSnippet& s) { return s.core.name; }
PyLocation snippet_location(const PySourceSnippet& s) { return PyLocation{s.core.location()}; }

PySuggestion suggestion_new(std::string message) { return PySuggestion{model::Suggestion{std::move(message), {}}}; }

py::Result<PySuggestion> suggestion_replace(py::TypeArg, std::string message, std::string source, std::int64_t start,
                                            std::int64_t end, std::string replacement) {
  // Character indices become byte offsets against the same source that replace then receives.
  // Unlike in snippet_new, the source is not moved, and a span that replace refuses raises
  // span_error.
  const std::size_t s = common::byte_offset(source, start);
  const std::size_t e = common::byte_offset(source, end);
  auto made = model::Suggestion::replace(std::move(message), source, s, e, replacement);
  if (!made) return py::err(span_error());
  return PySuggestion{std::move(*made)};
}

std::string suggestion_message(const PySuggestion& s) { return s.core.message; }

}  // namespace

const py::Class<PySourceSnippet>& source_snippet_class() {
  static const py::Class<PySourceSnippet> cls(
      "pyvorn.ext.diagnostic.SourceSnippet",
      "`SourceSnippet(name, source, start, end, *, context_lines=1, label=None)`:\nquoted source with `^^^` under "
      "characters `start..end`.",
      {
          py::init<&snippet_new>("SourceSnippet(name, source, start, end, *, context_lines=1, label=None)"),
          py::method<&snippet_primary>("primary", "primary($self, start, end, label=\"\")",
                                       "Mark another span `^^^` with a label. Returns the snippet."),
          py::method<&snippet_secondary>("secondary", "secondary($self, start, end, label=\"\")",
                                         "Mark related code `---` with a label. Returns the snippet."),
          py::getter<&snippet_name>("name", ""),
          py::getter<&snippet_location>("location", ""),
      });
  return cls;
}

const py::Class<PySuggestion>& suggestion_class() {
  static const py::Class<PySuggestion> cls(
      "pyvorn.ext.diagnostic.Suggestion",
      "`Suggestion(message)`, or `Suggestion.replace(message, source, start,\nend, replacement)` to show the edited "
      "line.",
      {
          py::init<&suggestion_new>("Suggestion(message)"),
          py::classmethod<&suggestion_replace>("replace", "replace($cls, message, source, start, end, replacement)",
                                               ""),
          py::getter<&suggestion_message>("message", ""),
      });
  return cls;
}

}  // namespace pyvorn_native::ext::diagnostic
