#pragma once
// vorn::interrupt: a way for the host to stop a long render or write.
//
// The host (the command line, the Python console) installs a check on the
// thread that renders; long loops of the engine call poll() at safe points
// (between lines, rows or blocks). When the check reports that the work is to
// stop, poll() throws Interrupted, which unwinds the render and is caught where
// the host installed the check. With no check installed poll() costs one
// thread-local load.
//
//   bool stop_requested(void* flag) { return static_cast<std::atomic<bool>*>(flag)->load(); }
//   vorn::interrupt::Scope scope(&stop_requested, &flag);
//   try { console.print(renderable); } catch (const vorn::interrupt::Interrupted&) { ... }

#include <exception>

namespace vorn::interrupt {

// Thrown by poll() when the installed check asks to stop.
class Interrupted final : public std::exception {
 public:
  const char* what() const noexcept override { return "interrupted"; }
};

// True when the work is to stop. Called with whatever the host needs held
// (for Python, the interpreter lock the rendering thread already holds).
using Check = bool (*)(void* context);

namespace detail {
void poll_slow();
}  // namespace detail

// Installs `check` on the calling thread for the scope's life; scopes nest and
// the innermost one is asked. Once its check has answered true, the scope
// keeps answering true without asking again.
class Scope {
 public:
  Scope(Check check, void* context);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  // Whether the check has asked to stop during this scope.
  bool stopped() const { return stopped_; }

 private:
  friend void detail::poll_slow();
  friend bool requested();
  Check check_;
  void* context_;
  Scope* outer_;
  bool stopped_ = false;
};

namespace detail {
extern thread_local Scope* current;
}  // namespace detail

// Throws Interrupted when the check installed on this thread asks to stop;
// nothing when none is installed.
inline void poll() {
  if (detail::current != nullptr) detail::poll_slow();
}

// The same question without the throw, for loops that end in their own way
// (an event loop that gives the terminal back first): true when the check
// installed on this thread asks to stop, false when none is installed.
bool requested();

}  // namespace vorn::interrupt
