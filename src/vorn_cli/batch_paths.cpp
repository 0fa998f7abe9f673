/*
 * Works out where an output of a batch goes and checks that the place lies below the output root.
 * plan_destination fills in a parsed filename template, adds the input's subdirectories if asked,
 * and compares the resolved destination with the resolved root. resolved copes with paths whose
 * last names do not exist yet, by resolving the part that does. destination_key brings different
 * spellings of a destination to one text and returns a key even where resolving fails. The code
 * only reads the disk: directories still to be made are listed in the plan, for the caller to
 * create.
 */
#include "vorn_cli/batch_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fmt/format.h>
#include <optional>

#include "vorn/utf8_text.h"
#include "vorn_cli/args.h"
#include "vorn_cli/controls.h"
#include "vorn_cli/options.h"
#include "vorn_cli/output.h"

namespace vorn_cli::batch_paths {

namespace {

namespace fs = std::filesystem;

PathError template_error(std::string message) { return PathError{PathError::Kind::Template, std::move(message)}; }
PathError filename_error(std::string message) { return PathError{PathError::Kind::Filename, std::move(message)}; }

std::string shown(const fs::path& p) { return controls::name(vorn::utf8::lossy(p.native())); }

bool exists_following(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// Used with exists_following to tell a dangling link, whose entry exists but whose target does
// not, from a name that is absent.
bool exists_no_follow(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

bool is_dir(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

vorn::Result<fs::path, PathError> make_absolute(const fs::path& p) {
  if (p.is_absolute()) return p;
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (ec) return vorn::err(filename_error(os_error(ec.value())));
  return cwd / p;
}

// The last component of a path, with trailing separators and "." ignored;
// none for an empty path, a root or "..".
std::optional<std::string> file_name(const fs::path& p) {
  std::optional<std::string> last;
  for (const fs::path& c : p) {
    const std::string& s = c.native();
    if (s.empty() || s == ".") continue;
    if (s == "/" ) {
      last.reset();
      continue;
    }
    last = s;
  }
  if (last && *last == "..") return std::nullopt;
  return last;
}

// Stem and extension by the usual split: no extension for ".bashrc" or "a".
std::pair<std::string, std::string> split_name(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, std::string()};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// The components of a path, "." and empty ones left out.
std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  for (const fs::path& c : p)
    if (!c.empty() && c.native() != ".") out.push_back(c.native());
  return out;
}

}  // namespace

std::string PathError::report() const {
  return kind == Kind::Template ? fmt::format("invalid batch template: {}", message)
                                : fmt::format("invalid batch filename: {}", message);
}

// Scans once from left to right, gathering plain text until a token interrupts it.
// "{stem}-{{{index}}}" gives Stem, the literal "-{", Index and the literal "}", so the stem "a"
// with index 3 becomes "a-{3}".
vorn::Result<FilenameTemplate, PathError> FilenameTemplate::parse(std::string_view text) {
  FilenameTemplate out;
  std::string literal;
  auto flush = [&] {
    if (!literal.empty()) out.tokens.push_back(Token{Token::Kind::Literal, std::move(literal)});
    // A moved-from string has unspecified content, so it is cleared before more text is gathered.
    literal.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    // Doubled braces are tested first; otherwise "{{" would open a token and "}}" would be
    // reported as unmatched.
    if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
      literal.push_back(c);
      i += 2;
      continue;
    }
    if (c == '}') return vorn::err(template_error("unmatched closing brace"));
    if (c == '{') {
      // The text before the token is stored first, which keeps the tokens in the order they are
      // written out.
      flush();
      const std::size_t close = text.find('}', i + 1);
      if (close == std::string_view::npos) return vorn::err(template_error("unclosed token"));
      const std::string_view name = text.substr(i + 1, close - i - 1);
      Token t;
      if (name == "stem") t.kind = Token::Kind::Stem;
      else if (name == "index") t.kind = Token::Kind::Index;
      else if (name == "input_ext") t.kind = Token::Kind::InputExt;
      else if (name == "output_ext") t.kind = Token::Kind::OutputExt;
      else return vorn::err(template_error(controls::name(name)));
      out.tokens.push_back(std::move(t));
      i = close + 1;
      continue;
    }
    literal.push_back(c);
    ++i;
  }
  flush();
  return out;
}

// Compares whole components, so "/out" is a prefix of "/out/a" and of itself but not of "/output".
// The size test keeps std::equal from reading past the end of the longer path's list.
bool starts_with_components(const std::string& path, const std::string& prefix) {
  const std::vector<std::string> a = components(path), b = components(prefix);
  return a.size() >= b.size() && std::equal(b.begin(), b.end(), a.begin());
}

// Climbs to the deepest existing ancestor, resolves that and puts the remaining names back. If
// "/out" is a link to "/data" and "new" does not exist, "/out/new/a.svg" becomes
// "/data/new/a.svg".
vorn::Result<std::string, PathError> resolved(const std::string& text) {
  vorn::Result<fs::path, PathError> abs = make_absolute(fs::path(text));
  if (!abs) return vorn::err(std::move(abs).error());
  fs::path p = *abs;
  std::vector<fs::path> taken;
  while (!exists_following(p)) {
    // A dangling link is refused, because treating it as a missing name would hide the place it
    // points to.
    if (exists_no_follow(p)) return vorn::err(filename_error(fmt::format("dangling path: {}", shown(p))));
    // A path ending in a slash has an empty last name, so the slash is stripped before a real name
    // is taken.
    fs::path stripped = p;
    while (stripped.has_relative_path() && !stripped.has_filename()) stripped = stripped.parent_path();
    if (!stripped.has_relative_path()) return vorn::err(filename_error(shown(p)));
    taken.push_back(stripped.filename());
    p = stripped.parent_path();
  }
  // Names can only be added below a directory: "/out/a.svg/b" stops here when "a.svg" is a regular
  // file.
  if (!taken.empty() && !is_dir(p))
    return vorn::err(filename_error(fmt::format("output parent is not a directory: {}", shown(p))));
  std::error_code ec;
  fs::path out = fs::canonical(p, ec);
  if (ec) return vorn::err(filename_error(os_error(ec.value())));
  // The names were gathered from the innermost outwards, so they go back in reverse.
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) out /= *it;
  return out.native();
}

vorn::Result<PlannedPath, PathError> plan_destination(const std::string& input, const std::string& root,
                                                      std::string_view kind, std::uint64_t index,
                                                      const BatchPathOptions& options) {
  vorn::Result<std::string, PathError> resolved_root = resolved(root);
  if (!resolved_root) return vorn::err(std::move(resolved_root).error());
  // A root that does not exist yet is fine; only an existing entry that is no directory is
  // refused.
  if (exists_following(*resolved_root) && !is_dir(*resolved_root))
    return vorn::err(filename_error("output root is not a directory"));
  fs::path relative;
  if (options.batch_preserve_dirs) {
    if (!options.batch_input_root) return vorn::err(filename_error("missing input root"));
    std::error_code ec;
    const fs::path input_root = fs::canonical(fs::path(*options.batch_input_root), ec);
    if (ec) return vorn::err(filename_error(os_error(ec.value())));
    const fs::path canonical_input = fs::canonical(fs::path(input), ec);
    if (ec) return vorn::err(filename_error(os_error(ec.value())));
    // Both sides are canonical, so an input reached through a link that leads out of the input
    // root is refused.
    if (!starts_with_components(canonical_input, input_root))
      return vorn::err(filename_error("input is outside input root"));
    // With input root "/src" and input "/src/a/b.md" this is "a/b.md", and its parent "a" is
    // repeated below the output root.
    relative = canonical_input.lexically_relative(input_root);
  }
  // Taken from the input as given, not from its canonical form, so a link gives its own name to
  // the output.
  const std::optional<std::string> input_name = file_name(fs::path(input));
  if (!input_name) return vorn::err(filename_error("missing input filename"));

  vorn::Result<FilenameTemplate, PathError> parsed =
      FilenameTemplate::parse(options.batch_name_template ? std::string_view(*options.batch_name_template)
                                                          : DEFAULT_TEMPLATE);
  if (!parsed) return vorn::err(std::move(parsed).error());
  // Checked even when the template has no index token, so a wrong count from the caller always
  // shows.
  if (index == 0) return vorn::err(template_error("index is one-based"));

  const auto [stem, ext] = split_name(*input_name);
  std::string name;
  // With "{stem}-{index}.{output_ext}", input "notes.md", kind "svg" and index 3 the name becomes
  // "notes-3.svg".
  for (const Token& t : parsed->tokens) {
    switch (t.kind) {
      case Token::Kind::Literal: name += t.text; break;
      case Token::Kind::Stem: name += stem.empty() ? std::string("output") : stem; break;
      case Token::Kind::InputExt: name += ext; break;
      case Token::Kind::OutputExt: name += kind; break;
      case Token::Kind::Index: name += std::to_string(index); break;
    }
  }
  // Tested after the tokens are filled in, because literals and stems can both bring in forbidden
  // characters. The length 4 is given because the list ends in a NUL, which a plain C string would
  // lose.
  if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos)
    return vorn::err(filename_error(controls::name(vorn::utf8::lossy(name))));

