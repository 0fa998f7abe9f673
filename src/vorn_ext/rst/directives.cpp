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
    "moduleauthor", "codeauthor",    "default-role",   "default-domain", "role",          "title"};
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
};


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

const Admonition* admonition(std::string_view name) {
  for (const Admonition& a : ADMONITIONS)
    if (a.name == name) return &a;
  return nullptr;
}

}  // namespace vorn_ext::rst::directives
