#pragma once
// vorn_interact::components::file: the preview of one entry of the file
// picker (file_picker.h), and the jail both of them open files under.
//
// A FilePreview is the renderable a listed entry shows beside the list. Its
// first drawing starts a detached worker thread ("vorn-file-preview") that
// runs the reading routine, waits up to 250 ms for the answer, and from then
// on draws the answer it keeps: the start of a text file highlighted by its
// extension, the names in a directory, or a dim message saying why nothing
// else is shown. A read that takes longer shows "preview unavailable: the
// read has not finished" until a later drawing finds the answer.
//
// `read` never blocks on what it opens: files are opened non-blocking, so a
// named pipe or a device swapped in for a file answers at once. Under a jail,
// every open goes through the jail root's directory handle one component at a
// time without following links, so a path that was checked and then swapped
// for a link leading out is refused, not followed.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn_interact/channel.h"

namespace vorn_interact::components::file {

// The signal between the preview workers and the picker: workers started and
// not finished, and whether one delivered since the picker last drew.
struct PreviewWake {
  std::atomic<std::size_t> pending{0};
  std::atomic<bool> ready{false};
};

// The resolved root of a jailed picker and a directory handle of it. A root
// that cannot be resolved is the single NUL byte with no handle: no resolved
// path starts with it, so nothing is allowed.
class Jail {
 public:
  // Resolves `root` and opens it; the NUL root when either fails.
  static std::shared_ptr<const Jail> open(std::string_view root);
  ~Jail();
  Jail(const Jail&) = delete;
  Jail& operator=(const Jail&) = delete;

  const std::string& root() const { return root_; }
  // Whether the canonical form of `path` lies beneath the root (whole
  // components compared); the canonical form is stored in `canonical`.
  bool contains(std::string_view path, std::string* canonical = nullptr) const;
  // Opens the canonical path `canonical` (beneath the root) through the
  // root's handle, one component at a time, never following a link; `flags`
  // are those of the last component. -errno on failure (ELOOP when a
  // component became a link, EXDEV when the path is not beneath the root).
  int open_beneath(std::string_view canonical, int flags) const;

 private:
  Jail(std::string root, int fd) : root_(std::move(root)), fd_(fd) {}
  std::string root_;
  int fd_ = -1;
};

// The canonical form of `path` (links, "." and ".." resolved), or none.
std::optional<std::string> canonical(std::string_view path);
// Whether `path` starts with `root`, whole components compared.
bool starts_with_components(std::string_view path, std::string_view root);

// What a preview shows.
struct Code {
  std::string text;
  std::string language;
  bool operator==(const Code&) const = default;
};
struct Listing {
  std::vector<std::string> names;
  bool operator==(const Listing&) const = default;
};
struct Message {
  std::string text;
  bool operator==(const Message&) const = default;
};
using Shown = std::variant<Code, Listing, Message>;

// The reading routine: the entry's path and the picker's jail (none when not
// jailed).
using Reader = Shown (*)(const std::string& path, const Jail* jail);

// What an entry shows: at most 65,536 bytes and 200 lines of a regular file
// (a NUL byte among them makes it "binary file, {size}"), the first 200 of at
// most 50,000 names of a directory sorted by their lower-cased form, or a
// message: "outside the root", "cannot read: {error}", "not a regular file",
// "cannot read the directory", "empty directory".
Shown read(const std::string& path, const Jail* jail);

// The Unicode lower case of `text` (malformed bytes as U+FFFD).
std::string lower_case(std::string_view text);

// The language a file's extension names for highlighting: the lower-cased
// text after the last "." of the name when that "." is not its first
// character and the extension is valid UTF-8; else "text".
std::string language_of(std::string_view path);

class FilePreview final : public vorn::Renderable {
 public:
  FilePreview(std::string path, std::shared_ptr<const Jail> jail, Reader reader, std::shared_ptr<PreviewWake> wake)
      : path_(std::move(path)), jail_(std::move(jail)), reader_(reader), wake_(std::move(wake)) {}

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;

  // The kept answer; none until one is known.
  std::optional<Shown> shown() const;
  const std::string& path() const { return path_; }

 private:
  // The answer to draw, starting or polling the worker.
  Shown current() const;

  std::string path_;
  std::shared_ptr<const Jail> jail_;
  Reader reader_;
  std::shared_ptr<PreviewWake> wake_;
  mutable std::mutex mutex_;
  mutable std::optional<Shown> shown_;
  mutable std::optional<channel::Receiver<Shown>> receiver_;
};

}  // namespace vorn_interact::components::file
