/*
 * Checks which asset a name or alias ends up with when the registry is filled from an embedded
 * file table, from directories on disk and from assets made in code. Each load writes what it
 * refused and which names clashed into a LoadReport while the remaining packages go on loading, so
 * the tests compare the report along with the registry. Within one layer the first entry keeps a
 * name; between layers the later one wins, in the order built-in, user, project, inline. The
 * directory tests build their packages in temporary folders, so expected messages are put together
 * from those paths.
 */
#include "vorn_micro/registry.h"

#include <gtest/gtest.h>

#include "vorn/console.h"
#include "vorn_micro/builtin.h"
#include "vorn_micro/micro_support.h"
#include "test_support.h"

namespace vorn_micro::registry_test {

using namespace vorn_micro::registry;
using test::TempDir;

const package::PackageLimits LIMITS;

// Builds a valid asset in memory. with_alias consumes the asset and returns a result, so each turn
// moves the asset out and assigns the unwrapped value back; value() relies on the given names
// being valid.
MicroAsset inline_asset(std::string_view name, std::vector<std::string> aliases = {}) {
  MicroAsset asset = MicroAsset::make(name, "x").value();
  for (const std::string& alias : aliases) asset = std::move(asset).with_alias(alias).value();
  return asset;
}

// A small table in the layout of the program's embedded files: the packs
// "status" and "dev" (one package each, one missing) and no "fun".
struct FixtureTable {
  std::vector<std::string> paths;
  std::vector<test::Bytes> bytes;
  // Entries refer to the buffers held in bytes, so the table has to outlive any use of files, and
  // the entries of a copied table would still refer to the original's buffers.
  std::vector<builtin::EmbeddedFile> files;

  FixtureTable() {
    add("status/pack.json", R"({"schema_version": 1, "name": "status", "packages": ["success"]})");
    add("status/success/manifest.json", test::manifest("status/success", R"("version": "1.0.0")"));
    add("status/success/static.png", test::png());
    add("dev/pack.json", R"({"schema_version": 1, "name": "dev", "packages": ["bug", "gone"]})");
    add("dev/bug/manifest.json", test::manifest("dev/bug", R"("aliases": ["dev/insect"])"));
    add("dev/bug/static.png", test::png());
    // Runs after the last add, because a growing vector moves its elements and entries made
    // earlier could refer to strings that have since moved.
    for (std::size_t i = 0; i < paths.size(); ++i)
      files.push_back({paths[i], {bytes[i].data(), bytes[i].size()}});
  }
  void add(std::string path, std::string_view text) { add(std::move(path), test::bytes_of(text)); }
  // Both vectors grow together, which keeps paths[i] and bytes[i] describing the same file.
  void add(std::string path, test::Bytes data) {
    paths.push_back(std::move(path));
    bytes.push_back(std::move(data));
  }
};

TEST(MicroRegistry, BuiltInLayerFromATable) {
  FixtureTable table;
  MicroRegistry registry;
  LoadReport report;
  registry.load_builtin_set(report, table.files);
  // Names come back sorted, not in table order, and the alias dev/insect is not listed as a name.
  EXPECT_EQ(registry.names(), (std::vector<std::string>{"dev/bug", "status/success"}));
  // One rejection is a single member of a pack that otherwise loads, the other a whole pack that
  // is absent. The size is asserted first because the following lines index into the list.
  ASSERT_EQ(report.rejected.size(), 2u);
  EXPECT_EQ(report.rejected[0].path, "builtin:dev");
  EXPECT_EQ(report.rejected[0].member, "gone");
  EXPECT_EQ(report.rejected[0].display(), "builtin:dev: builtin:dev/gone: no such package");
  EXPECT_EQ(report.rejected[1].path, "builtin:fun");
  // The member stays empty when the pack itself could not be read, as no package was reached.
  EXPECT_EQ(report.rejected[1].member, "");
  EXPECT_EQ(report.rejected[1].error.message(), "builtin:fun/pack.json: no such file");
  const SharedAsset bug = registry.resolve("dev/insect");
  ASSERT_TRUE(bug);
  EXPECT_EQ(bug->name(), "dev/bug");
  EXPECT_EQ(bug->origin().display(), "built-in pack dev (builtin:dev/bug)");
  // The table holds files only, so a directory exists just as a leading part of some path. That
  // part must end at a slash: "dev/bu" starts two paths but is no directory, and a file's full
  // path is not one either.
  EXPECT_TRUE(builtin::is_dir(table.files, "dev/bug"));
  EXPECT_FALSE(builtin::is_dir(table.files, "dev/bu"));
  EXPECT_FALSE(builtin::is_dir(table.files, "dev/bug/static.png"));
}

// The directory names begin with a, b, c and d because the outcome depends on packages being taken
// in sorted order.
TEST(MicroRegistry, CollisionsInsideALayer) {
  TempDir dir;
  test::package_dir(dir / "a-first", "cat", R"("aliases": ["kitty", "tabby"])");
  test::package_dir(dir / "b-second", "cat", R"("aliases": ["feline"])");
  // A name gets no preference over an alias: kitty is already taken as an alias of the first cat,
  // so this whole package is dropped.
  test::package_dir(dir / "c-alias-name", "kitty");
  // Of the three aliases, tabby clashes with an alias and cat with a name; hound is free and gets
  // entered.
  test::package_dir(dir / "d-alias-clash", "dog", R"("aliases": ["tabby", "cat", "hound"])");
  MicroRegistry registry;
  LoadReport report;
  registry.load_dir(Layer::User, dir.path(), LIMITS, report);
  // Losing a clash is not a rejection; it shows up under collisions only.
  EXPECT_TRUE(report.rejected.empty());
  // The / operator binds tighter than +, so the path is joined before it is placed in the text.
  const std::string a = "cat from user (" + dir / "a-first" + ")";
  const std::string d = "dog from user (" + dir / "d-alias-clash" + ")";
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"cat", "cat: kept " + a + ", dropped cat from user (" + dir / "b-second" + ")"},
      {"kitty", "kitty: kept " + a + ", dropped kitty from user (" + dir / "c-alias-name" + ")"},
      {"tabby", "tabby: kept " + a + ", dropped alias tabby of " + d},
      {"cat", "cat: kept " + a + ", dropped alias cat of " + d},
  };
  ASSERT_EQ(report.collisions.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(report.collisions[i].name, expected[i].first);
    EXPECT_EQ(report.collisions[i].display(), expected[i].second);
    EXPECT_EQ(report.collisions[i].layer, Layer::User);
  }
  // The loser's aliases are not entered; the winner of an alias clash keeps loading.
  EXPECT_FALSE(registry.resolve("feline"));
  // dog lost two aliases yet keeps its name and its remaining alias.
  EXPECT_EQ(registry.resolve("hound")->name(), "dog");
  EXPECT_EQ(registry.resolve("tabby")->name(), "cat");
  EXPECT_EQ(registry.names(), (std::vector<std::string>{"cat", "dog"}));
}