  fs::path directory = fs::path(root);
  if (options.batch_preserve_dirs && relative.has_parent_path()) directory /= relative.parent_path();
  const fs::path destination = directory / name;

  // Directories below the root may be links, so the joined path is resolved before it is compared.
  // Text comparison alone would miss a subdirectory that leads elsewhere.
  vorn::Result<std::string, PathError> resolved_destination = resolved(destination.native());
  if (!resolved_destination) return vorn::err(std::move(resolved_destination).error());
  if (!starts_with_components(*resolved_destination, *resolved_root))
    return vorn::err(filename_error("destination is outside output root"));

  PlannedPath out;
  // The plan keeps the root as the caller spelled it; the resolved form serves only for the check.
  out.path = destination.native();
  // Climbs until a directory exists. For "out/a/b/x.svg" with only "out" present it gathers
  // "out/a/b" and "out/a", and the reversal below puts parents first, as creating them requires.
  for (fs::path p = destination.parent_path(); !p.empty(); p = p.parent_path()) {
    if (!exists_following(p)) {
      out.directories.push_back(p.native());
    } else if (is_dir(p)) {
      break;
    } else {
      return vorn::err(filename_error("output parent is not a directory"));
    }
    // The filesystem root is its own parent, so without this test the climb would not end there.
    if (p == p.parent_path()) break;
  }
  std::reverse(out.directories.begin(), out.directories.end());
  return out;
}

