// A native thread with a stack of a chosen size, for the deep part of a walk.
//
// `stop` waits for the thread to end, except when it is called on that very
// thread: a thread cannot wait for itself, so it is then left to end on its
// own (detached).
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace pyvorn_native::code::pretty {

class LargeStackThread {
 public:
  // Starts `body` on a new thread named `name` with `stack_size` bytes of
  // stack; null when the system refuses the thread.
  static std::unique_ptr<LargeStackThread> start(const std::string& name, std::size_t stack_size,
                                                 std::function<void()> body);
  ~LargeStackThread();  // stop()
  LargeStackThread(const LargeStackThread&) = delete;
  LargeStackThread& operator=(const LargeStackThread&) = delete;

  // Waits for the thread to end (once); on the thread itself, detaches it.
  // Returns the exception that escaped `body`, if it has ended with one.
  std::exception_ptr stop();
  // Whether the calling thread is this thread.
  bool is_current() const;

  struct State;  // shared with the running thread

 private:
  explicit LargeStackThread(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace pyvorn_native::code::pretty
