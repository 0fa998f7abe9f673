#include "vorn_cli/text_diff.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "vorn/style.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn_cli/controls.h"
#include "vorn_cli/tools.h"
#include "vorn_ext/sanitize.h"

namespace vorn_cli {

bool diff_threshold_exceeded(double changed_percent, float threshold) {
  const float changed = std::strtof(fmt::format("{:.1f}", static_cast<float>(changed_percent)).c_str(), nullptr);
  const float limit = std::strtof(fmt::format("{:.1f}", threshold).c_str(), nullptr);
  return changed > limit;
}

namespace tools {

namespace {

using Kind = DiffLine::Kind;

// Differences past this many are not searched for; the rest is replaced.
constexpr long MAX_EDITS = 2000;
constexpr std::size_t DEFAULT_CONTEXT = 3;

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

vorn::Style style(std::string_view definition) { return *vorn::Style::parse(definition); }

// Lines of styled text joined by line feeds.
struct Lines {
  vorn::Text text;
  bool any = false;
};

void append_line(Lines& out, std::string_view line, std::string_view definition, bool sanitize) {
  if (out.any) out.text.append("\n");
  out.any = true;
  const std::string shown = sanitize ? vorn_ext::sanitize::sanitize_terminal_controls(line) : std::string(line);
  if (definition.empty()) out.text.append(shown);
  else out.text.append(shown, vorn::StyleType(style(definition)));
}

struct Hunk {
  std::size_t first, last;  // indices into the script, inclusive
};

std::vector<Hunk> hunks_of(const std::vector<DiffLine>& script, std::size_t context) {
  std::vector<Hunk> hunks;
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i].kind == Kind::Same) continue;
    const std::size_t first = i > context ? i - context : 0;
    const std::size_t last = std::min(script.size() - 1, i + context);
    if (!hunks.empty() && first <= hunks.back().last + 1) hunks.back().last = std::max(hunks.back().last, last);
    else hunks.push_back({first, last});
  }
  return hunks;
}

std::string hunk_header(const std::vector<DiffLine>& script, const Hunk& h) {
  std::size_t old_first = 0, old_count = 0, new_first = 0, new_count = 0;
  std::size_t old_before = 0, new_before = 0;
  for (std::size_t i = 0; i < h.first; ++i) {
    if (script[i].kind != Kind::Added) old_before = script[i].old_number;
    if (script[i].kind != Kind::Removed) new_before = script[i].new_number;
  }
  for (std::size_t i = h.first; i <= h.last; ++i) {
    const DiffLine& l = script[i];
    if (l.kind != Kind::Added) {
      if (!old_count++) old_first = l.old_number;
    }
    if (l.kind != Kind::Removed) {
      if (!new_count++) new_first = l.new_number;
    }
  }
  if (!old_count) old_first = old_before;
  if (!new_count) new_first = new_before;
  auto range = [](std::size_t first, std::size_t count) {
    return count == 1 ? fmt::format("{}", first) : fmt::format("{},{}", first, count);
  };
  return fmt::format("@@ -{} +{} @@", range(old_first, old_count), range(new_first, new_count));
}

std::unique_ptr<vorn::Renderable> unified(const std::vector<DiffLine>& script, const std::vector<std::string>& names,
                                          std::size_t context, bool sanitize) {
  Lines out;
  append_line(out, "--- " + controls::shown(names[0]), "bold red", false);
  append_line(out, "+++ " + controls::shown(names[1]), "bold green", false);
  const std::vector<Hunk> hunks = hunks_of(script, context);
  if (hunks.empty()) append_line(out, "(no differences)", "dim", false);
  for (const Hunk& h : hunks) {
    append_line(out, hunk_header(script, h), "cyan", false);
    for (std::size_t i = h.first; i <= h.last; ++i) {
      const DiffLine& l = script[i];
      if (l.kind == Kind::Same) append_line(out, " " + l.text, "", sanitize);
      else if (l.kind == Kind::Removed) append_line(out, "-" + l.text, "red", sanitize);
      else append_line(out, "+" + l.text, "green", sanitize);
    }
  }
  return std::make_unique<vorn::TextRenderable>(std::move(out.text));
}

