/*
 * Turns one TOML configuration file and the user's command line into a single longer command line.
 * config_args drives it: arguments takes the configuration options out of the words, load reads
 * and checks the file and merges a profile over the defaults, and overrides works out which keys
 * the user already set. What is left of the settings is written as options in front of the user's
 * words. The KEYS table ties the steps together, since checking, reading options and writing
 * options all look keys up there. Settings that a project's own ./vorn.toml may not make are
 * removed in load, before anything is written out. Errors travel back as text, and the first one
 * ends the work.
 */
#include "vorn_cli/config.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "vorn/syntax/grammar_adapter.h"
#include "vorn/utf8.h"
#include "vorn/utf8_text.h"
#include "vorn_cli/args.h"
#include "vorn_cli/chart.h"
#include "vorn_cli/controls.h"
#include "vorn_cli/family.h"
#include "vorn_cli/inspect.h"
#include "vorn_cli/mode.h"
#include "vorn_cli/output.h"
#include "vorn_cli/report.h"
#include "vorn_cli/resource.h"
#include "vorn_cli/run_theme.h"
#include "vorn_cli/sources.h"
#include "vorn_cli/tools.h"
#include "vorn_cli/values.h"
#include "vorn_cli/viewers.h"
#include "vorn_cli/words.h"
#include "vorn_ext/cli_doc/error.h"
#include "vorn_ext/data/format.h"
#include "vorn_ext/data/toml_doc.h"

