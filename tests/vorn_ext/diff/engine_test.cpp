#include "vorn_ext/diff/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vorn_ext::diff {
namespace {

constexpr OpTag E = OpTag::Equal, D = OpTag::Delete, I = OpTag::Insert;

std::vector<std::string_view> items(std::initializer_list<std::string_view> list) { return list; }

// Every property of a finished list: coverage in order, equal items under
// Equal, change placement, one change between Equal runs, no empty run.
void expect_valid(const std::vector<Op>& ops, std::span<const std::string_view> a,
                  std::span<const std::string_view> b) {
  std::size_t o = 0, n = 0;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const Op& op = ops[i];
    ASSERT_EQ(op.old_start, o) << i;
    ASSERT_EQ(op.new_start, n) << i;
    switch (op.tag) {
      case OpTag::Equal:
        ASSERT_GT(op.old_end, op.old_start);
        ASSERT_EQ(op.old_end - op.old_start, op.new_end - op.new_start);
        for (std::size_t k = 0; k < op.old_end - op.old_start; ++k) ASSERT_EQ(a[op.old_start + k], b[op.new_start + k]);
        if (i > 0) {
          ASSERT_NE(ops[i - 1].tag, OpTag::Equal);
        }
        break;
      case OpTag::Delete:
        ASSERT_GT(op.old_end, op.old_start);
        ASSERT_EQ(op.new_end, op.new_start);
        if (i > 0) {
          ASSERT_EQ(ops[i - 1].tag, OpTag::Equal);
        }
        break;
      case OpTag::Insert:
        ASSERT_GT(op.new_end, op.new_start);
        ASSERT_EQ(op.old_end, op.old_start);
        if (i > 0) {
          ASSERT_NE(ops[i - 1].tag, OpTag::Insert);
        }
        break;
    }
    o = op.old_end;
    n = op.new_end;
  }
  EXPECT_EQ(o, a.size());
  EXPECT_EQ(n, b.size());
}

struct SliceCase {
  std::vector<std::string_view> a, b;
  std::vector<Op> ops;
};

TEST(DiffSlices, GivesTheDocumentedScripts) {
  const SliceCase cases[] = {
      {{}, {}, {}},
      {{}, {"x"}, {{I, 0, 0, 0, 1}}},
      {{"x"}, {}, {{D, 0, 1, 0, 0}}},
      {{"a", "b"}, {"a", "b"}, {{E, 0, 2, 0, 2}}},
      {{"a", "b"}, {"c", "d"}, {{D, 0, 2, 0, 0}, {I, 2, 2, 0, 2}}},
      {{"a", "b"}, {"b", "a"}, {{D, 0, 1, 0, 0}, {E, 1, 2, 0, 1}, {I, 2, 2, 1, 2}}},
      {{"a", "b", "c"}, {"a", "c"}, {{E, 0, 1, 0, 1}, {D, 1, 2, 1, 1}, {E, 2, 3, 1, 2}}},
      {{"a", "b"}, {"a", "c"}, {{E, 0, 1, 0, 1}, {D, 1, 2, 1, 1}, {I, 2, 2, 1, 2}}},
      // A line with its newline and the same last line without one differ.
      {{"a\n"}, {"a"}, {{D, 0, 1, 0, 0}, {I, 1, 1, 0, 1}}},
  };
  for (const SliceCase& c : cases) {
    std::vector<Op> ops = diff_slices(c.a, c.b);
    EXPECT_EQ(ops, c.ops) << c.a.size() << " vs " << c.b.size();
    expect_valid(ops, c.a, c.b);
  }
}

TEST(DiffSlices, PlacesAChangeThatStartsWithAnInsertionAsDeleteThenInsert) {
  // The search meets "x" inserted before the deleted "b": still one Delete at
  // the change's new start, then the Insert at the Delete's end.
  auto a = items({"a", "b", "c", "d"});
  auto b = items({"a", "x", "y", "c", "d"});
  std::vector<Op> ops = diff_slices(a, b);
  EXPECT_EQ(ops, (std::vector<Op>{{E, 0, 1, 0, 1}, {D, 1, 2, 1, 1}, {I, 2, 2, 1, 3}, {E, 2, 4, 3, 5}}));
  auto c = items({"p", "q", "m", "r"});
  auto d = items({"z", "m", "r", "s"});
  ops = diff_slices(c, d);
  expect_valid(ops, c, d);
  EXPECT_EQ(ops.front().tag, D);
}

