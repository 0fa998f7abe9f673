/*
 * Puts an extension registry through its paces with small plug-ins built on the spot. A plug-in
 * here is a pair of callables: the registry asks for its metadata, checks that, and then hands
 * over a registrar on which transforms, renderers, themes and the like are registered. The tests
 * add such plug-ins, or register things directly, and read the registry back through its getters,
 * largely to pin down which error wins and what a failed add leaves behind. Later tests carry the
 * contents further: onto a console, into a fence router and into a pipeline of text transforms.
 */
#include "vorn_ext/registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "vorn/console.h"
#include "vorn_ext/highlighter.h"

namespace vorn_ext::registry {
namespace {

using K = Capability::Kind;
using vorn_plugin_api::PluginRegistrar;

// Works on the plain string and builds a new Text from that string alone, so "ab" comes back as
// "AB".
struct Upper final : vorn_plugin_api::TextTransform {
  vorn_plugin_api::PluginResult<vorn::Text> transform(vorn::Text text) const override {
    std::string s = text.plain();
    // std::toupper is undefined for negative values other than EOF, and char may be signed, so
    // each byte goes through unsigned char first.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return vorn::Text(s);
  }
};

// Gives an error for every input; FencesAndPipelines uses it to see how a pipeline reports the
// step that failed.
struct Fails final : vorn_plugin_api::TextTransform {
  vorn_plugin_api::PluginResult<vorn::Text> transform(vorn::Text) const override {
    return vorn::err(PluginError::other("nope"));
  }
};

// Hands the code back as one segment and never returns an empty optional, so an empty result from
// a router means that this renderer was not reached.
struct Fence final : vorn::FenceRenderer {
  std::optional<std::vector<vorn::Segment>> render_fence(std::string_view, std::string_view code, const vorn::Console&,
                                                         const vorn::ConsoleOptions&) const override {
    return std::vector<vorn::Segment>{vorn::Segment(std::string(code))};
  }
};

// Stands in wherever a test needs a renderer under some name; it is registered but not asked to
// render, and would answer with an error.
struct NullRenderer final : vorn_plugin_api::SourceRenderer {
  vorn_plugin_api::PluginResult<std::unique_ptr<vorn::Renderable>> render(std::string_view) const override {
    return vorn::err(PluginError::other("none"));
  }
};

// A plug-in made of a metadata value and a registration function.
struct TestPlugin final : Plugin {
  // Both callables must be set before the plug-in is added: calling an empty std::function throws
  // std::bad_function_call.
  std::function<PluginMetadata()> meta;
  std::function<PluginResult<vorn::Unit>(PluginRegistrar&)> reg;
  // Mutable because register_ is const; MetadataChecksComeBeforeRegister reads it to show that a
  // refused plug-in was not run.
  mutable int register_calls = 0;
  PluginMetadata metadata() const override { return meta(); }
  PluginResult<vorn::Unit> register_(PluginRegistrar& r) const override {
    // Counted before the call, so a registration that throws or returns an error counts as well.
    ++register_calls;
    return reg(r);
  }
};

// Uses the id for the first two metadata arguments. Callers often pass the result on as a
// temporary, which is destroyed at the end of that statement while the registry is still read
// afterwards.
std::unique_ptr<TestPlugin> plugin(std::string id, std::function<PluginResult<vorn::Unit>(PluginRegistrar&)> reg) {
  auto p = std::make_unique<TestPlugin>();
  // Captures the id by value, since the parameter is gone by the time the registry asks for the
  // metadata.
  p->meta = [id] { return PluginMetadata(id, id, "1"); };
  p->reg = std::move(reg);
  return p;
}

auto ok = [](PluginRegistrar&) { return PluginResult<vorn::Unit>(vorn::Unit{}); };

// What a registry holds, for comparing before and after a failed add.
struct Contents {
  std::vector<RegisteredPlugin> plugins;
  // Highlighters are registered without a name, so their number is what can be compared.
  std::size_t highlighters;
  std::vector<std::string> code, transforms;
  // Whether the names "t", "b", "r" and "f" resolve; these are the names half_then registers, so
  // one left behind by a failed add turns its flag to true.
  bool theme_t, box_b, renderer_r, fence_f;
  bool operator==(const Contents&) const = default;
};
// The values fill the aggregate by position, so their order must stay that of the fields above;
// two swapped flags would still compile.
Contents contents(const ExtensionRegistry& r) {
  return {r.plugins(), r.highlighters().size(), r.code_highlighter_names(), r.transform_names(),
          r.theme("t") != nullptr, r.box_style("b").has_value(), r.renderer("r") != nullptr,
          r.fence_renderer("f") != nullptr};
}

TEST(Registry, EmptyAndDefaults) {
  ExtensionRegistry empty;
  EXPECT_TRUE(empty.plugins().empty());
  // Without a fence renderer there is no router at all: fences() gives null, not an empty router,
  // and a caller has to check for it.
  EXPECT_EQ(empty.fences(), nullptr);
  EXPECT_FALSE(empty.code_highlighting().has_value());
  EXPECT_FALSE(empty.provided_by(Capability::highlighter()).has_value());

  ExtensionRegistry d = ExtensionRegistry::with_defaults();
  ASSERT_EQ(d.plugins().size(), 1u);
  EXPECT_EQ(d.plugins()[0].metadata.id, "vorn-ext");
  // Vectors compare element by element, so this also fixes the order in which the capabilities are
  // listed.
  EXPECT_EQ(d.plugins()[0].capabilities,
            (std::vector<Capability>{Capability::highlighter(), Capability::named(K::CodeHighlighter, "grammars")}));
  EXPECT_EQ(d.code_highlighter_names(), std::vector<std::string>{"grammars"});
  // Having a code highlighter registered is not enough; code_highlighting() stays empty until a
  // default is chosen, as DefaultCodeHighlighter does.
  EXPECT_FALSE(d.code_highlighting().has_value());
  EXPECT_EQ(d.provided_by(Capability::highlighter()), "vorn-ext");
  // The built-in plug-in is already in the defaults, so a second one runs into its own id.
  auto again = d.add_plugin(BuiltinPlugin());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().kind(), PluginError::Kind::DuplicatePlugin);
  EXPECT_EQ(again.error().plugin(), "vorn-ext");
}

TEST(Registry, FailingAddsLeaveEverythingAsItWas) {
  // Each plug-in fails after registering several things; the registry must
  // hold exactly what it held before.
  struct Case {
    std::string name;
    std::unique_ptr<TestPlugin> plugin;
    PluginError::Kind kind;
    // An empty message means that only the error's kind is compared.
    std::string message;
  };
  // Wraps a tail in a registration function that first registers six things under unused names and
  // then lets the tail decide how it ends, so every case fails with work already done.
  auto half_then = [](std::function<PluginResult<vorn::Unit>(PluginRegistrar&)> tail) {
    // The tail is copied into the inner lambda, which runs long after half_then has returned.
    return [tail](PluginRegistrar& r) {
      r.highlighter([] { return std::make_unique<highlighter::NumberHighlighter>(); });
      r.theme("t", vorn::Theme());
      r.box_style("b", vorn::Box{});
      r.renderer("r", std::make_shared<NullRenderer>());
      r.fence_renderer("f", std::make_shared<Fence>());
      r.transform("new", std::make_shared<Upper>());
      return tail(r);
    };
  };
  std::vector<Case> cases;
  cases.push_back({"returns an error", plugin("p", half_then([](PluginRegistrar&) {
                     return PluginResult<vorn::Unit>(vorn::err(PluginError::other("boom")));
                   })),
                   PluginError::Kind::Failed, "plugin \"p\" failed to register: boom"});
  // The return type is spelled out because a lambda that only throws would deduce void, which does
  // not fit the std::function it is stored in.
  cases.push_back({"throws", plugin("p", half_then([](PluginRegistrar&) -> PluginResult<vorn::Unit> {
                     throw std::runtime_error("bad state");
                   })),
                   PluginError::Kind::Failed, "plugin \"p\" failed to register: register panicked: bad state"});
  // An int is no std::exception and has no what() to quote, so the message falls back to fixed
  // wording.
  cases.push_back({"throws nothing readable", plugin("p", half_then([](PluginRegistrar&) -> PluginResult<vorn::Unit> {
                     throw 42;
                   })),
                   PluginError::Kind::Failed,
                   "plugin \"p\" failed to register: register panicked: a panic with no message"});
  cases.push_back({"conflicts with an existing transform", plugin("p", half_then([](PluginRegistrar& r) {
                     r.transform("upper", std::make_shared<Upper>());
                     return PluginResult<vorn::Unit>(vorn::Unit{});
                   })),
                   PluginError::Kind::Conflict,
                   "plugin \"p\" registers transform \"upper\", which plugin \"first\" already provides"});
  // half_then has already registered theme "t" in the same run, so the clash is within one plug-in
  // and the message names "p" on both sides.
  cases.push_back({"conflicts with itself", plugin("p", half_then([](PluginRegistrar& r) {
                     r.theme("t", vorn::Theme());
                     return PluginResult<vorn::Unit>(vorn::Unit{});
                   })),
                   PluginError::Kind::Conflict,
                   "plugin \"p\" registers theme \"t\", which plugin \"p\" already provides"});
  // Two things are wrong here, and the earlier one is reported: InvalidName for "Bad Name", not
  // Conflict for "upper".
  cases.push_back({"invalid name first, conflict later", plugin("p", half_then([](PluginRegistrar& r) {
                     r.transform("Bad Name", std::make_shared<Upper>());
                     r.transform("upper", std::make_shared<Upper>());
                     return PluginResult<vorn::Unit>(vorn::Unit{});
                   })),
                   PluginError::Kind::InvalidName, ""});

  for (Case& c : cases) {
    // A new registry for each case, so one case cannot affect the next.
    ExtensionRegistry reg;
    // Gives the registry something to lose: transform "upper" for the conflict cases, and one
    // highlighter, whose count would read 2 afterwards if the failed plug-in's own highlighter
    // stayed.
    ASSERT_TRUE(reg.add_plugin(*plugin("first", [](PluginRegistrar& r) {
                  r.transform("upper", std::make_shared<Upper>());
                  r.highlighter([] { return std::make_unique<highlighter::NumberHighlighter>(); });
                  return PluginResult<vorn::Unit>(vorn::Unit{});
                })).ok());
    // Taken after "first" is in and before the failing add: one plug-in, one highlighter, one
    // transform, and all four flags false.
    const Contents before = contents(reg);
    auto r = reg.add_plugin(*c.plugin);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().kind(), c.kind) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message(), c.message) << c.name;
    }
    EXPECT_EQ(contents(reg), before) << c.name;
  }
}

