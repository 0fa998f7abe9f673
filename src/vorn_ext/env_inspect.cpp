/*
 * Draws two tables: environment variables with their secrets masked, and the entries of a
 * separated path list with a status for each. For variables, from_process takes a sorted copy,
 * vars filters it, and rendering decides per row whether the value is hidden whole, masked in
 * parts or shown. For a path list, entries splits the value, marks empty and repeated entries, and
 * asks the probe about the rest. Masking comes before visible, which makes control characters
 * printable as the last step on the text.
 */
#include "vorn_ext/env_inspect.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>

#include "vorn/console.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/text_case.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn_ext/detail/themed.h"
#include "vorn_ext/detail/utf8_subpart.h"
#include "vorn_ext/redact.h"
#include "vorn_ext/unicode_inspect.h"

extern char** environ;

namespace vorn_ext::env_inspect {

namespace {

// Gives valid UTF-8 whatever bytes come in: valid sequences are copied unchanged, and a scan
// result of 0 marks an invalid spot. The loop relies on maximal_subpart returning at least 1
// there.
std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  char32_t c;
  for (std::size_t i = 0; i < bytes.size();) {
    if (const std::size_t n = vorn::utf8::scan(bytes, i, c)) {
      out.append(bytes.substr(i, n));
      i += n;
      continue;
    }
    // One U+FFFD per maximal invalid subpart.
    vorn::utf8::append(out, vorn::utf8::REPLACEMENT);
    i += detail::maximal_subpart(bytes, i);
  }
  return out;
}

// The pieces are views into `text`, which must outlive them. Empty pieces are kept: "a::b" cut at
// ':' gives "a", "" and "b", and an empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view text, char32_t separator) {
  std::string sep;
  vorn::utf8::append(sep, separator);
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (true) {
    const std::size_t hit = text.find(sep, at);
    parts.push_back(text.substr(at, hit == std::string_view::npos ? std::string_view::npos : hit - at));
    if (hit == std::string_view::npos) break;
    at = hit + sep.size();
  }
  return parts;
}

vorn::Text styled(std::string_view text, const vorn::Style& style) {
  vorn::Text t;
  if (style.is_null()) t.append(text);
  else t.append(text, vorn::StyleType(style));
  return t;
}

vorn::ColumnOptions fold_column(vorn::Justify justify = vorn::Justify::Left) {
  vorn::ColumnOptions o;
  o.overflow = vorn::Overflow::Fold;
  o.justify = justify;
  return o;
}

}  // namespace

bool name_matches(std::string_view pattern, std::string_view name) {
  const std::string p = vorn::text_case::lower(pattern), n = vorn::text_case::lower(name);
  // Without a wildcard the pattern may occur anywhere in the name, so "path" selects
  // LD_LIBRARY_PATH and an empty pattern selects every name.
  if (p.find_first_of("*?") == std::string::npos) return n.find(p) != std::string::npos;
  return redact::wildcard_match(p, n);
}

bool is_secret_name(std::string_view name) {
  std::string norm(name);
  for (char& c : norm) {
    // Upper case and underscores let one spelling in the lists cover variants: "api-key" becomes
    // "API_KEY".
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '-') c = '_';
  }
  // Exempted before the word tests, which would otherwise catch PWD as a word and DESKTOP_SESSION
  // by its ending.
  if (norm == "PWD" || norm == "DESKTOP_SESSION") return false;
  // These count anywhere in the name, even inside a longer word. The shorter WORDS below must fill
  // a whole piece between '_' or '.', so SSH_KEY is secret while KEYBOARD and AUTHOR are not.
  static constexpr std::string_view PARTS[] = {"PASSWORD", "PASSWD",      "SECRET",     "TOKEN",        "API_KEY",
                                               "APIKEY",   "ACCESS_KEY", "PRIVATE_KEY", "CREDENTIAL", "AUTHORIZATION"};
  for (std::string_view p : PARTS)
    if (norm.find(p) != std::string::npos) return true;
  // (SSHPASS is the password sshpass -e reads; PAT a personal access token,
  // GITHUB_PAT, AZURE_DEVOPS_PAT.)
  static constexpr std::string_view WORDS[] = {"AUTH", "KEY", "PASS", "PWD", "DSN", "PASSPHRASE", "COOKIE", "JWT",
                                               "PRIVATEKEY", "SSHPASS", "PAT"};
  std::string_view last;
  std::size_t start = 0;
  // Runs one step past the last character so that the final piece is compared too.
  for (std::size_t i = 0; i <= norm.size(); ++i) {
    if (i == norm.size() || norm[i] == '_' || norm[i] == '.') {
      last = std::string_view(norm).substr(start, i - start);
      for (std::string_view w : WORDS)
        if (last == w) return true;
      start = i + 1;
    }
  }
  // `last` now holds the final piece, so SESSION counts only at the end: AWS_SESSION is secret,
  // SESSION_ID is not.
  return last == "SESSION";
}

