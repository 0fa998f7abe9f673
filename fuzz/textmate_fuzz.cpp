// Grammar highlighting: each line of any text, under one of a few grammars, is
// covered by its tokens in order, from its first byte to its last, and the rule
// stack carried between lines stays within its bound.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "vorn/textmate/grammar.h"
#include "vorn/textmate/tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  static const char* const LANGUAGES[] = {"python", "javascript", "json", "markdown", "cpp", "html", "rust", "shell"};
  const char* language = LANGUAGES[in.byte() % std::size(LANGUAGES)];
  namespace tm = vorn::textmate;
  const tm::Registry& registry = tm::Registry::builtin();
  const tm::GrammarInfo* info = registry.find_by_token(language);
  auto grammar = registry.grammar(info ? *info : registry.plain_text());
  if (!grammar) return 0;

  tm::Tokenizer tokenizer(**grammar);
  std::string_view rest = in.rest();
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl == std::string_view::npos ? rest.size() : nl + 1);
    rest.remove_prefix(line.size());
    std::uint32_t at = 0;
    for (const tm::Token& token : tokenizer.tokenize_line(line)) {
      FUZZ_CHECK(token.start == at && token.start < token.end);
      at = token.end;
    }
    FUZZ_CHECK(at == line.size());
    FUZZ_CHECK(tokenizer.stack_depth() <= tm::MAX_STACK_DEPTH);
  }
  return 0;
}
