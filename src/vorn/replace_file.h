// vorn::FileReplacement: a file written whole before it takes the place of
// what its name held, so that a full disk or a failed write never leaves a
// cut document where the previous one was.
//
// A name that holds nothing yet, or a plain regular file of this user's with
// one link, is written as a temporary file beside it and renamed over it (the
// file's mode and group kept). Any other name (a symbolic link, a device, a
// FIFO, another owner's file, a file with several links, or a folder that
// allows no new file) is written into, so that what it is stays as it was; a
// failed write empties a regular file again, leaving no part of a document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vorn/result.h"

namespace vorn {

class FileReplacement {
 public:
  // Prepares the writing of `path`: the errno of the failure otherwise.
  static Result<FileReplacement, int> open(const std::string& path);

  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&&) = delete;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  // Without a commit: nothing written is left behind.
  ~FileReplacement();

  // Appends bytes; after a failure nothing more is written, and false.
  bool write(std::string_view bytes);
  // Puts what was written in the file's place: 0, or the errno of the first
  // failure (nothing written is left behind then).
  int commit();
  // The errno of the first failed write, or 0.
  int error() const noexcept { return error_; }
  // Whether the file is written into rather than replaced.
  bool in_place() const noexcept { return temporary_.empty(); }

 private:
  FileReplacement(std::string path, std::string temporary, int fd, bool regular)
      : path_(std::move(path)), temporary_(std::move(temporary)), fd_(fd), regular_(regular) {}
  void discard() noexcept;

  std::string path_;
  // The temporary file's path; empty when the file is written into.
  std::string temporary_;
  int fd_ = -1;
  bool regular_ = false;
  std::uint64_t written_ = 0;
  int error_ = 0;
};

// Writes `bytes` as the whole of `path` through a FileReplacement: 0, or the
// errno of the failure.
int replace_file(const std::string& path, std::string_view bytes);

}  // namespace vorn
