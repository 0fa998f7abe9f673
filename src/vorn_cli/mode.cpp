/*
 * Turns command-line words, resource names and content types into render modes or languages. Words
 * are looked up in constant tables by exact comparison, while names and content types are first
 * cut down to a lower-cased extension or media type. The functions on explicit modes look only at
 * the words, and detect_mode only at the resource, so a caller has to decide which answer wins.
 * Nothing here keeps state between calls.
 */
#include "vorn_cli/mode.h"

#include "vorn_cli/family.h"
#include "vorn_cli/words.h"
#include "vorn/syntax/file_language.h"

#include <algorithm>
#include <array>

namespace vorn_cli {

namespace {

// The array's size is written out: a word more than 90 will not compile, while one fewer leaves an
// empty string at the end, for which takes_value would then answer true. Change the number
// together with the list.
constexpr std::array<std::string_view, 90> VALUE_OPTIONS = {
    "--cell-widths", "--batch-input-root", "--batch-name-template", "--log-presentation", "--mermaid-backend",
    "--dot-backend", "--label-width", "--metadata", "--why", "--depth", "--kind", "--x", "--y", "--highlighter",
    "--code-theme", "--plugin", "-w", "--width", "-o", "--export-html", "--export-svg", "-a",
    "--panel", "-d", "--padding", "-h", "--head", "-t", "--tail", "--lexer", "-W", "--max-width",
    "--rule-style", "--rule-char", "--title", "--caption", "-s", "--style", "-S", "--panel-style",
    "--report", "--image-mode", "--image-fit", "--image-anchor", "--image-background", "--height",
    "--theme", "--theme-style", "--theme-file", "--image-color", "--image-dither",
    "--image-color-distance", "--image-rotate", "--image-max-width", "--image-max-height",
    "--image-brightness", "--image-contrast", "--image-gamma", "--demo-section", "--demo-delay",
    "--watch-interval", "--interval", "--watch-debounce", "--gif-mode", "--encoding",
    "--threshold", "--loop", "--jobs", "--collision", "--format", "--select", "--filter",
    "--highlight", "--transform", "--find", "--max-depth", "--max-length", "--compare",
    "--context", "--language", "--search", "--offset", "--length", "--bytes-per-line", "--group",
    "--limit", "--cast", "--redact-pattern", "--config", "--profile",
};

struct FlagRow {
  std::string_view word;
  std::string_view canonical;
  RenderMode mode;
};

// Each canonical spelling also needs a row where it is the word itself, because explicit_mode
// first maps a word to its canonical flag and then looks that flag up again: "-u" gives "--rule",
// and the "--rule" row gives Rule.
constexpr FlagRow FLAGS[] = {
    {"--print", "--print", RenderMode::Print},       {"-p", "--print", RenderMode::Print},
    {"--markdown", "--markdown", RenderMode::Markdown}, {"-m", "--markdown", RenderMode::Markdown},
    {"--json", "--json", RenderMode::Json},          {"-j", "--json", RenderMode::Json},
    {"-J", "--json", RenderMode::Json},              {"--syntax", "--syntax", RenderMode::Syntax},
    {"-x", "--syntax", RenderMode::Syntax},          {"--csv", "--csv", RenderMode::Csv},
    {"--ipynb", "--ipynb", RenderMode::Ipynb},       {"--rst", "--rst", RenderMode::Rst},
    {"--gif", "--gif", RenderMode::Gif},             {"--diff", "--diff", RenderMode::Diff},
    {"--image", "--image", RenderMode::Image},       {"--rule", "--rule", RenderMode::Rule},
    {"-u", "--rule", RenderMode::Rule},              {"--jsonl", "--jsonl", RenderMode::Jsonl},
    {"--ndjson", "--jsonl", RenderMode::Jsonl},      {"--log", "--log", RenderMode::Log},
    {"--inspect", "--inspect", RenderMode::Inspect},
    {"--ansi-explain", "--ansi-explain", RenderMode::Ansi},
};

struct CommandRow {
  std::string_view word;
  RenderMode mode;
};

// Words are compared whole and in their exact case, so "JSON" names no mode here. Modes such as
// View, Hex and Chart have a row here and none in FLAGS, so explicit_mode finds them only through
// the command word.
constexpr CommandRow COMMANDS[] = {
    {"print", RenderMode::Print},     {"markdown", RenderMode::Markdown},
    {"md", RenderMode::Markdown},     {"json", RenderMode::Json},
    {"syntax", RenderMode::Syntax},   {"code", RenderMode::Syntax},
    {"csv", RenderMode::Csv},         {"tsv", RenderMode::Csv},
    {"ipynb", RenderMode::Ipynb},     {"notebook", RenderMode::Ipynb},
    {"rst", RenderMode::Rst},         {"gif", RenderMode::Gif},
    {"diff", RenderMode::Diff},       {"image", RenderMode::Image},
    {"rule", RenderMode::Rule},       {"jsonl", RenderMode::Jsonl},
    {"ndjson", RenderMode::Jsonl},    {"log", RenderMode::Log},
    {"logs", RenderMode::Log},        {"inspect", RenderMode::Inspect},
    {"ansi", RenderMode::Ansi},       {"ansi-explain", RenderMode::Ansi},
    {"view", RenderMode::View},       {"hex", RenderMode::Hex},
    {"hexdump", RenderMode::Hex},     {"unicode", RenderMode::Unicode},
    {"env", RenderMode::Env},         {"capture", RenderMode::Capture},
    {"mermaid", RenderMode::Mermaid}, {"mmd", RenderMode::Mermaid},
    {"dot", RenderMode::Dot},         {"graphviz", RenderMode::Dot},
    {"deps", RenderMode::Deps},       {"schema", RenderMode::Schema},
    {"chart", RenderMode::Chart},
};

// Indexed by the enum's value, so the order must follow RenderMode exactly. Chart, value 25, lies
// one past the 25 names and gets its name from the fallback in mode_name; a mode inserted before
// it needs its name inserted at the same place.
constexpr std::string_view NAMES[] = {
    "auto", "print", "markdown", "json", "syntax", "csv", "ipynb", "rst", "gif",
    "diff", "image", "rule", "jsonl", "log", "inspect", "ansi", "view", "hex",
    "unicode", "env", "capture", "mermaid", "dot", "deps", "schema",
};

}  // namespace

// The size test comes first because front() on an empty view is undefined. "-" and an empty word
// are no options; "--" and "-5" are.
bool is_option(std::string_view w) { return w.size() > 1 && w.front() == '-'; }

std::span<const std::string_view> value_options() { return VALUE_OPTIONS; }

// Matches the whole word, so "--width" is found and "--width=80" is not.
bool takes_value(std::string_view word) {
  return std::find(VALUE_OPTIONS.begin(), VALUE_OPTIONS.end(), word) != VALUE_OPTIONS.end();
}

std::optional<std::string_view> mode_flag_alias(std::string_view word) {
  for (const FlagRow& r : FLAGS)
    if (r.word == word) return r.canonical;
  return std::nullopt;
}

std::optional<RenderMode> flag_mode(std::string_view flag) {
  for (const FlagRow& r : FLAGS)
    if (r.word == flag) return r.mode;
  return std::nullopt;
}

std::optional<RenderMode> command_mode(std::string_view word) {
  for (const CommandRow& r : COMMANDS)
    if (r.word == word) return r.mode;
  return std::nullopt;
}

std::string_view mode_name(RenderMode mode) {
  const auto i = static_cast<std::size_t>(mode);
  return i < std::size(NAMES) ? NAMES[i] : "chart";
}

std::optional<std::string> command_word(const CommandWords& line) {
  const std::string* w = line.first_positional();
  // The pointer is null when there is no positional word. A first positional that is no COMMAND
  // word, such as "notes.md", gives none, and later words are not tried.
  if (w && command_mode(*w)) return *w;
  return std::nullopt;
}

std::optional<std::string> command_word(std::span<const std::string> words) {
  // The result is a copied string, so it outlives the temporary CommandWords.
  return command_word(CommandWords(words));
}

std::optional<std::string> subcommand_word(std::span<const std::string> words) {
  const CommandWords line(words);
  const std::string* w = line.subcommand();
  return w ? std::optional<std::string>(*w) : std::nullopt;
}

// Walks the words once and returns at the first hit. With the positional words "notes.txt" and
// "json" and then the option "--csv", the first uses up the positional chance without naming a
// mode, "json" is passed over and "--csv" decides: Csv.
std::optional<RenderMode> explicit_mode(const CommandWords& line) {
  bool positional_seen = false;
  for (const Word& w : line.items()) {
    if (w.kind == Word::Kind::Option) {
      if (std::optional<std::string_view> flag = mode_flag_alias(w.text)) return flag_mode(*flag);
    } else if (w.kind == Word::Kind::Positional && !positional_seen) {
      positional_seen = true;
      if (std::optional<RenderMode> m = command_mode(w.text)) return m;
    }
  }
  return std::nullopt;
}

std::optional<RenderMode> explicit_mode(std::span<const std::string> words) {
  return explicit_mode(CommandWords(words));
}

namespace {

// The last component of a resource word, its query and fragment cut off.
std::string_view resource_file_name(std::string_view resource) {
  const std::size_t slash = resource.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? resource : resource.substr(slash + 1);
  // With no "?" or "#" the search gives npos, which min lowers to the whole length; "data.csv?v=2"
  // becomes "data.csv".
  return name.substr(0, std::min(name.find_first_of("?#"), name.size()));
}

}  // namespace

std::optional<std::string> file_name_language(std::string_view resource) {
  const std::string_view name = resource_file_name(resource);
  // A resource that ends in a slash has no file name, and "-" is standard input; neither can tell
  // a language.
  if (name.empty() || resource == "-") return std::nullopt;
  // An extension that names no language leaves only the whole name to tell.
  if (const std::optional<std::string> ext = resource_ext(resource); ext && vorn::syntax::text_extension(*ext))
    return vorn::syntax::language_for_whole_name(name);
  return vorn::syntax::language_for_file_name(name);
}

std::optional<std::string> file_language(std::string_view resource, std::string_view text) {
  const std::string_view name = resource_file_name(resource);
  if (name.empty() || resource == "-") return std::nullopt;
  // For an extension in this group the text is not consulted, so a "#!" line cannot change the
  // answer; only the last return passes the text on.
  if (const std::optional<std::string> ext = resource_ext(resource); ext && vorn::syntax::text_extension(*ext))
    return vorn::syntax::language_for_whole_name(name);
  return vorn::syntax::language_for_file(name, text);
}

std::optional<std::string> resource_ext(std::string_view resource) {
  const std::string_view name = resource_file_name(resource);
  // The last dot counts and the part after it must not be empty: "a.tar.GZ" gives "gz", "a." gives
  // none, and ".env", whose dot comes first, gives "env".
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return std::nullopt;
  return ascii_lower(name.substr(dot + 1));
}

RenderMode detect_mode(const std::optional<std::string>& resource) {
  if (!resource) return RenderMode::Auto;
  const std::optional<std::string> ext = resource_ext(*resource);
  // Without an extension, only a file name that tells a language gives Syntax; standard input
  // stays Auto.
  if (!ext) return *resource != "-" && file_name_language(*resource) ? RenderMode::Syntax : RenderMode::Auto;
  const std::string& e = *ext;
  if (e == "md" || e == "markdown") return RenderMode::Markdown;
  if (e == "json") return RenderMode::Json;
  if (e == "csv" || e == "tsv") return RenderMode::Csv;
  if (e == "ipynb") return RenderMode::Ipynb;
  if (e == "rst") return RenderMode::Rst;
  if (e == "gif") return RenderMode::Gif;
  if (e == "mmd" || e == "mermaid") return RenderMode::Mermaid;
  if (e == "dot" || e == "gv") return RenderMode::Dot;
  // Any other extension counts as code, known or not: "notes.txt" and "photo.png" both end here.
  return RenderMode::Syntax;
}

std::string mime_of(std::string_view content_type) {
  // Parameters are cut off before the blanks are trimmed, so a blank in front of the ";" goes too:
  // " Text/CSV ; charset=utf-8" becomes "text/csv".
  std::string_view t = content_type.substr(0, std::min(content_type.find(';'), content_type.size()));
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!t.empty() && space(t.front())) t.remove_prefix(1);
  while (!t.empty() && space(t.back())) t.remove_suffix(1);
  return ascii_lower(t);
}