TEST(DiffSlices, IntegersAndIdsAgree) {
  const std::vector<uint64_t> a{1, 2, 3, 4, 5}, b{1, 3, 4, 9, 5};
  const std::vector<uint32_t> ia{1, 2, 3, 4, 5}, ib{1, 3, 4, 9, 5};
  // Ids far above the item count are renumbered, not used as table indices.
  const std::vector<uint32_t> ha{4000000001u, 2, 3, 4, 5}, hb{4000000001u, 3, 4, 4000000000u, 5};
  const std::vector<Op> want{{E, 0, 1, 0, 1}, {D, 1, 2, 1, 1}, {E, 2, 4, 1, 3}, {I, 4, 4, 3, 4}, {E, 4, 5, 4, 5}};
  EXPECT_EQ(diff_slices(std::span<const uint64_t>(a), std::span<const uint64_t>(b)), want);
  EXPECT_EQ(diff_ids(ia, ib), want);
  EXPECT_EQ(diff_ids(ha, hb), want);
}

// Texts that repeat runs of lines (a file pasted twice, the same block in
// many places) take the interning's shortcuts on both sides: lines that follow
// the line their predecessor matched, in blocks hashed ahead or not. Their
// scripts must be those of the same items interned as integers.
TEST(DiffSlices, RepeatedRunsInternAsIntegersDo) {
  std::mt19937 rng(11);
  for (int round = 0; round < 40; ++round) {
    const std::size_t run = 1 + rng() % 80, copies = 1 + rng() % 12;
    std::vector<uint64_t> a, b;
    for (std::size_t c = 0; c < copies; ++c)
      for (std::size_t k = 0; k < run; ++k) a.push_back(rng() % 16 == 0 ? 1000 + rng() % 5000 : k);
    b = a;
    for (int e = int(rng() % 30); e > 0 && !b.empty(); --e) {
      const std::size_t at = rng() % b.size();
      if (rng() % 2) b.erase(b.begin() + long(at));
      else b.insert(b.begin() + long(at), rng() % 3 == 0 ? 7000 + rng() % 9 : rng() % run);
    }
    std::vector<std::string> sa, sb;
    for (uint64_t v : a) sa.push_back("line " + std::to_string(v));
    for (uint64_t v : b) sb.push_back("line " + std::to_string(v));
    const std::vector<std::string_view> va(sa.begin(), sa.end()), vb(sb.begin(), sb.end());
    EXPECT_EQ(diff_slices(va, vb), diff_slices(std::span<const uint64_t>(a), std::span<const uint64_t>(b)))
        << "round " << round;
    EXPECT_EQ(diff_slices(vb, va), diff_slices(std::span<const uint64_t>(b), std::span<const uint64_t>(a)))
        << "round " << round;
  }
}

