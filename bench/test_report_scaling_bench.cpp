// Scaling of the test-report readers: a JUnit XML report of about 0.5 MB,
// 5 MB and 50 MB (the same mix of passed, failed, errored and skipped cases
// with captured output, repeated) read by junit::parse, the same run as
// libtest JSON lines read by libtest::parse, and the JUnit writer; then
// hostile shapes at 1x and 10x (references everywhere, one huge failure
// text, nesting at the cap, suite-level outputs after many failed cases).
// Each case runs in a child process of its own,
// which reports its CPU and wall time (best of three) and its peak resident
// memory beside the input's size; the growth per 10x is printed (near 10x is
// linear).
//
//   cmake -B build -G Ninja -DVORN_BUILD_BENCH=ON && ninja -C build test_report_scaling_bench
//   build/test_report_scaling_bench
//
// Own main, no Google Benchmark loop.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_timing.h"
#include "vorn_ext/diff/test_report/junit.h"
#include "vorn_ext/diff/test_report/libtest.h"

namespace {

namespace tr = vorn_ext::diff::test_report;

using vorn_bench::best_of;
using vorn_bench::clock_of;
using vorn_bench::Timing;

// One suite of 40 cases, about 10 KB.
std::string junit_suite(std::size_t index) {
  std::string out = fmt::format("  <testsuite name=\"suite_{}\" tests=\"40\" time=\"1.5\">\n", index);
  for (int i = 0; i < 40; ++i) {
    out += fmt::format("    <testcase classname=\"pkg.mod_{}\" name=\"test_case_{}\" time=\"0.{:03}\"", index, i, i);
    switch (i % 8) {
      case 1:
        out += "><failure message=\"expected:&lt;1&gt; but was:&lt;2&gt;\">Traceback (most recent call last):\n"
               "  File \"tests/mod.py\", line 12, in test_case\n    assert compute() == 1\nAssertionError"
               "</failure><system-out>computing &amp; checking\nvalue=2\n</system-out></testcase>\n";
        break;
      case 3:
        out += "><error message=\"OSError\"><![CDATA[raise OSError(\"<missing>\")]]></error>"
               "<system-err>warning: cache cold</system-err></testcase>\n";
        break;
      case 5: out += "><skipped message=\"needs network\"/></testcase>\n"; break;
      default: out += "/>\n"; break;
    }
  }
  return out + "  </testsuite>\n";
}

std::string junit_doc(std::size_t bytes) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
  for (std::size_t i = 0; out.size() < bytes; ++i) out += junit_suite(i);
  return out + "</testsuites>\n";
}

std::string libtest_doc(std::size_t bytes) {
  std::string out;
  for (std::size_t s = 0; out.size() < bytes; ++s) {
    out += fmt::format("     Running unittests src/lib_{}.rs (target/debug/deps/x-1f2e)\n", s);
    out += "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 40 }\n";
    for (int i = 0; i < 40; ++i) {
      const std::string name = fmt::format("mod_{}::tests::case_{}", s, i);
      out += fmt::format("{{ \"type\": \"test\", \"event\": \"started\", \"name\": \"{}\" }}\n", name);
      if (i % 8 == 1) {
        out += fmt::format(
            "{{ \"type\": \"test\", \"name\": \"{}\", \"event\": \"failed\", \"exec_time\": 0.01, \"stdout\": "
            "\"thread 'x' panicked at src/lib.rs:5:9:\\nassertion `left == right` failed\\n  left: 4\\n right: 5\\n"
            "note: run with `RUST_BACKTRACE=1`\\n\" }}\n",
            name);
      } else {
        out += fmt::format("{{ \"type\": \"test\", \"name\": \"{}\", \"event\": \"ok\", \"exec_time\": 0.001 }}\n", name);
      }
    }
    out += "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 35, \"failed\": 5, \"exec_time\": 0.5 }\n";
  }
  return out;
}

std::string references(std::size_t bytes) {
  std::string out = "<testsuite><testcase name=\"t\"><failure>";
  while (out.size() < bytes) out += "&amp;&#65;&lt;&unknown;";
  return out + "</failure></testcase></testsuite>";
}

