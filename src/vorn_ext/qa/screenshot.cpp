/*
 * Renders a component at every combination of a size and color matrix and compares the results
 * with approved text files on disk. Screenshot::capture produces Shots, and Approvals::check turns
 * each into file contents and reads its approved file. Equal shots count as matched; the others
 * are written either over the approved file or to a pending ".new" file beside it, depending on
 * the approve flag. The resulting Outcome is shown as text with diffs or as JSON. Below the store,
 * files are reached through folder descriptors, and the paths passed along serve the error
 * messages.
 */
#include "vorn_ext/qa/screenshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "vorn/color.h"
#include "vorn/json.h"
#include "vorn/unique_fd.h"
#include "vorn/utf8.h"
#include "vorn_ext/diff/assert.h"
#include "vorn_ext/diff/view.h"
#include "vorn_ext/qa/helpers.h"
#include "vorn_ext/sanitize.h"
#include "vorn_ext/target.h"
#include "vorn_ext/theme.h"
#include "vorn/hex_digit.h"

namespace vorn_ext::qa::screenshot {
namespace {

using vorn::json::Node;

// Callers branch on the stored code, for example to treat ENOENT as "not there yet", so it must be
// the errno of the failed call.
FsError os_error(const std::filesystem::path& path, int code) {
  return FsError{path, code, fmt::format("{} (os error {})", std::strerror(code), code)};
}

using Fd = vorn::UniqueFd;

// The two characters after "\x" read as a hexadecimal number (an optional
// leading "+"), when they are one.
std::optional<char32_t> hex_escape(std::string_view digits) {
  // Needs at least one character and looks at no more than two. "1b" gives 27, "+a" gives 10, a
  // single "7" at the end of the text gives 7, and "+" alone gives no value.
  std::size_t i = 0;
  char32_t first = 0;
  std::size_t n = vorn::utf8::decode(digits, 0, first);
  std::vector<char32_t> chars{first};
  if (n < digits.size()) {
    char32_t second = 0;
    vorn::utf8::decode(digits, n, second);
    chars.push_back(second);
  }
  if (chars[0] == '+') i = 1;
  if (i >= chars.size()) return std::nullopt;
  std::uint32_t value = 0;
  for (; i < chars.size(); ++i) {
    const int v = vorn::hex_digit(chars[i]);
    if (v < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(v);
  }
  return static_cast<char32_t>(value);
}

// Byte length of the next `count` characters of `text` from `pos`.
std::size_t chars_bytes(std::string_view text, std::size_t pos, std::size_t count) {
  // Counting characters instead of bytes keeps a multi-byte one whole: two characters of "é1z"
  // take three bytes. The count falls short when the text ends early.
  std::size_t end = pos;
  for (std::size_t k = 0; k < count && end < text.size(); ++k) {
    char32_t c = 0;
    end += vorn::utf8::decode(text, end, c);
  }
  return end - pos;
}

// Undoes the escapes of encode and leaves unknown ones as they are, so a hand-edited file still
// decodes to something the diff can show.
std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // A lone backslash at the very end has nothing to escape and is kept.
    if (c != '\\' || i + 1 >= text.size()) {
      out.push_back(c);
      ++i;
      continue;
    }
    const char next = text[i + 1];
    // Taking the pair in one step keeps escaped backslashes apart from real escapes: the file text
    // \\e becomes the two characters \e, not an ESC.
    if (next == '\\') {
      out.push_back('\\');
      i += 2;
    } else if (next == 'e') {
      out.push_back('\x1b');
      i += 2;
    } else if (next == 'x') {
      const std::size_t len = chars_bytes(text, i + 2, 2);
      const std::string_view digits = text.substr(i + 2, len);
      const std::optional<char32_t> value = digits.empty() ? std::nullopt : hex_escape(digits);
      if (value) {
        vorn::utf8::append(out, *value);
      } else {
        // A malformed escape such as \xzz is copied unchanged, together with the characters
        // examined.
        out.append(text.substr(i, 2 + len));
      }
      i += 2 + len;
    } else {
      // Just the backslash is copied; the character after it goes through the loop on its own.
      out.push_back('\\');
      ++i;
    }
  }
  return out;
}

// Opens (with `create`, first makes) the folder `name` below `parent`, never
// through a symbolic link.
vorn::Result<Fd, FsError> open_folder(int parent, const std::string& name, bool create,
                                      const std::filesystem::path& shown) {
  // EEXIST is fine, since another process may have made the folder first. The open below then
  // confirms that it really is a directory.
  if (create && ::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
    return vorn::err(os_error(shown, errno));
  }
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return vorn::err(os_error(shown, errno));
  return Fd(fd);
}

// The store path itself may run through symbolic links, unlike the folders and files below it. An
// empty path means the current directory.
vorn::Result<Fd, FsError> open_store(const std::filesystem::path& dir, bool create) {
  if (create) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return vorn::err(os_error(dir, ec.value()));
  }
  const std::string path = dir.empty() ? std::string(".") : dir.string();
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return vorn::err(os_error(dir, errno));
  return Fd(fd);
}

