#include "vorn_ext/diff/engine.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <fmt/format.h>

#include "vorn/cpu_features.h"
#include "vorn/prefault.h"
#include "vorn/random_seed.h"
#include "vorn/utf8.h"

namespace vorn_ext::diff {

namespace {

// Large rooms written all over get their pages at once.
void prefault(void* block, std::size_t bytes) { vorn::prefault(block, bytes, std::size_t(1) << 16); }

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
// lists, the two frontier arrays and bit sets serving as the sets of ids of a
// region's two sides.
//
// A region whose search reaches the cost limit is, with `discard`, searched
// again without the items that occur on one side of it only (GNU diff's way
// with large files): those are deleted or inserted in any script, and
// without them most such regions are cheap and get a shorter script than the
// limit's split would give. Regions below the limit are searched exactly as
// they always were.
class Search {
 public:
  Search(std::span<const uint32_t> a, std::span<const uint32_t> b, std::vector<Op>& out, bool discard = false)
      : a_(a), b_(b), out_(out), discard_(discard) {
    // No search goes past COST_LIMIT steps, so its frontiers never hold more
    // diagonals than that, however long the sequences.
    const std::size_t half = std::min<std::size_t>((a.size() + b.size() + 1) / 2, COST_LIMIT);
    forward_.assign(2 * half + 4, 0);
    backward_.assign(2 * half + 4, 0);
    uint32_t max_id = 0;
    for (uint32_t id : a) max_id = std::max(max_id, id);
    for (uint32_t id : b) max_id = std::max(max_id, id);
    if (!a.empty() || !b.empty()) marks_.assign(std::size_t(max_id) / 64 + 1, 0);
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
      limited_ = false;
      const bool found = split(os, oe, ns, ne, x, y);
      if (limited_ && discard_ && without_one_sided(os, oe, ns, ne)) continue;
      if (!found || (x == os && y == ns) || (x == oe && y == ne)) {
        delete_then_insert(os, oe, ns, ne);
        continue;
      }
      stack.push_back({true, x, oe, y, ne});
      stack.push_back({true, os, x, ns, y});
    }
  }

 private:
  // The region's raw runs from a search over its items that occur on both of
  // its sides, read back at the items' own indexes; false (nothing written)
  // when every item occurs on both sides.
  bool without_one_sided(std::size_t os, std::size_t oe, std::size_t ns, std::size_t ne) {
    if (std::max(oe, ne) > std::numeric_limits<uint32_t>::max()) return false;  // indexes kept in 32 bits
    if (other_marks_.size() != marks_.size()) other_marks_.assign(marks_.size(), 0);
    auto mark = [](std::vector<uint64_t>& bits, uint32_t id) { bits[id / 64] |= uint64_t(1) << (id % 64); };
    auto marked = [](const std::vector<uint64_t>& bits, uint32_t id) { return (bits[id / 64] >> (id % 64)) & 1; };
    for (std::size_t i = os; i < oe; ++i) mark(other_marks_, a_[i]);
    for (std::size_t j = ns; j < ne; ++j) mark(marks_, b_[j]);
    std::vector<uint32_t> ra, rb, at_a, at_b;
    for (std::size_t i = os; i < oe; ++i)
      if (marked(marks_, a_[i])) {
        ra.push_back(a_[i]);
        at_a.push_back(uint32_t(i));
      }
    for (std::size_t j = ns; j < ne; ++j)
      if (marked(other_marks_, b_[j])) {
        rb.push_back(b_[j]);
        at_b.push_back(uint32_t(j));
      }
    for (std::size_t i = os; i < oe; ++i) other_marks_[a_[i] / 64] = 0;
    for (std::size_t j = ns; j < ne; ++j) marks_[b_[j] / 64] = 0;
    if (ra.size() == oe - os && rb.size() == ne - ns) return false;
    std::vector<Op> reduced;
    Search search(ra, rb, reduced);
    search.run();
    std::size_t pa = os, pb = ns;  // the first items not yet covered
    for (const Op& r : reduced) {
      if (r.tag != OpTag::Equal) continue;
      for (std::size_t k = 0; k < r.old_end - r.old_start; ++k) {
        const std::size_t i = at_a[r.old_start + k], j = at_b[r.new_start + k];
        if (i == pa && j == pb && !out_.empty() && out_.back().tag == OpTag::Equal && out_.back().old_end == i &&
            out_.back().new_end == j) {
          ++out_.back().old_end;
          ++out_.back().new_end;
        } else {
          delete_then_insert(pa, i, pb, j);
          out_.push_back({OpTag::Equal, i, i + 1, j, j + 1});
        }
        pa = i + 1;
        pb = j + 1;
      }
    }
    delete_then_insert(pa, oe, pb, ne);
    return true;
  }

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
    // One bit an id, set for the new side's ids and cleared again after.
    for (std::size_t j = ns; j < ne; ++j) marks_[b_[j] / 64] |= uint64_t(1) << (b_[j] % 64);
    bool shared = false;
    for (std::size_t i = os; i < oe && !shared; ++i) shared = (marks_[a_[i] / 64] >> (a_[i] % 64)) & 1;
    for (std::size_t j = ns; j < ne; ++j) marks_[b_[j] / 64] = 0;
    return shared;
  }

