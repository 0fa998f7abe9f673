#include "vorn/textmate/engine.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "vorn/prefault.h"

namespace vorn::textmate {

int engine_new(OnigRegex* compiled, std::string_view text, bool ascii, OnigErrorInfo* info) {
  // Asked at each compile (two system calls beside a compile's hundreds of
  // thousands of instructions): a bound set after the first compile, as a
  // program may set one at any time, counts as well.
  if (memory_bounded()) {
    // The parse tree and the code of a pattern take some hundred bytes per
    // byte of its text at most.
    const std::size_t room = std::max<std::size_t>(std::size_t{1} << 20, text.size() * 256);
    void* taken = std::malloc(room);
    if (taken == nullptr) throw std::bad_alloc();
    std::free(taken);
  }
  const auto* p = reinterpret_cast<const OnigUChar*>(text.data());
  return onig_new(compiled, p, p + text.size(), ONIG_OPTION_CAPTURE_GROUP,
                  ascii ? ONIG_ENCODING_ASCII : ONIG_ENCODING_UTF8, ONIG_SYNTAX_ONIGURUMA, info);
}

namespace {

[[noreturn]] void region_failed(OnigRegion* region) {
  if (region) {
    onig_region_free(region, 0);
    region->num_regs = 0;
  }
  throw std::bad_alloc();
}

}  // namespace

OnigRegion* new_region() {
  OnigRegion* region = onig_region_new();
  if (region) return region;
  // There is none without a usable engine (the vorn program loads it when
  // first asked, and may find none), which is no failure: the patterns then
  // match nothing. One that memory refused is.
  void* probe = std::malloc(sizeof(OnigRegion));
  if (!probe) throw std::bad_alloc();
  std::free(probe);
  return nullptr;
}

void copy_region(OnigRegion* to, const OnigRegion* from) {
  if (!to || !from) return;  // (no usable engine)
  onig_region_copy(to, const_cast<OnigRegion*>(from));
  if (to->num_regs != from->num_regs || (from->num_regs > 0 && (!to->beg || !to->end))) region_failed(to);
}

void resize_region(OnigRegion* region, int groups) {
  if (!region) throw std::bad_alloc();
  // (What the engine's own resize does when the arrays hold that many.)
  if (groups <= region->allocated && groups >= 0 && region->beg && region->end) {
    region->num_regs = groups;
    return;
  }
  if (onig_region_resize(region, groups) != ONIG_NORMAL || !region->beg || !region->end) region_failed(region);
}

int engine_result(int rc, OnigRegion* region) {
  if (rc == ONIGERR_MEMORY) region_failed(region);
  return rc;
}

}  // namespace vorn::textmate
