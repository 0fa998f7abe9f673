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
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "vorn_interact/channel.h"
#include "vorn_interact/components/select.h"

namespace vorn_cli::interactive {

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