  // The middle-snake search over [os, oe) x [ns, ne) (both non-empty): a
  // split point in (x, y), or false when there is none.
  bool split(std::size_t os, std::size_t oe, std::size_t ns, std::size_t ne, std::size_t& sx, std::size_t& sy) {
    using I = std::ptrdiff_t;
    const I n = I(oe - os), m = I(ne - ns);
    const I dmax = (n + m + 1) / 2;
    const I off = std::min(dmax, COST_LIMIT) + 1;  // array index of diagonal 0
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
        limited_ = true;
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
  std::vector<uint64_t> marks_, other_marks_;
  bool discard_ = false;
  bool limited_ = false;  // the last split stopped at the cost limit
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

// ---- line diffs: the script `diff` makes, so that line diffs show the hunks
// users compare with its output

// Which items of one side a line diff leaves out of its search (0 kept): an
// item without a match on the other side (1) is deleted or inserted in any
// script, and so, as `diff` has it, is one with many matches (2: blank lines,
// braces) that stands within a run of such items, away from its ends.
std::vector<uint8_t> dropped_items(std::span<const uint32_t> items, const uint32_t* other_counts) {
  const std::size_t end = items.size();
  std::vector<uint8_t> drop(end, 0);
  // Many: about 5 times the square root of the item count, over 64.
  std::size_t many = 5;
  for (std::size_t t = end / 64; (t >>= 2) > 0;) many *= 2;
  for (std::size_t i = 0; i < end; ++i) {
    const uint32_t matches = other_counts[items[i]];
    drop[i] = uint8_t((matches == 0) | ((matches > many) << 1));
  }
  for (std::size_t i = 0; i < end; ++i) {
    if (drop[i] == 2) {
      drop[i] = 0;
      continue;
    }
    if (drop[i] == 0) continue;
    // A run of drops that starts with a certain one. The many-matched ones
    // at its end stay, and so do all of them when they are a quarter of it.
    std::size_t j = i, provisional = 0;
    for (; j < end && drop[j] != 0; ++j) provisional += drop[j] == 2;
    while (j > i && drop[j - 1] == 2) drop[--j] = 0, --provisional;
    const std::size_t length = j - i;
    if (provisional * 4 > length) {
      for (std::size_t k = i; k < j; ++k)
        if (drop[k] == 2) drop[k] = 0;
      i = j - 1;
      continue;
    }
    // A stretch of `minimum` (about the square root of length / 4) or more
    // many-matched items in a row stays whole.
    std::size_t minimum = 1;
    for (std::size_t t = length >> 2; (t >>= 2) > 0;) minimum <<= 1;
    ++minimum;
    for (std::size_t k = 0, consec = 0; k < length; ++k) {
      if (drop[i + k] != 2) consec = 0;
      else if (minimum == ++consec) k -= consec;  // back to the stretch's start, to keep all of it
      else if (minimum < consec) drop[i + k] = 0;
    }
    // From each end of the run, until three certain drops in a row or the
    // first certain one at least 8 items in, the many-matched ones stay.
    auto trim = [&](auto at) {
      for (std::size_t k = 0, consec = 0; k < length; ++k) {
        uint8_t& d = drop[at(k)];
        if (k >= 8 && d == 1) break;
        if (d == 2) consec = 0, d = 0;
        else if (d == 0) consec = 0;
        else ++consec;
        if (consec == 3) break;
      }
    };
    trim([&](std::size_t k) { return i + k; });
    i += length - 1;
    trim([&](std::size_t k) { return i - k; });
  }
  return drop;
}

// The search of a line diff over the kept lines, as `diff` searches: from
// both corners at once, the highest diagonal first, splitting at the end of
// the snake that meets the other search; a search that has spent
// `too_expensive` steps splits at the better of the two frontiers' farthest
// points (that region's script may then be longer than the shortest).
// It only marks lines changed, so the order it handles regions in does not
// matter.
class LineSearch {
 public:
  using I = std::ptrdiff_t;

  // With `absent` (two ids that neither list holds), the lists' room has a
  // slot before and after each list, which the search borrows: while it
  // looks at a region, the slots just outside it hold those two ids (one for
  // each list), so that a snake stops there on its own.
  LineSearch(std::span<uint32_t> a, std::span<uint32_t> b, uint8_t* changed_a, uint8_t* changed_b,
             std::optional<std::pair<uint32_t, uint32_t>> absent)
      : a_(a), b_(b), room_a_(a.data()), room_b_(b.data()), absent_(absent), changed_a_(changed_a),
        changed_b_(changed_b) {
    const std::size_t diagonals = a.size() + b.size() + 3;
    // The frontiers are left as they come: diag writes each diagonal it reads
    // first (the middle one, then each edge as the range grows), and one
    // region's values are never read by the next. A search reaches only the
    // diagonals of its edit distance, so the pages of the others are never
    // touched.
    fd_.reset(static_cast<I*>(std::malloc(diagonals * sizeof(I))));
    bd_.reset(static_cast<I*>(std::malloc(diagonals * sizeof(I))));
    if (!fd_ || !bd_) throw std::bad_alloc();
    off_ = I(b.size()) + 1;
    I expensive = 1;
    for (std::size_t d = diagonals; d != 0; d >>= 2) expensive <<= 1;
    too_expensive_ = std::max<I>(4096, expensive);
  }

  void run() {
    struct Task {
      I xoff, xlim, yoff, ylim;
      bool minimal;
    };
    std::vector<Task> stack{{0, I(a_.size()), 0, I(b_.size()), false}};
    while (!stack.empty()) {
      auto [xoff, xlim, yoff, ylim, minimal] = stack.back();
      stack.pop_back();
      while (xoff < xlim && yoff < ylim && a_[std::size_t(xoff)] == b_[std::size_t(yoff)]) ++xoff, ++yoff;
      while (xoff < xlim && yoff < ylim && a_[std::size_t(xlim - 1)] == b_[std::size_t(ylim - 1)]) --xlim, --ylim;
      if (xoff == xlim) {
        std::fill(changed_b_ + yoff, changed_b_ + ylim, 1);
      } else if (yoff == ylim) {
        std::fill(changed_a_ + xoff, changed_a_ + xlim, 1);
      } else {
        Split p;
        if (absent_) {
          uint32_t* const a = room_a_;
          uint32_t* const b = room_b_;
          const uint32_t kept[4] = {a[xoff - 1], a[xlim], b[yoff - 1], b[ylim]};
          a[xoff - 1] = a[xlim] = absent_->first;
          b[yoff - 1] = b[ylim] = absent_->second;
          p = diag<true>(xoff, xlim, yoff, ylim, minimal);
          a[xoff - 1] = kept[0];
          a[xlim] = kept[1];
          b[yoff - 1] = kept[2];
          b[ylim] = kept[3];
        } else {
          p = diag<false>(xoff, xlim, yoff, ylim, minimal);
        }
        stack.push_back({p.x, xlim, p.y, ylim, p.hi_minimal});
        stack.push_back({xoff, p.x, yoff, p.y, p.lo_minimal});
      }
    }
  }

 private:
  struct Split {
    I x = 0, y = 0;
    bool lo_minimal = false, hi_minimal = false;
  };

  // With `Bounded`, the slots just outside the region hold the absent ids: a
  // snake that starts inside it stops at its edge without looking at the
  // bounds at each step (it reads the slot there, never past it).
  template <bool Bounded>
  Split diag(I xoff, I xlim, I yoff, I ylim, bool minimal) {
    const uint32_t* const a = a_.data();
    const uint32_t* const b = b_.data();
    I* const fd = fd_.get() + off_;
    I* const bd = bd_.get() + off_;
    const I dmin = xoff - ylim, dmax = xlim - yoff;
    const I fmid = xoff - yoff, bmid = xlim - ylim;
    I fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
    const bool odd = ((fmid - bmid) & 1) != 0;
    fd[fmid] = xoff;
    bd[bmid] = xlim;
    for (I c = 1;; ++c) {
      if (fmin > dmin) fd[--fmin - 1] = -1;
      else ++fmin;
      if (fmax < dmax) fd[++fmax + 1] = -1;
      else --fmax;
      {
        // The diagonals from fmax down, two apart; the one above each is the
        // one below the diagonal before it. Only those of the backward
        // frontier's range (when the two may meet) are checked for meeting
        // it: the diagonals above that range, then those in it, then the rest.
        I thi = fd[fmax + 1];
        auto forward = [&](I d) {
          const I tlo = fd[d - 1];
          I x = tlo < thi ? thi : tlo + 1;
          thi = tlo;
          I y = x - d;
          if constexpr (Bounded) {
            if (x < xlim && y < ylim)
              while (a[x] == b[y]) ++x, ++y;
          } else {
            while (x < xlim && y < ylim && a[x] == b[y]) ++x, ++y;
          }
          fd[d] = x;
          return x;
        };
        I d = fmax;
        if (odd) {
          const I hi = std::min(fmax, bmax), lo = std::max(fmin, bmin);
          for (; d > hi && d >= fmin; d -= 2) forward(d);
          for (; d >= lo; d -= 2)
            if (const I x = forward(d); bd[d] <= x) return {x, x - d, true, true};
        }
        for (; d >= fmin; d -= 2) forward(d);
      }
      if (bmin > dmin) bd[--bmin - 1] = std::numeric_limits<I>::max();
      else ++bmin;
      if (bmax < dmax) bd[++bmax + 1] = std::numeric_limits<I>::max();
      else --bmax;
      {
        // As forward, checked against the forward frontier's range.
        I thi = bd[bmax + 1];
        auto backward = [&](I d) {
          const I tlo = bd[d - 1];
          I x = tlo < thi ? tlo : thi - 1;
          thi = tlo;
          I y = x - d;
          if constexpr (Bounded) {
            if (xoff < x && yoff < y)
              while (a[x - 1] == b[y - 1]) --x, --y;
          } else {
            while (xoff < x && yoff < y && a[x - 1] == b[y - 1]) --x, --y;
          }
          bd[d] = x;
          return x;
        };
        I d = bmax;
        if (!odd) {
          const I hi = std::min(bmax, fmax), lo = std::max(bmin, fmin);
          for (; d > hi && d >= bmin; d -= 2) backward(d);
          for (; d >= lo; d -= 2)
            if (const I x = backward(d); x <= fd[d]) return {x, x - d, true, true};
        }
        for (; d >= bmin; d -= 2) backward(d);
      }
      if (minimal || c < too_expensive_) continue;
      // Too expensive: the forward point farthest from the start or the
      // backward one farthest from the end, whichever went farther.
      I fxybest = -1, fxbest = 0;
      for (I d = fmax; d >= fmin; d -= 2) {
        I x = std::min(fd[d], xlim), y = x - d;
        if (ylim < y) x = ylim + d, y = ylim;
        if (fxybest < x + y) fxybest = x + y, fxbest = x;
      }
      I bxybest = std::numeric_limits<I>::max(), bxbest = 0;
      for (I d = bmax; d >= bmin; d -= 2) {
        I x = std::max(xoff, bd[d]), y = x - d;
        if (y < yoff) x = yoff + d, y = yoff;
        if (x + y < bxybest) bxybest = x + y, bxbest = x;
      }
      if ((xlim + ylim) - bxybest < fxybest - (xoff + yoff)) return {fxbest, fxybest - fxbest, true, false};
      return {bxbest, bxybest - bxbest, false, true};
    }
  }

  std::span<const uint32_t> a_, b_;
  uint32_t* room_a_;
  uint32_t* room_b_;
  std::optional<std::pair<uint32_t, uint32_t>> absent_;
  uint8_t* changed_a_;
  uint8_t* changed_b_;
  struct Free {
    void operator()(I* p) const { std::free(p); }
  };
  std::unique_ptr<I[], Free> fd_, bd_;
  I off_ = 0;
  I too_expensive_ = 0;
};

// Slides each run of changed lines of one side (`changed`, with an unchanged
// line before the first and after the last, as `other` for the other side's
// `other_count` lines)
// as `diff` does: up while the line before the run equals its last line and
// down while the line after it equals its first, merging with the runs it
// meets, and then left as far down as it goes or at the last place where it
// faces a change on the other side. Only equal lines trade places, so the
// script keeps its length and its unchanged lines still pair in order.
void slide_changes(uint8_t* changed, const uint8_t* other, std::span<const uint32_t> ids, std::size_t other_count) {
  using I = std::ptrdiff_t;
  const I end = I(ids.size());
  const I other_end = I(other_count);
  auto id = [&](I i) { return ids[std::size_t(i)]; };
  I i = 0, j = 0;
  while (true) {
    // The next run of changes, and the matching place on the other side:
    // unchanged pairs eight at a time while both sides have eight flags clear.
    for (uint64_t fa = 0, fb = 0; i + 8 <= end && j + 8 <= other_end; i += 8, j += 8) {
      std::memcpy(&fa, changed + i, 8);
      std::memcpy(&fb, other + j, 8);
      if ((fa | fb) != 0) break;
    }
    while (i < end && !changed[i]) {
      while (other[j++]) {
      }
      ++i;
    }
    if (i == end) break;
    I start = i;
    while (changed[++i]) {
    }
    while (other[j]) ++j;
    I length = 0, corresponding = 0;
    do {
      length = i - start;
      while (start > 0 && id(start - 1) == id(i - 1)) {
        changed[--start] = 1;
        changed[--i] = 0;
        while (changed[start - 1]) --start;
        while (other[--j]) {
        }
      }
      corresponding = other[j - 1] ? i : end;
      while (i != end && id(start) == id(i)) {
        changed[start++] = 0;
        changed[i++] = 1;
        while (changed[i]) ++i;
        while (other[++j]) corresponding = i;
      }
    } while (length != i - start);
    while (corresponding < i) {
      changed[--start] = 1;
      changed[--i] = 0;
      while (other[--j]) {
      }
    }
  }
}

// Lines of the common ends that a line diff still counts and slides
// changes into, as `diff` keeps as many as it shows of context.
constexpr std::size_t HORIZON = 3;

// The line diff of two id lists (every id below `bound`): the common ends
// set apart (all but their HORIZON lines next to the changes), then the lines
// left out of the search, the search over the rest, and the changes slid.
std::vector<Op> diff_line_ids(std::span<const uint32_t> a, std::span<const uint32_t> b, uint32_t bound) {
  const std::size_t n = a.size(), m = b.size();
  std::size_t p = 0;
  while (p < n && p < m && a[p] == b[p]) ++p;
  std::size_t s = 0;
  while (s < n - p && s < m - p && a[n - 1 - s] == b[m - 1 - s]) ++s;
  const std::size_t first = sat_sub(p, HORIZON), last_a = n - sat_sub(s, HORIZON), last_b = m - sat_sub(s, HORIZON);
  // One flag a line, with an unchanged line before the first and after the last.
  std::vector<uint8_t> flags_a(n + 2, 0), flags_b(m + 2, 0);
  uint8_t* const ca = flags_a.data() + 1;
  uint8_t* const cb = flags_b.data() + 1;
  const std::span<const uint32_t> mid_a = a.subspan(first, last_a - first), mid_b = b.subspan(first, last_b - first);
  uint8_t* const mca = ca + first;
  uint8_t* const mcb = cb + first;
  if (p == n || p == m) {
    std::fill(ca + p, ca + (n - s), 1);
    std::fill(cb + p, cb + (m - s), 1);
  } else {
    const uint32_t ids = bound;
    std::vector<uint8_t> drop_a, drop_b;
    {
      // Both counts in one block from calloc (a large one comes zeroed from
      // the system, not cleared here).
      const std::unique_ptr<uint32_t, decltype(&std::free)> counts(
          static_cast<uint32_t*>(std::calloc(2 * std::size_t(ids) + 1, sizeof(uint32_t))), &std::free);
      if (!counts) throw std::bad_alloc();
      prefault(counts.get(), (2 * std::size_t(ids) + 1) * sizeof(uint32_t));
      uint32_t* const count_a = counts.get();
      uint32_t* const count_b = counts.get() + ids;
      for (uint32_t id : mid_a) ++count_a[id];
      for (uint32_t id : mid_b) ++count_b[id];
      drop_a = dropped_items(mid_a, count_b);
      drop_b = dropped_items(mid_b, count_a);
    }
    // The kept lines and where each one stands (written into room for all,
    // never cleared), the others marked changed (the flags start clear); the
    // kept count. Eight lines none of which is left out are taken at once.
    auto keep = [](std::span<const uint32_t> mid, const std::vector<uint8_t>& drop, uint8_t* changed,
                   uint32_t* kept, uint32_t* at) {
      std::size_t k = 0, i = 0;
      auto take = [&](std::size_t l) {
        changed[l] = drop[l] != 0;
        kept[k] = mid[l];
        at[k] = uint32_t(l);
        k += drop[l] == 0;
      };
      for (uint64_t dropped = 0; i + 8 <= mid.size(); i += 8) {
        std::memcpy(&dropped, drop.data() + i, 8);
        if (dropped != 0) {
          for (std::size_t e = 0; e < 8; ++e) take(i + e);
          continue;
        }
        std::memcpy(kept + k, mid.data() + i, 8 * sizeof(uint32_t));
        for (std::size_t e = 0; e < 8; ++e) at[k + e] = uint32_t(i + e);
        k += 8;
      }
      for (; i < mid.size(); ++i) take(i);
      return k;
    };
    // Each kept list has a free slot before and after it, for the search.
    const std::unique_ptr<uint32_t[]> room(new uint32_t[2 * (mid_a.size() + mid_b.size()) + 4]);
    prefault(room.get(), (2 * (mid_a.size() + mid_b.size()) + 4) * sizeof(uint32_t));
    uint32_t* const ka = room.get() + 1;
    uint32_t* const kb = ka + mid_a.size() + 2;
    uint32_t* const at_a = kb + mid_b.size() + 1;
    uint32_t* const at_b = at_a + mid_a.size();
    const std::size_t na = keep(mid_a, drop_a, mca, ka, at_a), nb = keep(mid_b, drop_b, mcb, kb, at_b);
    std::vector<uint8_t> kept_a(na, 0), kept_b(nb, 0);
    // Ids from `ids` on are held by neither list.
    std::optional<std::pair<uint32_t, uint32_t>> absent;
    if (ids <= std::numeric_limits<uint32_t>::max() - 2) absent = std::pair(ids, ids + 1);
    LineSearch(std::span<uint32_t>(ka, na), std::span<uint32_t>(kb, nb), kept_a.data(), kept_b.data(), absent).run();
    for (std::size_t k = 0; k < na; ++k)
      if (kept_a[k]) mca[at_a[k]] = 1;
    for (std::size_t k = 0; k < nb; ++k)
      if (kept_b[k]) mcb[at_b[k]] = 1;
  }
  // The lines next to the stretch (common ends, or the flags' own ends) are
  // unchanged, as the slides need.
  slide_changes(mca, mcb, mid_a, mid_b.size());
  slide_changes(mcb, mca, mid_b, mid_a.size());
  std::vector<Op> out;
  std::size_t i = 0, j = 0;
  while (i < n || j < m) {
    const std::size_t i0 = i, j0 = j;
    // Unchanged pairs eight at a time while both sides have eight flags clear.
    for (uint64_t fa = 0, fb = 0; i + 8 <= n && j + 8 <= m; i += 8, j += 8) {
      std::memcpy(&fa, ca + i, 8);
      std::memcpy(&fb, cb + j, 8);
      if ((fa | fb) != 0) break;
    }
    while (i < n && j < m && !ca[i] && !cb[j]) ++i, ++j;
    if (i > i0) out.push_back({OpTag::Equal, i0, i, j0, j});
    const std::size_t d0 = i, n0 = j;
    while (i < n && ca[i]) ++i;
    while (j < m && cb[j]) ++j;
    if (i > d0) out.push_back({OpTag::Delete, d0, i, n0, n0});
    if (j > n0) out.push_back({OpTag::Insert, i, i, n0, j});
    if (i == i0 && j == j0) break;  // not reached: both sides keep as many unchanged lines
  }
  return out;
}

// ---- interning: equal items get equal ids, numbered in the order they
// first appear (old items first)

uint64_t hash_seed() {
  static const uint64_t seed = vorn::random_seed();
  return seed;
}

uint64_t fold_multiply(uint64_t a, uint64_t b) {
  const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return uint64_t(r) ^ uint64_t(r >> 64);
}

// A fast keyed hash of an item's bytes (16 at a time, two words to one
// multiply); the per-process seed keeps chosen inputs from piling their
// items into one probe run.
uint64_t item_hash(std::string_view s, uint64_t seed) {
  const char* p = s.data();
  std::size_t n = s.size();
  uint64_t h = seed ^ (uint64_t(n) * 0x9E3779B97F4A7C15ull);
  auto word = [](const char* at) {
    uint64_t w;
    std::memcpy(&w, at, 8);
    return w;
  };
  if (n > 16) {
    const char* const last = p + n - 16;
    for (; n > 16; p += 16, n -= 16) h = fold_multiply(word(p) ^ 0xA0761D6478BD642Full, word(p + 8) ^ h);
    // The last sixteen bytes, overlapping the words before them (the length
    // is in the hash already).
    return fold_multiply(word(last) ^ 0xE7037ED1A0B428DBull, word(last + 8) ^ h);
  }
  if (n > 8) return fold_multiply(word(p) ^ 0xE7037ED1A0B428DBull, word(p + n - 8) ^ h);
  if (n == 8) return fold_multiply(h ^ word(p), 0xE7037ED1A0B428DBull);
  // Under eight bytes: the first and last four, or the first, middle and last byte.
  uint64_t tail = 0;
  if (n >= 4) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    tail = (uint64_t(hi) << 32) | lo;
  } else if (n > 0) {
    const auto byte = [&](std::size_t i) { return uint64_t(static_cast<unsigned char>(p[i])); };
    tail = byte(0) | (byte(n / 2) << 8) | (byte(n - 1) << 16);
  }
  return fold_multiply(h ^ tail, 0xE7037ED1A0B428DBull);
}

// Assigns the ids of old items (old_item(i)) and then of new ones
// (new_item(j)), item g of the two lists in turn at ids[g], through an
// open-addressing table of item indexes with a hash tag each: no allocation
// per item, and a probe compares bytes only when the tags agree. The old items
// are hashed a block ahead of their probes, so the table's cache misses
// overlap. A new item is first compared with the old item after the one its
// predecessor matched: between two versions of a text most lines follow the
// line they followed, and such a line needs no hash and no probe. The old
// items go in first (old_until), then, once their count is known
// (start_new), the new ones (new_until). `ids` must have room for every item.
template <typename OldAt, typename NewAt>
class Interner {
 public:
  uint32_t* ids = nullptr;
  uint32_t next = 0;  // ids given out