TEST(Registry, MetadataChecksComeBeforeRegister) {
  struct Case {
    std::string id;
    std::uint32_t api;
    PluginError::Kind kind;
  };
  // The rows fix the order of the checks. "first" with API 2 is both a duplicate and incompatible,
  // yet reports IncompatibleApi; only with API 1 does the duplicate show. "Bad Id" with API 2
  // reports its name first.
  const Case cases[] = {
      {"Bad Id", 2, PluginError::Kind::InvalidName},
      {"first", 2, PluginError::Kind::IncompatibleApi},
      {"first", 1, PluginError::Kind::DuplicatePlugin},
  };
  for (const Case& c : cases) {
    ExtensionRegistry reg;
    ASSERT_TRUE(reg.add_plugin(*plugin("first", ok)).ok());
    auto p = plugin(c.id, ok);
    // Replaces the metadata that plugin() set up, as that helper has no way to choose an API
    // version.
    p->meta = [c] {
      PluginMetadata m(c.id, "n", "1");
      m.api_version = c.api;
      return m;
    };
    auto r = reg.add_plugin(*p);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), c.kind) << c.id;
    EXPECT_EQ(p->register_calls, 0);
  }
  // When the metadata call itself throws, no id is known yet, so the message has "(unknown)" in
  // its place.
  auto throwing = plugin("x", ok);
  throwing->meta = []() -> PluginMetadata { throw std::runtime_error("no meta"); };
  ExtensionRegistry reg;
  auto r = reg.add_plugin(*throwing);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "plugin \"(unknown)\" failed to register: metadata panicked: no meta");
}

