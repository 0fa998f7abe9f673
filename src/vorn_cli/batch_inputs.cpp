/*
 * Turns the resource words of a batch into one sorted file list and settles where each input's
 * output goes. expand_batch_resources adds a plain file itself and hands patterns to expand_glob
 * and directories to scan_tree, which append to the same list and return only an error.
 * batch_export_path proposes a destination, and resolve_destination tests it against the caller's
 * planned set, which has to be the same one for the whole batch. System calls take the bytes from
 * fs_path, while the names handed back are in text form. The loops over words, entries and
 * candidate names poll one interruption flag, so a long run can stop between steps.
 */
#include "vorn_cli/batch_inputs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>

#include "vorn/json.h"
#include "vorn/utf8.h"
#include "vorn/utf8_text.h"
#include "vorn_cli/args.h"
#include "vorn_cli/output.h"
#include "vorn_cli/controls.h"
#include "vorn_cli/options.h"
#include "vorn_cli/resource.h"

namespace vorn_cli {

namespace batch {
// A function-local static is built on the first call, so the flag is ready whatever order other
// static objects are built in.
std::atomic<bool>& interrupted() {
  static std::atomic<bool> flag{false};
  return flag;
}
}  // namespace batch

namespace {

// The names found are appended to the caller's list; only the error travels.
using Expanded = vorn::Result<vorn::Unit, std::string>;

const std::string INTERRUPTED_MESSAGE = "batch interrupted";

// The NUL test comes first because c_str() ends at the first NUL: "a\0b" would otherwise be
// answered for "a". stat follows links, so a link to a regular file counts as a file.
bool is_file(const std::string& path) {
  struct stat st {};
  return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_dir(const std::string& path) {
  struct stat st {};
  return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An empty directory gives the bare name, since adding a slash would turn "a" into the absolute
// "/a".
std::string join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  return dir.back() == '/' ? dir + std::string(name) : dir + "/" + std::string(name);
}

// The entry names of a directory ("." and ".." left out), or the error number.
vorn::Result<std::vector<std::string>, int> list_dir(const std::string& path) {
  DIR* dir = path.find('\0') == std::string::npos ? ::opendir(path.c_str()) : nullptr;
  // With a NUL in the path opendir was not called, so errno would be left over from something else
  // and EINVAL takes its place.
  if (!dir) return vorn::err(path.find('\0') == std::string::npos ? errno : EINVAL);
  std::vector<std::string> names;
  while (true) {
    // readdir returns null both at the end and on failure. Only an errno cleared before each call
    // tells the two apart.
    errno = 0;
    dirent* e = ::readdir(dir);
    if (!e) {
      // Saved before closedir, which may change errno.
      const int failure = errno;
      ::closedir(dir);
      if (failure) return vorn::err(failure);
      break;
    }
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  return names;
}

// Units of a pattern or name: code points of valid runs, raw bytes as
// values above the Unicode range.
constexpr char32_t RAW = 0x110000;

std::vector<char32_t> units(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    // A length of zero means no code point was read at i. The byte then becomes a unit of its own,
    // for example 0xFF becomes 0x1100FF, which no code point can equal, and the loop still moves
    // on.
    if (const std::size_t n = vorn::utf8::scan(text, i, c)) {
      out.push_back(c);
      i += n;
    } else {
      out.push_back(RAW + static_cast<unsigned char>(text[i]));
      ++i;
    }
  }
  return out;
}

std::string shown_dir(const std::string& dir) { return controls::name(vorn::utf8::lossy(dir)); }

Expanded expand_glob(const std::string& word, std::vector<std::string>& names) {
  const std::string bytes = fs_path(word);
  std::string dir, pattern;
  if (bytes == word) {
    const std::size_t wild = word.find_first_of("*?");
    const std::size_t sep = word.find_last_of("/\\", wild);
    if (sep == std::string::npos) {
      dir = ".";
      pattern = word;
    } else {
      dir = sep == 0 ? std::string("/") : word.substr(0, sep);
      pattern = word.substr(sep + 1);
    }
    if (pattern.find_first_of("/\\") != std::string::npos)
      return vorn::err(fmt::format("batch glob {} may only use * and ? in the final path segment",
                                   vorn::json::quote_py(word, false)));
  } else {
    const std::size_t sep = bytes.rfind('/');
    dir = sep == std::string::npos || sep == 0 ? (sep == 0 ? std::string("/") : std::string(".")) : bytes.substr(0, sep);
    pattern = sep == std::string::npos ? bytes : bytes.substr(sep + 1);
    // This branch splits at the last slash, so a misplaced wildcard shows up in the directory part
    // and not as a slash in the pattern.
    if (vorn::utf8::lossy(sep == std::string::npos ? std::string() : bytes.substr(0, sep)).find_first_of("*?") !=
        std::string::npos) {
      return vorn::err(
          fmt::format("batch glob {} may only use * and ? in the final path segment", controls::name(word)));
    }
  }
  vorn::Result<std::vector<std::string>, int> entries = list_dir(dir);
  if (!entries) return vorn::err(fmt::format("cannot scan {}: {}", shown_dir(dir), os_error(entries.error())));
  for (const std::string& name : *entries) {
    if (batch::interrupted()) return vorn::err(INTERRUPTED_MESSAGE);
    const std::string path = join(dir, name);
    // Links to regular files are accepted here, unlike in scan_tree, and "*" also matches names
    // starting with a dot. A pattern that matches nothing is no error by itself; only an empty
    // final list is.
    if (is_file(path) && glob_matches(pattern, name)) names.push_back(path_arg(path));
  }
  return vorn::Unit{};
}

Expanded scan_tree(const std::string& word, std::vector<std::string>& names) {
  const std::string top = fs_path(word);
  // An explicit stack keeps deep trees off the call stack. The order of the walk does not matter,
  // because the caller sorts the names.
  std::vector<std::string> stack{top};
  while (!stack.empty()) {
    if (batch::interrupted()) return vorn::err(INTERRUPTED_MESSAGE);
    const std::string dir = std::move(stack.back());
    stack.pop_back();
    vorn::Result<std::vector<std::string>, int> entries = list_dir(dir);
    if (!entries) return vorn::err(fmt::format("cannot scan {}: {}", shown_dir(dir), os_error(entries.error())));
    for (const std::string& name : *entries) {
      if (batch::interrupted()) return vorn::err(INTERRUPTED_MESSAGE);
      const std::string path = join(dir, name);
      struct stat st {};
      // lstat reports a link as a link, so it fits neither branch below and a link back to a
      // parent cannot make the walk endless. The top directory is opened through opendir, which
      // does follow a link.
      if (::lstat(path.c_str(), &st) != 0)
        return vorn::err(fmt::format("cannot read {}: {}", shown_dir(path), os_error(errno)));
      if (S_ISDIR(st.st_mode)) stack.push_back(path);
      else if (S_ISREG(st.st_mode)) names.push_back(path_arg(path));
    }
  }
  return vorn::Unit{};
}

// The last component of a path and what stands before it.
std::pair<std::string, std::string> split_last(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const std::size_t sep = p.rfind('/');
  if (sep == std::string::npos) return {std::string(), p};
  // The parent keeps its slash so that with_file_name can simply append: "a/b//" gives "a/" and
  // "b".
  return {p.substr(0, sep + 1), p.substr(sep + 1)};
}

// The stem and extension of a file name ("a.tar.gz" gives "a.tar" and "gz";
// ".hidden" has no extension; ".." has no stem).
std::pair<std::optional<std::string>, std::optional<std::string>> stem_ext(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return {std::nullopt, std::nullopt};
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, std::nullopt};
  // A trailing dot gives an extension that is present but empty: "a." becomes "a" and "". Callers
  // have to tell that from no extension.
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// The path with its last component replaced by `name`.
std::string with_file_name(const std::string& path, const std::string& name) {
  const auto [parent, last] = split_last(path);
  // A root or ".." has no name to replace, so the new name goes below it: "out/.." with "x"
  // becomes "out/../x".
  if (last.empty() || last == "..") return join(path, name);
  return parent + name;
}

bool exists(const std::string& text) {
  const std::string path = fs_path(text);
  struct stat st {};
  return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// Matches greedily and returns to the latest star on a mismatch. With "*ab" and "aab" the star
// first takes nothing, "b" fails against the second "a", the star then takes one unit and the rest
// fits. Earlier stars never need another try, since a later star can absorb whatever they would
// have.
bool glob_matches(std::string_view pattern_text, std::string_view name_text) {
  const std::vector<char32_t> p = units(pattern_text), n = units(name_text);
  std::size_t pi = 0, ni = 0;
  std::optional<std::pair<std::size_t, std::size_t>> back;
  while (ni < n.size()) {
    if (pi < p.size()) {
      // Tested before equality, so a "*" inside the name cannot use up the pattern's star as a
      // plain character.
      if (p[pi] == U'*') {
        back = std::pair{pi, ni};
        ++pi;
        continue;
      }
      if (p[pi] == U'?' || p[pi] == n[ni]) {
        ++pi;
        ++ni;
        continue;
      }
    }
    if (!back) return false;
    back->second += 1;
    ni = back->second;
    pi = back->first + 1;
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  // The name is used up and trailing stars, which match an empty run, are skipped. Any unit still
  // left means no match, as with "a?" against "a".
  return pi == p.size();
}

vorn::Result<std::vector<std::string>, std::string> expand_batch_resources(std::span<const std::string> resources) {
  std::vector<std::string> names;
  for (const std::string& word : resources) {
    if (batch::interrupted()) return vorn::err(INTERRUPTED_MESSAGE);
    if (word == "-" || is_url(word)) return vorn::err(std::string("batch resources must be local files or directories"));
    // Wildcards are looked for before the disk is asked, so a file really named "a*b" is treated
    // as a pattern, which matches it and also "axb".
    if (word.find_first_of("*?") != std::string::npos) {
      if (Expanded e = expand_glob(word, names); !e) return vorn::err(std::move(e).error());
      continue;
    }
    const std::string path = fs_path(word);
    if (is_file(path)) {
      names.push_back(word);
    } else if (is_dir(path)) {
      if (Expanded e = scan_tree(word, names); !e) return vorn::err(std::move(e).error());
    } else if (struct stat st {}; path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0) {
      // A pipe (a shell's <(...)), a device or a socket is there, and is
      // neither a file to convert nor a folder to walk.
      return vorn::err(fmt::format("batch resource is not a file or directory: {}", controls::name(text_arg(word))));
    } else {
      return vorn::err(fmt::format("batch resource does not exist: {}", controls::name(text_arg(word))));
    }
  }
  if (batch::interrupted()) return vorn::err(INTERRUPTED_MESSAGE);
  // unique drops only neighbours, so the sort must come first. Names are compared as text, not by
  // the file they lead to.
  std::stable_sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  if (names.empty()) return vorn::err(std::string("batch plan contains no files"));
  return names;
}

// With two inputs, export path "out/all.md" and input "src/a.tar.gz" give "out/a.tar.md". If the
// export path is an existing directory "out", the input at index 3 gives "out/a.tar-3".
std::optional<std::string> batch_export_path(const std::optional<std::string>& export_path, std::string_view input,
                                             std::size_t index, std::size_t count) {
  if (!export_path) return std::nullopt;
  if (count == 1) return *export_path;
  const std::string export_bytes = fs_path(*export_path);
  const std::optional<std::string> stem = stem_ext(split_last(fs_path(input)).second).first;
  std::string name = stem.value_or("output");
  const std::optional<std::string> ext = stem_ext(split_last(export_bytes).second).second;
  if (ext && !ext->empty()) name += "." + *ext;
  else name += "-" + std::to_string(index);
  const std::string destination = is_dir(export_bytes) ? join(export_bytes, name) : with_file_name(export_bytes, name);
  return path_arg(destination);
}

vorn::Result<std::string, DestinationError> resolve_destination(const Cli& cli, std::string_view proposed_text,
                                                                std::set<std::string>& planned,
                                                                SuffixCounters* counters) {
  const std::string proposed(proposed_text);
  if (cli.collision != Collision::Suffix) {
    // A second input of the batch would overwrite the first one's output.
    if (planned.count(proposed))
      return vorn::err(DestinationError{ExitClass::Usage, fmt::format("batch output collision: {}", controls::name(text_arg(proposed)))});
    if (cli.collision == Collision::Error && !cli.overwrite && exists(proposed))
      return vorn::err(DestinationError{
          ExitClass::Input,
          fmt::format("refusing to overwrite existing output: {} (use --overwrite)", controls::name(text_arg(proposed)))});
    // Recorded only after the checks pass, so a refused proposal leaves the set as it was.
    planned.insert(proposed);
    return proposed;
  }
  const std::string bytes = fs_path(proposed);
  const auto stem_and_ext = stem_ext(split_last(bytes).second);
  // Puts the number between stem and extension: "out/a.md" with 2 becomes "out/a-2.md".
  auto numbered = [&](std::uint64_t counter) {
    const auto& [stem, ext] = stem_and_ext;
    std::string name = stem.value_or("output") + "-" + std::to_string(counter);
    if (ext) name += "." + *ext;
    return path_arg(with_file_name(bytes, name));
  };
  // Every name an earlier search for this proposal passed over is still
  // taken (the planned set only grows), so the search goes on from where the
  // last one stopped: many inputs with one stem (__init__.py, README.md) are
  // planned in linear time.
  std::uint64_t counter = 1;
  if (counters) {
    if (auto it = counters->find(proposed); it != counters->end()) counter = it->second;
  }
  std::string candidate = counter < 2 ? proposed : numbered(counter);
  while (true) {
    // Both tests are needed: the set knows outputs that are planned but not yet written, the disk
    // knows files from before.
    if (!planned.count(candidate) && !exists(candidate)) {
      planned.insert(candidate);
      // Stores the next number to try: after "a-2.md" is taken, 3 is kept and the next search
      // starts at "a-3.md".
      if (counters) (*counters)[proposed] = counter + 1;
      return candidate;
    }
    if (batch::interrupted()) return vorn::err(DestinationError{ExitClass::Input, INTERRUPTED_MESSAGE});
    // Number 1 stands for the plain proposal, so the first numbered name carries 2.
    counter = counter < 2 ? 2 : counter + 1;
    candidate = numbered(counter);
  }
}

}  // namespace vorn_cli
