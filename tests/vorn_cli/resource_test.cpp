// Reading resources: URLs words, decoding, line ends, limits, byte windows and
// the fetch time-out.
#include "vorn_cli/resource.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vorn/interrupt.h"
#include "vorn_ext/encoding.h"

namespace vorn_cli {
namespace {

using vorn_ext::encoding::Encoding;

std::string temp_file(const std::string& content, const std::string& suffix = "") {
  static int counter = 0;
  const std::string path = "/tmp/vorn_resource_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + suffix;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

TEST(Resource, UrlWordsAndImageNames) {
  EXPECT_TRUE(is_url("HTTPS://example.org"));
  EXPECT_TRUE(is_url("http://x"));
  EXPECT_FALSE(is_url("http:/x"));
  EXPECT_FALSE(is_url("ftp://x"));
  EXPECT_TRUE(looks_like_image("dir.x/photo.PNG"));
  EXPECT_FALSE(looks_like_image("photo.png/notes"));
  EXPECT_FALSE(looks_like_image("png"));
}

TEST(Resource, NewlinesAndMaskedUrls) {
  EXPECT_EQ(normalize_newlines("a\r\nb\rc"), "a\nb\nc");
  EXPECT_EQ(normalize_newlines("a\r\r\n"), "a\n\n");
  EXPECT_EQ(normalize_newlines("plain\n"), "plain\n");
  for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"\r", "\n"}, {"\r\n\r\n", "\n\n"}, {"x\r", "x\n"}, {"\r\rx", "\n\nx"}, {"\n\r", "\n\n"},
           {"ab\r\ncd\ref\r\n", "ab\ncd\nef\n"}})
    EXPECT_EQ(normalize_newlines(in), out) << in;
  EXPECT_EQ(shown_url("https://user:pw@host/p?q=a@b"), "https://***@host/p?q=a@b");
  EXPECT_EQ(shown_url("http://token@host"), "http://***@host");
  EXPECT_EQ(shown_url("http://host/a@b"), "http://host/a@b");
}

