// vorn::script_forms: the superscript and subscript forms Unicode has for
// digits, letters and a few operators.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn::script_forms {

// `text` with each character that has a superscript (`super`) or subscript
// form in that form; the others are kept.
std::string translate(std::string_view text, bool super);

// `text` all in superscript or subscript characters; none when a character
// of it (but a blank) has no such form.
std::optional<std::string> whole(std::string_view text, bool super);

}  // namespace vorn::script_forms