  Interner(std::size_t expected, const OldAt& old_item, const NewAt& new_item)
      : old_item_(old_item), new_item_(new_item), capacity_(expected + expected / 3 + 16),
        slots_(empty_table(capacity_)), seed_(hash_seed()) {}

  // Interns the old items up to `end`. (The state is held in locals meanwhile.)
  __attribute__((flatten)) void old_until(std::size_t end) {
    uint32_t* const id = ids;
    std::size_t block = block_, follows = follows_, followed = followed_;
    uint64_t hashes[BLOCK];
    std::string_view views[BLOCK];  // the block's items, read once
    while (block < end) {
      const std::size_t n = std::min(BLOCK, end - block);
      const bool ahead = followed < BLOCK / 2;
      for (std::size_t k = 0; k < n; ++k) views[k] = old_item_(block + k);
      if (ahead)
        for (std::size_t k = 0; k < n; ++k) {
          hashes[k] = item_hash(views[k], seed_);
          __builtin_prefetch(&slots_[home(hashes[k])]);
        }
      followed = 0;
      for (std::size_t k = 0; k < n; ++k) {
        const std::size_t g = block + k;
        const std::string_view s = views[k];
        std::size_t matched;
        if (follows < g && old_item_(follows) == s) {
          id[g] = id[follows];
          matched = follows;
          ++followed;
        } else {
          matched = intern(g, s, ahead ? hashes[k] : item_hash(s, seed_));
        }
        follows = matched < g ? matched + 1 : NONE;
      }
      block += n;
    }
    block_ = block;
    follows_ = follows;
    followed_ = followed;
  }

