// Shared libraries loaded on first use instead of linked.
//
// A library linked into the engine is loaded and relocated by every process
// that loads the engine (the Python module's import included), whether it is
// used or not; one that only a rare feature needs is opened by that feature
// instead, and its functions looked up by name:
//
//   vorn_ext::LoadedLibrary lib("libzip.so.4");
//   lib.find(api.zip_open, "zip_open");
//   if (!lib.error().empty()) ...  // "libzip.so.4 lacks zip_open", or the loader's message
#pragma once

#include <string>

namespace vorn_ext {

class LoadedLibrary {
 public:
  // Opens the library (kept open for the process); a failure is kept as the
  // error, and every later `find` gives null.
  explicit LoadedLibrary(const char* soname);

  // Sets `fn` to the function `name`, or to null (the first miss becoming the
  // error, "SONAME lacks NAME").
  template <typename F>
  void find(F*& fn, const char* name) {
    fn = reinterpret_cast<F*>(symbol(name));
  }
  // Why the library or one of its functions is missing; empty when none is.
  const std::string& error() const { return error_; }

 private:
  void* symbol(const char* name);

  std::string soname_;
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace vorn_ext