TEST(Resource, DecodingChoices) {
  struct Case {
    std::string bytes;
    EncodingChoice encoding;
    std::optional<std::string> text;
    std::string error;
  };
  const Case cases[] = {
      {"ok", std::nullopt, "ok", ""},
      {"\xFF\xFEh\0", std::nullopt, std::nullopt, "input has a UTF-16 BOM; use --encoding utf-16"},
      {"\xC3", std::nullopt, std::nullopt,
       "input is not valid UTF-8 text; for known headerless UTF-16 select --encoding utf-16le or utf-16be"},
      {"\xEF\xBB\xBFx", Encoding::Utf8, "x", ""},
      {std::string("\xFF\xFEh\0i\0", 6), Encoding::Utf16, "hi", ""},
      {std::string("\xFE\xFF\0h", 4), Encoding::Utf16, "h", ""},
      {std::string("\xFF\xFE\0\0", 4), Encoding::Utf16, std::nullopt, "UTF-32 is not supported; convert the input to UTF-8"},
      {std::string("h\0", 2), Encoding::Utf16, std::nullopt,
       "UTF-16 needs a BOM; select --encoding utf-16le or utf-16be for headerless input"},
      {std::string("h\0", 2), Encoding::Utf16Le, "h", ""},
      {std::string("\xFE\xFF\0h", 4), Encoding::Utf16Le, std::nullopt, "UTF-16 BOM conflicts with the selected encoding"},
      {std::string("\0h\0", 3), Encoding::Utf16Be, std::nullopt, "invalid UTF-16: odd byte count"},
      {std::string("\x3D\xD8\x00\xDE", 4), Encoding::Utf16Le, "\xF0\x9F\x98\x80", ""},
      {std::string("\x3D\xD8", 2), Encoding::Utf16Le, std::nullopt, "invalid UTF-16: unpaired surrogate"},
  };
  for (const Case& c : cases) {
    auto got = decode_strict(c.bytes, c.encoding);
    if (c.text) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, *c.text);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

TEST(Resource, FilesDecodeLenientlyWithHints) {
  const std::string bad = temp_file("a\xC3z\r\n");
  EXPECT_EQ(*read_resource_limited(bad, std::nullopt), "a\xEF\xBF\xBDz\n");
  const std::string photo = temp_file("\x89PNG\xFF", ".PNG");
  EXPECT_EQ(read_resource_limited(photo, std::nullopt).error(),
            "looks like an image; use `vorn --image <path>` to view it, or `vorn --diff <before> <after>` to "
            "compare two images");
  EXPECT_EQ(read_resource_limited(photo, Encoding::Utf8).error(), "input is not valid UTF-8");
  EXPECT_EQ(read_resource_limited(std::string("/tmp"), std::nullopt).error(), "is a directory, not a file");
  const std::string bom = temp_file("\xEF\xBB\xBFtext");
  EXPECT_EQ(*read_resource_limited(bom, std::nullopt), "text");
  for (const std::string& p : {bad, photo, bom}) std::remove(p.c_str());
}

// With the safety look, a file reads as it does without it, and the flag says
// whether the text holds anything a terminal could obey (or bad UTF-8).
TEST(Resource, SafetyLookReadsTheSameText) {
  std::string large;
  for (int i = 0; large.size() < 300000; ++i) large += "line " + std::to_string(i) + " \xC3\xA9\tend\n";
  const struct {
    std::string content;
    bool safe;
  } cases[] = {
      {"", true},
      {"plain\ttext\n", true},
      {"\xEF\xBB\xBFwith a mark\n", true},
      {"caf\xC3\xA9 \xE3\x80\x80 wide\n", true},
      {large, true},
      {large + "\x1b[31m", false},
      {"crlf\r\nlines\r\n", false},
      {"bad \xC3z\n", false},
      {"c1 \xC2\x9B\n", false},
      {"del \x7F\n", false},
      {std::string("nul \0 byte", 10), false},
  };
  for (const auto& c : cases) {
    const std::string path = temp_file(c.content);
    bool safe = !c.safe;
    const auto looked = read_resource_limited(path, std::nullopt, RESOURCE_LIMIT, StdinText::Strict, &safe);
    const auto plain = read_resource_limited(path, std::nullopt);
    ASSERT_TRUE(looked && plain) << c.content.substr(0, 20);
    EXPECT_EQ(*looked, *plain) << c.content.substr(0, 20);
    EXPECT_EQ(safe, c.safe) << c.content.substr(0, 20);
    std::remove(path.c_str());
  }
}

TEST(Resource, LimitIsExact) {
  const std::string path = temp_file("");
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(RESOURCE_LIMIT)), 0);
  auto full = read_resource_limited(path, std::nullopt);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->size(), RESOURCE_LIMIT);
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(RESOURCE_LIMIT + 1)), 0);
  EXPECT_EQ(read_resource_limited(path, std::nullopt).error(),
            "larger than 64 MiB, the most this command reads");
  std::remove(path.c_str());
  // The largest limit reads the whole file (one byte past it would wrap to 0).
  const std::string small = temp_file("all of it\n");
  EXPECT_EQ(*read_resource_limited(small, std::nullopt, std::numeric_limits<std::uint64_t>::max()), "all of it\n");
  std::remove(small.c_str());
}

TEST(Resource, DevicesStopAtTheLimit) {
  // A device never ends: the read stops one byte past the limit.
  EXPECT_EQ(read_resource_limited(std::string("/dev/zero"), std::nullopt, 4096).error(),
            "larger than 4 KiB, the most this command reads");
  EXPECT_EQ(read_file_bytes("/dev/zero", 1000).error(), "larger than 1000 bytes, the most this command reads");
  EXPECT_EQ(read_resource_limited(std::string("/dev/null"), std::nullopt, 4096).value(), "");
  auto window = read_window(std::string("/dev/zero"), std::nullopt, 0, UINT64_MAX);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->bytes.size(), RESOURCE_LIMIT);
  EXPECT_TRUE(window->more);
}

