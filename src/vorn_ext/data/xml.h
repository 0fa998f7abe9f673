// vorn_ext::data::xml: the XML reader, with a tokeniser of its own.
//
// The mapping is fixed: the root is a map holding the root element's pair;
// an element with attributes or children is a map ("@name" attributes first,
// child elements in order of first appearance, repeated names gathered into a
// list, then "#text" for its trimmed character content); otherwise a string of
// its trimmed content, or null. Comments, processing instructions and the
// declarations leave nothing; DTD entities are never expanded. At most 512
// elements nest.
#pragma once

#include <string_view>

#include "vorn_ext/data/format.h"

namespace vorn_ext::data::xml {

// The document of an XML text, or a DataError of format Xml.
DataResult<Node> parse(std::string_view text);

// The cheap detection test: "<?xml" first, or "<" and then a letter or "_".
bool looks_like(std::string_view text);

}  // namespace vorn_ext::data::xml
