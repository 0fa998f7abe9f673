/*
 * Pins down the parts of the plugin API that hosts and plugin authors see: which names are
 * accepted, how metadata compares, and the exact wording of capabilities and errors. Most tests
 * are tables that pair an input with its full expected text, so any change of wording has to be
 * made here too. The last ones check what a registrar does by default with the operations it does
 * not override, and that no plugin is linked into the test program.
 */
#include "vorn_plugin_api/plugin.h"

#include <gtest/gtest.h>

#include "vorn_plugin_api/abi.h"
#include "vorn_plugin_api/linked.h"

namespace vorn_plugin_api {
namespace {

TEST(NameRule, Table) {
  struct Case {
    std::string name;
    bool valid;
  };
  // The limit is 64 characters, tested on both sides. Digits, dots, dashes and underscores are
  // allowed, but only a lowercase letter or digit may come first; the end has no such rule, so
  // "a-" passes. Bytes outside ASCII are refused.
  const Case cases[] = {
      {"", false},
      {std::string(64, 'a'), true},
      {std::string(65, 'a'), false},
      {"9lives", true},
      {"a.b-c_d", true},
      {"0", true},
      {"-a", false},
      {".a", false},
      {"_a", false},
      {"Abc", false},
      {"a b", false},
      {"a/b", false},
      {"caf\xc3\xa9", false},
      {"a-", true},
      {"a.", true},
      {"a_", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_name(c.name), c.valid) << c.name;
}

TEST(Metadata, DefaultsAndDescription) {
  PluginMetadata m("a", "A", "1");
  EXPECT_FALSE(m.description.has_value());
  EXPECT_EQ(m.api_version, 1u);
  // An empty description is still a description: it is stored as a present value and makes the
  // metadata unequal to one without any.
  PluginMetadata empty = PluginMetadata("a", "A", "1").described("");
  ASSERT_TRUE(empty.description.has_value());
  EXPECT_EQ(*empty.description, "");
  EXPECT_NE(m, empty);
  EXPECT_EQ(m, PluginMetadata("a", "A", "1"));
}

TEST(Capability, DisplayForms) {
  using K = Capability::Kind;
  struct Case {
    Capability cap;
    std::string shown;
  };
  // Names are quoted and escaped so that a message stays on one line. In the last case the quote
  // gets a backslash, the literal backslash is doubled and the real newline becomes \n, which
  // keeps the two apart.
  const Case cases[] = {
      {Capability::highlighter(), "highlighter"},
      {Capability::named(K::CodeHighlighter, "grammars"), "code highlighter \"grammars\""},
      {Capability::named(K::Theme, "dark"), "theme \"dark\""},
      {Capability::named(K::BoxStyle, "b"), "box style \"b\""},
      {Capability::named(K::Renderer, "r"), "renderer \"r\""},
      {Capability::named(K::FenceRenderer, "mermaid"), "fence renderer \"mermaid\""},
      {Capability::named(K::Transform, "t"), "transform \"t\""},
      {Capability::named(K::Action, "a"), "action \"a\""},
      {Capability::named(K::Component, "c"), "component \"c\""},
      {Capability::named(K::Theme, "q\"b\\n\nx"), "theme \"q\\\"b\\\\n\\nx\""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.cap.display(), c.shown);
}

TEST(PluginError, Messages) {
  using K = Capability::Kind;
  struct Case {
    PluginError error;
    std::string message;
  };
  // Mind the argument order: incompatible_api takes the plugin's version before the host's, and
  // conflict takes the present owner before the newcomer, while the message names the newcomer
  // first. Capability names are escaped here as well, as "up\n" shows.
  const Case cases[] = {
      {PluginError::incompatible_api("p", 2, 1),
       "plugin \"p\" was built for plugin API 2, but this host supports plugin API 1; use a version of the plugin "
       "built for API 1"},
      {PluginError::duplicate_plugin("p"), "a plugin with id \"p\" is already registered"},
      {PluginError::conflict(Capability::named(K::Transform, "up\n"), "(direct)", "p"),
       "plugin \"p\" registers transform \"up\\n\", which plugin \"(direct)\" already provides"},
      {PluginError::invalid_name("p", "Bad"),
       "plugin \"p\" uses the invalid name \"Bad\": use lowercase letters, digits, '-', '_' and '.', starting with a "
       "letter or digit"},
      {PluginError::failed("p", "boom \"x\""), "plugin \"p\" failed to register: boom \"x\""},
      {PluginError::other("just this"), "just this"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.message(), c.message);
}

TEST(AbiError, Display) {
  // The plugin's version is shown as major and minor, the host's by its major number only.
  EXPECT_EQ(abi::AbiError::version_mismatch(2, 3).display(),
            "built for plugin ABI 2.3, but this host supports ABI 1.x; rebuild it against pyvorn-plugin-api with ABI 1");
  EXPECT_EQ(abi::AbiError::message("nope").display(), "nope");
  EXPECT_EQ(abi::kind_name(abi::CapabilityKind::FenceAnsi), "fence-ansi");
}

// A registrar that supplies only the seven required operations drops actions
// and components without recording anything.
struct Counting : PluginRegistrar {
  // Raised by each of the seven overrides, so zero means that nothing was passed on to them under
  // another kind.
  int calls = 0;
  void highlighter(HighlighterFactory) override { ++calls; }
  void code_highlighter(std::string_view, std::shared_ptr<const vorn::CodeHighlighter>) override { ++calls; }
  void theme(std::string_view, vorn::Theme) override { ++calls; }
  void box_style(std::string_view, const vorn::Box&) override { ++calls; }
  void renderer(std::string_view, std::shared_ptr<const SourceRenderer>) override { ++calls; }
  void fence_renderer(std::string_view, std::shared_ptr<const vorn::FenceRenderer>) override { ++calls; }
  void transform(std::string_view, std::shared_ptr<const TextTransform>) override { ++calls; }
};

// The least an action can be: a label, no key, and a run that succeeds without doing anything.
struct Act : CustomAction {
  std::string label() const override { return "l"; }
  std::optional<std::string> key() const override { return std::nullopt; }
  vorn::Result<vorn::Unit, std::string> run(std::string_view, std::string_view) const override { return vorn::Unit{}; }
};

TEST(Registrar, DefaultActionAndComponentDrop) {
  Counting r;
  auto action = std::make_shared<const Act>();
  // A weak pointer does not keep the action alive, so it can tell whether the registrar held on to
  // it.
  std::weak_ptr<const Act> watch = action;
  // Moved in, leaving the test without a reference of its own; otherwise the check for expiry
  // could not succeed.
  r.action("a", std::move(action));
  r.component("c", std::make_shared<const ComponentFactory>([] { return std::unique_ptr<PluginComponent>(); }));
  EXPECT_EQ(r.calls, 0);
  // Expired means the default operation released the action instead of storing it.
  EXPECT_TRUE(watch.expired());
}

// Holds only as long as nothing built into this test program adds itself to the linked plugins.
TEST(Linked, EmptyInThisProgram) { EXPECT_TRUE(linked_plugins().empty()); }

}  // namespace
}  // namespace vorn_plugin_api
