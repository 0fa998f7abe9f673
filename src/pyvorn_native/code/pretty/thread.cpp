/*
 * Runs a function on a pthread with a chosen stack size and keeps the exception that escapes it
 * for whoever stops the thread. One shared record passes from the starter to the thread and is
 * owned by both, so a detached thread still has its data. The join in `stop` puts the thread's
 * write of the failure before the caller's read.
 */
#include "pyvorn_native/code/pretty/thread.h"

#include <pthread.h>

#include <atomic>
#include <mutex>

namespace pyvorn_native::code::pretty {

struct LargeStackThread::State {
  std::function<void()> body;
  std::string name;
  pthread_t thread{};
  std::mutex mutex;  // guards `stopped`
  bool stopped = false;
  std::exception_ptr failure;  // written by the thread before it ends
};

namespace {

void* run(void* arg) {
  // The thread keeps its own reference: it may outlive the handle when detached.
  auto* held = static_cast<std::shared_ptr<LargeStackThread::State>*>(arg);
  std::shared_ptr<LargeStackThread::State> state = std::move(*held);
  delete held;
  // Linux takes at most 15 bytes and the terminator; a longer name would be refused, not cut.
  pthread_setname_np(pthread_self(), state->name.substr(0, 15).c_str());
  try {
    state->body();
  } catch (...) {
    state->failure = std::current_exception();
  }
  // Drops what the body captured while still on this thread, not when the last handle goes.
  state->body = nullptr;
  return nullptr;
}

}  // namespace

std::unique_ptr<LargeStackThread> LargeStackThread::start(const std::string& name, std::size_t stack_size,
                                                          std::function<void()> body) {
  auto state = std::make_shared<State>();
  state->body = std::move(body);
  state->name = name;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return nullptr;
  bool ok = pthread_attr_setstacksize(&attr, stack_size) == 0;
  // `run` deletes this copy; if no thread was created, it is deleted below.
  auto* arg = new std::shared_ptr<State>(state);
  ok = ok && pthread_create(&state->thread, &attr, &run, arg) == 0;
  pthread_attr_destroy(&attr);
  if (!ok) {
    delete arg;
    return nullptr;
  }
  return std::unique_ptr<LargeStackThread>(new LargeStackThread(std::move(state)));
}

bool LargeStackThread::is_current() const { return pthread_equal(pthread_self(), state_->thread) != 0; }

std::exception_ptr LargeStackThread::stop() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->stopped) return state_->failure;
  state_->stopped = true;
  if (is_current()) {
    pthread_detach(state_->thread);
    return nullptr;
  }
  pthread_join(state_->thread, nullptr);
  return state_->failure;
}

LargeStackThread::~LargeStackThread() { stop(); }

}  // namespace pyvorn_native::code::pretty