// Names are unique within a kind, not across kinds: a renderer and a fence renderer may both be
// called "mermaid", even from one plug-in.
TEST(Registry, SameNameUnderTwoKindsIsNoConflict) {
  ExtensionRegistry reg;
  auto r = reg.add_plugin(*plugin("mermaid", [](PluginRegistrar& r) {
    r.renderer("mermaid", std::make_shared<NullRenderer>());
    r.fence_renderer("mermaid", std::make_shared<Fence>());
    return PluginResult<vorn::Unit>(vorn::Unit{});
  }));
  EXPECT_TRUE(r.ok());
}

TEST(Registry, DirectRegistrations) {
  ExtensionRegistry reg;
  ASSERT_TRUE(reg.register_transform("upper", std::make_shared<Upper>()).ok());
  // Direct registrations share the provider name "(direct)", so repeating one is a conflict of
  // "(direct)" with itself.
  auto twice = reg.register_transform("upper", std::make_shared<Upper>());
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error().message(),
            "plugin \"(direct)\" registers transform \"upper\", which plugin \"(direct)\" already provides");
  auto bad = reg.register_code_highlighter("No", nullptr);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind(), PluginError::Kind::InvalidName);
  // A direct registration holds its name against plug-ins added later, and existing() tells who
  // holds it.
  auto later = reg.add_plugin(*plugin("p", [](PluginRegistrar& r) {
    r.transform("upper", std::make_shared<Upper>());
    return PluginResult<vorn::Unit>(vorn::Unit{});
  }));
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.error().existing(), "(direct)");
  reg.register_highlighter([] { return std::make_unique<highlighter::NumberHighlighter>(); });
  EXPECT_EQ(reg.provided_by(Capability::highlighter()), "(direct)");
  EXPECT_EQ(reg.provided_by(Capability::named(K::Transform, "upper")), "(direct)");
  // For a direct registration provider() is empty where provided_by() says "(direct)"; for
  // something from a plug-in, provider() gives the plug-in's id.
  EXPECT_FALSE(reg.provider(Capability::highlighter()).has_value());
}

