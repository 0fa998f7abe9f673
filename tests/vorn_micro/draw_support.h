// Helpers of the micro-asset tests: assets built in code, registries, consoles
// and segment dumps.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn/segment.h"
#include "vorn_micro/model.h"
#include "vorn_micro/registry.h"
#include "vorn_micro/render.h"

namespace vorn_micro::testing {

// An asset built in code (no package), failing the test on a bad argument.
inline MicroAsset make_asset(std::string_view name, std::string_view alt, std::uint16_t cols = 2,
                             std::optional<std::string> emoji = std::nullopt,
                             std::optional<std::string> text = std::nullopt) {
  auto asset = MicroAsset::make(name, alt);
  EXPECT_TRUE(asset) << name;
  MicroAsset a = std::move(asset.value());
  auto sized = std::move(a).with_size(CellSize{cols, 1});
  EXPECT_TRUE(sized);
  a = std::move(sized.value());
  if (emoji) {
    auto e = std::move(a).with_emoji(*emoji);
    EXPECT_TRUE(e) << *emoji;
    a = std::move(e.value());
  }
  if (text) {
    auto t = std::move(a).with_text(*text);
    EXPECT_TRUE(t) << *text;
    a = std::move(t.value());
  }
  return a;
}

// The built-in packs alone, shared.
inline std::shared_ptr<const registry::MicroRegistry> builtin_registry() {
  static const auto shared =
      std::make_shared<const registry::MicroRegistry>(registry::MicroRegistry::builtin());
  return shared;
}

// A registry of the built-in packs and `assets` in the inline layer.
inline std::shared_ptr<registry::MicroRegistry> registry_with(std::vector<MicroAsset> assets) {
  auto r = std::make_shared<registry::MicroRegistry>(registry::MicroRegistry::builtin());
  for (auto& asset : assets) EXPECT_TRUE(r->add(Layer::Inline, std::move(asset)));
  return r;
}

inline SharedAsset builtin(std::string_view name) {
  SharedAsset asset = builtin_registry()->resolve(name);
  EXPECT_TRUE(asset) << name;
  return asset;
}

// A console writing to a terminal (or not) with the colour system given.
inline vorn::Console terminal_console(bool terminal,
                                      std::optional<vorn::ColorSystem> colors = vorn::ColorSystem::Truecolor,
                                      std::size_t width = 80) {
  vorn::ConsoleBuilder b;
  b.width = width;
  b.color_system = colors;
  b.is_terminal = terminal;
  return vorn::testing::detached_console(std::move(b));
}

// The segments as text, one per line: C for control, then the text with
// escapes made visible, then " @meta" when the style holds placeholder
// metadata.
inline std::string dump(const std::vector<vorn::Segment>& segments) {
  std::string out;
  for (const auto& s : segments) {
    out += s.control ? "C " : "- ";
    for (char c : s.text) {
      if (c == '\x1b') out += "\\e";
      else if (c == '\x07') out += "\\a";
      else out += c;
    }
    if (auto meta = render::MicroMeta::from_segment(s)) out += " @" + meta->name;
    out += "\n";
  }
  return out;
}

inline std::string plain(const std::vector<vorn::Segment>& segments) {
  std::string out;
  for (const auto& s : segments)
    if (!s.control) out += s.text;
  return out;
}

}  // namespace vorn_micro::testing
