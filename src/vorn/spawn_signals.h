// Signals of a child process started with posix_spawn.
#pragma once

#include <spawn.h>

#include <csignal>
#include <initializer_list>

namespace vorn {

// Sets `attr` so that the child starts as a shell would start a command: the
// signals this process ignores for its own writes (a closed pipe, SIGPIPE; a
// full file, SIGXFSZ) and those of `more` back at their defaults, and none
// blocked, so that `yes | head -1` inside it ends quietly. `flags` are the
// other spawn flags to set with these. Returns 0, or the error number.
inline int set_shell_signals(posix_spawnattr_t& attr, std::initializer_list<int> more = {}, short flags = 0) {
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  for (const int s : more) sigaddset(&defaults, s);
  sigemptyset(&none);
  int rc = posix_spawnattr_setsigdefault(&attr, &defaults);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0)
    rc = posix_spawnattr_setflags(&attr, static_cast<short>(flags | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
  return rc;
}

}  // namespace vorn
