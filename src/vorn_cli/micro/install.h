#pragma once
// The file operations of the writing `vorn micro` subcommands: copying a
// package or pack, deleting one from a layer, staging a copy beside its
// destination, and the packs installed in a layer directory.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn_cli/micro/micro.h"

namespace vorn_micro::package {
struct Pack;
}

namespace vorn_cli::micro {

// Copies a file, or a directory with everything in it (a symbolic link at
// `source` itself is followed), to `destination`, creating missing parents.
// Inside a directory symbolic links and special files (pipes, sockets,
// devices) are skipped; regular files keep their content and their
// read/write/execute bits. The first failure stops the copy: an input failure
// "{}: {}" with the path and the system's error text. What was copied before
// it stays. Ctrl+C (the thread's vorn::interrupt check) stops it between
// entries and between chunks of a file by throwing vorn::interrupt::Interrupted.
Outcome copy_into(const std::string& source, const std::string& destination);

// Removes `path`: a directory with everything in it, or else a file. A
// symbolic link, at `path` or anywhere inside, is removed as a link and never
// followed, so nothing outside `path` is touched. An input failure "cannot
// remove {}: {}" with `path` and the system's error text.
Outcome delete_path(const std::string& path);

// The packs installed in a layer directory, each with its entry's path, in
// path order. A missing or unreadable directory gives none; entries that are
// single packages or do not read are left out.
std::vector<std::pair<std::string, vorn_micro::package::Pack>> installed(vorn_micro::Layer layer,
                                                                         const std::string& directory);

// A hidden temporary folder inside a layer directory, where add and install
// copy a package or pack before moving it to its final name, so that a failed
// or interrupted copy never leaves a partial one behind. The destructor
// removes the folder and whatever is still in it.
class Staging {
 public:
  // Creates `directory` when missing, then the temporary folder in it; an
  // input failure "{}: {}" when either cannot be made.
  static vorn::Result<Staging, Failure> in(const std::string& directory);

  Staging(Staging&& other) noexcept : folder_(std::move(other.folder_)) { other.folder_.clear(); }
  Staging& operator=(Staging&&) = delete;
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging();

  // Where the copy named `name` is made inside the folder.
  std::string path(std::string_view name) const;
  // Moves the copy `name` to `destination` (beside the folder) without
  // replacing anything there: 0, else the errno value (EEXIST when something
  // took the destination meanwhile).
  int commit(std::string_view name, const std::string& destination) const;

 private:
  explicit Staging(std::string folder) : folder_(std::move(folder)) {}

  std::string folder_;
};

// Copies `source` to `destination`, the entry `entry` of the layer directory
// `directory`: into a Staging folder first, where `check` must accept the
// copy, then moved to its name without replacing anything. A failed copy or
// check leaves nothing behind, and its message names `destination` in place
// of the staged copy; `taken` is the failure when something else claimed the
// destination meanwhile. Ctrl+C up to the move throws
// vorn::interrupt::Interrupted, with the staged copy removed.
Outcome place(const std::string& source, const std::string& directory, std::string_view entry,
              const std::string& destination, const std::function<Outcome(const std::string& copy)>& check,
              const Failure& taken);

// A usage failure with `message`.
inline vorn::Err<Failure> usage(std::string message) { return vorn::err(Failure{ExitClass::Usage, std::move(message)}); }

// A path as text for messages and JSON: each malformed byte as U+FFFD.
std::string displayed(std::string_view path);

// The name of a package or pack in a layer: `name` with every "/" as ".",
// and for a source that is a file, "." and its extension when that is "zip" or
// "vornmicro", else "." and `fallback` (an archive by any other name would
// not be read from the layer).
std::string layer_entry(std::string_view name, const std::string& source, std::string_view fallback);

}  // namespace vorn_cli::micro