namespace vorn_cli::config {

namespace data = vorn_ext::data;
using data::Value;

// Warning text for a setting that load removed from ./vorn.toml. config_args prints it on standard
// error unless the command line sets theme_file itself, because then the removed value would have
// lost anyway.
const std::string_view T_THEME_FILE =
    "theme_file in ./vorn.toml is ignored: a project's config may not name a file for every command to read; pass "
    "--theme-file, or set it in ~/.config/vorn/config.toml or a file given with --config";
const std::string_view T_MERMAID =
    "mermaid_backend = \"mmdc\" in ./vorn.toml is ignored: a project's config may not start a browser; pass "
    "--mermaid-backend mmdc, or set it in ~/.config/vorn/config.toml or a file given with --config";
const std::string_view T_DOT =
    "dot_backend = \"graphviz\" in ./vorn.toml is ignored: a project's config may not run programs; pass "
    "--dot-backend graphviz, or set it in ~/.config/vorn/config.toml or a file given with --config";
const std::string_view T_PLUGINS =
    "plugins in ./vorn.toml are ignored: a project's config may not load plugins, which run their own code; pass "
    "--plugin PATH, or list them in ~/.config/vorn/config.toml or a file given with --config";
const std::string_view T_MICRO =
    "micro_project = true in ./vorn.toml is ignored: a project may not trust its own micro assets (they could "
    "restyle status/success or draw images); pass --micro-project, or set it in ~/.config/vorn/config.toml or a file "
    "given with --config";
const std::string_view T_SANITIZE =
    "sanitize = false in ./vorn.toml is ignored: a project's config may not let input control the terminal; pass "
    "--no-sanitize, or set it in ~/.config/vorn/config.toml";
// load records this case when NO_COLOR is set and not empty. Otherwise no_color = false from the
// project file stays in force.
const std::string_view T_NO_COLOR =
    "no_color = false in ./vorn.toml is ignored while NO_COLOR is set; pass --color, or set it in "
    "~/.config/vorn/config.toml, to override NO_COLOR";

// Builds the warning for one key of removed_exports. The key appears as written in the file and
// again as an option: export_html gives "export_html in ./vorn.toml" and "pass --export-html".
std::string untrusted_export(std::string_view key) {
  std::string option(key);
  std::replace(option.begin(), option.end(), '_', '-');
  return fmt::format(
      "{} in ./vorn.toml is ignored: a project's config may not choose files for vorn to write; pass --{}, or set it "
      "in ~/.config/vorn/config.toml or a file given with --config",
      key, option);
}

namespace {

// ---- TOML text of values

std::string toml_float(double d) {
  // nan and inf are spelled out by hand in TOML's form. A whole number can be formatted without a
  // point, and "3" would read back as an integer, so it becomes "3.0"; "1e+20" already has an
  // exponent and is left alone.
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  std::string s = fmt::format("{}", d);
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

// A bare TOML key may hold only ASCII letters, digits, underscores and hyphens. Anything else is
// quoted: a.b written bare would mean key b inside table a. The empty key starts as not bare and
// so is quoted too.
std::string toml_key(std::string_view key) {
  bool bare = !key.empty();
  for (char c : key)
    bare = bare && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-');
  return bare ? std::string(key) : vorn_cli::quoted(key);
}

}  // namespace

// Writes a value as one line of TOML, calling itself for the members of lists and tables.
// validate_value shows the result in its messages and layer_text uses it for option values. TOML
// has no null, so that becomes an empty string.
std::string toml_text(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null: return "\"\"";
    case Value::Kind::Bool: return *value.as_bool() ? "true" : "false";
    case Value::Kind::Int: return std::to_string(*value.as_int());
    case Value::Kind::UInt: return std::to_string(*value.as_uint());
    case Value::Kind::Float: return toml_float(*value.as_float());
    case Value::Kind::Str: return vorn_cli::quoted(*value.as_str());
    case Value::Kind::DateTime: return value.as_datetime()->text.str();
    case Value::Kind::Seq: {
      std::string out = "[";
      // The text starts as "[" with length 1, so a greater length means an element is already
      // there and a comma is due: 1 and 2 give "[1, 2]".
      for (const data::Node& n : *value.as_seq()) out += (out.size() > 1 ? ", " : "") + toml_text(n.value);
      return out + "]";
    }
    case Value::Kind::Map: {
      // Each entry brings its own leading space, and the closing brace gets one only when there
      // were entries: "{ a = 1, b = 2 }", but "{}" for an empty table.
      std::string out = "{";
      for (const auto& [k, n] : *value.as_map())
        out += fmt::format("{} {} = {}", out.size() > 1 ? "," : "", toml_key(k), toml_text(n.value));
      return out + (out.size() > 1 ? " }" : "}");
    }
  }
  return {};
}

// Gives the text that follows an option on the command line. A string goes out raw, since TOML
// quotes would become part of the option's value; other kinds use their TOML form, so 80 stays
// "80".
std::string layer_text(const Value& value) {
  if (const data::Str* s = value.as_str()) return s->str();
  return toml_text(value);
}

namespace {

// The first character must be a letter, digit or underscore, so "-x" and ".x" fail while "a.b-c"
// passes. The equals sign is excluded as well, and --theme-style NAME=STYLE depends on that: the
// word is split at its first "=".
bool name_rule(std::string_view name) {
  auto word = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; };
  if (name.empty() || !word(name.front())) return false;
  for (char c : name)
    if (!word(c) && c != '.' && c != '-') return false;
  return true;
}

std::string bad_name(std::string_view name) {
  return fmt::format("invalid theme or style name {}: expected letters, digits, underscores, dots or hyphens",
                     vorn_cli::quoted(name));
}

// ---- the key table

enum class Rule : std::uint8_t {
  // The rule decides two things: which values value_ok accepts, and how a setting becomes words.
  // Bool turns into one of two flags, Mode, ThemeName and Plugins have their own handling in
  // config_args, and the rest become an option followed by a value.
  Bool, AnyStr, NonEmptyStr, Choice, ChoiceNoCase, PosInt, Cells, Rotate, NonNegNumber, PosNumber, Interval, Debounce,
  Background, Panel, Padding, Plugins, ThemeName, Mode
};

// true_word and false_word are filled for Bool keys, and value_ok reads choices for Rule::Choice.
// An initializer_list does not own its elements; here they live as long as KEYS because the
// entries are initialised in place, so a Key should not be built from a list in a function and
// returned.
struct Key {
  std::string_view key;
  Rule rule;
  std::string_view true_word = {}, false_word = {};
  std::initializer_list<std::string_view> choices = {};
};

// A name in this list is more than a permitted value: config_args writes it as the flag "--" plus
// the name, with "ansi" as the one exception (--ansi-explain). A new name therefore needs a flag
// of the same spelling.
constexpr std::string_view MODE_CHOICES[] = {"print", "markdown", "json", "syntax", "csv", "ipynb", "gif",
                                             "diff", "image", "rule", "jsonl", "log", "inspect", "rst", "ansi"};

// A key's spelling also fixes its option, because option_of swaps underscores for hyphens. The two
// words of a Bool key stand for true and false in that order, not for positive and negative
// wording: no_color = true is --no-color and no_color = false is --color.
const Key KEYS[] = {
    {"auto_pager", Rule::Bool, "--auto-pager", "--no-auto-pager"},
    {"batch", Rule::Bool, "--batch", "--no-batch"},
    {"batch_input_root", Rule::AnyStr},
    {"batch_name_template", Rule::AnyStr},
    {"batch_preserve_dirs", Rule::Bool, "--batch-preserve-dirs", "--no-batch-preserve-dirs"},
    {"code_theme", Rule::NonEmptyStr},
    {"collision", Rule::Choice, {}, {}, {"error", "overwrite", "suffix"}},
    {"continue_on_error", Rule::Bool, "--continue-on-error", "--no-continue-on-error"},
    {"dot_backend", Rule::Choice, {}, {}, {"text", "graphviz", "off"}},
    {"export_html", Rule::AnyStr},
    {"export_svg", Rule::AnyStr},
    {"format", Rule::ChoiceNoCase, {}, {}, {"auto", "json", "yaml", "yml", "toml", "xml", "ini", "env", "dotenv"}},
    {"height", Rule::PosInt},
    {"highlighter", Rule::NonEmptyStr},
    {"image_anchor", Rule::Choice, {}, {}, {"center", "top", "bottom", "left", "right", "top-left", "top-right",
                                            "bottom-left", "bottom-right"}},
    {"image_background", Rule::Background},
    {"image_brightness", Rule::NonNegNumber},
    {"image_color", Rule::Choice, {}, {}, {"truecolor", "ansi256", "ansi16", "grayscale"}},
    {"image_color_distance", Rule::Choice, {}, {}, {"rgb", "oklab"}},
    {"image_contrast", Rule::NonNegNumber},
    {"image_dither", Rule::Choice, {}, {}, {"none", "floyd-steinberg", "bayer4x4", "atkinson"}},
    {"image_fit", Rule::Choice, {}, {}, {"contain", "cover", "stretch", "native"}},
    {"image_flip_horizontal", Rule::Bool, "--image-flip-horizontal", "--no-image-flip-horizontal"},
    {"image_flip_vertical", Rule::Bool, "--image-flip-vertical", "--no-image-flip-vertical"},
    {"image_gamma", Rule::PosNumber},
    {"image_grayscale", Rule::Bool, "--image-grayscale", "--no-image-grayscale"},
    {"image_max_height", Rule::PosInt},
    {"image_max_width", Rule::Cells},
    {"image_rotate", Rule::Rotate},
    {"jobs", Rule::PosInt},
    {"log_presentation", Rule::Choice, {}, {}, {"plain", "vorn"}},
    {"mermaid_backend", Rule::Choice, {}, {}, {"text", "mmdc", "off"}},
    {"micro_project", Rule::Bool, "--micro-project", "--no-micro-project"},
    {"mode", Rule::Mode},
    {"no_color", Rule::Bool, "--no-color", "--color"},
    {"overwrite", Rule::Bool, "--overwrite", "--no-overwrite"},
    {"padding", Rule::Padding},
    {"pager", Rule::Bool, "--pager", "--no-pager"},
    {"panel", Rule::Panel},
    {"plugins", Rule::Plugins},
    {"progress", Rule::Bool, "--progress", "--no-progress"},
    {"sanitize", Rule::Bool, "--sanitize", "--no-sanitize"},
    {"theme", Rule::ThemeName},
    {"theme_file", Rule::NonEmptyStr},
    {"watch", Rule::Bool, "--watch", "--no-watch"},
    {"watch_cache", Rule::Bool, "--watch-cache", "--no-watch-cache"},
    {"watch_debounce", Rule::Debounce},
    {"watch_exit_on_error", Rule::Bool, "--watch-exit-on-error", "--no-watch-exit-on-error"},
    {"watch_interval", Rule::Interval},
    {"watch_poll", Rule::Bool, "--watch-poll", "--no-watch-poll"},
    {"width", Rule::Cells},
};

// The pointer refers into KEYS and stays valid for the whole run; null means the key is unknown.
const Key* find_key(std::string_view key) {
  for (const Key& k : KEYS)
    if (k.key == key) return &k;
  return nullptr;
}

// "; did you mean NAME?" for the known name nearest to `word`, or nothing.
std::string nearest(std::string_view word, const std::vector<std::string>& known) {
  const std::vector<std::string> near = vorn_ext::cli_doc::error::suggest(word, known);
  return near.empty() ? std::string() : fmt::format("; did you mean {}?", near.front());
}

// Lets a number setting be written either way: watch_interval = 2 counts as 2.0. Strings and
// booleans give no number, so the numeric rules refuse them.
std::optional<double> number_of(const Value& v) {
  if (const double* d = v.as_float()) return *d;
  if (const std::int64_t* i = v.as_int()) return static_cast<double>(*i);
  if (const std::uint64_t* u = v.as_uint()) return static_cast<double>(*u);
  return std::nullopt;
}

// The three views of the value are taken first; each is null or empty when the value is of another
// kind, so every case has to test its view before using it.
bool value_ok(const Key& k, const Value& v) {
  const data::Str* s = v.as_str();
  const std::optional<double> number = number_of(v);
  const std::int64_t* integer = v.as_int();
  auto among = [](std::initializer_list<std::string_view> list, std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
  };
  switch (k.rule) {
    case Rule::Bool: return v.as_bool() != nullptr;
    case Rule::AnyStr: return s != nullptr;
    case Rule::NonEmptyStr: return s && !s->empty();
    case Rule::Choice: return s && among(k.choices, *s);
    // The names are looked up with Format::from_name, and "auto" is added here in any letter case.
    // The choices listed in KEYS are not consulted for this rule.
    case Rule::ChoiceNoCase: return s && (ascii_lower(*s) == "auto" || data::Format::from_name(*s).has_value());
    case Rule::PosInt: return (integer && *integer >= 1) || v.as_uint() != nullptr;
    // A width in cells: as on the command line, 1 to MAX_WIDTH.
    case Rule::Cells: return integer && *integer >= 1 && static_cast<std::uint64_t>(*integer) <= MAX_WIDTH;
    case Rule::Rotate: return integer && (*integer == 0 || *integer == 90 || *integer == 180 || *integer == 270);
    // TOML can write inf and nan. A nan fails the comparison by itself, but inf would pass it,
    // hence the finite test here and in the numeric rules below.
    case Rule::NonNegNumber: return number && std::isfinite(*number) && *number >= 0;
    case Rule::PosNumber: return number && std::isfinite(*number) && *number > 0;
    // As on the command line: above 0 and small enough for a duration.
    case Rule::Interval: return number && std::isfinite(*number) && *number > 0 && *number <= MAX_WATCH_INTERVAL;
    // Above 0 as on the command line: a zero debounce would redraw on every event.
    case Rule::Debounce: return number && std::isfinite(*number) && *number > 0 && *number <= 3600;
    case Rule::Background: return s && parse_image_backdrop(*s).has_value();
    case Rule::Panel: return s && (*s == "none" || parse_box(*s).ok());
    case Rule::Padding: return s && parse_padding(*s).ok();
    case Rule::Plugins: {
      // An empty list is accepted. One element that is not a string, or is an empty string,
      // refuses the whole list.
      const data::Seq* seq = v.as_seq();
      if (!seq) return false;
      for (const data::Node& n : *seq)
        if (!n.value.as_str() || n.value.as_str()->empty()) return false;
      return true;
    }
    case Rule::ThemeName: return s && name_rule(*s);
    case Rule::Mode: {
      if (!s) return false;
      for (std::string_view m : MODE_CHOICES)
        if (m == *s) return true;
      return false;
    }
  }
  return false;
}

// Null stands both for a missing key and for a value that is not a string. The pointer refers into
// the table, so it must not be used after that entry is erased.
const data::Str* str_of(const Settings& t, std::string_view key) {
  auto it = t.find(std::string(key));
  return it == t.end() ? nullptr : it->second.as_str();
}

// Gives three answers: null when the key is not set, otherwise a pointer to true or false.
// normalize_watch relies on telling "not set" from "false".
const bool* bool_of(const Settings& t, std::string_view key) {
  auto it = t.find(std::string(key));
  return it == t.end() ? nullptr : it->second.as_bool();
}

// Makes pager and auto_pager, and collision and overwrite, agree within one table. Tables are
// later merged key by key, so a profile with pager = true over defaults with auto_pager = true
// must also carry auto_pager = false, or both would end up on. If a table sets both, auto_pager =
// true beats pager.
void derive(Settings& t) {
  if (const bool* auto_pager = bool_of(t, "auto_pager"); auto_pager && *auto_pager) t["pager"] = Value::boolean(false);
  else if (t.count("pager")) t["auto_pager"] = Value::boolean(false);
  // collision beats overwrite when both are present, as it can say more: "suffix" gives overwrite
  // = false. In the other direction overwrite = true gives collision = "overwrite" and false gives
  // "error".
  if (const data::Str* collision = str_of(t, "collision")) {
    t["overwrite"] = Value::boolean(*collision == "overwrite");
  } else if (const bool* overwrite = bool_of(t, "overwrite")) {
    t["collision"] = Value::str(*overwrite ? "overwrite" : "error");
  }
}

// ---- reading the file

bool is_regular(const std::string& path) {
  // stat follows symbolic links, so a link to a file counts. A missing path or a directory gives
  // false, which lets load move on to its next candidate.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The messages leave out the path, which load puts in front. Directories are tested first so that
// they get the system's own wording instead of "not a regular file".
vorn::Result<std::string, std::string> read_file(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return vorn::err(std::string(std::strerror(EISDIR)));
  // A FIFO would wait for a writer for ever, a device never end: a
  // configuration is a file.
  struct stat st {};
  // A stat that fails is not reported here; opening the file below fails too and gives the reason.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return vorn::err(std::string("not a regular file"));
  std::ifstream in(path, std::ios::binary);
  // A stream need not set errno when opening fails, so zero is replaced by the code for a missing
  // file.
  if (!in) return vorn::err(std::string(std::strerror(errno ? errno : ENOENT)));
  // Read to one byte past the limit at most: a device never ends.
  std::string text;
  char buffer[65536];
  while (in && text.size() <= RESOURCE_LIMIT) {
    // The last read usually comes up short and sets the stream's fail state, yet gcount still
    // tells how many bytes arrived. They have to be appended before the loop tests the stream
    // again, or the end of the file would be lost.
    in.read(buffer, sizeof buffer);
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  // Only bad() means a real read error here; the fail and end-of-file states are the normal way
  // out of the loop.
  if (in.bad()) return vorn::err(std::string("read error"));
  if (text.size() > RESOURCE_LIMIT) return vorn::err(larger_than(RESOURCE_LIMIT));
  if (!vorn::utf8::is_valid(text)) return vorn::err(std::string("stream did not contain valid UTF-8"));
  return text;
}

// Compares the spelling after folding "." and "..", without asking the disk: "a/./b" equals "a/b",
// but a symbolic link and its target differ.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return a.lexically_normal() == b.lexically_normal();
}

// Drops a setting from a table when `when` holds for its value.
template <class When>
bool drop(Settings& t, std::string_view key, When when) {
  // The result tells whether an entry was erased, which load turns into its dropped_ flags. The
  // test is not called when the key is missing.
  auto it = t.find(std::string(key));
  if (it == t.end() || !when(it->second)) return false;
  t.erase(it);
  return true;
}

void anchor_paths(Settings& t, const std::filesystem::path& dir) {
  auto join = [&](const std::string& p) {
    if (std::filesystem::path(fs_path(p)).is_absolute()) return p;
    return vorn::utf8::lossy((dir / fs_path(p)).string());
  };
  if (auto it = t.find("theme_file"); it != t.end())
    if (data::Str* s = it->second.as_str()) *s = join(s->str());
  if (auto it = t.find("plugins"); it != t.end())
    if (data::Seq* seq = it->second.as_seq())
      for (data::Node& n : *seq)
        if (data::Str* s = n.value.as_str()) *s = join(s->str());
}

}  // namespace

ConfigRoots ConfigRoots::from_env() {
  ConfigRoots roots;
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  // If the working directory cannot be found, "." still lets relative paths resolve when they are
  // opened.
  roots.working_dir = ec ? std::string(".") : cwd.string();
  // A home that is empty or relative would resolve inside the working
  // directory, letting a project file pass for the user's own.
  for (const char* var : {"HOME", "USERPROFILE"}) {
    const char* v = std::getenv(var);
    if (!v) continue;
    if (*v && std::filesystem::path(v).is_absolute()) roots.home = std::string(v);
    // The first variable that is set decides, even if its value was refused: with HOME set to an
    // empty string, home stays unset and USERPROFILE is not looked at.
    break;
  }
  const char* nc = std::getenv("NO_COLOR");
  // An empty NO_COLOR counts as not set.
  roots.no_color_env = nc && *nc;
  return roots;
}

// An empty result means the value is valid; otherwise it holds the message. width = 0 is refused
// with a message ending in "0", and a misspelt key gets the nearest known key as a suggestion.
std::optional<std::string> validate_value(std::string_view key, const Value& value) {
  const Key* k = find_key(key);
  if (!k) {
    std::vector<std::string> keys;
    for (const Key& known : KEYS) keys.emplace_back(known.key);
    return fmt::format("unknown key {}{}", vorn_cli::quoted(key), nearest(key, keys));
  }
  if (!value_ok(*k, value)) return fmt::format("invalid type or value for {}: {}", vorn_cli::quoted(key), toml_text(value));
  return std::nullopt;
}

// The file's themes and the --theme-style options both pass through here. Those callers keep the
// style's text and drop the parsed style, because the text is what goes back on the command line.
vorn::Result<vorn::Style, std::string> validate_theme_binding(std::string_view name, std::string_view style) {
  if (!name_rule(name)) return vorn::err(bad_name(name));
  vorn::VornResult<vorn::Style> parsed = vorn::Style::parse(style);
  if (!parsed) return vorn::err(fmt::format("invalid style for {}: {}", vorn_cli::quoted(name), parsed.error().to_string()));
  return parsed.value();
}

// Turns one table of the file into checked settings; the name, such as "profiles.wide", goes in
// front of an error. derive must run after the checks, so that it works on values already known to
// have the right kind.
vorn::Result<Settings, std::string> section(const Value& value, std::string_view name) {
  const data::Map* map = value.as_map();
  if (!map) return vorn::err(fmt::format("{} must be a table", name));
  Settings t;
  for (const auto& [k, n] : *map) t[k] = n.value;
  for (const auto& [k, v] : t)
    if (std::optional<std::string> e = validate_value(k, v)) return vorn::err(fmt::format("{}.{}", name, *e));
  derive(t);
  return t;
}

// Finds, reads and checks the configuration, then merges, drops and anchors its settings in that
// order. Most failures name the file; an unknown profile with no file found cannot.
vorn::Result<Configuration, std::string> load(const Arguments& args, const ConfigRoots& roots, bool check_code_themes) {
  Configuration config;
  // --no-config wins over --config and --profile: neither is looked at after this.
  if (args.no_config) return config;
  const std::filesystem::path wd(roots.working_dir);
  std::string path;
  // A path given with --config is taken without looking whether it exists, so a missing file ends
  // in an error and does not fall back to the other places.
  if (args.config) {
    const std::filesystem::path p(fs_path(*args.config));
    path = p.is_absolute() ? p.string() : (wd / p).string();
  } else {
    // The first of these that is a regular file is the one read. Files are not merged, so a
    // vorn.toml in the working directory hides the user's own configuration completely.
    std::vector<std::string> candidates{(wd / "vorn.toml").string()};
    if (roots.home) candidates.push_back((std::filesystem::path(*roots.home) / ".config/vorn/config.toml").string());
    for (const std::string& c : candidates)
      if (is_regular(c)) {
        path = c;
        break;
      }
    // Having no file is normal and gives an empty configuration, unless a profile was asked for by
    // name.
    if (path.empty()) {
      if (args.profile) return vorn::err(fmt::format("unknown profile {}: no config found", vorn_cli::quoted(*args.profile)));
      return config;
    }
  }
  // This copy is for messages and config.source; the file is opened with the untouched path, whose
  // bytes need not be valid UTF-8.
  const std::string shown = vorn::utf8::lossy(path);
  auto fail = [&](std::string_view message) {
    return vorn::err(fmt::format("config {}: {}", controls::name(shown), message));
  };

  vorn::Result<std::string, std::string> text = read_file(path);
  if (!text) return fail(text.error());
  data::DataResult<data::Node> doc = data::toml_doc::parse(*text);
  if (!doc) return fail(doc.error().fmt());
  const data::Map* root = doc->value.as_map();
  if (!root) return fail("configuration must be a table");

  // Sorting by name makes the first error reported independent of the order in the file. The map
  // holds pointers into doc, which must stay alive and unchanged while they are used.
  std::map<std::string, const data::Node*> top;
  for (const auto& [k, n] : *root) top.emplace(k, &n);
  Settings defaults;
  std::map<std::string, Settings> profiles;
  for (const auto& [key, node] : top) {
    if (key == "defaults") {
      auto s = section(node->value, "defaults");
      if (!s) return fail(s.error());
      defaults = std::move(*s);
    } else if (key == "profile" || key == "profiles") {
      const data::Map* map = node->value.as_map();
      if (!map) return fail(fmt::format("{} must be a table", key));
      std::map<std::string, const data::Node*> named;
      for (const auto& [n, v] : *map) named.emplace(n, &v);
      for (const auto& [n, v] : named) {
        auto s = section(v->value, fmt::format("{}.{}", key, n));
        if (!s) return fail(s.error());
        // [profile.a] and [profiles.a] share one set of names. Names within one table are already
        // unique, so a failed insert means that both spellings define the same profile.
        if (!profiles.emplace(n, std::move(*s)).second)
          return fail(fmt::format("duplicate profile {} in profile and profiles", vorn_cli::quoted(n)));
      }
    } else if (key == "themes") {
      const data::Map* map = node->value.as_map();
      if (!map) return fail("themes must be a table");
      std::map<std::string, const data::Node*> named;
      for (const auto& [n, v] : *map) named.emplace(n, &v);
      for (const auto& [n, v] : named) {
        if (!name_rule(n)) return fail(bad_name(n));
        const data::Map* styles = v->value.as_map();
        if (!styles) return fail(fmt::format("themes.{} must be a table", n));
        // Checked in name order, each style looked up once.
        std::map<std::string, const data::Node*> by_name;
        for (const auto& [sn, sv] : *styles) by_name.emplace(sn, &sv);
        Bindings bindings;
        for (const auto& [sn, sv] : by_name) {
          const data::Str* style = sv->value.as_str();
          if (!style) return fail(fmt::format("themes.{}.{} must be a style string", n, sn));
          if (auto bound = validate_theme_binding(sn, *style); !bound)
            return fail(fmt::format("themes.{}: {}", n, bound.error()));
          bindings.emplace_hint(bindings.end(), sn, *style);
        }
        config.themes[n] = std::move(bindings);
      }
    } else if (key == "version") {
      // The key may be left out, but if present it must be the integer 1; 1.0 and "1" are refused.
      const std::int64_t* v = node->value.as_int();
      if (!v || *v != 1) return fail("version must be integer 1");
    } else {
      return fail(fmt::format("unknown key {}{}", vorn_cli::quoted(key),
                              nearest(key, {"defaults", "profile", "profiles", "themes", "version"})));
    }
  }
  // Runs after the whole file has been read: "themes" sorts after "defaults" and "profiles", so
  // config.themes is still empty while those tables are being checked.
  auto check_theme = [&](const Settings& t) -> std::optional<std::string> {
    if (const data::Str* theme = str_of(t, "theme"); theme && !config.themes.count(theme->str())) {
      std::vector<std::string> named;
      for (const auto& [n, _] : config.themes) named.push_back(n);
      return fmt::format("unknown theme {}{}", vorn_cli::quoted(*theme), nearest(theme->str(), named));
    }
    // The built-in highlighter's themes are known now: a misspelt code theme
    // is named with the file it is in (another highlighter's themes are
    // checked when it is chosen).
    const data::Str* highlighter = str_of(t, "highlighter");
    if (const data::Str* code = str_of(t, "code_theme");
        check_code_themes && code && (!highlighter || highlighter->str() == "grammars")) {
      const std::vector<std::string> themes = vorn::syntax::GrammarHighlighter::shared()->themes();
      if (std::find(themes.begin(), themes.end(), code->str()) == themes.end())
        return fmt::format("unknown code theme {}{}", vorn_cli::quoted(*code), nearest(code->str(), themes));
    }
    return std::nullopt;
  };
  // Every profile is checked, not just the chosen one, so a wrong theme name in an unused profile
  // also stops the run.
  if (auto e = check_theme(defaults)) return fail(*e);
  for (const auto& [n, t] : profiles)
    if (auto e = check_theme(t)) return fail(*e);

  // Without --profile, a profile named "default" is used if the file has one. Its absence is an
  // error only when the name was given explicitly.
  const std::string profile_name = args.profile.value_or("default");
  if (auto it = profiles.find(profile_name); it != profiles.end()) config.profile = *it;
  else if (args.profile) return fail(fmt::format("unknown profile {}", vorn_cli::quoted(profile_name)));
  config.defaults = defaults;
  // The settings start as the defaults, and the profile's values then replace them key by key. The
  // defaults and the profile are also kept as tables of their own.
  config.settings = defaults;
  if (config.profile)
    for (const auto& [k, v] : config.profile->second) config.settings[k] = v;

  // The merged settings, the defaults and the profile are separate copies, so whatever is removed
  // or changed below has to be done in each one. Otherwise a dropped value would still be found in
  // the defaults or the profile.
  std::vector<Settings*> tables{&config.settings, &config.defaults};
  if (config.profile) tables.push_back(&config.profile->second);
  // The restrictions depend on how the file was found. The same ./vorn.toml named with --config is
  // the user's explicit choice and keeps all its settings.
  const bool project = !args.config && same_path(path, wd / "vorn.toml");
  if (project) {
    auto every = [&](std::string_view key, auto when) {
      bool any = false;
      // drop has to stand on the left: with any first, the short-circuit would skip the remaining
      // tables once one of them had lost the key.
      for (Settings* t : tables) any = drop(*t, key, when) || any;
      return any;
    };
    auto is_false = [](const Value& v) { return v.as_bool() && !*v.as_bool(); };
    auto is_true = [](const Value& v) { return v.as_bool() && *v.as_bool(); };
    auto always = [](const Value&) { return true; };
    auto is_str = [](std::string_view s) { return [s](const Value& v) { return v.as_str() && *v.as_str() == s; }; };
    if (roots.no_color_env) config.dropped_no_color = every("no_color", is_false);
    // theme_file, plugins and the exports go whatever they hold. The other keys lose one
    // particular value each, so sanitize = true and mermaid_backend = "off" stay.
    config.dropped_theme_file = every("theme_file", always);
    config.dropped_sanitize = every("sanitize", is_false);
    config.dropped_mermaid_mmdc = every("mermaid_backend", is_str("mmdc"));
    config.dropped_dot_graphviz = every("dot_backend", is_str("graphviz"));
    config.dropped_plugins = every("plugins", always);
    config.dropped_micro_project = every("micro_project", is_true);
    for (std::string_view key : {"export_html", "export_svg"})
      if (every(key, always)) config.removed_exports.emplace_back(key);
    // A project may ask for parallel workers, but not for an unbounded number.
    for (Settings* t : tables)
      if (auto it = t->find("jobs"); it != t->end()) {
        // jobs has passed the PosInt rule, so a value that is not a signed integer is held as an
        // unsigned one; it is capped like any number above the limit. A value equal to the limit
        // stays and sets no flag.
        const std::int64_t* n = it->second.as_int();
        if (!n || *n > PROJECT_JOBS_LIMIT) {
          it->second = Value::integer(PROJECT_JOBS_LIMIT);
          config.capped_jobs = true;
        }
      }
  }
  // Each table is its own copy, so each path is joined with the directory once.
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty())
    for (Settings* t : tables) anchor_paths(*t, parent);
  config.source = shown;
  return config;
}

