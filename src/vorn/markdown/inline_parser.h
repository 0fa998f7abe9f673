// The inline pass of the Markdown parser: the events of one block's text
// (emphasis, code spans, links and images, raw HTML, breaks and text).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "vorn/markdown/parser.h"
#include "vorn/markdown/scanners.h"

namespace vorn::markdown::detail {

struct Content;

// Hands to `out`, in order, the inline events of content.text[from, to), with
// source ranges mapped back through `content` into `source`; links by
// reference are looked up in `refs`. Runs in time linear in the length of the
// range; holds the nodes of a few lines at a time where no delimiter run or
// bracket is open across them.
void parse_inlines(const Content& content, std::size_t from, std::size_t to, const RefMap& refs,
                   std::string_view source, EventSink& out);

}  // namespace vorn::markdown::detail
