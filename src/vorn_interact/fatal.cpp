/*
 * Keeps one process-wide hook behind a mutex; a report copies it under the lock, runs the copy,
 * then writes to standard error.
 */
#include "vorn_interact/fatal.h"

#include <unistd.h>

#include <mutex>
#include <string>

namespace vorn_interact::fatal {
namespace {

std::mutex& hook_lock() {
  static std::mutex lock;
  return lock;
}

Hook& current() {
  static Hook hook;
  return hook;
}

}  // namespace

void install_hook(const std::function<Hook(Hook previous)>& make) {
  std::lock_guard<std::mutex> guard(hook_lock());
  // `make` runs with the lock held, so it must not call install_hook or internal_error.
  current() = make(current());
}

void internal_error(std::string_view message) {
  const std::string text = "internal error: " + std::string(message);
  Hook hook;
  {
    std::lock_guard<std::mutex> guard(hook_lock());
    hook = current();
  }
  // Runs unlocked, so the hook may itself install another.
  if (hook) hook(text);
  const std::string line = "vorn: " + text + "\n";
  const ssize_t written = ::write(2, line.data(), line.size());
  (void)written;
}

}  // namespace vorn_interact::fatal
