// The configuration file, its layering into option words, and the config,
// docs and completions commands, through whole runs where the driver matters.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "run_support.h"
#include "test_support.h"
#include "vorn_cli/cli_spec.h"
#include "vorn_cli/config.h"
#include "vorn_ext/cli_doc/config.h"
#include "vorn_ext/cli_doc/precedence.h"

namespace vorn_cli::config {
namespace config_test {

namespace fs = std::filesystem;
using testing::run_words;
using Words = std::vector<std::string>;

// A working directory and a home directory of one test, removed afterwards.
struct Dirs {
  fs::path root, work, home;
  Dirs() {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // directories.
    root = fs::temp_directory_path() / ("vorn_config_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed may have left a directory of the same name; its files would count as
    // configuration here.
    fs::remove_all(root);
    work = root / "work";
    home = root / "home";
    fs::create_directories(work);
    // The stream in user() does not create directories, so the path has to be there first.
    fs::create_directories(home / ".config/vorn");
  }
  ~Dirs() { fs::remove_all(root); }
  // Opening the stream empties the file, so each call replaces the whole configuration. The file
  // stays until it is removed, and while it is there it takes the place of the user's file.
  void project(const std::string& text) const { std::ofstream(work / "vorn.toml") << text; }
  void user(const std::string& text) const { std::ofstream(home / ".config/vorn/config.toml") << text; }
  // Hands the places to load() directly, so tests that call it need not change the process's
  // directory or HOME. no_color stands for NO_COLOR being set.
  ConfigRoots roots(bool no_color = false) const { return {work.string(), home.string(), no_color}; }
};

// The result is dereferenced unchecked, so the words must be ones that arguments() accepts.
Arguments args_of(const Words& words) { return *arguments(words); }

// Gives the error text, or "(loaded)" on success, so that both outcomes can be compared as
// strings.
std::string load_error(const Dirs& d, const Words& words, bool no_color = false) {
  auto r = load(args_of(words), d.roots(no_color));
  return r ? std::string("(loaded)") : r.error();
}

// Values come back in TOML spelling, so a string keeps its quotes: dot_backend reads as
// "\"text\"", while a width of 5 reads as 5. "(absent)" has no quotes and so differs from any
// string value.
std::string text_of(const Settings& t, const std::string& key) {
  auto it = t.find(key);
  return it == t.end() ? "(absent)" : toml_text(it->second);
}

// Runs with the working directory and HOME of `d`.
struct InDirs {
  fs::path saved;
  std::string saved_home;
  // Declare it after the Dirs it uses: objects are destroyed in reverse order, so the old working
  // directory is back before the tree is deleted.
  explicit InDirs(const Dirs& d) : saved(fs::current_path()) {
    const char* h = std::getenv("HOME");
    // getenv may return null, from which a string must not be made. A HOME that was unset is put
    // back as an empty one, which ConfigRoots::from_env also reads as no home.
    saved_home = h ? h : "";
    fs::current_path(d.work);
    ::setenv("HOME", d.home.c_str(), 1);
    ::unsetenv("NO_COLOR");
  }
  ~InDirs() {
    fs::current_path(saved);
    ::setenv("HOME", saved_home.c_str(), 1);
  }
};

TEST(ConfigLoad, SearchAndSelection) {
  Dirs d;
  // No file anywhere: --no-config with --profile is empty; --profile alone fails without a path.
  EXPECT_EQ(load_error(d, {"--no-config", "--profile", "x"}), "(loaded)");
  // The profile was asked for by name, so finding no file is an error here, while --no-config
  // above makes the same request harmless.
  EXPECT_EQ(load_error(d, {"--profile", "x"}), "unknown profile \"x\": no config found");
  // Only ./vorn.toml is read, even when empty.
  d.user("[defaults]\nwidth = 5\n");
  // The two files are not merged: the empty project file is the source, and the width of 5 in the
  // user's file does not show through.
  d.project("");
  auto c = load(args_of({}), d.roots());
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->settings.empty());
  EXPECT_EQ(*c->source, (d.work / "vorn.toml").string());
  // A directory named vorn.toml is passed over.
  fs::remove(d.work / "vorn.toml");
  // The name exists but is not a regular file, so the search goes on to the user's file and finds
  // the width of 5.
  fs::create_directory(d.work / "vorn.toml");
  c = load(args_of({}), d.roots());
  ASSERT_TRUE(c);
  EXPECT_EQ(text_of(c->settings, "width"), "5");
  // --config naming a missing file fails under the path prefix.
  EXPECT_EQ(load_error(d, {"--config", "nope.toml"}),
            "config " + (d.work / "nope.toml").string() + ": No such file or directory");
}

TEST(ConfigLoad, Failures) {
  Dirs d;
  // Errors in a file start with its full path, so the cases below list only what follows.
  const std::string prefix = "config " + (d.work / "vorn.toml").string() + ": ";
  struct Case {
    std::string file;
    Words words;
    std::string error;
  };
  const Case cases[] = {
      {"[profile.a]\n[profiles.a]\n", {}, "duplicate profile \"a\" in profile and profiles"},
      {"version = 2\n", {}, "version must be integer 1"},
      {"version = \"1\"\n", {}, "version must be integer 1"},
      {"[defaults]\ntheme = \"t\"\n", {}, "unknown theme \"t\""},
      {"[profile.other]\ntheme = \"t\"\n", {}, "unknown theme \"t\""},
      {"[defaults]\n", {"--profile", "p"}, "unknown profile \"p\""},
      {"[defaults]\nwidth = 0\n", {}, "defaults.invalid type or value for \"width\": 0"},
      {"[profile.p]\nbogus = 1\n", {}, "profile.p.unknown key \"bogus\""},
      {"zzz = 1\n[defaults]\nwidth = \"x\"\n", {}, "defaults.invalid type or value for \"width\": \"x\""},
      {"[defaults]\nwatch_debounce = 0\n", {}, "defaults.invalid type or value for \"watch_debounce\": 0"},
      {"[defaults]\nwatch_debounce = 0.0\n", {}, "defaults.invalid type or value for \"watch_debounce\": 0.0"},
      {"[defaults]\nwatch_interval = 1e10\n", {}, "defaults.invalid type or value for \"watch_interval\": 10000000000.0"},
      {"[defaults]\nimage_gamma = 0.0\n", {}, "defaults.invalid type or value for \"image_gamma\": 0.0"},
      {"[themes.\"-x\"]\n", {}, "invalid theme or style name \"-x\": expected letters, digits, underscores, dots or hyphens"},
      {"[themes.t]\ns = 3\n", {}, "themes.t.s must be a style string"},
      {"defaults = 3\n", {}, "defaults must be a table"},
  };
  // Profiles and themes are checked even when nothing selects them, as with [profile.other]. With
  // two mistakes in one file, the bad width under defaults is reported and not the unknown key
  // zzz. Values are quoted in TOML form, so 1e10 appears as 10000000000.0.
  for (const Case& c : cases) {
    d.project(c.file);
    EXPECT_EQ(load_error(d, c.words), prefix + c.error) << c.file;
  }
  // Accepted: no version; mode ansi and rst; a profile not named and no "default".
  for (const char* ok : {"[defaults]\nmode = \"ansi\"\n", "[defaults]\nmode = \"rst\"\n", "[profile.x]\nwidth = 3\n",
                         "[defaults]\nimage_brightness = -0.0\n"}) {
    // These lie close to the refusals above: a profile that exists but is not selected is no
    // error, and a brightness of -0.0 passes although a gamma of 0.0 does not.
    d.project(ok);
    EXPECT_EQ(load_error(d, {}), "(loaded)") << ok;
  }
}

// A theme's styles are checked in name order, each looked up once, and the
// first bad style by name is named (the cost of a theme of many styles is
// measured by bench/cli_hostile_scaling.py).
TEST(ConfigLoad, LargeThemeCheckedInNameOrder) {
  Dirs d;
  std::string file = "[themes.big]\n";
  // Counts down so that the order in the file is the reverse of what is wanted, and a reader that
  // kept the file's order would fail the check for "s0".
  for (int i = 1999; i >= 0; --i) file += "s" + std::to_string(i) + " = \"bold red\"\n";
  d.user(file);
  auto c = load(args_of({}), d.roots());
  ASSERT_TRUE(c) << c.error();
  const Bindings& big = c->themes.at("big");
  ASSERT_EQ(big.size(), 2000u);
  // The order is by text and not by number, so "s10" would come before "s2"; "s0" is first either
  // way.
  EXPECT_EQ(big.begin()->first, "s0");
  EXPECT_EQ(big.at("s1999"), "bold red");
  // The new lines still belong to [themes.big]. Both are wrong and stand last in the file, but "a"
  // sorts before "b" and before all the names that start with s, so it is the one to be named.
  d.user(file + "a = \"not-a-colour\"\nb = 3\n");
  const std::string error = load_error(d, {});
  EXPECT_NE(error.find(": themes.big: invalid style for \"a\": "), std::string::npos) << error;
}

TEST(ConfigLoad, DerivedKeysAndProfiles) {
  Dirs d;
  d.user(
      "[defaults]\npager = true\nauto_pager = true\noverwrite = true\ncollision = \"suffix\"\n"
      "[profile.p]\nauto_pager = true\nwidth = 9\n");
  auto c = load(args_of({"--profile", "p"}), d.roots());
  ASSERT_TRUE(c);
  // Within one layer auto_pager turns pager off, even though the file sets pager to true. In the
  // same way a collision rule turns overwrite off.
  EXPECT_EQ(text_of(c->defaults, "pager"), "false");
  EXPECT_EQ(text_of(c->defaults, "overwrite"), "false");
  // settings is the defaults with the chosen profile laid over them, while defaults keeps the
  // file's own layer, so the profile's width appears in the first and not in the second.
  EXPECT_EQ(text_of(c->settings, "width"), "9");
  EXPECT_EQ(text_of(c->settings, "auto_pager"), "true");
  EXPECT_EQ(text_of(c->defaults, "width"), "(absent)");
  ASSERT_TRUE(c->profile);
  EXPECT_EQ(c->profile->first, "p");
}

TEST(ConfigLoad, ProjectRules) {
  Dirs d;
  // One file with a setting for each rule about project files. The profile is called "default" and
  // so applies without --profile, and export_html is set in both tables.
  d.project(
      "[defaults]\nexport_svg = \"a.svg\"\nexport_html = \"a.html\"\nno_color = false\ntheme_file = \"t.toml\"\n"
      "sanitize = false\nmermaid_backend = \"mmdc\"\ndot_backend = \"text\"\nplugins = [\"p.so\"]\n"
      "micro_project = true\njobs = 100000\n"
      "[profile.default]\nexport_html = \"b.html\"\n");
  // NO_COLOR counts as set here, which is the condition under which the project's no_color = false
  // is dropped.
  auto c = load(args_of({}), d.roots(true));
  ASSERT_TRUE(c);
  // The names are sorted and listed once, though export_html was removed from two tables.
  EXPECT_EQ(c->removed_exports, (Words{"export_html", "export_svg"}));
  // The removal has to reach all three tables: a key left in the defaults or in the profile could
  // still be shown or applied from there.
  for (const Settings* t : {&c->settings, &c->defaults, &c->profile->second})
    for (const char* key : {"export_html", "export_svg", "no_color", "theme_file", "sanitize", "mermaid_backend",
                            "plugins", "micro_project"})
      EXPECT_EQ(text_of(*t, key), "(absent)") << key;
  // Only some values of a backend are refused to a project: mmdc was dropped, but "text" stays,
  // and the flag for graphviz is therefore not set.
  EXPECT_EQ(text_of(c->settings, "dot_backend"), "\"text\"");
  EXPECT_TRUE(c->dropped_no_color && c->dropped_theme_file && c->dropped_sanitize && c->dropped_mermaid_mmdc &&
              c->dropped_plugins && c->dropped_micro_project);
  EXPECT_FALSE(c->dropped_dot_graphviz);
  // Too many jobs are cut down to the limit and not dropped, so the key is still there. A file
  // named with --config keeps its 100000.
  EXPECT_EQ(text_of(c->settings, "jobs"), std::to_string(PROJECT_JOBS_LIMIT));
  // The same file through --config keeps everything; relative paths join the file's directory.
  c = load(args_of({"--config", "vorn.toml"}), d.roots(true));
  ASSERT_TRUE(c);
  EXPECT_EQ(text_of(c->settings, "no_color"), "false");
  EXPECT_EQ(text_of(c->settings, "theme_file"), "\"" + (d.work / "t.toml").string() + "\"");
  EXPECT_EQ(text_of(c->settings, "jobs"), "100000");
}

TEST(ConfigRoots, EmptyOrRelativeHomeIsUnset) {
  const char* h = std::getenv("HOME");
  // Copied at once, because the pointer from getenv may no longer hold once setenv changes the
  // variable.
  const std::string saved = h ? h : "";
  // A relative home would make the user's configuration depend on the working directory, which a
  // project controls.
  for (const char* bad : {"", "."}) {
    ::setenv("HOME", bad, 1);
    EXPECT_FALSE(ConfigRoots::from_env().home) << '"' << bad << '"';
  }
  ::setenv("HOME", "/abs", 1);
  EXPECT_EQ(ConfigRoots::from_env().home.value_or(""), "/abs");
  ::setenv("HOME", saved.c_str(), 1);
}

TEST(ConfigArgs, Layering) {
  Dirs d;
  // Runs the layering and returns the words, or one word starting with "error: ", so that both fit
  // the same comparison. It reads d afresh each time and so sees the latest user() file.
  auto words = [&](const Words& user) {
    auto r = config_args(user, d.roots());
    return r ? *r : Words{"error: " + r.error()};
  };
  // The options that choose the configuration are used up here and not passed on. After "--" the
  // word "--config" is an operand and stays.
  EXPECT_EQ(words({"--config", "x", "--no-config", "--profile", "p", "a.md", "--", "--config"}),
            (Words{"a.md", "--", "--config"}));
  d.user("[defaults]\nwidth = 40\npager = true\n");
  // The user's -w removes the file's width, since both set the same key. pager = true brings
  // --no-auto-pager with it, as the two exclude each other.
  EXPECT_EQ(words({"-w", "9"}), (Words{"--pager", "--no-auto-pager", "-w", "9"}));
  // The user's --auto-pager removes both pager words that came from the file, while the width,
  // which was not mentioned, is kept.
  EXPECT_EQ(words({"--auto-pager"}), (Words{"--width", "40", "--auto-pager"}));
  d.user("[defaults]\nauto_pager = true\ncollision = \"suffix\"\nplugins = [\"/a\", \"/b\"]\n");
  // Derived switches that turn something off come first, so the file's own options after them are
  // not undone. Plugins add up: those of the file stand before the user's and are not replaced.
  EXPECT_EQ(words({"--plugin", "/c"}),
            (Words{"--no-overwrite", "--no-pager", "--plugin", "/a", "--plugin", "/b", "--auto-pager", "--collision",
                   "suffix", "--plugin", "/c"}));
  d.user("[defaults]\nmode = \"markdown\"\nformat = \"yaml\"\n");
  // The word json picks a mode by itself, so neither the file's mode nor its format is added. With
  // --inspect the mode is left out but the format stays.
  EXPECT_EQ(words({"json", "f"}), (Words{"json", "f"}));
  EXPECT_EQ(words({"--inspect"}), (Words{"--format", "yaml", "--inspect"}));
  EXPECT_EQ(words({"f"}), (Words{"--format", "yaml", "--markdown", "f"}));
  d.user("[defaults]\nmode = \"ansi\"\n");
  EXPECT_EQ(words({"f"}), (Words{"--ansi-explain", "f"}));
  d.user("[themes.t]\nb = \"bold\"\na = \"red\"\n");
  // A theme from the file is spelled out as one --theme-style for each name, in name order: a
  // before b, although the file has b first. --theme itself is gone.
  EXPECT_EQ(words({"--theme", "t"}), (Words{"--theme-style", "a=red", "--theme-style", "b=bold"}));
  EXPECT_EQ(words({"--theme", "u"}), Words{"error: unknown theme \"u\""});
  EXPECT_EQ(words({"--theme-style", "x"}), Words{"error: --theme-style requires NAME=STYLE"});
  EXPECT_EQ(words({"--theme-style"}), Words{"error: --theme-style requires a value"});
  EXPECT_EQ(words({"--watch-poll"}), Words{"error: --watch-poll requires --watch"});
  EXPECT_EQ(words({"--no-watch", "--watch-poll"}), Words{"error: --watch-poll requires --watch"});
  // An interval of 1 passes without --watch, while 2 on the command line is refused. The same kind
  // of value from the file, 2.5 below, is passed on without complaint, so a standing setting does
  // not break runs that do not watch.
  EXPECT_EQ(words({"--watch-interval", "1"}), (Words{"--watch-interval", "1"}));
  EXPECT_EQ(words({"--watch-interval", "2"}), Words{"error: --watch-interval requires --watch"});
  d.user("[defaults]\nwatch_interval = 2.5\n");
  EXPECT_EQ(words({"f"}), (Words{"--watch-interval", "2.5", "f"}));
}

TEST(ConfigArgs, TheUsersWordsAreReadAsTheParserReadsThem) {
  Dirs d;
  // run_words looks up the configuration through the process's directory and HOME, unlike
  // config_args with its explicit roots, so both must point into d.
  InDirs in(d);
  d.user("[defaults]\nmode = \"markdown\"\n");
  auto words = [&](const Words& user) {
    auto r = config_args(user, d.roots());
    return r ? *r : Words{"error: " + r.error()};
  };
  // "-" is the first positional word, so json is a resource and names no mode.
  EXPECT_EQ(words({"-", "json"}), (Words{"--markdown", "-", "json"}));
  // Here json is the value of --title and not a mode word, so the file's mode is still added. A
  // plain search of the words for json would leave it out.
  EXPECT_EQ(words({"--title", "json", "f"}), (Words{"--markdown", "--title", "json", "f"}));
  // A value of a setting option that begins with "-" is its value, not an option.
  EXPECT_EQ(run_words({"config", "show", "--width", "-5"}).err,
            "vorn: invalid type or value for \"width\": -5 (try --help)\n");
  // "--help" as a value asks for no help.
  const auto shown = run_words({"config", "show", "--code-theme", "--help"});
  // Success and the value in the output show that --help was stored as the theme's name and no
  // help screen was printed.
  EXPECT_EQ(shown.status, 0);
  EXPECT_NE(shown.out.find("\"code_theme\": \"--help\""), std::string::npos) << shown.out;
}

TEST(ConfigArgs, WarningsAboutProjectSettings) {
  Dirs d;
  InDirs in(d);
  d.project("[defaults]\nexport_html = \"x.html\"\nwidth = 30\n");
  std::ofstream(d.work / "a.txt") << "hi\n";
  // One warning is expected: export_html is dropped from the project file, while the width of 30
  // is allowed and passes in silence.
  auto r = run_words({"--print", "x"});
  EXPECT_EQ(r.err,
            "vorn: warning: export_html in ./vorn.toml is ignored: a project's config may not choose files for vorn to "
            "write; pass --export-html, or set it in ~/.config/vorn/config.toml or a file given with --config\n");
  EXPECT_EQ(r.status, 0);
  // Giving --export-html makes the dropped setting irrelevant, so there is no warning. The
  // relative path stays inside the directory that Dirs removes.
  EXPECT_EQ(run_words({"--print", "x", "--export-html", "y.html"}).err, "");
  // With a JSON report, standard error must not carry the plain warning line.
  EXPECT_EQ(run_words({"--print", "x", "--report", "json"}).err.find("warning"), std::string::npos);
}

// ---- the config command

struct CommandCase {
  Words words;
  int status;
  std::string err;  // exact, or the start of standard output when status 0
};

TEST(ConfigCommand, UsageErrors) {
  Dirs d;
  InDirs in(d);
  const CommandCase cases[] = {
      {{"config"}, 2, "vorn: config requires show, validate, explain [KEY] or reference (try --help)\n"},
      {{"config", "show", "extra"}, 2, "vorn: config requires show, validate, explain [KEY] or reference (try --help)\n"},
      {{"config", "explain", "width", "extra"}, 2,
       "vorn: config requires show, validate, explain [KEY] or reference (try --help)\n"},
      {{"config", "show", "--", "x"}, 2, "vorn: config inspection does not accept trailing operands (try --help)\n"},
      {{"config", "show", "--report", "human"}, 2, "vorn: --report requires json (try --help)\n"},
      {{"config", "show", "--bogus"}, 2, "vorn: unknown config inspection option \"--bogus\" (try --help)\n"},
      {{"config", "explain", "widht"}, 2, "vorn: unknown config key \"widht\"; did you mean width or height? (try --help)\n"},
      {{"config", "show", "--width", "0"}, 2, "vorn: invalid type or value for \"width\": 0 (try --help)\n"},
  };
  for (const CommandCase& c : cases) {
    // The runs share one directory without a configuration file, so each error comes from the
    // words alone.
    auto r = run_words(c.words);
    EXPECT_EQ(r.status, c.status) << c.words[1];
    EXPECT_EQ(r.err, c.err);
  }
  // These are accepted: a bare "--" with nothing after it, a setting option before the word
  // config, and a mode flag after it. The mode flag before it, checked next, has another meaning.
  for (const Words& ok : {Words{"config", "show", "--"}, Words{"--width", "80", "config", "show"},
                          Words{"config", "show", "--markdown"}, Words{"config", "show", "--report", "json"}})
    EXPECT_EQ(run_words(ok).status, 0) << ok[0] << " " << ok[1];
  // A render-mode flag before the word config declines: config is then a resource.
  EXPECT_EQ(run_words({"--markdown", "config", "show"}).err,
            "vorn: only one resource may be given (except with --gif or --watch) (try --help)\n");
  // config reference reads no file.
  d.project("broken = [");
  // The file just written is not valid TOML, so a run that read it would fail; the zero status
  // shows that it was left alone.
  EXPECT_EQ(run_words({"config", "reference"}).status, 0);
}

TEST(ConfigCommand, ShowAndExplain) {
  Dirs d;
  InDirs in(d);
  auto r = run_words({"config", "show", "--no-config", "--width", "3"});
  // The whole output is compared, including the order of the keys and the nulls, since other
  // programs may read it. The width from the command line is listed although no file was used.
  EXPECT_EQ(r.out,
            "{\n  \"valid\": true,\n  \"source\": null,\n  \"profile\": null,\n  \"disabled\": true,\n  \"theme\": null,\n"
            "  \"theme_styles\": {},\n  \"settings\": {\n    \"width\": 3\n  }\n}\n");
  EXPECT_EQ(run_words({"config", "explain", "width"}).out, "width is not set by any layer\n");
  // Values of an untrusted project file stay inert on the terminal.
  d.project("[defaults]\nno_color = false\ncode_theme = \"[bold]x\\u001b[2Jy\"\n");
  ::setenv("NO_COLOR", "1", 1);
  // NO_COLOR has to be set during this run, because the note appears only while it overrules the
  // project's setting.
  const std::string explained = run_words({"config", "explain", "no_color"}).out;
  const std::string width = run_words({"config", "explain", "code_theme"}).out;
  ::unsetenv("NO_COLOR");
  EXPECT_NE(explained.find("note: no_color = false in ./vorn.toml is ignored while NO_COLOR is set"), std::string::npos);
  // The run asks about another key, so the note about no_color does not belong here although the
  // condition still holds.
  EXPECT_EQ(width.find("note:"), std::string::npos);
  EXPECT_EQ(width.find('\x1b'), std::string::npos) << width;
  // The brackets are shown as written: if the value were read as markup, "[bold]" would vanish
  // from the output.
  EXPECT_NE(width.find("[bold]x"), std::string::npos) << width;
}

// ---- docs and completions

TEST(DocsCommand, UsageErrors) {
  const CommandCase cases[] = {
      {{"completions"}, 2, "vorn: completions requires a shell: bash, zsh, fish or powershell (try --help)\n"},
      {{"completions", "bash", "zsh"}, 2, "vorn: completions takes exactly one shell (try --help)\n"},
      {{"completions", "tcsh"}, 2,
       "vorn: unknown shell 'tcsh' (expected bash, zsh, fish, powershell or pwsh) (try --help)\n"},
      // A shell word holding a line feed or an escape stays on the message's line.
      {{"completions", "ba\nsh\x1b[2J"}, 2,
       "vorn: unknown shell 'ba\u240Ash\u241B[2J' (expected bash, zsh, fish, powershell or pwsh) (try --help)\n"},
      {{"docs", "markdown", "--output", "out"}, 2,
       "vorn: unknown option \"--output\" for vorn docs markdown (try --help)\n"},
      {{"docs", "man", "--outptu", "d"}, 2,
       "vorn: unknown option \"--outptu\" for vorn docs man; did you mean --output? (try --help)\n"},
      {{"docs", "mark"}, 2, "vorn: unknown docs format \"mark\"; did you mean markdown? (try --help)\n"},
      {{"docs", "pdf"}, 2, "vorn: unknown docs format \"pdf\"; use markdown, man or config (try --help)\n"},
      {{"docs", "markdown", "extra"}, 2, "vorn: vorn docs markdown takes no arguments; unexpected \"extra\" (try --help)\n"},
      {{"--report", "xml", "docs", "markdown"}, 2, "vorn: --report requires human or json (try --help)\n"},
      {{"docs", "man", "--output"}, 2, "vorn: --output requires a directory (try --help)\n"},
  };
  // Standard output must stay empty on an error, so that a script redirected to a file is not
  // mixed with messages.
  for (const CommandCase& c : cases) {
    auto r = run_words(c.words);
    EXPECT_EQ(r.status, c.status) << c.words[0] << " " << c.words[1];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // The config command takes setting options before its name; docs refuses them wherever they
  // stand.
  EXPECT_NE(run_words({"--width", "80", "docs", "markdown"}).err.find("unknown option \"--width\""), std::string::npos);
}

TEST(DocsCommand, Outputs) {
  // rfind with position 0 can match only at the start, so a result of 0 means "starts with".
  EXPECT_EQ(run_words({"completions", "fish"}).out.rfind("# fish completion", 0), 0u);
  // The shell's name is accepted in any case, and pwsh gives the PowerShell script.
  EXPECT_NE(run_words({"completions", "PWSH"}).out.find("Register-ArgumentCompleter"), std::string::npos);
  EXPECT_EQ(run_words({"docs", "markdown"}).out.rfind("# vorn", 0), 0u);
  EXPECT_EQ(run_words({"docs", "config"}).out.rfind("# vorn configuration", 0), 0u);
  EXPECT_NE(run_words({"docs", "man"}).out.find(".TH"), std::string::npos);
  EXPECT_NE(run_words({"docs", "man", "--help", "--no-color"}).out.find("--output <DIR>"), std::string::npos);
  // With --help an unknown format is not an error: the help of docs itself is shown in its place.
  EXPECT_EQ(run_words({"docs", "pdf", "--help"}).out, run_words({"docs", "--help"}).out);
}

TEST(DocsCommand, ManPagesIntoADirectory) {
  const fs::path root = fs::temp_directory_path() / ("vorn_man_" + std::to_string(::getpid()));
  fs::remove_all(root);
  // Neither level exists yet, so the run has to create the parent as well.
  const fs::path dir = root / "a" / "b";
  auto r = run_words({"docs", "man", "--output", dir.string()});
  EXPECT_EQ(r.status, 0);
  // The listing starts with the main page, given by its full path.
  EXPECT_EQ(r.out.rfind((dir / "vorn.1").string() + "\n", 0), 0u);
  std::size_t lines = 0;
  // Each comparison adds 0 or 1, so this counts the line feeds. It must equal the number of .1
  // files, meaning one line for each page and no others.
  for (char c : r.out) lines += c == '\n';
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir)) files += e.path().extension() == ".1";
  EXPECT_EQ(lines, files);
  // The directory cannot be made: reported as an input error, the host goes on.
  std::ofstream(root / "file") << "x";
  // The parent of the wanted directory is a regular file, so creating it fails for any user.
  r = run_words({"docs", "man", "--output", (root / "file" / "sub").string()});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err.rfind("vorn: cannot create " + (root / "file" / "sub").string() + ": ", 0), 0u) << r.err;
  // A directory whose name holds an escape sequence or a line feed is listed
  // with them shown: one line per page, nothing sent to the terminal.
  const fs::path odd = root / "x\x1b]0;t\x07\ny";
  r = run_words({"docs", "man", "--output", odd.string()});
  EXPECT_EQ(r.status, 0);
  // On disk the directory keeps its exact name; only the listing replaces the control characters
  // with visible ones.
  EXPECT_TRUE(fs::exists(odd / "vorn.1"));
  EXPECT_EQ(r.out.find_first_of("\x1b\x07"), std::string::npos) << r.out;
  // Each control character becomes its Unicode picture: escape is U+241B, the bell U+2407 and the
  // line feed U+240A.
  EXPECT_EQ(r.out.rfind((root / "x\u241B]0;t\u2407\u240Ay").string() + "/vorn.1\n", 0), 0u) << r.out;
  lines = 0;
  for (char c : r.out) lines += c == '\n';
  // A line feed sent out as it is would add one line for each page, so the count would no longer
  // match the files.
  EXPECT_EQ(lines, files);
  // The same rule on the error path: a file with an escape in its name blocks the directory, and
  // the message must show the name made visible.
  std::ofstream(root / "f\x1b[2J") << "x";
  r = run_words({"docs", "man", "--output", (root / "f\x1b[2J").string()});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err.rfind("vorn: cannot create " + (root / "f\u241B[2J").string() + ": ", 0), 0u) << r.err;
  fs::remove_all(root);
}

