#pragma once
// vorn_interact::chain_signal: a signal handed on to the handler that was
// there before ours.

#include <signal.h>

namespace vorn_interact {

// Calls `previous` (as sigaction gave it) for `sig`, unless it is the default
// action or ignores the signal, so that the handler ours replaced still runs.
// Async-signal-safe.
inline void chain_signal(const struct sigaction& previous, int sig, siginfo_t* info, void* context) {
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction != nullptr) previous.sa_sigaction(sig, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr) {
    previous.sa_handler(sig);
  }
}

}  // namespace vorn_interact
