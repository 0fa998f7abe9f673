// The process-wide Ctrl+C route: per-run flags, the wake-up pipe and putting
// back the disposition found before the run.
#include "vorn_cli/interrupt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace vorn_cli::interrupt {
namespace {

std::atomic<int> host_calls{0};
extern "C" void host_handler(int) { host_calls.fetch_add(1); }

// Installs a stand-in for the host interpreter's own SIGINT handler for the
// duration of a test, and removes it afterwards.
class HostHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    struct sigaction a {};
    a.sa_handler = host_handler;
    sigemptyset(&a.sa_mask);
    ASSERT_EQ(::sigaction(SIGINT, &a, &saved_), 0);
    host_calls = 0;
  }
  void TearDown() override { ::sigaction(SIGINT, &saved_, nullptr); }
  static void (*current())(int) {
    struct sigaction now {};
    ::sigaction(SIGINT, nullptr, &now);
    return now.sa_handler;
  }
  static bool readable(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    int n;
    while ((n = ::poll(&p, 1, timeout_ms)) < 0 && errno == EINTR) {
    }
    return n == 1 && (p.revents & POLLIN);
  }
  struct sigaction saved_ {};
};

TEST_F(HostHandler, SignalSetsTheRunFlagWakesThePipeAndTheHostHandlerReturns) {
  std::atomic<bool> sink{false};
  {
    Route route(&sink);
    ASSERT_TRUE(route.ok()) << route.error();
    EXPECT_TRUE(installed());
    EXPECT_NE(current(), &host_handler);
    EXPECT_FALSE(route.interrupted());
    EXPECT_FALSE(readable(route.fd(), 0));
    ASSERT_EQ(::raise(SIGINT), 0);
    EXPECT_TRUE(route.interrupted());
    EXPECT_TRUE(sink.load());
    EXPECT_TRUE(readable(route.fd(), 0));
    route.drain();
    EXPECT_FALSE(readable(route.fd(), 0));
    EXPECT_EQ(host_calls.load(), 0);  // the run took the signal, not the host
  }
  EXPECT_FALSE(installed());
  EXPECT_EQ(current(), &host_handler);
  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_EQ(host_calls.load(), 1);
}

TEST_F(HostHandler, EachRunHasItsOwnFlag) {
  {
    Route first;
    ASSERT_TRUE(first.ok());
    ::raise(SIGINT);
    EXPECT_TRUE(first.interrupted());
  }
  // A signal between runs goes to the host, and a byte left in the pipe from
  // the earlier run does not wake the next one.
  ::raise(SIGINT);
  EXPECT_EQ(host_calls.load(), 1);
  Route second;
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second.interrupted());
  EXPECT_FALSE(readable(second.fd(), 0));
}

TEST_F(HostHandler, NestedRoutesBothHearAndTheHandlerStaysUntilTheLastCloses) {
  auto outer = std::make_unique<Route>();
  {
    Route inner;
    ASSERT_TRUE(inner.ok());
    ::raise(SIGINT);
    EXPECT_TRUE(inner.interrupted());
    EXPECT_TRUE(outer->interrupted());
  }
  EXPECT_TRUE(installed());
  EXPECT_NE(current(), &host_handler);
  outer.reset();
  EXPECT_EQ(current(), &host_handler);
}

TEST_F(HostHandler, ASignalToAnotherThreadWakesAPollingRun) {
  Route route;
  ASSERT_TRUE(route.ok());
  std::thread sender([] {
    // The handler runs on this thread, not on the one polling.
    ::usleep(20000);
    ::raise(SIGINT);
  });
  const bool woke = readable(route.fd(), 10000);
  sender.join();
  EXPECT_TRUE(woke);
  EXPECT_TRUE(route.interrupted());
}

TEST(Route, DeliverActsLikeTheSignal) {
  Route route;
  ASSERT_TRUE(route.ok());
  deliver();
  EXPECT_TRUE(route.interrupted());
  route.drain();
}

// Both ends of the self-pipe close on exec and never wait, and neither takes
// a standard stream's number, also when the pipe is first made with standard
// input and output closed (a fresh process: the pipe is made once).
TEST(RouteDeathTest, ThePipesEndsCloseOnExecNeverWaitAndAvoidTheStandardStreams) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "death tests clash with Oniguruma's exported regcomp under AddressSanitizer";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::close(0);
        ::close(1);
        Route route;
        if (!route.ok()) ::_exit(10);
        struct stat mine {};
        if (::fstat(route.fd(), &mine) != 0) ::_exit(11);
        // The two ends are the open descriptors of the pipe's inode.
        std::vector<int> ends;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
          const int fd = std::stoi(entry.path().filename().string());
          struct stat st {};
          if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) && st.st_ino == mine.st_ino) ends.push_back(fd);
        }
        if (ends.size() != 2) ::_exit(12);
        for (int fd : ends) {
          if (fd <= 2) ::_exit(13);
          if ((::fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) ::_exit(14);
          if ((::fcntl(fd, F_GETFL) & O_NONBLOCK) == 0) ::_exit(15);
        }
        ::_exit(0);
      },
      ::testing::ExitedWithCode(0), ".*");
}

}  // namespace
}  // namespace vorn_cli::interrupt
