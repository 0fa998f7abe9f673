#include "vorn/syntax/file_language.h"

#include <algorithm>
#include <array>

#include "vorn/textmate/grammar.h"

namespace vorn::syntax {

// Named, not anonymous: the library is built as unity sources, where another
// file's helpers of the same names would clash.
namespace file_language_detail {

namespace tm = vorn::textmate;

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

char lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// An extension entry spelt as a whole file name rather than an extension.
// A short entry in capitals is an extension written in capitals (x.R, x.F90,
// x.FOR): a file called "R" (a groff font) is no R source.
bool file_like(std::string_view entry) {
  const bool capital_extension = entry.size() <= 3 && std::all_of(entry.begin(), entry.end(), [](char c) {
                                   return is_upper(c) || (c >= '0' && c <= '9');
                                 });
  if (capital_extension) return false;
  // No extension holds "_" or ends in "rc": fastcgi_params, _vimrc and vimrc
  // (/etc/vim/vimrc) are whole names.
  return std::any_of(entry.begin(), entry.end(), [](char c) { return is_upper(c) || c == '.' || c == '_'; }) ||
         entry.ends_with("file") || (entry.size() > 2 && entry.ends_with("rc"));
}

// Extensions that a grammar's alias spells but that another kind of file
// owns: .ps is PostScript, not PowerShell (whose files are .ps1).
constexpr std::array<std::string_view, 1> OTHER_FILE_TYPES = {{"ps"}};

// Extensions of plain text (see text_extension).
constexpr std::array<std::string_view, 5> TEXT_EXTENSIONS = {{"text", "txt", "log", "dat", "out"}};

const tm::GrammarInfo* bundled(const tm::GrammarInfo* g) {
  if (!g || g == &tm::Registry::builtin().plain_text()) return nullptr;
  return g;
}

const tm::GrammarInfo* whole_name(std::string_view name) {
  const tm::Registry& registry = tm::Registry::builtin();
  const bool dotted = name.find('.') != std::string_view::npos;
  auto listed = [&](const std::string& e) { return dotted || file_like(e); };
  for (const tm::GrammarInfo& g : registry.grammars())
    for (const std::string& e : g.extensions)
      if (e == name && listed(e)) return bundled(&g);
  for (const tm::GrammarInfo& g : registry.grammars())
    for (const std::string& e : g.extensions)
      if (iequals(e, name) && listed(e)) return bundled(&g);
  return nullptr;
}

// Families of names that tools give to variants of one kind of file.
struct Family {
  std::string_view prefix;  // the name starts with it ("" for any)
  std::string_view suffix;  // and ends with it ("" for any)
  std::string_view language;
};

constexpr std::array<Family, 11> FAMILIES = {{
    {"Dockerfile.", "", "docker"},
    {"dockerfile.", "", "docker"},
    {"Containerfile.", "", "docker"},
    {"", ".Dockerfile", "docker"},
    {"", ".dockerfile", "docker"},
    {".env.", "", "dotenv"},
    {"Makefile.", "", "make"},
    {"makefile.", "", "make"},
    {"GNUmakefile.", "", "make"},
    {".bash_", "", "shellscript"},
    {".zsh_", "", "shellscript"},
}};

const tm::GrammarInfo* family(std::string_view name) {
  for (const Family& f : FAMILIES) {
    if (name.size() <= f.prefix.size() + f.suffix.size()) continue;
    if (name.starts_with(f.prefix) && name.ends_with(f.suffix))
      if (const tm::GrammarInfo* g = bundled(tm::Registry::builtin().find_by_token(f.language))) return g;
  }
  return nullptr;
}

std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

// Interpreters whose name is not a grammar's name or alias.
struct Interpreter {
  std::string_view name;
  std::string_view language;
};

constexpr std::array<Interpreter, 23> INTERPRETERS = {{
    {"sh", "shellscript"},      {"bash", "shellscript"},   {"zsh", "shellscript"},    {"ksh", "shellscript"},
    {"dash", "shellscript"},    {"ash", "shellscript"},    {"mksh", "shellscript"},   {"busybox", "shellscript"},
    {"bats", "shellscript"},
    {"python", "python"},       {"pypy", "python"},        {"node", "javascript"},    {"nodejs", "javascript"},
    {"deno", "typescript"},     {"bun", "javascript"},     {"ts-node", "typescript"}, {"tsx", "typescript"},
    {"pwsh", "powershell"},     {"rscript", "r"},          {"make", "make"},          {"gmake", "make"},
    {"escript", "erlang"},      {"runghc", "haskell"},
}};

// Languages whose files are run through a "#!" line. An extension that names
// any other language (update-rc.d is no D source, it says so in its "#!"
// line) gives way to the language that line names.
constexpr std::array<std::string_view, 20> SCRIPT_LANGUAGES = {{
    "shellscript", "python", "javascript", "typescript", "perl", "raku", "ruby", "php", "lua", "fish",
    "julia", "elixir", "groovy", "powershell", "r", "make", "erlang", "haskell", "nushell", "tcl",
}};

bool script_language(std::string_view language) {
  return std::find(SCRIPT_LANGUAGES.begin(), SCRIPT_LANGUAGES.end(), language) != SCRIPT_LANGUAGES.end();
}

}  // namespace file_language_detail

bool text_extension(std::string_view extension) {
  using namespace file_language_detail;
  return std::any_of(TEXT_EXTENSIONS.begin(), TEXT_EXTENSIONS.end(),
                     [&](std::string_view e) { return iequals(e, extension); });
}

bool other_file_type(std::string_view extension) {
  using namespace file_language_detail;
  return std::any_of(OTHER_FILE_TYPES.begin(), OTHER_FILE_TYPES.end(),
                     [&](std::string_view e) { return iequals(e, extension); });
}

bool version_extension(std::string_view extension) {
  return !extension.empty() && extension.front() >= '0' && extension.front() <= '9';
}

std::optional<std::string> language_for_whole_name(std::string_view path) {
  using namespace file_language_detail;
  const std::string_view name = last_component(path);
  if (name.empty() || name == "." || name == ".." || name == "-" || !valid_utf8(name)) return std::nullopt;
  if (const tm::GrammarInfo* g = whole_name(name)) return g->name;
  if (const tm::GrammarInfo* g = family(name)) return g->name;
  return std::nullopt;
}

std::optional<std::string> language_for_file_name(std::string_view path) {
  using namespace file_language_detail;
  if (std::optional<std::string> named = language_for_whole_name(path)) return named;
  const std::string_view name = last_component(path);
  if (name.empty() || name == "." || name == ".." || name == "-" || !valid_utf8(name)) return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return std::nullopt;
  const std::string_view ext = name.substr(dot + 1);
  const tm::Registry& registry = tm::Registry::builtin();
  if (const tm::GrammarInfo* g = bundled(registry.find_by_extension(ext))) return g->name;
  if (other_file_type(ext)) return std::nullopt;
  if (const tm::GrammarInfo* g = bundled(registry.find_by_token(ext))) return g->name;
  return std::nullopt;
}

std::optional<std::string> language_for_shebang(std::string_view text) {
  using namespace file_language_detail;
  // Text read as it lies in the file (Syntax.from_path) keeps a byte-order
  // mark that the command line's reading takes off.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!text.starts_with("#!")) return std::nullopt;
  std::string_view line = text.substr(2, std::min(text.find('\n'), text.size()) - 2);
  if (line.size() > 512) return std::nullopt;
  auto next_word = [&line]() {
    std::size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) {
      line = {};
      return std::string_view();
    }
    line.remove_prefix(start);
    const std::size_t end = std::min(line.find_first_of(" \t\r"), line.size());
    const std::string_view word = line.substr(0, end);
    line.remove_prefix(end);
    return word;
  };
  std::string_view program = last_component(next_word());
  if (program == "env") {
    // `env [-S] [-i] [NAME=VALUE]... PROGRAM`: the first word that is neither
    // an option nor an assignment.
    for (;;) {
      const std::string_view word = next_word();
      if (word.empty()) return std::nullopt;
      if (word.starts_with("-") || word.find('=') != std::string_view::npos) continue;
      program = last_component(word);
      break;
    }
  }
  // "python3.12" and "perl5" are python and perl.
  std::string name(program);
  for (char& c : name) c = lower(c);
  while (!name.empty() && ((name.back() >= '0' && name.back() <= '9') || name.back() == '.' || name.back() == '-'))
    name.pop_back();
  if (name.empty() || !valid_utf8(name)) return std::nullopt;
  const tm::Registry& registry = tm::Registry::builtin();
  // Whether `word` names an interpreter: the language it runs (none for a
  // language without a bundled grammar), or nothing.
  auto interpreter = [&registry](std::string_view word) -> std::optional<std::optional<std::string>> {
    for (const Interpreter& i : INTERPRETERS)
      if (i.name == word) {
        const tm::GrammarInfo* g = bundled(registry.find_by_token(i.language));
        return g ? std::optional<std::string>(g->name) : std::nullopt;
      }
    // Otherwise the interpreter is named as its language is (ruby, perl,
    // php, lua, fish, julia, elixir, groovy); an extension is no interpreter
    // name.
    for (const tm::GrammarInfo& info : registry.grammars()) {
      bool named = iequals(info.name, word);
      for (const std::string& a : info.aliases) named = named || iequals(a, word);
      if (named) return bundled(&info) ? std::optional<std::string>(info.name) : std::nullopt;
    }
    return std::nullopt;
  };
  if (std::optional<std::optional<std::string>> found = interpreter(name)) return *found;
  // A build's own name for it: "perl5.36-x86_64-linux-gnu", "python3.11-dbg"
  // (at least three letters before the version, so that "v8-shell" is no V).
  const std::size_t digit = name.find_first_of("0123456789");
  if (digit != std::string::npos && digit >= 3 &&
      std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(digit), [](char c) { return c >= 'a' && c <= 'z'; }))
    if (std::optional<std::optional<std::string>> found = interpreter(std::string_view(name).substr(0, digit)))
      return *found;
  return std::nullopt;
}

std::optional<std::string> language_for_file(std::string_view path, std::string_view text) {
  using namespace file_language_detail;
  if (std::optional<std::string> named = language_for_whole_name(path)) return named;
  const std::string_view name = last_component(path);
  const std::size_t dot = name.rfind('.');
  const bool extension = dot != std::string_view::npos && dot > 0 && dot + 1 < name.size() &&
                         !version_extension(name.substr(dot + 1));
  if (!extension) return language_for_shebang(text);
  std::optional<std::string> named = language_for_file_name(path);
  // An extension of text (notes.txt, run.log, as the command line reads them)
  // says what the file is, whatever its first line; one that no grammar
  // knows (gitweb.cgi, foo.postinst, which.debianutils) leaves it to the
  // "#!" line.
  const std::string_view ext = name.substr(dot + 1);
  if (!named && (tm::Registry::builtin().find_by_extension(ext) == &tm::Registry::builtin().plain_text() ||
                 text_extension(ext)))
    return std::nullopt;
  if (!named || !script_language(*named))
    if (std::optional<std::string> script = language_for_shebang(text)) return script;
  return named;
}

}  // namespace vorn::syntax