// Random sequences over small alphabets exercise the middle snake, the shared
// item test and the merging of raw runs; each result must be a valid script of
// minimal length where the cost limit does not apply.
TEST(DiffSlices, RandomPairsGiveValidShortestScripts) {
  std::mt19937 rng(7);
  const std::string_view alphabet[] = {"a", "b", "c", "d", "e", "f"};
  for (int round = 0; round < 400; ++round) {
    const std::size_t symbols = 1 + rng() % 6;
    std::vector<std::string_view> a(rng() % 40), b;
    for (auto& s : a) s = alphabet[rng() % symbols];
    b = a;
    for (int e = int(rng() % 8); e > 0; --e) {
      const std::size_t at = b.empty() ? 0 : rng() % (b.size() + 1);
      if (rng() % 2 && at < b.size()) b.erase(b.begin() + long(at));
      else b.insert(b.begin() + long(at), alphabet[rng() % symbols]);
    }
    std::vector<Op> ops = diff_slices(a, b);
    expect_valid(ops, a, b);
    // The edit distance by dynamic programming.
    std::vector<std::vector<std::size_t>> dist(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
      for (std::size_t j = 0; j <= b.size(); ++j) {
        if (i == 0 || j == 0) dist[i][j] = i + j;
        else if (a[i - 1] == b[j - 1]) dist[i][j] = dist[i - 1][j - 1];
        else dist[i][j] = 1 + std::min(dist[i - 1][j], dist[i][j - 1]);
      }
    std::size_t edits = 0;
    for (const Op& op : ops)
      if (op.tag != E) edits += (op.old_end - op.old_start) + (op.new_end - op.new_start);
    ASSERT_EQ(edits, dist[a.size()][b.size()]) << "round " << round;
  }
}

TEST(DiffSlices, BeyondTheCostLimitStillGivesAValidScript) {
  // Two long sequences over two symbols that share items everywhere but need
  // several thousand edits: the searches stop at d = 1024.
  std::mt19937 rng(11);
  std::vector<std::string_view> a(6000), b(6000);
  for (auto& s : a) s = rng() % 2 ? "x" : "y";
  for (auto& s : b) s = rng() % 2 ? "x" : "y";
  std::vector<Op> ops = diff_slices(a, b);
  expect_valid(ops, a, b);
  // A long run of distinct items against a reversed copy: nothing trims, every
  // region shares items.
  std::vector<std::string> store;
  for (int i = 0; i < 5000; ++i) store.push_back(std::to_string(i));
  std::vector<std::string_view> c(store.begin(), store.end()), d(c.rbegin(), c.rend());
  ops = diff_slices(c, d);
  expect_valid(ops, c, d);
}

// A text-like pair of some 3,000 lines: mostly distinct lines among a few
// common ones ("}", "", "{", "end"), then lines replaced, dropped and added.
void text_like_pair(unsigned seed, std::vector<std::string>& a, std::vector<std::string>& b) {
  std::mt19937 rng(seed);
  const char* common[] = {"}", "", "{", "end"};
  for (int i = 0; i < 3000; ++i) a.push_back(rng() % 10 < 6 ? "u" + std::to_string(i) : common[rng() % 4]);
  for (std::size_t i = 0; i < a.size(); ++i) {
    const unsigned r = rng() % 20;
    if (r < 6) b.push_back("v" + std::to_string(i));
    else if (r >= 9) b.push_back(a[i]);
    if (rng() % 5 == 0) b.push_back(rng() % 3 ? common[rng() % 2] : "w" + std::to_string(i));
  }
}

TEST(DiffSlices, RegionsPastTheCostLimitAreSearchedWithoutOneSidedItems) {
  // Each pair needs some 2,700 edits, so its first searches reach the cost
  // limit; searched again without the lines found on one side only, they get
  // a shortest script (seeds 5 and 14 got two and four edits more from the
  // split at the limit's farthest point).
  for (const unsigned seed : {0u, 5u, 9u, 14u}) {
    std::vector<std::string> a, b;
    text_like_pair(seed, a, b);
    const std::vector<std::string_view> av(a.begin(), a.end()), bv(b.begin(), b.end());
    const std::vector<Op> ops = diff_slices(av, bv);
    expect_valid(ops, av, bv);
    std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
      cur[0] = i;
      for (std::size_t j = 1; j <= b.size(); ++j)
        cur[j] = a[i - 1] == b[j - 1] ? prev[j - 1] : 1 + std::min(prev[j], cur[j - 1]);
      std::swap(prev, cur);
    }
    std::size_t edits = 0;
    for (const Op& op : ops)
      if (op.tag != E) edits += (op.old_end - op.old_start) + (op.new_end - op.new_start);
    EXPECT_EQ(edits, prev[b.size()]) << "seed " << seed;
  }
}

void expect_text_lines_agree(std::string_view a, std::string_view b) {
  const LineStarts la(a), lb(b);
  const std::vector<std::string> sa = split_lines(a), sb = split_lines(b);
  ASSERT_EQ(la.count(), sa.size()) << a;
  for (std::size_t i = 0; i < sa.size(); ++i) EXPECT_EQ(la.line(a, i), sa[i]) << a;
  const std::vector<std::string_view> va(sa.begin(), sa.end()), vb(sb.begin(), sb.end());
  EXPECT_EQ(diff_text_lines(a, la, b, lb), diff_lines(va, vb)) << a << " | " << b;
}