  // The old items are all in (`split` of them).
  void start_new(std::size_t split) {
    split_ = split;
    follows_ = split;
  }

  // Interns new items up to `end`.
  __attribute__((flatten)) void new_until(std::size_t end) {
    uint32_t* const id = ids;
    const std::size_t split = split_;
    std::size_t follows = follows_;
    for (std::size_t j = done_new_; j < end; ++j) {
      const std::size_t g = split + j;
      const std::string_view s = new_item_(j);
      std::size_t matched;
      if (follows < split && old_item_(follows) == s) {
        id[g] = id[follows];
        matched = follows;
      } else {
        matched = intern(g, s, item_hash(s, seed_));
      }
      follows = matched < split ? matched + 1 : split;
    }
    done_new_ = std::max(done_new_, end);
    follows_ = follows;
  }

 private:
  static constexpr std::size_t BLOCK = 32;
  static constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();
  struct Slot {
    uint32_t item;  // index + 1; 0 is empty
    uint32_t tag;
  };
  using Table = std::unique_ptr<Slot[], decltype(&std::free)>;
  static Table empty_table(std::size_t slots) {
    Table table(static_cast<Slot*>(std::calloc(slots, sizeof(Slot))), &std::free);
    if (!table) throw std::bad_alloc();
    prefault(table.get(), slots * sizeof(Slot));  // probes reach all of it
    return table;
  }

