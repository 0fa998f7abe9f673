#include "vorn_ext/diff/engine.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "vorn/utf8.h"

namespace vorn_ext::diff {

namespace {

// The search gives up after this many edit steps and splits at its farthest point.
constexpr std::ptrdiff_t COST_LIMIT = 1024;
// Regions of at most this many item pairs are checked for a shared item directly.
constexpr std::size_t DIRECT_SHARED_TEST = 64;

std::size_t sat_sub(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }
std::size_t sat_add(std::size_t a, std::size_t b) {
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}
std::size_t range_len(Range r) { return sat_sub(r.second, r.first); }

// The state one diff shares between every level of its search: the two id
// lists, the two frontier arrays and a stamp table serving as the set of ids
// of a region's new side.
class Search {
 public:
  Search(std::span<const uint32_t> a, std::span<const uint32_t> b, std::vector<Op>& out)
      : a_(a), b_(b), out_(out) {
    const std::size_t half = (a.size() + b.size() + 1) / 2;
    forward_.assign(2 * half + 4, 0);
    backward_.assign(2 * half + 4, 0);
    uint32_t max_id = 0;
    for (uint32_t id : a) max_id = std::max(max_id, id);
    for (uint32_t id : b) max_id = std::max(max_id, id);
    if (!a.empty() || !b.empty()) stamps_.assign(std::size_t(max_id) + 1, 0);
  }

  // Appends the raw runs of the whole diff. Regions are handled from an
  // explicit stack (not by recursion), so deep splits cannot exhaust the
  // thread's stack; the order of the runs is that of the recursive form.
  void run() {
    struct Task {
      bool region;  // else: emit the Equal run of a region's common suffix
      std::size_t os, oe, ns, ne;
    };
    std::vector<Task> stack;
    stack.push_back({true, 0, a_.size(), 0, b_.size()});
    while (!stack.empty()) {
      Task t = stack.back();
      stack.pop_back();
      if (!t.region) {
        out_.push_back({OpTag::Equal, t.os, t.oe, t.ns, t.ne});
        continue;
      }
      std::size_t os = t.os, oe = t.oe, ns = t.ns, ne = t.ne;
      std::size_t p = 0;
      while (os + p < oe && ns + p < ne && a_[os + p] == b_[ns + p]) ++p;
      if (p > 0) out_.push_back({OpTag::Equal, os, os + p, ns, ns + p});
      os += p;
      ns += p;
      std::size_t s = 0;
      while (oe - s > os && ne - s > ns && a_[oe - 1 - s] == b_[ne - 1 - s]) ++s;
      // The suffix run comes after everything the middle produces.
      if (s > 0) stack.push_back({false, oe - s, oe, ne - s, ne});
      oe -= s;
      ne -= s;
      const std::size_t n = oe - os, m = ne - ns;
      if (n == 0 || m == 0 || !shares_item(os, oe, ns, ne)) {
        delete_then_insert(os, oe, ns, ne);
        continue;
      }
      std::size_t x = 0, y = 0;
      if (!split(os, oe, ns, ne, x, y) || (x == os && y == ns) || (x == oe && y == ne)) {
        delete_then_insert(os, oe, ns, ne);
        continue;
      }
      stack.push_back({true, x, oe, y, ne});
      stack.push_back({true, os, x, ns, y});
    }
  }

 private:
  void delete_then_insert(std::size_t os, std::size_t oe, std::size_t ns, std::size_t ne) {
    if (oe > os) out_.push_back({OpTag::Delete, os, oe, ns, ns});
    if (ne > ns) out_.push_back({OpTag::Insert, oe, oe, ns, ne});
  }

  bool shares_item(std::size_t os, std::size_t oe, std::size_t ns, std::size_t ne) {
    const std::size_t n = oe - os, m = ne - ns;
    if (n <= DIRECT_SHARED_TEST / m) {
      for (std::size_t i = os; i < oe; ++i)
        for (std::size_t j = ns; j < ne; ++j)
          if (a_[i] == b_[j]) return true;
      return false;
    }
    if (++generation_ == 0) {  // the stamps wrapped: start them afresh
      std::fill(stamps_.begin(), stamps_.end(), 0);
      generation_ = 1;
    }
    for (std::size_t j = ns; j < ne; ++j) stamps_[b_[j]] = generation_;
    for (std::size_t i = os; i < oe; ++i)
      if (stamps_[a_[i]] == generation_) return true;
    return false;
  }