// Pages written again over earlier ones: a file of the user's beside them
// stays, a link to a page stays a link, and a page keeps its mode.
TEST(DocsCommand, ManPagesReplaceOnlyThePages) {
  const fs::path dir = fs::temp_directory_path() / ("vorn_man_again_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // A name that a writer going through a temporary file beside the page could pick; doing so would
  // destroy this file.
  std::ofstream(dir / "vorn.1.tmp") << "the user's own notes\n";
  std::ofstream(dir / "kept.1") << "old\n";
  // The link is relative and points to a file next to it, so writing the page has to change kept.1
  // and leave the link in place.
  fs::create_symlink("kept.1", dir / "vorn.1");
  std::ofstream(dir / "vorn-hex.1") << "old\n";
  // Read and write for the owner alone is narrower than what a new file usually gets, so a page
  // that was replaced by a new file would show by its mode.
  fs::permissions(dir / "vorn-hex.1", fs::perms::owner_read | fs::perms::owner_write);
  auto r = run_words({"docs", "man", "--output", dir.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(vorn::testing::read_file((dir / "vorn.1.tmp").string()), "the user's own notes\n");
  EXPECT_TRUE(fs::is_symlink(dir / "vorn.1"));
  // The new text arrived in the link's target, which shows that the link was followed and not
  // overwritten.
  EXPECT_EQ(vorn::testing::read_file((dir / "kept.1").string()).rfind(".TH", 0), 0u);
  EXPECT_EQ(fs::status(dir / "vorn-hex.1").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(vorn::testing::read_file((dir / "vorn-hex.1").string()).rfind(".TH", 0), 0u);
  fs::remove_all(dir);
}

TEST(DocsCommand, AFailedWriteIsReported) {
  // /dev/full refuses every write with ENOSPC; a closed pipe would stay quiet.
  const int full = ::open("/dev/full", O_WRONLY);
  // The device does not exist on every system, and without it there is no simple way to make each
  // write fail.
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  // Test output still in the buffer would otherwise be written after the switch below, to a device
  // that refuses it.
  std::fflush(stdout);
  // Copies of both descriptors are kept so that they can be put back. Standard error goes to a
  // temporary file, which is read after the run.
  const int saved = ::dup(1), err = testing::temp_fd(), saved_err = ::dup(2);
  ::dup2(full, 1);
  ::dup2(err, 2);
  // Nothing is asserted until both descriptors are restored, since a failure reported here would
  // itself go to the full device.
  const std::uint8_t status = run_embedded(Words{"vorn"}, Words{"completions", "bash"});
  ::dup2(saved, 1);
  ::dup2(saved_err, 2);
  ::close(saved);
  ::close(saved_err);
  ::close(full);
  // Failing to write the output has the same status as failing to read an input.
  EXPECT_EQ(status, 3);
  EXPECT_EQ(testing::slurp(err).rfind("vorn: cannot write to standard output: No space left on device", 0), 0u);
  ::close(err);
}

// ---- the command tree

TEST(CommandTree, KeysDefaultsAndReference) {
  const Words keys = cli_spec::config_keys();
  // A new or removed setting changes this number, so the list cannot change without this test
  // being looked at.
  ASSERT_EQ(keys.size(), 51u);
  EXPECT_EQ(keys.front(), "mode");
  // Several flags choose a mode, but they share one key, which must not be listed once for each
  // flag.
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "mode"), 1);
  EXPECT_EQ(keys.back(), "sanitize");
  EXPECT_NE(std::find(keys.begin(), keys.end(), "plugins"), keys.end());
  // Every key of the list is a key the file accepts.
  for (const std::string& k : keys) EXPECT_NE(validate_value(k, vorn_ext::data::Value::null()).value_or(""),
                                             "unknown key \"" + k + "\"");
  const auto layer = cli_spec::default_layer();
  EXPECT_EQ(layer.values.front(), (std::pair<std::string, std::string>{"mode", "auto"}));
  // Looks a key up in the list of pairs and gives "(absent)" when it has no default, which differs
  // from a default of "false".
  auto has = [&](const std::string& key) {
    for (const auto& [k, v] : layer.values)
      if (k == key) return v;
    return std::string("(absent)");
  };
  EXPECT_EQ(has("pager"), "false");
  // width has no fixed default, so it is missing from the layer and config explain can say that no
  // layer sets it.
  EXPECT_EQ(has("width"), "(absent)");
  EXPECT_EQ(has("jobs"), "1");
  // Switches that are on unless turned off are "true" in the defaults layer,
  // so config explain does not call them off.
  EXPECT_EQ(has("progress"), "true");
  EXPECT_EQ(has("sanitize"), "true");
  const auto ref = cli_spec::config_reference();
  EXPECT_EQ(ref.entries.front().key, "mode");
  for (const auto& e : ref.entries) {
    if (e.key == "jobs") {
      EXPECT_EQ(e.kind, "positive integer");
    }
  }
}

TEST(CommandTree, HelpPathsAndColour) {
  // md is another name for markdown, and both must give the same help.
  EXPECT_EQ(cli_spec::subcommand_help(Words{"md"}, true), cli_spec::subcommand_help(Words{"markdown"}, true));
  EXPECT_NE(cli_spec::subcommand_help(Words{"config", "explain"}, true).value_or("").find("[KEY]"), std::string::npos);
  // An unknown command gives no text at all, which a caller can tell from an empty help.
  EXPECT_FALSE(cli_spec::subcommand_help(Words{"nosuch"}, true));
  ::unsetenv("NO_COLOR");
  // The last of the two options wins. Words after "--" are operands, so the --color there changes
  // nothing.
  EXPECT_FALSE(cli_spec::no_color_requested(Words{"--no-color", "--color"}));
  EXPECT_TRUE(cli_spec::no_color_requested(Words{"--color", "--no-color"}));
  EXPECT_TRUE(cli_spec::no_color_requested(Words{"--no-color", "--", "--color"}));
  // A value that reads like the option is the value of the option before it.
  EXPECT_FALSE(cli_spec::no_color_requested(Words{"--title", "--no-color"}));
  EXPECT_TRUE(cli_spec::no_color_requested(Words{"--no-color", "--title", "--color"}));
  ::setenv("NO_COLOR", "", 1);
  // An empty NO_COLOR counts as not set.
  EXPECT_FALSE(cli_spec::no_color_requested(Words{}));
  ::setenv("NO_COLOR", "1", 1);
  // A --color on the command line overrules the variable, even when it has a value.
  EXPECT_FALSE(cli_spec::no_color_requested(Words{"--color"}));
  ::unsetenv("NO_COLOR");
}

// Compares the text with a stored screen and reports a difference without ending the test, so the
// other screens are still checked.
void expect_golden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(VORN_FIXTURES) + "/cli/golden/" + name;
  // With this variable set, the stored file is rewritten and nothing is compared: such a run
  // cannot fail here, and the changed files have to be read through by hand.
  if (std::getenv("VORN_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  // If the file cannot be opened, want stays empty and any real output counts as a difference, so
  // a missing golden file does not pass unnoticed.
  std::ifstream in(path, std::ios::binary);
  std::stringstream want;
  want << in.rdbuf();
  if (want.str() != actual) ADD_FAILURE() << "golden " << name << " differs; actual:\n" << actual;
}

TEST(CommandTree, GoldenHelpScreens) {
  ::setenv("COLUMNS", "80", 1);
  // The width was set to 80 columns just above because the help text is wrapped to it; another
  // width would change the line breaks.
  expect_golden("help_root.txt", run_words({"--help", "--no-color"}).out);
  expect_golden("help_config.txt", run_words({"config", "--help", "--no-color"}).out);
  expect_golden("help_completions.txt", run_words({"completions", "--help", "--no-color"}).out);
  expect_golden("help_hex.txt", run_words({"hex", "--help", "--no-color"}).out);
  ::unsetenv("COLUMNS");
}


}  // namespace config_test
}  // namespace vorn_cli::config

namespace vorn_cli::config {
namespace config_test {

// The generated scripts of vorn complete in real shells under tmux (the
// toolkit's driver): a subcommand word and a key of config explain.
void complete_live(const std::string& shell) {
  // The shell's name and the process id keep the scripts of tests running side by side apart.
  const std::string script = ::testing::TempDir() + "vorn_live_" + shell + "_" + std::to_string(::getpid());
  const testing::RunResult r = testing::run_words({"completions", shell});
  ASSERT_EQ(r.status, 0);
  std::ofstream(script, std::ios::binary) << r.out;
  const std::string driver = std::string(VORN_FIXTURES) + "/../vorn_ext/cli_doc/live_completion.sh";
  // After the script and the program come pairs of typed text and the pattern the screen must then
  // show: "vorn complet" has to become "vorn completions", followed by a blank or the end of the
  // line.
  const std::string command = "bash " + driver + " " + shell + " " + script +
                              " vorn 'vorn complet' 'vorn completions( |$)' 'vorn config explain watch_ex' "
                              "'vorn config explain watch_exit_on_error( |$)'";
  const int status = std::system(command.c_str());
  // Removed before the checks, because a failed ASSERT or a skip leaves the function at once.
  std::remove(script.c_str());
  // The exit status means something only if the command ended by itself and was not stopped by a
  // signal.
  ASSERT_TRUE(WIFEXITED(status));
  // The driver uses 77 to say that a needed program is missing, which must not count as a failure
  // to complete.
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << shell << " or tmux is not installed (scripts/setup.sh installs them)";
  EXPECT_EQ(WEXITSTATUS(status), 0) << shell << " did not complete; see the screen above";
}

// GTEST_SKIP and ASSERT leave only the function they stand in, so each test consists of this one
// call with nothing after it that could still run.
TEST(CompletionLive, Bash) { complete_live("bash"); }
TEST(CompletionLive, Zsh) { complete_live("zsh"); }
TEST(CompletionLive, Fish) { complete_live("fish"); }

}  // namespace config_test
}  // namespace vorn_cli::config