// None means only that the type names no mode: "text/html" gives none here but "html" from
// content_type_language.
std::optional<RenderMode> content_type_mode(std::string_view content_type) {
  const std::string m = mime_of(content_type);
  if (m == "text/csv") return RenderMode::Csv;
  if (m == "text/json" || m == "application/json") return RenderMode::Json;
  if (m == "text/x-rst" || m == "text/prs.fallenstein.rst") return RenderMode::Rst;
  if (m == "text/markdown" || m == "text/x-markdown") return RenderMode::Markdown;
  return std::nullopt;
}

std::optional<std::string_view> content_type_language(std::string_view content_type) {
  struct Row {
    std::string_view mime;
    std::string_view language;
  };
  static constexpr Row ROWS[] = {
      {"text/css", "css"},
      {"text/xml", "xml"},
      {"application/xml", "xml"},
      {"text/x-c", "c"},
      {"text/x-csrc", "c"},
      {"text/html", "html"},
      {"application/xhtml+xml", "html"},
      {"text/yaml", "yaml"},
      {"text/x-yaml", "yaml"},
      {"application/x-yaml", "yaml"},
      {"text/x-rust", "rust"},
      {"text/x-toml", "toml"},
      {"application/toml", "toml"},
      {"text/x-python", "python"},
      {"text/x-python3", "python"},
      {"application/x-python", "python"},
      {"text/javascript", "javascript"},
      {"application/javascript", "javascript"},
      {"text/x-shellscript", "bash"},
      {"application/x-sh", "bash"},
  };
  const std::string m = mime_of(content_type);
  // The returned view points at a string literal of the table, so it stays valid after the call,
  // which a view into the local m would not.
  for (const Row& r : ROWS)
    if (r.mime == m) return r.language;
  return std::nullopt;
}

}  // namespace vorn_cli