TEST(Registry, PluginSets) {
  // Records which registration functions ran and in what order. The plug-ins hold it by reference,
  // and the blocks below share it, so the later ones clear it first.
  std::vector<std::string> order;
  auto make = [&](std::string id, bool fail) {
    return plugin(id, [&order, id, fail](PluginRegistrar&) {
      order.push_back(id);
      if (fail) return PluginResult<vorn::Unit>(vorn::err(PluginError::other("x")));
      return PluginResult<vorn::Unit>(vorn::Unit{});
    });
  };
  {
    ExtensionRegistry reg;
    std::vector<std::unique_ptr<Plugin>> set;
    // Handed over as b, a, c, the set registers as a, b, c: the order goes by id, not by position.
    set.push_back(make("b", false));
    set.push_back(make("a", false));
    set.push_back(make("c", false));
    auto r = reg.add_plugin_set(std::move(set));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
  }
  {
    order.clear();
    ExtensionRegistry reg;
    std::vector<std::unique_ptr<Plugin>> set;
    // Two equal ids within a set are found before any plug-in runs, so neither the registry nor
    // the order list has an entry.
    set.push_back(make("a", false));
    set.push_back(make("a", false));
    auto r = reg.add_plugin_set(std::move(set));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), PluginError::Kind::DuplicatePlugin);
    EXPECT_TRUE(reg.plugins().empty());
    EXPECT_TRUE(order.empty());
  }
  {
    order.clear();
    ExtensionRegistry reg;
    std::vector<std::unique_ptr<Plugin>> set;
    // A set is not undone as a whole. Sorted to a, b, c, the first is added and stays, b fails,
    // and c is never run.
    set.push_back(make("c", false));
    set.push_back(make("b", true));
    set.push_back(make("a", false));
    auto r = reg.add_plugin_set(std::move(set));
    ASSERT_FALSE(r.ok());
    ASSERT_EQ(reg.plugins().size(), 1u);
    EXPECT_EQ(reg.plugins()[0].metadata.id, "a");
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
  }
  ExtensionRegistry reg;
  // No plug-ins are linked into this test program, and that is a success with an empty list, not
  // an error.
  auto linked = reg.add_linked_plugins();
  ASSERT_TRUE(linked.ok());
  EXPECT_TRUE(linked->empty());
}

