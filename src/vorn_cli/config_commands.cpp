/*
 * Answers the config subcommands with text that inspect builds and returns without printing.
 * inspect works in stages: it recognises the command, takes out the configuration words, checks
 * the remaining words, loads the file and applies the command line over it. A failed stage returns
 * an Error at once, so later stages can rely on earlier ones. The help and reference answers leave
 * before the file is loaded; explain gets the layers separately, while show and validate print one
 * merged JSON document.
 */
#include "vorn_cli/config_commands.h"

#include <fmt/format.h>

#include <filesystem>

#include "vorn/json.h"
#include "vorn_cli/cli_spec.h"
#include "vorn_cli/family.h"
#include "vorn_cli/mode.h"
#include "vorn_cli/words.h"
#include "vorn_cli/run_theme.h"
#include "vorn_ext/cli_doc/config.h"
#include "vorn_ext/cli_doc/error.h"
#include "vorn_ext/cli_doc/precedence.h"

namespace vorn_cli::config {

namespace {

namespace doc = vorn_ext::cli_doc;
namespace data = vorn_ext::data;

InspectOutcome declined() { return {}; }
InspectOutcome text(std::string t) { return {InspectOutcome::Kind::Text, std::move(t)}; }
InspectOutcome error(std::string t) { return {InspectOutcome::Kind::Error, std::move(t)}; }

// Takes the layer by value, so a caller can pass a fresh one and get it back filled. Strings go in
// unquoted through layer_text, which is why explain can compare a boolean with the plain text
// true.
doc::precedence::Layer precedence(doc::precedence::Layer layer, const Settings& table) {
  for (const auto& [k, v] : table) layer.values.emplace_back(k, layer_text(v));
  return layer;
}

// The path relative to the working directory, else "~/" and the path relative
// to home, else the path.
std::string shortened(const std::string& path, const ConfigRoots& roots) {
  namespace fs = std::filesystem;
  // The comparison is on the path text alone and touches no file. An empty result means no
  // relative path exists, as between an absolute path and the working directory "."; a leading
  // ".." means the path lies outside the base. With home /home/u, /home/u/.config/vorn/config.toml
  // becomes ~/.config/vorn/config.toml.
  auto inside = [](const fs::path& p, const fs::path& base) -> std::optional<std::string> {
    const fs::path rel = p.lexically_normal().lexically_relative(base.lexically_normal());
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    return rel.string();
  };
  if (auto r = inside(path, roots.working_dir)) return *r;
  if (roots.home)
    if (auto r = inside(path, *roots.home)) return "~/" + *r;
  return path;
}

// Tests the spelling only. Accepted words are derived from the setting keys, so a new key that
// boolean_flags or valued_key knows needs no change here.
bool is_option_word(std::string_view w) {
  for (std::string_view k : cli_spec::config_keys()) {
    if (auto pair = boolean_flags(k); pair && (w == pair->first || w == pair->second)) return true;
    std::string option = "--" + std::string(k);
    // Keys use underscores and options use hyphens: code_theme is matched as --code-theme.
    for (char& c : option) c = c == '_' ? '-' : c;
    if (valued_key(k) && w == option) return true;
  }
  // Spellings that the loop over the keys does not have to produce; a mode flag alias is accepted
  // as well.
  for (std::string_view o : {"-w", "-o", "--interval", "--plugin", "--theme-style", "--machine-json"})
    if (w == o) return true;
  return mode_flag_alias(w).has_value();
}

}  // namespace

// Layers are added from the built-in defaults up to the command line, and this order must stay as
// it is because it expresses which setting overrides which. input.flags must point to a live
// Configuration, since it is dereferenced without a test.
std::string explain(const ExplainInput& input, const std::optional<std::string>& key) {
  doc::precedence::Precedence p;
  p.add_layer(cli_spec::default_layer());
  if (input.no_color_env) p.add_layer(doc::precedence::Layer("environment", "NO_COLOR").value("no_color", "true"));
  if (input.source) p.add_layer(precedence(doc::precedence::Layer("config file", *input.source), input.defaults));
  if (input.profile)
    p.add_layer(precedence(doc::precedence::Layer("profile", "profile " + input.profile->first), input.profile->second));
  doc::precedence::Layer cl = precedence(doc::precedence::Layer("command line"), input.command_line);
  // arguments() has already taken --theme out of the user's words, so the command line settings
  // lack it and it is put back here.
  if (input.theme) cl.values.emplace_back("theme", *input.theme);
  p.add_layer(std::move(cl));
  // Colour for this output follows the resolved no_color of all the layers, so a file or NO_COLOR
  // can turn it off, not just a flag.
  bool no_color = false;
  for (const doc::precedence::Resolved& r : p.resolve())
    if (r.key == "no_color") no_color = r.value == "true";
  std::string out;
  if (!key) {
    out = cli_spec::render(p.view(), no_color);
  } else if (std::optional<doc::precedence::Explanation> e = p.explain(*key)) {
    out = cli_spec::render(*e, no_color);
  } else {
    out = fmt::format("{} is not set by any layer", *key);
  }
  // With a key, only notes about that key are added; without one, all that apply. The line break
  // is added first because the "not set" text has none.
  auto note = [&](std::string_view note_key, std::string_view body) {
    if (key && *key != note_key) return;
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += fmt::format("note: {}\n", body);
  };
  const Configuration& f = *input.flags;
  if (f.dropped_no_color) note("no_color", T_NO_COLOR);
  if (f.dropped_theme_file) note("theme_file", T_THEME_FILE);
  if (f.dropped_sanitize) note("sanitize", T_SANITIZE);
  if (f.dropped_mermaid_mmdc) note("mermaid_backend", T_MERMAID);
  if (f.dropped_dot_graphviz) note("dot_backend", T_DOT);
  if (f.dropped_plugins) note("plugins", T_PLUGINS);
  if (f.dropped_micro_project) note("micro_project", T_MICRO);
  for (const std::string& k : input.removed_exports) note(k, untrusted_export(k));
  return out;
}

InspectOutcome inspect(const CommandWords& line, const ConfigRoots& roots) {
  // The configuration words are values in the reading too, so the command is
  // found in the words as given; words that are not a config command are left
  // for the option parser, which reports a bad configuration word in its turn.
  const std::string* command = line.subcommand();
  if (!command || *command != "config") return declined();
  vorn::Result<Arguments, std::string> split = arguments(line);
  if (!split) return error(split.error());
  const CommandWords& words = split->line;
  const std::vector<std::string> operands = words.positionals();
  const bool no_color = words.no_color();

  // Help is answered before the operands are checked, so a wrong operand does not block it. An
  // unknown second word is left out of the path, which then stays at config.
  if (words.has_option("--help")) {
    std::vector<std::string> path{"config"};
    if (operands.size() > 1)
      for (std::string_view s : {"show", "validate", "explain", "reference"})
        if (operands[1] == s) path.push_back(operands[1]);
    std::optional<std::string> help = cli_spec::subcommand_help(path, no_color);
    if (!help) return declined();
    return text(std::move(*help));
  }
  const std::string sub = operands.size() > 1 ? operands[1] : "";
  // operands[0] is config itself, so "config show" counts two and "config explain theme" counts
  // three. Only explain may have the third.
  const bool simple = operands.size() == 2 && (sub == "show" || sub == "validate" || sub == "explain" || sub == "reference");
  const bool with_key = operands.size() == 3 && sub == "explain";
  if (!simple && !with_key) return error("config requires show, validate, explain [KEY] or reference");

  // Option words; their values are not looked at here.
  for (const Word& word : words.items()) {
    if (word.kind == Word::Kind::Operand) return error("config inspection does not accept trailing operands");
    if (word.kind != Word::Kind::Option) continue;
    if (word.text == "--report") {
      if (!word.value || *word.value != "json") return error("--report requires json");
      continue;
    }
    if (!is_option_word(word.text))
      return error(fmt::format("unknown config inspection option {}", vorn_cli::quoted(word.text)));
  }

  // Returning before load keeps the reference available when the configuration file cannot be
  // read.
  if (sub == "reference") return text(cli_spec::render(cli_spec::config_reference(), no_color));
  std::optional<std::string> key;
  if (with_key) {
    key = operands[2];
    const std::vector<std::string> keys = cli_spec::config_keys();
    if (std::find(keys.begin(), keys.end(), *key) == keys.end()) {
      // Close matches are joined with "or", as in "; did you mean a or b?". With none, the full
      // key list is given instead.
      const std::vector<std::string> near = doc::error::suggest(*key, keys);
      std::string suffix;
      if (!near.empty()) {
        suffix = "; did you mean ";
        for (std::size_t i = 0; i < near.size(); ++i) suffix += (i ? " or " : "") + near[i];
        suffix += "?";
      } else {
        suffix = "; keys are ";
        for (std::size_t i = 0; i < keys.size(); ++i) suffix += (i ? ", " : "") + keys[i];
      }
      return error(fmt::format("unknown config key {}{}", vorn_cli::quoted(*key), suffix));
    }
  }

  vorn::Result<Configuration, std::string> loaded = load(*split, roots, false);
  if (!loaded) return error(loaded.error());
  Configuration& config = *loaded;
  // selected_theme and normalize_watch take the configuration by non-const reference, so both must
  // run before its settings are copied below.
  vorn::Result<Bindings, std::string> theme = selected_theme(config, *split);
  if (!theme) return error(theme.error());
  vorn::Result<Bindings, std::string> explicit_styles = explicit_theme_styles(words);
  if (!explicit_styles) return error(explicit_styles.error());
  Bindings styles = *theme;
  // A style given on the command line replaces the theme's binding of the same name; the theme's
  // other bindings stay.
  for (const auto& [k, v] : *explicit_styles) styles[k] = v;
  const Settings layer = overrides(words);
  for (const auto& [k, v] : layer)
    if (std::optional<std::string> e = validate_value(k, v)) return error(*e);
  if (std::optional<std::string> e = normalize_watch(config.settings, layer)) return error(*e);

  if (sub == "explain") {
    ExplainInput input;
    if (config.source) input.source = shortened(*config.source, roots);
    input.defaults = config.defaults;
    input.command_line = layer;
    input.removed_exports = config.removed_exports;
    input.profile = config.profile;
    input.theme = split->theme;
    input.no_color_env = roots.no_color_env;
    // Points at the local configuration, which outlives the explain call on the next line.
    input.flags = &config;
    return text(explain(input, key));
  }

  Settings merged = config.settings;
  // Assignment by key lets the command line win over a file value and keeps the keys it does not
  // mention.
  for (const auto& [k, v] : layer) merged[k] = v;
  if (sub == "validate") {
    auto str = [&](std::string_view k) -> std::optional<std::string> {
      auto it = merged.find(std::string(k));
      if (it == merged.end() || !it->second.as_str()) return std::nullopt;
      return it->second.as_str()->str();
    };
    // load was told to skip its code theme check, so validate makes one here on the merged values.
    // A highlighter from the command line is thus judged together with a code_theme from the file.
    if (auto chosen = code_highlighting(str("highlighter"), str("code_theme")); !chosen) return error(chosen.error());
  }
  using vorn::json::Node;
  Node::Object theme_styles;
  for (const auto& [k, v] : styles) theme_styles.emplace_back(k, Node::string(v));
  Node::Object settings;
  for (const auto& [k, v] : merged) settings.emplace_back(k, data::Node(v).to_json());
  Node::Object doc_members;
  doc_members.emplace_back("valid", Node::boolean(true));
  doc_members.emplace_back("source", config.source ? Node::string(*config.source) : Node::null());
  // Null means configuration was disabled with --no-config; without a named profile the text is
  // "default".
  doc_members.emplace_back("profile", split->no_config ? Node::null() : Node::string(split->profile.value_or("default")));
  doc_members.emplace_back("disabled", Node::boolean(split->no_config));
  auto theme_it = merged.find("theme");
  doc_members.emplace_back("theme", theme_it != merged.end() && theme_it->second.as_str()
                                        ? Node::string(theme_it->second.as_str()->str())
                                        : Node::null());
  doc_members.emplace_back("theme_styles", Node::object(std::move(theme_styles)));
  doc_members.emplace_back("settings", Node::object(std::move(settings)));
  vorn::json::JsonOptions options;
  options.highlight = false;
  return text(vorn::json::dumps(Node::object(std::move(doc_members)), options).text);
}

}  // namespace vorn_cli::config
