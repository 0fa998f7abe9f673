// The demo tour's workflows section: data formats, configuration profiles,
// batch exports, the watch mode, inspectors and viewers, capture with
// redaction, diagrams, code themes, filtering, reStructuredText and the
// prompt commands in scripts.
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/json_render.h"
#include "vorn/panel.h"
#include "vorn/program_path.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn_cli/config.h"
#include "vorn_cli/config_commands.h"
#include "vorn_cli/demo_steps.h"
#include "vorn_cli/output.h"
#include "vorn_cli/words.h"
#include "vorn_cli/worker.h"
#include "vorn_interact/components/select.h"
#include "vorn_interact/headless.h"

extern char** environ;

namespace vorn_cli::demo {

namespace {

using std::chrono::milliseconds;
using Words = std::vector<std::string>;

// ---- the watch step

constexpr std::string_view EDIT = "{{\"live_update\":{}}}";
constexpr std::string_view INVALID_EDIT = "{\"live_update\": ";
constexpr milliseconds BETWEEN_EDITS{700};
constexpr milliseconds STOP_WAIT{5000};
constexpr milliseconds CHECK_EVERY{50};

std::string exit_words(int status) {
  if (WIFEXITED(status)) return fmt::format("exit code {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("signal {}", WTERMSIG(status));
  return fmt::format("wait status {}", status);
}

// The program to run for a name, found as the shell finds it: a name with a
// slash as it is, else the first executable file of that name on PATH.
std::string on_path(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  int error = 0;
  return vorn::find_on_path(path && *path ? path : "/bin:/usr/bin", name, error).value_or(name);
}

// A watch child ended by a signal (killed here on a failure or Ctrl+C, or
// crashed) had no chance to undo its drawing: the terminal would be left with
// the cursor hidden and the last attributes on. Both are put back.
void restore_after_signal(int status) {
  if (!WIFSIGNALED(status) || !::isatty(1)) return;
  constexpr std::string_view RESTORE = "\x1b[?25h\x1b[0m";
  (void)!::write(1, RESTORE.data(), RESTORE.size());
}

// The watch child while it runs. Dropping it kills and reaps the child, on
// every path out of the step (a failure, Ctrl+C, the end).
class WatchChild {
 public:
  WatchChild() = default;
  WatchChild(const WatchChild&) = delete;
  WatchChild& operator=(const WatchChild&) = delete;
  ~WatchChild() { reset(); }

  // Starts `argv` in `directory` with the tour's standard streams. An earlier
  // child is killed and reaped first. Should the tour itself end without
  // reaching its clean-up (killed by SIGTERM, say), the child gets SIGINT,
  // which it handles as Ctrl+C: it undoes its drawing and exits, rather than
  // go on watching and redrawing over the shell.
  void start(const std::vector<std::string>& argv, const std::string& directory) {
    reset();
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::string program = on_path(argv[0]);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) fail(os_error(errno));
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
      const int e = errno;
      ::close(report[0]);
      ::close(report[1]);
      fail(os_error(e));
    }
    if (pid == 0) {
      // Only async-signal-safe calls from here to the exec.
      ::close(report[0]);
      int e = 0;
      if (::prctl(PR_SET_PDEATHSIG, SIGINT) != 0) e = errno;
      if (!e && ::getppid() != parent) ::_exit(127);
      if (!e && !directory.empty() && ::chdir(directory.c_str()) != 0) e = errno;
      if (!e) {
        ::execve(program.c_str(), args.data(), environ);
        e = errno;
      }
      (void)!::write(report[1], &e, sizeof e);
      ::_exit(127);
    }
    ::close(report[1]);
    int e = 0;
    ssize_t n;
    while ((n = ::read(report[0], &e, sizeof e)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof e)) {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      fail(os_error(e));
    }
    pid_ = pid;
  }

  // The child's wait status once it has ended, without waiting.
  std::optional<int> ended() {
    int status = 0;
    for (;;) {
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) fail(os_error(errno));
      if (r == 0) return std::nullopt;
      pid_ = -1;
      restore_after_signal(status);
      return status;
    }
  }