TEST(Registry, DefaultCodeHighlighter) {
  ExtensionRegistry reg = ExtensionRegistry::with_defaults();
  auto unknown = reg.set_default_code_highlighter("nope", std::nullopt);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message(), "unknown code highlighter \"nope\"; available: grammars");
  ASSERT_TRUE(reg.set_default_code_highlighter("grammars", std::string("ansi_dark")).ok());
  // The name is known but the theme is not. The call fails and the choice made before it,
  // "ansi_dark", stays in force, as the checks below show.
  auto no_theme = reg.set_default_code_highlighter("grammars", std::string("no-such"));
  ASSERT_FALSE(no_theme.ok());
  EXPECT_EQ(no_theme.error().message(), "the grammars code highlighter has no theme \"no-such\"");
  auto ch = reg.code_highlighting();
  ASSERT_TRUE(ch.has_value());
  EXPECT_EQ(ch->theme, "ansi_dark");
  EXPECT_EQ(reg.default_code_highlighter(), "grammars");
  ExtensionRegistry empty;
  // With nothing registered the list of names is empty, and the message ends in the blank after
  // the colon.
  EXPECT_EQ(empty.set_default_code_highlighter("x", std::nullopt).error().message(),
            "unknown code highlighter \"x\"; available: ");
}

TEST(Registry, InstallOntoConsole) {
  vorn::Console console = vorn::ConsoleBuilder().build();
  ExtensionRegistry reg = ExtensionRegistry::with_defaults();
  // Installing is not idempotent: each call adds a highlighter, so two calls leave two distinct
  // ones on the console.
  reg.install(console);
  reg.install(console);
  ASSERT_EQ(console.highlighters().size(), 2u);
  EXPECT_NE(console.highlighters()[0], console.highlighters()[1]);
  EXPECT_FALSE(console.code_highlighting().has_value());
  // Only once a default is set does installing give the console its code highlighting; the two
  // installs before left it unset.
  ASSERT_TRUE(reg.set_default_code_highlighter("grammars", std::nullopt).ok());
  reg.install(console);
  EXPECT_TRUE(console.code_highlighting().has_value());

  vorn::Console other = vorn::ConsoleBuilder().build();
  install_extensions(other);
  EXPECT_EQ(other.highlighters().size(), 1u);
}

// The test reads only the label, to see that the registered action is the one handed back.
struct Act final : vorn_plugin_api::CustomAction {
  std::string label() const override { return "Open"; }
  std::optional<std::string> key() const override { return "ctrl+o"; }
  vorn::Result<vorn::Unit, std::string> run(std::string_view, std::string_view) const override { return vorn::Unit{}; }
};

