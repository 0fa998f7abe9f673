// Grammar highlighting with the memo of lines: a sequence of lines drawn from
// a few (so that lines come again, in the same states and in others), under
// one of a few grammars, comes out line by line as a tokenizer that scans
// every line gives it: the same tokens and scopes, the same lines cut short
// and the same stack after each.
//
// Input: a language byte, a byte choosing the memo's bound (small ones are
// forgotten again and again), then lines up to a NUL byte, then one byte per
// line fed: which of the lines (or, past them, a new document). Without a
// NUL, the lines are fed in order twice.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn/textmate/grammar.h"
#include "vorn/textmate/tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  static const char* const LANGUAGES[] = {"cpp", "markdown", "python", "shell", "html", "rust", "javascript", "diff"};
  const char* language = LANGUAGES[in.byte() % std::size(LANGUAGES)];
  static const std::size_t BOUNDS[] = {256, 4096, vorn::textmate::LINE_MEMO_BYTES};
  const std::size_t bound = BOUNDS[in.byte() % std::size(BOUNDS)];
  namespace tm = vorn::textmate;
  const tm::Registry& registry = tm::Registry::builtin();
  const tm::GrammarInfo* info = registry.find_by_token(language);
  auto grammar = registry.grammar(info ? *info : registry.plain_text());
  if (!grammar) return 0;

  std::string_view rest = in.rest();
  const std::size_t nul = rest.find('\0');
  std::string_view text = rest.substr(0, nul);
  std::vector<std::string_view> pool;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    pool.push_back(text.substr(0, nl == std::string_view::npos ? text.size() : nl + 1));
    text.remove_prefix(pool.back().size());
  }
  if (pool.empty()) return 0;
  std::vector<int> order;  // -1: a new document
  if (nul == std::string_view::npos) {
    for (int pass = 0; pass < 2; ++pass)
      for (std::size_t i = 0; i < pool.size(); ++i) order.push_back(static_cast<int>(i));
  } else {
    for (char c : rest.substr(nul + 1)) {
      const std::size_t pick = static_cast<unsigned char>(c) % (pool.size() + 1);
      order.push_back(pick == pool.size() ? -1 : static_cast<int>(pick));
    }
  }

  tm::Tokenizer memo(**grammar), plain(**grammar);
  memo.set_line_memo(true, bound);
  plain.set_line_memo(false);
  for (int pick : order) {
    if (pick < 0) {
      memo.restart();
      plain.restart();
      continue;
    }
    const std::string_view line = pool[static_cast<std::size_t>(pick)];
    const std::vector<tm::Token> got = memo.tokenize_line(line);
    const std::vector<tm::Token>& want = plain.tokenize_line(line);
    FUZZ_CHECK(got.size() == want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      FUZZ_CHECK(got[i].start == want[i].start && got[i].end == want[i].end);
      FUZZ_CHECK(memo.scope_text(got[i].scopes) == plain.scope_text(want[i].scopes));
    }
    FUZZ_CHECK(memo.last_line_truncated() == plain.last_line_truncated());
    FUZZ_CHECK(memo.stack_depth() == plain.stack_depth());
  }
  return 0;
}