bool is_path_like(std::string_view name, std::string_view value, char32_t separator) {
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // The name alone decides here, so a single entry without any separator still counts as a list.
  if (upper.size() >= 4 && upper.ends_with("PATH")) return true;
  std::string sep;
  vorn::utf8::append(sep, separator);
  if (value.find(sep) == std::string_view::npos || value.find("://") != std::string_view::npos) return false;
  bool any = false;
  for (std::string_view entry : split(value, separator)) {
    // Empty entries neither prove nor rule out a list: "/a::/b" passes, ":" alone fails because
    // `any` stays false, and "/a:b" fails because "b" holds no slash.
    if (entry.empty()) continue;
    any = true;
    if (entry.find_first_of("/\\") == std::string_view::npos) return false;
  }
  return any;
}

std::string redact_value(std::string_view value) {
  // Built on the first call and then shared by all later ones.
  static const redact::Redactor shared = redact::Redactor::secrets();
  return shared.redact_str(value);
}

namespace {

// A path list masked by the detectors that know a secret by its own form
// (credentials in a URL, tokens, keys), never by the key-value rule: in
// "/etc/passwd:/bin" that rule reads "passwd" as a key and "/bin" as its value.
std::string redact_list(std::string_view value) {
  static const redact::Redactor shared = [] {
    redact::Redactor r;
    // Only the key-value rule is left out, so a detector added to DETECTORS also applies to path
    // lists.
    for (redact::Detector d : redact::DETECTORS)
      if (d != redact::Detector::KeyValue) r = std::move(r).detector(d);
    return r;
  }();
  return shared.redact_str(value);
}

}  // namespace

