#pragma once
// Text that can be handed over again from its start, a piece at a time: a
// string held in memory, or a regular file read in pieces and turned into
// text on the way exactly as read_resource_limited turns the whole file
// (then sanitised, when asked, as a run sanitises its content). A large file
// is so read twice or more with little memory, instead of held whole.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn_cli {

// Cuts a byte stream handed over in pieces of any size into pieces that end
// on a UTF-8 character boundary: a sequence cut short at the end of a piece
// is held until the next piece completes it (or the stream ends). Reading the
// pieces one after the other finds the same characters, and the same
// malformed bytes, as reading the whole stream.
class Utf8Carry {
 public:
  struct Pieces {
    std::string_view held;  // the bytes held from before, now complete
    std::string_view body;  // then the rest of the piece
  };
  // The views stay valid until the next call.
  Pieces feed(std::string_view piece);
  // The bytes still held at the end of the stream (a cut sequence).
  std::string_view finish();
  bool holding() const { return count_ > 0; }

 private:
  char held_[4] = {};
  char done_[4] = {};
  std::size_t count_ = 0;
};

// A file's bytes, handed over in pieces of any size, turned into the text
// that reading the whole file gives: malformed UTF-8 bytes each become U+FFFD,
// a leading UTF-8 byte-order mark is removed, CR LF and lone CR become LF
// (a CR ending one piece and the LF opening the next make one line end) and,
// with `sanitize`, terminal control characters become visible symbols.
class FileTextDecoder {
 public:
  explicit FileTextDecoder(bool sanitize) : sanitize_(sanitize) {}
  // Appends the text of the next bytes to `out`.
  void feed(std::string_view bytes, std::string& out);
  // Appends what was held back at the end of the file.
  void finish(std::string& out);

 private:
  void repaired(std::string_view bytes, std::string& out);
  void unmarked(std::string_view text, std::string& out);
  void emit(std::string_view text, std::string& out);

  Utf8Carry carry_;
  bool sanitize_;
  bool mark_checked_ = false;
  std::string head_;
  bool after_cr_ = false;
  std::string scratch_;
};

// Why a text could not be read again as it was first read.
inline constexpr std::string_view TEXT_CHANGED = "the file changed while it was read";

// Hands a piece of the text on; false stops the reading.
using TextPiece = std::function<bool(std::string_view)>;

class TextSource {
 public:
  virtual ~TextSource() = default;
  // Hands the whole text from its start to `piece`, a piece at a time (each
  // ending on a character boundary), until the end or until `piece` returns
  // false. A message when the text cannot be read again as it was.
  virtual std::optional<std::string> replay(const TextPiece& piece) const = 0;
  // The text of about the last `bytes` bytes, from the first line start
  // within them, where the text can be read at its end without reading it
  // all; none otherwise. A glimpse, not checked against the replays.
  virtual std::optional<std::string> last_lines(std::size_t bytes) const {
    (void)bytes;
    return std::nullopt;
  }
};

// A text held in memory: one piece.
class StringSource final : public TextSource {
 public:
  explicit StringSource(std::string text) : text_(std::move(text)) {}
  std::optional<std::string> replay(const TextPiece& piece) const override;

 private:
  std::string text_;
};

// A regular file kept open and read from its start at each replay. Each
// replay checks that the file is still the one opened: the same size,
// modification and change times first and last, exactly that many bytes,
// and each piece's bytes the same as the first replay that read that far
// (by a running hash, checked before the piece is handed on). Otherwise the
// replay fails with TEXT_CHANGED and `changed` holds from then on: what was
// handed on so far is the file as first read.
class FileSource final : public TextSource {
 public:
  static constexpr std::size_t PIECE = 65536;
  // None when the path is not a regular file, cannot be opened, or its bytes
  // begin with a UTF-16 byte-order mark (the whole-file reader warns about
  // those). `piece_size` is the most read at once.
  static std::shared_ptr<FileSource> open(const std::string& path, bool sanitize, std::size_t piece_size = PIECE);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::optional<std::string> replay(const TextPiece& piece) const override;
  // None for a file no longer than `bytes`, or one whose end cannot be read.
  std::optional<std::string> last_lines(std::size_t bytes) const override;
  bool changed() const { return changed_; }

  struct Identity {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified_s = 0, modified_ns = 0, changed_s = 0, changed_ns = 0;
    bool operator==(const Identity&) const = default;
  };

 private:
  FileSource(int fd, Identity identity, bool sanitize, std::size_t piece_size)
      : fd_(fd), identity_(identity), sanitize_(sanitize), piece_size_(piece_size) {}
  bool still_same() const;

  int fd_;
  Identity identity_;
  bool sanitize_;
  std::size_t piece_size_;
  mutable bool changed_ = false;
  // The running hash after each piece, as first read.
  mutable std::vector<std::uint64_t> hashes_;
};

}  // namespace vorn_cli
