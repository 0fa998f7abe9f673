// The style of a scope stack as the theme finds it (only the items that can
// match are tried) against trying every item in order, over every embedded
// theme and the stacks of real files in many languages.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "samples.h"
#include "vorn/textmate/bundle.h"
#include "vorn/textmate/grammar.h"
#include "vorn/textmate/theme.h"
#include "vorn/textmate/tokenizer.h"

namespace vorn::textmate {
namespace {

// Every item tried on the whole stack; each property from the best-scoring
// item that sets it, a later one winning a tie.
TokenStyle every_item_style(const Theme& theme, ScopePath path) {
  SelectorScore best_fg = 0, best_bg = 0, best_font = 0;
  TokenStyle out;
  if (theme.settings().foreground) out.foreground = *theme.settings().foreground;
  if (theme.settings().background) out.background = *theme.settings().background;
  for (const ThemeItem& item : theme.items()) {
    auto m = item.selector.match(path);
    if (!m) continue;
    if (item.style.foreground && m->score >= best_fg) {
      best_fg = m->score;
      out.foreground = *item.style.foreground;
    }
    if (item.style.background && m->score >= best_bg) {
      best_bg = m->score;
      out.background = *item.style.background;
    }
    if (item.style.font_style && m->score >= best_font) {
      best_font = m->score;
      out.font_style = *item.style.font_style;
    }
  }
  return out;
}

// The distinct scope stacks of the sample files, each under its grammar.
std::set<std::vector<std::string>> sample_stacks() {
  std::set<std::vector<std::string>> stacks;
  const Registry& reg = Registry::builtin();
  for (const auto& path : testing_samples::sample_files()) {
    const GrammarInfo* info = reg.find_by_extension(path.extension().string().substr(1));
    if (!info) continue;
    auto grammar = reg.grammar(*info);
    if (!grammar.ok()) continue;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    Tokenizer tk(*grammar.value());
    std::vector<std::string_view> names;
    std::istringstream lines(text.str());
    std::string line;
    while (std::getline(lines, line)) {
      line += '\n';
      for (const Token& t : tk.tokenize_line(line)) {
        tk.scope_names(t.scopes, names);
        stacks.emplace(names.begin(), names.end());
      }
    }
  }
  return stacks;
}

std::vector<std::string_view> views(const std::vector<std::string>& stack) {
  return {stack.begin(), stack.end()};
}

TEST(TextmateThemeLookup, SameStyleAsEveryItemTriedOverRealStacks) {
  std::set<std::vector<std::string>> stacks = sample_stacks();
  ASSERT_GT(stacks.size(), 1000u);
  // Stacks past the sizes kept on hand: deep runs of one name, many kinds of
  // scope (more first segments than are looked up one by one), and the two
  // mixed with the real ones.
  std::vector<std::vector<std::string>> extra;
  for (const std::vector<std::string>& s : stacks) {
    if (extra.size() >= 200) break;
    std::vector<std::string> deep(s.begin(), s.end() - 1);
    for (int i = 0; i < 70; ++i) deep.push_back("meta.preprocessor.macro.cpp");
    deep.push_back(s.back());
    extra.push_back(deep);
    std::vector<std::string> wide(s.begin(), s.end() - 1);
    for (int i = 0; i < 40; ++i) wide.push_back("kind" + std::to_string(i) + ".x");
    wide.push_back(s.back());
    extra.push_back(wide);
  }
  extra.push_back({});
  extra.push_back({"source.cpp"});
  const Bundle& bundle = embedded_bundle();
  ASSERT_FALSE(bundle.themes.empty());
  for (const BundleTheme& t : bundle.themes) {
    auto theme = Theme::from_bundle_json(t.payload);
    ASSERT_TRUE(theme.ok()) << t.name;
    int wrong = 0;
    auto check = [&](const std::vector<std::string>& stack) {
      const std::vector<std::string_view> path = views(stack);
      if (theme.value().style_for(path) == every_item_style(theme.value(), path)) return;
      if (++wrong > 5) return;
      std::string text;
      for (const std::string& s : stack) text += s + " ";
      ADD_FAILURE() << t.name << ": " << text;
    };
    for (const std::vector<std::string>& s : stacks) check(s);
    for (const std::vector<std::string>& s : extra) check(s);
    EXPECT_EQ(wrong, 0) << t.name;
  }
}

// Names no item's selector names change no style, over every embedded theme
// and the real stacks (and deep runs of one name on top of them): one on top
// leaves the style of the stack under it, and a stack of no more than 255
// names has the style of its named names alone. The theme does name some of
// the names on top and leaves others.
TEST(TextmateThemeLookup, NamesNoItemNamesChangeNoStyle) {
  const std::set<std::vector<std::string>> stacks = sample_stacks();
  const Bundle& bundle = embedded_bundle();
  for (const BundleTheme& t : bundle.themes) {
    auto theme = Theme::from_bundle_json(t.payload);
    ASSERT_TRUE(theme.ok()) << t.name;
    const Theme& th = theme.value();
    std::size_t named = 0, unnamed = 0;
    int wrong = 0;
    auto fail = [&](const char* what, const std::vector<std::string>& stack) {
      if (++wrong > 5) return;
      std::string text;
      for (const std::string& s : stack) text += s + " ";
      ADD_FAILURE() << t.name << ", " << what << ": " << text;
    };
    auto check = [&](const std::vector<std::string>& stack) {
      if (stack.empty()) return;
      const std::vector<std::string_view> path = views(stack);
      std::vector<std::string_view> reduced;
      for (const std::string_view name : path)
        if (th.names(name)) reduced.push_back(name);
      if (stack.size() <= 255 && th.style_for(path) != th.style_for(reduced)) fail("named names alone", stack);
      if (th.names(stack.back())) {
        ++named;
        return;
      }
      ++unnamed;
      const std::span<const std::string_view> under(path.data(), path.size() - 1);
      if (th.style_for(path) != th.style_for(under)) fail("the stack under it", stack);
    };
    std::size_t seen = 0;
    for (const std::vector<std::string>& s : stacks) {
      check(s);
      if (seen++ % 4 != 0) continue;  // the longer forms of a quarter of them
      std::vector<std::string> deep = s;
      for (int i = 0; i < 70; ++i) deep.push_back(s.back());
      check(deep);
      // Unnamed names between named ones.
      std::vector<std::string> mixed;
      for (const std::string& name : s) {
        mixed.push_back(name);
        mixed.push_back("unnamed.by.any.theme");
      }
      check(mixed);
    }
    EXPECT_EQ(wrong, 0) << t.name;
    EXPECT_GT(named, 0u) << t.name;
    EXPECT_GT(unnamed, 0u) << t.name;
  }
}

TEST(TextmateThemeLookup, NamesMatchesAnyPartOfAnyPath) {
  // Parts of parent paths, of exclusions and of groups count as much as the
  // innermost part of a path; a part names a scope it is a prefix of by whole
  // segments, "*" standing for any one segment.
  auto theme = Theme::from_bundle_json(R"json({"name":"t","fg":"#010101","bg":"#020202","rules":[
    ["meta.block string","#100000","",""],
    ["keyword - comment.line","#200000","",""],
    ["(entity.name, support) & variable","#300000","",""],
    ["*.quoted.double","#400000","",""]
  ]})json");
  ASSERT_TRUE(theme.ok());
  const std::pair<const char*, bool> cases[] = {
      {"meta.block.cpp", true},     {"meta.blocks", false},        {"meta", false},
      {"string.quoted", true},      {"keyword.control", true},     {"comment.line.double-slash", true},
      {"comment.block", false},     {"entity.name.function", true}, {"support.type", true},
      {"variable.other", true},     {"string.quoted.double", true}, {"markup.quoted.double.x", true},
      {"markup.quoted.single", false}, {"source.cpp", false},
  };
  for (const auto& [scope, named] : cases) EXPECT_EQ(theme.value().names(scope), named) << scope;
}

