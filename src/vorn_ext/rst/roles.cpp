#include "vorn_ext/rst/roles.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vorn/text_case.h"
#include "vorn_ext/rst/inline_markup.h"
#include "vorn_ext/rst/parse_detail.h"

namespace vorn_ext::rst::roles {

namespace {

using parse::Inline;
using inline_markup::PEP_BASE;
using inline_markup::RFC_BASE;

// Roles shown as inline literals: the names of code, files and options. A
// domain's prefix ("py:", "c:", "std:") is left out before the name is looked up.
constexpr std::string_view CODE_ROLES[] = {
    "func",   "function", "meth",    "method",   "class",    "mod",      "module",  "attr",    "attribute",
    "obj",    "object",   "data",    "const",    "constant", "exc",      "exception", "var",   "variable",
    "type",   "member",   "macro",   "struct",   "union",    "enum",     "enumerator", "expr", "texpr",
    "concept", "envvar",  "option",  "confval",  "token",    "keyword",  "regexp",  "file",    "samp",
    "kbd",    "dir",      "directive", "role",   "makevar",  "mailheader", "program", "command", "event",
    "cfunc",  "cmember",  "cmacro",  "ctype",    "cdata",    "genex",    "variable", "prop_tgt", "prop_dir",
    "prop_sf", "prop_test", "prop_inst", "prop_cache", "prop_gbl", "policy"};
// Roles shown emphasised: defined terms and the names of interface elements.
constexpr std::string_view EMPHASIS_ROLES[] = {"dfn", "guilabel", "menuselection", "mimetype", "newsgroup", "manpage"};
// Roles whose text is shown as written: no "title <target>", "~" or "!" read.
constexpr std::string_view VERBATIM_ROLES[] = {"kbd", "samp", "file", "guilabel", "menuselection", "abbr",
                                                "dfn", "mimetype", "newsgroup", "regexp", "math"};

template <std::size_t N>
bool one_of(std::string_view word, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

Inline text_node(std::string text) { return Inline(Inline::Kind::Text, std::move(text)); }
Inline node(Inline::Kind kind, std::string text) { return Inline(kind, std::move(text)); }

// The roles of the Python domain, whose targets may start with "." (search
// the current module and class first).
constexpr std::string_view PYTHON_ROLES[] = {"func", "meth", "class", "mod", "attr", "obj", "data", "const", "exc",
                                             "type"};

// The text of a cross-reference: the title of "title <target>"; else the
// target without a leading "!", and after a leading "~" only its last
// component; a Python-domain target (`python`) without its leading ".".
// The target opens at the first "<" after a blank, so that
// "CMAKE_C_COMPILER <CMAKE_<LANG>_COMPILER>" is titled "CMAKE_C_COMPILER".
// A "<" inside a word opens one only at the last "<", with no "<" before
// it, and not for a placeholder of capitals ("FLAGS_<CONFIG>") or a
// generator expression ("$<CONFIG>"): those are part of CMake's names.
// A "<" or ">" written with a backslash (its offset in `escaped`) is text:
// "-C \<cfg\> <ctest -C>" is titled "-C <cfg>".
std::string shown_target(std::string content, bool python, const std::vector<std::size_t>& escaped) {
  const auto is_escaped = [&escaped](std::size_t at) {
    return std::binary_search(escaped.begin(), escaped.end(), at);
  };
  const auto next_lt = [&](std::size_t from) {
    for (std::size_t lt = content.find('<', from); lt != std::string::npos; lt = content.find('<', lt + 1))
      if (!is_escaped(lt)) return lt;
    return std::string::npos;
  };
  if (content.ends_with(">") && !is_escaped(content.size() - 1)) {
    const std::size_t first = next_lt(0);
    std::size_t last = std::string::npos;
    for (std::size_t lt = first; lt != std::string::npos; lt = next_lt(lt + 1)) {
      last = lt;
      if (lt == 0 || (content[lt - 1] != ' ' && content[lt - 1] != '\n')) continue;
      const std::string_view before = parse::detail::trim(std::string_view(content).substr(0, lt));
      if (!before.empty()) return std::string(before);
    }
    const std::size_t lt = last;
    if (lt != std::string::npos && lt > 0 && first == lt && content[lt - 1] != '$') {
      const std::string_view target = std::string_view(content).substr(lt + 1, content.size() - lt - 2);
      const bool placeholder = std::all_of(target.begin(), target.end(), [](char ch) {
        return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
      });
      if (!placeholder) return content.substr(0, lt);
    }
  }
  std::size_t cut = 0;  // bytes taken from the front, for the offsets of `escaped`
  if (content.starts_with("!") && !is_escaped(0)) {
    content.erase(0, 1);
    cut = 1;
  }
  if (python && content.starts_with("~.")) content.erase(1, 1);
  if (python && content.starts_with(".") && content.size() > 1) content.erase(0, 1);
  if (content.starts_with("~") && !is_escaped(cut)) {
    content.erase(0, 1);
    const std::size_t dot = content.find_last_of(".:");
    if (dot != std::string::npos && dot + 1 < content.size()) content.erase(0, dot + 1);
  }
  return content;
}

// A user-interface label: "&" marks the accelerator key and goes ("&&" is
// one "&"); a menu path's "-->" separators are drawn as arrows.
std::string interface_label(std::string_view content, bool menu) {
  std::string out;
  for (std::size_t k = 0; k < content.size(); ++k) {
    if (content[k] == '&') {
      if (k + 1 < content.size() && content[k + 1] == '&') {
        out += '&';
        ++k;
      }
      continue;
    }
    if (menu && content.substr(k, 3) == "-->") {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      out += " \u25b8 ";
      k += 2;
      while (k + 1 < content.size() && content[k + 1] == ' ') ++k;
      continue;
    }
    out += content[k];
  }
  return out;
}

}  // namespace

Inline role(const std::optional<std::string>& role_name, std::string content, const std::string& raw,
            const std::vector<std::size_t>& escaped) {
  if (!role_name) return text_node(std::move(content));
  const std::string name = vorn::text_case::lower(*role_name);
  if (name == "t" || name == "title" || name == "title-reference" || name == "ab" || name == "abbreviation" ||
      name == "ac" || name == "acronym" || name == "math")
    return text_node(std::move(content));
  if (name == "emphasis") return node(Inline::Kind::Emphasis, std::move(content));
  if (name == "strong") return node(Inline::Kind::Strong, std::move(content));
  if (name == "literal" || name == "code") return node(Inline::Kind::Literal, std::move(content));
  if (name == "sub" || name == "subscript") return node(Inline::Kind::Subscript, std::move(content));
  if (name == "sup" || name == "superscript") return node(Inline::Kind::Superscript, std::move(content));
  const bool rfc = name == "rfc" || name == "rfc-reference";
  if (rfc || name == "pep" || name == "pep-reference") {
    // "title <number>" shows the title; an RFC may name a part of itself:
    // "822#section-3.1.1".
    std::string title;
    if (content.ends_with(">")) {
      if (const std::size_t lt = content.rfind('<'); lt != std::string::npos) {
        title = parse::detail::trim(std::string_view(content).substr(0, lt));
        if (!title.empty()) content = content.substr(lt + 1, content.size() - lt - 2);
      }
    }
    std::string_view digits = parse::detail::trim(content);
    std::string_view anchor;
    if (const std::size_t hash = digits.find('#'); hash != std::string_view::npos) {
      anchor = digits.substr(hash);
      digits = parse::detail::trim(digits.substr(0, hash));
    }
    std::uint64_t number = 0;
    bool ok = !digits.empty();
    for (char ch : digits) {
      ok = ok && ch >= '0' && ch <= '9';
      if (!ok) break;
      number = number * 10 + static_cast<std::uint64_t>(ch - '0');
      ok = number <= 0xFFFFFFFFull;
    }
    if (!ok) return text_node(raw);
    Inline r = node(Inline::Kind::Reference,
                    !title.empty() ? title : (rfc ? "RFC " : "PEP ") + (anchor.empty() ? content : std::string(digits)));
    // A PEP's part is an anchor of its page, whose address ends with "/".
    r.set_refuri(rfc                ? fmt::format("{}{}.html{}", RFC_BASE, number, anchor)
                 : anchor.empty() ? fmt::format("{}{:04}", PEP_BASE, number)
                                  : fmt::format("{}{:04}/{}", PEP_BASE, number, anchor));
    return r;
  }
  // Any other role is a cross-reference or a role of an extension: its
  // text is shown, never its name.
  const std::size_t colon = name.rfind(':');
  const std::string_view base = colon == std::string::npos ? std::string_view(name) : std::string_view(name).substr(colon + 1);
  const bool python = (colon == std::string::npos || std::string_view(name).substr(0, colon) == "py") &&
                      one_of(base, PYTHON_ROLES);
  if (!one_of(base, VERBATIM_ROLES)) content = shown_target(std::move(content), python, escaped);
  if (base == "guilabel" || base == "menuselection") content = interface_label(content, base == "menuselection");
  if (one_of(base, CODE_ROLES)) return node(Inline::Kind::Literal, std::move(content));
  if (one_of(base, EMPHASIS_ROLES)) return node(Inline::Kind::Emphasis, std::move(content));
  return text_node(std::move(content));
}

}  // namespace vorn_ext::rst::roles
