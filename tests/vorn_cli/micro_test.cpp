// `vorn micro`: the reading of its words and every usage failure with its exit
// status, help, the command's specification, the context's layers and trust,
// and list, packs and show over a temporary home with a user package that
// shadows a built-in one, in table and JSON form.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "run_support.h"
#include "vorn/json.h"
#include "vorn_cli/cli_spec.h"
#include "vorn_cli/micro/micro.h"
#include "vorn_cli/report.h"
#include "vorn_ext/cli_doc/spec.h"
#include "vorn_micro/create.h"
#include "vorn_micro/micro_support.h"
#include "vorn_micro/model.h"
#include "vorn_micro/pipeline.h"
#include "vorn_micro/registry.h"

namespace vorn_cli::micro {
namespace micro_test {

namespace fs = std::filesystem;
namespace mtest = vorn_micro::test;
using testing::run_words;
using vorn::json::Node;
using Words = std::vector<std::string>;

// This list is compared character for character as the tail of the unknown-command message, so its
// order matters. It is the same order that the specification test expects from
// `subcommand_names()`, and a new subcommand has to be entered in both places.
const std::string COMMANDS = "list, show, preview, add, remove, create, install, uninstall, packs";
// The built-in assets in byte order of their names.
const Words BUILTIN = {"dev/branch",   "dev/bug",      "dev/package",   "dev/terminal", "fun/cat",
                       "fun/coffee",   "fun/heart",    "fun/star",      "status/error", "status/info",
                       "status/loading", "status/success", "status/warning"};

// A run's surroundings: its own working and home directories, a fixed width,
// no colour from the environment.
class Micro : public ::testing::Test {
 protected:
  // Everything a run could pick up from the machine is redirected here before the first command
  // runs. The process id and the test's name in the folder keep tests apart when several processes
  // run at once. A value of nullptr given to `save` removes the variable instead of setting it.
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("vorn_micro_cli_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a run that ended before its TearDown may have left a folder of
    // the same name. Starting from nothing keeps its packages out of the layers.
    fs::remove_all(root_);
    work_ = root_ / "work";
    home_ = root_ / "home";
    fs::create_directories(work_);
    // Only the configuration folder is created, not the `micro` folder below it. A test that
    // writes no package therefore runs with a user layer that has no directory.
    fs::create_directories(home_ / ".config/vorn");
    // Taken before the change of directory, because TearDown needs the place to go back to. The
    // project layer is looked up under the working directory, so each test gets an empty project
    // of its own.
    saved_dir_ = fs::current_path();
    fs::current_path(work_);
    save("HOME", home_.c_str());
    save("USERPROFILE", nullptr);
    save("NO_COLOR", nullptr);
    save("COLUMNS", "160");
    save("VORN_MICRO", nullptr);
  }
  // Undoes SetUp from the outside in: the process leaves the temporary tree before the tree is
  // deleted, so the working directory never names a removed folder.
  void TearDown() override {
    fs::current_path(saved_dir_);
    // Walked backwards so that a variable saved twice ends with its oldest value. Saved as A and
    // then as B, it is set to B first and to A last.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
    fs::remove_all(root_);
  }
  // Changes one environment variable and remembers what it was. Tests may call it as well, since
  // TearDown restores whatever has been recorded.
  void save(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // The old value is copied into a string before the environment changes, since a later `setenv`
    // or `unsetenv` may invalidate the pointer from `getenv`. An empty optional stands for a
    // variable that was not set, which differs from one set to an empty text.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  fs::path user_layer() const { return home_ / ".config/vorn/micro"; }
  fs::path project_layer() const { return work_ / ".vorn/micro"; }
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before the next run reads it. A second call replaces the file's content, and the folder must
  // already exist, which SetUp sees to.
  void user_config(const std::string& text) const { std::ofstream(home_ / ".config/vorn/config.toml") << text; }

  fs::path root_, work_, home_, saved_dir_;
  // Names with their former values in the order of the `save` calls; TearDown relies on that
  // order.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// One frame of the asset's canvas, for the package writer.
vorn_micro::pipeline::Processed one_frame() {
  vorn_micro::pipeline::Processed out;
  // The size is in cells and has to agree with the frame's pixels: 2 cells of 8 pixels are 16 wide
  // and 1 cell of 16 pixels is 16 high, which gives the 16x16 picture below. The show test reads
  // both figures back, as "2x1 cells" and "png 16x16".
  out.size = {2, 1};
  out.cell = vorn_art::graphics::CellPixels{8, 16};
  // A single frame makes the package a static one, so the writer produces `static.png` and show
  // reports the kind as static.
  out.frames.push_back({mtest::solid(16, 16, 10, 200, 30), std::chrono::milliseconds(100)});
  return out;
}

// Writes a package with the engine's writer into `folder`.
void write_user_package(const fs::path& folder, const std::string& name, const std::string& alt) {
  fs::create_directories(folder);
  vorn_micro::create::PackageSpec spec(name, alt);
  // Text and version are set while emoji and license are left alone, so the same package covers
  // both present and absent fields. The tests expect "OK" and "2.0.0" for the first two and null
  // for the others.
  spec.text = "OK";
  spec.version = "2.0.0";
  auto written = vorn_micro::create::write_package(vorn_micro::create::package_path(folder.string(), name, false),
                                                   spec, one_frame(), false);
  // A fatal assertion leaves only this helper, not the test that called it. The test is marked as
  // failed but runs on without its package, so the first failure reported is the one to read.
  ASSERT_TRUE(written) << written.error().message();
}

// Uses EXPECT because gtest's fatal assertions need a function that returns void. Text that does
// not parse is recorded as a failure and yields a null node, so the caller still gets a value.
Node parse(const std::string& text) {
  auto node = vorn::json::Parser::parse(text);
  EXPECT_TRUE(node) << text;
  return node ? std::move(node).value() : Node::null();
}

// The names come out in the order of the members, so comparing the result checks the order of the
// document's keys as well as their presence.
Words keys(const Node& object) {
  Words out;
  for (const auto& [key, value] : object.members()) out.push_back(key);
  return out;
}

// Returns a pointer into `object`, which must outlive its use. An absent key gives nullptr, and
// most callers dereference the result directly, so they ask only for keys the document is expected
// to have.
const Node* member(const Node& object, std::string_view key) {
  for (const auto& [k, value] : object.members())
    if (k == key) return &value;
  return nullptr;
}

// With an empty `key` the elements themselves are read, as for `aliases` or `shadows`. With a key,
// every element must be an object holding it: `texts(assets, "name")` gives one name per asset.
Words texts(const Node& array, std::string_view key = "") {
  Words out;
  for (const Node& e : array.elements()) out.push_back(key.empty() ? e.text() : member(e, key)->text());
  return out;
}

// The keys of one asset record in the order they are written. `list` uses the record as it is, and
// `show` puts `files` and `claims` after it, so a change here affects the expectations of both.
const Words RECORD_KEYS = {"name",    "size",     "kind",    "layer",  "pack",   "origin",  "alt",
                           "fallback", "aliases", "version", "license", "author", "shadows"};

// ---- the words

TEST_F(Micro, UsageFailuresAndTheirExitStatus) {
  // One command line with the exact text expected on standard error. Comparing the whole text also
  // proves that nothing else, such as a note or a second message, is written.
  struct Case {
    Words words;
    int status;
    std::string err;
  };
  const std::string unknown_command = "unknown micro command \"frob\"; use one of: " + COMMANDS + " (try --help)";
  const Case cases[] = {
      {{"micro", "frob"}, 2, "vorn: " + unknown_command + "\n"},
      {{"micro", "list", "frob"}, 2, "vorn: micro list takes no arguments (try --help)\n"},
      {{"micro", "Show"}, 2,
       "vorn: unknown micro command \"Show\"; use one of: " + COMMANDS + " (try --help)\n"},
      {{"micro", "e\x1b[2J"}, 2,
       "vorn: unknown micro command \"e\\u{1b}[2J\"; use one of: " + COMMANDS + " (try --help)\n"},
      {{"micro", "--size", "2x1", "create", "logo.png"}, 2, "vorn: unknown option --size for `vorn micro` (try --help)\n"},
      {{"micro", "list", "--add"}, 2, "vorn: unknown option --add for `vorn micro` (try --help)\n"},
      {{"micro", "list", "--name=x"}, 2, "vorn: unknown option --name for `vorn micro` (try --help)\n"},
      {{"micro", "-h"}, 2, "vorn: unknown option -h for `vorn micro` (try --help)\n"},
      {{"--theme", "dark", "micro", "list"}, 2, "vorn: unknown option --theme for `vorn micro` (try --help)\n"},
      {{"micro", "list", "--layer"}, 2, "vorn: --layer requires a value (try --help)\n"},
      {{"micro", "list", "--config"}, 2, "vorn: --config requires a value (try --help)\n"},
      {{"micro", "create", "x.png", "--alt"}, 2, "vorn: --alt requires a value (try --help)\n"},
      {{"micro", "--report", "xml"}, 2, "vorn: unknown report format \"xml\" (human, json) (try --help)\n"},
      {{"micro", "--report=x\ty"}, 2, "vorn: unknown report format \"x\\ty\" (human, json) (try --help)\n"},
      {{"micro", "--", "--help"}, 2, "vorn: micro list takes no arguments (try --help)\n"},
      {{"micro", "list", "--layer", "inline"}, 2,
       "vorn: --layer: \"inline\" is not built-in, user or project (try --help)\n"},
      {{"micro", "list", "--layer=User"}, 2, "vorn: --layer: \"User\" is not built-in, user or project (try --help)\n"},
      {{"micro", "show"}, 2, "vorn: micro show requires a NAME (try --help)\n"},
      {{"micro", "show", "a", "b"}, 2, "vorn: micro show takes one NAME (try --help)\n"},
      {{"micro", "show", "No/Such"}, 2,
       "vorn: invalid micro asset name \"No/Such\": use lowercase letters, digits, `_` and `-`, with `/` between "
       "namespaces (try --help)\n"},
      {{"micro", "show", "no/such"}, 2, "vorn: unknown micro asset \"no/such\" (try --help)\n"},
      {{"micro", "--profile", "x", "list"}, 2, "vorn: unknown profile \"x\": no config found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const auto r = run_words(c.words);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    // Standard output stays empty on failure, so a script reading it never takes an error text for
    // a result.
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(Micro, FailuresInJsonForm) {
  struct Case {
    Words words;
    std::string err;
  };
  const std::string frob = "unknown micro command \"frob\"; use one of: " + COMMANDS + " (try --help)";
  // The form of the message is chosen apart from the reading of the words. After `--`, the word
  // `--json` is an argument to `read_words`, yet a failure over `frob` is still reported as JSON.
  // With two `--report` options the later one decides, so json followed by human gives the plain
  // line.
  const Case cases[] = {
      {{"micro", "--json", "frob"}, json_error_report(ExitClass::Usage, frob)},
      {{"micro", "frob", "--", "--json"}, json_error_report(ExitClass::Usage, frob)},
      {{"micro", "--machine-json", "frob"}, json_error_report(ExitClass::Usage, frob)},
      {{"micro", "--report", "json", "frob"}, json_error_report(ExitClass::Usage, frob)},
      {{"micro", "--report=json", "frob"}, json_error_report(ExitClass::Usage, frob)},
      {{"micro", "--report", "json", "--report", "human", "frob"}, "vorn: " + frob + "\n"},
      // Parse failures keep the JSON form that --json asked for ...
      {{"micro", "--json", "--report", "human", "frob"}, json_error_report(ExitClass::Usage, frob)},
      // ... while the subcommand's own failure follows the request.
      {{"micro", "--json", "--report", "human", "show"}, "vorn: micro show requires a NAME (try --help)\n"},
      {{"micro", "show", "--report", "json"},
       json_error_report(ExitClass::Usage, "micro show requires a NAME (try --help)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const auto r = run_words(c.words);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
  }
}

// Calls `read_words` directly and runs no command, so it needs neither the fixture's directories
// nor its environment.
TEST(MicroWords, Requests) {
  struct Case {
    Words words;
    std::string command;
    Words args;
    // Switches are kept in the order given, repeats included: `--add --archive --add` stays three
    // entries.
    Words flags;
    // One value per option, where a later one replaces an earlier one: `--size 1x1 --size 2x1`
    // leaves `2x1`. The map sorts by name, so the order on the command line is not kept here.
    std::map<std::string, std::string> options;
    // The last word on the form wins: `--json` followed by `--report human` ends as false.
    bool json;
    // Set by the presence of the option, whatever value is attached: `--project=no` gives true.
    bool project;
  };
  // An option that needs a value takes the next word even if it looks like an option, so `--layer
  // --json` stores `--json` as the layer and leaves the JSON form off. Only the first `=`
  // separates name and value: `--alt=x=y` gives `x=y`. A lone `-` and an empty word count as
  // arguments. With `--` before any command the default `list` stays, and `show` becomes its
  // argument.
  const Case cases[] = {
      {{"micro"}, "list", {}, {}, {}, false, false},
      {{"micro", "list", "--layer=user"}, "list", {}, {}, {{"--layer", "user"}}, false, false},
      {{"micro", "list", "--layer", "user"}, "list", {}, {}, {{"--layer", "user"}}, false, false},
      {{"micro", "--layer", "--json", "list"}, "list", {}, {}, {{"--layer", "--json"}}, false, false},
      {{"micro", "--report=json", "list"}, "list", {}, {}, {}, true, false},
      {{"micro", "--json", "list", "--report", "human"}, "list", {}, {}, {}, false, false},
      {{"micro", "--machine-json", "packs", "x", "y"}, "packs", {"x", "y"}, {}, {}, true, false},
      {{"--no-color", "micro", "--color", "--no-config", "--micro-project", "--no-micro-project", "show", "a"},
       "show", {"a"}, {}, {}, false, false},
      {{"micro", "--config", "c.toml", "--profile=p", "show", "a"}, "show", {"a"}, {}, {}, false, false},
      {{"micro", "add", "--project=no", "p"}, "add", {"p"}, {}, {}, false, true},
      {{"micro", "create", "i.png", "--name", "a/b", "--alt=x=y", "--add", "--archive", "--add", "--size", "1x1",
        "--size", "2x1", "--grayscale"},
       "create",
       {"i.png"},
       {"--add", "--archive", "--add", "--grayscale"},
       {{"--alt", "x=y"}, {"--name", "a/b"}, {"--size", "2x1"}},
       false,
       false},
      {{"micro", "preview", "--cell", "--json", "x"}, "preview", {"x"}, {}, {{"--cell", "--json"}}, false, false},
      {{"micro", "show", "-", ""}, "show", {"-", ""}, {}, {}, false, false},
      {{"micro", "show", "--", "--json", "-x"}, "show", {"--json", "-x"}, {}, {}, false, false},
      {{"micro", "--", "show"}, "list", {"show"}, {}, {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    auto r = read_words(c.words);
    // Has to be fatal, because the lines below reach through the result, which holds a request
    // only on success.
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->command, c.command);
    EXPECT_EQ(r->args, c.args);
    EXPECT_EQ(r->flags, c.flags);
    EXPECT_EQ(r->options, c.options);
    EXPECT_EQ(r->json, c.json);
    EXPECT_EQ(r->project, c.project);
  }
}

TEST_F(Micro, HelpOfTheCommandAndItsSubcommands) {
  // The expected help comes from the same specification the program uses, so rewording it does not
  // break the comparisons below. The added newline is the one that ends the printed output.
  const std::string micro_help = *cli_spec::subcommand_help(Words{"micro"}, true) + "\n";
  const std::string list_help = *cli_spec::subcommand_help(Words{"micro", "list"}, true) + "\n";
  EXPECT_NE(micro_help.find("micro [list | show | preview | add | remove | create | install | uninstall | packs] "
                            "\u2026"),
            std::string::npos)
      << micro_help;
  EXPECT_NE(list_help.find("list [--layer built-in|user|project] [--micro-project] [--report json]"),
            std::string::npos)
      << list_help;
  struct Case {
    Words words;
    std::string out;
  };
  // The command may stand on either side of `--help`. With `frob list show` the help is that of
  // `list`: the unknown word before it is passed over and the known one after it changes nothing.
  const Case cases[] = {
      {{"micro", "--help", "--no-color"}, micro_help},
      {{"micro", "list", "--help", "--no-color"}, list_help},
      {{"micro", "--help", "--no-color", "list"}, list_help},
      {{"micro", "--help", "--no-color", "frob", "list", "show"}, list_help},
      // Help comes before anything is read.
      {{"micro", "--bogus", "--help", "--no-color"}, micro_help},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const auto r = run_words(c.words);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST(MicroSpec, TheCommandsAndTheirTexts) {
  const vorn_ext::cli_doc::CommandSpec spec = command();
  EXPECT_EQ(spec.name, "micro");
  EXPECT_EQ(spec.about_,
            "Micro assets: emoji-sized images and animations written :micro:name: (with --emoji). List, show, "
            "preview, add, remove and create them; install packs");
  EXPECT_EQ(spec.subcommand_names(),
            (Words{"list", "show", "preview", "add", "remove", "create", "install", "uninstall", "packs"}));
  // Fatal, since the next check reads the third example by index.
  ASSERT_EQ(spec.examples.size(), 3u);
  EXPECT_EQ(spec.examples[2].command,
            "vorn -p --emoji \"Deploying :micro:status/loading: done :micro:status/success:\"");
  Words usages;
  // `at` throws if a subcommand has no usage line, which fails the test instead of reading past
  // the end of an empty list.
  for (const auto& sub : spec.subcommands) usages.push_back(sub.usage_.at(0));
  EXPECT_EQ(usages, (Words{"list [--layer built-in|user|project] [--micro-project] [--report json]",
                           "show NAME [--report json]",
                           "preview NAME|PACKAGE|IMAGE [PIPELINE OPTIONS] [--report json]",
                           "add PACKAGE [--project] [--report json]", "remove NAME [--project] [--report json]",
                           "create IMAGE --name NAME --alt TEXT [--emoji E] [--text T] [OPTIONS]",
                           "install PACK [--project] [--report json]", "uninstall NAME [--project] [--report json]",
                           "packs [--micro-project] [--report json]"}));
  // Collects argument ids in the order they are declared, so the comparisons below fix the order
  // as well as the set.
  auto ids = [](const vorn_ext::cli_doc::CommandSpec& c) {
    Words out;
    for (const auto& a : c.args_) out.push_back(a.id);
    return out;
  };
  // The picture options shared by `preview` and `create`. Each has its own arguments first and
  // then these 12, which makes 2 + 12 = 14 ids for preview and 13 + 12 = 25 for create.
  const Words pipeline = {"size",   "fit",          "anchor", "brightness", "contrast", "gamma",
                          "grayscale", "sharpen", "transparency", "colors", "dither", "cell"};
  Words preview = {"target", "report"};
  preview.insert(preview.end(), pipeline.begin(), pipeline.end());
  // The indexes follow the order of the names checked above: 2 is `preview`, 3 is `add` and 5 is
  // `create`. Inserting a subcommand before them shifts these numbers.
  EXPECT_EQ(ids(spec.subcommands[2]), preview);
  Words create = {"image", "name", "alt", "emoji", "text", "license", "author", "version", "output",
                  "archive", "add", "project", "report"};
  create.insert(create.end(), pipeline.begin(), pipeline.end());
  EXPECT_EQ(ids(spec.subcommands[5]), create);
  EXPECT_EQ(ids(spec.subcommands[3]), (Words{"package", "project", "report"}));
  EXPECT_EQ(spec.subcommands[5].examples.at(0).command,
            "vorn micro create logo.png --name team/logo --alt \"our logo\" --text TL --add");
  // The command sits under the program's root, for help, manuals and completions.
  EXPECT_TRUE(cli_spec::subcommand_help(Words{"micro", "uninstall"}, true));
}

// ---- the context

TEST(MicroContext, LayerForWritingAndTheUsageNouns) {
  // Built by hand, with no environment or configuration read, so `home` starts out unset and the
  // failure for a missing home directory can be reached.
  Context context;
  context.cwd = "/w";
  auto no_home = context.layer_dir(false);
  ASSERT_FALSE(no_home);
  // The words were correct and the surroundings were not, so the class is Input and not Usage.
  EXPECT_EQ(no_home.error().cls, ExitClass::Input);
  EXPECT_EQ(no_home.error().message, "no home directory (HOME is not set) for the user layer");
  // The project layer depends on the working directory alone, so it is available even while there
  // is no home directory.
  auto project = context.layer_dir(true);
  ASSERT_TRUE(project);
  EXPECT_EQ(project->first, vorn_micro::Layer::Project);
  EXPECT_EQ(project->second, "/w/.vorn/micro");
  context.home = "/h";
  auto user = context.layer_dir(false);
  ASSERT_TRUE(user);
  EXPECT_EQ(user->first, vorn_micro::Layer::User);
  EXPECT_EQ(user->second, "/h/.config/vorn/micro");
  // The noun may be passed with its article. `extra_words` drops it, turning "a PACK" into "takes
  // one PACK", while `requires_word` keeps it, as in "requires a PACKAGE".
  EXPECT_EQ(extra_words("install", "a PACK").message, "micro install takes one PACK");
  EXPECT_EQ(extra_words("add", "PACKAGE").message, "micro add takes one PACKAGE");
  EXPECT_EQ(requires_word("add", "a PACKAGE").message, "micro add requires a PACKAGE");
  EXPECT_EQ(requires_word("add", "a PACKAGE").cls, ExitClass::Usage);
}

// ---- list

TEST_F(Micro, ListOfTheBuiltInSet) {
  const auto r = run_words({"micro", "--no-color"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The subcommand may be left out and the colour option may stand before or after the command;
  // all three spellings must print the same bytes.
  EXPECT_EQ(run_words({"micro", "list", "--no-color"}).out, r.out);
  EXPECT_EQ(run_words({"--no-color", "micro", "list"}).out, r.out);
  // One row per asset under the header, in byte order of the names.
  std::vector<std::size_t> at;
  // The spaces around the name make the match a whole table cell, not part of a longer text.
  for (const std::string& name : BUILTIN) at.push_back(r.out.find(" " + name + " "));
  for (std::size_t i = 0; i < at.size(); ++i) {
    // Checked before the order, because `npos` is the largest value of its type: a missing name
    // would otherwise count as coming after the one before it.
    ASSERT_NE(at[i], std::string::npos) << BUILTIN[i] << "\n" << r.out;
    if (i > 0) {
      EXPECT_LT(at[i - 1], at[i]);
    }
  }
  EXPECT_NE(r.out.find("Alt text"), std::string::npos);

  // A layer with no directory: the headers alone.
  const auto user = run_words({"micro", "list", "--layer", "user", "--no-color"});
  ASSERT_EQ(user.status, 0);
  EXPECT_NE(user.out.find("Alt text"), std::string::npos);
  for (const std::string& name : BUILTIN) EXPECT_EQ(user.out.find(name), std::string::npos);
}

TEST_F(Micro, UserPackageShadowsTheBuiltInOne) {
  write_user_package(user_layer(), "status/success", "our own success");

  const auto all = run_words({"micro", "list", "--report", "json"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.err, "");
  const Node doc = parse(all.out);
  EXPECT_EQ(all.out.back(), '\n');
  EXPECT_NE(all.out.find("\n  \"assets\": [\n"), std::string::npos) << "two-space indent";
  EXPECT_EQ(keys(doc), (Words{"project_trusted", "untrusted_project", "assets"}));
  EXPECT_FALSE(member(doc, "project_trusted")->as_bool());
  EXPECT_EQ(member(doc, "untrusted_project")->kind(), Node::Kind::Null);
  const Node& assets = *member(doc, "assets");
  // Comparing with the unchanged built-in list shows that the user's package replaces an entry and
  // adds none: 13 names before, 13 after.
  EXPECT_EQ(texts(assets, "name"), BUILTIN) << "listed once";
  // Index 11 is `status/success` in the sorted list, counting from `dev/branch` at 0. It moves if
  // a built-in asset sorting before it is added or removed.
  const Node& ours = assets.elements()[11];
  EXPECT_EQ(keys(ours), RECORD_KEYS);
  EXPECT_EQ(keys(*member(ours, "fallback")), (Words{"emoji", "text"}));
  EXPECT_EQ(member(ours, "layer")->text(), "user");
  EXPECT_EQ(member(ours, "alt")->text(), "our own success");
  EXPECT_EQ(member(ours, "pack")->kind(), Node::Kind::Null);
  // A user asset's origin is its package folder, where the slash of the name has become a dot:
  // `status/success` lies in `status.success`.
  EXPECT_EQ(member(ours, "origin")->text(), "user (" + (user_layer() / "status.success").string() + ")");
  EXPECT_EQ(member(ours, "version")->text(), "2.0.0");
  EXPECT_EQ(member(ours, "license")->kind(), Node::Kind::Null);
  EXPECT_EQ(member(*member(ours, "fallback"), "emoji")->kind(), Node::Kind::Null);
  EXPECT_EQ(member(*member(ours, "fallback"), "text")->text(), "OK");
  EXPECT_EQ(texts(*member(ours, "shadows")), (Words{"built-in"}));
  const Node& builtin_one = assets.elements()[0];
  EXPECT_EQ(member(builtin_one, "pack")->text(), "dev");
  EXPECT_EQ(member(builtin_one, "origin")->text(), "built-in pack dev (builtin:dev/branch)");
  EXPECT_EQ(texts(*member(builtin_one, "shadows")), Words{});

  // Each layer lists its own table, shadowed assets included.
  const Node builtin = parse(run_words({"micro", "list", "--layer=built-in", "--json"}).out);
  EXPECT_EQ(texts(*member(builtin, "assets"), "name"), BUILTIN);
  // Asked for by layer, the built-in asset is still there at the same index, so shadowing affects
  // the combined list and not the layer's own table.
  EXPECT_EQ(member(member(builtin, "assets")->elements()[11], "layer")->text(), "built-in");
  const Node user = parse(run_words({"micro", "list", "--layer", "user", "--json"}).out);
  EXPECT_EQ(texts(*member(user, "assets"), "name"), (Words{"status/success"}));

  // The table shows the user's asset once, with its text fallback as the picture.
  const auto table = run_words({"micro", "list", "--no-color"});
  ASSERT_EQ(table.status, 0);
  EXPECT_NE(table.out.find("our own success"), std::string::npos) << table.out;
  // The inner search finds the first occurrence and the outer one starts a character after it, so
  // `npos` means that the name is not printed a second time.
  EXPECT_EQ(table.out.find("status/success", table.out.find("status/success") + 1), std::string::npos);
  EXPECT_NE(table.out.find("OK"), std::string::npos);

  // show: the user's asset, the explanation, and the claims of both layers.
  const auto shown = run_words({"micro", "show", "status/success", "--no-color"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  for (std::string_view line : {"Asset ", "Name ", "Size      2x1 cells", "Kind      static",
                                "Alt text  our own success", "Fallback  emoji - \u00b7 text OK", "Version ",
                                "Files     static.png (png 16x16)"})
    EXPECT_NE(shown.out.find(line), std::string::npos) << line << "\n" << shown.out;
  // show leaves out the line of a field without a value: this package has a version but no
  // licence. The JSON record differs, as it keeps the key with null.
  EXPECT_EQ(shown.out.find("Licence"), std::string::npos);
  EXPECT_NE(shown.out.find("user"), std::string::npos);
  const auto json = run_words({"micro", "show", "status/success", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const Node record = parse(json.out);
  Words show_keys = RECORD_KEYS;
  show_keys.insert(show_keys.end(), {"files", "claims"});
  EXPECT_EQ(keys(record), show_keys);
  const Node& files = *member(record, "files");
  // Fatal, because the lines below index the first file.
  ASSERT_EQ(files.elements().size(), 1u);
  EXPECT_EQ(keys(files.elements()[0]), (Words{"path", "format", "width", "height", "frames", "bytes"}));
  EXPECT_EQ(member(files.elements()[0], "format")->text(), "png");
  EXPECT_EQ(member(files.elements()[0], "frames")->text(), "1");
  // The size reported is that of the file on disk, so the expectation is measured and does not
  // depend on how well the PNG writer compresses.
  EXPECT_EQ(member(files.elements()[0], "bytes")->text(),
            std::to_string(fs::file_size(user_layer() / "status.success/static.png")));
  const Node& claims = *member(record, "claims");
  // Claims run from the layer that wins to the one it hides, and the winner is among them.
  // `shadows` lists the hidden layers only.
  EXPECT_EQ(texts(claims, "layer"), (Words{"user", "built-in"}));
  EXPECT_EQ(keys(claims.elements()[0]), (Words{"layer", "origin"}));
  EXPECT_EQ(member(claims.elements()[1], "origin")->text(), "built-in pack status (builtin:status/success)");
}

TEST_F(Micro, ShowOfAnAliasAnAnimationAndAnAssetWithoutFallbacks) {
  // The folder is called `anim` while the manifest says `team/spin`, so the lookups below show
  // that the name comes from the manifest and not from the folder.
  mtest::write_file((user_layer() / "anim/manifest.json").string(),
                    mtest::manifest("team/spin", R"("kind": "animated", "animation": "spin.gif", "aliases": ["team/whirl"], "author": "someone")"));
  mtest::write_file((user_layer() / "anim/static.png").string(), mtest::png());
  // The 12 frames come back in both forms, as "12 frames" in the text and as `frames` in the
  // second file's record.
  mtest::write_file((user_layer() / "anim/spin.gif").string(), mtest::gif(12));

  const auto human = run_words({"micro", "show", "team/whirl", "--no-color"});
  ASSERT_EQ(human.status, 0) << human.err;
  for (std::string_view line :
       {"Name      team/spin", "Kind      animated", "Fallback  emoji - \u00b7 text -", "Aliases   team/whirl",
        "Author    someone", "static.png (png 16x16)", "spin.gif (gif 16x16, 12 frames)"})
    EXPECT_NE(human.out.find(line), std::string::npos) << line << "\n" << human.out;

  // Claims name the layers holding an asset under the word itself: none for an alias.
  const Node record = parse(run_words({"micro", "show", "team/whirl", "--report", "json"}).out);
  // An alias leads to the asset itself, so the record carries the asset's own name and not the
  // word that was asked for.
  EXPECT_EQ(member(record, "name")->text(), "team/spin");
  EXPECT_EQ(member(record, "kind")->text(), "animated");
  EXPECT_EQ(texts(*member(record, "aliases")), (Words{"team/whirl"}));
  EXPECT_EQ(member(record, "claims")->elements().size(), 0u);
  EXPECT_EQ(member(*member(record, "fallback"), "emoji")->kind(), Node::Kind::Null);
  EXPECT_EQ(member(*member(record, "fallback"), "text")->kind(), Node::Kind::Null);
  // The still picture comes before the animation, which is why index 1 is the GIF below.
  EXPECT_EQ(texts(*member(record, "files"), "path"), (Words{"static.png", "spin.gif"}));
  EXPECT_EQ(member(member(record, "files")->elements()[1], "frames")->text(), "12");
}

// ---- the project layer and trust

TEST_F(Micro, UntrustedProjectIsNamedNotLoaded) {
  write_user_package(project_layer(), "team/logo", "the project's logo");
  const std::string dir = project_layer().string();

  const auto human = run_words({"micro", "list", "--layer", "project", "--no-color"});
  // An untrusted project is no failure: the status stays 0, the table has no project assets, and a
  // note on standard error says why.
  ASSERT_EQ(human.status, 0);
  EXPECT_EQ(human.out.find("team/logo"), std::string::npos);
  EXPECT_EQ(human.err, "vorn: note: " + dir +
                           " is not loaded: the project is not trusted (pass --micro-project, or set micro_project = "
                           "true in ~/.config/vorn/config.toml)\n");
  const auto json = run_words({"micro", "list", "--layer", "project", "--json"});
  // In JSON form the note moves into the document as `untrusted_project`, and standard error stays
  // empty.
  EXPECT_EQ(json.err, "");
  const Node doc = parse(json.out);
  EXPECT_EQ(member(doc, "untrusted_project")->text(), dir);
  EXPECT_EQ(member(doc, "assets")->elements().size(), 0u);

  const auto packs = run_words({"micro", "packs", "--no-color"});
  // This note is shorter than the one from `list`: it names the option but not the configuration
  // setting. The two texts have to be kept apart when either one changes.
  EXPECT_EQ(packs.err, "vorn: note: " + dir + " is not loaded: the project is not trusted (pass --micro-project)\n");
  const Node packs_doc = parse(run_words({"micro", "packs", "--json"}).out);
  // Unlike `list`, the packs document has no `untrusted_project` key; only the trust flag tells
  // the reader about it.
  EXPECT_EQ(keys(packs_doc), (Words{"project_trusted", "packs"}));
  EXPECT_FALSE(member(packs_doc, "project_trusted")->as_bool());

  // Trusted on the command line, the project's asset is listed and no note is written.
  const auto trusted = run_words({"micro", "list", "--micro-project", "--layer", "project", "--json"});
  EXPECT_EQ(trusted.err, "");
  const Node trusted_doc = parse(trusted.out);
  EXPECT_TRUE(member(trusted_doc, "project_trusted")->as_bool());
  EXPECT_EQ(member(trusted_doc, "untrusted_project")->kind(), Node::Kind::Null);
  EXPECT_EQ(texts(*member(trusted_doc, "assets"), "name"), (Words{"team/logo"}));
}

TEST_F(Micro, TrustFromTheConfigurationAndTheCommandLine) {
  // The same name is now held by all three layers, so which one wins depends on trust alone.
  write_user_package(project_layer(), "status/success", "the project's success");
  write_user_package(user_layer(), "status/success", "the user's success");
  user_config("[defaults]\nmicro_project = true\n");
  struct Case {
    Words words;
    bool trusted;
  };
  // The command line overrides the configuration, and of two opposite options the later one
  // counts. `--no-config` also drops the trust that the file grants, which brings back the
  // untrusted default.
  const Case cases[] = {
      {{"micro", "list", "--json"}, true},
      {{"micro", "list", "--json", "--no-micro-project"}, false},
      {{"micro", "--no-micro-project", "list", "--json", "--micro-project"}, true},
      {{"micro", "list", "--json", "--no-config"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const auto r = run_words(c.words);
    ASSERT_EQ(r.status, 0) << r.err;
    const Node doc = parse(r.out);
    EXPECT_EQ(member(doc, "project_trusted")->as_bool(), c.trusted);
    // The index still holds because neither package brings a new name into the list. Without trust
    // the project drops out and the user's package wins.
    const Node& success = member(doc, "assets")->elements()[11];
    EXPECT_EQ(member(success, "layer")->text(), c.trusted ? "project" : "user");
  }
  // The project's asset wins over the user's; the claims list both, the project first.
  const auto shown = run_words({"micro", "show", "status/success", "--no-color"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("the project's success"), std::string::npos) << shown.out;
  const Node record = parse(run_words({"micro", "show", "status/success", "--json"}).out);
  EXPECT_EQ(texts(*member(record, "claims"), "layer"), (Words{"project", "user", "built-in"}));
  EXPECT_EQ(texts(*member(record, "shadows")), (Words{"user", "built-in"}));
}

// ---- packs

TEST_F(Micro, PacksOfEveryLayer) {
  // A user pack without a version, and a package that is no pack.
  const fs::path pack = user_layer() / "team";
  // The manifest leaves out the version, which has to show as null in JSON and as a dash in the
  // table. The entries in `packages` are the folders beside it.
  mtest::write_file((pack / "pack.json").string(),
                    R"({"schema_version": 1, "name": "team", "packages": ["logo", "mark"]})");
  mtest::package_dir((pack / "logo").string(), "team/logo");
  mtest::package_dir((pack / "mark").string(), "team/mark");
  mtest::package_dir((user_layer() / "single").string(), "team/single");

  // `packs` passes over extra words and the unknown layer and still ends with status 0, whereas
  // `list` refuses both.
  const auto json = run_words({"micro", "packs", "extra", "words", "--layer", "frob", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const Node doc = parse(json.out);
  const Node& packs = *member(doc, "packs");
  // Built-in packs come first, in an order of their own and not sorted by name, and the user's
  // pack follows. The package `team/single` is absent because it belongs to no pack.
  EXPECT_EQ(texts(packs, "name"), (Words{"status", "dev", "fun", "team"}));
  EXPECT_EQ(texts(packs, "layer"), (Words{"built-in", "built-in", "built-in", "user"}));
  EXPECT_EQ(texts(packs, "path"), (Words{"built in", "built in", "built in", pack.string()}));
  const Node& team = packs.elements()[3];
  EXPECT_EQ(keys(team), (Words{"layer", "name", "version", "path", "assets"}));
  EXPECT_EQ(member(team, "version")->kind(), Node::Kind::Null);
  EXPECT_EQ(texts(*member(team, "assets")), (Words{"team/logo", "team/mark"}));
  // A pack's assets keep the pack's order, here `success` before `error`, while `list` sorts by
  // name.
  EXPECT_EQ(texts(*member(packs.elements()[0], "assets")),
            (Words{"status/success", "status/warning", "status/error", "status/info", "status/loading"}));

  const auto table = run_words({"micro", "packs", "--no-color"});
  ASSERT_EQ(table.status, 0);
  EXPECT_EQ(table.err, "");
  const std::size_t row = table.out.find("team ");
  ASSERT_NE(row, std::string::npos) << table.out;
  // Cuts from the pack's name to the end of its row, so that the dash, the layer and the count are
  // looked for in this row and not in that of another pack.
  const std::string line = table.out.substr(row, table.out.find('\n', row) - row);
  EXPECT_NE(line.find(" - "), std::string::npos) << line;
  EXPECT_NE(line.find(" user "), std::string::npos) << line;
  // The number of assets in the pack, `logo` and `mark`.
  EXPECT_NE(line.find(" 2 "), std::string::npos) << line;
  EXPECT_NE(line.find(pack.string()), std::string::npos) << line;
  EXPECT_NE(table.out.find("built in"), std::string::npos);
}

// ---- outside text stays inert

TEST_F(Micro, PathsAndWarningsFromTheLayersAreInert) {
  // A folder whose name holds an escape sequence: a broken package, and a pack.
  const fs::path broken = user_layer() / "bad\x1b[2Jname";
  // Broken on purpose, so that a warning naming the folder is written and its path can be
  // examined.
  mtest::write_file((broken / "manifest.json").string(), "{not json");
  const fs::path pack = user_layer() / "p\x1b]0;t\x07";
  mtest::write_file((pack / "pack.json").string(), R"({"schema_version": 1, "name": "team", "packages": ["logo"]})");
  mtest::package_dir((pack / "logo").string(), "team/logo");

  const auto list = run_words({"micro", "list", "--no-color"});
  // A package that cannot be read costs a warning, not the command: the other assets are listed
  // and the status stays 0.
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.err.find('\x1b'), std::string::npos) << list.err;
  EXPECT_EQ(list.err.find('\x07'), std::string::npos) << list.err;
  // A control character is replaced by its visible symbol, which lies 0x2400 higher: ESC, 0x1b,
  // becomes U+241B, written in UTF-8 as e2 90 9b. The rest of the name is kept, so the folder can
  // still be recognised.
  EXPECT_NE(list.err.find("vorn: warning: micro asset " + (user_layer() / "bad\xe2\x90\x9b[2Jname").string()),
            std::string::npos)
      << list.err;
  EXPECT_NE(list.err.find(" not loaded: "), std::string::npos);
  EXPECT_EQ(list.out.find('\x1b'), std::string::npos);

  // The layer is checked before the registry loads: no warning comes first.
  const auto bad_layer = run_words({"micro", "list", "--layer", "inline"});
  EXPECT_EQ(bad_layer.status, 2);
  EXPECT_EQ(bad_layer.err, "vorn: --layer: \"inline\" is not built-in, user or project (try --help)\n");

  // JSON output writes no warnings at all.
  const auto json = run_words({"micro", "list", "--json"});
  ASSERT_EQ(json.status, 0);
  EXPECT_EQ(json.err, "");

  const auto packs = run_words({"micro", "packs", "--no-color"});
  ASSERT_EQ(packs.status, 0);
  EXPECT_EQ(packs.out.find('\x1b'), std::string::npos) << packs.out;
  EXPECT_EQ(packs.out.find('\x07'), std::string::npos) << packs.out;
  // Here the BEL is replaced as well: 0x07 becomes U+2407, which is e2 90 87 in UTF-8.
  EXPECT_NE(packs.out.find("p\xe2\x90\x9b]0;t\xe2\x90\x87"), std::string::npos) << packs.out;
  // The JSON document keeps the path as it is, escaped by the writer.
  const auto packs_json = run_words({"micro", "packs", "--json"});
  EXPECT_NE(packs_json.out.find("p\\u001b]0;t\\u0007"), std::string::npos) << packs_json.out;

  // A path that is not UTF-8 is shown with U+FFFD in the table and in the
  // JSON document alike, as every other micro command shows it, never as
  // lone surrogate escapes a strict JSON reader refuses.
  fs::remove_all(pack);
  // The bytes 0xff and 0xfe occur nowhere in valid UTF-8. Each is replaced by one U+FFFD, ef bf
  // bd, so the expected name has two of them after the `p`.
  const fs::path odd = user_layer() / "p\xff\xfe";
  mtest::write_file((odd / "pack.json").string(), R"({"schema_version": 1, "name": "team", "packages": ["logo"]})");
  mtest::package_dir((odd / "logo").string(), "team/logo");
  const std::string shown = (user_layer() / "p\xef\xbf\xbd\xef\xbf\xbd").string();
  const auto odd_json = run_words({"micro", "packs", "--json"});
  ASSERT_EQ(odd_json.status, 0) << odd_json.err;
  EXPECT_EQ(odd_json.out.find("\\udc"), std::string::npos) << odd_json.out;
  // The user's pack is listed after the built-in ones, so its path is the last. The parsed
  // document is a temporary that lives to the end of this statement, long enough for `member` to
  // point into it and `texts` to copy the strings out.
  EXPECT_EQ(texts(*member(parse(odd_json.out), "packs"), "path").back(), shown);
  EXPECT_NE(run_words({"micro", "packs", "--no-color"}).out.find("p\xef\xbf\xbd\xef\xbf\xbd"), std::string::npos);
}

}  // namespace micro_test
}  // namespace vorn_cli::micro