// ---- layering

vorn::Result<Arguments, std::string> arguments(const CommandWords& line) {
  // Takes --config, --profile, --theme and --no-config out of the line, since they decide what is
  // loaded, and passes the other words on in their order. If one is repeated, its last value
  // counts.
  Arguments a;
  if (line.separated()) a.line.mark_separated();
  for (const Word& word : line.items()) {
    const std::string& w = word.text;
    if (word.kind == Word::Kind::Option && (w == "--config" || w == "--profile" || w == "--theme")) {
      if (!word.value) return vorn::err(fmt::format("{} requires a value", w));
      const std::string& v = *word.value;
      if (w == "--config") a.config = v;
      else if (w == "--profile") a.profile = v;
      else {
        if (!name_rule(v)) return vorn::err(bad_name(v));
        a.theme = v;
      }
      continue;
    }
    if (word.is_option("--no-config")) {
      a.no_config = true;
      continue;
    }
    // The data, tool, viewer, graph-source and chart options name what their
    // missing value should be themselves.
    if (word.takes_value && !word.value &&
        inspect::DataOptions{}.parse_option(w, nullptr).kind != OptionOutcome::Kind::Error &&
        tools::ToolOptions{}.parse_option(w, nullptr).kind != OptionOutcome::Kind::Error &&
        viewers::ViewerOptions{}.parse_option(w, nullptr).kind != OptionOutcome::Kind::Error &&
        sources::GraphSourceOptions{}.parse_option(w, nullptr).kind != OptionOutcome::Kind::Error &&
        chart::ChartOptions{}.parse_option(w, nullptr).kind != OptionOutcome::Kind::Error)
      return vorn::err(fmt::format("{} requires a value", w));
    // An option without a value gets this far only if one of the five parsers above reported an
    // error for it. It is kept so that the more exact message can still be given.
    a.line.push(word);
  }
  return a;
}

