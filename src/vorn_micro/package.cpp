/*
 * Loads micro asset packages and packs from a folder, a zip archive or embedded files, and reads
 * or decodes their images again later. load opens the path as a Source, which puts the three kinds
 * of storage behind one read call, and passes it to read_package or read_pack; read_pack calls
 * read_package for its entries. Package and image paths from the JSON go through safe_relative
 * before a Source opens them. Source::read holds each file to a byte limit, and an archive Source
 * also counts what it has unpacked so far. A loaded asset keeps its PackageLocation, from which
 * read_file opens a new Source.
 */
#include "vorn_micro/package.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include <fmt/format.h>

#include "vorn/json.h"
#include "vorn/unique_fd.h"
#include "vorn/utf8.h"
#include "vorn_art/graphics.h"
#include "vorn_micro/beneath.h"
#include "vorn_micro/builtin.h"
#include "vorn_micro/image.h"
#include "vorn_micro/name.h"
#include "vorn_micro/zip.h"

namespace vorn_micro::package {

namespace {

namespace fs = std::filesystem;
using vorn::json::Node;
using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view MANIFEST = "manifest.json";
constexpr std::string_view PACK_FILE = "pack.json";

// The result carries only the error, so the same helper serves functions that return different
// MicroResult types.
vorn::Err<MicroError> fail(MicroErrorKind kind, std::string message) {
  return vorn::err(MicroError(kind, std::move(message)));
}

bool has_control(std::string_view text) {
  char32_t c = 0;
  for (std::size_t i = 0; i < text.size();) {
    i += vorn::utf8::decode(text, i, c);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

// An empty side adds no slash: a package at the root of its source gives "manifest.json", not
// "/manifest.json", which would match no archive entry. A folder of "/" gives "/a", not "//a".
std::string join(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (name.empty()) return std::string(folder);
  std::string out(folder);
  if (out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

// The path with every link resolved; none, with errno set, when it cannot be.
std::optional<std::string> canonical(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  // Callers read errno straight after an empty result, so nothing that could change it may run in
  // between.
  if (resolved == nullptr) return std::nullopt;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

// Compares whole path segments, and both paths must already be canonical. With root "/a/pack",
// "/a/pack/x" is beneath, but "/a/pack2/x" is not, since the character after the root is "2" and
// not a slash. The root counts as beneath itself.
bool is_beneath(std::string_view root, std::string_view path) {
  if (path == root) return true;
  if (root == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > root.size() && path.substr(0, root.size()) == root && path[root.size()] == '/';
}

using Fd = vorn::UniqueFd;

MicroError too_large(std::string_view display, std::uint64_t limit) {
  return MicroError(MicroErrorKind::TooLarge, fmt::format("{} is larger than {} bytes", display, limit));
}

// At most max + 1 bytes of an open file; `expected` (its size when known)
// sizes the buffer, which grows geometrically past it.
MicroResult<Bytes> read_bounded(int fd, std::uint64_t max, std::string_view display, std::uint64_t expected) {
  // One byte more than the limit is read, so that a file of exactly max bytes can be told from a
  // longer one. With max 100 the loop stops at 101 bytes and the file is refused. UINT64_MAX stays
  // as it is because adding 1 would wrap to 0.
  const std::uint64_t cap = max == UINT64_MAX ? max : max + 1;
  // Room for one byte past the expected size lets the end of the file show up without growing the
  // buffer: 40 expected bytes give a buffer of 41. The first allocation stays within 1 MiB
  // whatever size is expected.
  Bytes out(static_cast<std::size_t>(std::clamp<std::uint64_t>(expected + 1, 1, std::min<std::uint64_t>(cap, 1 << 20))));
  std::size_t filled = 0;
  while (filled < cap) {
    // The loop runs only while filled is below cap, so doubling up to cap does make room. A read
    // into an empty range would return 0 and look like the end of the file.
    if (filled == out.size())
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(cap, std::uint64_t(out.size()) * 2)));
    const ssize_t got = ::read(fd, out.data() + filled, out.size() - filled);
    if (got < 0) {
      // A signal interrupted the call before any data arrived; the same read is tried again.
      if (errno == EINTR) continue;
      const int code = errno;
      return vorn::err(MicroError(MicroErrorKind::Io, fmt::format("{}: {}", display, os_error_text(code))));
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // Drops the unused tail first, because the limit is compared with the vector's size.
  out.resize(filled);
  if (out.size() > max) return vorn::err(too_large(display, max));
  return out;
}

}  // namespace

// Opens `relative` (link-free, below the root) beneath the root descriptor so
// that a component swapped for a link after the path was checked cannot lead
// out: openat2 with RESOLVE_BENEATH, or where the kernel lacks it, an open
// whose result is checked through /proc to lie below the root.
int detail::open_beneath(int root_fd, const std::string& root, const std::string& relative, bool& escaped) {
  // Tells the caller which failure it got: with escaped set the path led outside the root,
  // otherwise errno holds the reason. It is cleared first so that a value from an earlier call
  // cannot remain.
  escaped = false;
  // Zeroed because the kernel refuses an openat2 call whose mode is set when no file is being
  // created.
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  // Resolution may not leave root_fd at any step, neither by "..", an absolute link nor a link
  // through /proc. Links that stay beneath the root are still followed.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, root_fd, relative.c_str(), &how, sizeof how);
  if (fd >= 0) return static_cast<int>(fd);
  // EXDEV is the kernel's answer when RESOLVE_BENEATH would be broken.
  if (errno == EXDEV) {
    escaped = true;
    return -1;
  }
  // ENOSYS comes from a kernel without openat2, EPERM can come from a system call filter that does
  // not know it. Other errors concern the path itself and must not lead to the weaker plain open.
  if (errno != ENOSYS && errno != EPERM) return -1;
  const int plain = ::openat(root_fd, relative.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (plain < 0) return -1;
  char link[PATH_MAX + 1];
  const std::string proc = fmt::format("/proc/self/fd/{}", plain);
  // readlink writes no closing NUL, so the text is taken by its returned length. The link names
  // the file really opened, whatever the path means by now.
  const ssize_t n = ::readlink(proc.c_str(), link, PATH_MAX);
  // A link that cannot be read counts as an escape too, since nothing then shows where the file
  // lies.
  if (n < 0 || !is_beneath(root, std::string_view(link, static_cast<std::size_t>(n)))) {
    ::close(plain);
    escaped = true;
    return -1;
  }
  return plain;
}

namespace {

// An opened place to read package files from.
class Source {
 public:
  // Decides which of the fields below are filled; the methods switch on it before using them.
  enum class Kind { Directory, Archive, Embedded };

  static MicroResult<Source> directory(const std::string& path);
  static MicroResult<Source> archive(const std::string& path, const PackageLimits& limits);
  // Cannot fail, as nothing is opened. The span is only a view, so the table of files must outlive
  // the Source.
  static Source embedded(std::span<const builtin::EmbeddedFile> files, std::string prefix) {
    Source source(Kind::Embedded);
    source.files_ = files;
    source.prefix_ = std::move(prefix);
    return source;
  }

  Kind kind() const { return kind_; }
  const std::string& path() const { return path_; }

  bool exists(std::string_view name) const;
  // Not const, because reading from an archive uses up part of its total allowance.
  MicroResult<Bytes> read(std::string_view name, std::uint64_t max, const PackageLimits& limits);
  std::string display(std::string_view name) const;
  PackageLocation location(std::string_view prefix) const;
  // Whether `name` is a folder of the source.
  bool is_folder(std::string_view name) const;

 private:
  explicit Source(Kind kind) : kind_(kind) {}

  Kind kind_;
  // Directory: the folder as passed; Archive: the archive file.
  std::string path_;
  // Directory: its canonical path and a descriptor of it.
  std::string root_;
  // Files are opened relative to this descriptor. Being shared, it can be used by copies of the
  // Source.
  std::shared_ptr<Fd> root_fd_;
  // Archive.
  std::shared_ptr<zip::Reader> reader_;
  // Stored name -> (index, declared size).
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>, std::less<>> entries_;
  // Uncompressed bytes handed out so far, held against max_archive_total_bytes. All packages read
  // through the same archive Source share it.
  std::uint64_t taken_ = 0;
  // Embedded.
  std::span<const builtin::EmbeddedFile> files_;
  // Put before each name that is looked up, so callers use names relative to this folder.
  std::string prefix_;
};

// The root is resolved once here, because read compares it with resolved file paths; an unresolved
// root that contains a link would match none of them. The path as passed is kept beside it for
// messages and for the location.
MicroResult<Source> Source::directory(const std::string& path) {
  const std::optional<std::string> root = canonical(path);
  if (!root) return vorn::err(io_error(path, os_error_text(errno)));
  // O_PATH gives a descriptor that serves as a starting point for openat2 but not for reading the
  // folder. O_DIRECTORY makes the open fail if the path has stopped being a folder.
  const int fd = ::open(root->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return vorn::err(io_error(path, os_error_text(errno)));
  Source source(Kind::Directory);
  source.path_ = path;
  source.root_ = *root;
  source.root_fd_ = std::make_shared<Fd>(fd);
  return source;
}

// Checks every entry of the archive before any content is read, so one bad name or oversized file
// refuses the whole archive. Later lookups can then rely on entries_ holding only names that
// passed.
MicroResult<Source> Source::archive(const std::string& path, const PackageLimits& limits) {
  const std::string shown_path = shown(path);
  const std::string not_regular = fmt::format("{} is not a regular file or a directory", shown_path);
  struct stat st{};
  // Type and size are tested before the open, so that a FIFO or device is normally turned away
  // without being opened.
  if (::stat(path.c_str(), &st) != 0) return vorn::err(io_error(path, os_error_text(errno)));
  if (!S_ISREG(st.st_mode)) return fail(MicroErrorKind::Io, not_regular);
  if (static_cast<std::uint64_t>(st.st_size) > limits.max_archive_bytes)
    return vorn::err(too_large(shown_path, limits.max_archive_bytes));
  // O_NONBLOCK keeps the open from waiting if a FIFO has taken the file's place since the stat;
  // the fstat below then refuses it.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return vorn::err(io_error(path, os_error_text(errno)));
  struct stat opened{};
  if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return fail(MicroErrorKind::Io, not_regular);
  // The file opened is the one measured: a file swapped in since is measured again.
  if (static_cast<std::uint64_t>(opened.st_size) > limits.max_archive_bytes)
    return vorn::err(too_large(shown_path, limits.max_archive_bytes));
  std::string error;
  // release gives the descriptor up to the reader, so fd must not be used after this line.
  std::optional<zip::Reader> reader = zip::Reader::open(fd.release(), error);
  if (!reader) return vorn::err(io_error(path, error));
  const std::uint64_t count = reader->count();
  // Tested before the loop, so the work and memory spent on entries is bounded.
  if (count > limits.max_entries)
    return fail(MicroErrorKind::TooLarge,
                fmt::format("{} has more than {} entries", shown_path, limits.max_entries));
  Source source(Kind::Archive);
  source.path_ = path;
  std::set<std::string, std::less<>> seen;
  zip::Entry entry;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (!reader->entry(i, entry, error)) return vorn::err(io_error(path, error));
    MicroResult<std::string> name = safe_relative(entry.name);
    // The stored bytes are checked too: the conversion from CP437 turns
    // control characters into pictures that would pass.
    if (name && entry.raw_name != entry.name)
      if (MicroResult<std::string> raw = safe_relative(entry.raw_name); !raw) name = vorn::err(std::move(raw).error());
    if (!name) return fail(MicroErrorKind::UnsafePath, fmt::format("{}: {}", shown_path, name.error().message()));
    const std::string quoted_name = quoted_form(*name);
    // 0120000 is the file type of a symbolic link. A link with mode 0120777 matches, a regular
    // file with 0100644 leaves 0100000 and does not. An entry with mode 0 is not tested.
    if (entry.unix_mode != 0 && (entry.unix_mode & 0120000) == 0120000)
      return fail(MicroErrorKind::UnsafePath, fmt::format("{}: {} is a symbolic link", shown_path, quoted_name));
    if (entry.encrypted)
      return fail(MicroErrorKind::InvalidPackage, fmt::format("{}: {} is encrypted", shown_path, quoted_name));
    // This is the size the archive declares; read counts the bytes that really come out. Folder
    // entries, whose names end in a slash, are exempt.
    if (!entry.name.ends_with('/') && entry.size > limits.max_file_bytes)
      return fail(MicroErrorKind::TooLarge, fmt::format("{}: {} is larger than {} bytes", shown_path,
                                                        quoted_name, limits.max_file_bytes));
    // safe_relative has removed a closing slash, so a file "a" and a folder "a/" count as the same
    // name and clash here.
    if (!seen.insert(*name).second)
      return fail(MicroErrorKind::InvalidPackage, fmt::format("{}: {} appears twice", shown_path, quoted_name));
    // The key is the stored name with its closing slash. A lookup of "a" therefore does not find
    // the folder entry "a/", and is_folder can search by prefix.
    source.entries_.emplace(entry.name, std::pair{i, entry.size});
  }
  source.reader_ = std::make_shared<zip::Reader>(std::move(*reader));
  return source;
}

// Tells whether a file of that name is there, following links in a folder source. Whether a link
// stays inside the package is decided in read, not here.
bool Source::exists(std::string_view name) const {
  switch (kind_) {
    case Kind::Directory: {
      struct stat st{};
      return ::stat(join(path_, name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    case Kind::Archive: return entries_.find(name) != entries_.end();
    case Kind::Embedded: return builtin::find(files_, join(prefix_, name)) != nullptr;
  }
  return false;
}

bool Source::is_folder(std::string_view name) const {
  switch (kind_) {
    case Kind::Directory: {
      struct stat st{};
      return ::stat(join(path_, name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    case Kind::Archive: {
      const std::string folder = std::string(name) + "/";
      // Names are sorted, so the first one not below "dev/" starts with "dev/" if any does. An
      // archive that lists only "dev/manifest.json" thus has a folder "dev" without an entry for
      // it. The slash keeps "dev2/x" from counting.
      const auto it = entries_.lower_bound(folder);
      return it != entries_.end() && it->first.starts_with(folder);
    }
    case Kind::Embedded: return builtin::is_dir(files_, join(prefix_, name));
  }
  return false;
}

// Names a file in error messages: the joined path for a folder, "p.zip!dev/x.png" for an archive,
// "builtin:dev/x.png" for embedded files.
std::string Source::display(std::string_view name) const {
  switch (kind_) {
    case Kind::Directory: return shown(join(path_, name));
    case Kind::Archive: return fmt::format("{}!{}", shown(path_), shown(name));
    case Kind::Embedded: return "builtin:" + shown(join(prefix_, name));
  }
  return {};
}

// What a loaded asset remembers for read_file. For a folder source the package folder is joined in
// and becomes the root of the later read; an archive keeps file and prefix apart, because the file
// must be opened first.
PackageLocation Source::location(std::string_view prefix) const {
  switch (kind_) {
    case Kind::Directory: return PackageLocation::dir(join(path_, prefix));
    case Kind::Archive: return PackageLocation::archive(path_, std::string(prefix));
    case Kind::Embedded: return PackageLocation::builtin(join(prefix_, prefix));
  }
  return {};
}

// Returns the whole file, or TooLarge when it exceeds max. The name is relative to the source and
// is expected to have passed safe_relative already.
MicroResult<Bytes> Source::read(std::string_view name, std::uint64_t max, const PackageLimits& limits) {
  const std::string label = display(name);
  switch (kind_) {
    case Kind::Directory: {
      const std::string joined = join(path_, name);
      // Links are resolved up front, so a link to another file inside the root works and one that
      // leaves it gets a clear message.
      const std::optional<std::string> resolved = canonical(joined);
      if (!resolved) return vorn::err(io_error(joined, os_error_text(errno)));
      if (!is_beneath(root_, *resolved))
        return fail(MicroErrorKind::UnsafePath, fmt::format("{} links out of the package", label));
      // Cuts the root off for the open relative to root_fd_. With root "/a/pack",
      // "/a/pack/img/x.png" loses 8 characters and becomes "img/x.png". The root "/" already ends
      // in its slash, so only 1 is cut.
      const std::string relative =
          *resolved == root_ ? std::string(".") : resolved->substr(root_ == "/" ? 1 : root_.size() + 1);
      bool escaped = false;
      Fd fd(detail::open_beneath(root_fd_->get(), root_, relative, escaped));
      // Tested before the descriptor, because errno does not describe an escape.
      if (escaped) return fail(MicroErrorKind::UnsafePath, fmt::format("{} links out of the package", label));
      if (fd.get() < 0) return vorn::err(io_error(joined, os_error_text(errno)));
      struct stat st{};
      if (::fstat(fd.get(), &st) != 0) return vorn::err(io_error(joined, os_error_text(errno)));
      if (!S_ISREG(st.st_mode)) return fail(MicroErrorKind::Io, fmt::format("{} is not a file", label));
      // Refuses a large file before reading it. read_bounded counts again, since the file can grow
      // after the fstat.
      if (static_cast<std::uint64_t>(st.st_size) > max) return vorn::err(too_large(label, max));
      // Regular files ignore O_NONBLOCK; it only kept the open from waiting on a FIFO.
      return read_bounded(fd.get(), max, label, static_cast<std::uint64_t>(st.st_size));
    }
    case Kind::Embedded: {
      const builtin::EmbeddedFile* file = builtin::find(files_, join(prefix_, name));
      if (file == nullptr) return fail(MicroErrorKind::Io, fmt::format("{}: no such file", label));
      if (file->bytes.size() > max) return vorn::err(too_large(label, max));
      return Bytes(file->bytes.begin(), file->bytes.end());
    }
    case Kind::Archive: {
      const auto it = entries_.find(name);
      if (it == entries_.end())
        return fail(MicroErrorKind::Io, fmt::format("{}: {}", label, "No such file"));
      if (it->first.ends_with('/') || it->first.ends_with('\\'))
        return fail(MicroErrorKind::Io, fmt::format("{} is not a file", label));
      // Stops at 0 instead of wrapping around when the total is used up.
      const std::uint64_t remaining =
          limits.max_archive_total_bytes > taken_ ? limits.max_archive_total_bytes - taken_ : 0;
      // The tighter of the two limits applies. With a total of 100, 70 taken and max 50, 30 bytes
      // remain and the allowance is 30.
      const std::uint64_t allowance = std::min(remaining, max);
      Bytes out;
      std::string error;
      // Asks for one byte beyond the allowance, so that an entry of exactly that length passes and
      // a longer one shows. The declared size is passed along but is not what the limit rests on.
      if (!reader_->read(it->second.first, allowance == UINT64_MAX ? allowance : allowance + 1, it->second.second, out, error))
        return vorn::err(io_error(label, error));
      if (out.size() > allowance) {
        // Picks the message for the limit that was hit: in the example above 30 is below 50, so
        // the archive's total is named and not the single file's limit.
        if (remaining < max)
          return fail(MicroErrorKind::TooLarge,
                      fmt::format("{}: the archive holds more than {} bytes uncompressed", label,
                                  limits.max_archive_total_bytes));
        return vorn::err(too_large(label, max));
      }
      // Counted only after a successful read. Reading the same entry twice counts twice.
      taken_ += out.size();
      return out;
    }
  }
  return fail(MicroErrorKind::Io, label);
}

// ---- JSON field readers -------------------------------------------------

const Node* member(const Node& object, std::string_view key) {
  for (const auto& [k, v] : object.members())
    if (k == key) return &v;
  // The pointer leads into the object, so the parsed document must stay alive while it is used.
  // Null here means that the key is absent, not that its value is a JSON null.
  return nullptr;
}

// Treats a JSON null like a missing key, so "author": null is accepted for an optional field and
// reported as missing for a required one. Readers that must refuse null call member instead.
const Node* present(const Node& object, std::string_view key) {
  const Node* node = member(object, key);
  return node == nullptr || node->kind() == Node::Kind::Null ? nullptr : node;
}

// The result is certain to be an object, which the field readers need because they go through its
// members. The parser's message may quote the input, so it goes through shown.
MicroResult<Node> parse_json(const Bytes& bytes, std::string_view label) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!vorn::utf8::is_valid(text))
    return fail(MicroErrorKind::InvalidPackage, fmt::format("{}: invalid JSON: {}", label, "the text is not UTF-8"));
  vorn::VornResult<Node> parsed = vorn::json::Parser::parse(text);
  if (!parsed)
    return fail(MicroErrorKind::InvalidPackage,
                fmt::format("{}: invalid JSON: {}", label, shown(parsed.error().message())));
  if (parsed->kind() != Node::Kind::Object)
    return fail(MicroErrorKind::InvalidPackage, fmt::format("{}: not a JSON object", label));
  return std::move(parsed).value();
}

// An empty string passes; whether the content is acceptable is left to the caller's own check,
// such as MicroAsset::make for name and alt.
MicroResult<std::string> required(const Node& object, std::string_view key, std::string_view label) {
  const Node* node = present(object, key);
  if (node == nullptr) return fail(MicroErrorKind::InvalidPackage, fmt::format("{}: missing {}", label, quoted_form(key)));
  if (node->kind() != Node::Kind::String)
    return fail(MicroErrorKind::InvalidPackage, fmt::format("{}: {} must be a string", label, quoted_form(key)));
  return node->text();
}

// Three outcomes: an error for a wrong type, a success holding nothing for an absent field, and a
// success holding the text. Callers therefore test both the result and the optional inside it.
MicroResult<std::optional<std::string>> string(const Node& object, std::string_view key,
                                               std::string_view label) {
  const Node* node = present(object, key);
  if (node == nullptr) return std::optional<std::string>();
  if (node->kind() != Node::Kind::String)
    return fail(MicroErrorKind::InvalidPackage, fmt::format("{}: {} must be a string", label, quoted_form(key)));
  return std::optional<std::string>(node->text());
}

// For texts the model stores unchecked, such as version and author. Control characters are refused
// here because with_version and its neighbours do not look for them.
MicroResult<std::optional<std::string>> plain(const Node& object, std::string_view key,
                                              std::string_view label) {
  MicroResult<std::optional<std::string>> value = string(object, key, label);
  if (value && *value && has_control(**value))
    return fail(MicroErrorKind::InvalidPackage, fmt::format("{}: {} holds control characters", label, quoted_form(key)));
  return value;
}

// An absent list is an empty one. A single element that is not a string refuses the whole list, so
// nothing is skipped silently.
MicroResult<std::vector<std::string>> strings(const Node& object, std::string_view key,
                                              std::string_view label) {
  const Node* node = present(object, key);
  std::vector<std::string> out;
  if (node == nullptr) return out;
  const auto wrong = [&] {
    return fail(MicroErrorKind::InvalidPackage, fmt::format("{}: {} must be a list of strings", label, quoted_form(key)));
  };
  if (node->kind() != Node::Kind::Array) return wrong();
  out.reserve(node->elements().size());
  for (const Node& element : node->elements()) {
    if (element.kind() != Node::Kind::String) return wrong();
    out.push_back(element.text());
  }
  return out;
}

// A JSON integer 0..65535, or none (-1 for a number out of range or not an integer).
long small_integer(const Node& node) {
  const std::string& text = node.text();
  std::string_view digits = text;
  if (digits.starts_with('-')) {
    digits.remove_prefix(1);
    // "-0" is the one accepted spelling with a minus sign and goes on as 0.
    if (digits != "0") return -1;
  }
  // Five digits allow at most 99999, which fits even a 32-bit long, so the sum cannot overflow.
  // "70000" passes this test and fails the last one; "1.0" and "1e2" fail at the first character
  // that is not a digit.
  if (digits.empty() || digits.size() > 5) return -1;
  long value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value > 65535 ? -1 : value;
}

// Accepts the string form and the object form, and gives the default 2x1 when the field is absent.
// Both forms end in CellSize::make, so the same range rules apply.
MicroResult<CellSize> size(const Node& object, std::string_view label) {
  const Node* node = present(object, "size");
  if (node == nullptr) return CellSize{};
  const auto wrap = [&](MicroResult<CellSize> made) -> MicroResult<CellSize> {
    if (made) return made;
    return fail(MicroErrorKind::InvalidSize, fmt::format("{}: {}", label, made.error().message()));
  };
  if (node->kind() == Node::Kind::String) return wrap(CellSize::from_str(node->text()));
  if (node->kind() == Node::Kind::Object) {
    // The start values serve as defaults, but only rows may be left out: {"cols": 3} gives 3x1,
    // while {"rows": 1} is an error.
    long parts[2] = {0, 1};
    const char* names[2] = {"cols", "rows"};
    for (int i = 0; i < 2; ++i) {
      // member and not present, so an explicit null is refused as not being a number.
      const Node* part = member(*node, names[i]);
      if (part == nullptr && i == 1) continue;
      // A non-finite number gets past this test so that it is reported as out of range, which is
      // more exact than saying it is no number.
      if (part == nullptr || (part->kind() != Node::Kind::Number && part->kind() != Node::Kind::NonFinite))
        return fail(MicroErrorKind::InvalidSize, fmt::format("{}: size.{} must be a number", label, names[i]));
      parts[i] = part->kind() == Node::Kind::Number ? small_integer(*part) : -1;
      if (parts[i] < 0)
        return fail(MicroErrorKind::InvalidSize, fmt::format("{}: size.{} is out of range", label, names[i]));
    }
    return wrap(CellSize::make(static_cast<std::uint32_t>(parts[0]), static_cast<std::uint32_t>(parts[1])));
  }
  return fail(MicroErrorKind::InvalidSize,
              fmt::format("{}: size must be \"COLSxROWS\" or {{\"cols\": …, \"rows\": …}}", label));
}

// Stops at the first unknown key, so a misspelt field such as "alias" is reported instead of being
// ignored.
MicroStatus check_keys(const Node& object, std::span<const std::string_view> allowed, std::string_view label) {
  for (const auto& [key, value] : object.members()) {
    bool known = false;
    for (const std::string_view name : allowed) known = known || key == name;
    if (!known) return fail(MicroErrorKind::InvalidPackage, fmt::format("{}: unknown field {}", label, quoted_form(key)));
  }
  return vorn::Unit{};
}

// Callers run this before check_keys: a manifest with another schema is then reported by its
// version and not by the first field unknown here.
MicroStatus check_schema(const Node& object, std::string_view label) {
  const Node* version = member(object, "schema_version");
  if (version == nullptr) return fail(MicroErrorKind::InvalidPackage, fmt::format("{}: missing schema_version", label));
  // The number's text is compared, so only the spelling 1 matches; the string "1" fails on its
  // kind.
  if (version->kind() != Node::Kind::Number || version->text() != "1") {
    vorn::json::JsonOptions compact;
    // Without indentation the refused value stays on one line of the message, even if it is an
    // array or object.
    compact.indent = std::nullopt;
    return fail(MicroErrorKind::InvalidPackage,
                fmt::format("{}: unsupported schema_version {}; this release reads {}", label,
                            shown(vorn::json::dumps(*version, compact).text), 1));
  }
  return vorn::Unit{};
}

constexpr std::string_view MANIFEST_KEYS[] = {
    "schema_version", "name", "alt", "size", "kind", "fallback", "static",
    "animation", "frames", "aliases", "version", "license", "author"};
constexpr std::string_view PACK_KEYS[] = {"schema_version", "name", "description", "license",
                                          "author", "packages", "version"};
constexpr std::string_view FALLBACK_KEYS[] = {"emoji", "text"};

// ---- packages -----------------------------------------------------------

// An error of a model operation, labelled (an InvalidName stays as it is).
MicroError model_error(MicroError error, std::string_view label) {
  // An InvalidName error holds the bare name as its message, and callers can tell it by its kind.
  // Other kinds, such as InvalidAlt or InvalidFallback, become InvalidPackage with the manifest's
  // label in front.
  if (error.kind == MicroErrorKind::InvalidName) return error;
  return MicroError(MicroErrorKind::InvalidPackage, fmt::format("{}: {}", label, error.message()));
}

// Reads the file in full but only sniffs its format, size and frame count; decoding is left to
// decode_images. The flag animation says which role the manifest gives the file, and so which
// formats and frame counts fit.
MicroResult<ImageRef> image_ref(Source& source, std::string_view prefix, std::string_view path, bool animation,
                                const PackageLimits& limits) {
  MicroResult<std::string> checked = safe_relative(path);
  if (!checked) return vorn::err(std::move(checked).error());
  const std::string name = join(prefix, *checked);
  MicroResult<Bytes> bytes = source.read(name, limits.max_file_bytes, limits);
  if (!bytes) return vorn::err(std::move(bytes).error());
  const std::string display = source.display(name);
  MicroResult<image::Sniffed> sniffed = image::sniff(*bytes, limits.max_frames);
  if (!sniffed)
    return fail(MicroErrorKind::InvalidImage, fmt::format("{}: {}", display, sniffed.error().message()));
  if (sniffed->width > limits.max_side || sniffed->height > limits.max_side)
    return fail(MicroErrorKind::TooLarge, fmt::format("{} is {}x{} pixels; the limit is {} on each side", display,
                                                      sniffed->width, sniffed->height, limits.max_side));
  if (sniffed->frames > limits.max_frames)
    return fail(MicroErrorKind::TooLarge, fmt::format("{} has more than {} frames", display, limits.max_frames));
  // Only the plain PNG format is refused as an animation. A GIF, APNG or WebP with a single frame
  // passes.
  if (animation && sniffed->format == SniffedFormat::Png)
    return fail(MicroErrorKind::InvalidImage,
                fmt::format("{} is a still PNG; an animation is a GIF, APNG or WebP", display));
  // The frame count decides here, not the format: a GIF with one frame may be the static image.
  if (!animation && sniffed->frames >= 2)
    return fail(MicroErrorKind::InvalidImage,
                fmt::format("{} is animated; the static image and frames must be still images", display));
  ImageRef ref;
  // Stored without the package's prefix, since the asset's location holds that and read_file joins
  // the two again.
  ref.path = *checked;
  ref.format = sniffed->format;
  ref.width = sniffed->width;
  ref.height = sniffed->height;
  ref.frames = sniffed->frames;
  ref.bytes = bytes->size();
  return ref;
}

// Declares var in the surrounding scope and returns from the enclosing function, or the enclosing
// lambda, on error. It expands to more than one statement, so it needs braces under an if, and
// each name can be used once per scope.
#define VORN_MICRO_TRY(var, expr)                  \
  auto var = (expr);                               \
  if (!var) return vorn::err(std::move(var).error())

// Turns one manifest into a finished asset. Fields go through the model's checked setters, then
// the images are read and summed against the limits, and the kind is settled last because it
// depends on which images there are. The first error ends the read.
MicroResult<MicroAsset> read_package(Source& source, std::string_view prefix, Origin origin,
                                     const PackageLimits& limits) {
  const std::string manifest_name = join(prefix, MANIFEST);
  const std::string label = source.display(manifest_name);
  VORN_MICRO_TRY(bytes, source.read(manifest_name, limits.max_manifest_bytes, limits));
  VORN_MICRO_TRY(json, parse_json(*bytes, label));
  // Refers into json, which therefore has to live until the end of the function.
  const Node& object = *json;
  VORN_MICRO_TRY(schema, check_schema(object, label));
  VORN_MICRO_TRY(keys, check_keys(object, MANIFEST_KEYS, label));
  VORN_MICRO_TRY(name, required(object, "name", label));
  VORN_MICRO_TRY(alt, required(object, "alt", label));
  MicroResult<MicroAsset> asset = MicroAsset::make(*name, *alt);
  // Each step below moves the asset on, or ends the read with its error.
  const auto step = [&](MicroResult<MicroAsset> next) -> bool {
    if (next) {
      asset = std::move(next);
      return true;
    }
    asset = vorn::err(model_error(std::move(next).error(), label));
    return false;
  };
  if (!asset) return vorn::err(model_error(std::move(asset).error(), label));
  VORN_MICRO_TRY(cells, size(object, label));
  // The size goes in before the fallbacks, because they are measured against it. In the other
  // order a fallback of 4 cells in a 4x1 asset would be refused against the default of 2 columns.
  // When a step fails, asset itself holds the labelled error and is returned.
  if (!step(std::move(*asset).with_size(*cells))) return asset;
  if (const Node* fallback = present(object, "fallback")) {
    if (fallback->kind() != Node::Kind::Object)
      return fail(MicroErrorKind::InvalidPackage,
                  fmt::format("{}: fallback must be an object with \"emoji\" and/or \"text\"", label));
    VORN_MICRO_TRY(fallback_keys, check_keys(*fallback, FALLBACK_KEYS, label + ": fallback"));
    VORN_MICRO_TRY(emoji, string(*fallback, "emoji", label));
    if (*emoji && !step(std::move(*asset).with_emoji(**emoji))) return asset;
    VORN_MICRO_TRY(text, string(*fallback, "text", label));
    if (*text && !step(std::move(*asset).with_text(**text))) return asset;
  }
  VORN_MICRO_TRY(aliases, strings(object, "aliases", label));
  for (const std::string& alias : *aliases)
    if (!step(std::move(*asset).with_alias(alias))) return asset;
  VORN_MICRO_TRY(version, plain(object, "version", label));
  VORN_MICRO_TRY(license, plain(object, "license", label));
  VORN_MICRO_TRY(author, plain(object, "author", label));
  MicroAsset built = std::move(asset).value();
  if (*version) built = std::move(built).with_version(std::move(**version));
  if (*license) built = std::move(built).with_license(std::move(**license));
  if (*author) built = std::move(built).with_author(std::move(**author));

  Variants variants;
  // The static image is required even for an animated asset; only the animation and the frames may
  // be left out.
  VORN_MICRO_TRY(still_path, required(object, "static", label));
  VORN_MICRO_TRY(still, image_ref(source, prefix, *still_path, false, limits));
  variants.static_image = std::move(*still);
  VORN_MICRO_TRY(animation_path, string(object, "animation", label));
  if (*animation_path) {
    VORN_MICRO_TRY(animation, image_ref(source, prefix, **animation_path, true, limits));
    variants.animation = std::move(*animation);
  }
  VORN_MICRO_TRY(frame_paths, strings(object, "frames", label));
  // Refuses a long list before the first of its files is read.
  if (frame_paths->size() > limits.max_frames)
    return fail(MicroErrorKind::TooLarge, fmt::format("{}: more than {} frames", label, limits.max_frames));
  for (const std::string& path : *frame_paths) {
    VORN_MICRO_TRY(frame, image_ref(source, prefix, path, false, limits));
    variants.frames.push_back(std::move(*frame));
  }

  std::uint64_t frames = 0;
  std::uint64_t decoded = 0;
  for (const ImageRef* ref : variants.iter()) {
    frames += ref->frames;
    // Four bytes per pixel for each frame. An animation of 64 by 64 pixels with 10 frames adds
    // 4096 * 10 * 4 = 163840 bytes. The width is widened first so that the product is formed in 64
    // bits.
    decoded += std::uint64_t(ref->width) * ref->height * std::max<std::uint32_t>(ref->frames, 1) * 4;
  }
  // The static image is left out of the count. With 1 frame for it, 10 in the animation and 2
  // separate frames the sum is 13, and 12 is compared with the limit.
  if (frames - 1 > limits.max_frames)
    return fail(MicroErrorKind::TooLarge, fmt::format("{}: more than {} frames in all", label, limits.max_frames));
  if (decoded > limits.max_decoded_bytes)
    return fail(MicroErrorKind::TooLarge, fmt::format("{}: its images take {} bytes decoded; the limit is {}",
                                                      label, decoded, limits.max_decoded_bytes));

  VORN_MICRO_TRY(kind_text, string(object, "kind", label));
  // Without a "kind" field the images decide. A stated kind wins, so "static" may stand beside an
  // animation, while "animated" without anything to animate fails in validate below.
  AssetKind kind = (variants.animation || !variants.frames.empty()) ? AssetKind::Animated : AssetKind::Static;
  if (*kind_text) {
    MicroResult<AssetKind> parsed = asset_kind_from_str(**kind_text);
    if (!parsed) return vorn::err(model_error(std::move(parsed).error(), label));
    kind = *parsed;
  }
  // The caller has filled in pack and layer; only the source knows the place.
  origin.location = source.location(prefix);
  built = std::move(built).with_kind(kind).with_variants(std::move(variants)).with_origin(std::move(origin));
  if (MicroStatus valid = built.validate(); !valid) return vorn::err(model_error(std::move(valid).error(), label));
  return built;
}

// Errors in pack.json itself fail the whole pack. An error in a single package only moves that
// entry to the rejected list, and the others still load.
MicroResult<Pack> read_pack(Source& source, const std::optional<std::string>& pack_folder, Layer layer,
                            const PackageLimits& limits) {
  const std::string label = source.display(PACK_FILE);
  VORN_MICRO_TRY(bytes, source.read(PACK_FILE, limits.max_manifest_bytes, limits));
  VORN_MICRO_TRY(json, parse_json(*bytes, label));
  const Node& object = *json;
  VORN_MICRO_TRY(schema, check_schema(object, label));
  VORN_MICRO_TRY(keys, check_keys(object, PACK_KEYS, label));
  VORN_MICRO_TRY(name, required(object, "name", label));
  VORN_MICRO_TRY(valid_name, check_name(*name));
  VORN_MICRO_TRY(description, plain(object, "description", label));
  VORN_MICRO_TRY(license, plain(object, "license", label));
  VORN_MICRO_TRY(author, plain(object, "author", label));
  VORN_MICRO_TRY(entries, strings(object, "packages", label));
  if (entries->size() > limits.max_packages)
    return fail(MicroErrorKind::TooLarge, fmt::format("{}: more than {} packages", label, limits.max_packages));
  VORN_MICRO_TRY(version, plain(object, "version", label));

  Pack pack;
  pack.name = *name;
  pack.version = *version;
  for (const std::string& entry : *entries) {
    Origin origin;
    origin.pack = pack.name;
    origin.layer = layer;
    // The lambda gives VORN_MICRO_TRY something to return from other than read_pack; that is what
    // confines an error to its entry.
    MicroResult<MicroAsset> asset = [&]() -> MicroResult<MicroAsset> {
      VORN_MICRO_TRY(path, safe_relative(entry));
      // A folder takes precedence over an archive file. It is read through the pack's own source,
      // so for a pack in an archive the unpacked total runs on from one package to the next.
      if (source.is_folder(*path)) return read_package(source, *path, std::move(origin), limits);
      // Only a pack in a folder on disk can hold packages that are archive files; for archived and
      // embedded packs pack_folder is empty.
      if (pack_folder && source.exists(*path)) {
        const std::string joined = join(*pack_folder, *path);
        // The archive is opened by path and not through Source::read, so the check that links stay
        // inside the pack is made here.
        const std::optional<std::string> folder = canonical(*pack_folder);
        if (!folder) return vorn::err(io_error(*pack_folder, os_error_text(errno)));
        const std::optional<std::string> file = canonical(joined);
        if (!file) return vorn::err(io_error(joined, os_error_text(errno)));
        // is_beneath accepts the folder itself, which is not a file within it, so equality is
        // excluded separately.
        if (!is_beneath(*folder, *file) || *file == *folder)
          return fail(MicroErrorKind::UnsafePath, fmt::format("{} links out of the pack", shown(joined)));
        // Opens a Source of its own, with its own count of unpacked bytes.
        VORN_MICRO_TRY(archive, Source::archive(*file, limits));
        return read_package(*archive, "", std::move(origin), limits);
      }
      return fail(MicroErrorKind::Io, fmt::format("{}: no such package", source.display(*path)));
    }();
    if (asset)
      pack.assets.push_back(std::move(asset).value());
    else
      pack.rejected.emplace_back(entry, std::move(asset).error());
  }
  return pack;
}

}  // namespace

// Accepts a relative path with "/" as its separator and returns it without a closing slash. It
// looks at the text only: links on disk are dealt with by Source::read.
MicroResult<std::string> safe_relative(std::string_view path) {
  const auto unsafe = [&](std::string_view reason) {
    return fail(MicroErrorKind::UnsafePath, fmt::format("unsafe path {}: {}", quoted_form(path), reason));
  };
  if (path.empty()) return unsafe("empty");
  if (path.front() == '/') return unsafe("absolute");
  // The length 3 is given because the set contains a NUL, at which a plain literal would end.
  if (path.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos)
    return unsafe("backslashes, colons and NULs are not allowed");
  if (has_control(path)) return unsafe("control characters are not allowed");
  std::string_view body = path;
  // Removes one slash only: "img/" becomes "img", while "img//" still ends in an empty segment and
  // is refused.
  if (body.ends_with('/')) body.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = body.find('/', start);
    // Takes the text between two slashes, or the rest after the last one. For "img/../x" the
    // segments are "img" and then "..", where the loop ends with an error. A name such as "..a" is
    // an ordinary segment.
    const std::string_view segment = body.substr(start, slash == std::string_view::npos ? body.npos : slash - start);
    if (segment == "..") return unsafe("`..` leads out of the package");
    if (segment.empty() || segment == ".") return unsafe("empty or `.` segment");
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return std::string(body);
}

// The file type picks the kind of source, and the content decides between package and pack:
// manifest.json is looked for first, so a folder that holds both files loads as a package.
MicroResult<Loaded> load(const std::string& path, Layer layer, const PackageLimits& limits) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return vorn::err(io_error(path, os_error_text(errno)));
  // A link given by the caller is followed; st then describes its target. A link without a target
  // fails here with the error from stat.
  if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) return vorn::err(io_error(path, os_error_text(errno)));
  std::optional<Source> source;
  if (S_ISDIR(st.st_mode)) {
    VORN_MICRO_TRY(opened, Source::directory(path));
    source.emplace(std::move(*opened));
  } else if (S_ISREG(st.st_mode)) {
    VORN_MICRO_TRY(opened, Source::archive(path, limits));
    source.emplace(std::move(*opened));
  } else {
    return fail(MicroErrorKind::Io, fmt::format("{} is not a regular file or a directory", shown(path)));
  }
  if (source->exists(MANIFEST)) {
    Origin origin;
    origin.layer = layer;
    VORN_MICRO_TRY(asset, read_package(*source, "", std::move(origin), limits));
    return Loaded(std::move(asset).value());
  }
  if (source->exists(PACK_FILE)) {
    // Passed on only for a folder, which lets read_pack open archive files lying in it.
    const std::optional<std::string> folder =
        source->kind() == Source::Kind::Directory ? std::optional<std::string>(path) : std::nullopt;
    VORN_MICRO_TRY(pack, read_pack(*source, folder, layer, limits));
    return Loaded(std::move(pack).value());
  }
  return fail(MicroErrorKind::InvalidPackage, fmt::format("{}: no {} or {}", shown(path), MANIFEST, PACK_FILE));
}

// The path is loaded in full before its type is looked at, so a broken pack reports its own error
// and not that it is a pack.
MicroResult<MicroAsset> load_package(const std::string& path, Layer layer, const PackageLimits& limits) {
  VORN_MICRO_TRY(loaded, load(path, layer, limits));
  if (MicroAsset* asset = std::get_if<MicroAsset>(&*loaded)) return std::move(*asset);
  return fail(MicroErrorKind::InvalidPackage, fmt::format("{} is a pack, not a package", shown(path)));
}

MicroResult<Pack> load_pack(const std::string& path, Layer layer, const PackageLimits& limits) {
  VORN_MICRO_TRY(loaded, load(path, layer, limits));
  if (Pack* pack = std::get_if<Pack>(&*loaded)) return std::move(*pack);
  return fail(MicroErrorKind::InvalidPackage, fmt::format("{} is a package, not a pack", shown(path)));
}

MicroResult<Pack> load_embedded_pack(std::string_view prefix, Layer layer, const PackageLimits& limits) {
  return load_embedded_pack(builtin::builtin_files(), prefix, layer, limits);
}

// The prefix becomes the root of the source, so pack.json is looked up directly under it. Without
// a pack folder, the entries must be folders among the embedded files.
MicroResult<Pack> load_embedded_pack(std::span<const builtin::EmbeddedFile> files, std::string_view prefix,
                                     Layer layer, const PackageLimits& limits) {
  Source source = Source::embedded(files, std::string(prefix));
  return read_pack(source, std::nullopt, layer, limits);
}

// Reads against the files built into the program; the overload below takes another table of files.
MicroResult<std::vector<std::uint8_t>> read_file(const PackageLocation& location, std::string_view path,
                                                 const PackageLimits& limits) {
  return read_file(builtin::builtin_files(), location, path, limits);
}

MicroResult<std::vector<std::uint8_t>> read_file(std::span<const builtin::EmbeddedFile> files,
                                                 const PackageLocation& location, std::string_view path,
                                                 const PackageLimits& limits) {
  // The path is checked again, because it comes from the caller and need not be one that image_ref
  // stored.
  VORN_MICRO_TRY(checked, safe_relative(path));
  switch (location.kind) {
    case PackageLocation::Kind::Dir: {
      // The package folder, not the pack's folder, is the root here, so a file must lie beneath
      // the package itself.
      VORN_MICRO_TRY(source, Source::directory(location.path));
      return source->read(*checked, limits.max_file_bytes, limits);
    }
    case PackageLocation::Kind::Builtin: {
      Source source = Source::embedded(files, location.prefix);
      return source.read(*checked, limits.max_file_bytes, limits);
    }
    case PackageLocation::Kind::Archive: {
      // Opens the archive anew and checks all its entries again, and the unpacked total starts
      // from 0, so each call stands alone.
      VORN_MICRO_TRY(source, Source::archive(location.path, limits));
      return source->read(join(location.prefix, *checked), limits.max_file_bytes, limits);
    }
  }
  return fail(MicroErrorKind::Io, "unknown package location");
}

// Decodes the images one after another and throws the pixels away; only the first failure is
// reported. The limits on bytes and frames apply to each image by itself. Files are read again
// from the location, so a package changed or removed since loading fails here.
MicroStatus decode_images(const MicroAsset& asset, const PackageLimits& limits) {
  const std::optional<PackageLocation>& location = asset.origin().location;
  // An asset built in code without a location has no files to read, and that counts as success.
  if (!location) return vorn::Unit{};
  for (const ImageRef* ref : asset.variants().iter()) {
    MicroResult<std::vector<std::uint8_t>> bytes = read_file(*location, ref->path, limits);
    if (!bytes) return vorn::err(std::move(bytes).error());
    vorn_art::graphics::DecodeLimits decode_limits;
    decode_limits.max_bytes = limits.max_decoded_bytes;
    decode_limits.max_frames = limits.max_frames;
    auto decoded = vorn_art::graphics::decode_animation(*bytes, decode_limits);
    // A decoder that succeeds without giving a frame is treated as a failure, with "no frames" as
    // the reason.
    if (decoded && !decoded.value().empty()) continue;
    const std::string inside = location->prefix.empty() ? ref->path : location->prefix + "/" + ref->path;
    // For an archive the file is named "p.zip!dev/branch/x.png". An embedded location has an empty
    // path, so join gives just the image's own path.
    const std::string file = location->kind == PackageLocation::Kind::Archive ? location->path + "!" + inside
                                                                               : join(location->path, ref->path);
    const std::string reason = decoded ? std::string("no frames") : decoded.error().message;
    return fail(MicroErrorKind::InvalidImage,
                fmt::format("{}: the image cannot be decoded ({})", shown(file), shown(reason)));
  }
  return vorn::Unit{};
}

#undef VORN_MICRO_TRY

}  // namespace vorn_micro::package
