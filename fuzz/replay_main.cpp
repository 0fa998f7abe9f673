// Replays a fuzz harness over files: `fuzz_replay NAME DIR...` hands every file
// of every directory named (a seed corpus, saved crash inputs; missing
// directories are skipped) to harness NAME's LLVMFuzzerTestOneInput once, in
// name order. The ordinary build links every harness with this instead of
// libFuzzer, and ctest runs it once per harness.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "replay_harnesses.h"

int main(int argc, char** argv) {
  const vorn_fuzz::Harness* harness = vorn_fuzz::harnesses;
  while (harness->name != nullptr && (argc < 2 || std::strcmp(harness->name, argv[1]) != 0)) ++harness;
  if (harness->name == nullptr) {
    std::fprintf(stderr, "usage: fuzz_replay HARNESS [DIR...]; harnesses:");
    for (const auto* h = vorn_fuzz::harnesses; h->name != nullptr; ++h) std::fprintf(stderr, " %s", h->name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  std::size_t replayed = 0;
  for (int i = 2; i < argc; ++i) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(argv[i], ec)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
      std::ifstream in(path, std::ios::binary);
      const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      harness->run(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
      ++replayed;
    }
  }
  std::printf("replayed %zu inputs\n", replayed);
  return 0;
}
