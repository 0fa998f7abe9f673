#include "vorn_cli/demo_tour.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <ftw.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

#include "vorn/console.h"
#include "vorn/interrupt.h"
#include "vorn/rule.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/unique_fd.h"
#include "vorn/utf8_text.h"
#include "vorn_cli/args.h"
#include "vorn_cli/controls.h"
#include "vorn_cli/demo.h"
#include "vorn_cli/demo_steps.h"
#include "vorn_cli/interactive.h"
#include "vorn_cli/interrupt.h"
#include "vorn_cli/missing.h"
#include "vorn_cli/mode.h"
#include "vorn_cli/output.h"
#include "vorn_cli/report.h"
#include "vorn_cli/run.h"
#include "vorn_cli/words.h"

namespace vorn_cli::demo {

namespace {

struct SectionRow {
  std::string_view name;
  std::string_view description;
};

constexpr SectionRow SECTIONS[] = {
    {"core", "Core renderables and extensions"},
    {"workflows", "Configuration, batch, exports, watch, inspectors and capture"},
    {"art", "Banners, images, image diff and GIF"},
};

constexpr std::string_view UNEXPECTED =
    "demo accepts only --demo, --demo-list, --demo-section NAME, --demo-delay SECONDS, --no-color and --no-config; "
    "unexpected {}";

struct Options {
  bool demo = false;
  bool list = false;
  std::optional<std::string> section;
  double delay = 3;
  bool no_color = false;
};

std::optional<double> seconds(std::string_view word) {
  double value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size() || !std::isfinite(value) || value < 0 || value > 60)
    return std::nullopt;
  return value;
}

vorn::Result<Options, std::string> parse_options(std::span<const std::string> words) {
  Options o;
  const char* no_color = std::getenv("NO_COLOR");
  o.no_color = no_color && *no_color;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--demo") {
      o.demo = true;
    } else if (w == "--demo-list") {
      o.list = true;
    } else if (w == "--demo-section") {
      if (i + 1 >= words.size()) return vorn::err(std::string("--demo-section requires core, workflows, art"));
      const std::string& name = words[++i];
      if (name != "core" && name != "workflows" && name != "art")
        return vorn::err(
            fmt::format("unknown demo section {}; choose core, workflows, art", interactive::quoted(text_arg(name))));
      o.section = name;
    } else if (w == "--demo-delay") {
      const std::optional<double> s = i + 1 < words.size() ? seconds(words[++i]) : std::nullopt;
      if (!s) return vorn::err(std::string("--demo-delay expects seconds between 0 and 60"));
      o.delay = *s;
    } else if (w == "--no-color") {
      o.no_color = true;
    } else if (w != "--no-config") {
      return vorn::err(fmt::format(fmt::runtime(UNEXPECTED), controls::name(w)));
    }
  }
  if (o.list && (o.demo || o.section))
    return vorn::err(std::string("--demo-list cannot be combined with --demo or --demo-section"));
  if (!o.list && !o.demo) return vorn::err(std::string("--demo-section requires --demo"));
  return o;
}

// The tour's temporary directory, removed with everything in it when the
// value goes (also when the tour is interrupted).
class TempDir {
 public:
  TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp && *tmp ? tmp : "/tmp";
    std::string pattern = base + "/vorn-demo-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      error_ = os_error(errno);
      return;
    }
    path_ = pattern;
  }
  ~TempDir() {
    if (path_.empty()) return;
    // Depth first, links not followed: every entry, then the directory.
    ::nftw(
        path_.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path), 0; }, 16,
        FTW_DEPTH | FTW_PHYS);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  std::string error_;
};

bool route_interrupted(void* route) { return static_cast<const interrupt::Route*>(route)->interrupted(); }

}  // namespace

void fail(std::string text) { throw Stop{std::move(text)}; }

Tour::Tour(vorn::Console console, bool no_color, double delay, const interrupt::Route& route, std::string directory)
    : console_(std::move(console)), no_color_(no_color), delay_(delay), route_(route), directory_(std::move(directory)) {}

void Tour::section(std::string_view title) {
  pause();
  print(vorn::Rule::with_title_text(vorn::Text(title)));
}

void Tour::plain(std::string_view text) { print(vorn::TextRenderable(vorn::Text(text))); }

void Tour::lacking(std::string_view display, const std::string& message) {
  plain(fmt::format("$ vorn {}", display));
  plain(message);
}

void Tour::command(std::string_view display, std::vector<std::string> words) {
  plain(fmt::format("$ vorn {}", display));
  std::vector<std::string> run{"--no-pager"};
  if (std::find(words.begin(), words.end(), "--config") == words.end()) run.emplace_back("--no-config");
  if (no_color_) run.emplace_back("--no-color");
  run.insert(run.end(), std::make_move_iterator(words.begin()), std::make_move_iterator(words.end()));
  std::fflush(stdout);
  vorn::Result<std::uint8_t, std::string> status = parse_and_run(run);
  // An example that Ctrl+C stopped reports its own interruption ("batch
  // interrupted"): the tour ends as interrupted, not as a failed example.
  if (route_.interrupted()) throw vorn::interrupt::Interrupted();
  if (!status) fail(std::move(status).error());
  if (*status != 0) fail(fmt::format("example failed: {}", display));
}