TEST(MicroRegistry, LayersAndTrust) {
  TempDir home;
  TempDir project;
  test::package_dir(home / "cat", "cat");
  // This file and the next two are passed over without a report, since broken.zip is the one
  // rejection expected below. The .zip ending is thus matched by case, and names starting with a
  // dot are skipped.
  test::write_file(home / "cat.ZIP", "not loaded");
  test::write_file(home / ".hidden.zip", "not loaded");
  test::write_file(home / "notes.txt", "not loaded");
  test::write_file(home / "broken.zip", "not an archive");
  test::package_dir(project / "cat", "cat", R"("version": "2")");
  MicroRoots roots;
  roots.builtin = false;
  roots.user = home.path();
  roots.project = project.path();
  auto [untrusted, untrusted_report] = MicroRegistry::load(roots, LIMITS);
  // An untrusted project directory is named in the report but not loaded, so cat still comes from
  // the user layer.
  EXPECT_EQ(untrusted_report.untrusted_project, project.path());
  EXPECT_EQ(untrusted.resolve("cat")->origin().layer, Layer::User);
  ASSERT_EQ(untrusted_report.rejected.size(), 1u);
  EXPECT_EQ(untrusted_report.rejected[0].path, home / "broken.zip");
  EXPECT_EQ(untrusted_report.rejected[0].error.kind, MicroErrorKind::Io);

  roots.trust_project = true;
  auto [registry, report] = MicroRegistry::load(roots, LIMITS);
  EXPECT_FALSE(report.untrusted_project);
  EXPECT_EQ(registry.resolve("cat")->origin().layer, Layer::Project);
  const auto hidden = registry.shadowed("cat");
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(hidden[0]->origin().layer, Layer::User);
  EXPECT_EQ(registry.names(), std::vector<std::string>{"cat"});
  auto explanation = registry.explain("cat");
  ASSERT_TRUE(explanation);
  // The version is shown only where the manifest gives one: the project's cat has version 2, the
  // user's has none. The numbers are layer positions counted from built-in as 0, so user is 1 and
  // project is 2.
  EXPECT_EQ(explanation->resolved.value, "cat 2x1 v2");
  EXPECT_EQ(explanation->resolved.winner, 2u);
  ASSERT_EQ(explanation->resolved.shadowed.size(), 1u);
  EXPECT_EQ(explanation->resolved.shadowed[0], (std::pair<std::size_t, std::string>{1, "cat 2x1"}));
  EXPECT_FALSE(registry.explain("dog"));

  // A missing project directory is neither loaded nor reported.
  roots.trust_project = false;
  roots.project = project / "absent";
  EXPECT_FALSE(MicroRegistry::load(roots, LIMITS).second.untrusted_project);
  // A missing user directory is silence, but still names the layer's source.
  MicroRegistry empty;
  LoadReport quiet;
  empty.load_dir(Layer::User, home / "absent", LIMITS, quiet);
  EXPECT_TRUE(quiet.rejected.empty());
  EXPECT_EQ(empty.layer(Layer::User).source, home / "absent");
  // A path that is not a directory is reported.
  empty.load_dir(Layer::User, home / "notes.txt", LIMITS, quiet);
  // The same report was used for the absent directory and stayed empty, so this entry comes from
  // notes.txt alone.
  ASSERT_EQ(quiet.rejected.size(), 1u);
  EXPECT_EQ(quiet.rejected[0].error.message(), home / "notes.txt: Not a directory (os error 20)");
}

