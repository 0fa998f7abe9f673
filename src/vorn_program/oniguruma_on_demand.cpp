// Oniguruma for the vorn program, loaded on the first call instead of at
// start-up.
//
// Only the grammar highlighter compiles Oniguruma patterns, and most runs (a
// diff, --version, a table) never do; a shared library the program needs at
// start is mapped, relocated and bound (some two hundred symbols of its own)
// before main runs, every time. The program therefore links the functions
// below instead of libonig: each one opens the library on its first use
// (once, thread-safe) and calls its function.
//
// Everything here is hidden: the library binds its own references to its own
// functions and tables, never to these (an exported OnigEncodingUTF8 here
// would replace the library's own encoding for the library itself).
//
// The encodings and syntax the highlighter names (ONIG_ENCODING_UTF8,
// ONIG_ENCODING_ASCII, ONIG_SYNTAX_ONIGURUMA) are placeholders here, swapped for the library's own
// objects where they are handed to it. Without the library, a pattern does not
// compile: onig_new and onig_regset_new fail with a code whose message is the
// loader's, and the functions that make regions or match parameters give null.
#include <oniguruma.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "vorn_ext/loaded_library.h"
#include "vorn_program/loaded_once.h"

#define VORN_HIDDEN __attribute__((visibility("hidden")))

extern "C" {
VORN_HIDDEN OnigEncodingType OnigEncodingUTF8;
VORN_HIDDEN OnigEncodingType OnigEncodingASCII;
VORN_HIDDEN OnigSyntaxType OnigSyntaxOniguruma;
}

namespace {

// The failure of a call that needs the library when it could not be loaded
// (not one of Oniguruma's own codes).
constexpr int NOT_LOADED = -1999;

struct Oniguruma {
  OnigEncoding utf8 = nullptr;
  OnigEncoding ascii = nullptr;
  OnigSyntaxType* syntax = nullptr;
  decltype(&::onig_initialize) initialize = nullptr;
  decltype(&::onig_new) new_regex = nullptr;
  decltype(&::onig_free) free_regex = nullptr;
  int (*error_code_to_str)(OnigUChar*, int, ...) = nullptr;
  decltype(&::onig_number_of_captures) number_of_captures = nullptr;
  decltype(&::onig_number_of_names) number_of_names = nullptr;
  decltype(&::onig_search) search = nullptr;
  decltype(&::onig_search_with_param) search_with_param = nullptr;
  decltype(&::onig_match) match = nullptr;
  decltype(&::onig_match_with_param) match_with_param = nullptr;
  decltype(&::onig_region_new) region_new = nullptr;
  decltype(&::onig_region_free) region_free = nullptr;
  decltype(&::onig_region_copy) region_copy = nullptr;
  decltype(&::onig_region_resize) region_resize = nullptr;
  decltype(&::onig_new_match_param) new_match_param = nullptr;
  decltype(&::onig_free_match_param) free_match_param = nullptr;
  decltype(&::onig_initialize_match_param) initialize_match_param = nullptr;
  decltype(&::onig_set_retry_limit_in_match_of_match_param) retry_limit_in_match = nullptr;
  decltype(&::onig_set_retry_limit_in_search_of_match_param) retry_limit_in_search = nullptr;
  decltype(&::onig_regset_new) regset_new = nullptr;
  decltype(&::onig_regset_add) regset_add = nullptr;
  decltype(&::onig_regset_replace) regset_replace = nullptr;
  decltype(&::onig_regset_free) regset_free = nullptr;
  decltype(&::onig_regset_number_of_regex) regset_number_of_regex = nullptr;
  decltype(&::onig_regset_get_region) regset_get_region = nullptr;
  decltype(&::onig_regset_search) regset_search = nullptr;
  decltype(&::onig_regset_search_with_param) regset_search_with_param = nullptr;
  // Why the library is not usable; empty when it is.
  std::string error;

