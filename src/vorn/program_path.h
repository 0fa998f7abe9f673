// Finding a program on a search path, as a shell does.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// The first regular, executable file named `program` in the directories of
// `dirs` (a PATH value, ':'-separated; an empty entry is the working
// directory), or none, with `error` ENOENT, or EACCES when only files that
// may not be run were found.
inline std::optional<std::string> find_on_path(std::string_view dirs, const std::string& program, int& error) {
  error = ENOENT;
  if (program.empty()) return std::nullopt;
  while (true) {
    const std::size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    const std::string candidate = dir.empty() ? program : std::string(dir) + "/" + program;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) {
        error = 0;
        return candidate;
      }
      error = EACCES;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

}  // namespace vorn