std::unique_ptr<vorn::Renderable> side_by_side(const std::vector<DiffLine>& script,
                                               const std::vector<std::string>& names, std::size_t context,
                                               bool sanitize) {
  auto table = std::make_unique<vorn::Table>();
  table->box = vorn::box::SIMPLE;
  table->add_column_cell(vorn::Cell(vorn::Text("")), vorn::Justify::Right);
  table->add_column_cell(vorn::Cell(vorn::Text(controls::shown(names[0]))), vorn::Justify::Left);
  table->add_column_cell(vorn::Cell(vorn::Text("")), vorn::Justify::Right);
  table->add_column_cell(vorn::Cell(vorn::Text(controls::shown(names[1]))), vorn::Justify::Left);
  auto cell = [&](const std::string& text, std::string_view definition) {
    vorn::Text t(sanitize ? vorn_ext::sanitize::sanitize_terminal_controls(text) : text);
    if (!definition.empty()) t.stylize(vorn::StyleType(style(definition)), 0, t.plain().size());
    return vorn::Cell(std::move(t));
  };
  auto number = [](std::size_t n) { return vorn::Cell(vorn::Text(n ? std::to_string(n) : std::string())); };
  for (const Hunk& h : hunks_of(script, context)) {
    if (table->rows.size()) table->push_row({vorn::Cell(vorn::Text("⋮")), cell("", ""), vorn::Cell(vorn::Text("⋮")), cell("", "")});
    std::size_t i = h.first;
    while (i <= h.last) {
      if (script[i].kind == Kind::Same) {
        table->push_row({number(script[i].old_number), cell(script[i].text, ""), number(script[i].new_number),
                         cell(script[i].text, "")});
        ++i;
        continue;
      }
      std::vector<const DiffLine*> removed, added;
      while (i <= h.last && script[i].kind != Kind::Same) {
        (script[i].kind == Kind::Removed ? removed : added).push_back(&script[i]);
        ++i;
      }
      for (std::size_t k = 0; k < std::max(removed.size(), added.size()); ++k) {
        const DiffLine* r = k < removed.size() ? removed[k] : nullptr;
        const DiffLine* a = k < added.size() ? added[k] : nullptr;
        table->push_row({number(r ? r->old_number : 0), cell(r ? r->text : std::string(), "red"),
                         number(a ? a->new_number : 0), cell(a ? a->text : std::string(), "green")});
      }
    }
  }
  return table;
}

bool starts(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

bool is_file_header(std::string_view l) {
  for (std::string_view p : {"diff ", "index ", "--- ", "+++ ", "new file mode", "deleted file mode", "old mode",
                             "new mode", "similarity index", "dissimilarity index", "rename from", "rename to",
                             "copy from", "copy to", "Binary files"})
    if (starts(l, p)) return true;
  return false;
}

vorn::Result<TextDiff, std::string> patch_view(const std::string& name, std::string_view text, bool sanitize) {
  const std::vector<std::string_view> lines = split_lines(text);
  Lines out;
  bool started = false, in_hunk = false;
  std::size_t files = 0, changed = 0, total = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view l = lines[i];
    if (starts(l, "diff --git ") || (starts(l, "--- ") && i + 1 < lines.size() && starts(lines[i + 1], "+++ "))) {
      started = true;
      in_hunk = false;
    }
    if (!started) {
      append_line(out, l, "dim", sanitize);
      continue;
    }
    if (starts(l, "@@ ")) {
      in_hunk = true;
      append_line(out, l, "cyan", sanitize);
    } else if (in_hunk && (starts(l, "+") || starts(l, "-"))) {
      ++changed;
      ++total;
      append_line(out, l, l[0] == '+' ? "green" : "red", sanitize);
    } else if (in_hunk && (l.empty() || l[0] == ' ' || l[0] == '\\')) {
      ++total;
      append_line(out, l, "", sanitize);
    } else if (is_file_header(l)) {
      in_hunk = false;
      if (starts(l, "+++ ") || starts(l, "Binary files")) ++files;
      append_line(out, l, "bold", sanitize);
    } else {
      return vorn::err(fmt::format("{}: not a unified diff (line {}: {}); give two files to compare",
                                   controls::shown(name), i + 1, controls::shown(l)));
    }
  }
  if (!files) return vorn::err(fmt::format("{}: no file changes found in it; give two files to compare", controls::shown(name)));
  TextDiff d;
  d.renderable = std::make_unique<vorn::TextRenderable>(std::move(out.text));
  d.changed_percent = total ? 100.0 * static_cast<double>(changed) / static_cast<double>(total) : 0.0;
  return d;
}

}  // namespace