std::string huge_failure(std::size_t bytes) {
  std::string out = "<testsuite><testcase name=\"t\"><failure>expected:<";
  while (out.size() < bytes) out += "line of a long assertion text\n";
  return out + "</failure></testcase></testsuite>";
}

// Failed cases, then as many suite-level outputs: each output reaches the
// cases that did not pass, once.
std::string suite_outputs(std::size_t bytes) {
  std::string cases, outputs;
  while (cases.size() + outputs.size() < bytes) {
    cases += "<testcase name=\"t\"><failure/></testcase>";
    outputs += "<system-out>x</system-out>";
  }
  return "<testsuite>" + cases + outputs + "</testsuite>";
}

std::string deep(std::size_t bytes) {
  // Nested to the cap, then siblings: the cap keeps each open stack small.
  std::string open, close;
  for (int i = 0; i < 511; ++i) {
    open += "<a>";
    close += "</a>";
  }
  std::string out = "<testsuites>";
  while (out.size() < bytes) out += open + close;
  return out + "</testsuites>";
}

long peak_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

struct Row {
  double cpu = 0, wall = 0;
  long peak = 0, base = 0;
};

// Runs the case in a child: the input is built first, its resident size
// noted, then read; the child writes its figures to a pipe.
Row measure(const std::function<std::string()>& make, const std::function<void(const std::string&)>& work) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string input = make();
    Row r;
    r.base = peak_kb();
    const Timing t = best_of(3, [&] { work(input); });
    r.cpu = t.cpu;
    r.wall = t.wall;
    r.peak = peak_kb();
    if (write(fds[1], &r, sizeof r) != sizeof r) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Row r;
  if (read(fds[0], &r, sizeof r) != sizeof r) r = {};
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return r;
}

void series(const char* name, const std::vector<std::size_t>& sizes, std::string (*make)(std::size_t),
            const std::function<void(const std::string&)>& work) {
  double previous = 0;
  for (std::size_t bytes : sizes) {
    const Row r = measure([&] { return make(bytes); }, work);
    const double mb = double(bytes) / 1e6;
    std::printf("%-22s %8.1f MB  cpu %8.3f s  wall %8.3f s  %7.1f MB/s  peak %7.1f MB (input and run, %.1f MB above the input)",
                name, mb, r.cpu, r.wall, mb / std::max(r.cpu, 1e-9), double(r.peak) / 1024,
                double(r.peak - r.base) / 1024);
    if (previous > 0) std::printf("  x%.1f", r.cpu / previous);
    std::printf("\n");
    std::fflush(stdout);
    previous = r.cpu;
  }
}

}  // namespace

int main() {
  const std::vector<std::size_t> scale = {500'000, 5'000'000, 50'000'000};
  const std::vector<std::size_t> hostile = {1'000'000, 10'000'000};
  series("junit::parse", scale, junit_doc, [](const std::string& s) {
    auto r = tr::junit::parse(s);
    if (!r) std::printf("error: %s\n", r.error().message.c_str());
  });
  series("junit::write", scale, junit_doc, [](const std::string& s) {
    static std::optional<tr::TestRun> run;
    if (!run) run = std::move(*tr::junit::parse(s));
    std::string out = tr::junit::write(*run);
    if (out.empty()) std::printf("empty\n");
  });
  series("libtest::parse", scale, libtest_doc, [](const std::string& s) {
    auto r = tr::libtest::parse(s);
    if (!r) std::printf("error: %s\n", r.error().message.c_str());
  });
  series("junit references", hostile, references, [](const std::string& s) { (void)tr::junit::parse(s); });
  series("junit huge failure", hostile, huge_failure, [](const std::string& s) { (void)tr::junit::parse(s); });
  series("junit deep (capped)", hostile, deep, [](const std::string& s) { (void)tr::junit::parse(s); });
  series("junit suite outputs", hostile, suite_outputs, [](const std::string& s) { (void)tr::junit::parse(s); });
  return 0;
}