TEST(DiffTextLines, AgreesWithTheDiffOfTheSplitLines) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},          {"", "a\n"},           {"a", "a\n"},        {"a\nb", "a\nb\n"},
      {"\n\n\n", "\n"}, {"x\r\ny\r\n", "x\ny\n"}, {"a\nb\nc\n", "c\nb\na\n"}, {"p\nq\nq\n", "q\np\nq"},
      // Long common ends, set apart before the lines are interned: a change
      // among lines like those next to it (where the diff slides it), a
      // last line cut short on one side, one text the start or the end of
      // the other, a line that differs in its last byte only.
      {"h\nh\nh\nh\nh\nx\nh\nh\nh\nh\nh\n", "h\nh\nh\nh\nh\nh\nh\nh\nh\nh\n"},
      {"1\n2\n3\n4\n5\n6\n7\n8", "1\n2\n3\n4\n5\n6\n7\n8\n"},
      {"1\n2\n3\n4\n5\n6\n7\n8\n", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n"},
      {"0\n1\n2\n3\n4\n5\n6\n7\n8\n", "1\n2\n3\n4\n5\n6\n7\n8\n"},
      {"a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n", "a\nb\nc\nd\ne\nF\ng\nh\ni\nj\n"},
      {"a\nb\nc\nd\ne\nab\nc\nd\ne\n", "a\nb\nc\nd\ne\nb\nc\nd\ne\n"},
      // The last line alike in its bytes but cut short by one text's end,
      // and the first line of the alike end bytes starting sooner in the
      // other text: neither is one of the common ends, and the lines the
      // changes slide over lie past the end lines the diff reads.
      {"h\nh\nh\nh\nh\nh\nh", "h\nh\nh\nh\nh\nh\nh\nh\nh\n"},
      {"d\nc\nc\nc\nc\nc\nc\nc\n", "d\nxc\nc\nc\nc\nc\nc\n"},
      {"a\na\nab\nb\nb\nb\nb\nb\na\na\na\nb\n", "a\n\nab\nb\nb\nb\nb\na\na\na\nb\n"},
  };
  for (const auto& [a, b] : cases) expect_text_lines_agree(a, b);
  // Ends alike over thousands of bytes, so that they are compared a block at
  // a time, with the lines between them changed, moved or left out, and
  // lines that repeat near the ends; every cut of the changed part's length
  // across the block edges.
  std::mt19937 rng(7);
  const std::string_view words[] = {"x\n", "y = 1;\n", "\n", "  return y;\n", "}\n", "x"};
  for (int round = 0; round < 200; ++round) {
    std::string head, tail, mid_a, mid_b;
    const std::size_t head_lines = rng() % 900, tail_lines = rng() % 900;
    for (std::size_t i = 0; i < head_lines; ++i) head += std::string(words[rng() % 5]);
    for (std::size_t i = 0; i < tail_lines; ++i) tail += std::string(words[rng() % 5]);
    for (std::size_t i = rng() % 6; i > 0; --i) mid_a += std::string(words[rng() % 6]);
    for (std::size_t i = rng() % 6; i > 0; --i) mid_b += std::string(words[rng() % 6]);
    // A middle that does not end its line runs into the tail's first line.
    expect_text_lines_agree(head + mid_a + tail, head + mid_b + tail);
    expect_text_lines_agree(head + mid_a, head + mid_b);
    expect_text_lines_agree(mid_a + tail, mid_b + tail);
  }
  // Few short lines, alike but for a line feed, so that the ends alike in
  // their bytes often stop inside a line.
  const std::string_view short_words[] = {"a\n", "b\n", "a", "b", "\n", "ab\n"};
  for (int round = 0; round < 3000; ++round) {
    std::string head, tail, mid_a, mid_b;
    for (std::size_t i = rng() % 12; i > 0; --i) head += std::string(short_words[rng() % 2]);
    for (std::size_t i = rng() % 12; i > 0; --i) tail += std::string(short_words[rng() % 2]);
    for (std::size_t i = rng() % 4; i > 0; --i) mid_a += std::string(short_words[rng() % 6]);
    for (std::size_t i = rng() % 4; i > 0; --i) mid_b += std::string(short_words[rng() % 6]);
    expect_text_lines_agree(head + mid_a + tail + std::string(short_words[rng() % 6]), head + mid_b + tail);
  }
}

