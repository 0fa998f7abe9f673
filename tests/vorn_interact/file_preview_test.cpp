/*
 * Checks how a path is read into something to show, and how a preview draws that result. The first
 * tests call read() on scratch files and compare the Shown it returns, which holds code, a
 * directory listing or a message; a null jail means no restriction. The drawing tests hand
 * FilePreview a reading routine of their own, so they can make the read slow, make it throw or
 * make it return control characters. The preview and its worker share a PreviewWake, whose pending
 * count and ready flag tell when an answer can be drawn.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vorn/console.h"
#include "vorn/style.h"
#include "vorn_interact/components/file_picker.h"
#include "vorn_interact/components/file_preview.h"
#include "vorn_interact/event_loop.h"
#include "vorn_interact/file_fixture.h"

namespace vorn_interact::components::file {
namespace {

using namespace std::chrono_literals;
using vorn_interact::testing::ScratchDir;

std::string lines_of(std::size_t count, std::string_view end = "\n") {
  std::string out;
  for (std::size_t i = 1; i <= count; ++i) out += "line " + std::to_string(i) + std::string(end);
  return out;
}

// Anything but a message gives a fixed text, so a wrong kind fails the comparison instead of
// throwing.
std::string message_of(const Shown& shown) {
  if (const auto* m = std::get_if<Message>(&shown)) return m->text;
  return "<not a message>";
}

TEST(FileRead, TextFiles) {
  ScratchDir dir;
  dir.file("notes.MD", lines_of(300));
  const Shown notes = read(dir.at("notes.MD"), nullptr);
  ASSERT_TRUE(std::holds_alternative<Code>(notes));
  const Code& code = std::get<Code>(notes);
  EXPECT_EQ(code.language, "md");
  // Of 300 lines the first 200 are kept, and the line feed after the last one is dropped.
  EXPECT_EQ(code.text, lines_of(200).substr(0, lines_of(200).size() - 1));

  dir.file("win.txt", "one\r\ntwo\r\n");
  // Each CR LF pair becomes one line feed, and the final one is dropped here as well.
  EXPECT_EQ(read(dir.at("win.txt"), nullptr), Shown(Code{"one\ntwo", "txt"}));
  // A character cut by the 65,536-byte limit becomes U+FFFD.
  dir.file("cut.txt", std::string(65535, 'a') + "\xC3\xA9");
  const std::string cut = std::get<Code>(read(dir.at("cut.txt"), nullptr)).text;
  // The letters fill 65,535 bytes, so only the first of the two bytes of the last character fits.
  // These three bytes are U+FFFD in UTF-8.
  EXPECT_EQ(cut.substr(cut.size() - 3), "\xEF\xBF\xBD");
}

TEST(FileRead, LanguageFromTheExtension) {
  struct Case {
    const char* path;
    const char* language;
  };
  // Only the part after the last dot of the file name counts, in lower case. Dots in directory
  // names and a leading dot do not count, a trailing dot gives an empty language, and an extension
  // that is not UTF-8 falls back to "text".
  const Case cases[] = {
      {"a/notes.MD", "md"}, {"README", "text"}, {".bashrc", "text"}, {"dir.d/x.", ""},
      {"dir.d/plain", "text"}, {"x.tar.GZ", "gz"}, {"bad.\xFF", "text"},
  };
  for (const Case& c : cases) EXPECT_EQ(language_of(c.path), c.language) << c.path;
}

TEST(FileRead, BinaryFilesAndTheFirstBytesOnly) {
  ScratchDir dir;
  std::string bytes(100, 'x');
  // One NUL byte within the part that is read is enough to call the file binary.
  bytes[50] = '\0';
  dir.file("blob", bytes);
  EXPECT_EQ(message_of(read(dir.at("blob"), nullptr)), "binary file, 100 bytes");
  // The NUL stands at offset 65,536, the first byte past the limit, so it is not seen and the file
  // counts as text.
  std::string late(65536, 'y');
  late += '\0';
  dir.file("late.txt", late);
  EXPECT_TRUE(std::holds_alternative<Code>(read(dir.at("late.txt"), nullptr)));
}

TEST(FileRead, DirectoriesAndOtherKinds) {
  ScratchDir dir;
  dir.dir("d");
  dir.file("d/b");
  dir.file("d/.x");
  dir.dir("d/A");
  // Unlike the picker's list, this one includes hidden names and does not put directories first:
  // ".x" comes before "A/".
  EXPECT_EQ(read(dir.at("d"), nullptr), Shown(Listing{{".x", "A/", "b"}}));
  dir.dir("empty");
  EXPECT_EQ(message_of(read(dir.at("empty"), nullptr)), "empty directory");
  // A named pipe answers at once, without waiting for a writer.
  dir.fifo("pipe");
  // A plain open of a pipe for reading blocks until something opens it for writing, and nothing
  // does here.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(message_of(read(dir.at("pipe"), nullptr)), "not a regular file");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);  // not waiting for a writer
  EXPECT_EQ(message_of(read(dir.at("missing"), nullptr)), "cannot read: No such file or directory (os error 2)");
  // Root may read a directory whatever its mode, so the refusal can only be seen as another user.
  // The fixture resets the mode before it removes the tree.
  if (::geteuid() != 0) {
    dir.dir("locked");
    ::chmod(dir.at("locked").c_str(), 0);
    EXPECT_EQ(message_of(read(dir.at("locked"), nullptr)), "cannot read the directory");
  }
}

TEST(FileRead, JailedReads) {
  ScratchDir outside;
  outside.file("secret.txt", "no");
  ScratchDir dir;
  dir.file("ok.txt", "fine");
  dir.link("leak", outside.at("secret.txt"));
  dir.link("alias", dir.at("ok.txt"));
  const std::shared_ptr<const Jail> jail = Jail::open(dir.path());
  EXPECT_EQ(read(dir.at("ok.txt"), jail.get()), Shown(Code{"fine", "txt"}));
  // The link is followed because its target is inside, but the language comes from the name asked
  // for: "alias" has no extension, hence "text" and not "txt".
  EXPECT_EQ(read(dir.at("alias"), jail.get()), Shown(Code{"fine", "text"}));
  EXPECT_EQ(message_of(read(dir.at("leak"), jail.get())), "outside the root");
  EXPECT_EQ(message_of(read(outside.at("secret.txt"), jail.get())), "outside the root");
  // A jail whose root does not exist refuses every read, which is the opposite of passing a null
  // jail.
  const std::shared_ptr<const Jail> nowhere = Jail::open(dir.at("missing"));
  EXPECT_EQ(message_of(read(dir.at("ok.txt"), nowhere.get())), "outside the root");
}

// Reading routines the drawing tests control.
Shown slow_reader(const std::string&, const Jail*) {
  // Longer than the preview waits when it draws, so the first drawing has to do without the
  // answer.
  std::this_thread::sleep_for(400ms);
  return Message{"slow answer"};
}
Shown failing_reader(const std::string&, const Jail*) { throw std::runtime_error("lost"); }
Shown control_reader(const std::string&, const Jail*) { return Message{"bad\a\r name"}; }

// Draws the preview once and joins its text. Drawing also starts the read and takes a finished
// answer, so a second call may give a different result.
std::string preview_text(const FilePreview& preview, std::vector<vorn::Segment>* segments = nullptr) {
  const auto console = event_loop::EventLoop::console(60, 10, std::nullopt, true);
  std::string out;
  for (const vorn::Segment& s : preview.vorn_render(*console, console->options())) {
    out += s.text;
    if (segments != nullptr) segments->push_back(s);
  }
  return out;
}

TEST(FilePreviewDrawing, SlowReadShowsThePlaceholderUntilTheAnswerArrives) {
  auto wake = std::make_shared<PreviewWake>();
  FilePreview preview("x", nullptr, &slow_reader, wake);
  EXPECT_EQ(preview_text(preview), "preview unavailable: the read has not finished");
  // The worker counts as pending until it has left.
  EXPECT_EQ(wake->pending.load(), 1u);
  // Nothing is shown yet; the answer becomes the preview's own at a later drawing.
  EXPECT_FALSE(preview.shown());
  // Polls up to 100 times at 20 ms, about two seconds, for a read of 400 ms.
  for (int i = 0; i < 100 && wake->pending.load() > 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(wake->pending.load(), 0u);
  EXPECT_TRUE(wake->ready.load());
  EXPECT_EQ(preview_text(preview), "slow answer");
  EXPECT_EQ(preview.shown(), Shown(Message{"slow answer"}));
}

TEST(FilePreviewDrawing, MessagesAndLostWorkers) {
  auto wake = std::make_shared<PreviewWake>();
  FilePreview lost("x", nullptr, &failing_reader, wake);
  // An exception in the worker becomes a message. The second drawing shows that the message stays
  // and no new read replaces it.
  EXPECT_EQ(preview_text(lost), "cannot read");
  EXPECT_EQ(preview_text(lost), "cannot read");
  std::vector<vorn::Segment> segments;
  FilePreview controls("x", nullptr, &control_reader, wake);
  // In a message the bell and the carriage return are dropped, leaving only the space between the
  // words.
  EXPECT_EQ(preview_text(controls, &segments), "bad name");
  ASSERT_FALSE(segments.empty());
  // Both checks must hold before the style is dereferenced below.
  ASSERT_TRUE(segments.front().style);
  EXPECT_EQ(*segments.front().style, vorn::Style::parse("dim italic").value());
  ScratchDir dir;
  dir.dir("d");
  dir.file("d/one");
  FilePreview listing(dir.at("d"), nullptr, &read, wake);
  EXPECT_EQ(preview_text(listing), "one");
}

// Each name of a listing takes one line and shows as the list shows it, so
// a name holding a line feed is not drawn as two entries.
TEST(FilePreviewDrawing, ListingNamesKeepToOneLineEach) {
  auto wake = std::make_shared<PreviewWake>();
  ScratchDir dir;
  dir.dir("d");
  dir.file("d/new\nline.txt");
  dir.file("d/tab\there");
  dir.file("d/bell\a.txt");
  dir.file("d/esc\x1b[31mred");
  FilePreview listing(dir.at("d"), nullptr, &read, wake);
  const std::string text = preview_text(listing);
  // Line feed, escape and bell appear as their picture characters and the tab as a space. The only
  // real line feeds left are the three between the four names.
  EXPECT_EQ(text, "bell\u2407.txt\nesc\u241b[31mred\nnew\u240aline.txt\ntab here");
}

}  // namespace
}  // namespace vorn_interact::components::file
