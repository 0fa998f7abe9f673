#pragma once
// The one process-wide route of Ctrl+C (SIGINT) into a run of the command line.
//
// Usage, once per run (a batch, a watch):
//
//   interrupt::Route route;                 // or Route route(&my_flag);
//   if (!route.ok()) return report(route.error());
//   while (!route.interrupted()) {
//     pollfd p{route.fd(), POLLIN, 0};      // readable once a SIGINT arrived
//     ::poll(&p, 1, timeout_ms);
//     route.drain();                        // empty the pipe after a wake-up
//     ...
//   }
//   // leaving the scope unregisters the run and, when it was the last open
//   // route, puts back the SIGINT disposition found on opening (the host
//   // interpreter's own handler, SIG_DFL, SIG_IGN, ...).
//
// The self-pipe is made once per process and kept; the handler only stores
// to lock-free atomics and writes one byte to the pipe. Each route has its own
// flag, false when the route opens, so an interruption of one run never leaks
// into the next one. The optional sink is an extra flag the handler sets too
// (for code that reads a flag of its own); it must outlive the route.

#include <atomic>
#include <string>

namespace vorn_cli::interrupt {

class Route {
 public:
  explicit Route(std::atomic<bool>* sink = nullptr);
  ~Route();
  Route(const Route&) = delete;
  Route& operator=(const Route&) = delete;

  // Whether the route is open: the pipe exists, the handler is in place and a
  // slot was free. When not, error() holds the reason and the route is inert.
  bool ok() const { return slot_ >= 0; }
  const std::string& error() const { return error_; }

  // Set by a SIGINT that arrived while this route was open.
  bool interrupted() const { return flag_.load(std::memory_order_relaxed); }
  // The reading end of the process-wide self-pipe (non-blocking, close-on-exec),
  // or -1 when the route is not open. Shared by every open route: do not close.
  int fd() const;
  // Reads away every byte waiting in the pipe.
  void drain() const;

 private:
  std::atomic<bool> flag_{false};
  std::atomic<bool>* sink_ = nullptr;
  int slot_ = -1;
  std::string error_;
};

// Whether the process-wide SIGINT handler of the routes is in place now.
bool installed();

// Delivers an interruption to every open route exactly as the signal handler
// does (for callers that learn of Ctrl+C another way, and for tests).
void deliver();

// Waits until `fd` has input, its end or an error to read, waking at Ctrl+C:
// throws vorn::interrupt::Interrupted when the stop check installed on this
// thread (vorn/interrupt.h) then asks to stop. A reader of a pipe or socket
// whose writer keeps it open calls this before each read, so that Ctrl+C ends
// the run instead of a read the signal handler restarts.
void await_input(int fd);

}  // namespace vorn_cli::interrupt