  // The middle-snake search over [os, oe) x [ns, ne) (both non-empty): a
  // split point in (x, y), or false when there is none.
  bool split(std::size_t os, std::size_t oe, std::size_t ns, std::size_t ne, std::size_t& sx, std::size_t& sy) {
    using I = std::ptrdiff_t;
    const I n = I(oe - os), m = I(ne - ns);
    const I dmax = (n + m + 1) / 2;
    const I off = dmax + 1;  // array index of diagonal 0
    const I delta = n - m;
    const bool odd = (delta & 1) != 0;
    I* fw = forward_.data();
    I* bw = backward_.data();
    const uint32_t* a = a_.data() + os;
    const uint32_t* b = b_.data() + ns;
    const uint32_t* ae = a_.data() + oe;  // backward: a[-1 - x] from the end
    const uint32_t* be = b_.data() + ne;
    fw[off + 1] = 0;
    bw[off + 1] = 0;
    auto within = [&](I x, I y) { return x >= 0 && x <= n && y >= 0 && y <= m; };
    for (I d = 0; d <= dmax; ++d) {
      for (I k = -d; k <= d; k += 2) {
        I x = (k == -d || (k != d && fw[off + k - 1] < fw[off + k + 1])) ? fw[off + k + 1] : fw[off + k - 1] + 1;
        I y = x - k;
        const I x0 = x, y0 = y;
        while (x < n && y < m && x >= 0 && y >= 0 && a[x] == b[y]) ++x, ++y;
        fw[off + k] = x;
        const I c = delta - k;
        if (odd && c >= -(d - 1) && c <= d - 1 && fw[off + k] + bw[off + c] >= n) {
          if (!within(x0, y0)) return false;
          sx = os + std::size_t(x0);
          sy = ns + std::size_t(y0);
          return true;
        }
      }
      for (I k = -d; k <= d; k += 2) {
        I x = (k == -d || (k != d && bw[off + k - 1] < bw[off + k + 1])) ? bw[off + k + 1] : bw[off + k - 1] + 1;
        I y = x - k;
        while (x < n && y < m && x >= 0 && y >= 0 && ae[-1 - x] == be[-1 - y]) ++x, ++y;
        bw[off + k] = x;
        const I c = delta - k;
        if (!odd && c >= -d && c <= d && bw[off + k] + fw[off + c] >= n) {
          if (!within(n - x, m - y)) return false;
          sx = os + std::size_t(n - x);
          sy = ns + std::size_t(m - y);
          return true;
        }
      }
      if (d >= COST_LIMIT) {
        // The farthest point the forward frontier reached; on ties the lowest diagonal.
        bool found = false;
        I best = 0, bx = 0, by = 0;
        for (I k = -d; k <= d; k += 2) {
          const I x = std::min(fw[off + k], n);
          const I y = x - k;
          if (y < 0 || y > m || x + y <= 0 || x + y >= n + m) continue;
          if (!found || x + y > best) {
            found = true;
            best = x + y;
            bx = x;
            by = y;
          }
        }
        if (!found) return false;
        sx = os + std::size_t(bx);
        sy = ns + std::size_t(by);
        return true;
      }
    }
    return false;
  }

