/*
 * Drives the file picker over real scratch directories and checks what it lists, where keys lead,
 * which path it returns and what its jail refuses. Most tests fill a ScratchDir, build a picker on
 * it, send named keys through press() and then read the picker's state through the small helpers
 * below. That state carries over between press() calls, so the order of steps within a test
 * matters. One test runs in a child process because it makes directory reads fail, and the last
 * runs the picker headless together with its preview worker.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vorn/console.h"
#include "vorn_interact/components/file_picker.h"
#include "vorn_interact/components/file_preview.h"
#include "vorn_interact/event_loop.h"
#include "vorn_interact/headless.h"
#include "vorn_interact/policy.h"
#include "vorn_interact/file_fixture.h"

namespace vorn_interact::components::file {
namespace {

using component::Continue;
using component::Done;
using event::Key;
using vorn_interact::testing::ScratchDir;

// The footer when there is nothing to report; an error or limit is appended after another middle
// dot.
const std::string NOTE = "\u2192 open \u00b7 \u2190 up \u00b7 ctrl+t hidden";

// Members are initialised in the order they are declared, and context takes the raw pointer from
// console, so console must stay first. It also has to outlive each use of the context.
struct PickerScreen {
  PickerScreen() : console(event_loop::EventLoop::console(60, 20, std::nullopt, true)), context{console.get(), 60, 20} {}
  std::unique_ptr<vorn::Console> console;
  component::Context context;
};

// Labels of the rows that pass the current query, in the order shown. The filter holds indexes
// into select.items, so each label is looked up through its entry.
std::vector<std::string> shown_labels(const FilePicker& picker) {
  std::vector<std::string> out;
  for (const kit::FilterEntry& e : picker.select.filter.entries) out.push_back(picker.select.items[e.index].label);
  return out;
}

std::string focused_label(const FilePicker& picker) {
  const auto index = picker.select.focused();
  return index ? picker.select.items[*index].label : std::string("<none>");
}

// Joins the text of the segments, so the result does not depend on how the header is split for
// styling; without a header it is empty.
std::string header_text(const FilePicker& picker) {
  std::string out;
  if (picker.select.header) {
    for (const vorn::Segment& s : *picker.select.header) out += s.text;
  }
  return out;
}

// Sends the named keys (split at spaces); the last flow.
component::Flow<std::string> press(FilePicker& picker, std::string_view names) {
  // Each call gets a fresh screen, while the picker keeps its directory, query and focus from
  // earlier calls.
  PickerScreen screen;
  component::Flow<std::string> last = Continue{};
  std::size_t from = 0;
  while (from < names.size()) {
    // For "up enter" the first piece is 0 to 2 and the next starts at 3; the last piece ends at
    // the end of the string.
    std::size_t to = names.find(' ', from);
    if (to == std::string_view::npos) to = names.size();
    // Doubled spaces leave an empty piece, which is skipped. A name that does not parse makes
    // value() throw, so a misspelt key fails the test. The space key has to be written as "space".
    if (to > from) last = picker.handle(Key::parse(names.substr(from, to - from)).value(), screen.context);
    from = to + 1;
  }
  return last;
}

// The chosen path if the flow is Done, and nothing if the picker is still running, which lets a
// test tell entering a directory from picking it.
std::optional<std::string> picked(const component::Flow<std::string>& flow) {
  if (const auto* done = std::get_if<Done<std::string>>(&flow)) return done->value;
  return std::nullopt;
}

// b.txt, A.txt, dir/ and Zed/, as the listing edge case has them.
void fill_sample(const ScratchDir& dir) {
  dir.file("b.txt", "bee\n");
  dir.file("A.txt", "ay\n");
  dir.dir("dir");
  dir.dir("Zed");
}

TEST(FilePickerListing, DirectoriesFirstThenNamesByLowerCase) {
  ScratchDir dir;
  fill_sample(dir);
  FilePicker picker(dir.path(), "Pick");
  // By plain bytes "Zed" would come before "dir", since capitals sort first; comparing in lower
  // case puts d before z.
  EXPECT_EQ(shown_labels(picker), (std::vector<std::string>{"..", "dir/", "Zed/", "A.txt", "b.txt"}));
  // Focus starts on the first real entry and not on "..".
  EXPECT_EQ(focused_label(picker), "dir/");
  EXPECT_EQ(picker.select.footer_note, NOTE);
  EXPECT_EQ(header_text(picker), dir.path());
  // Paths run parallel to the items: index 3 is "A.txt" in both.
  EXPECT_EQ(picker.select.paths[3], dir.path() + "/A.txt");
  EXPECT_EQ(picker.select.target_kind, item::TargetKind::File);
  // Names equal in lower case fall back to their bytes.
  ScratchDir cases;
  // Needs a file system that tells case apart; otherwise both calls would name one file.
  cases.file("a");
  cases.file("A");
  EXPECT_EQ(shown_labels(FilePicker(cases.path(), "Pick")), (std::vector<std::string>{"..", "A", "a"}));
}

TEST(FilePickerListing, HiddenEntriesAndExtensionFilter) {
  ScratchDir dir;
  dir.file(".hidden");
  dir.file("zz");
  FilePicker picker(dir.path(), "Pick");
  EXPECT_EQ(shown_labels(picker), (std::vector<std::string>{"..", "zz"}));
  // The first "up" moves from "zz" to "..", and the second stays there, so the list does not wrap
  // at its top.
  press(picker, "up up");
  ASSERT_EQ(focused_label(picker), "..");
  press(picker, "down ctrl+t");
  EXPECT_TRUE(picker.show_hidden);
  EXPECT_EQ(shown_labels(picker), (std::vector<std::string>{"..", ".hidden", "zz"}));
  // Focus follows the entry and not its position: "zz" moved from index 1 to 2 when ".hidden"
  // appeared.
  EXPECT_EQ(focused_label(picker), "zz");

  ScratchDir md;
  md.file("README.MD");
  md.file(".md");
  md.file("notes.txt");
  md.dir("docs.txt");
  // Extensions lose their leading dots and are lowered, so "..MD" becomes "md". The other two have
  // nothing left after that and are dropped.
  FilePicker filtered = FilePicker(md.path(), "Pick").with_show_hidden(true).with_extensions({"..MD", ".", ""});
  EXPECT_EQ(filtered.extensions, (std::vector<std::string>{"md"}));
  // Directories are kept whatever their extension. The file ".md" is left out although hidden
  // entries are shown, because a leading dot does not start an extension.
  EXPECT_EQ(shown_labels(filtered), (std::vector<std::string>{"..", "docs.txt/", "README.MD"}));
}

TEST(FilePickerListing, NamesThatAreNotUtf8AreShownEscaped) {
  struct Case {
    std::string bytes;
    std::string shown;
  };
  // A name that is valid UTF-8 is shown as it is, backslashes included. Otherwise each bad byte
  // becomes \xHH and each backslash becomes \x5C, so an escape cannot be confused with a backslash
  // from the name itself. In the last row the literal is split because "A" would be read as
  // another hex digit of \x82.
  const Case cases[] = {
      {std::string("f\xFF\x5C", 3), "f\\xFF\\x5C"},
      {"f\\xFF", "f\\xFF"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {std::string("\xE2\x82", 2) + "A\\", "\\xE2\\x82A\\x5C"},
  };
  for (const Case& c : cases) EXPECT_EQ(display_name(c.bytes), c.shown) << c.shown;
  ScratchDir dir;
  const std::string raw("f\xFF", 2);
  dir.file(raw);
  FilePicker picker(dir.path(), "Pick");
  EXPECT_EQ(shown_labels(picker), (std::vector<std::string>{"..", "f\\xFF"}));
  // The picked path keeps the bytes; the finished view shows them escaped.
  EXPECT_EQ(picked(press(picker, "enter")), dir.path() + "/" + raw);
  // The returned path and the displayed answer differ here: the first has the raw byte FF, the
  // second its four-character escape.
  EXPECT_EQ(picker.select.answer, Answer(Answered{dir.path() + "/f\\xFF"}));
}

TEST(FilePickerListing, AtMostFiftyThousandEntries) {
  ScratchDir dir;
  // Counts from 0 to 50000 inclusive, which makes 50,001 files, one more than the listing keeps.
  for (int i = 0; i <= 50000; ++i) {
    const std::string path = dir.at("f" + std::to_string(i));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
  FilePicker picker(dir.path(), "Pick");
  EXPECT_EQ(picker.select.items.size(), 50001u);  // ".." and 50,000 entries
  // Reaching the limit is reported through the error field, yet the entries read so far stay
  // usable.
  EXPECT_EQ(picker.error, "first 50000 entries");
  EXPECT_EQ(picker.select.footer_note, NOTE + " \u00b7 first 50000 entries");
  EXPECT_LT(picker.select.items[1].label, picker.select.items[2].label);
}

// From here on every read of a directory's entries fails with EIO, as on a
// damaged disk; opening the directory still works.
bool fail_directory_reads() {
  // The filter loads the system call number and compares it with getdents64. On a match it goes on
  // to the next statement, which returns EIO; otherwise it skips one statement and allows the
  // call.
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getdents64, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof(code) / sizeof(code[0])), code};
  // No-new-privileges has to be set first, since the kernel refuses a filter from an unprivileged
  // process without it. An installed filter cannot be taken off again, so this must not run in the
  // main test process.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A read of the entries that fails is not tried again and again: the
// listing and the preview end (a hang ends the process by its alarm) and say
// the directory could not be read. In a process of its own, for the filter.
TEST(FilePickerListingDeathTest, AFailingDirectoryReadEndsTheListing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "death tests clash with Oniguruma's exported regcomp under AddressSanitizer";
#endif
  // This style starts the test program anew for the child instead of going on from a fork of a
  // process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code: 0 if the checks held or no filter could be installed,
  // 1 otherwise. A hang ends by SIGALRM after ten seconds, which is not an exit with code 0 and so
  // fails the test. Because _Exit runs no destructors, the file and directory are removed by hand
  // before it.
  EXPECT_EXIT(
      {
        // Made and removed by name: removing a tree would need the reads.
        char made[] = "/tmp/vorn-readdir-XXXXXX";
        const bool scratch = ::mkdtemp(made) != nullptr;
        const std::string root(made);
        const std::string file = root + "/a.txt";
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
        bool ok = scratch;
        // Where no filter may be installed there is nothing to check.
        const bool filtered = ok && fail_directory_reads();
        ::alarm(10);
        if (filtered) {
          FilePicker picker(root, "Pick");
          // The one item left is "..", so the picker can still go up from a directory it cannot
          // read.
          ok = picker.error == std::optional<std::string>("cannot read: Input/output error (os error 5)") &&
               picker.select.footer_note == NOTE + " \u00b7 cannot read: Input/output error (os error 5)" &&
               picker.select.items.size() == 1;
          // The preview's reader meets the same failure but answers with a fixed text that carries
          // no system error.
          const Shown shown = read(root, nullptr);
          const auto* message = std::get_if<Message>(&shown);
          ok = ok && message != nullptr && message->text == "cannot read the directory";
        }
        ::unlink(file.c_str());
        ::rmdir(root.c_str());
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), ".*");
}

TEST(FilePickerModes, WhatEnterAndRightDo) {
  ScratchDir dir;
  dir.dir("sub");
  dir.file("sub/inner.txt");
  dir.file("top.txt");
  // File mode: Enter on a directory enters it, Enter on ".." goes up, Enter
  // on a file picks it.
  FilePicker files(dir.path(), "Pick");
  // Focus starts on "sub/", the first real entry.
  EXPECT_FALSE(picked(press(files, "enter")));
  EXPECT_EQ(files.relative, (std::vector<std::string>{"sub"}));
  EXPECT_EQ(files.select.answer, Answer(Pending{}));
  // Inside "sub" the focus is on "inner.txt", so one "up" reaches "..", and Enter there leaves the
  // directory.
  EXPECT_FALSE(picked(press(files, "up enter")));
  EXPECT_TRUE(files.relative.empty());
  // Going up puts the focus back on the directory just left, so the next "down" lands on
  // "top.txt".
  EXPECT_EQ(focused_label(files), "sub/");
  EXPECT_EQ(picked(press(files, "down enter")), dir.path() + "/top.txt");

  // Directory mode: no files, Enter picks the directory, Right enters it.
  FilePicker dirs = FilePicker(dir.path(), "Pick").with_mode(FileMode::Directory);
  EXPECT_EQ(shown_labels(dirs), (std::vector<std::string>{"..", "sub/"}));
  press(dirs, "right");
  EXPECT_EQ(dirs.relative, (std::vector<std::string>{"sub"}));
  // "inner.txt" is inside but not listed, as this mode shows directories only.
  EXPECT_EQ(shown_labels(dirs), (std::vector<std::string>{".."}));
  press(dirs, "left");
  // After "left" the focus is on "sub/" again, so Enter returns that directory instead of entering
  // it.
  EXPECT_EQ(picked(press(dirs, "enter")), dir.path() + "/sub");

  // Both: a directory is picked, so is a file.
  FilePicker both = FilePicker(dir.path(), "Pick").with_mode(FileMode::Both);
  EXPECT_EQ(picked(press(both, "enter")), dir.path() + "/sub");
}

TEST(FilePickerNavigation, UpKeepsTheDirectoryLeftFocusedAndBackspaceEditsFirst) {
  ScratchDir dir;
  dir.dir("a");
  dir.dir("a/b");
  dir.dir("a/c");
  FilePicker picker(dir.path(), "Pick");
  // Each open() adds one name to relative, so the picker now stands in "a/b".
  picker.open("a");
  picker.open("b");
  press(picker, "left");
  EXPECT_EQ(picker.relative, (std::vector<std::string>{"a"}));
  EXPECT_EQ(focused_label(picker), "b/");
  // With a query, Backspace deletes from it; with none it goes up.
  press(picker, "c");
  EXPECT_EQ(picker.select.filter.query, "c");
  press(picker, "backspace");
  EXPECT_EQ(picker.select.filter.query, "");
  // The Backspace that emptied the query did not also go up; that takes another press.
  EXPECT_EQ(picker.relative, (std::vector<std::string>{"a"}));
  press(picker, "backspace");
  EXPECT_TRUE(picker.relative.empty());
  EXPECT_EQ(focused_label(picker), "a/");
}

TEST(FilePickerNavigation, PathsAreJoinedNotNormalised) {
  ScratchDir dir;
  dir.dir("srv");
  dir.file("x");
  FilePicker picker(dir.at("srv"), "Pick");
  press(picker, "left");
  // Going up appends ".." to the root and does not cut off its last name, so the system resolves
  // the parent when the path is used.
  EXPECT_EQ(header_text(picker), dir.at("srv") + "/..");
  // The parent holds both "srv" and "x"; the query leaves "x" as the row Enter picks.
  picker.select.query("x");
  EXPECT_EQ(picked(press(picker, "enter")), dir.at("srv") + "/../x");

  // From ".", going up twice shows ".." and "../..", and a pick there is
  // relative to the working directory.
  char saved[4096];
  // The working directory belongs to the whole process, so it is saved here and restored below.
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  dir.dir("srv/deep");
  ASSERT_EQ(::chdir(dir.at("srv/deep").c_str()), 0);
  // An empty root is taken as ".".
  FilePicker here("", "Pick");
  EXPECT_EQ(here.root, ".");
  EXPECT_EQ(header_text(here), ".");
  // The first step up replaces "." by "..", so the header is not "./..". Two steps lead from
  // "srv/deep" to the scratch directory, where "x" lies.
  press(here, "left");
  EXPECT_EQ(header_text(here), "..");
  press(here, "left");
  EXPECT_EQ(header_text(here), "../..");
  here.select.query("x");
  const auto answer = picked(press(here, "enter"));
  // Restored before the answer is compared, since later tests would otherwise start in a directory
  // that is removed when this one ends.
  ASSERT_EQ(::chdir(saved), 0);
  EXPECT_EQ(answer, "../../x");
}

TEST(FilePickerJail, StaysBeneathTheRoot) {
  ScratchDir outside;
  outside.file("secret.txt", "no");
  ScratchDir dir;
  dir.dir("in");
  dir.file("ok.txt");
  dir.link("out", outside.path());
  dir.link("inner", dir.at("in"));
  FilePicker picker = FilePicker(dir.path(), "Pick").with_jail(true);
  // At the jail's root there is no ".." row. The link "out" is left out because its target lies
  // outside, while "inner" leads back inside and is listed like a directory.
  EXPECT_EQ(shown_labels(picker), (std::vector<std::string>{"in/", "inner/", "ok.txt"}));
  EXPECT_EQ(picker.jail, canonical(dir.path()));
  // Both keys that go up do nothing at the root.
  press(picker, "left backspace");
  EXPECT_TRUE(picker.relative.empty());
  press(picker, "right");
  EXPECT_EQ(picker.relative, (std::vector<std::string>{"in"}));
  // Below the root the ".." row is back, since its target is still inside.
  EXPECT_EQ(shown_labels(picker).front(), "..");
  press(picker, "left");
  EXPECT_TRUE(picker.relative.empty());
  // A target outside is never entered.
  picker.open("out");
  EXPECT_TRUE(picker.relative.empty());

  FilePicker missing = FilePicker(dir.at("nowhere"), "Pick").with_jail(true);
  // A root that cannot be resolved gives a jail of a single NUL byte. No path can contain that
  // byte, so nothing counts as inside and the list stays empty, instead of the picker running
  // without a jail.
  EXPECT_EQ(missing.jail, std::string(1, '\0'));
  EXPECT_TRUE(missing.select.items.empty());
  EXPECT_EQ(missing.select.footer_note, NOTE + " \u00b7 outside the root");
}

TEST(FilePickerJail, OpensThroughTheRootHandleWithoutFollowingLinks) {
  ScratchDir outside;
  outside.file("secret.txt", "no");
  ScratchDir dir;
  dir.dir("real");
  dir.file("real/f.txt", "yes");
  const std::shared_ptr<const Jail> jail = Jail::open(dir.path());
  // The paths below are built on the jail's own root, which open_beneath compares them with.
  const std::string root = jail->root();
  // Gives a descriptor the caller must close, or a negative errno value on failure.
  const int fd = jail->open_beneath(root + "/real/f.txt", O_RDONLY);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // The checked path had a directory where a link now stands: refused.
  dir.link("swapped", outside.path());
  // A link in the middle of the path is refused with ELOOP, even though the file behind it exists;
  // the check on "last" shows the same for the final name.
  EXPECT_EQ(jail->open_beneath(root + "/swapped/secret.txt", O_RDONLY), -ELOOP);
  dir.link("last", outside.at("secret.txt"));
  EXPECT_EQ(jail->open_beneath(root + "/last", O_RDONLY), -ELOOP);
  EXPECT_EQ(jail->open_beneath(outside.path() + "/secret.txt", O_RDONLY), -EXDEV);
  // Going up from "real" reaches the root, and the second ".." would leave it, which is refused
  // like a path that starts elsewhere.
  EXPECT_EQ(jail->open_beneath(root + "/real/../../x", O_RDONLY), -EXDEV);
}

TEST(FilePickerActions, AnActionPicksAnyEntry) {
  ScratchDir dir;
  dir.dir("sub");
  item::Actions shared;
  shared.add(item::Action{"copy", "Copy the path", Key::parse("ctrl+o")});
  FilePicker picker = FilePicker(dir.path(), "Pick").actions(shared);
  // In file mode Enter would go into "sub"; the action's key ends the picker with its path
  // instead, and chosen_action tells the caller which action it was.
  EXPECT_EQ(picked(press(picker, "ctrl+o")), dir.path() + "/sub");
  EXPECT_EQ(picker.select.chosen_action, "copy");
  FilePicker parent = FilePicker(dir.path(), "Pick").actions(shared);
  // Even the ".." row can be picked this way, and its path is joined like any other.
  EXPECT_EQ(picked(press(parent, "up ctrl+o")), dir.path() + "/..");
}

TEST(FilePickerKeys, KeymapAndDefaultValue) {
  ScratchDir dir;
  FilePicker picker(dir.path(), "Pick");
  // The picker's own three bindings come before those of the list it is built on, so index 3 is
  // the first with the "select" context.
  const std::vector<keymap::Binding> bindings = picker.keymap().bindings();
  ASSERT_GE(bindings.size(), 4u);
  EXPECT_EQ(bindings[0].id(), "file.open");
  EXPECT_EQ(bindings[1].id(), "file.up");
  EXPECT_EQ(bindings[2].id(), "file.hidden");
  EXPECT_EQ(bindings[3].context, "select");
  // A local override of "file.hidden" wins.
  picker.keymap_.rebind("hidden", keymap::keys("ctrl+h"));
  press(picker, "ctrl+h");
  EXPECT_TRUE(picker.show_hidden);

  EXPECT_EQ(picker.default_value(), std::nullopt);
  picker.with_default_path("x.txt");
  EXPECT_EQ(picker.default_value(), "x.txt");
  policy::ScriptedLineIo io;
  // Takes the path used when input is not a terminal. No line is scripted, so the prompt settles
  // on the default path.
  auto outcome = event_loop::degrade(picker, event_loop::Fallback::Prompt, policy::Reason::StdinNotTerminal, io);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.value().value, "x.txt");
  FilePicker bare(dir.path(), "Pick");
  // Without a default path there is nothing to fall back on, and the caller gets an error instead
  // of an empty path.
  auto refused = event_loop::degrade(bare, event_loop::Fallback::Default, policy::Reason::StdinNotTerminal, io);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), policy::NotInteractive::Kind::NoDefault);
}

TEST(FilePickerRun, HeadlessPickWithPreview) {
  ScratchDir dir;
  // The line holds a terminal sequence that would set the window title if it were printed raw.
  dir.file("a.txt", "alpha line \x1b]0;title\x07\n");
  FilePicker picker(dir.path(), "Pick");
  headless::Script script;
  // The wait gives the preview worker time to answer before Enter ends the run.
  script.keys("down").wait(std::chrono::milliseconds(300)).keys("enter");
  const auto record = headless::run(picker, std::move(script), 90, 12);
  ASSERT_TRUE(record.outcome.ok());
  EXPECT_EQ(record.outcome.value().value, dir.path() + "/a.txt");
  bool previewed = false;
  // Any frame will do, as the one that first shows the preview depends on timing.
  for (const std::string& frame : record.frames) previewed |= frame.find("alpha line") != std::string::npos;
  EXPECT_TRUE(previewed);
  // The file's escape reaches the screen as a picture, never as is (the
  // bell is dropped by the text).
  bool pictured = false;
  for (const std::string& frame : record.frames) {
    EXPECT_EQ(frame.find("\x1b]0;title"), std::string::npos);
    pictured |= frame.find("\u241b]0;title") != std::string::npos;
  }
  EXPECT_TRUE(pictured);

  // The preview worker is detached: it flags its answer and leaves just after
  // sending it, which may be after the run's last frame. Once it has left, one
  // more frame takes the flagged answer and nothing else is scheduled.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The deadline turns a worker that never leaves into a failed check below instead of an endless
  // wait.
  while (picker.wake->pending.load() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(picker.wake->pending.load(), 0u);
  PickerScreen screen;
  picker.render(screen.context);
  EXPECT_EQ(picker.tick(), std::nullopt);
}

}  // namespace
}  // namespace vorn_interact::components::file