  void reset() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (r > 0) restore_after_signal(status);
  }

 private:
  pid_t pid_ = -1;
};

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string file_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void watch_terminal(Tour& tour, const std::string& first, const std::string& second) {
  tour.plain(
      "$ vorn --watch --watch-exit-on-error first.json second.json\n"
      "  (two edits to first.json repaint only its region; invalid JSON then ends the watch)");
  vorn::Result<ProcessCommand, std::string> self = self_command();
  if (!self) fail(std::move(self).error());
  std::vector<std::string> argv{self->executable};
  argv.insert(argv.end(), self->args.begin(), self->args.end());
  for (std::string_view w : {"--no-config", "--no-pager", "--watch", "--watch-debounce", "0.1", "--watch-exit-on-error"})
    argv.emplace_back(w);
  argv.push_back(file_name(first));
  argv.push_back(file_name(second));
  if (tour.no_color()) argv.emplace_back("--no-color");
  std::fflush(stdout);
  WatchChild child;
  child.start(argv, parent_of(first));
  tour.sleep(BETWEEN_EDITS);
  tour.write_sample(file_name(first), fmt::format(fmt::runtime(EDIT), 1));
  tour.sleep(BETWEEN_EDITS);
  tour.write_sample(file_name(first), fmt::format(fmt::runtime(EDIT), 2));
  tour.sleep(BETWEEN_EDITS);
  if (std::optional<int> status = child.ended()) fail(fmt::format("watch stopped early: {}", exit_words(*status)));
  tour.write_sample(file_name(first), INVALID_EDIT);
  const auto deadline = std::chrono::steady_clock::now() + STOP_WAIT;
  for (;;) {
    if (std::optional<int> status = child.ended()) {
      if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) fail("watch ignored the invalid edit");
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) fail("watch did not stop on the invalid edit");
    tour.sleep(CHECK_EVERY);
  }
}

// "Watch updates": a child process redraws first.json through two edits and
// must end on an invalid one; without a terminal the watch draws each file
// once, so it runs here twice instead.
void watch(Tour& tour, const std::string& first, const std::string& second) {
  if (::isatty(1)) return watch_terminal(tour, first, second);
  const std::string display = "--watch first.json second.json (one snapshot each when redirected)";
  tour.write_sample("first.json", fmt::format(fmt::runtime(EDIT), 1));
  tour.command(display, {"--watch", first, second});
  tour.write_sample("first.json", fmt::format(fmt::runtime(EDIT), 2));
  tour.command(display, {"--watch", first, second});
}

// ---- the steps

// The words of a displayed line split at spaces, each sample name replaced by
// its path.
Words with_samples(const Tour& tour, std::string_view display, std::initializer_list<std::string_view> names) {
  Words out;
  std::size_t start = 0;
  while (start <= display.size()) {
    const std::size_t space = std::min(display.find(' ', start), display.size());
    const std::string_view word = display.substr(start, space - start);
    if (!word.empty()) {
      const bool sample = std::find(names.begin(), names.end(), word) != names.end();
      out.push_back(sample ? tour.sample(word) : std::string(word));
    }
    start = space + 1;
  }
  return out;
}

// The sample files, byte for byte.
constexpr std::string_view FIRST_JSON = R"({"release":"0.0.15","ready":true})";
constexpr std::string_view SECOND_JSON = R"({"features":["config","batch","art"]})";
constexpr std::string_view NOTES_IPYNB =
    R"j({"nbformat":4,"nbformat_minor":5,"metadata":{},"cells":[{"cell_type":"markdown","metadata":{},)j"
    R"j("source":["# Notebook\n","Vorn renders notebook cells."]},{"cell_type":"code","metadata":{},)j"
    R"j("execution_count":1,"source":["print('vroom vroom')"],"outputs":[{"output_type":"stream",)j"
    R"j("name":"stdout","text":["vroom vroom\n"]}]}]})j";
// A grapheme of two code points that every terminal draws two cells wide (a
// flag): a joined emoji sequence is one glyph where the terminal joins it and
// a glyph a part where it does not, so its row would pass the width there.
constexpr std::string_view TEXT_TXT = "caf\xc3\xa9 \xf0\x9f\x87\xab\xf0\x9f\x87\xb7\n";
constexpr std::string_view CODES_TXT = "\x1b[1;31mError\x1b[0m done\n";
constexpr std::string_view WORKER_RS =
    "fn retry(job: &Job, attempts: u32) -> Result<(), Error> {\n"
    "    for n in 0..attempts {\n"
    "        if job.run().is_ok() {\n"
    "            return Ok(());\n"
    "        }\n"
    "    }\n"
    "    Err(Error::GaveUp(attempts))\n"
    "}\n";
static_assert(FIRST_JSON.size() == 33 && SECOND_JSON.size() == 37 && NOTES_IPYNB.size() == 320);
static_assert(TEXT_TXT.size() == 15 && CODES_TXT.size() == 22 && WORKER_RS.size() == 194);