// The contents of `file` in `folder`; no value when it does not exist.
vorn::Result<std::optional<std::string>, FsError> read_file(int folder, const std::string& file,
                                                            const std::filesystem::path& shown) {
  const Fd fd(::openat(folder, file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return std::optional<std::string>();
    return vorn::err(os_error(shown, errno));
  }
  std::string out;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return vorn::err(os_error(shown, errno));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  // There is no system error to report here, so the code is 0.
  if (!vorn::utf8::is_valid(out)) {
    return vorn::err(FsError{shown, 0, "stream did not contain valid UTF-8"});
  }
  return std::optional<std::string>(std::move(out));
}

// Writes `file` in `folder` whole or not at all: the contents go to a fresh
// file beside it, which is then renamed over it. Another process reading the
// file (a parallel test worker checking the same store) sees the old contents
// or the new ones, never a part; a write that fails (a full disk, a killed
// process) leaves the old file as it was. A `file` that is a symbolic link is
// refused, as opening it without following links would refuse it.
vorn::Result<vorn::Unit, FsError> write_file(int folder, const std::string& file,
                                             std::string_view contents,
                                             const std::filesystem::path& shown) {
  struct stat existing {};
  // The rename at the end would replace a link instead of failing on it, so links have to be
  // detected up front.
  if (::fstatat(folder, file.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(existing.st_mode)) {
    return vorn::err(os_error(shown, ELOOP));
  }
  // Together with the process id this separates the temporary names of threads and of parallel
  // processes.
  static std::atomic<unsigned> counter{0};
  std::string temp;
  Fd fd;
  // O_EXCL refuses a name left behind by an earlier process with the same id. Each try takes the
  // next counter value, and after 101 tries the error is returned.
  for (int attempt = 0;; ++attempt) {
    temp = fmt::format(".vorn-{}-{}.tmp", ::getpid(), counter.fetch_add(1, std::memory_order_relaxed));
    fd = Fd(::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd || errno != EEXIST || attempt >= 100) break;
  }
  if (!fd) return vorn::err(os_error(shown, errno));
  // The code is passed by value, so errno is read before the close and the unlink can change it.
  auto fail = [&](int code) {
    fd.reset();
    ::unlinkat(folder, temp.c_str(), 0);
    return vorn::err(os_error(shown, code));
  };
  std::size_t done = 0;
  while (done < contents.size()) {
    // write may accept only part of the data, so the loop carries on from the bytes already done.
    const ssize_t n = ::write(fd.get(), contents.data() + done, contents.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // Some write errors show up first at close, so it is checked before the rename. release() gives
  // up ownership, which keeps the descriptor from being closed a second time.
  if (::close(fd.release()) != 0 && errno != EINTR) return fail(errno);
  // Both names lie in the same folder, hence on one file system, where rename replaces the target
  // in a single step.
  if (::renameat(folder, temp.c_str(), folder, file.c_str()) != 0) return fail(errno);
  return vorn::Unit{};
}

// A file that is already gone counts as success, so callers can clear a pending file without
// checking for it.
vorn::Result<vorn::Unit, FsError> remove_at(int folder, const std::string& file,
                                            const std::filesystem::path& shown) {
  if (::unlinkat(folder, file.c_str(), 0) != 0 && errno != ENOENT) {
    return vorn::err(os_error(shown, errno));
  }
  return vorn::Unit{};
}

// No value stands for output without color.
std::optional<vorn::ColorSystem> color_system(ColorDepth depth) {
  switch (depth) {
    case ColorDepth::None: return std::nullopt;
    case ColorDepth::Ansi16: return vorn::ColorSystem::Standard;
    case ColorDepth::Ansi256: return vorn::ColorSystem::EightBit;
    case ColorDepth::TrueColor: break;
  }
  return vorn::ColorSystem::Truecolor;
}

Node string_list(const std::vector<std::string>& items) {
  Node::Array out;
  for (const std::string& s : items) out.push_back(Node::string(s));
  return Node::array(std::move(out));
}

}  // namespace

// These names become part of the shot key and so of the file name; changing one would leave
// existing approved files unfound.
std::string_view depth_key_name(ColorDepth depth) {
  switch (depth) {
    case ColorDepth::None: return "none";
    case ColorDepth::Ansi16: return "ansi16";
    case ColorDepth::Ansi256: return "ansi256";
    case ColorDepth::TrueColor: break;
  }
  return "truecolor";
}

// Used for the "color" entry of the JSON form, not for keys: Ansi16 is "16" here but "ansi16" in a
// key.
std::string_view depth_display_name(ColorDepth depth) {
  switch (depth) {
    case ColorDepth::None: return "none";
    case ColorDepth::Ansi16: return "16";
    case ColorDepth::Ansi256: return "256";
    case ColorDepth::TrueColor: break;
  }
  return "truecolor";
}

// Escaped files stay readable line by line: real line breaks are kept, ESC [31m is written \e[31m
// and a tab \x09. Bytes from 0x80 up pass unchanged, so UTF-8 text survives. One line break is
// added at the end even if the text is empty or already ends in one; decode takes off exactly one.
std::string encode(Encoding encoding, std::string_view text) {
  std::string out;
  if (encoding == Encoding::Plain) {
    out.reserve(text.size() + 1);
    out.append(text);
  } else {
    out.reserve(text.size() + text.size() / 8 + 1);
    for (const char ch : text) {
      const auto c = static_cast<unsigned char>(ch);
      if (c == '\n') {
        out.push_back('\n');
      } else if (c == 0x1b) {
        out += "\\e";
      } else if (c == '\\') {
        // Without doubling, a literal \e in the text would be read back as an ESC.
        out += "\\\\";
      } else if (c < 0x20 || c == 0x7f) {
        out += fmt::format("\\x{:02x}", c);
      } else {
        out.push_back(ch);
      }
    }
  }
  out.push_back('\n');
  return out;
}

// Line endings are handled before the escapes, so a carriage return written as \x0d survives while
// one added by an editor or checkout is dropped. "a\r\nb\r\n" becomes "a\nb". A CR without a
// following LF stays.
std::string decode(Encoding encoding, std::string_view contents) {
  std::string lf;
  lf.reserve(contents.size());
  for (std::size_t i = 0; i < contents.size(); ++i) {
    if (contents[i] == '\r' && i + 1 < contents.size() && contents[i + 1] == '\n') continue;
    lf.push_back(contents[i]);
  }
  if (!lf.empty() && lf.back() == '\n') lf.pop_back();
  if (encoding == Encoding::Plain) return lf;
  return unescape(lf);
}

Shot Shot::from_snapshot(std::string name, std::string key, RenderSnapshot snapshot,
                         ColorDepth color, bool unicode) {
  Shot out;
  out.key = std::move(key);
  out.name = std::move(name);
  // Text and width are taken before the snapshot is moved away below.
  out.text = color == ColorDepth::None ? snapshot.plain : snapshot.ansi;
  // One final line break is dropped because encode adds one back.
  if (!out.text.empty() && out.text.back() == '\n') out.text.pop_back();
  out.encoding = color == ColorDepth::None ? Encoding::Plain : Encoding::Escaped;
  out.width = snapshot.width;
  out.snapshot = std::move(snapshot);
  out.color = color;
  out.unicode = unicode;
  return out;
}

// Shots come out with the width changing slowest and unicode fastest; two widths, two depths and
// one unicode setting make four. An empty list in the matrix gives none at all.
std::vector<Shot> Screenshot::capture(const Matrix& matrix) const {
  std::vector<Shot> out;
  if (!renderable) return out;
  const vorn::Theme extended = theme::extended_theme();
  out.reserve(matrix.widths.size() * matrix.color.size() * matrix.unicode.size());
  for (const std::size_t width : matrix.widths) {
    for (const ColorDepth depth : matrix.color) {
      for (const bool unicode : matrix.unicode) {
        target::RenderTarget t;
        t.kind = target::TargetKind::Capture;
        t.width = width;
        t.height = matrix.height.value_or(25);
        t.color_system = color_system(depth);
        t.interactive = false;
        t.sixel = vorn::SixelSupport::Unsupported;
        t.unicode = unicode;
        t.hyperlinks = matrix.hyperlinks;
        t.theme = extended;
        t.code_highlighting = std::nullopt;
        // Without a height the output is captured whole, not cut to 25 rows.
        RenderSnapshot snapshot = matrix.height
                                      ? RenderSnapshot::capture(t, *renderable)
                                      : RenderSnapshot::capture(t, NoHeight(*renderable));
        std::string key = fmt::format("{}@{}.{}.{}", name, width, depth_key_name(depth),
                                      unicode ? "unicode" : "ascii");
        out.push_back(Shot::from_snapshot(name, std::move(key), std::move(snapshot), depth, unicode));
      }
    }
  }
  return out;
}

std::string Shot::file_contents() const { return encode(encoding, text); }

Node Shot::to_json() const {
  Node::Object m;
  m.emplace_back("key", Node::string(key));
  m.emplace_back("name", Node::string(name));
  m.emplace_back("width", Node::number(std::to_string(width)));
  m.emplace_back("color", Node::string(std::string(depth_display_name(color))));
  m.emplace_back("unicode", Node::boolean(unicode));
  // "text" is the raw output, while "contents" is the same text as it is written to the file.
  m.emplace_back("text", Node::string(text));
  m.emplace_back("contents", Node::string(file_contents()));
  return Node::object(std::move(m));
}

// Shots approved in this run count as matched: three matched and two approved are reported as "5
// matched". Missing shots are listed by key alone, since there is nothing to compare them with.
std::string Outcome::report() const {
  std::string out = fmt::format("{} matched, {} mismatched, {} missing",
                                matched.size() + approved.size(), mismatched.size(),
                                missing.size());
  for (const std::string& key : missing) {
    out += "\nmissing: ";
    out += sanitize::sanitize_single_line(key);
  }
  if (mismatched.empty()) return out;
  const diff::Report settings = diff::Report::from_env();
  for (const Mismatch& m : mismatched) {
    out += "\nmismatch: ";
    out += sanitize::sanitize_single_line(m.key);
    out += '\n';
    // A shot's text is stored with a final line break, which the text itself
    // leaves out: both sides get it back, so the diff does not mark either as
    // lacking one.
    const std::string approved = m.approved + '\n', actual = m.actual + '\n';
    // Escaped shots hold terminal sequences and get the view made for ANSI text; plain ones go
    // through inert_diff.
    diff::DiffView view = m.encoding == Encoding::Escaped ? diff::DiffView::ansi(approved, actual)
                                                          : inert_diff(approved, actual);
    view.titles("approved", "actual");
    out += settings.render(view);
  }
  return out;
}

Node Outcome::to_json() const {
  Node::Object m;
  m.emplace_back("matched", string_list(matched));
  // Kept apart from "matched" here, unlike in the summed count of the report.
  m.emplace_back("approved", string_list(approved));
  Node::Array list;
  for (const Mismatch& x : mismatched) {
    Node::Object o;
    o.emplace_back("key", Node::string(x.key));
    o.emplace_back("path", Node::string(x.path.string()));
    o.emplace_back("approved", Node::string(x.approved));
    o.emplace_back("actual", Node::string(x.actual));
    o.emplace_back("encoding",
                   Node::string(x.encoding == Encoding::Escaped ? "escaped" : "plain"));
    list.push_back(Node::object(std::move(o)));
  }
  m.emplace_back("mismatched", Node::array(std::move(list)));
  m.emplace_back("missing", string_list(missing));
  return Node::object(std::move(m));
}

// Turns a name into a single path component. Each character outside the list becomes one "_",
// however many bytes it has, so "a/b" gives "a_b".
std::string safe_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool only_dots = true;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    i += vorn::utf8::decode(text, i, c);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '@' || c == '_';
    out.push_back(keep ? static_cast<char>(c) : '_');
    if (out.back() != '.') only_dots = false;
  }
  // "." and ".." would name the folder itself or its parent, so names of dots alone become
  // underscores of the same length. An empty name also ends up here and becomes "_".
  if (only_dots) out.assign(std::max<std::size_t>(out.size(), 1), '_');
  return out;
}

// check builds the same path from the same parts; the two must change together, or callers would
// look for files in the wrong place.
std::filesystem::path Approvals::path(const Shot& shot) const {
  return dir / safe_name(shot.name) / (safe_name(shot.key) + ".txt");
}

// Handles the shots in order and stops at the first file error. The outcome so far is then lost,
// but files written for earlier shots remain.
vorn::Result<Outcome, FsError> Approvals::check(std::span<const Shot> shots) const {
  Outcome outcome;
  // The store and its folders, opened on first use.
  std::optional<Fd> store;
  // Remembers a failed lookup, so a store that does not exist is not opened again for every shot.
  // It is cleared once the store has been created.
  bool store_missing = false;
  for (const Shot& shot : shots) {
    const std::string folder_name = safe_name(shot.name);
    const std::string file_base = safe_name(shot.key);
    const std::string approved_name = file_base + ".txt";
    const std::string pending_name = file_base + ".new";
    const std::filesystem::path folder_path = dir / folder_name;
    const std::filesystem::path approved_path = folder_path / approved_name;
    const std::filesystem::path pending_path = folder_path / pending_name;
    const std::string contents = shot.file_contents();

    // Read the approved file, when the store and its folder exist.
    std::optional<std::string> approved;
    std::optional<Fd> folder;
    if (!store && !store_missing) {
      auto opened = open_store(dir, false);
      if (opened.ok()) {
        store = std::move(opened).value();
      } else if (opened.error().code == ENOENT) {
        store_missing = true;
      } else {
        return vorn::err(std::move(opened).error());
      }
    }
    if (store) {
      // Opened without creating: a run in which everything matches leaves no new folders behind. A
      // missing folder simply means that nothing is approved yet.
      auto opened = open_folder(store->get(), folder_name, false, folder_path);
      if (opened.ok()) {
        folder = std::move(opened).value();
        auto read = read_file(folder->get(), approved_name, approved_path);
        if (!read.ok()) return vorn::err(std::move(read).error());
        approved = std::move(read).value();
      } else if (opened.error().code != ENOENT) {
        return vorn::err(std::move(opened).error());
      }
    }

    std::string approved_text;
    if (approved) {
      approved_text = decode(shot.encoding, *approved);
      // Both sides read back alike, so a plain text holding CR LF can match.
      if (approved_text == decode(shot.encoding, contents)) {
        // A pending file from an earlier mismatch is out of date once the shot matches again.
        auto removed = remove_at(folder->get(), pending_name, pending_path);
        if (!removed.ok()) return vorn::err(std::move(removed).error());
        outcome.matched.push_back(shot.key);
        continue;
      }
    }

    // Missing or differing: make the folder and write a file.
    if (!store) {
      // Reached when the store is absent and something has to be written; later shots reuse the
      // descriptor.
      auto opened = open_store(dir, true);
      if (!opened.ok()) return vorn::err(std::move(opened).error());
      store = std::move(opened).value();
      store_missing = false;
    }
    if (!folder) {
      auto opened = open_folder(store->get(), folder_name, true, folder_path);
      if (!opened.ok()) return vorn::err(std::move(opened).error());
      folder = std::move(opened).value();
    }
    if (approve) {
      auto written = write_file(folder->get(), approved_name, contents, approved_path);
      if (!written.ok()) return vorn::err(std::move(written).error());
      // Removed after the approved file is in place, so a failed write leaves the pending copy
      // where it was.
      auto removed = remove_at(folder->get(), pending_name, pending_path);
      if (!removed.ok()) return vorn::err(std::move(removed).error());
      outcome.approved.push_back(shot.key);
      continue;
    }
    auto written = write_file(folder->get(), pending_name, contents, pending_path);
    if (!written.ok()) return vorn::err(std::move(written).error());
    // Whether an approved file was read separates a mismatch from a missing shot; in both cases
    // the new output is already in the ".new" file. An approved file that is empty still counts as
    // present.
    if (approved) {
      outcome.mismatched.push_back(
          Mismatch{shot.key, approved_path, std::move(approved_text), shot.text, shot.encoding});
    } else {
      outcome.missing.push_back(shot.key);
    }
  }
  return outcome;
}

// Approving overwrites files, so an unset value, invalid UTF-8 or a word that parse_bool does not
// recognize all mean no.
bool approve_from_value(const std::optional<std::string>& value) {
  if (!value || !vorn::utf8::is_valid(*value)) return false;
  return capabilities::parse_bool(*value).value_or(false);
}

bool approve_from_env() {
  const char* value = std::getenv("VORN_APPROVE");
  return approve_from_value(value ? std::optional<std::string>(value) : std::nullopt);
}

// Works on a plain path instead of a folder descriptor. If the last component is a symbolic link,
// unlink removes the link and not its target.
vorn::Result<vorn::Unit, FsError> remove_if_exists(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return vorn::err(os_error(path, errno));
  return vorn::Unit{};
}

}  // namespace vorn_ext::qa::screenshot
