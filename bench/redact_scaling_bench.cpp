// Scaling of redaction over hostile lines: each shape is one line (one text
// of many lines for key-lines and block-scalars) of 10 KB, 100 KB and 1 MB,
// masked with redact_str, redact_ansi and redact_text (a styled text before
// layout), and the growth per
// 10x is printed (near 10x is linear; near 100x would be quadratic).
//
//   cmake -B build -G Ninja -DVORN_BUILD_BENCH=ON && ninja -C build redact_scaling_bench
//   build/redact_scaling_bench [shape...]   ("hex" for the hex view against xxd only)
//
// It also prints the hex view of 4 MiB without colour against xxd on the same
// file, both written to /dev/null, with CPU and wall time of each.
//
// Own main, no Google Benchmark loop: the best of five runs per size (three at
// 1 MB), in process CPU time so a busy machine does not bend the figures.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_timing.h"
#include "test_support.h"
#include "vorn/console.h"
#include "vorn_ext/hex.h"
#include "vorn_ext/redact.h"

extern char** environ;

namespace {

namespace rd = vorn_ext::redact;

std::string repeat(std::string_view unit, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  return out;
}

// The line shapes: a key run after "." that never reaches its "=", unclosed
// quotes after secret keys, prefixes that start tokens and bearer credentials
// but never finish them, and escape sequences cutting every character.
std::string shape_text(std::string_view name, std::size_t bytes) {
  if (name == "key-run") return "." + repeat("a", bytes) + "=";
  if (name == "key-run-dots") return repeat(".a-b", bytes);
  if (name == "unclosed-quotes") return repeat("token=\"x password='y ", bytes);
  if (name == "escaped-quotes") return "secret=\"" + repeat("\\\" key=\"", bytes);
  if (name == "eyj-prefixes") return repeat("eyJabcde.eyJ", bytes);
  if (name == "bearer-prefixes") return repeat("bearer bearer ", bytes) + repeat("bearer ............", bytes);
  if (name == "url-at-signs") return "https://u:" + repeat("@:", bytes);
  if (name == "escapes") return repeat("p\x1b[1ma\x1b]8;;x\x07s", bytes);
  if (name == "secrets") return repeat("password=abc token=ghp_0123456789012345678901234567890123456 ", bytes);
  if (name == "token-runs") return repeat("ATBB", bytes / 2) + " " + repeat("aio_", bytes / 2);
  if (name == "code-values") return repeat("password=f('x1y2z3w4', ", bytes);
  if (name == "call-pairs") return repeat("(\"password\", \"", bytes);
  if (name == "command-words") return "mysql docker login " + repeat(" -p'x -p\" machine login password ", bytes);
  // Lists under a secret key, the password words of other commands, a
  // .pgpass line of escaped colons, starts of Base64 PEM text, and name and
  // value pairs whose value never comes.
  if (name == "list-values") return repeat("password: [\"a1b2c3\", \"", bytes);
  if (name == "tool-words") return "curl sshpass ssh-keygen openssl configure set ENV " + repeat("-u a: -p -N pass:'x ", bytes);
  if (name == "pgpass-colons") return "h:5432:d:u:" + repeat("\\:", bytes);
  if (name == "encoded-keys") return repeat("LS0tLS1CRUdJTi ", bytes);
  if (name == "name-values") return repeat("{\"name\": \"DB_PASSWORD\", \"value\": ", bytes);
  // Private-key blocks: first lines that never end, whole blocks of one line,
  // and a block over many lines; flags written in text.
  if (name == "key-begins") return repeat("-----BEGIN RSA PRIVATE KEY----- ", bytes);
  if (name == "key-blocks") return repeat("-----BEGIN PRIVATE KEY-----MIIEv-----END PRIVATE KEY----- ", bytes);
  if (name == "key-lines")
    return "-----BEGIN PRIVATE KEY-----\n" + repeat("MIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n", bytes) + "-----END PRIVATE KEY-----";
  if (name == "flags") return repeat("--token --password -x - --api-key ", bytes);
  if (name == "key-words") return repeat("secretary_tokenizerMaxTokensAPIKey", bytes) + "=v";
  // Assignment operators and comparisons, header schemes whose credential
  // runs to the end of the line, escaped JSON keys whose value never closes,
  // and backslash escapes before every token prefix.
  if (name == "operators") return repeat("token := a token ::= b token == c token => d x ?= ", bytes);
  if (name == "auth-schemes") return repeat("Authorization: Digest u=\"a\", ", bytes);
  if (name == "escaped-keys") return repeat("{\\\"token\\\":\\\"x \\\\\\\" ", bytes);
  if (name == "escape-prefixes") return repeat("\\nghp_\\teyJ\\npassword\\", bytes);
  // Code and configuration contexts that never finish: subscripts, XML
  // elements without a closing tag, SQL clauses without a quoted value, one
  // long value full of separators, pairs of a connection string, a secret
  // block scalar over many lines, and the starts of webhooks and vendor
  // tokens.
  if (name == "subscripts") return repeat("cfg[\"password\"] = x $c['token'] ", bytes);
  if (name == "xml-elements") return repeat("<password>abc <token>", bytes);
  if (name == "sql-clauses") return repeat("WITH PASSWORD IDENTIFIED BY x ", bytes);
  if (name == "value-separators") return "password=" + repeat("a;b,c&d", bytes);
  if (name == "separator-keys") return repeat("Password=a;Server=b;", bytes);
  if (name == "block-scalars") return "password: |\n" + repeat("  line of the secret\n", bytes);
  if (name == "vendor-prefixes")
    return repeat("SG.x hf_ shpat_ pypi-AgEI ya29. lin_api_ PMAK- sntrys_ dop_v1_ SKab hooks.slack.com/services/ ",
                  bytes);
  return repeat("plain words of a log line ", bytes);
}

const std::vector<std::string_view> SHAPES = {"key-run", "key-run-dots", "unclosed-quotes", "escaped-quotes",
                                              "eyj-prefixes", "bearer-prefixes", "url-at-signs", "escapes",
                                              "secrets", "key-begins", "key-blocks", "key-lines", "flags",
                                              "key-words", "operators", "auth-schemes", "escaped-keys",
                                              "escape-prefixes", "subscripts", "xml-elements", "sql-clauses",
                                              "value-separators", "separator-keys", "block-scalars",
                                              "vendor-prefixes", "token-runs", "code-values", "call-pairs",
                                              "command-words", "list-values", "tool-words", "pgpass-colons",
                                              "encoded-keys", "name-values", "plain"};

// A text with a span over every 64 bytes, for the masking before layout.
vorn::Text spanned(const std::string& plain) {
  vorn::Text t(plain);
  std::vector<vorn::Span> spans;
  for (std::size_t at = 0; at + 32 < plain.size(); at += 64) spans.push_back({at, at + 32, vorn::StyleType("bold")});
  t.set_spans(std::move(spans));
  return t;
}

using vorn_bench::clock_of;

// 4 MiB of mixed bytes: text, binary noise and zero runs (which collapse).
std::string dump_input() {
  std::string data;
  std::uint32_t x = 12345;
  while (data.size() < (4u << 20)) {
    for (int i = 0; i < 4096; ++i) {
      x = x * 1664525u + 1013904223u;
      data.push_back(static_cast<char>(x >> 24));
    }
    data += "The quick brown fox jumps over the lazy dog.\n";
    data.append(512, '\0');
  }
  data.resize(4u << 20);
  return data;
}

// The hex view of 4 MiB without colour against xxd on the same file, run one
// after the other in this process; both write to /dev/null.
void hex_against_xxd() {
  const std::string data = dump_input();
  const std::string path = "/tmp/vorn_hex_bench.bin";
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
      std::printf("hex: cannot write %s\n", path.c_str());
      if (fd >= 0) ::close(fd);
      return;
    }
    ::close(fd);
  }
  const vorn::Console console = vorn::testing::detached_console(80);
  const int null_fd = ::open("/dev/null", O_WRONLY);
  for (int round = 0; round < 3; ++round) {
    const double w0 = clock_of(CLOCK_MONOTONIC), c0 = clock_of(CLOCK_PROCESS_CPUTIME_ID);
    {
      const vorn_ext::hex::HexView view{std::string(data)};
      std::string out;
      vorn::EncodingSink sink(console, out);
      view.vorn_render_stream(console, console.options(), sink);
      if (::write(null_fd, out.data(), out.size()) < 0) std::printf("write failed\n");
    }
    const double ours_wall = clock_of(CLOCK_MONOTONIC) - w0, ours_cpu = clock_of(CLOCK_PROCESS_CPUTIME_ID) - c0;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, null_fd, 1);
    char* argv[] = {const_cast<char*>("xxd"), const_cast<char*>(path.c_str()), nullptr};
    const double x0 = clock_of(CLOCK_MONOTONIC);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xxd", &actions, nullptr, argv, environ) != 0) {
      std::printf("hex: xxd not found\n");
      posix_spawn_file_actions_destroy(&actions);
      break;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double xxd_wall = clock_of(CLOCK_MONOTONIC) - x0;
    const double xxd_cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    posix_spawn_file_actions_destroy(&actions);
    std::printf("hex view 4 MiB: ours %.3fs cpu %.3fs wall | xxd %.3fs cpu %.3fs wall | ratio cpu %.2f wall %.2f\n",
                ours_cpu, ours_wall, xxd_cpu, xxd_wall, ours_cpu / xxd_cpu, ours_wall / xxd_wall);
  }
  ::close(null_fd);
  ::unlink(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> wanted(argv + 1, argv + argc);
  if (wanted.empty() || std::find(wanted.begin(), wanted.end(), "hex") != wanted.end()) hex_against_xxd();
  const rd::Redactor r = rd::Redactor::secrets();
  (void)r.find("warm up: password=x");
  std::printf("%-30s %10s %10s %10s %9s %9s %10s\n", "shape (CPU time)", "10 KB", "100 KB", "1 MB", "100K/10K",
              "1M/100K", "1 MB wall");
  for (std::string_view shape : SHAPES) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), shape) == wanted.end()) continue;
    for (const std::string_view road : {"redact_ansi", "redact_str", "redact_text"}) {
      double t[3], wall = 0;
      const std::size_t sizes[3] = {10000, 100000, 1000000};
      for (int k = 0; k < 3; ++k) {
        const std::string text = shape_text(shape, sizes[k]);
        const vorn::Text styled = road == "redact_text" ? spanned(text) : vorn::Text();
        const vorn_bench::Timing best = vorn_bench::best_of(sizes[k] < 1000000 ? 5 : 3, [&]() -> std::size_t {
          if (road == "redact_ansi") return r.redact_ansi(text).size();
          if (road == "redact_str") return r.redact_str(text).size();
          const std::optional<vorn::Text> masked = r.redact_text(styled);
          return masked ? masked->plain().size() : 0;
        });
        t[k] = best.cpu;
        wall = best.wall;
      }
      const std::string label = std::string(shape) + " " + std::string(road);
      std::printf("%-30s %9.4fs %9.4fs %9.4fs %8.1fx %8.1fx %9.4fs\n", label.c_str(), t[0], t[1], t[2], t[1] / t[0],
                  t[2] / t[1], wall);
      std::fflush(stdout);
    }
  }
  return 0;
}
