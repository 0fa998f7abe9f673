/*
 * Builds benchmark runs from measurements, from JSON text or from a harness result tree, and
 * writes them back as JSON. `from_json` drives a `RecordReader` through `read_run`, which calls
 * `read_measurement` for each list element, and checks the schema version last. `from_harness_dir`
 * walks the tree with an explicit stack and calls `harness_measurement` for every benchmark
 * folder, then sorts and hands the list to `make`. Both readers stop at the first error they
 * report and return no partial run.
 */
#include "vorn_ext/qa/bench/run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <set>
#include <system_error>
#include <utility>

#include "vorn/json.h"
#include "vorn/utf8.h"
#include "vorn_ext/format.h"
#include "vorn_ext/qa/common_text.h"
#include "vorn_ext/qa/record_reader.h"
#include "vorn/utf8_text.h"

namespace vorn_ext::qa::bench {
namespace {

using vorn::Unit;
using vorn::json::Node;

// Takes the code as a value, so callers must copy errno before any further call that could change
// it.
BenchError os_error(int code) {
  return BenchError{std::generic_category().message(code) + " (os error " + std::to_string(code) +
                    ")"};
}

// The position in this table is the case number in `read_measurement`, so a field moved or
// inserted here needs the same change in that switch. `Measurement::to_json` writes the same keys.
constexpr RecordField MEASUREMENT_FIELDS[] = {
    {"name"}, {"samples"}, {"mean"}, {"median"}, {"stddev"},
    {"p95"},  {"min"},     {"max"},  {"unit"},
};

// Positions match the cases in `read_run`, and the keys match those that `BenchRun::to_json`
// writes.
constexpr RecordField RUN_FIELDS[] = {
    {"schema_version"}, {"created"}, {"measurements"}, {"host", true}};

// Turns the result of reading a number into the Unit result that the field callbacks return; on an
// error `out` keeps its value.
ReadResult<Unit> assign(ReadResult<double> value, double& out) {
  if (!value) return vorn::err(std::move(value.error()));
  out = *value;
  return Unit{};
}

ReadResult<Unit> read_measurement(RecordReader& reader, Measurement& m) {
  return reader.read_record("Measurement", MEASUREMENT_FIELDS, [&](std::size_t field) -> ReadResult<Unit> {
    switch (field) {
      case 0: {
        auto name = reader.read_string();
        if (!name) return vorn::err(std::move(name.error()));
        m.name = std::move(*name);
        return Unit{};
      }
      case 1: {
        auto samples = reader.read_u64();
        if (!samples) return vorn::err(std::move(samples.error()));
        m.samples = *samples;
        return Unit{};
      }
      case 2: return assign(reader.read_f64(), m.mean);
      case 3: return assign(reader.read_f64(), m.median);
      case 4: return assign(reader.read_f64(), m.stddev);
      case 5: return assign(reader.read_f64(), m.p95);
      case 6: return assign(reader.read_f64(), m.min);
      case 7: return assign(reader.read_f64(), m.max);
      // Stands for index 8, the unit, the last entry of the table.
      default: {
        auto unit = reader.read_string();
        if (!unit) return vorn::err(std::move(unit.error()));
        m.unit = std::move(*unit);
        return Unit{};
      }
    }
  });
}

ReadResult<Unit> read_run(RecordReader& reader, BenchRun& run) {
  return reader.read_record("BenchRun", RUN_FIELDS, [&](std::size_t field) -> ReadResult<Unit> {
    switch (field) {
      case 0: {
        auto version = reader.read_u32();
        if (!version) return vorn::err(std::move(version.error()));
        run.schema_version = *version;
        return Unit{};
      }
      case 1: {
        auto created = reader.read_string();
        if (!created) return vorn::err(std::move(created.error()));
        run.created = std::move(*created);
        return Unit{};
      }
      case 2:
        run.measurements.clear();
        return reader.read_sequence([&]() -> ReadResult<Unit> {
          // A fresh object per element keeps values from one measurement out of the next, and it
          // joins the run only after it has been read completely.
          Measurement m;
          if (auto read = read_measurement(reader, m); !read) return read;
          run.measurements.push_back(std::move(m));
          return Unit{};
        });
      default: {
        auto host = reader.read_optional_string();
        if (!host) return vorn::err(std::move(host.error()));
        run.host = std::move(*host);
        return Unit{};
      }
    }
  });
}

// ---- harness directories ----

std::string join_path(const std::string& dir, std::string_view name) {
  std::string out = dir;
  // The separator is added only where it is missing, so a root given as "out/" yields "out/a" and
  // not "out//a".
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out += name;
  return out;
}

// stat follows symbolic links, so a link to a regular file counts; any failure, such as a missing
// file, reads as false.
bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

vorn::Result<std::string, BenchError> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return vorn::err(os_error(errno));
  std::string out;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal that interrupts the read before any data arrives is no failure, so the same read
      // is tried again.
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      const int code = errno;
      ::close(fd);
      return vorn::err(os_error(code));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// Returns the first member with this key, or null when the node is not an object or lacks the key.
// The pointer refers into `object`, which must outlive its use.
const Node* member(const Node& object, std::string_view key) {
  if (object.kind() != Node::Kind::Object) return nullptr;
  for (const auto& [k, v] : object.members()) {
    if (k == key) return &v;
  }
  return nullptr;
}

// Accepts null, so a failed `member` lookup can be passed straight in and comes out as no value.
std::optional<double> number_value(const Node* node) {
  if (!node || node->kind() != Node::Kind::Number) return std::nullopt;
  const std::string& text = node->text();
  double value = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars leaves `value` unchanged in this case, so the result must come from the text:
  // "1e-400" gives 0.0, "-1e-400" gives -0.0 and "1e400" gives no value.
  if (parsed.ec == std::errc::result_out_of_range) {
    // Beyond the double range: the reader's text is well-formed, so only the
    // sign and whether the exponent is negative decide.
    const bool negative = !text.empty() && text[0] == '-';
    const bool tiny = text.find("e-") != std::string::npos || text.find("E-") != std::string::npos;
    if (tiny) return negative ? -0.0 : 0.0;
    return std::nullopt;
  }
  if (parsed.ec != std::errc()) return std::nullopt;
  return value;
}

std::optional<double> point_estimate(const Node& estimates, std::string_view key) {
  const Node* entry = member(estimates, key);
  if (!entry) return std::nullopt;
  return number_value(member(*entry, "point_estimate"));
}

// A missing key or a value that is not an array gives an empty list, which `harness_measurement`
// treats as having no sample times.
std::vector<double> numbers_of(const Node& object, std::string_view key) {
  std::vector<double> out;
  const Node* array = member(object, key);
  if (!array || array->kind() != Node::Kind::Array) return out;
  for (const Node& element : array->elements()) {
    if (const auto v = number_value(&element)) out.push_back(*v);
  }
  return out;
}

}  // namespace

BenchRun BenchRun::make(std::vector<Measurement> measurements) {
  BenchRun run;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  run.created = rfc3339(std::chrono::duration_cast<std::chrono::seconds>(now).count());
  run.measurements = std::move(measurements);
  return run;
}

vorn::Result<BenchRun, BenchError> BenchRun::from_json(std::string_view text) {
  RecordReader reader(text);
  BenchRun run;
  run.created.clear();
  if (auto read = read_run(reader, run); !read) return vorn::err(BenchError{read.error().message});
  // Without this step, text after a complete run would be accepted unnoticed.
  if (auto end = reader.finish(); !end) return vorn::err(BenchError{end.error().message});
  // Tested after the whole text has been read, so a malformed file gets the reader's message
  // whatever its version says.
  if (run.schema_version > SCHEMA_VERSION) {
    return vorn::err(BenchError{"bench run schema " + std::to_string(run.schema_version) +
                                " is newer than " + std::to_string(SCHEMA_VERSION)});
  }
  return run;
}

// Walks depth first. Each directory popped from the stack is listed in full, its subdirectories
// are measured where they qualify, and they are then pushed for their own turn. A single benchmark
// that cannot be read fails the whole call.
vorn::Result<BenchRun, BenchError> BenchRun::from_harness_dir(const std::string& root) {
  struct Pending {
    std::string path;
    std::string name;  // the path below the root, "/" between components
  };
  std::vector<Measurement> measurements;
  std::set<std::pair<dev_t, ino_t>> visited;
  // Device and inode identify a directory regardless of its path. Recording the root here stops a
  // link that leads back to it; if stat fails, the opendir below reports the error.
  if (struct stat st {}; ::stat(root.c_str(), &st) == 0) visited.insert({st.st_dev, st.st_ino});
  std::vector<Pending> stack{{root, ""}};
  while (!stack.empty()) {
    const Pending dir = std::move(stack.back());
    stack.pop_back();
    DIR* listing = ::opendir(dir.path.c_str());
    if (!listing) return vorn::err(os_error(errno));
    // The entries first, so that the listing is closed before anything else
    // is opened.
    std::vector<std::string> entries;
    while (true) {
      // readdir returns null both at the end and on an error, and sets errno only for the error,
      // so it has to be cleared before each call.
      errno = 0;
      const dirent* entry = ::readdir(listing);
      if (!entry) {
        if (errno != 0) {
          const int code = errno;
          ::closedir(listing);
          return vorn::err(os_error(code));
        }
        break;
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      // Copied into a string because a later readdir may overwrite the entry that `name` points
      // into.
      entries.emplace_back(name);
    }
    ::closedir(listing);
    // In name order, so that which of two paths to one directory is taken
    // does not depend on the file system's listing order.
    std::sort(entries.begin(), entries.end());
    for (const std::string& entry : entries) {
      const std::string path = join_path(dir.path, entry);
      struct stat st {};
      // stat follows links, so a linked directory passes, while plain files and dangling links are
      // skipped without an error.
      if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      // A directory reached a second time (through a link) is neither
      // measured again nor walked again, so a cycle of links ends.
      if (!visited.insert({st.st_dev, st.st_ino}).second) continue;
      // Only the displayed name is converted to valid UTF-8; `path` keeps the raw bytes, which are
      // needed to open the directory. Folder "b" inside folder "a" is named "a/b".
      const std::string name =
          dir.name.empty() ? vorn::utf8::lossy(entry) : dir.name + "/" + vorn::utf8::lossy(entry);
      // This test and the push below exclude different names: "base" and "new" are not measured
      // but are still entered, while "report" can be measured but is not entered.
      if (entry != "base" && entry != "new" && is_regular_file(path + "/new/estimates.json")) {
        auto m = harness_measurement(name, path + "/new");
        if (!m) return vorn::err(std::move(m.error()));
        measurements.push_back(std::move(*m));
      }
      if (entry != "report") stack.push_back({path, name});
    }
  }
  // Stable, so benchmarks whose names became equal after the UTF-8 conversion keep the order of
  // the walk, which is itself repeatable.
  std::stable_sort(measurements.begin(), measurements.end(),
                   [](const Measurement& a, const Measurement& b) { return a.name < b.name; });
  return BenchRun::make(std::move(measurements));
}

// Only a readable estimates.json with a mean is required. Everything else has a fallback, and a
// missing or malformed sample.json is not an error.
vorn::Result<Measurement, BenchError> harness_measurement(std::string name,
                                                          const std::string& folder) {
  auto text = read_file(folder + "/estimates.json");
  if (!text) return vorn::err(std::move(text.error()));
  auto estimates = vorn::json::Parser::parse(*text);
  if (!estimates) return vorn::err(BenchError{estimates.error().message()});
  const std::optional<double> mean = point_estimate(*estimates, "mean");
  if (!mean) return vorn::err(BenchError{"estimates.json has no mean"});
  Measurement m;
  m.name = std::move(name);
  m.mean = *mean;
  // Without a median the mean stands in, and without a standard deviation the spread is 0.
  m.median = point_estimate(*estimates, "median").value_or(*mean);
  m.stddev = point_estimate(*estimates, "std_dev").value_or(0.0);
  // Set before sample.json is touched, so the early returns below hand back a complete measurement
  // with 0 samples.
  m.p95 = m.min = m.max = *mean;
  m.unit = "ns";

  auto sample_text = read_file(folder + "/sample.json");
  if (!sample_text) return m;
  auto sample = vorn::json::Parser::parse(*sample_text);
  if (!sample) return m;
  const std::vector<double> iters = numbers_of(*sample, "iters");
  const std::vector<double> times = numbers_of(*sample, "times");
  std::vector<double> per_iteration;
  // The arrays are paired by index up to the shorter one. A batch of 10 iterations that took 3000
  // ns adds 300 ns; entries with no iterations are passed over, which avoids a division by zero.
  for (std::size_t i = 0; i < std::min(iters.size(), times.size()); ++i) {
    if (iters[i] > 0) per_iteration.push_back(times[i] / iters[i]);
  }
  if (!per_iteration.empty()) {
    // The name is left empty because only the count, p95, min and max are taken from here; mean,
    // median and standard deviation stay as estimates.json gave them.
    const Measurement stats = Measurement::from_samples("", per_iteration);
    m.samples = stats.samples;
    m.p95 = stats.p95;
    m.min = stats.min;
    m.max = stats.max;
  }
  return m;
}

std::string rfc3339(std::int64_t unix_seconds) {
  return format::timestamp(format::WallTime{std::max<std::int64_t>(unix_seconds, 0), 0});
}

Node BenchRun::to_json() const {
  Node::Object o;
  o.emplace_back("schema_version", Node::number(std::to_string(schema_version)));
  o.emplace_back("created", Node::string(created));
  Node::Array list;
  for (const Measurement& m : measurements) list.push_back(m.to_json());
  o.emplace_back("measurements", Node::array(std::move(list)));
  // The key is written even without a host, so the object always has the same four keys.
  o.emplace_back("host", host ? Node::string(*host) : Node::null());
  return Node::object(std::move(o));
}

}  // namespace vorn_ext::qa::bench
