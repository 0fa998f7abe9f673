// Code blocks drawn one after another in a document, as the program draws
// them (streamed, coloured).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn/markdown.h"
#include "vorn/syntax/grammar_adapter.h"

namespace vorn::markdown::code_blocks_test {
namespace {

struct Fence {
  const char* language;
  const char* code;
};

std::string fenced(const Fence& f) { return std::string("```") + f.language + "\n" + f.code + "```\n"; }

// The built-in highlighter's answers handed over whole, as any other
// highlighter's are.
class Forwarding final : public CodeHighlighter {
 public:
  Result<HighlightedCode, HighlightError> highlight(std::string_view code, std::string_view language,
                                                    std::string_view theme) const override {
    return builtin().highlight(code, language, theme);
  }
  std::string default_theme() const override { return builtin().default_theme(); }
  std::vector<std::string> themes() const override { return builtin().themes(); }
  std::vector<std::string> languages() const override { return builtin().languages(); }
  std::optional<std::string> language_for_path(std::string_view path) const override {
    return builtin().language_for_path(path);
  }
  std::optional<Style> token_style(std::string_view theme, std::string_view token) const override {
    return builtin().token_style(theme, token);
  }

 private:
  static const CodeHighlighter& builtin() { return *syntax::GrammarHighlighter::shared(); }
};

// The document as the program writes it to a terminal of `colors`, with the
// built-in highlighter or `highlighter`.
std::string drawn(const std::string& source, const std::optional<std::string>& theme, ColorSystem colors,
                  std::shared_ptr<const CodeHighlighter> highlighter = nullptr) {
  const Console console = vorn::testing::detached_console(60, colors);
  MarkdownOptions options;
  options.code_theme = theme;
  options.highlighter = std::move(highlighter);
  return console.render_to_string(Markdown(source, options));
}

// The same, on a thread that has drawn nothing before.
std::string drawn_alone(const std::string& source, const std::optional<std::string>& theme, ColorSystem colors) {
  std::string out;
  std::thread([&] { out = drawn(source, theme, colors); }).join();
  return out;
}

// Each block of a document whose blocks follow one another in one language,
// take turns in many, and leave a string or comment open at their end, draws
// as it does alone on a thread that drew nothing else: whatever theme and
// colours the documents before were drawn in. In truecolor (where the
// built-in highlighter fits no palette) the document draws as it does from
// the same highlighting handed over whole.
TEST(MarkdownCodeBlocks, EachDrawsAsItDoesAlone) {
  const std::vector<Fence> fences = {
      {"js", "const s = `a template left open\nstill in it\n"},
      {"js", "let x = 1;  // no string here\n"},
      {"mjs", "/* a comment left open\n"},
      {"cjs", "module.exports = { a: 'b' };\n"},
      {"python", "s = '''open\n"},
      {"bash", "echo \"open\n"},
      {"cpp", "/* open\nint x;\n"},
      {"c++", "int main() { return 0; }\n"},
      {"json", "{\"a\": \"open\n"},
      {"powershell", "$x = @\"\nhere\n"},
      {"rust", "fn f() { let s = \"x\"; }\n"},
      {"go", "var s = `raw\n"},
      {"ruby", "x = <<~EOS\n  text\n"},
      {"python", "x = 1  # back after ten others\n"},
      {"bash", "ls -l | wc -l\n"},
      {"js", "f('s');\n"},
      {"go", "func main() {}\n"},
      {"", "plain text\n"},
      {"js", "`\n"},
  };
  struct Look {
    std::optional<std::string> theme;
    ColorSystem colors;
  };
  const std::vector<Look> looks = {{std::nullopt, ColorSystem::Truecolor},
                                   {"monokai", ColorSystem::Truecolor},
                                   {std::nullopt, ColorSystem::EightBit},
                                   {"ansi_dark", ColorSystem::Standard},
                                   {std::nullopt, ColorSystem::Truecolor}};
  std::string document;
  for (const Fence& f : fences) document += (document.empty() ? "" : "\n") + fenced(f);
  for (const Look& look : looks) {
    SCOPED_TRACE(look.theme.value_or("default") + " in " + std::to_string(static_cast<int>(look.colors)));
    // The blocks drawn alone, and the document's blank lines between them.
    std::string expected;
    for (const Fence& f : fences) {
      if (!expected.empty()) expected += "\n\n";
      std::string alone = drawn_alone(fenced(f), look.theme, look.colors);
      while (!alone.empty() && alone.back() == '\n') alone.pop_back();
      expected += alone;
    }
    std::string whole = drawn(document, look.theme, look.colors);
    while (!whole.empty() && whole.back() == '\n') whole.pop_back();
    EXPECT_EQ(whole, expected);
    // And again once every language's highlighter has been used.
    std::string again = drawn(document, look.theme, look.colors);
    while (!again.empty() && again.back() == '\n') again.pop_back();
    EXPECT_EQ(again, expected);
    EXPECT_NE(expected.find("\x1b["), std::string::npos);
    if (look.colors == ColorSystem::Truecolor) {
      std::string handed = drawn(document, look.theme, look.colors, std::make_shared<Forwarding>());
      while (!handed.empty() && handed.back() == '\n') handed.pop_back();
      EXPECT_EQ(handed, expected);
    }
  }
}

}  // namespace
}  // namespace vorn::markdown::code_blocks_test
