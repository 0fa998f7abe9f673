/*
 * Builds a package's files in memory, writes them out as a folder or an archive, and returns the
 * asset as the reader loads it back. The description is checked and the manifest and images are
 * encoded before the disk is touched, so a bad description leaves nothing behind. Once the
 * destination has been created, an error ends with its removal; before that, errors return
 * directly and leave whatever is at that path alone.
 */
#include "vorn_micro/create.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "vorn/json.h"
#include "vorn/utf8.h"
#include "vorn_art/graphics.h"
#include "vorn_micro/package.h"
#include "vorn_micro/pipeline.h"
#include "vorn_micro/zip.h"

namespace vorn_micro::create {

namespace {

namespace fs = std::filesystem;
using vorn::json::Node;

// Works on code points, not bytes, because the values 0x80 to 0x9F also occur inside ordinary
// UTF-8 characters: "É" is C3 89 and has to pass, while U+0089 does not. Tabs and line breaks
// count as controls too.
bool holds_controls(std::string_view text) {
  char32_t c = 0;
  for (std::size_t i = 0; i < text.size();) {
    i += vorn::utf8::decode(text, i, c);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

vorn::Err<MicroError> io_fail(std::string message) { return vorn::err(MicroError(MicroErrorKind::Io, std::move(message))); }

// Writes all of `bytes` to `fd`; the errno value on a failure, else 0.
int write_all(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Deletes whatever stands at the path, folder contents included, so it may be called only after
// this run has created the output. Its own error is dropped so that the caller reports the first
// failure.
void remove_output(const std::string& destination) {
  std::error_code ignored;
  fs::remove_all(destination, ignored);
}

}  // namespace

Node PackageSpec::manifest(const pipeline::Processed& processed) const {
  // The same threshold as in package_files, which adds animation.gif for two or more frames. The
  // two must agree, or the manifest would name a file that is not written.
  const bool animated = processed.frames.size() >= 2;
  Node::Object members;
  members.emplace_back("schema_version", Node::number("1"));
  members.emplace_back("name", Node::string(name));
  members.emplace_back("alt", Node::string(std::string(vorn::utf8::trim_unicode_space(alt))));
  members.emplace_back("size", Node::string(processed.size.display()));
  members.emplace_back("kind", Node::string(animated ? "animated" : "static"));
  if (emoji || text) {
    Node::Object fallback;
    if (emoji) fallback.emplace_back("emoji", Node::string(*emoji));
    if (text) fallback.emplace_back("text", Node::string(*text));
    members.emplace_back("fallback", Node::object(std::move(fallback)));
  }
  members.emplace_back("static", Node::string("static.png"));
  if (animated) members.emplace_back("animation", Node::string("animation.gif"));
  if (!aliases.empty()) {
    Node::Array list;
    for (const std::string& alias : aliases) list.push_back(Node::string(alias));
    members.emplace_back("aliases", Node::array(std::move(list)));
  }
  if (version) members.emplace_back("version", Node::string(*version));
  if (license) members.emplace_back("license", Node::string(*license));
  if (author) members.emplace_back("author", Node::string(*author));
  return Node::object(std::move(members));
}

MicroResult<std::vector<PackageFile>> package_files(const PackageSpec& spec, const pipeline::Processed& processed) {
  // The description checked as the reader will check it.
  MicroResult<MicroAsset> asset = MicroAsset::make(spec.name, spec.alt);
  // Each step runs if those before it succeeded, so the first error is the one returned.
  if (asset) asset = std::move(*asset).with_size(processed.size);
  if (asset && spec.emoji) asset = std::move(*asset).with_emoji(*spec.emoji);
  if (asset && spec.text) asset = std::move(*asset).with_text(*spec.text);
  for (const std::string& alias : spec.aliases)
    if (asset) asset = std::move(*asset).with_alias(alias);
  if (!asset) return vorn::err(std::move(asset).error());
  // These three are not part of the asset built above, so they get their own test here.
  const std::pair<const char*, const std::optional<std::string>*> free_texts[] = {
      {"version", &spec.version}, {"license", &spec.license}, {"author", &spec.author}};
  for (const auto& [key, value] : free_texts)
    if (*value && holds_controls(**value))
      return vorn::err(MicroError(MicroErrorKind::InvalidPackage, fmt::format("the {} holds control characters", key)));
  // Has to come before the use of front() below, which is undefined on an empty list.
  if (processed.frames.empty())
    return vorn::err(MicroError(MicroErrorKind::InvalidImage, "cannot encode a PNG"));

  vorn::json::JsonOptions options;
  options.indent = std::string("  ");
  const std::string manifest = vorn::json::dumps(spec.manifest(processed), options).text;
  std::vector<PackageFile> files;
  files.emplace_back("manifest.json", std::vector<std::uint8_t>(manifest.begin(), manifest.end()));
  std::optional<std::vector<std::uint8_t>> png = vorn_art::graphics::encode_png(processed.frames.front().image);
  if (!png) return vorn::err(MicroError(MicroErrorKind::InvalidImage, "cannot encode a PNG"));
  files.emplace_back("static.png", std::move(*png));
  if (processed.frames.size() >= 2) {
    std::optional<std::vector<std::uint8_t>> gif = vorn_art::graphics::encode_gif(processed.frames);
    if (!gif) return vorn::err(MicroError(MicroErrorKind::InvalidImage, "cannot encode a GIF"));
    files.emplace_back("animation.gif", std::move(*gif));
  }
  return files;
}

std::string package_path(const std::string& folder, std::string_view name, bool archive) {
  std::string file(name);
  // "team/ok" written as an archive becomes "team.ok.vornmicro": one entry directly in the folder,
  // with no subfolder for the namespace.
  for (char& c : file)
    if (c == '/') c = '.';
  if (archive) file += ".vornmicro";
  return (fs::path(folder) / file).string();
}

MicroResult<MicroAsset> write_package(const std::string& destination, const PackageSpec& spec,
                                      const pipeline::Processed& processed, bool archive) {
  MicroResult<std::vector<PackageFile>> files = package_files(spec, processed);
  if (!files) return vorn::err(std::move(files).error());
  const std::string shown_destination = shown(destination);
  const std::string exists = fmt::format("{} already exists", shown_destination);
  struct stat st{};
  // lstat counts a dangling link as existing too. This is the early answer; something that appears
  // afterwards is caught by O_EXCL or mkdir, which report EEXIST.
  if (::lstat(destination.c_str(), &st) == 0) return io_fail(exists);

  const fs::path parent = fs::path(destination).parent_path();
  if (!parent.empty()) {
    std::error_code error;
    // Parents made here stay when a later step fails, as the cleanup removes just the destination.
    fs::create_directories(parent, error);
    if (error) return vorn::err(io_error(parent.string(), os_error_text(error.value())));
  }

  std::optional<MicroError> failure;
  if (archive) {
    std::string zip_error;
    std::optional<std::vector<std::uint8_t>> bytes = zip::write(*files, zip::dos_epoch(), zip_error);
    const int fd = ::open(destination.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    // Returns instead of setting `failure`: nothing was created by this call, and the cleanup
    // below would delete what someone else put there.
    if (fd < 0) {
      if (errno == EEXIST) return io_fail(exists);
      return vorn::err(io_error(destination, os_error_text(errno)));
    }
    if (!bytes) {
      failure = io_error(destination, zip_error);
    } else if (const int code = write_all(fd, *bytes); code != 0) {
      failure = io_error(destination, os_error_text(code));
    }
    // The descriptor is closed after a failed write as well, and the earlier error is kept over
    // the one from close.
    if (::close(fd) != 0 && !failure) failure = io_error(destination, os_error_text(errno));
  } else {
    if (::mkdir(destination.c_str(), 0777) != 0) {
      if (errno == EEXIST) return io_fail(exists);
      return vorn::err(io_error(destination, os_error_text(errno)));
    }
    for (const auto& [name, bytes] : *files) {
      const std::string path = (fs::path(destination) / name).string();
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (fd < 0) {
        failure = io_error(path, os_error_text(errno));
        break;
      }
      const int code = write_all(fd, bytes);
      // close runs even when the write failed, and its errno is saved at once; the write's error
      // is the one reported if both fail.
      const int closed = ::close(fd) != 0 ? errno : 0;
      if (code != 0 || closed != 0) {
        failure = io_error(path, os_error_text(code != 0 ? code : closed));
        break;
      }
    }
  }
  if (failure) {
    remove_output(destination);
    return vorn::err(std::move(*failure));
  }
  // The reader has the last word, under its default limits: a package it refuses is removed, and
  // its error is what the caller gets.
  MicroResult<MicroAsset> loaded = package::load_package(destination, Layer::User, package::PackageLimits{});
  if (!loaded) remove_output(destination);
  return loaded;
}

}  // namespace vorn_micro::create
