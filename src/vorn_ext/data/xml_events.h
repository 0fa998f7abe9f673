// vorn_ext::data::xml_events: the XML event reader shared by the data
// document reader (data/xml.h) and the JUnit reader of the test reports.
//
// One forward pass over the text gives start, end and empty-element tags,
// character data and CDATA sections, entity and character references (each a
// separate event, never decoded into the text), comments, processing
// instructions, the XML declaration and the document type declaration. Every
// event and every error carries the byte offset where its markup begins.
//
// The reader is strict: an end tag must match the innermost open start tag,
// an end tag without one is an error, and a "&" without a ";" is an error.
// End-tag names lose trailing white space; character data is never trimmed.
// The document type declaration is skipped whole: no entity it declares is
// ever expanded, and nothing external is ever read. Only the five predefined
// entities and character references are expanded (`unescape`), so no
// reference can produce more text than it occupies. Every step costs time
// linear in the text it looks at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/result.h"

namespace vorn_ext::data::xml_events {

struct Event {
  enum class Kind { StartTag, EmptyTag, EndTag, Text, CData, Comment, Decl, PI, DocType, Reference, Eof };
  Kind kind = Kind::Eof;
  std::string_view name;     // tags: the name; references: the text between "&" and ";"
  std::string_view content;  // tags: the inside of < > (name first); text and CDATA: the raw text
  std::size_t offset = 0;    // byte offset of the event's first byte
  std::size_t name_offset = 0;  // tags: offset of the name (the byte after "<")
};

struct ReaderError {
  std::string message;
  std::size_t offset = 0;  // where the offending markup begins
};

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  // The offset reached after the last event.
  std::size_t offset() const { return p_; }
  // The names of the start tags whose end tag has not been read, outermost first.
  const std::vector<std::string_view>& open() const { return open_; }

  // The next event; Eof at the end of the text (and again after it).
  vorn::Result<Event, ReaderError> next();

 private:
  std::size_t markup_end(std::size_t from, bool subset, char& quote) const;
  vorn::Result<Event, ReaderError> doctype(std::size_t start);

  std::string_view s_;
  std::size_t p_ = 0;
  std::vector<std::string_view> open_;
};

bool is_xml_space(char c);

// XML 1.0 line ends: CR LF and a lone CR become LF.
std::string normalize_line_ends(std::string_view raw);

// The character of a predefined entity name ("lt", "gt", "amp", "apos", "quot").
std::optional<char> predefined(std::string_view name);

// The UTF-8 character of a reference body "#..." or "#x..." (the text after
// "&" and before ";"), or why it is invalid.
vorn::Result<std::string, std::string> char_reference(std::string_view body);

// `s` with its predefined entities and character references replaced; any
// other reference, or a "&" without ";", is an error.
vorn::Result<std::string, std::string> unescape(std::string_view s);

// An attribute value as XML 1.0 normalises one of type CDATA: tab, LF and CR
// (a CR LF pair once) become a space, then references are replaced.
vorn::Result<std::string, std::string> attribute_value(std::string_view raw);

struct Attribute {
  std::string_view name;  // exactly as written, prefix included
  std::string value;      // normalised
};

// The attributes of a tag's inside whose name is `name_len` bytes long, in
// order; a repeated name, a malformed attribute or a bad reference in a value
// is an error (positions in its text count from the start of the name).
vorn::Result<std::vector<Attribute>, std::string> attributes(std::string_view inside, std::size_t name_len);

}  // namespace vorn_ext::data::xml_events