std::string Tour::sample(std::string_view name) const {
  return vorn::utf8::lossy(directory_ + "/" + std::string(name));
}

void Tour::write_sample(std::string_view name, std::string_view bytes) const {
  const std::string path = directory_ + "/" + std::string(name);
  const vorn::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) fail(os_error(errno));
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(os_error(errno));
    done += static_cast<std::size_t>(n);
  }
}

void Tour::sleep(std::chrono::milliseconds duration) const {
  const auto until = std::chrono::steady_clock::now() + duration;
  for (;;) {
    if (route_.interrupted()) throw vorn::interrupt::Interrupted();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd p{route_.fd(), POLLIN, 0};
    ::poll(&p, route_.fd() >= 0 ? 1 : 0, static_cast<int>(std::min<long long>(left.count(), 100)));
  }
}

void Tour::pause() {
  if (delay_ <= 0) return;
  std::fflush(stdout);
  sleep(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(delay_)));
}

void Tour::print(const vorn::Renderable& r) {
  const std::string text = console_.segments_to_string(console_.record([&](const vorn::Console& c) { c.print(r); }));
  if (std::optional<WriteError> e = write_stdout_checked(text)) {
    if (e->broken_pipe()) throw Stop{};
    throw Stop{fmt::format("cannot write to standard output: {}", e->text)};
  }
}

namespace {

// Puts the terminal back after an interrupted tour: cursor shown, attributes
// reset, the line ended.
void reset_terminal() {
  if (!::isatty(1)) return;
  constexpr std::string_view RESET = "\x1b[?25h\x1b[0m\n";
  (void)!::write(1, RESET.data(), RESET.size());
}

std::uint8_t tour(const Options& o) {
  const bool terminal = ::isatty(1);
  const double delay = terminal ? o.delay : 0;
  if (std::optional<WriteError> e = write_stdout_checked(
          "vorn --demo: guided suite tour, 3 seconds per section by default; Ctrl+C stops.\n"
          "Examples are offline; exports use a temporary directory; configuration ignored.\n")) {
    if (e->broken_pipe()) return 0;
    return emit_error(false, ExitClass::Input, fmt::format("demo: cannot write to standard output: {}", e->text));
  }
  interrupt::Route route;
  if (!route.ok()) return emit_error(false, ExitClass::Input, fmt::format("demo: {}", route.error()));
  const vorn::interrupt::Scope stop(&route_interrupted, &route);
  try {
    const TempDir directory;
    if (directory.path().empty())
      return emit_error(false, ExitClass::Input,
                        fmt::format("demo: cannot create a temporary directory: {}", directory.error()));
    const bool all = !o.section;
    if (all || *o.section == "core") {
      if (std::optional<WriteError> e = run_demo(o.no_color, delay)) {
        if (e->broken_pipe()) return 0;
        return emit_error(false, ExitClass::Input, fmt::format("demo: cannot write to standard output: {}", e->text));
      }
      if (route.interrupted()) throw vorn::interrupt::Interrupted();
    }
    Tour t(build_demo_console(o.no_color), o.no_color, delay, route, directory.path());
    if (all || *o.section == "workflows") workflows(t);
    if (all || *o.section == "art") art(t);
    t.section("Tour complete");
    t.plain("Try vorn --help for every option. Run vorn --demo again to replay the tour.");
    return 0;
  } catch (const Stop& s) {
    if (!s.failure) return 0;
    return emit_error(false, ExitClass::Input, "demo: " + *s.failure);
  } catch (const vorn::interrupt::Interrupted&) {
    reset_terminal();
    write_stderr("vorn: interrupted\n");
    return 130;
  }
}

}  // namespace

bool requested(std::span<const std::string> words) {
  const CommandWords line(words);
  for (const Word& w : line.items())
    if (w.kind == Word::Kind::Option && (w.text == "--demo" || w.text == "--demo-list")) return true;
  return false;
}

std::uint8_t dispatch(std::span<const std::string> words) {
  vorn::Result<Options, std::string> options = parse_options(words);
  if (!options) return emit_error(false, ExitClass::Usage, options.error());
  if (options->list) {
    std::string text;
    for (const SectionRow& s : SECTIONS) text += fmt::format("{:<11}{}\n", s.name, s.description);
    if (std::optional<WriteError> e = write_stdout_checked(text); e && !e->broken_pipe())
      return emit_error(false, ExitClass::Input, fmt::format("demo: cannot write to standard output: {}", e->text));
    return 0;
  }
  return tour(*options);
}

}  // namespace vorn_cli::demo
