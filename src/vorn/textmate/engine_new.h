// vorn::textmate::engine_new: the one way the highlighter has Oniguruma
// compile a pattern.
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

}  // namespace vorn::textmate
