// vorn::text_case: a text's case as the root locale maps it, with the full
// mappings ("İ" lowers to "i̇", a final "Σ" to "ς", "ß" uppers to "SS").
// These name the root locale to ICU's case mapping, so that it needs none of
// ICU's locale code; a text of ASCII is mapped without ICU.
#pragma once

#include <string>
#include <string_view>

namespace vorn::text_case {

// `text` lowered; each malformed sequence reads as U+FFFD.
std::string lower(std::string_view text);

// `text` uppered; each malformed sequence reads as U+FFFD.
std::string upper(std::string_view text);

// `text` lowered, each malformed sequence kept as its bytes stand. A malformed
// sequence also ends the context a mapping looks at (a final sigma before it
// is final), as in ICU's mapping of UTF-8.
std::string lower_keeping_bytes(std::string_view text);

}  // namespace vorn::text_case
