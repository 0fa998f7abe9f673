// Runs the command line with standard input, output and error redirected to
// temporary files, for tests of whole runs.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vorn_cli/run.h"

namespace vorn_cli::testing {

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string slurp(int fd) {
  std::string text;
  ::lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

inline int temp_fd(const std::string& content = "") {
  char name[] = "/tmp/vorn_cli_testXXXXXX";
  const int fd = ::mkstemp(name);
  ::unlink(name);
  if (!content.empty()) (void)!::write(fd, content.data(), content.size());
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

// One run through the host entry, with `input` as standard input and
// `program` as the words that start the command line again.
inline RunResult run_words(const std::vector<std::string>& argv, const std::string& input = "",
                           const std::vector<std::string>& program = {"vorn"}) {
  std::fflush(stdout);
  std::fflush(stderr);
  const int saved[3] = {::dup(0), ::dup(1), ::dup(2)};
  const int in = temp_fd(input), out = temp_fd(), err = temp_fd();
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  RunResult r;
  r.status = run_embedded(program, argv);
  std::fflush(stdout);
  std::fflush(stderr);
  for (int fd = 0; fd < 3; ++fd) {
    ::dup2(saved[fd], fd);
    ::close(saved[fd]);
  }
  r.out = slurp(out);
  r.err = slurp(err);
  ::close(in);
  ::close(out);
  ::close(err);
  return r;
}

}  // namespace vorn_cli::testing
