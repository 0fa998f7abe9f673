/*
 * Turns a tuple length mismatch or an unflatten failure into a lazy ValueError, with the failure's
 * path written out by path_debug where its kind reports one.
 */
#include "pyvorn_native/py/messages.h"

#include <fmt/format.h>

#include "vorn/protocol.h"
#include "vorn_ext/data/flatten.h"

namespace pyvorn_native::py {

namespace {

// Path([Key("a"), Index(0)]), keys in quoted form.
std::string path_debug(const vorn_ext::data::Path& path) {
  std::string out = "Path([";
  bool first = true;
  for (const vorn_ext::data::PathSegment& seg : path.segments()) {
    if (!first) out += ", ";
    first = false;
    // as_index gives null for a key segment, so as_key is dereferenced only when the segment is
    // not an index.
    if (const std::uint64_t* index = seg.as_index()) {
      out += fmt::format("Index({})", *index);
    } else {
      out += "Key(" + vorn::protocol::quote_literal(*seg.as_key()) + ")";
    }
  }
  return out + "])";
}

}  // namespace

Error tuple_length(std::size_t want, std::size_t have) {
  return value_error(fmt::format("expected tuple of length {}, but got tuple of length {}", want, have));
}

Error unflatten_error(const vorn_ext::data::flatten::UnflattenError& error) {
  using Kind = vorn_ext::data::flatten::UnflattenError::Kind;
  switch (error.kind) {
    case Kind::Empty: return value_error("Empty");
    case Kind::Duplicate: return value_error("Duplicate(" + path_debug(error.path) + ")");
    case Kind::LeafAndContainer: return value_error("LeafAndContainer(" + path_debug(error.path) + ")");
    case Kind::MixedSegments: return value_error("MixedSegments(" + path_debug(error.path) + ")");
    case Kind::SparseIndex:
      // Doubled braces are fmt's escape for literal ones: key a with missing 1 gives SparseIndex {
      // path: Path([Key("a")]), missing: 1 }.
      return value_error(
          fmt::format("SparseIndex {{ path: {}, missing: {} }}", path_debug(error.path), error.missing));
  }
  // Reached only if kind holds a value outside the cases above; without it the function would end
  // with no Error to return.
  return value_error("Empty");
}

}  // namespace pyvorn_native::py