vorn::Result<Arguments, std::string> arguments(std::span<const std::string> words) {
  return arguments(CommandWords(words));
}

// The pair holds the word for true, then the word for false. Unknown keys and keys that take a
// value give nothing.
std::optional<std::pair<std::string_view, std::string_view>> boolean_flags(std::string_view key) {
  const Key* k = find_key(key);
  if (!k || k->rule != Rule::Bool) return std::nullopt;
  return std::pair{k->true_word, k->false_word};
}

// True for keys written as an option plus one value. Of the excluded ones, booleans and modes are
// written as flags, a theme is expanded into its styles, and plugins become one --plugin per path.
bool valued_key(std::string_view key) {
  const Key* k = find_key(key);
  return k && k->rule != Rule::Bool && k->rule != Rule::Mode && k->rule != Rule::ThemeName && k->rule != Rule::Plugins;
}

namespace {

// watch_interval becomes "--watch-interval".
std::string option_of(std::string_view key) {
  std::string o = "--" + std::string(key);
  std::replace(o.begin(), o.end(), '_', '-');
  return o;
}

// The valued key whose option is `word`.
const Key* valued_option(std::string_view word) {
  for (const Key& k : KEYS)
    if (valued_key(k.key) && option_of(k.key) == word) return &k;
  return nullptr;
}

}  // namespace