  std::span<const uint32_t> a_, b_;
  std::vector<Op>& out_;
  std::vector<std::ptrdiff_t> forward_, backward_;
  std::vector<uint32_t> stamps_;
  uint32_t generation_ = 0;
};

// Merges raw runs into the finished list: one change between two Equal runs,
// its Delete first, the Insert placed at the Delete's end.
std::vector<Op> merge_runs(const std::vector<Op>& raw) {
  std::vector<Op> out;
  out.reserve(raw.size());
  bool del_pending = false, ins_pending = false;
  Op del, ins;
  auto flush = [&] {
    if (del_pending) out.push_back({OpTag::Delete, del.old_start, del.old_end, del.new_start, del.new_start});
    if (ins_pending) {
      const std::size_t at = (!out.empty() && out.back().tag == OpTag::Delete) ? out.back().old_end : ins.old_start;
      out.push_back({OpTag::Insert, at, at, ins.new_start, ins.new_end});
    }
    del_pending = ins_pending = false;
  };
  for (const Op& r : raw) {
    switch (r.tag) {
      case OpTag::Delete:
        if (!del_pending) {
          del_pending = true;
          del.old_start = r.old_start;
          del.new_start = ins_pending ? ins.new_start : r.new_start;
        }
        del.old_end = r.old_end;
        break;
      case OpTag::Insert:
        if (!ins_pending) {
          ins_pending = true;
          ins = r;
        }
        ins.new_end = r.new_end;
        break;
      case OpTag::Equal:
        flush();
        if (!out.empty() && out.back().tag == OpTag::Equal) {
          out.back().old_end = r.old_end;
          out.back().new_end = r.new_end;
        } else {
          out.push_back(r);
        }
        break;
    }
  }
  flush();
  return out;
}

template <typename Item, typename Hash = std::hash<Item>>
std::vector<Op> intern_and_diff(std::span<const Item> old_items, std::span<const Item> new_items) {
  std::unordered_map<Item, uint32_t, Hash> ids;
  ids.reserve(old_items.size() + new_items.size());
  std::vector<uint32_t> a, b;
  a.reserve(old_items.size());
  b.reserve(new_items.size());
  for (const Item& item : old_items) a.push_back(ids.try_emplace(item, uint32_t(ids.size())).first->second);
  for (const Item& item : new_items) b.push_back(ids.try_emplace(item, uint32_t(ids.size())).first->second);
  return diff_ids(a, b);
}

enum class CharClass { Word, Space, Other };

CharClass classify(std::string_view text, std::size_t i, std::size_t& len) {
  char32_t c = 0;
  len = vorn::utf8::scan(text, i, c);
  if (len == 0) {
    len = 1;
    return CharClass::Other;
  }
  if (c == '_') return CharClass::Word;
  if (c < 0x80) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return CharClass::Word;
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return CharClass::Space;
    return CharClass::Other;
  }
  const UChar32 u = UChar32(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(u) & U_GC_N_MASK) != 0) return CharClass::Word;
  if (u_hasBinaryProperty(u, UCHAR_WHITE_SPACE)) return CharClass::Space;
  return CharClass::Other;
}

}  // namespace

std::string_view tag_name(OpTag tag) {
  switch (tag) {
    case OpTag::Equal:
      return "equal";
    case OpTag::Delete:
      return "delete";
    case OpTag::Insert:
      return "insert";
  }
  return "equal";
}

std::vector<Op> diff_ids(std::span<const uint32_t> old_ids, std::span<const uint32_t> new_ids) {
  // The search keeps one stamp per id: ids far above the item count are
  // first renumbered densely.
  uint64_t max_id = 0;
  for (uint32_t id : old_ids) max_id = std::max<uint64_t>(max_id, id);
  for (uint32_t id : new_ids) max_id = std::max<uint64_t>(max_id, id);
  if (max_id > 2 * (uint64_t(old_ids.size()) + new_ids.size()) + 64) {
    std::vector<uint64_t> a(old_ids.begin(), old_ids.end()), b(new_ids.begin(), new_ids.end());
    return diff_slices(std::span<const uint64_t>(a), std::span<const uint64_t>(b));
  }
  std::vector<Op> raw;
  Search search(old_ids, new_ids, raw);
  search.run();
  return merge_runs(raw);
}

std::vector<Op> diff_slices(std::span<const std::string_view> old_items,
                            std::span<const std::string_view> new_items) {
  return intern_and_diff<std::string_view>(old_items, new_items);
}

std::vector<Op> diff_slices(std::span<const uint64_t> old_items, std::span<const uint64_t> new_items) {
  return intern_and_diff<uint64_t>(old_items, new_items);
}

std::vector<Op> diff_lines(std::span<const std::string_view> old_lines,
                           std::span<const std::string_view> new_lines) {
  return diff_slices(old_lines, new_lines);
}