  std::string_view item(std::size_t g) const { return g < split_ ? old_item_(g) : new_item_(g - split_); }
  std::size_t home(uint64_t h) const {
    return std::size_t((static_cast<unsigned __int128>(uint32_t(h)) * capacity_) >> 32);
  }
  void place(Slot entry, uint64_t h) {
    std::size_t i = home(h);
    while (slots_[i].item != 0)
      if (++i == capacity_) i = 0;
    slots_[i] = entry;
  }
  void grow() {
    const Table old = std::move(slots_);
    const std::size_t old_capacity = capacity_;
    capacity_ = 2 * capacity_;
    slots_ = empty_table(capacity_);
    for (std::size_t k = 0; k < old_capacity; ++k)
      if (old[k].item != 0) place(old[k], item_hash(item(old[k].item - 1), seed_));
  }
  // The id of item g with hash h; the index of the item whose id it took.
  __attribute__((always_inline)) std::size_t intern(std::size_t g, std::string_view s, uint64_t h) {
    const auto tag = uint32_t(h >> 32);
    for (std::size_t i = home(h);;) {
      Slot& slot = slots_[i];
      if (slot.item == 0) {
        slot = {uint32_t(g + 1), tag};
        ids[g] = next++;
        if (4 * ++used_ > 3 * capacity_) grow();
        return g;
      }
      if (slot.tag == tag && item(slot.item - 1) == s) {
        ids[g] = ids[slot.item - 1];
        return slot.item - 1;
      }
      if (++i == capacity_) i = 0;
    }
  }

  const OldAt& old_item_;
  const NewAt& new_item_;
  std::size_t capacity_, used_ = 0;
  Table slots_;
  uint64_t seed_;
  std::size_t split_ = NONE;  // every item is old until start_new
  std::size_t block_ = 0, follows_ = NONE, followed_ = 0, done_new_ = 0;
};

// The ids of `split` old items and then `count - split` new ones into `ids`
// (as Interner gives them, all at once); how many ids it gave out. The
// table is sized for `distinct` items, and grown when three quarters full.
template <typename OldAt, typename NewAt>
uint32_t intern_items(std::size_t split, std::size_t count, const OldAt& old_item, const NewAt& new_item,
                      uint32_t* ids, std::size_t distinct) {
  Interner<OldAt, NewAt> interner(distinct, old_item, new_item);
  interner.ids = ids;
  interner.old_until(split);
  interner.start_new(split);
  interner.new_until(count - split);
  return interner.next;
}

// intern_items for lines: the table sized for the old ones and a quarter of
// the new ones (most new lines are found without it).
template <typename OldAt, typename NewAt>
uint32_t intern_items(std::size_t split, std::size_t count, const OldAt& old_item, const NewAt& new_item,
                      uint32_t* ids) {
  return intern_items(split, count, old_item, new_item, ids, split + (count - split) / 4);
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

// The class of each ASCII byte, as classify gives it.
constexpr std::array<CharClass, 128> ASCII_CLASSES = [] {
  std::array<CharClass, 128> classes{};
  for (std::size_t c = 0; c < 128; ++c) {
    if (c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      classes[c] = CharClass::Word;
    else if (c == ' ' || (c >= 0x09 && c <= 0x0D))
      classes[c] = CharClass::Space;
    else
      classes[c] = CharClass::Other;
  }
  return classes;
}();

CharClass classify(std::string_view text, std::size_t i, std::size_t& len) {
  if (const auto b = static_cast<unsigned char>(text[i]); b < 0x80) {
    len = 1;
    return ASCII_CLASSES[b];
  }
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
  Search search(old_ids, new_ids, raw, true);
  search.run();
  return merge_runs(raw);
}

namespace {

// The script of two item lists through their interned ids, by `diff_of`.
template <typename DiffOf>
std::vector<Op> diff_views(std::span<const std::string_view> old_items, std::span<const std::string_view> new_items,
                           const DiffOf& diff_of) {
  if (old_items.size() + new_items.size() >= std::numeric_limits<uint32_t>::max())
    return intern_and_diff<std::string_view>(old_items, new_items);
  const std::size_t split = old_items.size();
  const std::size_t count = split + new_items.size();
  const std::unique_ptr<uint32_t[]> ids(new uint32_t[count]);  // each written by intern_items
  const uint32_t bound = intern_items(
      split, count, [&](std::size_t i) { return old_items[i]; }, [&](std::size_t j) { return new_items[j]; },
      ids.get());
  const std::span<const uint32_t> all(ids.get(), count);
  return diff_of(all.first(split), all.subspan(split), bound);
}

}  // namespace

std::vector<Op> diff_slices(std::span<const std::string_view> old_items,
                            std::span<const std::string_view> new_items) {
  return diff_views(old_items, new_items, [](auto a, auto b, uint32_t) { return diff_ids(a, b); });
}

std::size_t count_line_feeds(std::string_view text) {
  std::size_t count = 0;
  const char* at = text.data();
  const char* const end = at + text.size();
#if defined(__SSE2__)
  // Sixteen byte counters, each stepped for a line feed in its column, for
  // up to 255 blocks of sixteen bytes at a time, then summed.
  const __m128i line_feed = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  while (end - at >= 16) {
    __m128i counts = zero;
    const std::size_t blocks = std::min<std::size_t>(std::size_t(end - at) / 16, 255);
    for (std::size_t k = 0; k < blocks; ++k, at += 16)
      counts = _mm_sub_epi8(counts,
                            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), line_feed));
    const __m128i sums = _mm_sad_epu8(counts, zero);
    count += std::size_t(_mm_cvtsi128_si32(sums)) + std::size_t(_mm_extract_epi16(sums, 4));
  }
#endif
  while (at < end) {
    const void* nl = std::memchr(at, '\n', std::size_t(end - at));
    if (!nl) break;
    ++count;
    at = static_cast<const char*>(nl) + 1;
  }
  return count;
}

namespace {

#if defined(__x86_64__)
// The line feeds of base[i, to) 64 bytes a step, each step's as a mask
// handed to `found(at, mask)` when it has any; where it stopped (fewer than
// 64 bytes before `to`).
template <typename Found>
__attribute__((target("avx2"))) std::size_t line_feeds_avx2(const char* base, std::size_t i, std::size_t to,
                                                            const Found& found) {
  const __m256i line_feed = _mm256_set1_epi8('\n');
  for (; to - i >= 64; i += 64) {
    const auto* const at = reinterpret_cast<const __m256i*>(base + i);
    const uint64_t mask =
        uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(at), line_feed)))) |
        (uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(at + 1), line_feed)))) << 32);
    if (mask != 0) found(i, mask);
  }
  return i;
}
#endif

