// The watch: targets and their directories, the debouncer, file events, the
// loop with a recording presenter, the two presenters and whole watches
// stopped by Ctrl+C through the run's interrupt route.
#include "vorn_cli/watch.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "run_support.h"
#include "vorn_cli/interrupt.h"
#include "vorn_cli/options.h"
#include "vorn_cli/parser.h"
#include "vorn_cli/pipeline.h"
#include "vorn_cli/watch_capture.h"
#include "vorn_cli/watch_events.h"
#include "vorn_cli/watch_present.h"

namespace vorn_cli::watch {
namespace {

using namespace std::chrono_literals;

class WatchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("NO_COLOR");
    ::setenv("COLUMNS", "80", 1);
    ::setenv("LINES", "25", 1);
    char name[] = "/tmp/vorn_watch_XXXXXX";
    dir_ = ::mkdtemp(name);
    char* real = ::realpath(dir_.c_str(), nullptr);
    real_ = real;
    std::free(real);
  }
  void TearDown() override { (void)!std::system(("rm -rf " + dir_).c_str()); }
  std::string write(const std::string& name, const std::string& content) const {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return path;
  }
  std::string dir_;
  std::string real_;
};

// Waits (without asserting any time) until `done` holds, for up to 20 seconds.
template <typename Done>
bool eventually(Done done) {
  const auto until = Clock::now() + 20s;
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

Cli parsed(const std::vector<std::string>& words) {
  ParseOutcome out = parse_inner(words);
  EXPECT_EQ(out.kind, ParseOutcome::Kind::Record) << out.message;
  return out.cli;
}

// ---- Targets ----

TEST_F(WatchDir, SplitNamesTheDirectoryAndTheFinalName) {
  ASSERT_EQ(::mkdir((dir_ + "/sub").c_str(), 0700), 0);
  struct Case {
    std::string path;
    std::optional<std::pair<std::string, std::string>> parts;
  };
  const Case cases[] = {
      {"/", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {dir_ + "/sub/..", std::nullopt},
      {dir_ + "/sub/a.md", std::pair{real_ + "/sub", std::string("a.md")}},
      {dir_ + "/sub/", std::pair{real_, std::string("sub")}},
      {dir_ + "/sub/./", std::pair{real_, std::string("sub")}},
      {dir_ + "//sub//a.md", std::pair{real_ + "/sub", std::string("a.md")}},
      // A parent that does not exist stays as written.
      {dir_ + "/none/a.md", std::pair{dir_ + "/none", std::string("a.md")}},
      {"/a.md", std::pair{std::string("/"), std::string("a.md")}},
  };
  for (const Case& c : cases) EXPECT_EQ(split(c.path), c.parts) << c.path;
  // A bare name lives in the working directory; a missing relative parent is
  // joined to it.
  char* cwd = ::getcwd(nullptr, 0);
  char* real_cwd = ::realpath(cwd, nullptr);
  EXPECT_EQ(split("a.md"), (std::pair{std::string(real_cwd), std::string("a.md")}));
  EXPECT_EQ(split("no_such_dir_here/a.md"), (std::pair{std::string(cwd) + "/no_such_dir_here", std::string("a.md")}));
  std::free(cwd);
  std::free(real_cwd);
}

TEST_F(WatchDir, EventsFindTheirTargetsThroughEitherPath) {
  ASSERT_EQ(::mkdir((dir_ + "/real").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((dir_ + "/real").c_str(), (dir_ + "/link").c_str()), 0);
  const std::string file = write("real/a.md", "a");
  ASSERT_EQ(::symlink(file.c_str(), (dir_ + "/alias.md").c_str()), 0);
  const Targets targets =
      Targets::of({dir_ + "/link/a.md", dir_ + "/real/a.md", dir_ + "/alias.md", dir_ + "/later.md"});
  // The linked directory resolves to the real one: one entry each for 0 and 1;
  // the linked file gives 2 its own name and the target's; 3 does not exist yet.
  ASSERT_EQ(targets.entries().size(), 5u);
  EXPECT_EQ(targets.matches(dir_ + "/real/a.md"), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(targets.matches(dir_ + "/link/a.md"), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(targets.matches(dir_ + "/alias.md"), (std::vector<std::size_t>{2}));
  EXPECT_EQ(targets.matches(dir_ + "/later.md"), (std::vector<std::size_t>{3}));
  EXPECT_TRUE(targets.matches(dir_ + "/real/b.md").empty());
  EXPECT_TRUE(targets.matches(dir_ + "/real").empty());
  EXPECT_EQ(targets.directories(), (std::vector<std::string>{real_ + "/real", real_}));
}

// ---- Debouncer ----

TEST(Debouncer, QuietPeriodBoundedByTenDelays) {
  const Instant t = Clock::now();
  Debouncer d(100ms);
  EXPECT_FALSE(d.next_deadline());
  // Three saves within 50 ms: one render 0.1 s after the last.
  d.record(0, t);
  d.record(0, t + 25ms);
  d.record(0, t + 50ms);
  EXPECT_EQ(d.next_deadline(), t + 150ms);
  EXPECT_TRUE(d.take_due(t + 149ms).empty());
  EXPECT_EQ(d.take_due(t + 150ms), (std::vector<std::size_t>{0}));
  EXPECT_FALSE(d.next_deadline());
  // A save every 50 ms for three seconds: served once a second, not at the end.
  std::vector<Instant> served;
  Instant now = t;
  for (int i = 0; i < 60; ++i, now += 50ms) {
    if (!d.take_due(now).empty()) served.push_back(now);
    d.record(3, now);
  }
  ASSERT_EQ(served.size(), 2u);
  EXPECT_EQ(served[0], t + 1000ms);
  EXPECT_EQ(served[1], t + 2000ms);
  // Due targets come in index order.
  d.record(2, now);
  d.record(1, now);
  EXPECT_EQ(d.take_due(now + 1s), (std::vector<std::size_t>{1, 2, 3}));
}

// ---- File events ----

std::string raw_event(int wd, std::uint32_t mask, std::string_view name) {
  inotify_event header{};
  header.wd = wd;
  header.mask = mask;
  const std::size_t padded = name.empty() ? 0 : (name.size() / 16 + 1) * 16;
  header.len = static_cast<std::uint32_t>(padded);
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
  std::string field(name);
  field.resize(padded, '\0');
  return bytes + field;
}

TEST(FileEvents, DecodedWithOverflowAsRescan) {
  const auto dirs = [](int wd) -> std::optional<std::string> {
    if (wd == 1) return std::string("/w");
    return std::nullopt;
  };
  const std::string bytes = raw_event(1, IN_CLOSE_WRITE, "a.md") + raw_event(1, IN_CREATE, "b") +
                            raw_event(-1, IN_Q_OVERFLOW, "") + raw_event(7, IN_MODIFY, "gone") +
                            raw_event(1, IN_DELETE_SELF, "") + raw_event(1, IN_MOVED_TO, "c");
  const std::vector<FileReport> reports = decode_events(bytes, dirs);
  ASSERT_EQ(reports.size(), 5u);
  EXPECT_EQ(reports[0].event->kind, FileEvent::Kind::CloseWrite);
  EXPECT_EQ(reports[0].event->paths, (std::vector<std::string>{"/w/a.md"}));
  EXPECT_EQ(reports[1].event->kind, FileEvent::Kind::Create);
  EXPECT_TRUE(reports[2].event->rescan);
  EXPECT_TRUE(reports[3].event->rescan);
  EXPECT_EQ(reports[4].event->kind, FileEvent::Kind::Rename);
  EXPECT_EQ(reports[4].event->paths, (std::vector<std::string>{"/w/c"}));
  // A cut-off event is not read.
  EXPECT_TRUE(decode_events(bytes.substr(0, sizeof(inotify_event) + 3), dirs).empty());
}

TEST_F(WatchDir, DirectoryWatcherReportsChangesInTheDirectoryOnly) {
  ASSERT_EQ(::mkdir((dir_ + "/sub").c_str(), 0700), 0);
  std::mutex mutex;
  std::vector<std::string> paths;
  auto watcher = DirectoryWatcher::start([&](const FileReport& r) {
    std::lock_guard<std::mutex> lock(mutex);
    if (r.event && r.event->kind != FileEvent::Kind::Access)
      for (const std::string& p : r.event->paths) paths.push_back(p);
  });
  ASSERT_TRUE(watcher) << watcher.error();
  ASSERT_TRUE((*watcher)->add(real_));
  write("sub/deep.md", "not seen");
  write("a.md", "seen");
  EXPECT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return std::find(paths.begin(), paths.end(), real_ + "/a.md") != paths.end();
  }));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(std::find(paths.begin(), paths.end(), real_ + "/sub/deep.md"), paths.end());
  auto missing = (*watcher)->add(dir_ + "/none");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("No such file or directory (os error 2)"), std::string::npos);
}

// A watched directory that is deleted and made again, or moved away and
// replaced (a build regenerating its output, a checkout), is watched again:
// changes in the new one are reported, and the old one, moved elsewhere, no
// longer reports under the path.
TEST_F(WatchDir, DirectoryWatcherWatchesAReplacedDirectoryAgain) {
  const std::string docs = real_ + "/docs";
  ASSERT_EQ(::mkdir(docs.c_str(), 0700), 0);
  std::mutex mutex;
  std::vector<std::string> paths;
  int rescans = 0;
  auto watcher = DirectoryWatcher::start([&](const FileReport& r) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!r.event) return;
    if (r.event->rescan) ++rescans;
    else if (r.event->kind != FileEvent::Kind::Access)
      for (const std::string& p : r.event->paths) paths.push_back(p);
  });
  ASSERT_TRUE(watcher) << watcher.error();
  ASSERT_TRUE((*watcher)->add(docs));
  auto seen = [&](const std::string& path) {
    return eventually([&] {
      std::lock_guard<std::mutex> lock(mutex);
      return std::find(paths.begin(), paths.end(), path) != paths.end();
    });
  };
  auto settle = [&](int at_least) {
    return eventually([&] {
      std::lock_guard<std::mutex> lock(mutex);
      return rescans >= at_least;
    });
  };
  for (const char* how : {"rm -rf", "mv"}) {
    SCOPED_TRACE(how);
    {
      std::lock_guard<std::mutex> lock(mutex);
      paths.clear();
      rescans = 0;
    }
    const std::string away = std::string(how) == "mv" ? " " + real_ + "/old" : "";
    ASSERT_EQ(std::system(("rm -rf " + real_ + "/old && " + how + " " + docs + away).c_str()), 0);
    // The end of the watch, then its return once the directory is back.
    ASSERT_TRUE(settle(1));
    ASSERT_EQ(::mkdir(docs.c_str(), 0700), 0);
    ASSERT_TRUE(settle(2));
    write("docs/a.md", "back");
    EXPECT_TRUE(seen(docs + "/a.md"));
    if (!away.empty()) {
      write("old/b.md", "moved away");
      write("docs/c.md", "after");
      ASSERT_TRUE(seen(docs + "/c.md"));
      std::lock_guard<std::mutex> lock(mutex);
      EXPECT_EQ(std::find(paths.begin(), paths.end(), docs + "/b.md"), paths.end());
    }
  }
}