// Reads the user's words as a table of settings. A later word overwrites an earlier one, and
// values are not checked here. config_args uses the table to see which configured keys must give
// way.
Settings overrides(const CommandWords& line) {
  Settings layer;
  bool seen_positional = false;
  for (const Word& word : line.items()) {
    const std::string& w = word.text;
    // Nothing from the first operand on is read as an option.
    if (word.kind == Word::Kind::Operand) break;
    if (word.kind == Word::Kind::Positional) {
      // The first positional alone can name a command that stands for a mode; later ones are
      // skipped, even if they spell the same word.
      if (seen_positional) continue;
      seen_positional = true;
      if (command_mode(w)) {
        // Brings the three other spellings to the names used in MODE_CHOICES.
        std::string m = w == "ndjson" ? "jsonl" : w == "code" ? "syntax" : w == "md" ? "markdown" : w;
        layer["mode"] = Value::str(std::move(m));
      }
      continue;
    }
    bool matched = false;
    for (const Key& k : KEYS) {
      if (k.rule != Rule::Bool || (w != k.true_word && w != k.false_word)) continue;
      layer[std::string(k.key)] = Value::boolean(w == k.true_word);
      matched = true;
    }
    if (matched) {
      // Does for the command line what derive does for a table: --pager also marks auto_pager as
      // set, so a configured auto_pager = true is left out and cannot undo the user's choice.
      // --no-auto-pager leaves pager alone, so a configured pager still applies.
      if (w == "--pager" || w == "--no-pager") layer["auto_pager"] = Value::boolean(false);
      if (w == "--auto-pager") layer["pager"] = Value::boolean(false);
      if (w == "--overwrite") layer["collision"] = Value::str("overwrite");
      if (w == "--no-overwrite") layer["collision"] = Value::str("error");
      continue;
    }
    if (std::optional<std::string_view> flag = mode_flag_alias(w)) {
      layer["mode"] = Value::str(std::string(flag->substr(2)));
      continue;
    }
    if (word.takes_value) {
      if (!word.value) break;
      // These spellings do not follow from a key's name, so they are mapped to the long option
      // before the lookup.
      std::string option = w == "--interval" ? "--watch-interval" : w == "-w" ? "--width" : w == "-o" ? "--export-html" : w;
      const std::string& v = *word.value;
      const Key* k = valued_option(option);
      if (!k) continue;
      const std::string key(k->key);
      // The value starts as plain text and is replaced if it parses as a number. Text that does
      // not parse still marks the key as set, so the configured value does not take its place. For
      // jobs, width, height and image_rotate a leading plus is removed first: "+80" gives 80.
      Value value = Value::str(v);
      if (key == "jobs" || key == "width" || key == "height" || key == "image_rotate") {
        if (std::optional<std::int64_t> n = parse_signed(v.size() > 1 && v[0] == '+' ? std::string_view(v).substr(1) : std::string_view(v)))
          value = Value::integer(*n);
      } else if (key == "watch_interval" || key == "watch_debounce") {
        if (std::optional<double> d = parse_double(v)) value = Value::floating(*d);
      }
      layer[key] = std::move(value);
      // With --collision suffix, overwrite becomes false here, which keeps a configured overwrite
      // = true off the combined line.
      if (key == "collision") layer["overwrite"] = Value::boolean(v == "overwrite");
    }
  }
  return layer;
}

