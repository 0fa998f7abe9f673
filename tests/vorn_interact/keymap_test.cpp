/*
 * Checks the path from a written key list to the action a key press triggers. Text is parsed into
 * keys, keys are declared for actions in a keymap, and a lookup weighs three sources: local
 * rebinds first, then process-wide installed overrides, then the declared keys. A stronger source
 * replaces an action's weaker keys altogether, and a key claimed by two actions goes to the
 * stronger claim, or to the earlier declaration when they are equal. Merging keymaps, the
 * viewport's default bindings and the default theme are checked as well.
 */
#include "vorn_interact/keymap.h"

#include <gtest/gtest.h>


#include "vorn_interact/components/theme.h"
#include "vorn_interact/viewport.h"

namespace vorn_interact::keymap {
namespace {

// The parse result is dereferenced unchecked, so a caller must pass a valid key name.
Key k(std::string_view name) { return *Key::parse(name); }

std::vector<std::string> names(const std::vector<Key>& keys) {
  std::vector<std::string> out;
  for (const Key& key : keys) out.push_back(key.to_string());
  return out;
}

// Installed overrides are process-wide: each test that sets them clears them.
struct InstalledGuard {
  explicit InstalledGuard(KeyOverrides overrides) { install(std::move(overrides)); }
  // Clearing in the destructor also covers a failed ASSERT, which returns from the test early and
  // would otherwise leave the overrides in place for the next one.
  ~InstalledGuard() { install(std::nullopt); }
};

TEST(KeyList, Parsing) {
  using V = std::vector<std::string>;
  // Commas and white space separate names, the ideographic space U+3000 included. Quotes let a
  // separator be a key itself: "," in quotes is the comma key, and a quoted "ctrl+ " means
  // ctrl+space. Blank text is an empty list, not an error.
  const std::vector<std::pair<std::string_view, V>> ok = {
      {"up, down  \",\" 'q'", {"up", "down", ",", "q"}},
      {"", {}},
      {" \t\u3000 ", {}},
      {"alt+right ctrl+pagedown", {"alt+right", "ctrl+pagedown"}},
      {"\"ctrl+ \"", {"ctrl+space"}},
      {"a\"b", {}},  // a quote inside a name is a character: the name fails below
  };
  for (const auto& [text, expected] : ok) {
    const auto keys = try_keys(text);
    // This row is the one expected to fail; its empty list is not compared.
    if (text == "a\"b") {
      ASSERT_FALSE(keys.ok());
      EXPECT_EQ(keys.error(), "a\"b");
      continue;
    }
    ASSERT_TRUE(keys.ok()) << text;
    EXPECT_EQ(names(keys.value()), expected) << text;
  }
  // The error carries the offending piece of the input, not a message: an unclosed quote runs to
  // the end of the text, surrounding blanks are trimmed from the empty quotes, and a bad name is
  // cut out from its valid neighbours.
  const std::vector<std::pair<std::string_view, std::string_view>> bad = {
      {"\"abc", "\"abc"}, {" ''  ", "''"}, {", ,", ", ,"}, {"up hyper+x down", "hyper+x"},
  };
  for (const auto& [text, offending] : bad) {
    const auto keys = try_keys(text);
    ASSERT_FALSE(keys.ok()) << text;
    EXPECT_EQ(keys.error(), offending) << text;
  }
}

TEST(Keymap, BindAddsOrReplacesInPlace) {
  Keymap map("select");
  map.bind("pick", keys("enter"), "pick it").bind("quit", keys("q"), "quit");
  // Binding a known action again swaps its keys and description but keeps its slot, which matters
  // because declaration order settles ties.
  map.bind("pick", keys("space"), "choose");
  ASSERT_EQ(map.declared().size(), 2u);
  EXPECT_EQ(map.declared()[0].action, "pick");
  EXPECT_EQ(map.declared()[0].description, "choose");
  EXPECT_EQ(names(map.declared()[0].keys), std::vector<std::string>{"space"});
  EXPECT_EQ(map.declared()[0].id(), "select.pick");
  EXPECT_EQ(map.declared()[1].context, "select");
  EXPECT_EQ(Binding("c", "a", keys("up k ctrl+x"), "").keys_label(), "up/k/ctrl+x");
}

TEST(Keymap, LookupsAndPrecedence) {
  Keymap map("select");
  map.bind("pick", keys("enter"), "").bind("preview", keys("p"), "").bind("quit", keys("q"), "")
      .bind("close", keys("q"), "");
  EXPECT_EQ(map.action(k("q")), "quit");  // the first declared wins a tie
  EXPECT_FALSE(map.action(k("x")).has_value());
  EXPECT_FALSE(map.is(k("q"), "nothing"));
  // The rebind outranks the declared enter of "pick", so enter moves to "preview" and "pick" is
  // left with no keys at all. The declared p of "preview" stops working too.
  map.rebind("preview", keys("enter"));
  EXPECT_EQ(map.action(k("enter")), "preview");
  EXPECT_TRUE(map.keys("pick").empty());
  EXPECT_TRUE(map.is(k("enter"), "preview"));
  EXPECT_FALSE(map.is(k("p"), "preview"));
  // An empty list unbinds the action instead of restoring its declared key, which frees q for
  // "close", the next to declare it.
  map.rebind("quit", {});
  EXPECT_TRUE(map.keys("quit").empty());
  EXPECT_EQ(map.action(k("q")), "close");
  map.rebind("quit", keys("f1"));
  // Rebinding again replaces the earlier rebind; f1 does not linger beside f2.
  map.rebind("quit", keys("f2"));
  EXPECT_EQ(names(map.keys("quit")), std::vector<std::string>{"f2"});
  const auto effective = map.bindings();
  ASSERT_EQ(effective.size(), 4u);
  // A binding that lost its keys is still listed, so positions in the listing match those in
  // declared().
  EXPECT_TRUE(effective[0].keys.empty());
  EXPECT_EQ(names(effective[1].keys), std::vector<std::string>{"enter"});
}

TEST(Keymap, InstalledOverridesRankBetween) {
  // Installed overrides are looked up by full id, context and action joined by a dot.
  InstalledGuard guard(KeyOverrides{{"viewport.quit", keys("x")}, {"viewport.top", keys("q")}});
  Keymap map = viewport::viewport_keymap();
  EXPECT_EQ(map.action(k("x")), "quit");
  // The installed key of top takes q away from the declared quit.
  EXPECT_EQ(map.action(k("q")), "top");
  // The second declared binding is "quit"; rank 1 marks its keys as coming from the installed
  // overrides.
  EXPECT_EQ(map.source(map.declared()[1]).rank, 1);
  // A local rebind wins over the installed one, an empty one too.
  map.rebind("quit", {});
  EXPECT_TRUE(map.keys("quit").empty());
  EXPECT_FALSE(map.action(k("x")).has_value());
}

TEST(Keymap, LookupsAgreeWithEachBindingsEffectiveKeys) {
  // Two contexts sharing keys, with declared, installed and local sources:
  // the key a lookup finds and the keys a listing shows are those each
  // binding's effective keys give.
  InstalledGuard guard(KeyOverrides{{"list.down", keys("j x")}, {"help.open", keys("q")}});
  Keymap map("list");
  map.bind("down", keys("down j"), "").bind("quit", keys("q x escape"), "").bind("mark", keys("space m"), "");
  map.rebind("mark", keys("x m"));
  Keymap help("help");
  help.bind("open", keys("f1 ?"), "").bind("close", keys("q escape"), "");
  // The merged bindings come after the map's own. Both "quit" and "close" declare escape, so this
  // order is what gives it to "quit".
  map.extend(std::move(help));
  const std::vector<Binding> listed = map.bindings();
  ASSERT_EQ(listed.size(), map.declared().size());
  // Compares the listing with effective() binding by binding, so that a faster way of listing
  // cannot drift from the plain rule.
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].keys, map.effective(map.declared()[i])) << listed[i].id();
  }
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"x", "mark"},    // the local rebind beats the installed key of down
      {"j", "down"},
      {"down", std::nullopt},  // the installed keys replace the declared ones
      {"q", "open"},    // installed in help, stronger than quit's declared q
      {"escape", "quit"}, {"m", "mark"}, {"space", std::nullopt}, {"?", std::nullopt}, {"f1", std::nullopt},
  };
  for (const auto& [name, action] : cases) EXPECT_EQ(map.action(k(name)), action) << name;
}

