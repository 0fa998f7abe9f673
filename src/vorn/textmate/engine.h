// vorn::textmate: the highlighter's calls into Oniguruma that may need
// memory it cannot have, made so that such a failure throws std::bad_alloc
// as any failed allocation does: the one way it has a pattern compiled
// (engine_new), and the way it makes, grows and copies the regions matches
// are read into.
#pragma once

#include <oniguruma.h>

#include <string_view>

namespace vorn::textmate {

// `text` compiled by Oniguruma in its own syntax, every group captured, for
// the ASCII encoding or UTF-8: onig_new's result code. Oniguruma's parser
// frees a part of its tree twice when one of its own allocations fails, and
// the C library then ends the process: under a bound on the address space
// (where an allocation may fail), the memory the compile may take is first
// taken and given back, and a compile that could not have it throws
// std::bad_alloc, as any failed allocation does. Without a bound nothing is
// checked.
int engine_new(OnigRegex* compiled, std::string_view text, bool ascii, OnigErrorInfo* info);

// Oniguruma's regions, made, grown and copied so that memory the engine
// cannot have ends the work as any failed allocation does (std::bad_alloc):
// a region it could not grow is left with arrays that are gone and a size
// that says otherwise, which the next match into it would write through.
// A region that failed so is emptied first (it grows again when next used).
// new_region gives null, as the engine does, where no engine is usable.
OnigRegion* new_region();
void copy_region(OnigRegion* to, const OnigRegion* from);
void resize_region(OnigRegion* region, int groups);
// `rc`, the result of an Oniguruma match or search into `region`; one that
// ran out of memory empties the region and throws std::bad_alloc.
int engine_result(int rc, OnigRegion* region);

}  // namespace vorn::textmate