// Where the lines of `text` start, as LineStarts keeps them (each line's
// first byte, then the text's size), into `starts`; with `copy`, the text is
// appended to it a piece at a time and each piece read back from there. Every
// line feed not at the very end of the text starts a line. The list is sized
// from the line feeds of the text's first piece (one pass over the text
// rather than a count first), grown should the rest hold more, and given back
// its spare room when the guess was far too large.
template <typename Starts>
void fill_starts(Starts& starts, std::string_view text, std::string* copy) {
  const std::size_t n = text.size();
  constexpr std::size_t PIECE = 1 << 16;  // a multiple of 32
  std::size_t guess = 0;
  if (n <= PIECE) {
    guess = count_line_feeds(text) + 1;
  } else {
    const std::size_t sampled = (count_line_feeds(text.substr(0, PIECE)) + 1) * (n / PIECE + 1);
    guess = std::min(n + 1, sampled + sampled / 8 + 64);
  }
  starts.resize(guess + 1);
  prefault(starts.data(), starts.size() * sizeof(starts[0]));
  std::size_t used = 0, have = starts.size();
  auto room = [&](std::size_t more) {
    if (used + more <= have) return;
    starts.resize(std::max(used + more, have + have / 2));
    have = starts.size();
  };
  if (n > 0) starts[used++] = 0;
  if (copy) copy->reserve(copy->size() + n);
  for (std::size_t from = 0; from < n; from += PIECE) {
    const std::size_t to = std::min(n, from + PIECE);
    const char* base = text.data();
    if (copy) {
      const std::size_t at = copy->size();
      copy->append(text.data() + from, to - from);
      base = copy->data() + at - from;  // the copy's bytes at the text's offsets
    }
    std::size_t i = from;
#if defined(__x86_64__)
    if (vorn::cpu_has_avx2())
      i = line_feeds_avx2(base, i, to, [&](std::size_t at, uint64_t mask) {
        room(64);
        auto* const out = starts.data();
        for (; mask != 0; mask &= mask - 1) out[used++] = at + std::size_t(__builtin_ctzll(mask)) + 1;
      });
#endif
#if defined(__SSE2__)
    // 32 bytes a step, their line feeds as one mask.
    const __m128i line_feed = _mm_set1_epi8('\n');
    for (; to - i >= 32; i += 32) {
      const auto* const at = reinterpret_cast<const __m128i*>(base + i);
      auto mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(at), line_feed))) |
                  (unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(at + 1), line_feed))) << 16);
      if (mask == 0) continue;
      room(32);
      auto* const out = starts.data();
      for (; mask != 0; mask &= mask - 1) out[used++] = i + std::size_t(__builtin_ctz(mask)) + 1;
    }
#endif
    room(to - i);
    for (; i < to; ++i)
      if (base[i] == '\n') starts[used++] = i + 1;
  }
  // A final line feed wrote the text's size, which ends the list anyway.
  room(1);
  if (used == 0 || starts[used - 1] != n) starts[used++] = n;
  starts.resize(used);
  if (starts.capacity() > used + used / 4 + 64) starts.shrink_to_fit();
}

}  // namespace

LineStarts::LineStarts(std::string_view text) {
  wide_ = text.size() >= std::numeric_limits<uint32_t>::max();
  if (wide_) fill_starts(wide_starts_, text, nullptr);
  else fill_starts(starts_, text, nullptr);
}

LineStarts::LineStarts(std::string_view text, std::string& copy) {
  wide_ = text.size() >= std::numeric_limits<uint32_t>::max();
  if (wide_) fill_starts(wide_starts_, text, &copy);
  else fill_starts(starts_, text, &copy);
}

namespace {

// How many bytes `a` and `b` (`n` each) begin with alike: a block at a time
// by memcmp, then the first block that differs a word at a time.
std::size_t same_bytes_ahead(const char* a, const char* b, std::size_t n) {
  constexpr std::size_t BLOCK = 4096;
  std::size_t at = 0;
  while (n - at >= BLOCK && std::memcmp(a + at, b + at, BLOCK) == 0) at += BLOCK;
  for (; n - at >= 8; at += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + at, 8);
    std::memcpy(&y, b + at, 8);
    if (x != y) return at + static_cast<std::size_t>(__builtin_ctzll(x ^ y)) / 8;
  }
  while (at < n && a[at] == b[at]) ++at;
  return at;
}

// How many bytes the `n` bytes before `a_end` and before `b_end` end with alike.
std::size_t same_bytes_behind(const char* a_end, const char* b_end, std::size_t n) {
  constexpr std::size_t BLOCK = 4096;
  std::size_t back = 0;
  while (n - back >= BLOCK && std::memcmp(a_end - back - BLOCK, b_end - back - BLOCK, BLOCK) == 0) back += BLOCK;
  for (; n - back >= 8; back += 8) {
    uint64_t x, y;
    std::memcpy(&x, a_end - back - 8, 8);
    std::memcpy(&y, b_end - back - 8, 8);
    if (x != y) return back + static_cast<std::size_t>(__builtin_clzll(x ^ y)) / 8;
  }
  while (back < n && a_end[-1 - static_cast<std::ptrdiff_t>(back)] == b_end[-1 - static_cast<std::ptrdiff_t>(back)])
    ++back;
  return back;
}

// The lines two texts begin with alike (`prefix`), and of the lines after
// those the ones they end with alike (`suffix`): as a comparison of line
// after line finds them (a line is equal with its terminator), from the
// bytes the texts have alike at each end and the line starts (`count` + 1
// of each, the last one the text's size).
void common_line_ends(std::string_view a, const uint32_t* a_at, std::size_t n, std::string_view b,
                      const uint32_t* b_at, std::size_t m, std::size_t& prefix, std::size_t& suffix) {
  const std::size_t most = std::min(n, m);
  // Below the first byte that differs, both texts start their lines at the
  // same places: the lines ending there or before it are alike, but for a
  // last line of one text cut short by its end (the other's goes on).
  const std::size_t ahead = same_bytes_ahead(a.data(), b.data(), std::min(a.size(), b.size()));
  std::size_t p = static_cast<std::size_t>(std::upper_bound(a_at + 1, a_at + n + 1, static_cast<uint32_t>(ahead)) -
                                           (a_at + 1));
  p = std::min(p, most);
  if (p > 0 && b_at[p] != a_at[p]) --p;
  prefix = p;
  // The same from the ends, within what follows those lines: a line whose
  // start lies in the bytes alike at the end stands as far from its text's
  // end as its like does, but the first of them, whose line may start
  // sooner in the other text.
  const std::size_t from = a_at[p];  // as b_at[p]
  const std::size_t behind =
      same_bytes_behind(a.data() + a.size(), b.data() + b.size(), std::min(a.size(), b.size()) - from);
  const uint32_t first_byte = static_cast<uint32_t>(a.size() - behind);
  const std::size_t k = static_cast<std::size_t>(std::lower_bound(a_at + p, a_at + n, first_byte) - a_at);
  std::size_t s = std::min(n - k, most - p);
  if (s > 0 && a.size() - a_at[n - s] != b.size() - b_at[m - s]) --s;
  suffix = s;
}

}  // namespace