// ---- The loop ----

class Recorder final : public Presenter {
 public:
  std::optional<RenderFailure> render(const Cli&, std::size_t index) override {
    std::lock_guard<std::mutex> lock(mutex);
    renders.push_back(index);
    if (auto it = failures.find(index); it != failures.end() && renders.size() > fail_after) return it->second;
    return std::nullopt;
  }
  std::vector<std::size_t> tick() override {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(forced, {});
  }
  std::optional<Clock::duration> tick_interval() const override { return interval; }
  void finish() override { ++finished; }

  std::size_t count(std::size_t index) {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<std::size_t>(std::count(renders.begin(), renders.end(), index));
  }

  std::mutex mutex;
  std::vector<std::size_t> renders;
  std::vector<std::size_t> forced;
  std::map<std::size_t, RenderFailure> failures;
  std::size_t fail_after = 0;
  std::optional<Clock::duration> interval;
  std::atomic<int> finished{0};
};

// Standard error of a call, read back.
template <typename Call>
std::string stderr_of(Call call) {
  const int saved = ::dup(2);
  const int fd = testing::temp_fd();
  ::dup2(fd, 2);
  call();
  ::dup2(saved, 2);
  ::close(saved);
  std::string text = testing::slurp(fd);
  ::close(fd);
  return text;
}

