// Scaling of the micro-asset paths that read outside input: loading a user
// layer of 1x, 10x and 100x packages (folders, then .vornmicro archives, then
// one archive pack), screening ZIP archives of 1x, 10x and 100x entries, and
// sniffing GIF headers of 1x, 10x and 100x frames. CPU time beside wall time;
// the growth per 10x is printed (near 10x is linear).
//
//   cmake -B build -G Ninja -DVORN_BUILD_BENCH=ON && ninja -C build micro_registry_scaling_bench
//   build/micro_registry_scaling_bench
#include <time.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "vorn_art/graphics.h"
#include "vorn_micro/image.h"
#include "vorn_micro/package.h"
#include "vorn_micro/registry.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using vorn_bench::best_of;
using vorn_bench::clock_of;
using vorn_bench::Timing;

// Missing parent folders are created first, so callers can name a file in a package folder that
// does not exist yet.
void write_file(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The name is pasted between JSON quotes without escaping, so it must hold no quote or backslash.
// The manifest refers to static.png, which the caller has to store beside it.
Bytes manifest(const std::string& name) {
  return text(R"({"schema_version": 1, "name": ")" + name +
              R"(", "alt": "a picture", "size": "2x1", "fallback": {"text": "ab"}, "static": "static.png"})");
}

const Bytes& png() {
  // Encoded on the first call and then shared by all the generated packages.
  static const Bytes bytes = *vorn_art::graphics::encode_png(vorn_art::DecodedImage::blank(16, 16));
  return bytes;
}

// Builds the archive in memory and returns its bytes. The entry data is not copied: the last
// argument 0 of zip_source_buffer leaves ownership with the caller, and libzip reads the data in
// zip_close, so entries must stay alive until then.
Bytes zip_of(const std::vector<std::pair<std::string, Bytes>>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  // zip_close drops the archive's reference to the buffer. This extra one keeps the buffer alive
  // so that the finished archive can be read back, and zip_source_free releases it below.
  zip_source_keep(buffer);
  for (const auto& [name, bytes] : entries)
    zip_file_add(archive, name.c_str(), zip_source_buffer(archive, bytes.data(), bytes.size(), 0), 0);
  zip_close(archive);
  // Reading starts only after zip_close, because that call is what writes the archive into the
  // buffer.
  zip_source_open(buffer);
  zip_stat_t st;
  zip_source_stat(buffer, &st);
  Bytes out(st.size);
  zip_source_read(buffer, out.data(), st.size);
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return out;
}

// One row: the work at 1x, 10x and 100x of `base`, and the growth.
void series(const char* name, std::size_t base, const std::function<std::function<void()>(std::size_t)>& make) {
  std::printf("%-30s", name);
  double previous = 0;
  for (const std::size_t scale : {1, 10, 100}) {
    // make prepares the input outside the timed part, and only the function it returns is
    // measured. A base of 10 gives 10, 100 and 1000 items.
    const std::function<void()> work = make(base * scale);
    // The largest size gets two runs instead of four to keep the total time down.
    const Timing t = best_of(scale == 100 ? 2 : 4, work);
    std::printf("  %6zu: %8.2f ms cpu %8.2f ms wall", base * scale, t.cpu * 1e3, t.wall * 1e3);
    // Growth compares CPU times: 2 ms followed by 21 ms prints x10.5. The first size has nothing
    // to compare with and prints no factor.
    if (previous > 0) std::printf(" (x%.1f)", t.cpu / previous);
    previous = t.cpu;
  }
  std::printf("\n");
}

