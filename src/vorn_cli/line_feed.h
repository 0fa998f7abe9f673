#pragma once
// vorn_cli::interactive::LineFeed: standard input read on a thread of its own,
// split into lines and sent on in batches as they come, so that a list can
// show the first lines while the rest is still arriving.
//
// Lines are split as split_lines splits them (one "\r" before each "\n"
// removed, a last line without "\n" kept, none after a final "\n"), invalid
// UTF-8 replaced line by line. A line holding terminal or bidirectional
// controls is sent in its shown form; its text as read is kept here, by item
// index, for the answer.

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "vorn/utf8.h"
#include "vorn/utf8_text.h"
#include "vorn_ext/sanitize.h"
#include "vorn_interact/channel.h"
#include "vorn_interact/components/select.h"

namespace vorn_cli::interactive {

// Lines cut from text that arrives in pieces, as split_lines cuts the whole
// text once it is made valid UTF-8: one "\r" before each "\n" removed, a last
// line without "\n" kept, none after a final "\n", invalid UTF-8 replaced line
// by line (as it is replaced in the whole).
class LineSplitter {
 public:
  // Hands each line that `piece` completes to `line`, a view valid for the call.
  template <typename Line>
  void feed(std::string_view piece, Line&& line) {
    std::size_t start = 0;
    while (start < piece.size()) {
      const void* hit = std::memchr(piece.data() + start, '\n', piece.size() - start);
      if (hit == nullptr) {
        pending_.append(piece.substr(start));
        return;
      }
      const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(hit) - piece.data());
      if (pending_.empty()) {
        emit(piece.substr(start, end - start), true, line);
      } else {
        pending_.append(piece.substr(start, end - start));
        emit(pending_, true, line);
        pending_.clear();
      }
      start = end + 1;
    }
  }
  // The last line, when the text did not end with "\n" (a "\r" ending it stays).
  template <typename Line>
  void finish(Line&& line) {
    if (pending_.empty()) return;
    std::string last = std::move(pending_);
    pending_.clear();
    emit(last, false, line);
  }
  // The bytes of a line begun and not ended yet.
  std::size_t pending() const { return pending_.size(); }

 private:
  template <typename Line>
  void emit(std::string_view text, bool ended, Line& line) {
    if (ended && !text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (vorn::utf8::is_valid(text)) {
      line(text);
      return;
    }
    valid_ = vorn::utf8::lossy(text);
    line(std::string_view(valid_));
  }

  std::string pending_;
  std::string valid_;
};

// Whether the line from byte `i` on is only white space (see `blank`).
inline bool blank_from(std::string_view line, std::size_t i) {
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || (c >= '\t' && c <= '\r')) continue;
    if (static_cast<unsigned char>(c) < 0x80) return false;
    char32_t u = 0;
    const std::size_t n = vorn::utf8::decode(line, i, u);
    if (!vorn::utf8::is_unicode_space(u)) return false;
    i += n - 1;
  }
  return true;
}
// Whether a line is empty or only white space, Unicode's (no item where blank
// lines are skipped): a line of no-break or ideographic spaces is blank too.
inline bool blank(std::string_view line) {
  // Most lines start with a letter, a digit or a sign.
  if (!line.empty()) {
    const char c = line[0];
    if (c != ' ' && (c < '\t' || c > '\r') && static_cast<unsigned char>(c) < 0x80) return false;
  }
  return blank_from(line, 0);
}

// How a line as read (valid UTF-8, without its line end) becomes an item.
enum class Added {
  None,    // skipped: blank where blank lines are no items
  AsRead,  // shown as read
  Shown,   // shown otherwise (it holds terminal or bidirectional controls)
};
// Adds `line` to `items` in its shown form, unless `skip_blank` and it is blank.
inline Added add_item(std::string_view line, bool skip_blank, vorn_interact::components::select::LineStore& items) {
  if (skip_blank && blank(line)) return Added::None;
  if (vorn_ext::sanitize::has_terminal_or_bidi_controls(line)) {
    items.push_back(vorn_ext::sanitize::sanitize_terminal_and_bidi_controls(line));
    return Added::Shown;
  }
  items.push_back(line);
  return Added::AsRead;
}

class LineFeed {
 public:
  using Batch = vorn_interact::components::select::LineStore;

  // `skip_blank`: lines that are empty or only white space are no items.
  explicit LineFeed(bool skip_blank);
  ~LineFeed();
  LineFeed(const LineFeed&) = delete;
  LineFeed& operator=(const LineFeed&) = delete;

  // Starts reading file descriptor `fd`; the receiver gets each batch of
  // items and sees the feed disconnect at the end of the input (or on a read
  // failure, see `failure`). Called once.
  vorn_interact::channel::Receiver<Batch> start(int fd = 0);
  // Ends the reading (a blocked read is woken) and waits for the thread.
  void stop();
  // After `stop`: the text as read of item `index`, whose shown form is `shown`.
  std::string_view original(std::size_t index, std::string_view shown) const;
  // After `stop`: why reading ended early ("could not read standard input: ..."), if it did.
  std::optional<std::string> failure() const;
  // Whether reading has failed (set before the receiver sees the end); any thread.
  bool failed() const { return failed_.load(std::memory_order_acquire); }

 private:
  void run(int fd, vorn_interact::channel::Sender<Batch> sender);
  void fail(std::string message);

  bool skip_blank_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::unordered_map<std::size_t, std::string> originals_;
  std::optional<std::string> failure_;
  std::atomic<bool> failed_{false};
};

}  // namespace vorn_cli::interactive
