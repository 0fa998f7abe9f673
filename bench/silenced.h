// Standard output and error sent to /dev/null for as long as a Silenced
// lives, so that timed runs of the command line write nowhere.
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace bench {

class Silenced {
 public:
  Silenced() : out_(::dup(1)), err_(::dup(2)) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::close(null);
  }
  ~Silenced() {
    ::dup2(out_, 1);
    ::dup2(err_, 2);
    ::close(out_);
    ::close(err_);
  }

 private:
  int out_, err_;
};

}  // namespace bench
