/*
 * Follows a plugin from its file name to the output it contributes: the extension picks the
 * runtime, and a module's answer is limited, cleaned and turned into text, spans or segments.
 * Canned plays the module, so no plugin binary is run and a test can change the answer between
 * calls. The last test covers the filter for ANSI text on its own.
 */
#include "vorn_ext/plugin_loading.h"

#include <gtest/gtest.h>

#include "vorn/console.h"
#include "vorn/segment.h"
#include "vorn_ext/registry.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::plugin_loading {
namespace {

using vorn_plugin_api::abi::AbiCapability;
using vorn_plugin_api::abi::CapabilityKind;
using vorn_plugin_api::abi::PluginAbi;

TEST(PluginFiles, KindByExtension) {
  struct Case {
    std::string path;
    RuntimeKind kind;
  };
  // Only the last extension of the final path component counts, in any letter case. A name that is
  // nothing but ".so" has no extension, and a dot in a directory name does not help the file.
  const Case cases[] = {
      {"x.SO", RuntimeKind::Native},     {"lib.Dylib", RuntimeKind::Native}, {"a/b/p.dll", RuntimeKind::Native},
      {"m.WASM", RuntimeKind::Wasm},     {"x.wasm.txt", RuntimeKind::NotPlugin}, {"name.", RuntimeKind::NotPlugin},
      {".so", RuntimeKind::NotPlugin},   {"dir.so/file", RuntimeKind::NotPlugin}, {"", RuntimeKind::NotPlugin},
      {"plain", RuntimeKind::NotPlugin},
  };
  for (const Case& c : cases) EXPECT_EQ(kind_for_path(c.path), c.kind) << c.path;
}

TEST(PluginFiles, LoadRefusesWithTheFeature) {
  struct Case {
    std::string path, message;
  };
  // The messages hold for a build without the two plugin features. A native path that does not
  // exist gets the feature message too, not a file error. The byte 0xff is not valid UTF-8 and
  // shows as the replacement character.
  const Case cases[] = {
      {"p.py", "plugin p.py: not a plugin file; expected .wasm, or a native library (.so, .dylib, .dll)"},
      {"p.wasm", "plugin p.wasm: this build cannot load it; it needs the wasm-plugins feature"},
      {"/no/such/lib.so", "plugin /no/such/lib.so: this build cannot load it; it needs the dylib-plugins feature"},
      {"bad\xff.py", "plugin bad\xef\xbf\xbd.py: not a plugin file; expected .wasm, or a native library (.so, .dylib, .dll)"},
  };
  for (const Case& c : cases) {
    auto r = load(c.path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.message);
  }
}

// A module that answers with a fixed text (or fails).
struct Canned final : Module {
  std::string answer;
  bool fail = false;
  // Mutable because call is const; it lets a test see which width reached the module.
  mutable std::uint32_t last_width = 0;
  vorn::Result<std::string, std::string> call(std::uint32_t, std::string_view, std::uint32_t width) const override {
    last_width = width;
    if (fail) return vorn::err(std::string("module broke"));
    return answer;
  }
};

PluginAbi declaration(CapabilityKind kind) { return PluginAbi{"demo", "1.0", "", {AbiCapability{"cap", kind}}}; }

TEST(PluginFiles, HighlighterAnswers) {
  vorn::Text t("abcdef");
  // Each line reads start, end, style. A line that does not fit is skipped without an error and
  // without stopping those after it, so six lines leave two spans.
  apply_highlight_answer(t, "0 5 bold\n3 2 red\nx 4 blue\n2 9 green\n1  2 red\r\n +1 2 link https://x italic\n");
  ASSERT_EQ(t.spans().size(), 2u);
  EXPECT_EQ(t.spans()[0].start, 0u);
  EXPECT_EQ(t.spans()[0].end, 5u);
  const vorn::Style* s = t.spans()[1].style.as_style();
  ASSERT_NE(s, nullptr);
  // One line of the answer asks for a link, but the style that is kept must not carry one.
  EXPECT_EQ(s->link(), nullptr);

  vorn::Text wide("\xc3\xa9x");  // a two-byte character, then x
  // Offsets count bytes. The accented letter fills bytes 0 and 1, so a span from 1 would start
  // inside it and is dropped, while 0 to 2 covers it whole.
  apply_highlight_answer(wide, "1 3 bold\n0 2 red\n");
  ASSERT_EQ(wide.spans().size(), 1u);
  EXPECT_EQ(wide.spans()[0].start, 0u);

  vorn::Text many(std::string(20000, 'a'));
  std::string answer;
  // Every span is valid and lies within the 20000 characters, so only the cap can explain a count
  // below 12000.
  for (int i = 0; i < 12000; ++i) answer += std::to_string(i) + " " + std::to_string(i + 1) + " bold\n";
  apply_highlight_answer(many, answer);
  EXPECT_EQ(many.spans().size(), MAX_SPANS);
}

TEST(PluginFiles, OutputLimit) {
  auto module = std::make_shared<Canned>();
  // An answer of exactly the limit passes; one more byte turns the whole answer into an error
  // instead of cutting it.
  module->answer = std::string(MAX_OUTPUT, 'a');
  EXPECT_TRUE(call_module(*module, 0, "", 0).ok());
  module->answer.push_back('a');
  auto r = call_module(*module, 0, "", 0);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the plugin returned 4194305 bytes; at most 4194304 are accepted");
}

TEST(PluginFiles, TransformAndFences) {
  auto module = std::make_shared<Canned>();
  module->answer = "x\x1b[31my";
  Capability t(declaration(CapabilityKind::Transform), module, 0);
  auto out = t.transform(vorn::Text("in"));
  ASSERT_TRUE(out.ok());
  // The escape byte becomes a visible symbol and the rest of the sequence stays as ordinary text,
  // so the answer cannot change the terminal's colour.
  EXPECT_EQ(out->plain(), "x\xe2\x90\x9b[31my");
  // The capability shares this module, so the change takes effect on its next call. A transform
  // reports the failure under the plugin's name, whereas a fence just gives no value.
  module->fail = true;
  auto failed = t.transform(vorn::Text("in"));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "plugin \"demo\": module broke");