// A highlighter gives each token the style the theme finds for its whole
// stack, over every embedded theme and the sample files.
TEST(TextmateThemeLookup, HighlightedPiecesHaveTheirStacksStyles) {
  const Registry& reg = Registry::builtin();
  const Bundle& bundle = embedded_bundle();
  for (const BundleTheme& t : bundle.themes) {
    auto theme = Theme::from_bundle_json(t.payload);
    ASSERT_TRUE(theme.ok()) << t.name;
    int wrong = 0;
    for (const auto& path : testing_samples::sample_files()) {
      const GrammarInfo* info = reg.find_by_extension(path.extension().string().substr(1));
      if (!info) continue;
      auto grammar = reg.grammar(*info);
      if (!grammar.ok()) continue;
      std::ifstream in(path, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      Tokenizer tk(*grammar.value());
      LineHighlighter hl(*grammar.value(), theme.value());
      std::vector<std::string_view> names;
      std::istringstream lines(text.str());
      std::string line;
      while (std::getline(lines, line) && wrong <= 5) {
        line += '\n';
        const std::vector<Token> tokens = tk.tokenize_line(line);
        const std::vector<LineHighlighter::Piece>& pieces = hl.highlight_line(line);
        std::size_t p = 0;
        for (const Token& token : tokens) {
          while (p < pieces.size() && pieces[p].end <= token.start) ++p;
          ASSERT_LT(p, pieces.size()) << path;
          tk.scope_names(token.scopes, names);
          if (pieces[p].style == theme.value().style_for(names)) continue;
          ++wrong;
          ADD_FAILURE() << t.name << ": " << tk.scope_text(token.scopes) << " in " << path;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << t.name;
  }
}

TEST(TextmateThemeLookup, PrecedenceKeptAmongItemsOfDifferentHeads) {
  // Items needing different heads, items needing none (exclusions alone, a
  // "*" part, a group) and one item needing two heads, interleaved so that a
  // tie is won by the later item whichever list it comes from.
  auto theme = Theme::from_bundle_json(R"json({"name":"t","fg":"#010101","bg":"#020202","rules":[
    ["string","#100000","",""],
    ["- comment","#200000","",""],
    ["meta string","#300000","","bold"],
    ["(string)","#400000","",""],
    ["keyword, string","#500000","",""],
    ["*.quoted","","#600000",""],
    ["string.quoted","","","italic"],
    ["source string","#700000","",""]
  ]})json");
  ASSERT_TRUE(theme.ok());
  const char* stacks[] = {
      "source.c string.quoted.double",
      "source.c meta.block string.quoted",
      "source.c keyword.control",
      "source.c comment.line",
      "source.c meta.block",
      "string",
      "meta string.quoted meta",
  };
  for (const char* text : stacks) {
    std::vector<std::string> stack;
    std::istringstream words(text);
    for (std::string w; words >> w;) stack.push_back(w);
    const std::vector<std::string_view> path = views(stack);
    EXPECT_EQ(theme.value().style_for(path), every_item_style(theme.value(), path)) << text;
  }
  std::vector<std::string> s = {"source.c", "string.quoted"};
  const std::vector<std::string_view> path = views(s);
  // "source string" outranks "string" by its parent part; "*.quoted" alone
  // sets a background; "string.quoted" alone sets the font ("meta string" needs a meta).
  EXPECT_EQ(theme.value().style_for(path).foreground, (Rgba{0x70, 0, 0, 0xff}));
  EXPECT_EQ(theme.value().style_for(path).background, (Rgba{0x60, 0, 0, 0xff}));
  EXPECT_EQ(theme.value().style_for(path).font_style, font::ITALIC);
}

}  // namespace
}  // namespace vorn::textmate
