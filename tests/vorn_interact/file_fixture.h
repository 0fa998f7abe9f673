// A scratch directory for the file picker and preview tests: made fresh under
// the system's temporary directory, filled with files, directories, links
// and pipes by name, and removed with everything in it at the end.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace vorn_interact::testing {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = "/tmp/vorn-files-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    if (!path_.empty()) remove_tree(path_);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string at(std::string_view name) const { return path_ + "/" + std::string(name); }

  // A file holding `content`; missing directories are not made.
  void file(std::string_view name, std::string_view content = "") const {
    const int fd = ::open(at(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < content.size()) {
      const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  void dir(std::string_view name) const { ::mkdir(at(name).c_str(), 0755); }
  void link(std::string_view name, const std::string& target) const { (void)::symlink(target.c_str(), at(name).c_str()); }
  void fifo(std::string_view name) const { ::mkfifo(at(name).c_str(), 0644); }

 private:
  static void remove_tree(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return;
    if (S_ISDIR(info.st_mode)) {
      ::chmod(path.c_str(), 0755);
      if (DIR* dir = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
          const std::string_view name(entry->d_name);
          if (name == "." || name == "..") continue;
          remove_tree(path + "/" + std::string(name));
        }
        ::closedir(dir);
      }
      ::rmdir(path.c_str());
    } else {
      ::unlink(path.c_str());
    }
  }

  std::string path_;
};

}  // namespace vorn_interact::testing