// --theme is stored over the configured theme before the lookup. load has already checked the
// names in the file, so an unknown theme at this point comes from --theme, including when no
// configuration was found. No theme at all gives no bindings.
vorn::Result<Bindings, std::string> selected_theme(Configuration& config, const Arguments& args) {
  if (args.theme) config.settings["theme"] = Value::str(*args.theme);
  const data::Str* name = str_of(config.settings, "theme");
  if (!name) return Bindings{};
  auto it = config.themes.find(name->str());
  if (it == config.themes.end()) return vorn::err(fmt::format("unknown theme {}", vorn_cli::quoted(*name)));
  return it->second;
}

// Splits at the first "=", so a style may contain more of them while a name cannot. A repeated
// name keeps its last style.
vorn::Result<Bindings, std::string> explicit_theme_styles(const CommandWords& line) {
  Bindings out;
  for (const Word& word : line.items()) {
    if (!word.is_option("--theme-style")) continue;
    // A missing value and a value without "=" both end up as npos, so the test below also covers
    // the reading of word.value after it.
    const std::size_t eq = word.value ? word.value->find('=') : std::string::npos;
    if (eq == std::string::npos) return vorn::err(std::string("--theme-style requires NAME=STYLE"));
    const std::string& v = *word.value;
    const std::string name = v.substr(0, eq), style = v.substr(eq + 1);
    if (auto bound = validate_theme_binding(name, style); !bound) return vorn::err(bound.error());
    out[name] = style;
  }
  return out;
}

