/*
 * Holds ReprMatchIter, which is given a pattern's index, to the results of MatchIter running the
 * compiled regex of the same index. expect_same_matches drains both over one subject through
 * listed, which turns matches into comparable text, then compares how they ended. The subjects are
 * hand-written samples, fixture files, random text and invalid UTF-8. Two more tests cover the
 * splitting of a pattern into alternatives and the interruption of long searches.
 */
#include "vorn/repr_matches.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vorn/highlighter.h"
#include "vorn/interrupt.h"
#include "vorn/repr_patterns.h"

namespace vorn::highlighter {
namespace {

// Every match of a pattern, each as its range and its groups' ranges
// (absent groups as "-").
template <typename Matches>
std::vector<std::string> listed(Matches& it, std::uint32_t groups) {
  std::vector<std::string> out;
  while (it.next()) {
    // A match over bytes 0 to 3 whose first group covers 0 to 2 and whose second is absent gives
    // "0-3 0:2 -". An absent group thus differs from an empty one such as "2:2".
    std::string line = std::to_string(it.range().start) + "-" + std::to_string(it.range().end);
    for (std::uint32_t g = 1; g <= groups; ++g) {
      const std::optional<ByteRange> range = it.group(g);
      line += range ? " " + std::to_string(range->start) + ":" + std::to_string(range->end) : " -";
    }
    out.push_back(std::move(line));
  }
  return out;
}

// ReprMatchIter finds what MatchIter finds with the compiled pattern.
void expect_same_matches(const std::string& subject, const std::string& what) {
  for (std::size_t p = 0; p < repr_patterns().size(); ++p) {
    const Regex& regex = repr_patterns()[p];
    MatchIter reference(regex, subject);
    ReprMatchIter scanned(p, subject);
    const std::vector<std::string> expected = listed(reference, regex.group_count());
    // A failed ASSERT returns from this helper only, not from the test. Callers with long loops
    // therefore ask HasFatalFailure() after the call.
    ASSERT_EQ(listed(scanned, regex.group_count()), expected) << what << ", pattern " << p;
    // Read after listed has run both iterators to their end, so a failure part way through the
    // subject counts too.
    EXPECT_EQ(scanned.failed(), reference.failed()) << what << ", pattern " << p;
  }
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ReprMatches, SplitsTheLastPatternIntoItsAlternatives) {
  const std::vector<std::string_view> parts = top_level_alternatives(repr_patterns::REPR_PATTERNS[3]);
  // Must hold before parts[5] is read.
  ASSERT_EQ(parts.size(), 15u);
  std::string joined;
  for (const std::string_view part : parts) joined += (joined.empty() ? "" : "|") + std::string(part);
  // Joining the parts with "|" gives back the source, so the split neither loses nor changes a
  // character.
  EXPECT_EQ(joined, repr_patterns::REPR_PATTERNS[3]);
  EXPECT_EQ(parts[5], R"re((?P<call>[\w.]*?)\()re");
  // A "|" inside a group or a class does not split.
  EXPECT_EQ(top_level_alternatives("(a|b)|[|]|\\|c").size(), 3u);
}

TEST(ReprMatches, SameAsTheCompiledPatternsOnSamples) {
  // No expected matches are written down: the compiled patterns supply them, so a new sample needs
  // only its text.
  const char* samples[] = {
      "",
      "foo(True, None, 1.5) '2' /a/b",
      "<Thing at 0x7f3a2b1c> {'a': [1, 2.5e-3, -4j, 3+4j], \"b\": (None, False, ...)}",
      "x=\"1\" y=2 z_w=abc= =q a==b " "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa=1",
      "\u00e9\u00e9\u00e9=1 \u4e2d\u6587=2 \u2014=3 caf\u00e9(x) \u00e9.\u00e9(y) \u2014(z)",
      "192.168.0.1 10.0.0.256 fe80::1ff:fe23:4567:890a 2001:db8::1 ::1 01-23-45-67-89-ab",
      "00:11:22:33:44:55:66:77 0123.4567.89ab.cdef 123e4567-e89b-12d3-a456-426614174000",
      "https://example.com/a?b=c&d=(e) file:///tmp/x ws://h wss://h:1/p http:/no",
      "/usr/lib/python3.so -/a-/b- x/y/z //double/ ./rel/ /",
      "b'bytes' b\"x\" '''tri'ple''' \"\"\"doc\"\"\" 'it\\'s' \\'no' \"open",
      "a<b c>d<e f <g>h < >",
      "<<<<<<<<<<",
      ">>>><",
      "0x 0xff 0XFF 1. .5 1.2.3 12j 1e5 1e 1e+ -1 --1 a1 1a _1",
      "True False None TrueX xNone None_ (True) True.x( ...... ..",
      "f(g(h(i()))) [[[{{{}}}]]] ()(()) a.b.c(d) .(x) ().()",
      "line one\nline 'two\n' three\n\"\n\" x=1\ny=2\n",
  };
  for (const char* sample : samples) expect_same_matches(sample, sample);
}

TEST(ReprMatches, SameAsTheCompiledPatternsOnRealFiles) {
  // Every small fixture (source, JSON, logs, documents, reprs), by itself and
  // joined into one long line.
  std::string line;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(VORN_FIXTURES)) {
    // Files of exactly 64 KiB are still taken; larger ones are skipped.
    if (!entry.is_regular_file() || entry.file_size() > 64 * 1024) continue;
    std::string content = read_file(entry.path());
    expect_same_matches(content, entry.path().string());
    // Done after the file was compared as it is, because this changes the content in place.
    // Without newlines the joined text is one line.
    for (char& c : content)
      if (c == '\n') c = ' ';
    line += content;
    line += ' ';
    ++files;
    if (HasFatalFailure()) return;
  }
  // A wrong or nearly empty fixture folder would otherwise pass with little compared.
  EXPECT_GT(files, 100u);
  expect_same_matches(line, "the fixtures as one line");
}

TEST(ReprMatches, SameAsTheCompiledPatternsOnRandomText) {
  // Text of the pieces the patterns are made of, in random order.
  const char* pieces[] = {"a",  "Z",  "0",  "9",  "f",  "x",  "_",  ".",  "..", "...", "(",    ")",  "[",
                          "]",  "{",  "}",  "<",  ">",  "=",  "\"", "'",  "'''", "\\", "/",    "-",  "+",
                          ":",  "::", " ",  "\n", "e",  "j",  "b",  "True", "None", "False", "http://",
                          "\u00e9", "\u2014", "\u4e2d", "0x", "1.2", "ab:cd"};
  // The fixed seed gives the same texts on each run, so a failing round can be repeated.
  std::uint64_t seed = 12345;
  auto next = [&seed] {
    // The unsigned product wraps modulo 2^64, as this kind of generator needs. Its low bits repeat
    // after short periods, so the shift by 33 keeps only the top 31.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>(seed >> 33);
  };
  for (int round = 0; round < 1500; ++round) {
    std::string text;
    // From 1 to 60 pieces, never an empty text.
    const std::size_t length = 1 + next() % 60;
    for (std::size_t i = 0; i < length; ++i) text += pieces[next() % std::size(pieces)];
    // The text is its own label, so a failure shows the subject that caused it.
    expect_same_matches(text, text);
    if (HasFatalFailure()) return;
  }
}

TEST(ReprMatches, TextThatIsNotUtf8HasNoMatches) {
  const std::string bad = "foo(1) \xff x=1 <a>";
  expect_same_matches(bad, "invalid UTF-8");
  // Asserted without the reference, which could agree by being wrong in the same way. Even foo(1),
  // which stands before the bad byte, is not reported.
  ReprMatchIter it(3, bad);
  EXPECT_FALSE(it.next());
}

// Asks for a stop at every poll, so the first time a search asks is enough to interrupt it.
bool stop_now(void*) { return true; }

TEST(ReprMatches, AskForCtrlCOnALongLine) {
  // Lines of 8 MB: a search that finds nothing goes a stretch at a time, and
  // many matches are taken a batch at a time, asking between.
  struct Case {
    std::size_t pattern;
    std::string line;
  };
  const Case cases[] = {
      {1, std::string(8u << 20, '=')},
      {2, std::string(8u << 20, 'a')},
      {2, std::string(8u << 20, '(')},
      {3, std::string(8u << 20, 'a')},
      {3, std::string(8u << 20, '(')},
  };
  for (const Case& c : cases) {
    // Installed before the search starts and removed at the end of each round, so every case has
    // its own scope.
    interrupt::Scope scope(&stop_now, nullptr);
    ReprMatchIter it(c.pattern, c.line);
    // The exception may come from the first next() or from a later one. A loop that runs to its
    // end without asking fails the test.
    EXPECT_THROW(
        {
          while (it.next()) {
          }
        },
        interrupt::Interrupted)
        << c.pattern << " " << c.line[0];
  }
}

}  // namespace
}  // namespace vorn::highlighter