  Oniguruma() {
    vorn_ext::LoadedLibrary library("libonig.so.5");
    void* data = nullptr;
    library.find(data, "OnigEncodingUTF8");
    utf8 = static_cast<OnigEncoding>(data);
    library.find(data, "OnigEncodingASCII");
    ascii = static_cast<OnigEncoding>(data);
    library.find(data, "OnigSyntaxOniguruma");
    syntax = static_cast<OnigSyntaxType*>(data);
    library.find(initialize, "onig_initialize");
    library.find(new_regex, "onig_new");
    library.find(free_regex, "onig_free");
    library.find(error_code_to_str, "onig_error_code_to_str");
    library.find(number_of_captures, "onig_number_of_captures");
    library.find(number_of_names, "onig_number_of_names");
    library.find(search, "onig_search");
    library.find(search_with_param, "onig_search_with_param");
    library.find(match, "onig_match");
    library.find(match_with_param, "onig_match_with_param");
    library.find(region_new, "onig_region_new");
    library.find(region_free, "onig_region_free");
    library.find(region_copy, "onig_region_copy");
    library.find(region_resize, "onig_region_resize");
    library.find(new_match_param, "onig_new_match_param");
    library.find(free_match_param, "onig_free_match_param");
    library.find(initialize_match_param, "onig_initialize_match_param");
    library.find(retry_limit_in_match, "onig_set_retry_limit_in_match_of_match_param");
    library.find(retry_limit_in_search, "onig_set_retry_limit_in_search_of_match_param");
    library.find(regset_new, "onig_regset_new");
    library.find(regset_add, "onig_regset_add");
    library.find(regset_replace, "onig_regset_replace");
    library.find(regset_free, "onig_regset_free");
    library.find(regset_number_of_regex, "onig_regset_number_of_regex");
    library.find(regset_get_region, "onig_regset_get_region");
    library.find(regset_search, "onig_regset_search");
    library.find(regset_search_with_param, "onig_regset_search_with_param");
    error = library.error();
  }

  bool usable() const { return error.empty(); }