std::vector<Op> diff_text_lines(std::string_view old_text, const LineStarts& old_lines, std::string_view new_text,
                                const LineStarts& new_lines) {
  const std::size_t split = old_lines.count(), total = split + new_lines.count();
  if (total >= std::numeric_limits<uint32_t>::max()) {
    std::vector<std::string_view> a, b;
    for (std::size_t i = 0; i < split; ++i) a.push_back(old_lines.line(old_text, i));
    for (std::size_t j = 0; j < new_lines.count(); ++j) b.push_back(new_lines.line(new_text, j));
    return intern_and_diff<std::string_view>(a, b);
  }
  const std::unique_ptr<uint32_t[]> ids(new uint32_t[total]);  // each written by intern_items
  prefault(ids.get(), total * sizeof(uint32_t));
  uint32_t bound = 0;
  const uint32_t* const old_at = old_lines.narrow();
  const uint32_t* const new_at = new_lines.narrow();
  if (old_at && new_at) {
    // Both texts under 4 GiB: lines read straight from the offsets. The lines
    // both texts begin and end with are found from their bytes; the line diff
    // reads the ends' HORIZON lines next to the rest, which are interned with
    // it, and no others: those take one id of their own, alike in both.
    const std::size_t count_new = total - split;
    std::size_t prefix = 0, suffix = 0;
    common_line_ends(old_text, old_at, split, new_text, new_at, count_new, prefix, suffix);
    const std::size_t first = sat_sub(prefix, HORIZON), after = sat_sub(suffix, HORIZON);
    const std::size_t old_end = split - after, new_end = count_new - after;
    const char* const old_base = old_text.data();
    const char* const new_base = new_text.data();
    uint32_t* const old_ids = ids.get();
    uint32_t* const new_ids = ids.get() + split;
    bound = intern_items(
        old_end - first, (old_end - first) + (new_end - first),
        [&](std::size_t i) {
          const std::size_t l = first + i;
          return std::string_view(old_base + old_at[l], old_at[l + 1] - old_at[l]);
        },
        [&](std::size_t j) {
          const std::size_t l = first + j;
          return std::string_view(new_base + new_at[l], new_at[l + 1] - new_at[l]);
        },
        old_ids + first);
    if (first > 0 || after > 0) {
      // The new lines' ids, written after the old ones', go to their places
      // (a move to the right), and the lines set apart take the next id.
      std::memmove(new_ids + first, old_ids + old_end, (new_end - first) * sizeof(uint32_t));
      const uint32_t apart = bound++;
      std::fill(old_ids, old_ids + first, apart);
      std::fill(old_ids + old_end, old_ids + split, apart);
      std::fill(new_ids, new_ids + first, apart);
      std::fill(new_ids + new_end, new_ids + count_new, apart);
    }
  } else {
    bound = intern_items(
        split, total, [&](std::size_t i) { return old_lines.line(old_text, i); },
        [&](std::size_t j) { return new_lines.line(new_text, j); }, ids.get());
  }
  const std::span<const uint32_t> all(ids.get(), total);
  return diff_line_ids(all.first(split), all.subspan(split), bound);
}

std::vector<Op> diff_slices(std::span<const uint64_t> old_items, std::span<const uint64_t> new_items) {
  return intern_and_diff<uint64_t>(old_items, new_items);
}

std::vector<Op> diff_lines(std::span<const std::string_view> old_lines,
                           std::span<const std::string_view> new_lines) {
  return diff_views(old_lines, new_lines, diff_line_ids);
}

namespace {

// Calls `start(i)` at the first byte of each token of `text` (tokenize's
// tokens: each ends where the next starts, the last at the text's end).
template <typename Start>
void cut_tokens(std::string_view text, Start&& start) {
  CharClass last = CharClass::Other;
  bool first = true;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 0;
    const CharClass cls = classify(text, i, len);
    if (first || cls == CharClass::Other || cls != last) start(i);
    first = false;
    last = cls;
    i += len;
  }
}

}  // namespace

std::vector<Range> tokenize(std::string_view text) {
  std::vector<Range> tokens;
  // Room for a short line's tokens at once (a long one grows as it goes).
  tokens.reserve(std::min<std::size_t>(text.size(), 128));
  cut_tokens(text, [&](std::size_t i) {
    if (!tokens.empty()) tokens.back().second = i;
    tokens.push_back({i, i});
  });
  if (!tokens.empty()) tokens.back().second = text.size();
  return tokens;
}

std::vector<uint32_t> token_starts(std::string_view text) {
  std::vector<uint32_t> starts;
  starts.reserve(std::min<std::size_t>(text.size(), 128));
  cut_tokens(text, [&](std::size_t i) { starts.push_back(static_cast<uint32_t>(i)); });
  return starts;
}

namespace {

// The text of a token, cut to the text.
std::string_view token_text(std::string_view text, const Range& t) {
  const std::size_t start = std::min(t.first, text.size());
  return text.substr(start, sat_sub(std::min(t.second, text.size()), start));
}

// At most this many tokens of both lines are interned by few_token_ids.
constexpr std::size_t FEW_TOKENS = 1024;

// The ids the interner gives the tokens of a line pair (equal texts equal
// ids, numbered in the order they first appear, old tokens first), for at
// most FEW_TOKENS of them: through a table of twice as many slots or more,
// held on the stack, without the interner's room for many lines.
template <typename OldAt, typename NewAt>
void few_token_ids(std::size_t split, std::size_t count, const OldAt& old_token, const NewAt& new_token,
                   uint32_t* ids) {
  std::size_t size = 16;
  while (size < 2 * count) size *= 2;
  std::array<uint32_t, 2 * FEW_TOKENS> slots;  // token index + 1; 0 is empty
  std::fill_n(slots.begin(), size, 0u);
  auto text_at = [&](std::size_t g) { return g < split ? old_token(g) : new_token(g - split); };
  const uint64_t seed = hash_seed();
  uint32_t next = 0;
  for (std::size_t g = 0; g < count; ++g) {
    const std::string_view s = text_at(g);
    for (std::size_t i = std::size_t(item_hash(s, seed)) & (size - 1);; i = (i + 1) & (size - 1)) {
      if (slots[i] == 0) {
        slots[i] = uint32_t(g + 1);
        ids[g] = next++;
        break;
      }
      if (text_at(slots[i] - 1) == s) {
        ids[g] = ids[slots[i] - 1];
        break;
      }
    }
  }
}

// The script of `split` old tokens and `count - split` new ones, each read
// as its text through `old_token(i)`, `new_token(j)`, its ranges made byte
// offsets by `old_start(i)`, `new_start(j)` (the start of token i, or the
// text's end past the last). The texts are read where they lie: no list of
// them is made (a line of megabytes has a token every few bytes).
template <typename OldAt, typename NewAt, typename OldStart, typename NewStart>
std::vector<Op> diff_token_texts(std::size_t split, std::size_t count, const OldAt& old_token, const NewAt& new_token,
                                 const OldStart& old_start, const NewStart& new_start) {
  std::vector<Op> ops;
  if (count <= FEW_TOKENS) {
    std::array<uint32_t, FEW_TOKENS> ids;
    few_token_ids(split, count, old_token, new_token, ids.data());
    const std::span<const uint32_t> all(ids.data(), count);
    ops = diff_ids(all.first(split), all.subspan(split));
  } else if (count < std::numeric_limits<uint32_t>::max()) {
    // Words recur: a long line holds far fewer distinct tokens than tokens.
    const std::unique_ptr<uint32_t[]> ids(new uint32_t[count]);  // each written by intern_items
    intern_items(split, count, old_token, new_token, ids.get(), count / 8);
    const std::span<const uint32_t> all(ids.get(), count);
    ops = diff_ids(all.first(split), all.subspan(split));
  } else {
    std::vector<std::string_view> a, b;
    for (std::size_t i = 0; i < split; ++i) a.push_back(old_token(i));
    for (std::size_t j = 0; j < count - split; ++j) b.push_back(new_token(j));
    ops = intern_and_diff<std::string_view>(a, b);
  }
  for (Op& op : ops) {
    op.old_start = old_start(op.old_start);
    op.old_end = old_start(op.old_end);
    op.new_start = new_start(op.new_start);
    op.new_end = new_start(op.new_end);
  }
  return ops;
}

}  // namespace