TEST(Resource, NamesInMessagesStayOnOneLine) {
  EXPECT_EQ(resource_name(std::nullopt), "<stdin>");
  EXPECT_EQ(resource_name(std::string("-")), "<stdin>");
  EXPECT_EQ(resource_name(std::string("a\n  Error: b\tc\x1b")), "a\u240A  Error: b\u2409c\u241B");
  EXPECT_EQ(read_window(std::string("/nonexistent/x\ny"), std::nullopt, 0, 10).error(),
            "cannot read /nonexistent/x\u240Ay: No such file or directory (os error 2)");
}

TEST(Resource, ByteWindows) {
  const std::string path = temp_file("0123456789");
  struct Case {
    std::uint64_t offset, length;
    std::string bytes;
    bool more;
  };
  const Case cases[] = {{0, 10, "0123456789", false}, {0, 9, "012345678", true}, {3, 4, "3456", true},
                        {20, 5, "", false},           {8, UINT64_MAX, "89", false}};
  for (const Case& c : cases) {
    auto w = read_window(path, std::nullopt, c.offset, c.length);
    ASSERT_TRUE(w) << w.error();
    EXPECT_EQ(w->bytes, c.bytes);
    EXPECT_EQ(w->more, c.more);
  }
  EXPECT_EQ(read_window(std::string("/tmp"), std::nullopt, 0, 1).error(), "cannot read /tmp: it is a directory");
  // With an encoding the window is cut from the decoded UTF-8 text.
  const std::string utf16 = temp_file(std::string("\xE9\0x\0", 4));
  auto decoded = read_window(utf16, Encoding::Utf16Le, 0, 2);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->bytes, "\xC3\xA9");
  EXPECT_TRUE(decoded->more);
  std::remove(path.c_str());
  std::remove(utf16.c_str());
}

// A regular file's window longer than the caller holds stays in the file and
// reads as the held window does; nothing else is given as a range.
TEST(Resource, LongWindowsStayInTheFile) {
  const std::string path = temp_file("0123456789");
  struct Case {
    std::uint64_t offset, length;
    std::string bytes;
    bool more;
  };
  const Case cases[] = {{0, 10, "0123456789", false}, {0, 9, "012345678", true}, {3, 4, "3456", true},
                        {8, UINT64_MAX, "89", false}};
  for (const Case& c : cases) {
    auto w = read_window(path, std::nullopt, c.offset, c.length, 1);
    ASSERT_TRUE(w) << w.error();
    ASSERT_TRUE(w->range) << c.offset;
    EXPECT_TRUE(w->bytes.empty());
    EXPECT_EQ(w->more, c.more);
    ASSERT_EQ(w->range->size(), c.bytes.size());
    std::string read(c.bytes.size() + 4, '?');
    std::size_t got = 0;
    for (std::size_t n; (n = w->range->read(got, read.data() + got, 3)) > 0;) got += n;
    EXPECT_EQ(read.substr(0, got), c.bytes);
    EXPECT_EQ(w->range->read(c.bytes.size(), read.data(), 1), 0u);
    EXPECT_FALSE(w->range->error());
  }
  // Held: a window within what the caller holds, past the end, decoded.
  EXPECT_FALSE(read_window(path, std::nullopt, 0, 10, 10)->range);
  auto past = read_window(path, std::nullopt, 20, 5, 1);
  ASSERT_TRUE(past);
  EXPECT_FALSE(past->range);
  EXPECT_EQ(past->past_end, 10u);
  EXPECT_FALSE(read_window(path, Encoding::Utf8, 0, 10, 1)->range);
  // A file of the system's own says it is empty: it is read.
  auto status = read_window(std::string("/proc/self/status"), std::nullopt, 0, 100000, 1);
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->range);
  EXPECT_NE(status->bytes.find("Name:"), std::string::npos);
  std::remove(path.c_str());
}

// Requests for the loopback address never go through a proxy of the
// environment.
const bool NO_PROXY_SET = [] {
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  return true;
}();

