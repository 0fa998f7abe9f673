// Terminal art: Sixel of a 1920x1080 picture at 200 columns beside libsixel's
// img2sixel on the same PNG (when installed; it only serves as a peer for
// timing), half blocks of the same picture at 200 columns, and the scaling of
// the decode and art path over 1x, 10x and 100x pixels (PNG decode, then
// half blocks at 80 columns) and of the image diff and its highlight of many
// regions, with the growth per 10x (near 10x is linear).
//
//   cmake -B build -G Ninja -DVORN_BUILD_BENCH=ON && ninja -C build art_bench
//   build/art_bench
//
// Own main: the best of several runs, process CPU time beside wall time (the
// peer's CPU time is its own, from the child's resource usage).
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "test_support.h"
#include "vorn/console.h"
#include "vorn_art/block.h"
#include "vorn_art/codec.h"
#include "vorn_art/imagediff.h"
#include "vorn_art/sixel.h"

namespace {

using vorn_bench::best_of;
using vorn_bench::clock_of;
using vorn_bench::Timing;

double child_cpu() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Best of `runs` of a shell command: wall time and the child's CPU time.
Timing peer_best_of(int runs, const std::string& command) {
  Timing t;
  for (int i = 0; i < runs; ++i) {
    const double w0 = clock_of(CLOCK_MONOTONIC), c0 = child_cpu();
    if (std::system(command.c_str()) != 0) return Timing{};
    t.cpu = std::min(t.cpu, child_cpu() - c0);
    t.wall = std::min(t.wall, clock_of(CLOCK_MONOTONIC) - w0);
  }
  return t;
}

// A picture with smooth gradients, shapes and a little noise, like a photo.
vorn_art::DecodedImage picture(std::uint32_t w, std::uint32_t h) {
  vorn_art::DecodedImage image = vorn_art::DecodedImage::blank(w, h, vorn_art::PixelLayout::Rgb8);
  std::uint32_t noise = 12345;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      noise = noise * 1103515245u + 12345u;
      const double u = double(x) / w, v = double(y) / h;
      double r = 40 + 160 * v, g = 90 + 120 * u * v, b = 210 - 150 * v;
      const double dx = u - 0.7, dy = v - 0.3;
      if (dx * dx + dy * dy < 0.02) r = 250, g = 210, b = 60;
      if (v > 0.7 + 0.08 * std::sin(u * 12)) r = 30 + 40 * u, g = 90 + 60 * v, b = 35;
      const double n = int((noise >> 16) & 15) - 7;
      std::uint8_t* p = &image.pixels[(std::size_t{y} * w + x) * 3];
      p[0] = static_cast<std::uint8_t>(std::clamp(r + n, 0.0, 255.0));
      p[1] = static_cast<std::uint8_t>(std::clamp(g + n, 0.0, 255.0));
      p[2] = static_cast<std::uint8_t>(std::clamp(b + n, 0.0, 255.0));
    }
  }
  return image;
}

void print(const char* what, const Timing& t) { std::printf("  %-44s cpu %8.1f ms  wall %8.1f ms\n", what, t.cpu * 1e3, t.wall * 1e3); }

}  // namespace

int main() {
  const auto png = vorn_art::codec::encode_png(picture(1920, 1080)).value();
  const std::string path = "/tmp/vorn_art_bench_1920x1080.png";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  const vorn::Console console = vorn::testing::detached_console(200, vorn::ColorSystem::Truecolor);

  std::printf("Sixel of a 1920x1080 picture at 200 columns (1600x900 pixels, 256 colours), decode included\n");
  std::size_t ours_bytes = 0;
  const Timing ours = best_of(3, [&] {
    auto image = vorn_art::codec::decode(png);
    vorn_art::sixel::SixelArt art(std::move(image.value()));
    ours_bytes = art.encode(200)->size();
    return ours_bytes;
  });
  print("vorn_art SixelArt::encode", ours);
  std::printf("  (%zu bytes of Sixel)\n", ours_bytes);
  if (std::system("command -v img2sixel >/dev/null 2>&1") == 0) {
    const Timing peer = peer_best_of(3, "img2sixel -w 1600 -h 900 " + path + " > /dev/null");
    print("img2sixel -w 1600 -h 900", peer);
    std::printf("  ratio ours / img2sixel: cpu %.2f, wall %.2f\n", ours.cpu / peer.cpu, ours.wall / peer.wall);
  } else {
    std::printf("  img2sixel is not installed: no peer figure\n");
  }

  std::printf("Half blocks of the same picture at 200 columns, decode included\n");
  const Timing blocks = best_of(3, [&] {
    auto image = vorn_art::codec::decode(png);
    vorn_art::block::BlockArt art(std::move(image.value()));
    return console.render_to_string(art).size();
  });
  print("vorn_art BlockArt to text", blocks);

  std::printf("Decode and half blocks at 80 columns over 1x, 10x, 100x pixels\n");
  double previous = 0;
  for (std::uint32_t side : {192u, 607u, 1920u}) {
    const auto bytes = vorn_art::codec::encode_png(picture(side, side * 9 / 16)).value();
    const vorn::Console narrow = vorn::testing::detached_console(80, vorn::ColorSystem::Truecolor);
    const Timing t = best_of(5, [&] {
      auto image = vorn_art::codec::decode(bytes);
      vorn_art::block::BlockArt art(std::move(image.value()));
      return narrow.render_to_string(art).size();
    });
    char label[64];
    std::snprintf(label, sizeof label, "%u x %u pixels", side, side * 9 / 16);
    print(label, t);
    if (previous > 0) std::printf("    growth per 10x (cpu): %.1fx\n", t.cpu / previous);
    previous = t.cpu;
  }

  std::printf("Image diff (default settings) over 1x, 10x, 100x pixels\n");
  previous = 0;
  for (std::uint32_t side : {192u, 607u, 1920u}) {
    const vorn_art::DecodedImage a = picture(side, side * 9 / 16);
    vorn_art::DecodedImage b = a;
    for (std::size_t i = 0; i < b.pixels.size() / 3; i += 7) b.pixels[i * 3] = 255;
    const Timing t = best_of(3, [&] { return vorn_art::imagediff::diff(a, b, {})->regions.size() + 1; });
    char label[64];
    std::snprintf(label, sizeof label, "%u x %u pixels", side, side * 9 / 16);
    print(label, t);
    if (previous > 0) std::printf("    growth per 10x (cpu): %.1fx\n", t.cpu / previous);
    previous = t.cpu;
  }

  // A checkerboard's every dot a region of its own: the highlight's boxes.
  std::printf("Image diff highlight of a region per dot of a checkerboard over 1x, 10x, 100x pixels\n");
  previous = 0;
  for (std::uint32_t side : {160u, 506u, 1600u}) {
    vorn_art::imagediff::DiffReport report;
    report.width = report.height = side;
    for (std::uint32_t y = 0; y < side; ++y)
      for (std::uint32_t x = y & 1; x < side; x += 2) report.regions.push_back({1, x, y, 1, 1});
    const vorn_art::DecodedImage board = picture(side, side);
    const Timing t = best_of(3, [&] { return report.highlight(board)->pixels.size(); });
    char label[64];
    std::snprintf(label, sizeof label, "%u x %u pixels", side, side);
    print(label, t);
    if (previous > 0) std::printf("    growth per 10x (cpu): %.1fx\n", t.cpu / previous);
    previous = t.cpu;
  }
  return 0;
}