// Line feeds are found many bytes at a time: every length around those
// steps (16, 32 and 255 * 16 bytes), with line feeds packed, sparse, absent
// or only last, gives the lines split_lines gives.
TEST(LineStarts, SplitsAsSplitLinesAtEveryBlockEdge) {
  for (const std::size_t length : {0, 1, 15, 16, 17, 31, 32, 33, 4079, 4080, 4081, 4096, 9001}) {
    for (const std::size_t every : {1, 2, 7, 16, 100000}) {
      for (const bool last : {false, true}) {
        std::string text(length, 'a');
        for (std::size_t i = every - 1; i < length; i += every) text[i] = '\n';
        if (last && length > 0) text.back() = '\n';
        const std::vector<std::string> lines = split_lines(text);
        const LineStarts starts(text);
        ASSERT_EQ(starts.count(), lines.size()) << length << " every " << every;
        for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(starts.line(text, i), lines[i]);
        EXPECT_EQ(count_line_feeds(text), std::size_t(std::count(text.begin(), text.end(), '\n')));
      }
    }
  }
}

// The list of line starts is sized from the text's first 64 KiB: texts whose
// first piece has far fewer line feeds than the rest (the list grows) or far
// more (its spare room is given back), around the piece's edge, split as
// split_lines splits them, also when the text is copied on the way.
TEST(LineStarts, SplitsTextsWhoseFirstPieceMisleadsItsGuess) {
  constexpr std::size_t PIECE = 1 << 16;
  for (const std::size_t length : {PIECE - 1, PIECE, PIECE + 1, 3 * PIECE + 17}) {
    for (const bool dense_first : {false, true}) {
      std::string text(length, 'a');
      for (std::size_t i = 0; i < length; ++i)
        if ((i < PIECE) == dense_first ? i % 2 == 1 : i % 4000 == 3999) text[i] = '\n';
      const std::vector<std::string> lines = split_lines(text);
      std::string copy;
      const LineStarts read(text), copied(text, copy);
      EXPECT_EQ(copy, text);
      for (const LineStarts* starts : {&read, &copied}) {
        ASSERT_EQ(starts->count(), lines.size()) << length << " dense first " << dense_first;
        for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(starts->line(text, i), lines[i]);
      }
    }
  }
}

TEST(Tokenize, SplitsWordsSpaceAndOtherCharacters) {
  auto texts = [](std::string_view text) {
    std::vector<std::string> out;
    for (Range r : tokenize(text)) out.emplace_back(text.substr(r.first, r.second - r.first));
    return out;
  };
  EXPECT_EQ(texts("foo bar, baz_1  x"),
            (std::vector<std::string>{"foo", " ", "bar", ",", " ", "baz_1", "  ", "x"}));
  EXPECT_EQ(texts(""), std::vector<std::string>{});
  EXPECT_EQ(texts("a, b"), (std::vector<std::string>{"a", ",", " ", "b"}));
  EXPECT_EQ(texts("::"), (std::vector<std::string>{":", ":"}));
  // Unicode letters, digits and spaces: "é", "٣" (Arabic-Indic three), U+3000.
  EXPECT_EQ(texts("caf\xC3\xA9\xD9\xA3\xE3\x80\x80 x"),
            (std::vector<std::string>{"caf\xC3\xA9\xD9\xA3", "\xE3\x80\x80 ", "x"}));
  // Malformed bytes stand alone.
  EXPECT_EQ(texts("a\xFF\xFFz"), (std::vector<std::string>{"a", "\xFF", "\xFF", "z"}));
}

