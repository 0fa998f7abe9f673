// Guessing a file's language from its name and "#!" line: whatever the bytes,
// the answer is a bundled grammar's name (one the highlighter finds again by
// that name), the same on every call, and the "#!" line alone is read. The
// input is a file name, a NUL, then the text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn/syntax/file_language.h"
#include "vorn/textmate/grammar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  const std::string_view name = input.substr(0, cut);
  const std::string_view text = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  const vorn::textmate::Registry& registry = vorn::textmate::Registry::builtin();
  for (const std::optional<std::string>& found :
       {vorn::syntax::language_for_file_name(name), vorn::syntax::language_for_whole_name(name),
        vorn::syntax::language_for_shebang(text), vorn::syntax::language_for_file(name, text)}) {
    if (!found) continue;
    const vorn::textmate::GrammarInfo* g = registry.find_by_token(*found);
    FUZZ_CHECK(g != nullptr && g->name == *found && g != &registry.plain_text());
  }
  FUZZ_CHECK(vorn::syntax::language_for_file(name, text) == vorn::syntax::language_for_file(name, text));
  // Only the first line counts.
  const std::size_t line_end = text.find('\n');
  if (line_end != std::string_view::npos)
    FUZZ_CHECK(vorn::syntax::language_for_shebang(text) == vorn::syntax::language_for_shebang(text.substr(0, line_end)));
  return 0;
}