std::string scratch() {
  // mkdtemp replaces the six X characters in place, so the pattern must be a writable string,
  // which then holds the real path.
  std::string pattern = (fs::temp_directory_path() / "vorn_micro_bench_XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// dir and expected are captured by value because the returned function runs after the caller's
// setup lambda has ended. Built-in packages are switched off so that the number of names must
// equal expected; a missing or rejected package aborts the run instead of giving a misleading
// time.
std::function<void()> load_layer(const std::string& dir, std::size_t expected) {
  return [dir, expected] {
    vorn_micro::registry::MicroRoots roots;
    roots.builtin = false;
    roots.user = dir;
    auto [registry, report] = vorn_micro::registry::MicroRegistry::load(roots, {});
    if (registry.names().size() != expected || !report.rejected.empty()) std::abort();
  };
}

}  // namespace

int main() {
  // Each setup lambda appends its folder here and uses back() for it. The folders must outlast the
  // timed work, which reads from them, so they are removed only at the end.
  std::vector<std::string> dirs;
  series("registry: package folders", 10, [&](std::size_t n) {
    dirs.push_back(scratch());
    for (std::size_t i = 0; i < n; ++i) {
      const fs::path folder = fs::path(dirs.back()) / ("p" + std::to_string(i));
      // The index makes every name distinct, as load_layer compares the number of names with n.
      write_file(folder / "manifest.json", manifest("bench/p" + std::to_string(i)));
      write_file(folder / "static.png", png());
    }
    return load_layer(dirs.back(), n);
  });
  series("registry: package archives", 10, [&](std::size_t n) {
    dirs.push_back(scratch());
    for (std::size_t i = 0; i < n; ++i)
      write_file(fs::path(dirs.back()) / ("p" + std::to_string(i) + ".vornmicro"),
                 zip_of({{"manifest.json", manifest("bench/p" + std::to_string(i))}, {"static.png", png()}}));
    return load_layer(dirs.back(), n);
  });
  series("registry: one archive pack", 2, [&](std::size_t n) {
    dirs.push_back(scratch());
    std::vector<std::pair<std::string, Bytes>> entries;
    std::string packages;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string name = "p" + std::to_string(i);
      entries.push_back({name + "/manifest.json", manifest("bench/" + name)});
      entries.push_back({name + "/static.png", png()});
      // Builds the inside of a JSON array: n = 2 gives "p0","p1", with a comma before every item
      // but the first.
      packages += (i ? ",\"" : "\"") + name + "\"";
    }
    entries.push_back({"pack.json", text(R"({"schema_version": 1, "name": "bench", "packages": [)" + packages + "]}")});
    write_file(fs::path(dirs.back()) / "pack.zip", zip_of(entries));
    return load_layer(dirs.back(), n);
  });
  series("archive screening: entries", 5, [&](std::size_t n) {
    dirs.push_back(scratch());
    std::vector<std::pair<std::string, Bytes>> entries;
    for (std::size_t i = 0; i < n; ++i) entries.push_back({"dir/file" + std::to_string(i), text("x")});
    // The manifest is cut-off JSON, so the load has to fail, and the timed function aborts if it
    // succeeds.
    entries.push_back({"manifest.json", text("{")});
    const std::string path = dirs.back() + "/a.zip";
    write_file(path, zip_of(entries));
    vorn_micro::package::PackageLimits limits;
    // The largest archive has 501 entries, 500 files and the manifest, so it stays below this
    // limit.
    limits.max_entries = 100000;
    return std::function<void()>([path, limits] {
      auto loaded = vorn_micro::package::load(path, vorn_micro::Layer::User, limits);
      if (loaded.ok()) std::abort();
    });
  });
  series("sniff: GIF frames", 240, [&](std::size_t n) {
    std::vector<vorn_art::graphics::AnimationFrame> frames;
    for (std::size_t i = 0; i < n; ++i) {
      vorn_art::DecodedImage image = vorn_art::DecodedImage::blank(4, 4);
      // Sets the fourth byte of one of the 16 pixels, so neighbouring frames differ. Frame 17 uses
      // pixel 1, which is byte 7.
      image.pixels[(i % 16) * 4 + 3] = 255;
      frames.push_back({image, std::chrono::milliseconds(50)});
    }
    const Bytes gif = *vorn_art::graphics::encode_gif(frames);
    return std::function<void()>([gif] {
      // One timed run sniffs the same bytes 20 times, so a printed 2.00 ms means 0.10 ms per call.
      for (int k = 0; k < 20; ++k)
        if (!vorn_micro::image::sniff(gif, 1000000).ok()) std::abort();
    });
  });
  for (const std::string& dir : dirs) fs::remove_all(dir);
  return 0;
}