  vorn::Console console = vorn::ConsoleBuilder().build();
  Capability f(declaration(CapabilityKind::FenceMarkup), module, 0);
  EXPECT_FALSE(f.render_fence("x", "code", console, console.options()).has_value());
  module->fail = false;
  module->answer = "[link=https://evil]click[/link]";
  auto segs = f.render_fence("x", "code", console, console.options());
  ASSERT_TRUE(segs.has_value());
  EXPECT_EQ(module->last_width, console.options().max_width);
  bool any_link = false;
  // A link is part of a segment's style and not of its text, so each segment's style has to be
  // looked at.
  for (const vorn::Segment& s : *segs) any_link |= s.style && s.style->link() != nullptr;
  EXPECT_FALSE(any_link);
  // A closing tag without an opening one is invalid markup, which counts as a failed fence and is
  // not drawn as text.
  module->answer = "[/nope]";
  EXPECT_FALSE(f.render_fence("x", "code", console, console.options()).has_value());
}

TEST(PluginFiles, RegistersEachDeclaredCapability) {
  PluginAbi abi{"demo", "1.0", "",
                {AbiCapability{"t", CapabilityKind::Transform}, AbiCapability{"h", CapabilityKind::Highlighter},
                 AbiCapability{"m", CapabilityKind::FenceAnsi}}};
  RuntimePlugin plugin(abi, std::make_shared<Canned>());
  // An empty description in the declaration becomes an absent one.
  EXPECT_FALSE(plugin.metadata().description.has_value());
  registry::ExtensionRegistry reg;
  ASSERT_TRUE(reg.add_plugin(plugin).ok());
  EXPECT_NE(reg.transform("t"), nullptr);
  EXPECT_NE(reg.fence_renderer("m"), nullptr);
  EXPECT_EQ(reg.highlighters().size(), 1u);
}

TEST(Sanitize, DecoderInput) {
  using sanitize::sanitize_ansi_for_decoder;
  struct Case {
    std::string in, out;
  };
  // Colour sequences pass, while other complete sequences are removed. An OSC that meets a newline
  // before its terminator loses only its opening, so the text "0;title" remains. An unfinished
  // sequence keeps its characters behind a visible escape symbol. Carriage return and tab survive,
  // other control characters are made visible, and the bidi mark passes unchanged.
  const Case cases[] = {
      {"\x1b[1;31mred\x1b[0m", "\x1b[1;31mred\x1b[0m"},
      {"\x1b]8;;http://t\x07x", "x"},
      {"\x1b]0;title\n", "0;title\n"},
      {"\x1b(B", ""},
      {"\x1b[31", "\xe2\x90\x9b[31"},
      {"\x1b ", "\xe2\x90\x9b "},
      {"\x1bM", ""},
      {"a\x1b", "a\xe2\x90\x9b"},
      {"\x1b]", ""},
      {"\r\t\x01", "\r\t\xe2\x90\x81"},
      {"\xc2\x9b" "2J", "\\u{009B}2J"},
      {"\xe2\x80\xae" "bidi", "\xe2\x80\xae" "bidi"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_ansi_for_decoder(c.in), c.out);
}

}  // namespace
}  // namespace vorn_ext::plugin_loading
