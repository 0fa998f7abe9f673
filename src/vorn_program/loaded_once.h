// A library's table of functions, loaded on its first use, for the program's
// stand-ins of the libraries it opens on demand instead of linking.
#pragma once

#include <atomic>

namespace vorn_program {

// The table `Library` (whose constructor opens the library and finds its
// functions), made once, thread-safe: every call after the first reads one
// pointer and calls through the table (the first calls go through the
// guarded construction).
template <typename Library>
class LoadedOnce {
 public:
  static const Library& get() {
    if (const Library* library = loaded_.load(std::memory_order_acquire)) [[likely]]
      return *library;
    return load();
  }

 private:
  [[gnu::noinline]] static const Library& load() {
    static const Library library;
    loaded_.store(&library, std::memory_order_release);
    return library;
  }

  static inline std::atomic<const Library*> loaded_{nullptr};
};

}  // namespace vorn_program
