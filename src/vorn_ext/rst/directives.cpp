#include "vorn_ext/rst/directives.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace vorn_ext::rst::directives {

namespace {

// Directives that draw nothing: the metadata and settings of a Sphinx
// document (a domain's prefix, as in "py:module", left out).
constexpr std::string_view INVISIBLE[] = {
    "index",        "currentmodule", "module",         "tabularcolumns", "meta",          "sectionauthor",
    "moduleauthor", "codeauthor",    "default-role",   "default-domain", "role",          "title",
    "sectnum",      "section-numbering", "testsetup",     "testcleanup"};
// Those a domain may carry, as "py:module" or "cpp:namespace".
constexpr std::string_view INVISIBLE_IN_DOMAIN[] = {"module", "currentmodule", "namespace", "namespace-push",
                                                    "namespace-pop"};

// The version directives and the label each shows before its version.
constexpr std::pair<std::string_view, std::string_view> VERSION_LABELS[] = {
    {"versionadded", "Added in version"},
    {"versionchanged", "Changed in version"},
    {"deprecated", "Deprecated since version"},
    {"versionremoved", "Removed in version"}};

constexpr Admonition ADMONITIONS[] = {
    {"tip", "Tip: ", "bold green"},           {"note", "Note: ", "bold white"},
    {"hint", "Hint: ", "yellow"},             {"error", "ERROR: ", "bold red"},
    {"danger", "DANGER: ", "bold white on red"}, {"caution", "Caution: ", "red"},
    {"warning", "Warning: ", "bold yellow"},  {"attention", "Attention: ", "bold black on yellow"},
    {"important", "IMPORTANT: ", "bold blue"},
    {"seealso", "See also", "bold"},
};

// Directives whose name tells a reader nothing beside their argument: a
// glossary, and the descriptions of a domain's objects ("py:data" before
// "DEBUG"), a domain's prefix left out.
constexpr std::string_view NAMELESS[] = {
    "glossary", "describe", "object",   "function",  "data",           "class",    "exception", "method",
    "classmethod", "staticmethod", "attribute", "property", "decorator", "decoratormethod", "type",
    "var",      "member",   "macro",    "struct",    "union",          "enum",     "enumerator", "alias",
    "concept",  "namespace"};

// Options that change how a directive is indexed or linked, not what it
// says: never shown.
constexpr std::string_view UNSHOWN_OPTIONS[] = {"noindex", "no-index", "noindexentry", "no-index-entry",
                                                "nocontentsentry", "no-contents-entry", "no-typesetting",
                                                "name", "class", "module", "canonical"};


}  // namespace

bool draws_nothing(std::string_view name) {
  // A domain's prefix ("py:", "rst:") is not part of what the name means.
  const std::size_t colon = name.rfind(':');
  const std::string_view base = colon == std::string_view::npos ? name : name.substr(colon + 1);
  return std::find(std::begin(INVISIBLE), std::end(INVISIBLE), name) != std::end(INVISIBLE) ||
         std::find(std::begin(INVISIBLE_IN_DOMAIN), std::end(INVISIBLE_IN_DOMAIN), base) !=
             std::end(INVISIBLE_IN_DOMAIN);
}

std::optional<std::string_view> version_label(std::string_view name) {
  for (const auto& [version_name, label] : VERSION_LABELS)
    if (name == version_name) return label;
  return std::nullopt;
}

bool shows_name(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  const std::string_view base = colon == std::string_view::npos ? name : name.substr(colon + 1);
  return std::find(std::begin(NAMELESS), std::end(NAMELESS), base) == std::end(NAMELESS);
}

bool shows_option(std::string_view option) {
  return std::find(std::begin(UNSHOWN_OPTIONS), std::end(UNSHOWN_OPTIONS), option) == std::end(UNSHOWN_OPTIONS);
}

const Admonition* admonition(std::string_view name) {
  for (const Admonition& a : ADMONITIONS)
    if (a.name == name) return &a;
  return nullptr;
}

}  // namespace vorn_ext::rst::directives