TEST(DiffWords, GivesByteRanges) {
  EXPECT_EQ(diff_words("the cat sat", "the dog sat"),
            (std::vector<Op>{{E, 0, 4, 0, 4}, {D, 4, 7, 4, 4}, {I, 7, 7, 4, 7}, {E, 7, 11, 7, 11}}));
  EXPECT_EQ(diff_words("", ""), std::vector<Op>{});
  EXPECT_EQ(diff_words("", "a b"), (std::vector<Op>{{I, 0, 0, 0, 3}}));
}

// A token diff is the diff of the tokens' texts as items, its ranges moved
// to bytes: for pairs of a few tokens, of hundreds and of thousands (far
// more tokens than distinct ones), tokens repeated on both sides, one side
// empty, and ranges past the text's end. The tokens given by their starts
// alone give the same diff.
TEST(DiffWords, TokenDiffsAreTheDiffsOfTheTokensTexts) {
  const char* const words[] = {"a", "bb", "a", " ", "(", "x_1", "\xC3\xA9t\xC3\xA9", "  ", ")", "=="};
  std::mt19937 random(11);
  auto text = [&](std::size_t n) {
    std::string t;
    for (std::size_t k = 0; k < n; ++k) t += words[random() % std::size(words)];
    return t;
  };
  std::vector<std::pair<std::string, std::string>> pairs = {{"", "a b"}, {"a b a", ""}, {"x", "x"}};
  for (int k = 0; k < 60; ++k) pairs.emplace_back(text(random() % 40), text(random() % 40));
  for (int k = 0; k < 20; ++k) pairs.emplace_back(text(random() % 300), text(random() % 300));
  for (int k = 0; k < 3; ++k) pairs.emplace_back(text(700 + random() % 200), text(700 + random() % 200));
  for (int k = 0; k < 2; ++k) pairs.emplace_back(text(6000 + random() % 500), text(6000 + random() % 500));
  for (const auto& [a, b] : pairs) {
    std::vector<Range> ta = tokenize(a), tb = tokenize(b);
    const std::vector<uint32_t> sa = token_starts(a), sb = token_starts(b);
    auto firsts = [](const std::vector<Range>& tokens) {
      std::vector<uint32_t> out;
      for (const Range& r : tokens) out.push_back(static_cast<uint32_t>(r.first));
      return out;
    };
    EXPECT_EQ(sa, firsts(ta));
    EXPECT_EQ(diff_token_starts(a, b, sa, sb), diff_words(a, b)) << ta.size() + tb.size() << " tokens";
    // A range past the end of its text is cut to it.
    if (!ta.empty()) ta.back().second += 5;
    auto items = [](std::string_view t, const std::vector<Range>& tokens) {
      std::vector<std::string_view> out;
      for (const Range& r : tokens) out.push_back(t.substr(r.first, std::min(r.second, t.size()) - r.first));
      return out;
    };
    const std::vector<std::string_view> ia = items(a, ta), ib = items(b, tb);
    std::vector<Op> want = diff_slices(ia, ib);
    auto at = [](std::size_t i, std::string_view t, const std::vector<Range>& tokens) {
      return i < tokens.size() ? tokens[i].first : t.size();
    };
    for (Op& op : want) {
      op.old_start = at(op.old_start, a, ta);
      op.old_end = at(op.old_end, a, ta);
      op.new_start = at(op.new_start, b, tb);
      op.new_end = at(op.new_end, b, tb);
    }
    EXPECT_EQ(diff_tokens(a, b, ta, tb), want) << ta.size() + tb.size() << " tokens: '" << a << "' '" << b << "'";
  }
}

TEST(DiffChars, CountsBytesOfWholeCharacters) {
  EXPECT_EQ(diff_chars("\xC3\xA9" "1", "\xC3\xA9" "2"),
            (std::vector<Op>{{E, 0, 2, 0, 2}, {D, 2, 3, 2, 2}, {I, 3, 3, 2, 3}}));
  EXPECT_EQ(diff_chars("ab", "ab"), (std::vector<Op>{{E, 0, 2, 0, 2}}));
}

// ---- hunks