std::string visible(std::string_view text, bool ascii) {
  std::string out;
  out.reserve(text.size());
  char32_t c;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = vorn::utf8::decode(text, i, c);
    if (std::optional<std::string> pic = unicode_inspect::control_picture(c, ascii)) {
      out += *pic;
    } else if (unicode_inspect::is_bidi(c)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
    } else if (n == 1 && c == vorn::utf8::REPLACEMENT) {
      // U+FFFD takes three bytes in UTF-8, so this value with n == 1 means an undecodable byte; a
      // real U+FFFD is copied by the branch below.
      vorn::utf8::append(out, c);
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

EnvView EnvView::from_process() {
  EnvView v;
  // The process's own array is read in place, so no other thread may change the environment during
  // this loop.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // The first '=' divides the entry: "A=b=c" gives the value "b=c". An entry without one becomes
    // a name with an empty value.
    const std::size_t eq = entry.find('=');
    const std::string_view name = entry.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : entry.substr(eq + 1);
    v.pairs.emplace_back(lossy(name), lossy(value));
  }
  // Pairs sort by name and then value in byte order, so upper-case ASCII names come before
  // lower-case ones.
  std::sort(v.pairs.begin(), v.pairs.end());
  return v;
}

// The pointers refer to elements of `pairs` and go stale when that vector is changed or destroyed.
// Without a filter every pair is returned.
std::vector<const EnvView::Pair*> EnvView::vars() const {
  std::vector<const Pair*> out;
  for (const Pair& p : pairs)
    if (!filter || name_matches(*filter, p.first)) out.push_back(&p);
  return out;
}

std::vector<vorn::Segment> EnvView::vorn_render(const vorn::Console& console,
                                                const vorn::ConsoleOptions& options) const {
  const bool ascii = console.ascii_only();
  const vorn::Style name_style = detail::themed_style(console, "env.name", "bold cyan");
  const vorn::Style masked_style = detail::themed_style(console, "env.redacted", "dim");
  const std::vector<const Pair*> shown = vars();
  if (shown.empty()) {
    std::vector<vorn::Segment> out =
        vorn::text_render::render(styled("no matching environment variables", masked_style), console, options);
    // Adds the closing line break only when the rendered message does not already end in one.
    if (out.empty() || out.back().text != "\n") out.push_back(vorn::Segment::line());
    return out;
  }
  vorn::Table table;
  table.add_column_with(vorn::Cell(vorn::Text("Name")), fold_column());
  table.add_column_with(vorn::Cell(vorn::Text("Value")), fold_column());
  for (const Pair* p : shown) {
    std::vector<vorn::Cell> row;
    row.emplace_back(styled(visible(p->first, ascii), name_style));
    if (is_redacted(p->first)) {
      // The mask has a fixed width, with the true character count beside it: "abc" is drawn as six
      // marks and "(3 chars)". The value itself never enters the cell.
      const std::size_t n = vorn::utf8::char_count(p->second);
      const std::string cell = fmt::format("{} ({} char{})", ascii ? "******" : "\u2022\u2022\u2022\u2022\u2022\u2022",
                                           n, n == 1 ? "" : "s");
      row.emplace_back(styled(cell, masked_style));
    } else {
      // A list is split into entries, each shown whole.
      const bool list = !p->second.empty() && is_path_like(p->first, p->second, separator);
      // The list test uses the unmasked value, and masking runs on the whole value before it is
      // split, so a match is not cut apart at a separator.
      const std::string v = !redact ? p->second : list ? redact_list(p->second) : redact_value(p->second);
      std::string cell;
      if (list) {
        bool first = true;
        for (std::string_view entry : split(v, separator)) {
          // The break is added outside visible(), so it stays a real line break between entries
          // instead of being treated as a control character of the value.
          if (!first) cell.push_back('\n');
          cell += visible(entry, ascii);
          first = false;
        }
      } else {
        cell = visible(v, ascii);
      }
      row.emplace_back(vorn::Text(cell));
    }
    table.push_row(std::move(row));
  }
  return table.vorn_render(console, options);
}

// ---- PATH view ----

FsKind RealFs::kind(std::string_view path) const {
  struct stat st {};
  // stat follows symbolic links, so a link to a directory counts as one. Any failure gives
  // Missing, including a path that may not be searched.
  if (::stat(std::string(path).c_str(), &st) != 0) return FsKind::Missing;
  // File covers everything that is not a directory, devices and sockets included.
  return S_ISDIR(st.st_mode) ? FsKind::Directory : FsKind::File;
}

std::string PathStatus::label() const {
  switch (kind) {
    case Kind::Ok: return "ok";
    case Kind::Missing: return "missing";
    case Kind::NotADirectory: return "not a directory";
    case Kind::Duplicate: return fmt::format("duplicate of #{}", first);
    case Kind::Empty: return "empty";
  }
  return "ok";
}

std::vector<PathEntry> PathView::entries() const {
  std::vector<PathEntry> out;
  // split would turn an empty value into one empty piece, which would then show as an "empty" row.
  if (value_.empty()) return out;
  // Each key with the index of its first entry; a long list costs one
  // look-up an entry.
  std::unordered_map<std::string, std::size_t> seen;
  std::size_t index = 0;
  for (std::string_view entry : split(value_, separator_)) {
    // The index starts at 1 and advances for empty and repeated entries too, so it is the entry's
    // position in the list.
    PathEntry e{++index, std::string(entry), {}};
    // Empty entries never enter `seen`, so a second one is again Empty and not a duplicate of the
    // first.
    if (entry.empty()) {
      e.status.kind = PathStatus::Kind::Empty;
      out.push_back(std::move(e));
      continue;
    }
    std::string_view trimmed = entry;
    while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.remove_suffix(1);
    // Trailing slashes are dropped for comparison only, so "/usr/bin/" repeats "/usr/bin" while
    // e.entry keeps its spelling. An entry made of slashes alone, such as "/", would trim to
    // nothing and so stays its own key.
    std::string key(trimmed.empty() ? entry : trimmed);
    if (case_insensitive_) key = vorn::text_case::lower(key);
    // try_emplace leaves an existing key's index alone, so each repeat points to the first
    // occurrence: in "/a:/b:/a/" the third entry becomes "duplicate of #1".
    const auto [it, first] = seen.try_emplace(std::move(key), e.index);
    if (!first) {
      e.status = {PathStatus::Kind::Duplicate, it->second};
    } else {
      // Only first occurrences are probed, with the entry as written and not the trimmed or
      // lower-cased key. A repeated missing directory is therefore reported as a duplicate.
      switch (probe_->kind(entry)) {
        case FsKind::Directory: e.status.kind = PathStatus::Kind::Ok; break;
        case FsKind::File: e.status.kind = PathStatus::Kind::NotADirectory; break;
        case FsKind::Missing: e.status.kind = PathStatus::Kind::Missing; break;
      }
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<vorn::Segment> PathView::vorn_render(const vorn::Console& console,
                                                 const vorn::ConsoleOptions& options) const {
  const bool ascii = console.ascii_only();
  const vorn::Style ok = detail::themed_style(console, "env.ok", "green");
  const vorn::Style warning = detail::themed_style(console, "env.warning", "yellow");
  const vorn::Style error = detail::themed_style(console, "env.error", "bold red");
  vorn::Table table;
  table.add_column_with(vorn::Cell(vorn::Text("#")), fold_column(vorn::Justify::Right));
  // The variable's name heads the entry column and goes through visible() like the entries, since
  // it may hold control characters as well.
  table.add_column_with(vorn::Cell(vorn::Text(visible(name_, ascii))), fold_column());
  table.add_column_with(vorn::Cell(vorn::Text("Status")), fold_column());
  // entries() is worked out anew here, so every render probes again and shows the state at that
  // moment.
  for (const PathEntry& e : entries()) {
    using K = PathStatus::Kind;
    // Repeated and empty entries are drawn as warnings; missing paths and those that are not
    // directories fall through to the error style.
    const vorn::Style& style = e.status.kind == K::Ok                                  ? ok
                               : e.status.kind == K::Duplicate || e.status.kind == K::Empty ? warning
                                                                                            : error;
    std::vector<vorn::Cell> row;
    row.emplace_back(vorn::Text(std::to_string(e.index)));
    row.emplace_back(vorn::Text(visible(e.entry, ascii)));
    row.emplace_back(styled(e.status.label(), style));
    table.push_row(std::move(row));
  }
  return table.vorn_render(console, options);
}

}  // namespace vorn_ext::env_inspect
