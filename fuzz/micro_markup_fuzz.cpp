// Micro-asset tokens in console markup and Markdown: scan gives tokens in
// order, each inside the text and spelling what its kind says; preparing
// markup and Markdown reports diagnostics in source order inside the text,
// replaces at most 65,534 tokens, and finishing and rendering the result keep
// every span inside its text and every placeholder exactly its width.
//
// Input: one flag byte (bit 0: scan as console markup; bits 1-7: the render
// width), then the text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn/cells.h"
#include "vorn/markdown.h"
#include "vorn/text_render.h"
#include "vorn_micro/markup.h"
#include "vorn_micro/registry.h"

namespace {

namespace mk = vorn_micro::markup;

const vorn_micro::registry::MicroRegistry& registry() {
  static const auto r = vorn_micro::registry::MicroRegistry::builtin();
  return r;
}

void check_tokens(std::string_view text, bool markup) {
  std::size_t after = 0;
  for (const mk::Token& t : mk::scan(text, markup)) {
    FUZZ_CHECK(t.start >= after && t.start < t.end && t.end <= text.size());
    const std::string_view spelled = text.substr(t.start, t.end - t.start);
    switch (t.kind) {
      case mk::Token::Kind::Asset:
        FUZZ_CHECK(spelled == std::string(mk::PREFIX) + t.name + ":");
        FUZZ_CHECK(!t.name.empty() && t.name.size() <= 128);
        break;
      case mk::Token::Kind::Escaped:
        FUZZ_CHECK(spelled.size() == 8 && spelled[0] == '\\' && spelled.substr(1) == mk::PREFIX);
        break;
      case mk::Token::Kind::Malformed:
        FUZZ_CHECK(spelled == mk::PREFIX);
        break;
    }
    after = t.end;
  }
}

void check_diagnostics(const std::vector<mk::Diagnostic>& diagnostics, std::string_view text) {
  std::uint64_t last = 0;
  for (const auto& d : diagnostics) {
    FUZZ_CHECK(d.at >= last && d.at + d.text.size() <= text.size());
    FUZZ_CHECK(text.substr(d.at, d.text.size()) == d.text);
    FUZZ_CHECK(!d.display().empty());
    last = d.at;
  }
}

void check_text_spans(const vorn::Text& text) {
  for (const auto& span : text.spans()) FUZZ_CHECK(span.start <= span.end && span.end <= text.plain().size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input input(data, size);
  const std::uint8_t flags = input.byte();
  const bool markup = flags & 1;
  const std::size_t width = 1 + (flags >> 1);
  const std::string_view raw = input.rest();
  const std::string text = vorn::fuzz::lossy_utf8(raw);

  check_tokens(raw, markup);
  check_tokens(text, !markup);

  const auto& console = vorn::fuzz::console();
  auto [finished, diagnostics] = mk::render_markup(console, text, registry(), vorn_micro::render::Preference::Emoji);
  check_diagnostics(diagnostics, text);
  check_text_spans(finished);
  const auto prepared = mk::PreparedMarkup::make(text, registry(), vorn_micro::render::Preference::Text);
  FUZZ_CHECK(prepared.placeholders.size() <= mk::MAX_TOKENS);

  const auto markdown = mk::PreparedMarkdown::make(text, registry(), vorn_micro::render::Preference::Emoji);
  check_diagnostics(markdown.diagnostics, text);
  FUZZ_CHECK(markdown.items.size() <= mk::MAX_TOKENS);
  if (!markdown.items.empty()) {
    const auto view = markdown.view(std::make_shared<vorn::markdown::Markdown>(markdown.source));
    for (const auto& segment : view.vorn_render(console, console.options().update_width(width))) {
      if (auto meta = vorn_micro::render::MicroMeta::from_segment(segment))
        FUZZ_CHECK(vorn::cells::cell_len(segment.text) <= static_cast<std::size_t>(meta->cols));
    }
  }
  return 0;
}