void dispatch_files(const Tour& tour) {
  tour.write_sample("first.json", FIRST_JSON);
  tour.write_sample("second.json", SECOND_JSON);
  tour.write_sample("events.jsonl", "{\"event\":\"start\",\"count\":1}\n{\"event\":\"finish\",\"count\":2}\n");
  tour.write_sample("logs.jsonl",
                    "{\"level\":\"info\",\"message\":\"Tour started\"}\n"
                    "{\"level\":\"warn\",\"message\":\"Example warning\"}\n");
  tour.write_sample("notes.ipynb", NOTES_IPYNB);
  tour.write_sample("demo.toml", "[defaults]\nwidth = 60\n[profiles.preview]\npanel = 'rounded'\n");
}

void configuration_profiles(Tour& tour) {
  tour.section("Configuration profiles");
  tour.plain("$ vorn --config demo.toml --profile preview config show");
  const Words words{"--config", tour.sample("demo.toml"), "--profile", "preview", "config", "show"};
  const config::InspectOutcome shown = config::inspect(CommandWords(words), config::ConfigRoots::from_env());
  if (shown.kind == config::InspectOutcome::Kind::Error) fail(shown.text);
  if (shown.kind != config::InspectOutcome::Kind::Text) fail("config example produced no result");
  vorn::VornResult<vorn::json::Json> json = vorn::json::Json::create(shown.text);
  if (!json) fail(json.error().to_string());
  tour.print(*json);
  tour.command("--config demo.toml --profile preview first.json",
               {"--config", tour.sample("demo.toml"), "--profile", "preview", tour.sample("first.json")});
}

void exports(Tour& tour) {
  tour.section("Batch planning");
  const std::string directory = tour.sample("exports");
  if (::mkdir(directory.c_str(), 0777) != 0) fail(os_error(errno));
  tour.command("--batch --dry-run --export-html exports/out.html first.json second.json",
               {"--batch", "--dry-run", "--export-html", tour.sample("exports/out.html"), tour.sample("first.json"),
                tour.sample("second.json")});
  tour.section("Parallel exports");
  tour.command("--batch --jobs 2 --export-html exports/out.html first.json second.json",
               {"--batch", "--jobs", "2", "--export-html", tour.sample("exports/out.html"),
                tour.sample("first.json"), tour.sample("second.json")});
  tour.plain("Created first.html and second.html in the temporary demo directory.");
  tour.command("--json first.json --export-svg preview.svg",
               {"--json", tour.sample("first.json"), "--export-svg", tour.sample("preview.svg")});
  tour.plain("Created preview.svg; all demo exports are removed when the tour finishes.");
}

// A sample access token shaped like a personal access token of a code host
// (its four-character prefix and 38 letters and digits), plainly fake, there
// only for the capture's redaction to mask.
constexpr std::string_view FAKE_TOKEN = "ghp_FAKE0DEMO0TOKEN0abcdefghij0123456789AB";
static_assert(FAKE_TOKEN.size() == 42);

void tools(Tour& tour) {
  tour.write_sample("deploy.yaml",
                    "service: api\nreplicas: 3\nimage:\n  name: pyvorn\n  tag: \"0.0.11\"\nports: [8080, 8443]\n");
  tour.write_sample("old.toml", "retries = 2\ntimeout = 30\nmode = \"fast\"\n");
  tour.write_sample("new.toml", "retries = 3\ntimeout = 30\nmode = \"safe\"\nlog = true\n");
  tour.write_sample("text.txt", TEXT_TXT);
  tour.write_sample("codes.txt", CODES_TXT);
  tour.write_sample("demo.theme", "[styles]\nrelease = bold magenta\n");
  const auto example = [&](std::string_view display) {
    tour.command(display, with_samples(tour, display,
                                       {"deploy.yaml", "old.toml", "new.toml", "text.txt", "codes.txt", "demo.theme"}));
  };
  tour.section("Inspect structured data");
  example("inspect deploy.yaml");
  tour.section("Text diffs");
  example("diff old.toml new.toml");
  tour.section("View any file");
  example("view deploy.yaml");
  tour.section("Bytes, graphemes and escape sequences");
  example("hex text.txt");
  example("unicode text.txt");
  example("ansi explain codes.txt");
  tour.section("Theme files");
  tour.command("--theme-file demo.theme --print '[release]0.0.11[/] adds inspectors'",
               {"--theme-file", tour.sample("demo.theme"), "--print", "[release]0.0.11[/] adds inspectors"});
  tour.section("Capture a command, with redaction");
  tour.plain("Redaction is experimental and best effort: check captures before sharing them.");
  const std::string echo = fmt::format("echo deploy token={}", FAKE_TOKEN);
  tour.command(fmt::format("capture --redact -- {} {} '{}'", "sh", "-c", echo),
               {"capture", "--redact", "--", "sh", "-c", echo});
}