// Settles the options that make sense only while watching. The command line's watch beats the
// configured one; when watching is on, nothing is changed or refused.
std::optional<std::string> normalize_watch(Settings& settings, const Settings& layer) {
  const bool* watch = bool_of(layer, "watch");
  if (!watch) watch = bool_of(settings, "watch");
  if (watch && *watch) return std::nullopt;
  // With watch explicitly false, the configured watch_ settings are removed without a message, so
  // --no-watch works with a file that sets them.
  if (watch)
    for (std::string_view k : {"watch_interval", "watch_cache", "watch_debounce", "watch_poll", "watch_exit_on_error"})
      settings.erase(std::string(k));
  // From here on only the user's own words are judged. The negative forms, such as
  // --no-watch-poll, ask for nothing and pass.
  for (std::string_view k : {"watch_cache", "watch_poll", "watch_exit_on_error"})
    if (const bool* b = bool_of(layer, k); b && *b) return fmt::format("{} requires --watch", option_of(k));
  if (layer.count("watch_debounce")) return std::string("--watch-debounce requires --watch");
  // An interval of exactly 1 passes without --watch, and so does text that did not parse as a
  // number, because number_of gives nothing for it.
  if (auto it = layer.find("watch_interval"); it != layer.end())
    if (std::optional<double> n = number_of(it->second); n && *n != 1)
      return std::string("--watch-interval requires --watch");
  return std::nullopt;
}