// Resolves as much of the path as canonical accepts and applies the remaining names to it as text.
// If "new" is missing, "/out/new/../a.svg" and "/out/a.svg" both give "/out/a.svg", so they can be
// recognised as one destination.
std::string destination_key(std::string_view text) {
  fs::path p(fs_path(text));
  if (!p.is_absolute()) {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (!ec) p = cwd / p;
  }
  std::vector<fs::path> taken;
  fs::path base = p;
  while (true) {
    std::error_code ec;
    fs::path canonical = fs::canonical(base, ec);
    // Any failure of canonical, not only a missing name, moves one name into taken and tries the
    // parent.
    if (!ec) {
      for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
        if (it->native() == "." || it->empty()) continue;
        if (it->native() == "..") {
          if (canonical.has_relative_path()) canonical = canonical.parent_path();
          continue;
        }
        canonical /= *it;
      }
      return canonical.native();
    }
    // Nothing is left to strip, so the path itself, absolute if the current directory was known,
    // serves as the key.
    if (!base.has_relative_path()) return p.native();
    fs::path stripped = base;
    while (stripped.has_relative_path() && !stripped.has_filename()) stripped = stripped.parent_path();
    if (!stripped.has_relative_path()) return p.native();
    taken.push_back(stripped.filename());
    base = stripped.parent_path();
  }
}

}  // namespace vorn_cli::batch_paths