std::vector<Range> tokenize(std::string_view text) {
  std::vector<Range> tokens;
  CharClass last = CharClass::Other;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 0;
    const CharClass cls = classify(text, i, len);
    if (!tokens.empty() && cls != CharClass::Other && cls == last) {
      tokens.back().second = i + len;
    } else {
      tokens.push_back({i, i + len});
    }
    last = cls;
    i += len;
  }
  return tokens;
}

std::vector<Op> diff_tokens(std::string_view old_text, std::string_view new_text,
                            std::span<const Range> old_tokens, std::span<const Range> new_tokens) {
  auto slices = [](std::string_view text, std::span<const Range> tokens) {
    std::vector<std::string_view> out;
    out.reserve(tokens.size());
    for (const Range& t : tokens) {
      const std::size_t start = std::min(t.first, text.size());
      out.push_back(text.substr(start, sat_sub(std::min(t.second, text.size()), start)));
    }
    return out;
  };
  const std::vector<std::string_view> a = slices(old_text, old_tokens);
  const std::vector<std::string_view> b = slices(new_text, new_tokens);
  std::vector<Op> ops = diff_slices(a, b);
  auto bound = [](std::size_t i, std::string_view text, std::span<const Range> tokens) {
    return i < tokens.size() ? std::min(tokens[i].first, text.size()) : text.size();
  };
  for (Op& op : ops) {
    op.old_start = bound(op.old_start, old_text, old_tokens);
    op.old_end = bound(op.old_end, old_text, old_tokens);
    op.new_start = bound(op.new_start, new_text, new_tokens);
    op.new_end = bound(op.new_end, new_text, new_tokens);
  }
  return ops;
}

std::vector<Op> diff_words(std::string_view old_text, std::string_view new_text) {
  const std::vector<Range> a = tokenize(old_text);
  const std::vector<Range> b = tokenize(new_text);
  return diff_tokens(old_text, new_text, a, b);
}

std::vector<Op> diff_chars(std::string_view old_text, std::string_view new_text) {
  auto chars = [](std::string_view text) {
    std::vector<Range> out;
    out.reserve(text.size());
    char32_t c = 0;
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t len = vorn::utf8::decode(text, i, c);
      out.push_back({i, i + len});
      i += len;
    }
    return out;
  };
  const std::vector<Range> a = chars(old_text);
  const std::vector<Range> b = chars(new_text);
  return diff_tokens(old_text, new_text, a, b);
}

// ---- hunks

Range Hunk::old_range() const {
  if (ops.empty()) return {0, 0};
  return {ops.front().old_start, ops.back().old_end};
}

Range Hunk::new_range() const {
  if (ops.empty()) return {0, 0};
  return {ops.front().new_start, ops.back().new_end};
}

std::string Hunk::header() const {
  const Range o = old_range(), n = new_range();
  return hunk_header(o.first, o.second, n.first, n.second);
}

std::string hunk_header(std::size_t old_start, std::size_t old_end, std::size_t new_start, std::size_t new_end) {
  auto range = [](std::size_t s, std::size_t e) {
    if (e <= s) return fmt::format("{},0", s);
    if (e - s == 1) return fmt::format("{}", sat_add(s, 1));
    return fmt::format("{},{}", sat_add(s, 1), e - s);
  };
  return "@@ -" + range(old_start, old_end) + " +" + range(new_start, new_end) + " @@";
}