TEST(HunkHeader, WritesRangesAsDiffDoes) {
  struct Case {
    std::size_t os, oe, ns, ne;
    const char* want;
  };
  const Case cases[] = {
      {0, 3, 0, 4, "@@ -1,3 +1,4 @@"}, {4, 4, 4, 6, "@@ -4,0 +5,2 @@"}, {0, 1, 0, 1, "@@ -1 +1 @@"},
      {0, 0, 0, 0, "@@ -0,0 +0,0 @@"}, {5, 2, 5, 6, "@@ -5,0 +6 @@"},
  };
  for (const Case& c : cases) EXPECT_EQ(hunk_header(c.os, c.oe, c.ns, c.ne), c.want);
  EXPECT_EQ(Hunk{}.header(), "@@ -0,0 +0,0 @@");
  EXPECT_EQ(Hunk{}.old_range(), Range(0, 0));
}

std::string numbered(int from, int to, int changed = -1, int changed2 = -1) {
  std::string s;
  for (int i = from; i <= to; ++i) s += (i == changed || i == changed2 ? "X" : std::to_string(i)) + "\n";
  return s;
}

TEST(GroupHunks, SplitsOnRunsLongerThanTwiceTheContext) {
  // Changes at lines 2 and 9: six unchanged lines between them (3..8).
  TextDiff one = TextDiff::make(numbered(1, 12), numbered(1, 12, 2, 9));
  ASSERT_EQ(one.hunks().size(), 1u);
  // Changes at lines 2 and 10: seven unchanged lines between them.
  TextDiff two = TextDiff::make(numbered(1, 14), numbered(1, 14, 2, 10));
  std::vector<Hunk> hs = two.hunks();
  ASSERT_EQ(hs.size(), 2u);
  EXPECT_EQ(hs[0].header(), "@@ -1,5 +1,5 @@");  // line 1 (shorter than the context) to line 5
  EXPECT_EQ(hs[1].header(), "@@ -7,7 +7,7 @@");  // 7..9, the change, 11..13
  // Context 0: only changes.
  two.context = 0;
  hs = two.hunks();
  ASSERT_EQ(hs.size(), 2u);
  for (const Hunk& h : hs)
    for (const Op& op : h.ops) EXPECT_NE(op.tag, E);
  EXPECT_EQ(group_hunks(std::vector<Op>{{E, 0, 3, 0, 3}}, 3).size(), 0u);
  EXPECT_EQ(group_hunks(std::vector<Op>{}, 3).size(), 0u);
}

TEST(GroupHunks, ReadsOddRangesWithoutWrapping) {
  // Reversed and huge ranges as a caller may pass them.
  const std::size_t big = std::numeric_limits<std::size_t>::max();
  const std::vector<Op> ops{{E, 5, 2, 0, 0}, {D, 7, 3, 9, 9}, {E, big - 1, big, big - 2, big}, {I, big, big, 0, big}};
  for (std::size_t context : {std::size_t(0), std::size_t(3), big}) {
    std::vector<Hunk> hs = group_hunks(ops, context);
    for (const Hunk& h : hs) EXPECT_FALSE(h.header().empty());
  }
  EXPECT_EQ(group_hunks(std::vector<Op>{{E, 5, 2, 0, 0}, {D, 7, 3, 9, 9}}, 3).size(), 1u);
}

struct UnifiedCase {
  const char* a;
  const char* b;
  const char* want;
};

