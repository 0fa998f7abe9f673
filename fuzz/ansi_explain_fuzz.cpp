// Explanations of terminal output: the tokens cover the text in order without
// gaps, the compact token list reads as the explanation token for token, the
// view draws the same from either, and what it draws holds no ESC or other
// control a terminal would obey. The first byte chooses the view's options.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn/utf8.h"
#include "vorn_ext/ansi_explain.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  using namespace vorn_ext::ansi_explain;
  const std::uint8_t flags = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  const Explanation explanation = explain(input);
  const TokenList list(input);
  FUZZ_CHECK(list.size() == explanation.tokens.size());
  FUZZ_CHECK(list.visible_text() == explanation.visible_text);
  std::size_t at = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Spanned token = list.at(i);
    FUZZ_CHECK(token == explanation.tokens[i]);
    FUZZ_CHECK(token.start == at && token.len > 0);
    at += token.len;
  }

  ExplanationView from_list(list), from_explanation(explanation);
  for (ExplanationView* view : {&from_list, &from_explanation}) {
    view->escapes_only((flags & 1) != 0)
        .mode((flags & 2) != 0 ? ExplanationView::Mode::Inline : ExplanationView::Mode::Table)
        .show_visible((flags & 4) != 0)
        .raw_width(flags >> 3);
  }
  const vorn::Console& console = vorn::fuzz::console();
  const vorn::ConsoleOptions options = console.options().update_width(20 + flags % 60);
  const std::vector<vorn::Segment> drawn = from_list.vorn_render(console, options);
  FUZZ_CHECK(drawn == from_explanation.vorn_render(console, options));
  for (const vorn::Segment& s : drawn) {
    FUZZ_CHECK(!s.control && vorn::utf8::terminal_safe_prefix(s.text) == s.text.size());
  }
  return 0;
}
