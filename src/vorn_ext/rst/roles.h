// vorn_ext::rst::roles: what an interpreted text's role makes of its text.
//
// The standard roles (emphasis, strong, literal, sub- and superscript, the
// RFC and PEP references) and the roles of a documentation tool's domains,
// looked up by name in tables: cross-references show their target's text,
// code names as literals, defined terms and interface labels emphasised.
// A role of no table shows its text, never its name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vorn_ext/rst/parse.h"

namespace vorn_ext::rst::roles {

// The node of `content` (unescaped) read with the role `role_name` (none:
// the default role, plain text); `raw` is the markup as written, shown when
// the role cannot read its content (an RFC number that is not one).
// `escaped` holds, in ascending order, the byte offsets in `content` of the
// characters the source wrote after a backslash; they are never markup of a
// cross-reference ("<", ">", a leading "~" or "!").
parse::Inline role(const std::optional<std::string>& role_name, std::string content, const std::string& raw,
                   const std::vector<std::size_t>& escaped = {});

}  // namespace vorn_ext::rst::roles
