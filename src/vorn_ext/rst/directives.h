// vorn_ext::rst::directives: what the reader knows of a directive by its
// name alone, as tables: the directives that draw nothing, the version
// directives and their labels, and the admonitions with their titles and
// default looks.
#pragma once

#include <optional>
#include <string_view>

namespace vorn_ext::rst::directives {

// Whether a directive of `name` draws nothing: the metadata and settings of
// a documentation tool's document ("index", "meta", "py:module").
bool draws_nothing(std::string_view name);

// The label a version directive shows before its version ("versionadded":
// "Added in version"); none for another directive.
std::optional<std::string_view> version_label(std::string_view name);

// Whether a directive of no look of its own shows its name before its
// argument: not a glossary nor a domain's object description ("py:data").
bool shows_name(std::string_view name);

// Whether such a directive shows option `option` (lower case) under its
// argument: all but those that only index or link it ("noindex", "name").
bool shows_option(std::string_view option);

// An admonition: its directive's name, the title it shows and the style it
// takes when the theme has none.
struct Admonition {
  std::string_view name, label, fallback;
};
// The admonition of `name` ("note", "warning"); null for another directive.
const Admonition* admonition(std::string_view name);

}  // namespace vorn_ext::rst::directives