std::vector<Op> diff_tokens(std::string_view old_text, std::string_view new_text,
                            std::span<const Range> old_tokens, std::span<const Range> new_tokens) {
  auto start = [](std::string_view text, std::span<const Range> tokens) {
    return [text, tokens](std::size_t i) {
      return i < tokens.size() ? std::min(tokens[i].first, text.size()) : text.size();
    };
  };
  return diff_token_texts(
      old_tokens.size(), old_tokens.size() + new_tokens.size(),
      [&](std::size_t i) { return token_text(old_text, old_tokens[i]); },
      [&](std::size_t j) { return token_text(new_text, new_tokens[j]); }, start(old_text, old_tokens),
      start(new_text, new_tokens));
}

std::vector<Op> diff_token_starts(std::string_view old_text, std::string_view new_text,
                                  std::span<const uint32_t> old_starts, std::span<const uint32_t> new_starts) {
  auto start = [](std::string_view text, std::span<const uint32_t> starts) {
    return [text, starts](std::size_t i) {
      return i < starts.size() ? std::min<std::size_t>(starts[i], text.size()) : text.size();
    };
  };
  // A token ends where the next starts.
  auto token = [](std::string_view text, const auto& start_at) {
    return [text, start_at](std::size_t i) {
      const std::size_t from = start_at(i);
      return text.substr(from, sat_sub(start_at(i + 1), from));
    };
  };
  const auto old_start = start(old_text, old_starts), new_start = start(new_text, new_starts);
  return diff_token_texts(old_starts.size(), old_starts.size() + new_starts.size(), token(old_text, old_start),
                          token(new_text, new_start), old_start, new_start);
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
  std::string out;
  out.reserve(48);
  auto number = [&](std::size_t n) {
    char digits[24];
    out.append(digits, std::size_t(std::to_chars(digits, digits + sizeof digits, n).ptr - digits));
  };
  auto range = [&](std::size_t s, std::size_t e) {
    if (e <= s) {
      number(s);
      out.append(",0");
    } else {
      number(sat_add(s, 1));
      if (e - s != 1) {
        out.push_back(',');
        number(e - s);
      }
    }
  };
  out.append("@@ -");
  range(old_start, old_end);
  out.append(" +");
  range(new_start, new_end);
  out.append(" @@");
  return out;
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
  lines.reserve(count_line_feeds(text) + 1);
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
  auto copies = std::make_shared<std::pair<std::string, std::string>>();
  d.old_starts = LineStarts(old_text, copies->first);
  d.new_starts = LineStarts(new_text, copies->second);
  d.old_text = copies->first;
  d.new_text = copies->second;
  d.copies_ = std::move(copies);
  d.ops = diff_text_lines(d.old_text, d.old_starts, d.new_text, d.new_starts);
  return d;
}

TextDiff TextDiff::over(std::string_view old_text, std::string_view new_text) {
  TextDiff d;
  d.old_text = old_text;
  d.new_text = new_text;
  d.old_starts = LineStarts(old_text);
  d.new_starts = LineStarts(new_text);
  d.ops = diff_text_lines(d.old_text, d.old_starts, d.new_text, d.new_starts);
  return d;
}

std::vector<std::string_view> TextDiff::old_lines() const {
  std::vector<std::string_view> out;
  out.reserve(old_count());
  for (std::size_t i = 0; i < old_count(); ++i) out.push_back(old_line(i));
  return out;
}

std::vector<std::string_view> TextDiff::new_lines() const {
  std::vector<std::string_view> out;
  out.reserve(new_count());
  for (std::size_t j = 0; j < new_count(); ++j) out.push_back(new_line(j));
  return out;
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
  {
    // Room for all of it, measured from the line starts (the texts are not
    // read for it), so the text is written once without being moved.
    const bool old_open = !old_text.empty() && old_text.back() != '\n';
    const bool new_open = !new_text.empty() && new_text.back() != '\n';
    constexpr std::size_t NOTE = sizeof("\n\\ No newline at end of file\n") - 1;
    auto span = [](const LineStarts& lines, bool open, Range r) {
      const std::size_t from = std::min(r.first, lines.count()), to = std::min(r.second, lines.count());
      if (to <= from) return std::size_t(0);
      return lines.start(to) - lines.start(from) + (to - from) + (open && to == lines.count() ? NOTE : 0);
    };
    std::size_t size = old_name.size() + new_name.size() + 10;
    for (const Hunk& h : hs) {
      size += 64;  // the header and its line feed
      for (const Op& op : h.ops)
        size += op.tag == OpTag::Insert ? span(new_starts, new_open, op.new_range()) : span(old_starts, old_open, op.old());
    }
    out.reserve(size);
  }
  out.append("--- ").append(old_name).append("\n+++ ").append(new_name).append("\n");
  auto put = [&](char prefix, std::string_view text, const LineStarts& lines, Range r) {
    for (std::size_t i = r.first; i < std::min(r.second, lines.count()); ++i) {
      const std::string_view line = lines.line(text, i);
      out.push_back(prefix);
      out.append(line);
      if (line.empty() || line.back() != '\n') out.append("\n\\ No newline at end of file\n");
    }
  };
  for (const Hunk& h : hs) {
    out.append(h.header()).push_back('\n');
    for (const Op& op : h.ops) {
      if (op.tag == OpTag::Equal) put(' ', old_text, old_starts, op.old());
      if (op.tag == OpTag::Delete) put('-', old_text, old_starts, op.old());
      if (op.tag == OpTag::Insert) put('+', new_text, new_starts, op.new_range());
    }
  }
  return out;
}

}  // namespace vorn_ext::diff