TEST_F(WatchDir, InterruptEndsTheBatchBeforeAnythingOfItRenders) {
  const Cli cli = parsed({"--watch", write("a.md", "a"), write("b.md", "b")});
  Channel channel;
  write("a.md", "changed");
  channel.send({Signal::Kind::Changed, 0});
  channel.send({Signal::Kind::Changed, 9});  // no such resource: ignored
  channel.send({Signal::Kind::Interrupt, 0});
  channel.send({Signal::Kind::Rescan, 0});
  Recorder recorder;
  EXPECT_EQ(run_loop(cli, true, channel, recorder), 130);
  EXPECT_EQ(recorder.renders, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(recorder.finished, 1);
}

TEST_F(WatchDir, OnlyChangedContentOrATickRendersAgain) {
  const std::string a = write("a.md", "a"), b = write("b.md", "b");
  const Cli cli = parsed({"--watch", "--watch-debounce", "0.01", a, b});
  Channel channel;
  Recorder recorder;
  std::uint8_t status = 0;
  std::thread loop([&] { status = run_loop(cli, true, channel, recorder); });
  ASSERT_TRUE(eventually([&] { return recorder.count(1) == 1; }));
  // Touched without a change, then changed: only the change renders.
  channel.send({Signal::Kind::Changed, 0});
  write("b.md", "b2");
  channel.send({Signal::Kind::Changed, 1});
  EXPECT_TRUE(eventually([&] { return recorder.count(1) == 2; }));
  // A rescan looks at every file; a forced index renders unchanged.
  {
    std::lock_guard<std::mutex> lock(recorder.mutex);
    recorder.forced = {0};
  }
  channel.send({Signal::Kind::Rescan, 0});
  EXPECT_TRUE(eventually([&] { return recorder.count(0) == 2; }));
  channel.send({Signal::Kind::Interrupt, 0});
  loop.join();
  EXPECT_EQ(status, 130);
  EXPECT_EQ(recorder.count(1), 2u);
  EXPECT_EQ(recorder.count(0), 2u);
}

TEST_F(WatchDir, PollingFindsChangedFilesOnly) {
  const std::string a = write("a.md", "a"), b = write("b.md", "b");
  const Cli cli = parsed({"--watch", "--watch-poll", "--watch-interval", "0.02", a, b});
  Channel channel;
  Recorder recorder;
  std::thread loop([&] { (void)run_loop(cli, false, channel, recorder); });
  ASSERT_TRUE(eventually([&] { return recorder.count(1) == 1; }));
  write("a.md", "a2");
  EXPECT_TRUE(eventually([&] { return recorder.count(0) == 2; }));
  channel.send({Signal::Kind::Interrupt, 0});
  loop.join();
  EXPECT_EQ(recorder.count(1), 1u);
}

TEST_F(WatchDir, ExitOnErrorEndsWithTheFailure) {
  const std::string a = write("a.md", "a"), b = write("b.md", "b");
  struct Case {
    RenderFailure failure;
    std::size_t fail_after;  // renders before the failing one may fail
    std::string err;
  };
  const Case cases[] = {
      {{"bad \x1b[31m", 4}, 0, "vorn: bad \xe2\x90\x9b[31m\n"},
      {{"", 2}, 0, ""},
      {{"later", 4}, 2, "vorn: later\n"},
  };
  for (const Case& c : cases) {
    Channel channel;
    Recorder recorder;
    recorder.failures[0] = c.failure;
    recorder.fail_after = c.fail_after;
    if (c.fail_after > 0) {
      recorder.forced = {0};
      channel.send({Signal::Kind::Rescan, 0});
    }
    std::uint8_t status = 0;
    const std::string err = stderr_of([&] {
      status = run_loop(parsed({"--watch", "--watch-exit-on-error", "--watch-debounce", "0.01", a, b}), true,
                        channel, recorder);
    });
    EXPECT_EQ(status, c.failure.code);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(recorder.finished, 1);
    // At start the failure ends the initial pass at once.
    EXPECT_EQ(recorder.renders.size(), c.fail_after == 0 ? 1u : 3u);
  }
  // Without the option failures are forgotten.
  Channel channel;
  Recorder recorder;
  recorder.failures[0] = {"x", 4};
  channel.send({Signal::Kind::Interrupt, 0});
  EXPECT_EQ(run_loop(parsed({"--watch", a, b}), true, channel, recorder), 130);
  EXPECT_EQ(recorder.renders.size(), 2u);
}

// ---- Capture ----

TEST(Capture, KeepsTheFirstErrorAndOnlyWhileActive) {
  EXPECT_FALSE(capturing());
  EXPECT_FALSE(capture_segments({vorn::Segment("dropped")}));
  EXPECT_FALSE(capture_error("nowhere"));
  auto [result, frame] = capture(33, [] {
    EXPECT_EQ(capture_width(), 33u);
    EXPECT_TRUE(capture_error("first"));
    EXPECT_TRUE(capture_error("second"));
    EXPECT_TRUE(capture_segments({vorn::Segment("a"), vorn::Segment("b")}));
    return 7;
  });
  EXPECT_EQ(result, 7);
  EXPECT_EQ(frame.error, "first");
  EXPECT_EQ(frame.segments.size(), 2u);
  EXPECT_FALSE(capturing());
  // Another thread never sees this thread's frame.
  (void)capture(10, [] {
    bool elsewhere = true;
    std::thread([&] { elsewhere = capturing(); }).join();
    EXPECT_FALSE(elsewhere);
    return 0;
  });
}

// A whole watch, ended by Ctrl+C.

// The watch's standard output (a file) while `run` runs on another thread;
// Ctrl+C is delivered once `ready` holds for what was written.
template <typename Ready>
std::pair<std::uint8_t, std::string> interrupted_watch(std::function<std::uint8_t()> run, Ready ready) {
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int out = testing::temp_fd();
  ::dup2(out, 1);
  std::atomic<bool> done{false};
  std::uint8_t status = 0;
  std::thread watch([&] {
    status = run();
    done = true;
  });
  auto written = [&] {
    std::fflush(stdout);
    return testing::slurp(out);
  };
  const bool seen = eventually([&] { return interrupt::installed() && ready(written()); });
  EXPECT_TRUE(seen) << written();
  // A route opens before its watch's first render, so delivering now reaches it.
  while (!done) {
    interrupt::deliver();
    std::this_thread::sleep_for(10ms);
  }
  watch.join();
  std::string text = written();
  ::dup2(saved, 1);
  ::close(saved);
  ::close(out);
  return {status, text};
}

// ---- Presenters ----

class MemoryWriter final : public vorn_ext::live::Writer {
 public:
  explicit MemoryWriter(std::shared_ptr<std::string> out) : out_(std::move(out)) {}
  vorn::Result<vorn::Unit, std::string> write_all(std::string_view bytes) override {
    out_->append(bytes);
    return vorn::Unit{};
  }
  vorn::Result<vorn::Unit, std::string> flush() override { return vorn::Unit{}; }

 private:
  std::shared_ptr<std::string> out_;
};

vorn_ext::target::RenderTarget terminal(std::size_t width, std::size_t height) {
  vorn_ext::target::RenderTarget t;
  t.kind = vorn_ext::target::TargetKind::Terminal;
  t.width = width;
  t.height = height;
  t.interactive = true;
  t.color_system = std::nullopt;
  return t;
}

std::string plain_text(const std::vector<vorn::Segment>& segments) {
  std::string out;
  for (const vorn::Segment& s : segments) out += s.text;
  return out;
}

std::string numbered(int lines) {
  std::string text;
  for (int i = 1; i <= lines; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

struct Screen {
  std::shared_ptr<std::string> out = std::make_shared<std::string>();
  TerminalSize size = std::pair<std::size_t, std::size_t>{40, 24};
  std::unique_ptr<Regions> regions;

  Screen(const Cli& cli, std::size_t width, std::size_t height) {
    size = std::pair{width, height};
    regions = std::make_unique<Regions>(cli, terminal(width, height), std::make_unique<MemoryWriter>(out),
                                        [this] { return size; });
  }
};

TEST_F(WatchDir, RegionsShareTheScreenHeight) {
  struct Case {
    std::size_t files;
    int lines;
    std::string shown;
  };
  const Case cases[] = {
      {2, 10, numbered(10)},
      {2, 30, numbered(9) + "… 21 more lines\n"},
      {12, 1, "line 1\n"},
      {12, 5, "… 5 more lines\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"--watch", "--no-color", "--syntax", "--lexer", "txt"};
    for (std::size_t i = 0; i < c.files; ++i) words.push_back(write("f" + std::to_string(i), numbered(c.lines)));
    const Cli cli = parsed(words);
    Screen screen(cli, 40, 24);
    Frame frame;
    frame.segments = {vorn::Segment(numbered(c.lines))};
    const std::string text = plain_text(screen.regions->block(cli.resources[0], screen.regions->compose(frame)));
    const std::size_t header_end = text.find('\n');
    ASSERT_NE(header_end, std::string::npos);
    EXPECT_NE(text.substr(0, header_end).find("/f0 "), std::string::npos) << text;
    EXPECT_EQ(text.substr(header_end + 1) + "\n", c.shown) << c.files << " files, " << c.lines << " lines";
  }
}

TEST_F(WatchDir, BodiesAndHeadersShowTheirTextLiterally) {
  const Cli cli = parsed({"--watch", write("a", "x"), write("b", "y")});
  Screen screen(cli, 40, 24);
  Frame frame;
  frame.segments = {vorn::Segment("one\n\nthree\x1b[2J\n"), vorn::Segment::make_control("\x1b[H"),
                    vorn::Segment("  \n\n\t\n")};
  // Blank lines at the end go, those inside stay; controls are made visible.
  const std::string text = plain_text(screen.regions->block("x", screen.regions->compose(frame)));
  EXPECT_EQ(text.substr(text.find('\n')), "\none\n\nthree\xe2\x90\x9b[2J");
  const std::string header = plain_text(screen.regions->header("[bold]a\x07:smile:.md", 39));
  EXPECT_NE(header.find(" [bold]a\xe2\x90\x87:smile:.md "), std::string::npos) << header;
  // A URL never shows its credentials.
  EXPECT_NE(plain_text(screen.regions->header("https://user:secret@h/x.md", 39)).find("https://***@h/x.md"),
            std::string::npos);
}

TEST_F(WatchDir, RenderErrorsInTheirRegion) {
  const std::string good = write("good.json", "{\"a\": 1}"), bad = write("bad.json", "{\"a\": \x1b");
  for (const bool exit_on_error : {false, true}) {
    std::vector<std::string> words = {"--watch", good, bad};
    if (exit_on_error) words.push_back("--watch-exit-on-error");
    const Cli cli = parsed(words);
    Screen screen(cli, 60, 24);
    EXPECT_FALSE(screen.regions->render(cli, 0));
    const std::optional<RenderFailure> failure = screen.regions->render(cli, 1);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, 4);
    EXPECT_EQ(failure->message.rfind("invalid JSON: ", 0), 0u) << failure->message;
    Frame frame;
    frame.error = failure->message;
    const std::vector<vorn::Segment> body = screen.regions->compose(frame);
    ASSERT_EQ(body.size(), exit_on_error ? 2u : 4u);
    EXPECT_EQ(body[0].text.rfind("vorn: invalid JSON: ", 0), 0u);
    EXPECT_EQ(body[0].style, vorn::Style::parse("bold red").value());
    if (!exit_on_error) {
      EXPECT_EQ(body[2].text, "watch will retry after the next change");
      EXPECT_EQ(body[2].style, vorn::Style::parse("dim").value());
    }
    // Both regions were painted once the second was added.
    EXPECT_NE(screen.out->find("good.json"), std::string::npos);
    EXPECT_NE(screen.out->find("vorn: invalid JSON"), std::string::npos);
  }
}

std::string region_rows(const Regions& regions) {
  std::string shown;
  for (const auto& row : regions.coordinator().rows(39, 100)) shown += row.output + "\n";
  return shown;
}

TEST_F(WatchDir, UrlCredentialsNeverReachAFrame) {
  // A local name that holds a URL: its read error quotes it.
  const std::string odd = "./http://user:secret@host/x.md";
  const Cli cli = parsed({"--watch", odd, write("b.md", "b")});
  Screen screen(cli, 60, 24);
  const std::optional<RenderFailure> failure = screen.regions->render(cli, 0);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message, "cannot read ./http://***@host/x.md: No such file or directory (os error 2)");
  (void)screen.regions->render(cli, 1);
  EXPECT_NE(screen.out->find("./http://***@host/x.md"), std::string::npos) << *screen.out;
  EXPECT_EQ(screen.out->find("secret"), std::string::npos) << *screen.out;
  // Nor the watch's own messages: its directory cannot be watched.
  const std::string err = stderr_of([&] {
    auto [status, text] = interrupted_watch([&] { return watch_files(cli); }, [](const std::string&) { return true; });
    EXPECT_EQ(status, 130);
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  });
  EXPECT_NE(err.find("vorn: file events unavailable ("), std::string::npos) << err;
  EXPECT_EQ(err.find("secret"), std::string::npos) << err;
}

TEST_F(WatchDir, ARefusedFirstBlockKeepsEveryFileUnderItsHeader) {
  const std::string first = write("first.md", "first\n"), second = write("second.md", "second body\n");
  const Cli cli = parsed({"--watch", "--no-color", first, second});
  Screen screen(cli, 40, 24);
  // A block the coordinator refuses (here: a control segment) for the first file.
  std::vector<vorn::Segment> refused = screen.regions->header(first, 39);
  refused.push_back(vorn::Segment::make_control("\x1b[2J"));
  ASSERT_FALSE(vorn_ext::live::validate(refused));
  screen.regions->place(0, first, refused);
  (void)screen.regions->render(cli, 1);
  std::string shown = region_rows(*screen.regions);
  ASSERT_NE(shown.find("first.md"), std::string::npos) << shown;
  EXPECT_GT(shown.find("second body"), shown.find("second.md")) << shown;
  // Later renders land in their own regions, in file order.
  write("second.md", "second again\n");
  (void)screen.regions->render(cli, 1);
  (void)screen.regions->render(cli, 0);
  shown = region_rows(*screen.regions);
  EXPECT_LT(shown.find("first.md"), shown.find("\nfirst ")) << shown;
  EXPECT_LT(shown.find("\nfirst "), shown.find("second.md")) << shown;
  EXPECT_LT(shown.find("second.md"), shown.find("second again")) << shown;
  EXPECT_EQ(shown.find("second again"), shown.rfind("second again"));
  // A refused update leaves the region as it was, on the screen and at the end.
  screen.regions->place(1, second, refused);
  EXPECT_EQ(region_rows(*screen.regions), shown);
  screen.out->clear();
  screen.regions->finish();
  EXPECT_LT(screen.out->find("first.md"), screen.out->find("second again")) << *screen.out;
  EXPECT_TRUE(screen.regions->coordinator().finished());
}

TEST_F(WatchDir, ResizeRedrawsEveryRegionOnlyWhenTheSizeChanged) {
  const Cli cli = parsed({"--watch", write("a", "x"), write("b", "y")});
  Screen screen(cli, 40, 24);
  (void)screen.regions->render(cli, 0);
  (void)screen.regions->render(cli, 1);
  const Instant t = Clock::now() + 1s;
  EXPECT_TRUE(screen.regions->tick_at(t).empty());
  screen.size = std::pair{60, 30};
  EXPECT_TRUE(screen.regions->tick_at(t + 100ms).empty());  // checked at most every 250 ms
  EXPECT_EQ(screen.regions->tick_at(t + 400ms), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(screen.regions->target().width, 60u);
  EXPECT_EQ(screen.regions->coordinator().width(), 60u);
  EXPECT_TRUE(screen.regions->tick_at(t + 800ms).empty());
  screen.size = std::nullopt;
  EXPECT_TRUE(screen.regions->tick_at(t + 1200ms).empty());
}

// What a call writes to standard output when that is a terminal.
template <typename Call>
std::string on_terminal(Call call) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  (void)::grantpt(master);
  (void)::unlockpt(master);
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  std::fflush(stdout);
  const int saved = ::dup(1);
  ::dup2(slave, 1);
  call();
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  ::close(slave);
  std::string text;
  char buffer[4096];
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  ssize_t n;
  while ((n = ::read(master, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(master);
  return text;
}

TEST_F(WatchDir, ViewportClearsBeforeEveryRenderAndAsksForARetry) {
  const std::string file = write("a.json", "{\"a\": 1}");
  for (const bool exit_on_error : {false, true}) {
    std::vector<std::string> words = {"--watch", "--json", file};
    if (exit_on_error) words.push_back("--watch-exit-on-error");
    const Cli cli = parsed(words);
    Viewport viewport;
    std::optional<RenderFailure> failure;
    std::string err;
    write("a.json", "{\"a\": 1}");
    std::string shown = on_terminal([&] { failure = viewport.render(cli, 0); });
    EXPECT_FALSE(failure);
    EXPECT_EQ(shown.rfind("\x1b[2J\x1b[H", 0), 0u) << shown;
    EXPECT_NE(shown.find("\"a\""), std::string::npos);
    write("a.json", "{oops");
    shown = on_terminal([&] { err = stderr_of([&] { failure = viewport.render(cli, 0); }); });
    EXPECT_EQ(shown, "\x1b[2J\x1b[H");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, 4);
    EXPECT_EQ(failure->message, "");
    EXPECT_EQ(err.rfind("vorn: invalid JSON: ", 0), 0u) << err;
    EXPECT_EQ(err.find("vorn: watch will retry after the next change\n") != std::string::npos, !exit_on_error);
  }
}

// ---- Whole watches ----

TEST_F(WatchDir, CtrlCStopsEveryWatchAndASecondOneWorks) {
  const std::string a = write("a.md", "first version\n");
  const std::string b = write("b.md", "other file\n");
  for (int round = 0; round < 2; ++round) {
    write("a.md", "first version\n");
    const Cli one = parsed({"--watch", "--watch-debounce", "0.01", a});
    auto [status, text] = interrupted_watch([&] { return watch_files(one); },
                                            [&](const std::string& seen) {
                                              if (seen.find("first version") != std::string::npos &&
                                                  seen.find("second version") == std::string::npos)
                                                write("a.md", "second version\n");
                                              return seen.find("second version") != std::string::npos;
                                            });
    EXPECT_EQ(status, 130);
    const Cli two = parsed({"--watch", a, b});
    auto [status2, text2] = interrupted_watch([&] { return watch_files(two); },
                                              [](const std::string&) { return true; });
    EXPECT_EQ(status2, 130);
    // The last state of each file stays as plain lines under its header.
    EXPECT_GT(text2.find("other file"), text2.find("b.md")) << text2;
    EXPECT_GT(text2.find("b.md"), text2.find("second version")) << text2;
  }
  EXPECT_FALSE(interrupt::installed());
}

TEST_F(WatchDir, FileEventsUnavailableFallBackToPolling) {
  const Cli cli = parsed({"--watch", "--watch-interval", "0.5", dir_ + "/none/a.md"});
  std::string err;
  err = stderr_of([&] {
    auto [status, text] = interrupted_watch([&] { return watch_files(cli); }, [](const std::string&) { return true; });
    EXPECT_EQ(status, 130);
  });
  EXPECT_EQ(err.rfind("vorn: file events unavailable (" + dir_ + "/none: No such file or directory (os error 2)); "
                      "polling every 0.5s\n",
                      0),
            0u)
      << err;
}

// What has been written to standard error so far, read without moving the
// offset the writer shares.
std::string stderr_so_far() {
  std::string text;
  char buffer[4096];
  off_t at = 0;
  ssize_t n;
  while ((n = ::pread(2, buffer, sizeof buffer, at)) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  return text;
}

TEST_F(WatchDir, UrlWatchMasksCredentialsAndStopsOnCtrlC) {
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  for (const char* cache : {"--no-watch-cache", "--watch-cache"}) {
    const Cli cli = parsed({"--watch", cache, "--watch-interval", "0.02", "http://user:secret@127.0.0.1:9/x.md"});
    std::string err = stderr_of([&] {
      // Ctrl+C comes once the first fetch has failed: earlier, it would cut the fetch short.
      auto [status, text] = interrupted_watch([&] { return watch_url(cli); }, [](const std::string&) {
        return stderr_so_far().find("vorn: watch will retry after the next change\n") != std::string::npos;
      });
      EXPECT_EQ(status, 130);
    });
    EXPECT_NE(err.find("vorn: cannot fetch http://***@127.0.0.1:9/x.md: "), std::string::npos) << err;
    EXPECT_NE(err.find("vorn: watch will retry after the next change\n"), std::string::npos);
    EXPECT_EQ(err.find("secret"), std::string::npos);
  }
}

}  // namespace
}  // namespace vorn_cli::watch
