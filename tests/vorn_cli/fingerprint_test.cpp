// Watch fingerprints of files and URLs.
#include "vorn_cli/fingerprint.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fmt/format.h>
#include <fstream>

#include "vorn/siphash.h"

namespace vorn_cli {
namespace {

class Fingerprints : public ::testing::Test {
 protected:
  // Loopback requests must bypass a proxy set in the environment, or the URL checks would get the
  // proxy's answer.
  void SetUp() override {
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    // mkdtemp rewrites the X characters in place, so the name has to be a mutable array; dir_
    // keeps its own copy after the array is gone.
    char name[] = "/tmp/vorn_fingerprint_XXXXXX";
    dir_ = ::mkdtemp(name);
  }
  void TearDown() override { (void)!std::system(("rm -rf " + dir_).c_str()); }
  std::string write(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string dir_;
};

TEST_F(Fingerprints, FollowContentOnly) {
  const std::string empty = fmt::format("file:{:x}", vorn::siphash::siphash13({}, ""));
  EXPECT_EQ(watch_fingerprint(write("a", ""), false, std::nullopt), empty);
  EXPECT_EQ(watch_fingerprint(write("b", ""), false, std::nullopt), empty);
  const std::string one = write("one.md", "same bytes");
  const std::string two = write("two.txt", "same bytes");
  ::chmod(two.c_str(), 0400);
  EXPECT_EQ(watch_fingerprint(one, false, std::nullopt), watch_fingerprint(two, false, std::nullopt));
  EXPECT_NE(watch_fingerprint(one, false, std::nullopt), empty);
  // Streamed in 64 KiB pieces, the hash is that of the whole content.
  std::string big;
  // 200000 bytes make three full 65536-byte pieces and a last one of 3392, so both full and
  // partial reads feed the hash.
  for (int i = 0; i < 200000; ++i) big += static_cast<char>(i * 31);
  EXPECT_EQ(watch_fingerprint(write("big", big), false, std::nullopt),
            fmt::format("file:{:x}", vorn::siphash::siphash13({}, big)));
}

TEST_F(Fingerprints, EveryProblemIsAFingerprint) {
  EXPECT_EQ(watch_fingerprint(dir_, false, std::nullopt), "not-file");
  EXPECT_EQ(watch_fingerprint(dir_ + "/nothing", false, std::nullopt), "missing");
  const std::string target = write("target", "x");
  ASSERT_EQ(::symlink(target.c_str(), (dir_ + "/link").c_str()), 0);
  EXPECT_EQ(watch_fingerprint(dir_ + "/link", false, std::nullopt), watch_fingerprint(target, false, std::nullopt));
  ASSERT_EQ(::symlink((dir_ + "/gone").c_str(), (dir_ + "/broken").c_str()), 0);
  // A link is followed, so a link to nothing counts as missing, like an absent path.
  EXPECT_EQ(watch_fingerprint(dir_ + "/broken", false, std::nullopt), "missing");
  // Root reads a file whatever its mode bits, so the permission case cannot hold under it.
  if (::geteuid() != 0) {
    const std::string locked = write("locked", "x");
    ::chmod(locked.c_str(), 0);
    EXPECT_EQ(watch_fingerprint(locked, false, std::nullopt).rfind("file-error:Permission denied", 0), 0u);
  }
  EXPECT_EQ(watch_fingerprint("HTTP://127.0.0.1:9/x", false, std::nullopt), "url");
  // The second argument asks for a fetch: without it the URL above gives the plain word, with it
  // the failure is reported. The user and password must come out as ***, and the prefix check
  // leaves the system's reason open.
  const std::string failed = watch_fingerprint("http://user:pw@127.0.0.1:9/x", true, std::nullopt);
  EXPECT_EQ(failed.rfind("url-error:cannot fetch http://***@127.0.0.1:9/x: ", 0), 0u) << failed;
}

}  // namespace
}  // namespace vorn_cli
