// Grammar highlighting: each line of any text, under one of a few grammars, is
// covered by its tokens in order, from its first byte to its last, and the rule
// stack carried between lines stays within its bound. Lines come out the
// same with the patterns' ASCII forms and their PCRE2 forms (by its
// interpreter, and by its JIT, from the first use; on a line holding
// characters outside ASCII, on the line written wide), as with their UTF-8
// forms alone, up to a line that any of them
// cuts at the engine's retry limit (the forms are different programs, which
// may take a different number of retries to the same result, so one may cut
// a line the other does not, or cut it at another place): that line and the
// states after it may differ, so from it on nothing is compared.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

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
  tokenizer.set_pcre_forms(true, tm::PcreEngine::INTERPRETER);
  tm::Tokenizer jit(**grammar);
  jit.set_pcre_forms(true, tm::PcreEngine::JIT);
  tm::Tokenizer utf8_only(**grammar);
  utf8_only.set_ascii_forms(false);
  std::string_view rest = in.rest();
  bool compare = true;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl == std::string_view::npos ? rest.size() : nl + 1);
    rest.remove_prefix(line.size());
    std::uint32_t at = 0;
    const std::vector<tm::Token>& tokens = tokenizer.tokenize_line(line);
    for (const tm::Token& token : tokens) {
      FUZZ_CHECK(token.start == at && token.start < token.end);
      at = token.end;
    }
    FUZZ_CHECK(at == line.size());
    FUZZ_CHECK(tokenizer.stack_depth() <= tm::MAX_STACK_DEPTH);
    const std::vector<tm::Token>& others = utf8_only.tokenize_line(line);
    const std::vector<tm::Token>& jitted = jit.tokenize_line(line);
    if (!compare) continue;
    if (tokenizer.last_line_truncated() || utf8_only.last_line_truncated() || jit.last_line_truncated()) {
      compare = false;
      continue;
    }
    for (const auto* way : {&tokens, &jitted}) {
      const tm::Tokenizer& by = way == &tokens ? tokenizer : jit;
      FUZZ_CHECK(others.size() == way->size());
      for (std::size_t i = 0; i < way->size() && i < others.size(); ++i)
        FUZZ_CHECK((*way)[i].start == others[i].start && (*way)[i].end == others[i].end &&
                   by.scope_text((*way)[i].scopes) == utf8_only.scope_text(others[i].scopes));
      FUZZ_CHECK(by.stack_depth() == utf8_only.stack_depth());
    }
  }
  return 0;
}
