// The inline pass of the Markdown parser: the events of one block's text
// (emphasis, code spans, links and images, raw HTML, breaks and text).
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "vorn/markdown/parser.h"
#include "vorn/markdown/scanners.h"

namespace vorn::markdown::detail {

struct Content;

// The lists the inline pass works in, kept from one block to the next of a
// document so that each block does not allocate them anew. Only small lists
// are kept: those a long block made large are released when it ends.
class InlineScratch {
 public:
  InlineScratch();
  ~InlineScratch();
  InlineScratch(const InlineScratch&) = delete;
  InlineScratch& operator=(const InlineScratch&) = delete;

  struct Lists;
  std::unique_ptr<Lists> lists;
};

// Hands to `out`, in order, the inline events of content.text[from, to), with
// source ranges mapped back through `content` into `source`; links by
// reference are looked up in `refs`. Runs in time linear in the length of the
// range; holds the nodes of a few lines at a time where no delimiter run that
// may still pair, or bracket that may still make a link whose start is not yet
// known, is open across them, and a record for each bracket open. `scratch`
// may not be in use by another call still running.
void parse_inlines(const Content& content, std::size_t from, std::size_t to, const RefMap& refs,
                   std::string_view source, EventSink& out, InlineScratch& scratch);

}  // namespace vorn::markdown::detail