TEST(MicroRegistry, InlineLayerAndLookups) {
  MicroRegistry registry;
  EXPECT_EQ(registry.layer(Layer::BuiltIn).source, "pyvorn-micro");
  EXPECT_EQ(registry.layer(Layer::Inline).source, "code");
  registry.insert(Layer::User, inline_asset("dev/tool"));
  auto added = registry.add(Layer::Inline, inline_asset("mine", {"dev/tool2"}));
  ASSERT_TRUE(added.ok());
  EXPECT_TRUE(added->empty());
  // An inline alias only stands for an inline asset.
  registry.insert(Layer::Inline, inline_asset("other", {"dev/tool"}));
  // get looks into one layer only but follows aliases there, whereas resolve goes through the
  // layers and lets inline win.
  EXPECT_EQ(registry.get(Layer::Inline, "dev/tool")->name(), "other");
  EXPECT_EQ(registry.resolve("dev/tool")->name(), "other");
  EXPECT_EQ(registry.get(Layer::User, "dev/tool")->name(), "dev/tool");
  EXPECT_FALSE(registry.get(Layer::User, "dev/tool2"));
  EXPECT_EQ(registry.resolve("mine")->origin().layer, Layer::Inline);
  // add returns a result because it can refuse an asset: this one is marked animated without
  // having an animation or frames.
  auto refused = registry.add(Layer::Inline, inline_asset("moving").with_kind(AssetKind::Animated));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "micro asset \"moving\" is animated but has no animation or frames");
  // require tells a malformed name from an unknown one: capitals and spaces give InvalidName,
  // while a well-formed name that nobody holds gets the "unknown micro asset" message.
  EXPECT_EQ(registry.require("Dev/X").error(), MicroError(MicroErrorKind::InvalidName, "Dev/X"));
  EXPECT_EQ(registry.require("a b").error().kind, MicroErrorKind::InvalidName);
  EXPECT_EQ(registry.require("dev/nope").error().message(), "unknown micro asset \"dev/nope\"");
  EXPECT_EQ(registry.require("mine").value()->name(), "mine");
  // The inline alias hides the user's asset of that name.
  const auto hidden = registry.shadowed("dev/tool");
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(hidden[0]->origin().layer, Layer::User);
  EXPECT_TRUE(registry.shadowed("mine").empty());
  auto explanation = registry.explain("dev/tool2");
  ASSERT_TRUE(explanation);
  EXPECT_EQ(explanation->resolved.value, "alias of mine");
  const auto layers = registry.precedence().layers;
  // All four layers are listed, even the built-in and project ones that nothing was loaded into
  // here.
  ASSERT_EQ(layers.size(), 4u);
  EXPECT_EQ(layers[0].name, "built-in");
  EXPECT_EQ(layers[3].name, "inline");
  EXPECT_EQ(layers[3].origin, "code");
  // Aliases and names share one list sorted by key, so an alias row can stand before the asset it
  // points to.
  EXPECT_EQ(layers[3].values,
            (std::vector<std::pair<std::string, std::string>>{
                {"dev/tool", "alias of other"}, {"dev/tool2", "alias of mine"}, {"mine", "mine 2x1"}, {"other", "other 2x1"}}));
}

}  // namespace vorn_micro::registry_test