// A server on 127.0.0.1 that accepts and then says nothing.
class StallingServer {
 public:
  StallingServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~StallingServer() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(Fetch, TimesOutOnAStallingServer) {
  StallingServer server;
  FetchSettings settings;
  settings.timeout_ms = 300;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/slow";
  const auto start = std::chrono::steady_clock::now();
  auto got = fetch_url_with(url, std::nullopt, settings);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().rfind("cannot fetch " + url + ": ", 0), 0u) << got.error();
  EXPECT_LT(took, std::chrono::seconds(5));
}

bool flag_set(void* flag) { return static_cast<std::atomic<bool>*>(flag)->load(); }

// Ctrl+C (the thread's stop check) ends the wait on a silent server at once,
// as an interruption, not after the time-out as a fetch failure.
TEST(Fetch, StopCheckEndsTheWaitOnASilentServer) {
  StallingServer server;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/slow";
  std::atomic<bool> stop{false};
  std::thread later([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
  });
  const auto start = std::chrono::steady_clock::now();
  {
    const vorn::interrupt::Scope scope(&flag_set, &stop);
    EXPECT_THROW((void)fetch_url(url, std::nullopt), vorn::interrupt::Interrupted);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  later.join();
  EXPECT_LT(took, std::chrono::seconds(5));
  // A check that never asks to stop leaves the fetch to its own time-out.
  std::atomic<bool> never{false};
  const vorn::interrupt::Scope scope(&flag_set, &never);
  FetchSettings settings;
  settings.timeout_ms = 300;
  auto got = fetch_url_with(url, std::nullopt, settings);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().rfind("cannot fetch " + url + ": ", 0), 0u) << got.error();
}

TEST(Resource, NamesOfUrlsHideCredentials) {
  EXPECT_EQ(resource_name(std::string("http://al:s3cret@127.0.0.1:8/a.json")), "http://***@127.0.0.1:8/a.json");
  EXPECT_EQ(resource_name(std::string("HTTPS://al@[::1]/x")), "HTTPS://***@[::1]/x");
  // Only URLs: a file name may hold "://" and "@".
  EXPECT_EQ(resource_name(std::string("dir://a@b")), "dir://a@b");
  EXPECT_EQ(resource_name(std::nullopt), "<stdin>");
}

TEST(Fetch, RefusesOtherSchemesAndMasksCredentials) {
  auto got = fetch_url("http://me:secret@127.0.0.1:1/", std::nullopt);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().find("secret"), std::string::npos);
  EXPECT_EQ(got.error().rfind("cannot fetch http://***@127.0.0.1:1/: ", 0), 0u) << got.error();
  FetchSettings settings;
  auto file = fetch_bytes("file:///etc/hostname", settings);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().rfind("cannot fetch file:///etc/hostname: ", 0), 0u) << file.error();
}

TEST(Fetch, HttpsTrustsOnlyTheGivenAuthority) {
  if (std::system("command -v openssl >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs openssl and python3";
  const std::string dir = "/tmp/vorn_tls_" + std::to_string(::getpid());
  const std::string key = dir + "/key.pem", cert = dir + "/cert.pem";
  ASSERT_EQ(std::system(("mkdir -p " + dir + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout " + key +
                         " -out " + cert + " -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1" +
                         " >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::string script = std::string(VORN_FIXTURES) + "/../vorn_cli/tls_server.py";
  FILE* server = ::popen(("python3 " + script + " " + cert + " " + key + " 2").c_str(), "r");
  ASSERT_NE(server, nullptr);
  char line[32] = {0};
  ASSERT_NE(std::fgets(line, sizeof line, server), nullptr);
  const std::string url = "https://127.0.0.1:" + std::string(line, std::strcspn(line, "\n")) + "/data.csv";
  FetchSettings trusted;
  trusted.ca_file = cert;
  auto got = fetch_url_with(url, std::nullopt, trusted);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->body, "a,b\n1,2\n");
  EXPECT_EQ(got->content_type, "text/csv");
  auto untrusted = fetch_url(url, std::nullopt);
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().rfind("cannot fetch " + url + ": ", 0), 0u) << untrusted.error();
  ::pclose(server);
  (void)!std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace vorn_cli