void additions_012(Tour& tour) {
  tour.write_sample("flow.mmd",
                    "flowchart LR\n"
                    "    core[pyvorn] --> api[plugin API]\n"
                    "    api --> mermaid[Mermaid]\n"
                    "    api --> highlighters[highlighters]\n"
                    "    mermaid --> cli([vorn])\n");
  tour.write_sample("worker.rs", WORKER_RS);
  tour.write_sample("service.log",
                    "INFO  api listening on :8080\n"
                    "ERROR upstream timeout after 30s\n"
                    "INFO  retrying upstream\n"
                    "ERROR connection refused by db:5432\n"
                    "INFO  recovered\n");
  tour.section("Mermaid flowcharts");
  tour.command("mermaid flow.mmd", {"mermaid", tour.sample("flow.mmd")});
  tour.section("Code themes");
  tour.command("--syntax worker.rs --code-theme ansi_dark",
               {"--syntax", tour.sample("worker.rs"), "--code-theme", "ansi_dark"});
  tour.section("Filter and highlight");
  tour.command("service.log --filter ERROR --highlight 'timeout|refused'",
               {tour.sample("service.log"), "--filter", "ERROR", "--highlight", "timeout|refused"});
}

// "Ask in a script": a selection list drawn on the scripted headless back end,
// the keys a user would press.
void ask_in_a_script(Tour& tour) {
  namespace select = vorn_interact::components::select;
  tour.plain("$ fruit=$(vorn choose apple banana cherry)   # \u2193 then Enter");
  const std::string_view fruits[] = {"apple", "banana", "cherry"};
  select::Select<std::string> list("Pick a fruit", select::Select<std::string>::labels(fruits));
  vorn_interact::headless::Script script;
  script.keys("down");
  const vorn_interact::headless::Record<std::string> record =
      vorn_interact::headless::run(list, std::move(script), 60, 6);
  std::string frame = record.frames.empty() ? std::string() : record.frames.back();
  while (!frame.empty() && std::string_view(" \t\r\n\f\v").find(frame.back()) != std::string_view::npos)
    frame.pop_back();
  tour.print(vorn::Panel(std::make_unique<vorn::TextRenderable>(vorn::Text(frame)))
                 .with_title("drawn headless: the keys a user would press"));
  tour.plain(
      "$ echo \"$fruit\"\nbanana\n"
      "$ ls | vorn filter --value toml    # without a terminal: a fuzzy grep\n"
      "$ vorn confirm 'Deploy?' && deploy  # exit 0 for yes, 1 for no");
}

void additions_013(Tour& tour) {
  tour.write_sample("release.rst",
                    "Release 0.0.13\n==============\n\nAsk, choose and browse from a script:\n\n"
                    "* ``vorn choose`` picks one item\n"
                    "* ``vorn filter`` narrows a list as you type\n"
                    "* ``vorn confirm`` answers with its exit code\n\n"
                    ".. note:: Keys come from the terminal even when stdin is the list.\n");
  tour.section("vorn-cli options");
  tour.command("--syntax worker.rs -n --guides --head 5",
               {"--syntax", tour.sample("worker.rs"), "-n", "--guides", "--head", "5"});
  tour.section("reStructuredText");
  tour.command("--rst release.rst", {"--rst", tour.sample("release.rst")});
  tour.section("Ask in a script");
  ask_in_a_script(tour);
}

}  // namespace

void workflows(Tour& tour) {
  dispatch_files(tour);
  tour.section("JSON Lines");
  tour.command("--jsonl events.jsonl", {"--jsonl", tour.sample("events.jsonl")});
  tour.section("Structured logs");
  tour.command("--log logs.jsonl", {"--log", tour.sample("logs.jsonl")});
  tour.section("Notebook");
  tour.command("--ipynb notes.ipynb", {"--ipynb", tour.sample("notes.ipynb")});
  tour.section("Typed event presentation");
  tour.command("--log logs.jsonl --log-presentation vorn",
               {"--log", tour.sample("logs.jsonl"), "--log-presentation", "vorn"});
  configuration_profiles(tour);
  exports(tour);
  tour.section("Watch updates");
  watch(tour, tour.sample("first.json"), tour.sample("second.json"));
  tools(tour);
  additions_012(tour);
  additions_013(tour);
  tour.section("Pager, input and confidence controls");
  tour.plain(
      "--auto-pager opens a pager for tall TTY output; --no-pager opts out.\n"
      "URL fetch, encoding, sanitization and JSON reports support scripts and CI.\n"
      "The tour stays offline and does not open an external pager.");
  tour.command("--print --sanitize '<ESC>[31m visible controls'",
               {"--print", "--sanitize", "\x1b[31m visible controls"});
}

}  // namespace vorn_cli::demo
