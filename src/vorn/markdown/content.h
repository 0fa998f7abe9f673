// The text of a Markdown block assembled from pieces of the source, some of them
// changed on the way (U+0000 reads as U+FFFD), with a map from each text
// position back to the source.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::markdown::detail {

// U+FFFD, which stands in for U+0000 and for invalid character references.
inline constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// A piece: `clen` bytes of the text at `cpos` that stand for `slen` bytes of the
// source at `spos` (equal lengths: the bytes themselves).
struct Seg {
  std::size_t cpos, spos, clen, slen;

  // The source position of text position `p`, as this piece maps it: before
  // it, its start; past it, its end; inside a changed piece, one of the two.
  std::size_t source_at(std::size_t p) const {
    if (p < cpos) return spos;
    if (p >= cpos + clen) return spos + slen;
    if (clen == slen) return spos + (p - cpos);
    return p == cpos ? spos : spos + slen;
  }
};

struct Content {
  std::string text;
  std::vector<Seg> segs;
  // The piece map() found last.
  mutable std::size_t hint = 0;

  void add(std::size_t spos, std::string_view piece, std::size_t slen) {
    if (piece.empty() && slen == 0) return;
    if (piece.empty()) return;
    if (!segs.empty()) {
      Seg& last = segs.back();
      if (last.clen == last.slen && piece.size() == slen && last.cpos + last.clen == text.size() &&
          last.spos + last.slen == spos) {
        last.clen += slen;
        last.slen += slen;
        text += piece;
        return;
      }
    }
    segs.push_back({text.size(), spos, piece.size(), slen});
    text += piece;
  }

  // Source bytes taken unchanged, except U+0000, which reads as U+FFFD.
  void add_verbatim(std::size_t spos, std::string_view piece) {
    std::size_t i = 0;
    while (i < piece.size()) {
      std::size_t z = piece.find('\0', i);
      if (z == std::string_view::npos) z = piece.size();
      if (z > i) add(spos + i, piece.substr(i, z - i), z - i);
      if (z < piece.size()) {
        add(spos + z, REPLACEMENT, 1);
        ++z;
      }
      i = z;
    }
  }

  // The pieces start at increasing offsets of the text. The positions asked
  // for mostly go forward: the piece of the last one, or the piece after it,
  // is tried before a search.
  std::size_t map(std::size_t p) const {
    if (segs.empty()) return 0;
    std::size_t k = hint;
    auto holds = [&](std::size_t i) {
      return i < segs.size() && segs[i].cpos <= p && (i + 1 == segs.size() || p < segs[i + 1].cpos);
    };
    if (!holds(k) && !holds(++k)) {
      auto it = std::upper_bound(segs.begin(), segs.end(), p,
                                 [](std::size_t v, const Seg& s) { return v < s.cpos; });
      if (it == segs.begin()) return segs.front().spos;
      k = static_cast<std::size_t>(it - segs.begin()) - 1;
    }
    hint = k;
    return segs[k].source_at(p);
  }

  // Cut to its first `n` bytes in place: what slice(0, n) gives, without a
  // second copy of a long block beside the first.
  void truncate(std::size_t n) {
    if (n >= text.size()) return;
    while (!segs.empty() && segs.back().cpos >= n) segs.pop_back();
    if (!segs.empty()) {
      Seg& s = segs.back();
      if (s.cpos + s.clen > n) {
        const std::size_t kept = n - s.cpos;
        if (s.clen == s.slen) s.slen = kept;
        s.clen = kept;
      }
    }
    text.resize(n);
  }

  Content slice(std::size_t a, std::size_t b) const {
    Content out;
    for (const Seg& s : segs) {
      std::size_t sa = std::max(a, s.cpos), sb = std::min(b, s.cpos + s.clen);
      if (sa >= sb) continue;
      if (s.clen == s.slen) {
        out.add(s.spos + (sa - s.cpos), std::string_view(text).substr(sa, sb - sa), sb - sa);
      } else {
        out.segs.push_back({out.text.size(), s.spos, sb - sa, s.slen});
        out.text.append(text, sa, sb - sa);
      }
    }
    return out;
  }
};

}  // namespace vorn::markdown::detail
