/*
 * Builds command specs step by step and derives from them the texts that generators print:
 * switches, placeholders, argument groups and usage lines. The builder methods fill in fields by
 * moving the spec through each call, while the const methods recompute their answer from those
 * fields and cache nothing. They build on one another: the usage line and names() both take their
 * placeholders from metavar(), and the listing methods start from the two visible_ methods, which
 * drop hidden entries. Pointers that come back refer into the spec's own vectors.
 */
#include "vorn_ext/cli_doc/spec.h"


#include <unordered_map>

#include "vorn/text_case.h"
#include "vorn/utf8.h"
#include "vorn_ext/cli_doc.h"

namespace vorn_ext::cli_doc {

std::string_view value_kind_name(ValueHint::Kind kind) {
  switch (kind) {
    case ValueHint::Kind::None: return "none";
    case ValueHint::Kind::Any: return "any";
    case ValueHint::Kind::File: return "file";
    case ValueHint::Kind::Dir: return "dir";
    case ValueHint::Kind::Path: return "path";
    case ValueHint::Kind::Command: return "command";
    case ValueHint::Kind::Url: return "url";
    case ValueHint::Kind::Choices: return "choices";
  }
  // Reached only for a value outside the enumerators; leaving the switch without a default lets
  // compilers warn when a new kind is not handled.
  return "none";
}

// The scan goes byte by byte, which is sound for UTF-8 because the byte of '-' does not occur
// inside a multibyte character. For example, "out-file" becomes "OUT_FILE".
std::string value_name_of(std::string_view text) {
  std::string out = vorn::text_case::upper(text);
  for (char& c : out) {
    if (c == '-') c = '_';
  }
  return out;
}

// ---- ArgSpec

ArgSpec ArgSpec::flag(std::string_view name) {
  ArgSpec a{std::string(name)};
  a.long_ = std::string(name);
  return a;
}

ArgSpec ArgSpec::option(std::string_view name) {
  ArgSpec a{std::string(name)};
  a.long_ = std::string(name);
  a.value_name_ = value_name_of(name);
  a.value_ = ValueHint::any();
  return a;
}

ArgSpec ArgSpec::positional(std::string_view name) {
  ArgSpec a{std::string(name)};
  a.value_name_ = value_name_of(name);
  a.value_ = ValueHint::any();
  a.positional_ = true;
  return a;
}

// Like the other && builders, this runs only on a temporary or a moved spec and moves the whole
// object into the result. A named spec is left moved-from, so the caller must keep the returned
// value.
ArgSpec ArgSpec::help_text(std::string_view text) && {
  help = std::string(text);
  return std::move(*this);
}
ArgSpec ArgSpec::alias(std::string_view name) && {
  aliases.emplace_back(name);
  return std::move(*this);
}
ArgSpec ArgSpec::short_alias(char32_t c) && {
  short_aliases.push_back(c);
  return std::move(*this);
}
ArgSpec ArgSpec::value_name(std::string_view name) && {
  value_name_ = std::string(name);
  if (value_.kind == ValueHint::Kind::None) value_ = ValueHint::any();
  return std::move(*this);
}
ArgSpec ArgSpec::value(ValueHint hint) && {
  // The missing name is filled in before the hint is moved away:
  // flag("log-file").value(ValueHint::file()) gets LOG_FILE, while a name set earlier stays.
  if (hint.kind != ValueHint::Kind::None && !value_name_) value_name_ = value_name_of(id);
  value_ = std::move(hint);
  return std::move(*this);
}
ArgSpec ArgSpec::default_value(std::string_view text) && {
  default_ = std::string(text);
  return std::move(*this);
}
ArgSpec ArgSpec::env(std::string_view name) && {
  env_ = std::string(name);
  return std::move(*this);
}
ArgSpec ArgSpec::config_key(std::string_view key) && {
  config_key_ = std::string(key);
  return std::move(*this);
}
ArgSpec ArgSpec::heading(std::string_view text) && {
  heading_ = std::string(text);
  return std::move(*this);
}

namespace {
std::string dash_char(char32_t c) {
  std::string s = "-";
  // The character is a code point, so it is encoded as UTF-8 and may take more than one byte.
  vorn::utf8::append(s, c);
  return s;
}
}  // namespace

std::vector<std::string> ArgSpec::switches() const {
  std::vector<std::string> out;
  if (short_) out.push_back(dash_char(*short_));
  for (char32_t c : short_aliases) out.push_back(dash_char(c));
  if (long_) out.push_back("--" + *long_);
  for (const std::string& a : aliases) out.push_back("--" + a);
  return out;
}

std::string ArgSpec::primary() const {
  if (long_) return "--" + *long_;
  if (short_) return dash_char(*short_);
  return id;
}

std::optional<std::string> ArgSpec::metavar() const {
  if (!value_name_) return std::nullopt;
  std::string m;
  const std::string& v = *value_name_;
  // A name that brings its own bracket is used verbatim, and the empty check keeps front() off an
  // empty string. An optional, repeatable positional FILE comes out as "[FILE]...", a required one
  // as "<FILE>...".
  if (!v.empty() && (v.front() == '<' || v.front() == '[')) {
    m = v;
  } else if (positional_ && !required) {
    m = "[" + v + "]";
  } else {
    m = "<" + v + ">";
  }
  if (multiple) m += "...";
  return m;
}

std::string ArgSpec::names() const {
  if (positional_) {
    std::optional<std::string> m = metavar();
    return m ? *m : id;
  }
  std::string out;
  for (const std::string& s : switches()) {
    if (!out.empty()) out += ", ";
    out += s;
  }
  if (std::optional<std::string> m = metavar()) {
    out += ' ';
    out += *m;
  }
  return out;
}

// ---- CommandSpec

CommandSpec CommandSpec::about(std::string_view text) && {
  about_ = std::string(text);
  return std::move(*this);
}
CommandSpec CommandSpec::long_about(std::string_view text) && {
  long_about_ = std::string(text);
  return std::move(*this);
}
CommandSpec CommandSpec::version(std::string_view text) && {
  version_ = std::string(text);
  return std::move(*this);
}
CommandSpec CommandSpec::usage(std::string_view line) && {
  usage_.emplace_back(line);
  return std::move(*this);
}
CommandSpec CommandSpec::example(std::string_view command, std::string_view description) && {
  examples.push_back({std::string(command), std::string(description)});
  return std::move(*this);
}
CommandSpec CommandSpec::section(std::string_view title, std::string_view body) && {
  sections.push_back({std::string(title), std::string(body)});
  return std::move(*this);
}
CommandSpec CommandSpec::heading_note(std::string_view heading, std::string_view text) && {
  heading_notes.push_back({std::string(heading), std::string(text)});
  return std::move(*this);
}
CommandSpec CommandSpec::arg(ArgSpec spec) && {
  args_.push_back(std::move(spec));
  return std::move(*this);
}
CommandSpec CommandSpec::args(std::vector<ArgSpec> list) && {
  for (ArgSpec& a : list) args_.push_back(std::move(a));
  return std::move(*this);
}
CommandSpec CommandSpec::subcommand(CommandSpec spec) && {
  subcommands.push_back(std::move(spec));
  return std::move(*this);
}

const std::string& CommandSpec::display_name() const { return bin_name ? *bin_name : name; }

// The pointers refer to elements of args_, so they dangle once that vector reallocates or the spec
// is destroyed.
std::vector<const ArgSpec*> CommandSpec::visible_args() const {
  std::vector<const ArgSpec*> out;
  for (const ArgSpec& a : args_) {
    if (!a.hidden) out.push_back(&a);
  }
  return out;
}

std::vector<const CommandSpec*> CommandSpec::visible_subcommands() const {
  std::vector<const CommandSpec*> out;
  for (const CommandSpec& c : subcommands) {
    if (!c.hidden) out.push_back(&c);
  }
  return out;
}

std::vector<std::pair<std::string, std::vector<const ArgSpec*>>> CommandSpec::groups() const {
  std::vector<std::pair<std::string, std::vector<const ArgSpec*>>> out;
  std::vector<const ArgSpec*> headless;
  std::unordered_map<std::string, std::size_t> index;
  for (const ArgSpec* a : visible_args()) {
    std::string heading;
    if (a->heading_) {
      heading = *a->heading_;
    } else if (a->positional_) {
      headless.push_back(a);
      continue;
    } else {
      heading = "Options";
    }
    // Groups are found by heading through an index, so many headings stay linear.
    auto [it, fresh] = index.try_emplace(heading, out.size());
    // try_emplace stored out.size() before the group was added, which is exactly the new group's
    // position. The map holds its own copy of the heading, so the local string can be moved into
    // the group.
    if (fresh) {
      out.emplace_back(std::move(heading), std::vector<const ArgSpec*>{a});
    } else {
      out[it->second].second.push_back(a);
    }
  }
  if (!headless.empty()) out.emplace_back("Arguments", std::move(headless));
  return out;
}

std::vector<std::string> CommandSpec::usage_lines() const { return usage_lines_as(display_name()); }

std::vector<std::string> CommandSpec::usage_lines_as(std::string_view shown) const {
  std::vector<std::string> out;
  const std::string& own = display_name();
  if (!usage_.empty()) {
    for (const std::string& line : usage_) {
      std::string_view l = line;
      // The name must be followed by a space or the end of the line, so with display name "tool"
      // the line "tool run" is rewritten while "toolbox run" is kept as written.
      if (l.substr(0, own.size()) == own && (l.size() == own.size() || l[own.size()] == ' ')) {
        out.push_back(std::string(shown) + std::string(l.substr(own.size())));
      } else {
        out.push_back(line);
      }
    }
    return out;
  }
  std::string line(shown);
  std::vector<const ArgSpec*> visible = visible_args();
  // One optional option is enough for the [OPTIONS] placeholder, so the loop stops at the first;
  // required ones are spelled out by the next loop instead.
  for (const ArgSpec* a : visible) {
    if (!a->positional_ && !a->required) {
      line += " [OPTIONS]";
      break;
    }
  }
  for (const ArgSpec* a : visible) {
    if (a->positional_ || !a->required) continue;
    line += ' ';
    line += a->primary();
    if (std::optional<std::string> m = a->metavar()) {
      line += ' ';
      line += *m;
    }
  }
  for (const ArgSpec* a : visible) {
    if (!a->positional_) continue;
    line += ' ';
    line += a->names();
  }
  // Hidden subcommands do not count here: a command whose subcommands are all hidden shows no
  // placeholder.
  if (!visible_subcommands().empty()) line += subcommand_required ? " <COMMAND>" : " [COMMAND]";
  out.push_back(std::move(line));
  return out;
}

std::vector<std::string> CommandSpec::switch_names() const {
  std::vector<std::string> out;
  for (const ArgSpec* a : visible_args()) {
    if (a->positional_) continue;
    for (std::string& s : a->switches()) out.push_back(std::move(s));
  }
  return out;
}

std::vector<std::string> CommandSpec::subcommand_names() const {
  std::vector<std::string> out;
  for (const CommandSpec* c : visible_subcommands()) {
    out.push_back(c->name);
    for (const std::string& a : c->aliases) out.push_back(a);
  }
  return out;
}

// Each command's name and aliases are checked before the next command, so an alias of an earlier
// command wins over the name of a later one. The pointer refers into subcommands, and null means
// no match.
const CommandSpec* CommandSpec::find_subcommand(std::string_view word) const {
  for (const CommandSpec& c : subcommands) {
    if (c.name == word) return &c;
    for (const std::string& a : c.aliases) {
      if (a == word) return &c;
    }
  }
  return nullptr;
}

}  // namespace vorn_ext::cli_doc