TEST(TextDiff, WritesUnifiedText) {
  const UnifiedCase cases[] = {
      {"a\nb\nc\n", "a\nB\nc\n", "--- a\n+++ b\n@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n"},
      {"x", "y", "--- a\n+++ b\n@@ -1 +1 @@\n-x\n\\ No newline at end of file\n+y\n\\ No newline at end of file\n"},
      {"", "a\n", "--- a\n+++ b\n@@ -0,0 +1 @@\n+a\n"},
      {"a\n", "", "--- a\n+++ b\n@@ -1 +0,0 @@\n-a\n"},
      {"a\nb", "a\nb\n", "--- a\n+++ b\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
      {"same\n", "same\n", ""},
      {"", "", ""},
  };
  for (const UnifiedCase& c : cases) EXPECT_EQ(TextDiff::make(c.a, c.b).unified("a", "b"), c.want) << c.a;
  TextDiff eq = TextDiff::make("p\nq\n", "p\nq\n");
  EXPECT_TRUE(eq.is_equal());
  EXPECT_EQ(eq.stats(), (std::pair<std::size_t, std::size_t>(0, 0)));
  EXPECT_TRUE(eq.hunks().empty());
  TextDiff ch = TextDiff::make("a\nb\nc\n", "a\nx\ny\n");
  EXPECT_EQ(ch.stats(), (std::pair<std::size_t, std::size_t>(2, 2)));
  EXPECT_FALSE(ch.is_equal());
  EXPECT_EQ(split_lines("a\nb"), (std::vector<std::string>{"a\n", "b"}));
  EXPECT_EQ(split_lines("a\n"), (std::vector<std::string>{"a\n"}));
}

// ---- against GNU diff and patch

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool have_tool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

std::string temp_dir() {
  char tmpl[] = "/tmp/vorn_diff_testXXXXXX";
  const char* d = mkdtemp(tmpl);
  return d ? d : "";
}

void write_file(const std::string& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
}

// Line diffs take the script `diff` takes where several are equally short
// (the last three pairs).
const std::pair<const char*, const char*> TOOL_PAIRS[] = {
    {"a\nb\nc\n", "a\nB\nc\n"},
    {"x", "y"},
    {"", "a\n"},
    {"a\n", ""},
    {"one\ntwo\nthree", "one\ntwo\nthree\n"},
    {"l1\r\nl2\r\nl3\r\n", "l1\r\nL2\r\nl3\r\n"},
    {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n17\n18\n19\n20\n",
     "1\n2\nthree\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\nseventeen\n18\n19\n20\n21\n"},
    {"head\n1\n2\n3\n4\n5\n6\ntail\n", "HEAD\n1\n2\n3\n4\n5\n6\nTAIL\n"},
    {"k\nl\nm\n", "k\nl\nm\nn\no"},
    {"x\na\na\ny\na\na\nz\n", "x\na\ny\na\nz\n"},
    {"def a():\n  one\n\ndef b():\n  two\n\nend\n", "def b():\n  two\n\ndef a():\n  one\n\nend\n"},
    {"}\n\n\npass\n\n", "pass\n}\n\npass\n\n"},
};

TEST(TextDiff, UnifiedMatchesGnuDiffByteForByte) {
  if (!have_tool("diff")) GTEST_SKIP() << "diff is not installed";
  const std::string dir = temp_dir();
  ASSERT_FALSE(dir.empty());
  for (const auto& [a, b] : TOOL_PAIRS) {
    write_file(dir + "/old", a);
    write_file(dir + "/new", b);
    // --label keeps the header lines free of timestamps.
    const std::string cmd = "cd " + dir + " && diff -u --label a --label b old new > out.diff";
    const int rc = std::system(cmd.c_str());
    (void)rc;
    EXPECT_EQ(TextDiff::make(a, b).unified("a", "b"), read_file(dir + "/out.diff")) << a;
  }
  std::system(("rm -rf " + dir).c_str());
}

TEST(TextDiff, UnifiedOutputAppliesWithPatch) {
  if (!have_tool("patch")) GTEST_SKIP() << "patch is not installed";
  const std::string dir = temp_dir();
  ASSERT_FALSE(dir.empty());
  std::vector<std::pair<std::string, std::string>> pairs(std::begin(TOOL_PAIRS), std::end(TOOL_PAIRS));
  pairs.push_back({"", ""});
  pairs.push_back({"a\nb\na\nb\n", "b\na\nb\na\n"});
  pairs.push_back({"x\r\ny", "x\ny\r\n"});
  for (const auto& [a, b] : pairs) {
    write_file(dir + "/f", a);
    write_file(dir + "/p.diff", TextDiff::make(a, b).unified("f", "f"));
    const std::string cmd = "cd " + dir + " && patch -s -p0 f < p.diff >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << a;
    EXPECT_EQ(read_file(dir + "/f"), b) << a;
  }
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace vorn_ext::diff
