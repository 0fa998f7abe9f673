#pragma once
// vorn_interact::channel: messages from other threads to the event loop's.
//
// `open` gives the two ends of a queue. Senders may be copied and moved to any
// number of threads; the receiver stays with one. `Receiver::try_receive`
// never waits: it gives the oldest message, or says the queue is empty, or,
// once every sender is gone and the queue is drained, that it is
// disconnected. `receive_for` waits up to a time for the next message.
// `Sender::send` answers false, and drops the message, once the receiver is
// gone. Messages are moved, never copied.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace vorn_interact::channel {

struct Empty {
  bool operator==(const Empty&) const = default;
};
struct Disconnected {
  bool operator==(const Disconnected&) const = default;
};

// A message, or why there is none.
template <typename M>
using Received = std::variant<M, Empty, Disconnected>;

namespace detail {

template <typename M>
struct Queue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<M> messages;
  std::size_t senders = 0;
  bool receiver = true;
};

}  // namespace detail

template <typename M>
class Sender;
template <typename M>
class Receiver;
template <typename M>
std::pair<Sender<M>, Receiver<M>> open();

template <typename M>
class Sender {
 public:
  Sender(const Sender& other) : queue_(other.queue_) { join(); }
  Sender(Sender&& other) noexcept : queue_(std::move(other.queue_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(queue_, other.queue_);
    return *this;
  }
  ~Sender() { leave(); }

  // Queues `message`; false (the message dropped) when the receiver is gone.
  bool send(M message) const {
    if (!queue_) return false;
    {
      std::lock_guard<std::mutex> lock(queue_->mutex);
      if (!queue_->receiver) return false;
      queue_->messages.push_back(std::move(message));
    }
    queue_->ready.notify_one();
    return true;
  }

 private:
  template <typename N>
  friend std::pair<Sender<N>, Receiver<N>> open();
  explicit Sender(std::shared_ptr<detail::Queue<M>> queue) : queue_(std::move(queue)) { join(); }

  void join() {
    if (!queue_) return;
    std::lock_guard<std::mutex> lock(queue_->mutex);
    ++queue_->senders;
  }
  void leave() {
    if (!queue_) return;
    {
      std::lock_guard<std::mutex> lock(queue_->mutex);
      --queue_->senders;
    }
    queue_->ready.notify_all();
    queue_.reset();
  }

  std::shared_ptr<detail::Queue<M>> queue_;
};

template <typename M>
class Receiver {
 public:
  Receiver(Receiver&& other) noexcept : queue_(std::move(other.queue_)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      queue_ = std::move(other.queue_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  Received<M> try_receive() {
    if (!queue_) return Disconnected{};
    std::lock_guard<std::mutex> lock(queue_->mutex);
    return take();
  }

  // Waits at most `limit` for a message; Empty when none came in time.
  Received<M> receive_for(std::chrono::nanoseconds limit) {
    if (!queue_) return Disconnected{};
    std::unique_lock<std::mutex> lock(queue_->mutex);
    queue_->ready.wait_for(lock, limit, [&] { return !queue_->messages.empty() || queue_->senders == 0; });
    return take();
  }

 private:
  template <typename N>
  friend std::pair<Sender<N>, Receiver<N>> open();
  explicit Receiver(std::shared_ptr<detail::Queue<M>> queue) : queue_(std::move(queue)) {}

  // With the lock held.
  Received<M> take() {
    if (!queue_->messages.empty()) {
      M message = std::move(queue_->messages.front());
      queue_->messages.pop_front();
      return Received<M>(std::in_place_index<0>, std::move(message));
    }
    if (queue_->senders == 0) return Disconnected{};
    return Empty{};
  }
  void close() {
    if (!queue_) return;
    std::lock_guard<std::mutex> lock(queue_->mutex);
    queue_->receiver = false;
    queue_->messages.clear();
  }

  std::shared_ptr<detail::Queue<M>> queue_;
};

// A new queue: its first sender and its receiver.
template <typename M>
std::pair<Sender<M>, Receiver<M>> open() {
  auto queue = std::make_shared<detail::Queue<M>>();
  return {Sender<M>(queue), Receiver<M>(queue)};
}

}  // namespace vorn_interact::channel