TEST(Registry, ActionsComponentsAndHighlighterProviders) {
  ExtensionRegistry reg;
  auto number = [] { return std::make_unique<highlighter::NumberHighlighter>(); };
  // The ids are chosen so that order of adding and alphabetical order disagree: "b-first" is added
  // first but sorts last.
  ASSERT_TRUE(reg.add_plugin(*plugin("b-first", [&](PluginRegistrar& r) {
                r.highlighter(number);
                r.action("open", std::make_shared<Act>());
                // The factory yields a null component; the test asks who provides "picker" and
                // does not create one.
                r.component("picker", std::make_shared<const vorn_plugin_api::ComponentFactory>(
                                          [] { return std::unique_ptr<vorn_plugin_api::PluginComponent>(); }));
                return PluginResult<vorn::Unit>(vorn::Unit{});
              })).ok());
  ASSERT_TRUE(reg.add_plugin(*plugin("a-second", [&](PluginRegistrar& r) {
                r.highlighter(number);
                return PluginResult<vorn::Unit>(vorn::Unit{});
              })).ok());
  // Both plug-ins provide highlighters without conflict, and the one added first is named as the
  // provider.
  EXPECT_EQ(reg.provided_by(Capability::highlighter()), "b-first");
  ASSERT_EQ(reg.actions().size(), 1u);
  EXPECT_EQ(reg.actions()[0].name, "open");
  EXPECT_EQ(reg.actions()[0].provider, "b-first");
  EXPECT_EQ(reg.actions()[0].action->label(), "Open");
  EXPECT_EQ(reg.provider(Capability::named(K::Component, "picker")), "b-first");
  EXPECT_EQ(reg.plugins()[0].capabilities,
            (std::vector<Capability>{Capability::highlighter(), Capability::named(K::Action, "open"),
                                     Capability::named(K::Component, "picker")}));
}

TEST(Registry, FencesAndPipelines) {
  ExtensionRegistry reg;
  ASSERT_TRUE(reg.add_plugin(*plugin("p", [](PluginRegistrar& r) {
                r.fence_renderer("dot", std::make_shared<Fence>());
                return PluginResult<vorn::Unit>(vorn::Unit{});
              })).ok());
  auto router = reg.fences();
  ASSERT_NE(router, nullptr);
  vorn::Console console = vorn::ConsoleBuilder().build();
  // Fence names in any case reach the renderer; other names do not.
  for (const char* name : {"dot", "DOT", "Dot"}) {
    EXPECT_TRUE(router->render_fence(name, "g", console, console.options()).has_value()) << name;
  }
  EXPECT_FALSE(router->render_fence("dots", "g", console, console.options()).has_value());

  ASSERT_TRUE(reg.register_transform("upper", std::make_shared<Upper>()).ok());
  ASSERT_TRUE(reg.register_transform("fails", std::make_shared<Fails>()).ok());
  // The error of text_pipeline is the unknown name itself, and it comes when the pipeline is
  // built, before any text is put through it.
  auto missing = reg.text_pipeline({"upper", "nope"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "nope");
  auto pipe = reg.text_pipeline({"upper", "fails"});
  ASSERT_TRUE(pipe.ok());
  // An error while applying is prefixed with the name of the transform it came from: "fails" and
  // "nope" make "fails: nope".
  auto out = pipe->apply(vorn::Text("x"));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().message(), "fails: nope");
  EXPECT_EQ(reg.text_pipeline({"upper"})->apply(vorn::Text("ab"))->plain(), "AB");
  // The names come sorted, although "upper" was registered first.
  EXPECT_EQ(reg.transform_names(), (std::vector<std::string>{"fails", "upper"}));
}

TEST(Registry, RoutersNestedInEachOtherRouteAndRelease) {
  // Each registry routes "dot" to the router of the one made before it.
  std::shared_ptr<const vorn::FenceRenderer> router = std::make_shared<Fence>();
  // Lookup that used a native stack frame per level would need 300000 of them, far more than an
  // ordinary thread stack can be counted on to hold.
  for (int i = 0; i < 300000; ++i) {
    // The registry ends with each pass, so from then on only the router taken from it keeps the
    // earlier routers alive.
    ExtensionRegistry reg;
    ASSERT_TRUE(reg.add_plugin(*plugin("p", [&](PluginRegistrar& r) {
                  r.fence_renderer("dot", router);
                  return PluginResult<vorn::Unit>(vorn::Unit{});
                })).ok());
    router = reg.fences();
  }
  vorn::Console console = vorn::ConsoleBuilder().build();
  EXPECT_TRUE(router->render_fence("dot", "g", console, console.options()).has_value());
  router.reset();  // let go of every level without a native frame for each
}

}  // namespace
}  // namespace vorn_ext::registry