std::vector<DiffLine> diff_lines(std::string_view before, std::string_view after) {
  const std::vector<std::string_view> a = split_lines(before), b = split_lines(after);
  std::size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
    ++suffix;
  const long n = static_cast<long>(a.size() - prefix - suffix), m = static_cast<long>(b.size() - prefix - suffix);
  std::vector<DiffLine> script;
  std::size_t old_no = 0, new_no = 0;
  auto same = [&](std::string_view t) { script.push_back({Kind::Same, std::string(t), ++old_no, ++new_no}); };
  auto removed = [&](std::string_view t) { script.push_back({Kind::Removed, std::string(t), ++old_no, 0}); };
  auto added = [&](std::string_view t) { script.push_back({Kind::Added, std::string(t), 0, ++new_no}); };
  for (std::size_t i = 0; i < prefix; ++i) same(a[i]);
  // Myers' greedy search over the middle, keeping each round's frontier.
  auto A = [&](long i) { return a[prefix + static_cast<std::size_t>(i)]; };
  auto B = [&](long j) { return b[prefix + static_cast<std::size_t>(j)]; };
  const long max = n + m;
  std::vector<std::vector<long>> trace;
  std::vector<long> v(static_cast<std::size_t>(2 * max + 3), 0);
  const long off = max + 1;
  long found = -1;
  for (long d = 0; d <= std::min(max, MAX_EDITS) && found < 0; ++d) {
    for (long k = -d; k <= d; k += 2) {
      long x = (k == -d || (k != d && v[off + k - 1] < v[off + k + 1])) ? v[off + k + 1] : v[off + k - 1] + 1;
      long y = x - k;
      while (x < n && y < m && A(x) == B(y)) ++x, ++y;
      v[off + k] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
    trace.emplace_back(v.begin() + (off - d - 1), v.begin() + (off + d + 2));
  }
  std::vector<DiffLine> middle;
  if (found < 0) {
    for (long i = 0; i < n; ++i) removed(A(i));
    for (long j = 0; j < m; ++j) added(B(j));
  } else {
    // Walk back from (n, m), collecting the moves in reverse.
    enum class Move { Same, Removed, Added };
    std::vector<std::pair<Move, long>> moves;
    long x = n, y = m;
    for (long d = found; d > 0; --d) {
      const std::vector<long>& prev = trace[static_cast<std::size_t>(d - 1)];
      auto at = [&](long k) { return prev[static_cast<std::size_t>(k + d)]; };  // prev spans -d..d
      const long k = x - y;
      const bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
      const long prev_k = down ? k + 1 : k - 1;
      const long prev_x = at(prev_k), prev_y = prev_x - prev_k;
      while (x > prev_x + (down ? 0 : 1) && y > prev_y + (down ? 1 : 0)) {
        moves.push_back({Move::Same, --x});
        --y;
      }
      if (down) moves.push_back({Move::Added, --y});
      else moves.push_back({Move::Removed, --x});
    }
    while (x > 0 && y > 0) {
      moves.push_back({Move::Same, --x});
      --y;
    }
    for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
      if (it->first == Move::Same) same(A(it->second));
      else if (it->first == Move::Removed) removed(A(it->second));
      else added(B(it->second));
    }
  }
  for (std::size_t i = a.size() - suffix; i < a.size(); ++i) same(a[i]);
  return script;
}

vorn::Result<TextDiff, std::string> text_diff(const ToolOptions& options, const std::vector<std::string>& names,
                                              const std::vector<std::string>& texts, std::optional<float> threshold,
                                              bool sanitize) {
  vorn::Result<TextDiff, std::string> result = vorn::err(std::string());
  if (texts.size() == 1) {
    result = patch_view(names[0], texts[0], sanitize);
  } else {
    const std::vector<DiffLine> script = diff_lines(texts[0], texts[1]);
    std::size_t changes = 0;
    for (const DiffLine& l : script) changes += l.kind != Kind::Same;
    const std::size_t lines = split_lines(texts[0]).size() + split_lines(texts[1]).size();
    const std::size_t context = options.context ? static_cast<std::size_t>(*options.context) : DEFAULT_CONTEXT;
    TextDiff d;
    d.renderable = options.side_by_side ? side_by_side(script, names, context, sanitize)
                                        : unified(script, names, context, sanitize);
    d.changed_percent = lines ? 100.0 * static_cast<double>(changes) / static_cast<double>(lines) : 0.0;
    result = std::move(d);
  }
  if (result && threshold) result->exceeded = diff_threshold_exceeded(result->changed_percent, *threshold);
  return result;
}

}  // namespace tools
}  // namespace vorn_cli