std::vector<Group> group_ranges(std::span<const GroupItem> items, std::size_t context) {
  std::vector<Group> groups;
  const bool any_change = std::any_of(items.begin(), items.end(), [](const GroupItem& i) { return !i.unchanged; });
  if (!any_change) return groups;
  std::vector<GroupItem> work(items.begin(), items.end());
  if (work.front().unchanged) {
    GroupItem& f = work.front();
    f.old.first = std::max(f.old.first, sat_sub(f.old.second, context));
    f.new_.first = std::max(f.new_.first, sat_sub(f.new_.second, context));
  }
  if (work.back().unchanged) {
    GroupItem& l = work.back();
    l.old.second = std::min(l.old.second, sat_add(l.old.first, context));
    l.new_.second = std::min(l.new_.second, sat_add(l.new_.first, context));
  }
  const std::size_t twice = sat_add(context, context);
  Group current;
  for (std::size_t i = 0; i < work.size(); ++i) {
    const GroupItem& it = work[i];
    if (it.unchanged && range_len(it.old) > twice) {
      current.push_back({{it.old.first, sat_add(it.old.first, context)}, i,
                         {it.new_.first, sat_add(it.new_.first, context)}});
      groups.push_back(std::move(current));
      current = {{{sat_sub(it.old.second, context), it.old.second}, i,
                  {sat_sub(it.new_.second, context), it.new_.second}}};
    } else {
      current.push_back({it.old, i, it.new_});
    }
  }
  auto changed = [&](const GroupPiece& p) { return !work[p.index].unchanged; };
  if (std::any_of(current.begin(), current.end(), changed)) groups.push_back(std::move(current));
  std::vector<Group> out;
  out.reserve(groups.size());
  for (Group& g : groups) {
    std::erase_if(g, [&](const GroupPiece& p) {
      return work[p.index].unchanged && range_len(p.old) == 0 && range_len(p.new_) == 0;
    });
    if (std::any_of(g.begin(), g.end(), changed)) out.push_back(std::move(g));
  }
  return out;
}

std::vector<Hunk> group_hunks(std::span<const Op> ops, std::size_t context) {
  std::vector<GroupItem> items;
  items.reserve(ops.size());
  for (const Op& op : ops) items.push_back({op.old(), op.tag == OpTag::Equal, op.new_range()});
  std::vector<Hunk> hunks;
  for (const Group& g : group_ranges(items, context)) {
    Hunk h;
    h.ops.reserve(g.size());
    for (const GroupPiece& p : g) h.ops.push_back({ops[p.index].tag, p.old.first, p.old.second, p.new_.first, p.new_.second});
    hunks.push_back(std::move(h));
  }
  return hunks;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    lines.emplace_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

TextDiff TextDiff::make(std::string_view old_text, std::string_view new_text) {
  TextDiff d;
  d.old_lines = split_lines(old_text);
  d.new_lines = split_lines(new_text);
  const std::vector<std::string_view> a(d.old_lines.begin(), d.old_lines.end());
  const std::vector<std::string_view> b(d.new_lines.begin(), d.new_lines.end());
  d.ops = diff_lines(a, b);
  return d;
}

std::vector<Hunk> TextDiff::hunks() const { return group_hunks(ops, context); }

std::pair<std::size_t, std::size_t> TextDiff::stats() const {
  std::size_t added = 0, removed = 0;
  for (const Op& op : ops) {
    if (op.tag == OpTag::Insert) added += range_len(op.new_range());
    if (op.tag == OpTag::Delete) removed += range_len(op.old());
  }
  return {added, removed};
}

bool TextDiff::is_equal() const {
  return std::all_of(ops.begin(), ops.end(), [](const Op& op) { return op.tag == OpTag::Equal; });
}

std::string TextDiff::unified(std::string_view old_name, std::string_view new_name) const {
  const std::vector<Hunk> hs = hunks();
  std::string out;
  if (hs.empty()) return out;
  out.append("--- ").append(old_name).append("\n+++ ").append(new_name).append("\n");
  auto put = [&](char prefix, const std::vector<std::string>& lines, Range r) {
    for (std::size_t i = r.first; i < std::min(r.second, lines.size()); ++i) {
      out.push_back(prefix);
      out.append(lines[i]);
      if (lines[i].empty() || lines[i].back() != '\n') out.append("\n\\ No newline at end of file\n");
    }
  };
  for (const Hunk& h : hs) {
    out.append(h.header()).push_back('\n');
    for (const Op& op : h.ops) {
      if (op.tag == OpTag::Equal) put(' ', old_lines, op.old());
      if (op.tag == OpTag::Delete) put('-', old_lines, op.old());
      if (op.tag == OpTag::Insert) put('+', new_lines, op.new_range());
    }
  }
  return out;
}

}  // namespace vorn_ext::diff
