// The package reader over ZIP archives: screening (entry count, names, link
// modes, encryption, declared sizes, duplicates), bounded entry reads under the
// shared budget, manifests, packs and sniffing. No crash; an accepted package
// or pack member keeps its images inside itself and inside the limits, and
// each image reads again through its location within the file limit; every
// refusal has an inert message.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "micro_fuzz_check.h"
#include "vorn_micro/package.h"

namespace {

// One scratch file per process, rewritten for every input and removed at
// exit (the path is never freed, so the exit handler can still read it).
const std::string& scratch() {
  static const std::string* path = [] {
    auto* made = new std::string("/tmp/vorn_micro_fuzz_XXXXXX");
    const int fd = ::mkstemp(made->data());
    if (fd >= 0) ::close(fd);
    return made;
  }();
  static const bool removed_at_exit = std::atexit([] { ::unlink(path->c_str()); }) == 0;
  (void)removed_at_exit;
  return *path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorn_micro;
  const std::string& path = scratch();
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) return 0;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  const package::PackageLimits limits = fuzz::small_limits();
  auto loaded = package::load(path, Layer::User, limits);
  if (!loaded) {
    fuzz::check_error(loaded.error());
    return 0;
  }
  const auto check_readable = [&](const MicroAsset& asset) {
    fuzz::check_asset(asset, limits);
    FUZZ_CHECK(asset.origin().location.has_value());
    const PackageLocation& location = *asset.origin().location;
    FUZZ_CHECK(location.kind == PackageLocation::Kind::Archive && location.path == path);
    for (const ImageRef* ref : asset.variants().iter()) {
      auto bytes = package::read_file(location, ref->path, limits);
      if (bytes) FUZZ_CHECK(bytes->size() <= limits.max_file_bytes);
      else fuzz::check_error(bytes.error());
    }
  };
  if (const MicroAsset* asset = std::get_if<MicroAsset>(&*loaded)) {
    check_readable(*asset);
  } else {
    const package::Pack& pack = std::get<package::Pack>(*loaded);
    FUZZ_CHECK(pack.assets.size() + pack.rejected.size() <= limits.max_packages);
    for (const MicroAsset& asset : pack.assets) check_readable(asset);
    for (const auto& [entry, error] : pack.rejected) fuzz::check_error(error);
  }
  return 0;
}