namespace {

// Puts the broader word of each pair first, so that the more exact one has the last say. collision
// = "suffix" comes with overwrite = false, which gives --no-overwrite and then --collision suffix;
// in the reverse order --no-overwrite would turn the collision back to "error".
int order_rank(std::string_view key) {
  if (key == "pager" || key == "overwrite") return 0;
  if (key == "auto_pager" || key == "collision") return 2;
  return 1;
}

}  // namespace

// Builds the final command line. The theme, the --theme-style words and the watch options are
// checked before the first warning is printed, so a failure there comes back as an error alone.
vorn::Result<CommandWords, std::string> config_args(const CommandWords& line, const ConfigRoots& roots) {
  // Warnings are held back when the line asks for a JSON report; errors are still returned.
  const bool quiet = line.json_report();
  auto warn = [&](std::string_view text) {
    if (!quiet) write_stderr(fmt::format("vorn: warning: {}\n", text));
  };
  vorn::Result<Arguments, std::string> args = arguments(line);
  if (!args) return vorn::err(args.error());
  vorn::Result<Configuration, std::string> loaded = load(*args, roots);
  if (!loaded) return vorn::err(loaded.error());
  Configuration& config = *loaded;
  vorn::Result<Bindings, std::string> theme = selected_theme(config, *args);
  if (!theme) return vorn::err(theme.error());
  // Called for its check alone: the styles themselves stay in the user's words and reach the
  // result with them.
  if (auto explicit_styles = explicit_theme_styles(args->line); !explicit_styles)
    return vorn::err(explicit_styles.error());
  const Settings layer = overrides(args->line);
  if (std::optional<std::string> e = normalize_watch(config.settings, layer)) return vorn::err(*e);
  auto is_explicit = [&](std::string_view key) { return layer.count(std::string(key)) > 0; };

  if (config.dropped_theme_file && !is_explicit("theme_file")) warn(T_THEME_FILE);
  for (const std::string& key : config.removed_exports)
    if (!is_explicit(key)) warn(untrusted_export(key));
  if (config.dropped_mermaid_mmdc && !is_explicit("mermaid_backend")) warn(T_MERMAID);
  if (config.dropped_dot_graphviz && !is_explicit("dot_backend")) warn(T_DOT);
  // There is no test for an explicit key here, because overrides does not record plugins: --plugin
  // on the command line adds to the list and does not replace it.
  if (config.dropped_plugins) warn(T_PLUGINS);
  if (config.dropped_micro_project && !is_explicit("micro_project")) warn(T_MICRO);

  std::vector<std::string> out;
  // The chosen theme is written out style by style, ahead of the user's words, so a --theme-style
  // given by the user for the same name comes later.
  for (const auto& [name, style] : *theme) {
    out.emplace_back("--theme-style");
    out.push_back(name + "=" + style);
  }
  // The theme is already written out as styles; left in the settings, it would come out again as a
  // --theme option further down.
  config.settings.erase("theme");
  std::vector<std::pair<std::string, Value>> entries(config.settings.begin(), config.settings.end());
  // The sort must be stable, so that keys of equal rank keep the order they have in the settings.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return order_rank(a.first) < order_rank(b.first); });
  const std::optional<RenderMode> mode = explicit_mode(args->line);
  for (const auto& [key, value] : entries) {
    if (is_explicit(key)) continue;
    if (key == "mermaid_backend" && value.as_str() && *value.as_str() == "mmdc") {
      warn("config mermaid_backend = \"mmdc\" needs a build with the mmdc feature; drawing Mermaid as text");
      continue;
    }
    // A configured format is left out when the command line picks a mode other than inspect. With
    // no mode on the command line, it is written.
    if (key == "format" && mode && *mode != RenderMode::Inspect) continue;
    if (key == "mode") {
      if (mode) continue;
      // Rule::Mode accepts strings only, so as_str cannot be null for a loaded mode.
      const std::string m = value.as_str()->str();
      out.push_back(m == "ansi" ? "--ansi-explain" : "--" + m);
      continue;
    }
    // Reads the theme file early so that a failure names the configuration file that asked for it.
    // The contents are not used here, and the option is still written below.
    if (key == "theme_file" && config.source) {
      const std::string file = value.as_str()->str();
      auto read = read_theme_file(
          file, fmt::format("config {}: theme_file {}", controls::name(*config.source), controls::name(file)));
      if (!read) return vorn::err(read.error());
    }
    if (key == "plugins") {
      for (const data::Node& n : *value.as_seq())
        if (const data::Str* p = n.value.as_str()) {
          out.emplace_back("--plugin");
          out.push_back(p->str());
        }
      continue;
    }
    // False is written as well as true: pager = false becomes --no-pager.
    if (std::optional<std::pair<std::string_view, std::string_view>> pair = boolean_flags(key)) {
      out.emplace_back(*value.as_bool() ? pair->first : pair->second);
      continue;
    }
    // What remains takes two words: width = 80 becomes "--width" and "80".
    out.push_back(option_of(key));
    out.push_back(layer_text(value));
  }
  // The configured words are whole options and values, so the user's words
  // keep their reading after them.
  CommandWords combined(out);
  for (const Word& w : args->line.items()) combined.push(w);
  if (args->line.separated()) combined.mark_separated();
  return combined;
}

vorn::Result<std::vector<std::string>, std::string> config_args(std::span<const std::string> words,
                                                                const ConfigRoots& roots) {
  vorn::Result<CommandWords, std::string> combined = config_args(CommandWords(words), roots);
  if (!combined) return vorn::err(combined.error());
  return combined->words();
}

}  // namespace vorn_cli::config