TEST(Keymap, LargeKeymaps) {
  // Thousands of bindings: looking a key up, listing and merging (their cost
  // per binding is measured by bench/interact_bench.cpp).
  Keymap map("big");
  Keymap more("more");
  constexpr std::size_t n = 1000;
  for (std::size_t i = 0; i < n; ++i) {
    // The thousand bindings of a map share one key, so a lookup has to settle on the first
    // declared, a0, and the last can be reached only through its rebind.
    map.add(Binding("big", "a" + std::to_string(i), keys("ctrl+x"), ""));
    more.add(Binding("more", "b" + std::to_string(i), keys("ctrl+y"), ""));
  }
  map.rebind("a" + std::to_string(n - 1), keys("ctrl+z"));
  EXPECT_EQ(map.action(k("ctrl+z")), "a" + std::to_string(n - 1));
  EXPECT_EQ(map.action(k("ctrl+x")), "a0");
  EXPECT_FALSE(map.action(k("ctrl+q")).has_value());
  EXPECT_EQ(map.bindings().size(), n);
  map.extend(std::move(more));
  // No id occurs in both maps, so the merge drops nothing: 1000 + 1000 bindings.
  EXPECT_EQ(map.declared().size(), 2 * n);
}

TEST(Keymap, ExtendKeepsItsOwn) {
  Keymap mine("input");
  mine.bind("done", keys("enter"), "mine");
  mine.rebind("done", keys("f1"));
  Keymap other("input");
  other.bind("done", keys("tab"), "theirs").bind("clear", keys("ctrl+u"), "clear");
  other.rebind("done", keys("f9"));
  other.rebind("clear", keys("ctrl+k"));
  // "input.done" exists in both maps: the receiver keeps its own description and its f1, and the
  // other's f9 is ignored. "input.clear" is new, so it comes over together with its rebind to
  // ctrl+k.
  mine.extend(std::move(other));
  ASSERT_EQ(mine.declared().size(), 2u);
  EXPECT_EQ(mine.declared()[0].description, "mine");
  EXPECT_EQ(names(mine.keys("done")), std::vector<std::string>{"f1"});
  EXPECT_EQ(names(mine.keys("clear")), std::vector<std::string>{"ctrl+k"});
  EXPECT_EQ(mine.context(), "input");
}

