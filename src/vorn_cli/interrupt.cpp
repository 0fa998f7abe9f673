#include "vorn_cli/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "vorn/interrupt.h"
#include "vorn_cli/output.h"

namespace vorn_cli::interrupt {

namespace {

// Open routes: each holds up to two flags the handler sets. A slot is claimed
// and released under the registry mutex; the handler reads the slots without
// any lock.
constexpr int SLOTS = 8;

struct Slot {
  std::atomic<std::atomic<bool>*> flag{nullptr};
  std::atomic<std::atomic<bool>*> sink{nullptr};
};

Slot slots[SLOTS];
// Handlers running right now; a route waits for zero before its flags go.
std::atomic<int> in_handler{0};
std::atomic<int> pipe_read{-1};
std::atomic<int> pipe_write{-1};

static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

struct Registry {
  std::mutex mutex;
  int open = 0;              // routes open now
  bool handler_in = false;   // our handler is the disposition of SIGINT
  struct sigaction previous {};
};

Registry& registry() {
  static Registry r;
  return r;
}

void notify() {
  in_handler.fetch_add(1, std::memory_order_acq_rel);
  for (Slot& s : slots) {
    if (std::atomic<bool>* f = s.flag.load(std::memory_order_acquire)) f->store(true, std::memory_order_relaxed);
    if (std::atomic<bool>* f = s.sink.load(std::memory_order_acquire)) f->store(true, std::memory_order_relaxed);
  }
  const int fd = pipe_write.load(std::memory_order_acquire);
  if (fd >= 0) {
    const char byte = 1;
    (void)!::write(fd, &byte, 1);  // a full pipe already wakes its readers
  }
  in_handler.fetch_sub(1, std::memory_order_acq_rel);
}

extern "C" void on_sigint(int) {
  const int saved = errno;
  notify();
  errno = saved;
}

// The self-pipe, made on first use and kept for the life of the process: both
// ends close on exec and never wait (the flags given to pipe2 at once).
// Called with the registry mutex held.
std::string make_pipe() {
  if (pipe_read.load() >= 0) return {};
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return os_error(errno);
  // Never on a standard stream's number: with standard input closed the
  // pipe would take its place, and a read of the input would wait on it.
  // (A copy shares the end's O_NONBLOCK, and F_DUPFD_CLOEXEC sets its own.)
  for (int& fd : fds) {
    if (fd > 2) continue;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int e = errno;
    ::close(fd);
    fd = moved;
    if (moved < 0) {
      for (int other : fds)
        if (other >= 0) ::close(other);
      return os_error(e);
    }
  }
  pipe_write.store(fds[1]);
  pipe_read.store(fds[0]);
  return {};
}

void drain_pipe() {
  const int fd = pipe_read.load();
  if (fd < 0) return;
  char buffer[256];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    break;
  }
}

}  // namespace

Route::Route(std::atomic<bool>* sink) : sink_(sink) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (std::string e = make_pipe(); !e.empty()) {
    error_ = std::move(e);
    return;
  }
  int free_slot = -1;
  for (int i = 0; i < SLOTS && free_slot < 0; ++i)
    if (!slots[i].flag.load()) free_slot = i;
  if (free_slot < 0) {
    error_ = "too many interruptible runs at once";
    return;
  }
  if (!r.handler_in) {
    struct sigaction action {};
    action.sa_handler = on_sigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGINT, &action, &r.previous) != 0) {
      error_ = os_error(errno);
      return;
    }
    r.handler_in = true;
    // A byte left from before belongs to no open route.
    if (r.open == 0) drain_pipe();
  }
  slots[free_slot].sink.store(sink_, std::memory_order_release);
  slots[free_slot].flag.store(&flag_, std::memory_order_release);
  slot_ = free_slot;
  ++r.open;
}

Route::~Route() {
  if (slot_ < 0) return;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  slots[slot_].flag.store(nullptr, std::memory_order_release);
  slots[slot_].sink.store(nullptr, std::memory_order_release);
  if (--r.open == 0 && r.handler_in) {
    ::sigaction(SIGINT, &r.previous, nullptr);
    r.handler_in = false;
  }
  // A handler on another thread may still hold this route's flags.
  while (in_handler.load(std::memory_order_acquire) != 0) ::usleep(100);
}

int Route::fd() const { return ok() ? pipe_read.load() : -1; }

void Route::drain() const {
  if (ok()) drain_pipe();
}

bool installed() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.handler_in;
}

void deliver() { notify(); }

void await_input(int fd) {
  for (;;) {
    vorn::interrupt::poll();
    const int wake = pipe_read.load();
    pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    // Without the self-pipe (no route was ever opened) a signal still ends
    // the wait with EINTR; the time-out covers one handled on another thread.
    const int n = ::poll(p, wake >= 0 ? 2 : 1, wake >= 0 ? -1 : 200);
    const int error = errno;
    // A Ctrl+C that came with the input (or its end) wins.
    vorn::interrupt::poll();
    if (n < 0 && error != EINTR) return;  // the read reports the failure
    if (n > 0 && p[0].revents != 0) return;
    if (n > 0 && wake >= 0 && (p[1].revents & POLLIN) != 0) drain_pipe();
  }
}

}  // namespace vorn_cli::interrupt
