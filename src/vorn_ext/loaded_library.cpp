/*
 * Opens a shared library with dlopen and looks up its symbols, keeping the first failure as the
 * error, so a later miss does not replace it.
 */
#include "vorn_ext/loaded_library.h"

#include <dlfcn.h>

namespace vorn_ext {

LoadedLibrary::LoadedLibrary(const char* soname) : soname_(soname) {
  handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    error_ = why ? why : soname_ + " could not be loaded";
  }
}

void* LoadedLibrary::symbol(const char* name) {
  if (!handle_) return nullptr;
  void* found = dlsym(handle_, name);
  if (!found && error_.empty()) error_ = soname_ + " lacks " + name;
  return found;
}

}  // namespace vorn_ext