TEST(Viewport, Keymap) {
  const Keymap map = viewport::viewport_keymap();
  // The order counts here, since the loop compares by position. Letter case counts as well: g goes
  // to the top, G to the bottom.
  const std::vector<std::tuple<std::string, std::string, std::string>> expected = {
      {"done", "enter", "finish here"},  {"quit", "q/escape", "quit"},
      {"scroll-up", "up/k", "scroll up"}, {"scroll-down", "down/j", "scroll down"},
      {"page-up", "pageup/b", "page up"}, {"page-down", "pagedown/space", "page down"},
      {"top", "home/g", "to the top"},   {"bottom", "end/G", "to the bottom"},
  };
  ASSERT_EQ(map.declared().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Binding& b = map.declared()[i];
    EXPECT_EQ(b.context, "viewport");
    EXPECT_EQ(b.action, std::get<0>(expected[i]));
    EXPECT_EQ(b.keys_label(), std::get<1>(expected[i]));
    EXPECT_EQ(b.description, std::get<2>(expected[i]));
  }
  // The rebind is made on a copy and stored under the full id. It takes both declared keys, q and
  // escape, away from "quit".
  Keymap rebound = map;
  rebound.rebind("quit", keys("f2"));
  EXPECT_TRUE(rebound.overrides().contains("viewport.quit"));
  EXPECT_FALSE(rebound.is(k("q"), "quit"));
  EXPECT_FALSE(rebound.is(k("escape"), "quit"));
  EXPECT_TRUE(rebound.is(k("f2"), "quit"));
}

TEST(Theme, DefaultsAreIndependentCopies) {
  using components::Theme;
  Theme a = Theme::default_theme();
  const Theme b = Theme::default_theme();
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.pointer, "\u276f");
  EXPECT_EQ(a.question_style, *vorn::Style::parse("bold green"));
  EXPECT_EQ(a.border_style, *vorn::Style::parse("dim"));
  // Changing one copy must reach neither its sibling nor themes requested later.
  a.pointer = ">";
  EXPECT_NE(a, b);
  EXPECT_EQ(Theme::default_theme().pointer, "\u276f");
}

}  // namespace
}  // namespace vorn_interact::keymap
