// Plug-ins of a run and `vorn plugins`: the command's words and failures,
// the refusal of every plug-in file before rendering, the runtime list's
// life across runs, the registries that hold it, and the golden list, info
// and JSON outputs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "run_support.h"
#include "test_support.h"
#include "vorn/json.h"
#include "vorn_cli/cli_spec.h"
#include "vorn_cli/options.h"
#include "vorn_cli/plugins.h"
#include "vorn_cli/report.h"
#include "vorn_cli/run_theme.h"
#include "vorn_ext/plugin_loading.h"
#include "vorn_ext/registry.h"
#include "vorn_plugin_api/linked.h"

namespace vorn_cli::plugins {
namespace plugins_test {

namespace fs = std::filesystem;
namespace loading = vorn_ext::plugin_loading;
using testing::run_words;
using Words = std::vector<std::string>;

// Spelled out here in full, so a change to the command's usage text has to be made in this
// constant too.
const std::string USAGE =
    "plugins [list | info NAME] [--plugin PATH]... [--report json] [--config PATH] [--profile NAME] [--no-config] "
    "[--no-color]";
// This and the next two constants are the part of a refusal that follows the path. The latter two
// expect a build that has neither the dylib-plugins nor the wasm-plugins feature.
const std::string NOT_PLUGIN = ": not a plugin file; expected .wasm, or a native library (.so, .dylib, .dll)";
const std::string NATIVE = ": this build cannot load it; it needs the dylib-plugins feature";
const std::string WASM = ": this build cannot load it; it needs the wasm-plugins feature";

// A run's surroundings: its own working and home directories, a fixed width,
// colour left to the words.
class Plugins : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time in separate processes
    // out of each other's directories. Leftovers under the same name are removed before use.
    root_ = fs::temp_directory_path() /
            ("vorn_plugins_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    work_ = root_ / "work";
    home_ = root_ / "home";
    fs::create_directories(work_);
    fs::create_directories(home_ / ".config/vorn");
    // Has to be read before the working directory changes, or TearDown would return to the
    // directory it is about to delete.
    saved_dir_ = fs::current_path();
    fs::current_path(work_);
    // With HOME moved, a user configuration is looked up below home_, where user_config writes it,
    // and the real one of whoever runs the tests has no influence.
    save("HOME", home_.c_str());
    save("NO_COLOR", nullptr);
    save("COLUMNS", "100");
    std::ofstream(work_ / "doc.md") << "# Title\n";
  }
  // The installed runtime list outlives a test, so it is emptied here. The working directory is
  // restored before root_ is removed, because work_ lies inside it.
  void TearDown() override {
    install({});
    fs::current_path(saved_dir_);
    // Walking backwards undoes the changes in reverse: if a test saved one name twice, the value
    // from before the first change is put back last.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
    fs::remove_all(root_);
  }
  // Notes the old value, then sets the new one, or unsets the variable when value is null. The old
  // text is copied into a string first, since setenv may invalidate the pointer that getenv
  // returned. A variable that did not exist is kept as nullopt, so TearDown unsets it again.
  void save(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  void user_config(const std::string& text) const { std::ofstream(home_ / ".config/vorn/config.toml") << text; }

  fs::path root_, work_, home_, saved_dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A module that answers every call with its input in capitals.
class Shout final : public loading::Module {
 public:
  // Both numbers are ignored, so whichever capability is called gets the same treatment, and no
  // input makes it fail. Only ASCII letters a to z change; bytes of other characters pass through
  // as they are.
  vorn::Result<std::string, std::string> call(std::uint32_t, std::string_view input, std::uint32_t) const override {
    std::string out(input);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
};

// Builds a list entry as if it had been loaded from path, without touching any file. The version
// 2.1.0 and the ABI numbers 1 and 3 are fixed here and come back in the texts checked later, such
// as `C ABI 1.3`.
Runtime runtime(std::string name, std::vector<vorn_plugin_api::abi::AbiCapability> caps, std::string path,
                loading::RuntimeKind kind, std::string description = "") {
  vorn_plugin_api::abi::PluginAbi declaration{std::move(name), "2.1.0", std::move(description), std::move(caps)};
  Runtime r;
  r.plugin = std::make_shared<const loading::RuntimePlugin>(std::move(declaration), std::make_shared<Shout>());
  r.path = std::move(path);
  r.kind = kind;
  r.abi_major = 1;
  r.abi_minor = 3;
  return r;
}

TEST_F(Plugins, CommandWordsAndTheirFailures) {
  const std::string expected = "vorn: expected " + USAGE + " (try --help)\n";
  struct Case {
    Words words;
    int status;
    std::string err;
  };
  // After `--` the word --help is an ordinary word and gets the usage error. --plugin takes
  // whatever follows, so --no-color becomes a path there. --machine-json is itself refused, yet it
  // already turns that refusal into a JSON report. Plug-in ids are matched with their case, so
  // `Dot` is unknown although `dot` exists.
  const Case cases[] = {
      {{"plugins", "--", "--help"}, 2, expected},
      {{"plugins", "list", "more"}, 2, expected},
      {{"plugins", "info", "a", "b"}, 2, expected},
      {{"plugins", "frob"}, 2, expected},
      {{"plugins", "--", "list", "x"}, 2, expected},
      {{"plugins", "info"}, 2, "vorn: plugins info requires a plugin NAME (try --help)\n"},
      {{"plugins", "--report", "human"}, 2, "vorn: --report requires json (try --help)\n"},
      {{"plugins", "--report"}, 2, "vorn: --report requires json (try --help)\n"},
      {{"plugins", "-h"}, 2, "vorn: unexpected argument \"-h\"; use " + USAGE + " (try --help)\n"},
      {{"plugins", "--width", "80"}, 2, "vorn: unexpected argument \"--width\"; use " + USAGE + " (try --help)\n"},
      {{"plugins", "--plugin"}, 2, "vorn: --plugin requires a value (try --help)\n"},
      {{"plugins", "--config"}, 2, "vorn: --config requires a value (try --help)\n"},
      {{"plugins", "--profile"}, 2, "vorn: --profile requires a value (try --help)\n"},
      {{"plugins", "--machine-json"}, 2,
       json_error_report(ExitClass::Usage, "unexpected argument \"--machine-json\"; use " + USAGE + " (try --help)")},
      {{"plugins", "--plugin", "--no-color"}, 2, "vorn: plugin --no-color" + NOT_PLUGIN + "\n"},
      {{"plugins", "--profile", "x"}, 2, "vorn: unknown profile \"x\": no config found\n"},
      {{"plugins", "info", "nope"}, 2, "vorn: unknown plugin \"nope\"; plugins: dot, mermaid, vorn-ext\n"},
      {{"plugins", "info", "e\x1b[2Jx"}, 2,
       "vorn: unknown plugin \"e\xe2\x90\x9b[2Jx\"; plugins: dot, mermaid, vorn-ext\n"},
      {{"plugins", "info", "Dot"}, 2, "vorn: unknown plugin \"Dot\"; plugins: dot, mermaid, vorn-ext\n"},
      {{"plugins", "info", "nope", "--report", "json"}, 2,
       json_error_report(ExitClass::Usage, "unknown plugin \"nope\"; plugins: dot, mermaid, vorn-ext")},
  };
  for (const Case& c : cases) {
    const testing::RunResult r = run_words(c.words);
    const std::string label = ::testing::PrintToString(c.words);
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_EQ(r.err, c.err) << label;
    // A refused command prints nothing to standard output, so a script reading it never gets half
    // a list.
    EXPECT_EQ(r.out, "") << label;
  }
}

TEST_F(Plugins, HelpOfTheCommandAndItsSubcommands) {
  const std::string command = *cli_spec::subcommand_help(Words{"plugins"}, true) + "\n";
  const std::string info = *cli_spec::subcommand_help(Words{"plugins", "info"}, true) + "\n";
  const std::string list_help = *cli_spec::subcommand_help(Words{"plugins", "list"}, true) + "\n";
  // If both help texts were equal, the table below could not tell whether the run had picked the
  // right one.
  EXPECT_NE(command, info);
  EXPECT_NE(command.find("plugins [list | info NAME]"), std::string::npos);
  struct Case {
    Words words;
    std::string out;
  };
  // The subcommand is found wherever it stands: `plugins --help info` gives the help of info, the
  // same as `plugins info --help`.
  const Case cases[] = {
      {{"plugins", "--help", "--no-color"}, command},
      {{"--no-color", "plugins", "--help"}, command},
      {{"plugins", "info", "--help", "--no-color"}, info},
      {{"plugins", "--help", "info", "--no-color"}, info},
      {{"plugins", "list", "--help", "--no-color"}, list_help},
      // Help wins over words that would otherwise be refused.
      {{"plugins", "--bogus", "--help", "--no-color"}, command},
  };
  for (const Case& c : cases) {
    const testing::RunResult r = run_words(c.words);
    EXPECT_EQ(r.status, 0) << ::testing::PrintToString(c.words);
    EXPECT_EQ(r.out, c.out) << ::testing::PrintToString(c.words);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Plugins, GoldenListInfoAndJson) {
  testing::RunResult r = run_words({"plugins", "--no-color"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  vorn::testing::expect_golden_file("cli/plugins/list.txt", r.out, false);
  // The bare command is the same as its list subcommand, and --no-color may stand before or after
  // the command word.
  EXPECT_EQ(run_words({"--no-color", "plugins", "list"}).out, r.out);

  r = run_words({"plugins", "--report", "json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");  // no success report
  vorn::testing::expect_golden_file("cli/plugins/list.json", r.out, false);
  // The golden file alone would accept malformed output once it was recorded, so the text is also
  // parsed as JSON.
  ASSERT_TRUE(vorn::json::Parser::parse(r.out));

  // info matches the id; its Name row shows the display name.
  r = run_words({"plugins", "info", "vorn-ext", "--no-color"});
  EXPECT_EQ(r.status, 0) << r.err;
  vorn::testing::expect_golden_file("cli/plugins/info_vorn_ext.txt", r.out, false);
  EXPECT_NE(r.out.find("vorn-ext built-ins"), std::string::npos);

  r = run_words({"plugins", "info", "dot", "--report", "json"});
  EXPECT_EQ(r.status, 0) << r.err;
  vorn::testing::expect_golden_file("cli/plugins/info_dot.json", r.out, false);
}

TEST_F(Plugins, EveryPluginFileIsRefusedBeforeRendering) {
  // The content is no library at all, and that does not matter: the refusal follows from the name,
  // as the row with the missing file shows.
  std::ofstream(work_ / "real.so") << "not really";
  fs::create_symlink(work_ / "real.so", work_ / "link.so");
  const std::string abs = (work_ / "real.so").string();
  struct Case {
    Words plugins;
    std::string err;
  };
  // The extension is compared without regard to case, so X.DLL counts as native and M.WASM as a
  // module. A name that is only `.so` has no extension and is no plug-in file. Two literals are
  // split, as in \xff followed by d, because a hex escape would otherwise take the next letters
  // that are hex digits as part of itself.
  const Case cases[] = {
      {{"x.so"}, "vorn: plugin x.so" + NATIVE + "\n"},
      {{"lib/X.DLL"}, "vorn: plugin lib/X.DLL" + NATIVE + "\n"},
      {{"y.Dylib"}, "vorn: plugin y.Dylib" + NATIVE + "\n"},
      {{"m.wasm"}, "vorn: plugin m.wasm" + WASM + "\n"},
      {{"M.WASM"}, "vorn: plugin M.WASM" + WASM + "\n"},
      {{"notes.txt"}, "vorn: plugin notes.txt" + NOT_PLUGIN + "\n"},
      {{"noext"}, "vorn: plugin noext" + NOT_PLUGIN + "\n"},
      {{"trailing."}, "vorn: plugin trailing." + NOT_PLUGIN + "\n"},
      {{"dir/.so"}, "vorn: plugin dir/.so" + NOT_PLUGIN + "\n"},
      {{"."}, "vorn: plugin ." + NOT_PLUGIN + "\n"},
      // A missing file is classified like any other.
      {{"missing/none.so"}, "vorn: plugin missing/none.so" + NATIVE + "\n"},
      // One file by three spellings: the first is the one reported.
      {{"real.so", abs, "link.so"}, "vorn: plugin real.so" + NATIVE + "\n"},
      {{"./real.so", "m.wasm"}, "vorn: plugin ./real.so" + NATIVE + "\n"},
      // Bytes that are not UTF-8 show as U+FFFD; controls are made inert.
      {{"b\xff" "d.so"}, "vorn: plugin b\xef\xbf\xbd" "d.so" + NATIVE + "\n"},
      {{"e\x1b[31m.wasm"}, "vorn: plugin e\xe2\x90\x9b[31m.wasm" + WASM + "\n"},
      // A line feed or tab in the path cannot start a line of its own.
      {{"a\nvorn: ok.so"}, "vorn: plugin a\xe2\x90\x8avorn: ok.so" + NATIVE + "\n"},
      {{"t\tab"}, "vorn: plugin t\xe2\x90\x89" "ab" + NOT_PLUGIN + "\n"},
  };
  for (const Case& c : cases) {
    Words words;
    // Turns the paths into option pairs: two paths give --plugin, path, --plugin, path, then the
    // resource. That last word is later replaced by the command, so both runs get identical
    // plug-in words.
    for (const std::string& p : c.plugins) {
      words.push_back("--plugin");
      words.push_back(p);
    }
    words.push_back("doc.md");
    const testing::RunResult r = run_words(words);
    const std::string label = ::testing::PrintToString(c.plugins);
    EXPECT_EQ(r.status, 2) << label;
    EXPECT_EQ(r.err, c.err) << label;
    // Empty output shows that the refusal comes before any of the document is rendered.
    EXPECT_EQ(r.out, "") << label;
    // The plugins command refuses the same files the same way.
    words.back() = "plugins";
    const testing::RunResult p = run_words(words);
    EXPECT_EQ(p.status, 2) << label;
    EXPECT_EQ(p.err, c.err) << label;
    EXPECT_EQ(p.out, "") << label;
  }
  const testing::RunResult json = run_words({"--plugin", "x.so", "--machine-json", "doc.md"});
  EXPECT_EQ(json.status, 2);
  EXPECT_EQ(json.err, json_error_report(ExitClass::Usage, "plugin x.so" + NATIVE));
  EXPECT_EQ(json.out, "");
  // Without plug-in words the same run renders.
  const testing::RunResult plain = run_words({"--no-color", "doc.md"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.out.find("Title"), std::string::npos);
}

TEST_F(Plugins, ConfiguredPluginsComeFirstAndProjectFilesNameNone) {
  // The configured path is relative and is resolved against the directory of the configuration
  // file, not against the working directory, as the expected message shows.
  user_config("[defaults]\nplugins = [\"first.wasm\"]\n");
  const std::string first = "vorn: plugin " + (home_ / ".config/vorn/first.wasm").string() + WASM + "\n";
  // Both runs also name second.so, but only the configured file is reported: it is checked first,
  // and the first refusal ends the run.
  for (const Words& words : {Words{"--plugin", "second.so", "doc.md"}, Words{"plugins", "--plugin", "second.so"}}) {
    const testing::RunResult r = run_words(words);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, first) << ::testing::PrintToString(words);
  }
  // --no-config leaves the configured one out.
  EXPECT_EQ(run_words({"plugins", "--no-config", "--plugin", "second.so"}).err, "vorn: plugin second.so" + NATIVE + "\n");
  EXPECT_EQ(run_words({"plugins", "--no-config"}).status, 0);
  // A project file is the one read, and its plug-ins are ignored with a warning.
  std::ofstream(work_ / "vorn.toml") << "[defaults]\nplugins = [\"evil.so\"]\n";
  // The project file takes the place of the user's, so first.wasm is not reported either. Ignoring
  // the plug-ins is a warning only, and the command still succeeds.
  const testing::RunResult r = run_words({"plugins", "--no-color"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("plugins in ./vorn.toml are ignored"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("evil"), std::string::npos);
  const testing::RunResult run = run_words({"--no-color", "doc.md"});
  EXPECT_EQ(run.status, 0) << run.err;
}

TEST_F(Plugins, OneFilePerKeyWhateverItsSpelling) {
  std::ofstream(work_ / "real.so") << "x";
  fs::create_symlink(work_ / "real.so", work_ / "link.so");
  // The directory has to exist, since `sub/../real.so` can only be resolved to the real file
  // through it.
  fs::create_directory(work_ / "sub");
  // Nine paths with four keys: the first five all resolve to real.so, the second `gone.so` repeats
  // an earlier word, and `./gone.so` stays separate because there is no file to resolve it to. The
  // first spelling of each key is kept, in the order given.
  const Words words{"real.so", "./real.so", (work_ / "real.so").string(), "link.so", "sub/../real.so",
                    "gone.so", "./gone.so", "gone.so", "other.wasm"};
  // A missing file keeps the path as given for its key.
  EXPECT_EQ(unique_paths(words), (Words{"real.so", "gone.so", "./gone.so", "other.wasm"}));
  EXPECT_EQ(unique_paths({}), Words{});
  // load stops at the first file and leaves RUNTIME as it was.
  install({runtime("kept", {}, "/p/kept.so", loading::RuntimeKind::Native)});
  // load hands its result back and does not install it, so a failure here cannot disturb the entry
  // installed just before.
  auto loaded = load(words);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().cls, ExitClass::Usage);
  EXPECT_EQ(loaded.error().message, "plugin real.so" + NATIVE);
  ASSERT_TRUE(load(Words{}));
  EXPECT_TRUE(load(Words{})->empty());
  bool kept = false;
  for (const Entry& e : entries()) kept = kept || e.id == "kept";
  EXPECT_TRUE(kept);
}

TEST_F(Plugins, LinkedPluginsMustRegisterCleanly) {
  // Called without an argument, the function checks the plug-ins linked into this program; the
  // calls below pass their own list.
  EXPECT_TRUE(check_linked());
  EXPECT_TRUE(check_linked(std::vector<vorn_plugin_api::LinkedPlugin>{}));
  // The inner lambda captures id by value because it is called after make has returned. Each
  // plug-in offers one transform named after its id, so two with different ids do not clash over a
  // capability.
  auto make = [](std::string id) {
    return vorn_plugin_api::LinkedPlugin{[id]() -> std::unique_ptr<vorn_plugin_api::Plugin> {
      return std::make_unique<loading::RuntimePlugin>(
          vorn_plugin_api::abi::PluginAbi{id, "1", "", {{"t-" + id, vorn_plugin_api::abi::CapabilityKind::Transform}}},
          std::make_shared<Shout>());
    }};
  };
  struct Case {
    std::vector<vorn_plugin_api::LinkedPlugin> linked;
    std::string error;
  };
  // The ids already taken include the built-in ones, which is why a single plug-in called vorn-ext
  // is refused. An invalid name is reported with the rule it breaks.
  const Case cases[] = {
      {{make("zeta"), make("alpha")}, ""},
      {{make("twin"), make("twin")}, "linked plugins: a plugin with id \"twin\" is already registered"},
      {{make("vorn-ext")}, "linked plugins: a plugin with id \"vorn-ext\" is already registered"},
      {{make("Bad Name")}, "linked plugins: plugin \"Bad Name\" uses the invalid name \"Bad Name\": use lowercase "
                           "letters, digits, '-', '_' and '.', starting with a letter or digit"},
  };
  for (const Case& c : cases) {
    auto r = check_linked(c.linked);
    EXPECT_EQ(r ? std::string() : r.error(), c.error);
  }
}

TEST_F(Plugins, RuntimePluginsJoinEveryRegistryUntilTheNextRun) {
  using vorn_plugin_api::abi::CapabilityKind;
  // The entry that will fail stands in the middle, so the last one shows that loading goes on
  // after a failure. The description carries an escape sequence and a line feed for the check of
  // the info text further down.
  install({runtime("shout", {{"shout", CapabilityKind::Transform}, {"loud", CapabilityKind::FenceMarkup}},
                   "/opt/p/shout.so", loading::RuntimeKind::Native, "Says it \x1b[31mloudly\nand long"),
           runtime("copycat", {{"dot", CapabilityKind::FenceMarkup}}, "/opt/p/clash.wasm", loading::RuntimeKind::Wasm),
           runtime("wasmy", {{"hl", CapabilityKind::Highlighter}, {"raw", CapabilityKind::FenceAnsi}},
                   "/opt/p/w\xff.wasm", loading::RuntimeKind::Wasm)});
  // A plug-in that fails to register (its fence "dot" is the DOT plug-in's)
  // adds nothing; the next one still joins.
  for (const auto& registry : {plugin_registry(MermaidBackend::Text), plugin_registry_with(std::nullopt, false)}) {
    EXPECT_NE(registry.transform("shout"), nullptr);
    EXPECT_NE(registry.fence_renderer("loud"), nullptr);
    EXPECT_NE(registry.fence_renderer("raw"), nullptr);
  }
  // Without the DOT plug-in the fence name is free and that plug-in joins.
  auto has = [](const vorn_ext::registry::ExtensionRegistry& registry, std::string_view id) {
    for (const auto& p : registry.plugins())
      if (p.metadata.id == id) return true;
    return false;
  };
  EXPECT_FALSE(has(plugin_registry(MermaidBackend::Text), "copycat"));
  EXPECT_TRUE(has(plugin_registry_with(std::nullopt, false), "copycat"));
  // The built-in registry leaves the runtime list out even while plug-ins are installed.
  EXPECT_EQ(builtin_registry(MermaidBackend::Text, true).transform("shout"), nullptr);

  const std::vector<Entry> all = entries();
  Words ids;
  for (const Entry& e : all) ids.push_back(e.id);
  // The entries are sorted by id, not by order of installation, and the plug-in that failed to
  // register is missing. The indexes 2, 3 and 4 used below rest on exactly this order.
  EXPECT_EQ(ids, (Words{"dot", "mermaid", "shout", "vorn-ext", "wasmy"}));
  const Entry& shout = all[2];
  EXPECT_EQ(shout.source, Entry::Source::Native);
  EXPECT_EQ(shout.abi, "C ABI 1.3");
  // Capabilities keep the order in which the plug-in declared them, each as its kind followed by
  // the quoted name.
  EXPECT_EQ(shout.capabilities, (Words{"transform \"shout\"", "fence-markup \"loud\""}));
  EXPECT_EQ(shout.path, "/opt/p/shout.so");
  EXPECT_EQ(all[4].abi, "WASM ABI 1.3");
  EXPECT_EQ(all[4].capabilities, (Words{"highlighter \"hl\"", "fence-ansi \"raw\""}));
  EXPECT_EQ(all[3].source, Entry::Source::BuiltIn);
  EXPECT_EQ(all[3].abi, "plugin API 1");

  vorn::testing::expect_golden_file("cli/plugins/runtime_list.txt", list(all, true), false);
  const std::string info = shout.info(true);
  vorn::testing::expect_golden_file("cli/plugins/runtime_info.txt", info, false);
  // The description held an escape character; none may reach the terminal through the info text.
  EXPECT_EQ(info.find('\x1b'), std::string::npos);
  vorn::json::JsonOptions options;
  options.highlight = false;
  // Highlighting is off so that the text can be compared exactly. The byte \xff in the path is not
  // valid UTF-8 and appears as the replacement character, which keeps the JSON valid.
  EXPECT_EQ(vorn::json::dumps(all[4].json(), options).text,
            "{\n  \"id\": \"wasmy\",\n  \"name\": \"wasmy\",\n  \"version\": \"2.1.0\",\n  \"description\": null,\n"
            "  \"source\": \"wasm\",\n  \"path\": \"/opt/p/w\xef\xbf\xbd.wasm\",\n  \"abi\": \"WASM ABI 1.3\",\n"
            "  \"capabilities\": [\n    \"highlighter \\\"hl\\\"\",\n    \"fence-ansi \\\"raw\\\"\"\n  ]\n}");

  // The next run starts without them, whether or not it names plug-ins.
  const testing::RunResult r = run_words({"--no-color", "doc.md"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(plugin_registry(MermaidBackend::Text).transform("shout"), nullptr);
  // Only dot, mermaid and vorn-ext are left, so the run cleared the list that install had filled
  // in this same process.
  EXPECT_EQ(entries().size(), 3u);
}

}  // namespace plugins_test
}  // namespace vorn_cli::plugins