  OnigEncoding encoding(OnigEncoding e) const {
    return e == &OnigEncodingUTF8 ? utf8 : e == &OnigEncodingASCII ? ascii : e;
  }
  OnigSyntaxType* syntax_of(OnigSyntaxType* s) const { return s == &OnigSyntaxOniguruma ? syntax : s; }
};

inline const Oniguruma& onig() { return vorn_program::LoadedOnce<Oniguruma>::get(); }

// Whether Oniguruma reads an error information argument for `code`
// (regerror.c: the codes whose message names a part of the pattern).
bool takes_error_info(int code) {
  switch (code) {
    case ONIGERR_UNDEFINED_NAME_REFERENCE:
    case ONIGERR_UNDEFINED_GROUP_REFERENCE:
    case ONIGERR_MULTIPLEX_DEFINED_NAME:
    case ONIGERR_MULTIPLEX_DEFINITION_NAME_CALL:
    case ONIGERR_INVALID_GROUP_NAME:
    case ONIGERR_INVALID_CHAR_IN_GROUP_NAME:
    case ONIGERR_INVALID_CHAR_PROPERTY_NAME:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" {

VORN_HIDDEN int onig_initialize(OnigEncoding encodings[], int n) {
  const Oniguruma& o = onig();
  if (!o.usable()) return NOT_LOADED;
  // At most the few encodings the highlighter names.
  OnigEncoding own[8];
  if (n < 0 || n > 8) return ONIGERR_INVALID_ARGUMENT;
  for (int i = 0; i < n; ++i) own[i] = o.encoding(encodings[i]);
  return o.initialize(own, n);
}

VORN_HIDDEN int onig_new(OnigRegex* reg, const OnigUChar* pattern, const OnigUChar* pattern_end,
                         OnigOptionType option, OnigEncoding enc, OnigSyntaxType* syntax,
                         OnigErrorInfo* einfo) {
  const Oniguruma& o = onig();
  if (!o.usable()) {
    *reg = nullptr;
    return NOT_LOADED;
  }
  return o.new_regex(reg, pattern, pattern_end, option, o.encoding(enc), o.syntax_of(syntax), einfo);
}

VORN_HIDDEN void onig_free(OnigRegex reg) {
  if (reg != nullptr) onig().free_regex(reg);
}

VORN_HIDDEN int onig_error_code_to_str(OnigUChar* s, int code, ...) {
  const Oniguruma& o = onig();
  if (code == NOT_LOADED || !o.usable()) {
    const std::string message = "Oniguruma is not available: " + o.error;
    const std::size_t n = std::min<std::size_t>(message.size(), ONIG_MAX_ERROR_MESSAGE_LEN - 1);
    std::memcpy(s, message.data(), n);
    s[n] = '\0';
    return static_cast<int>(n);
  }
  if (!takes_error_info(code)) return o.error_code_to_str(s, code);
  va_list args;
  va_start(args, code);
  OnigErrorInfo* einfo = va_arg(args, OnigErrorInfo*);
  va_end(args);
  return o.error_code_to_str(s, code, einfo);
}

VORN_HIDDEN int onig_number_of_captures(OnigRegex reg) { return onig().number_of_captures(reg); }

VORN_HIDDEN int onig_number_of_names(OnigRegex reg) { return onig().number_of_names(reg); }

VORN_HIDDEN int onig_search(OnigRegex reg, const OnigUChar* str, const OnigUChar* end, const OnigUChar* start,
                            const OnigUChar* range, OnigRegion* region, OnigOptionType option) {
  return onig().search(reg, str, end, start, range, region, option);
}

VORN_HIDDEN int onig_search_with_param(OnigRegex reg, const OnigUChar* str, const OnigUChar* end,
                                       const OnigUChar* start, const OnigUChar* range, OnigRegion* region,
                                       OnigOptionType option, OnigMatchParam* mp) {
  return onig().search_with_param(reg, str, end, start, range, region, option, mp);
}

VORN_HIDDEN int onig_match(OnigRegex reg, const OnigUChar* str, const OnigUChar* end, const OnigUChar* at,
                           OnigRegion* region, OnigOptionType option) {
  return onig().match(reg, str, end, at, region, option);
}

VORN_HIDDEN int onig_match_with_param(OnigRegex reg, const OnigUChar* str, const OnigUChar* end,
                                      const OnigUChar* at, OnigRegion* region, OnigOptionType option,
                                      OnigMatchParam* mp) {
  return onig().match_with_param(reg, str, end, at, region, option, mp);
}

VORN_HIDDEN OnigRegion* onig_region_new() {
  const Oniguruma& o = onig();
  return o.usable() ? o.region_new() : nullptr;
}

VORN_HIDDEN void onig_region_free(OnigRegion* region, int free_self) {
  if (region != nullptr) onig().region_free(region, free_self);
}

VORN_HIDDEN void onig_region_copy(OnigRegion* to, OnigRegion* from) { onig().region_copy(to, from); }

VORN_HIDDEN int onig_region_resize(OnigRegion* region, int n) { return onig().region_resize(region, n); }

VORN_HIDDEN OnigMatchParam* onig_new_match_param() {
  const Oniguruma& o = onig();
  return o.usable() ? o.new_match_param() : nullptr;
}

VORN_HIDDEN void onig_free_match_param(OnigMatchParam* p) {
  if (p != nullptr) onig().free_match_param(p);
}

VORN_HIDDEN int onig_initialize_match_param(OnigMatchParam* mp) { return onig().initialize_match_param(mp); }

VORN_HIDDEN int onig_set_retry_limit_in_match_of_match_param(OnigMatchParam* param, unsigned long limit) {
  return onig().retry_limit_in_match(param, limit);
}

VORN_HIDDEN int onig_set_retry_limit_in_search_of_match_param(OnigMatchParam* param, unsigned long limit) {
  return onig().retry_limit_in_search(param, limit);
}

VORN_HIDDEN int onig_regset_new(OnigRegSet** rset, int n, OnigRegex regs[]) {
  const Oniguruma& o = onig();
  if (!o.usable()) {
    *rset = nullptr;
    return NOT_LOADED;
  }
  return o.regset_new(rset, n, regs);
}

VORN_HIDDEN int onig_regset_add(OnigRegSet* set, OnigRegex reg) { return onig().regset_add(set, reg); }

VORN_HIDDEN int onig_regset_replace(OnigRegSet* set, int at, OnigRegex reg) {
  return onig().regset_replace(set, at, reg);
}

VORN_HIDDEN void onig_regset_free(OnigRegSet* set) {
  if (set != nullptr) onig().regset_free(set);
}

VORN_HIDDEN int onig_regset_number_of_regex(OnigRegSet* set) { return onig().regset_number_of_regex(set); }

VORN_HIDDEN OnigRegion* onig_regset_get_region(OnigRegSet* set, int at) {
  return onig().regset_get_region(set, at);
}

VORN_HIDDEN int onig_regset_search(OnigRegSet* set, const OnigUChar* str, const OnigUChar* end,
                                   const OnigUChar* start, const OnigUChar* range, OnigRegSetLead lead,
                                   OnigOptionType option, int* rmatch_pos) {
  return onig().regset_search(set, str, end, start, range, lead, option, rmatch_pos);
}

VORN_HIDDEN int onig_regset_search_with_param(OnigRegSet* set, const OnigUChar* str, const OnigUChar* end,
                                              const OnigUChar* start, const OnigUChar* range,
                                              OnigRegSetLead lead, OnigOptionType option,
                                              OnigMatchParam* mps[], int* rmatch_pos) {
  return onig().regset_search_with_param(set, str, end, start, range, lead, option, mps, rmatch_pos);
}

}  // extern "C"
