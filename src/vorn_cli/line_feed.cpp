#include "vorn_cli/line_feed.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "vorn/utf8.h"
#include "vorn/utf8_text.h"
#include "vorn_cli/output.h"

namespace vorn_cli::interactive {

namespace {

constexpr std::size_t READ_SIZE = std::size_t{1} << 18;

}  // namespace

LineFeed::LineFeed(bool skip_blank) : skip_blank_(skip_blank) {}

LineFeed::~LineFeed() { stop(); }

vorn_interact::channel::Receiver<LineFeed::Batch> LineFeed::start(int fd) {
  auto [sender, receiver] = vorn_interact::channel::open<Batch>();
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    // Without a way to wake a blocked read, no thread is started: the
    // sender goes, so the receiver sees the end at once.
    wake_[0] = wake_[1] = -1;
    fail(fmt::format("could not read standard input: {}", os_error(errno)));
    return std::move(receiver);
  }
  try {
    thread_ = std::thread([this, fd, s = std::move(sender)]() mutable { run(fd, std::move(s)); });
  } catch (const std::system_error& e) {
    // No thread: the sender is gone with the lambda, so the receiver sees
    // the end at once.
    fail(fmt::format("could not read standard input: {}", e.what()));
  }
  return std::move(receiver);
}

void LineFeed::stop() {
  if (wake_[1] >= 0) {
    const char c = 0;
    while (::write(wake_[1], &c, 1) < 0 && errno == EINTR) {
    }
  }
  if (thread_.joinable()) thread_.join();
  for (int& fd : wake_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

std::string_view LineFeed::original(std::size_t index, std::string_view shown) const {
  std::lock_guard<std::mutex> hold(mutex_);
  const auto found = originals_.find(index);
  return found == originals_.end() ? shown : std::string_view(found->second);
}

void LineFeed::fail(std::string message) {
  std::lock_guard<std::mutex> hold(mutex_);
  failure_ = std::move(message);
  failed_.store(true, std::memory_order_release);
}

std::optional<std::string> LineFeed::failure() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return failure_;
}

void LineFeed::run(int fd, vorn_interact::channel::Sender<Batch> sender) {
  std::vector<char> buffer(READ_SIZE);
  LineSplitter splitter;
  std::size_t items = 0;
  Batch batch;
  // One line as read, valid UTF-8, without its "\n" (and the "\r" before it).
  auto add = [&](std::string_view line) {
    const Added added = add_item(line, skip_blank_, batch);
    if (added == Added::None) return;
    if (added == Added::Shown) {
      std::lock_guard<std::mutex> hold(mutex_);
      originals_.emplace(items, std::string(line));
    }
    ++items;
  };
  auto send = [&]() {
    if (batch.size() == 0) return true;
    const bool taken = sender.send(std::move(batch));
    batch = Batch();
    return taken;
  };
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int n = ::poll(p, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(fmt::format("could not read standard input: {}", os_error(errno)));
      return;
    }
    // Asked to stop: what is not read yet is left.
    if (p[1].revents != 0) return;
    if (p[0].revents == 0) continue;
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      fail(fmt::format("could not read standard input: {}", os_error(errno)));
      return;
    }
    if (got == 0) break;
    const std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
    // A batch holds what one read completes, in a block of that size, which
    // the list then takes over as it is (a pipe brings far less than the
    // buffer holds).
    batch.block = chunk.size() + splitter.pending();
    splitter.feed(chunk, add);
    if (!send()) return;
  }
  batch.block = splitter.pending();
  splitter.finish(add);
  send();
}

}  // namespace vorn_cli::interactive
