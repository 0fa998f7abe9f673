// vorn_micro::zip: the few ZIP archive operations packages need, over libzip.
//
// Reading works on an already opened descriptor (so the file checked is the
// file read); every entry read stops one byte past its allowance. Writing
// builds the whole archive in memory, so the caller decides how the output
// file is created. Failures carry the archive library's own message.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct zip;  // <zip.h>

namespace vorn_micro::zip {

struct Entry {
  // As libzip reads it: a name neither flagged UTF-8 nor plain ASCII is
  // converted from CP437, whose table draws the C0 controls as pictures
  // (0x01 as U+263A, ESC as U+2190).
  std::string name;
  std::string raw_name;     // the stored bytes, unconverted
  std::uint64_t size = 0;   // declared uncompressed size
  bool encrypted = false;
  std::uint32_t unix_mode = 0;  // upper 16 bits of the external attributes
  std::time_t mtime = 0;
};

class Reader {
 public:
  // Takes `fd` (closed on failure too). None, with the library's message in
  // `error`, when it is not a readable ZIP archive.
  static std::optional<Reader> open(int fd, std::string& error);

  std::uint64_t count() const;
  bool entry(std::uint64_t index, Entry& out, std::string& error) const;
  // The decompressed entry, at most `max` bytes (so a caller passes its
  // allowance + 1 to tell an overrun); `expected` (the declared size) only
  // sizes the first buffer. False with the message on a failure.
  bool read(std::uint64_t index, std::uint64_t max, std::uint64_t expected, std::vector<std::uint8_t>& out,
            std::string& error) const;

 private:
  struct Close {
    void operator()(::zip* archive) const;
  };
  std::unique_ptr<::zip, Close> archive_;
};

// An archive holding each (name, bytes) in order, Deflate-compressed, every
// entry dated `mtime` (local time, as ZIP stores it). None, with the library's
// message in `error`, on a failure.
std::optional<std::vector<std::uint8_t>> write(
    std::span<const std::pair<std::string, std::vector<std::uint8_t>>> files, std::time_t mtime,
    std::string& error);

// 1980-01-01 00:00:00 local time, the earliest ZIP date.
std::time_t dos_epoch();

}  // namespace vorn_micro::zip
