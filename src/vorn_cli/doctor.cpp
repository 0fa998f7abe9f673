/*
 * Collects the state of the terminal, configuration and extensions into one JSON document and
 * prints it. dispatch() answers --help, otherwise calls report(), which reads the words, fetches
 * the settings, builds a console from them and bases the later checks on that console and one
 * capability report. With --report json the document is written as it is; otherwise human_lines()
 * turns the same document into text and the capability table follows. Lookups by name go through
 * member(), whose null answer lets absent values become null, false or empty text instead of
 * errors.
 */
#include "vorn_cli/doctor.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "vorn/console.h"
#include "vorn/json.h"
#include "vorn/protocol/highlight.h"
#include "vorn_cli/cli_spec.h"
#include "vorn_cli/config_commands.h"
#include "vorn_cli/family.h"
#include "vorn_cli/options.h"
#include "vorn_cli/output.h"
#include "vorn_cli/parser.h"
#include "vorn_cli/render_target.h"
#include "vorn_cli/report.h"
#include "vorn_cli/run_theme.h"
#include "vorn_cli/values.h"
#include "vorn_cli/words.h"
#include "vorn_ext/capabilities.h"
#include "vorn_ext/graphics.h"
#include "vorn_ext/plugin_loading.h"
#include "vorn_ext/registry.h"
#include "vorn_micro/graphics.h"
#include "vorn_mermaid/mermaid.h"
#include "vorn_plugin_api/plugin.h"

namespace vorn_cli::doctor {

namespace {

using vorn::json::Node;
namespace caps = vorn_ext::capabilities;

// Used as a format string at run time with one argument, the quoted word, so it must keep exactly
// one pair of braces; a literal brace would have to be doubled.
constexpr std::string_view UNEXPECTED =
    "unexpected argument {}; use doctor [--report json] [--config PATH] [--profile NAME] [--highlighter NAME] "
    "[--code-theme NAME] [--no-config] [--no-color]";

Node text(std::string_view s) { return Node::string(std::string(s)); }
Node boolean(bool b) { return Node::boolean(b); }
// Number nodes are made from text, so a 64-bit count is written with all its digits and takes no
// detour through a floating-point value.
Node integer(std::uint64_t n) { return Node::number(std::to_string(n)); }
Node optional_text(const std::optional<std::string>& s) { return s ? text(*s) : Node::null(); }

// A copy of a JSON value (nodes are move-only).
Node copy(const Node& n) {
  // Recurses into arrays and objects and keeps the order of elements and members. Numbers are
  // copied as text, so no conversion can change their digits.
  switch (n.kind()) {
    case Node::Kind::Null: return Node::null();
    case Node::Kind::Bool: return Node::boolean(n.as_bool());
    case Node::Kind::Number: return Node::number(n.text());
    case Node::Kind::NonFinite: return Node::non_finite(n.text());
    case Node::Kind::String: return Node::string(n.text());
    case Node::Kind::Array: {
      Node::Array out;
      for (const Node& e : n.elements()) out.push_back(copy(e));
      return Node::array(std::move(out));
    }
    case Node::Kind::Object: {
      Node::Object out;
      for (const auto& [k, v] : n.members()) out.emplace_back(k, copy(v));
      return Node::object(std::move(out));
    }
  }
  return Node::null();
}

// Accepts null and non-objects and answers null for them, which lets calls be nested without a
// test at each step. With a repeated key the first one wins. The pointer refers into the object
// and is valid only while that node lives unchanged.
const Node* member(const Node* object, std::string_view name) {
  if (!object || object->kind() != Node::Kind::Object) return nullptr;
  for (const auto& [k, v] : object->members())
    if (k == name) return &v;
  return nullptr;
}

// Strict about the kind: the string "true" gives no value, the same as a missing member, and the
// caller supplies its own default.
std::optional<bool> as_bool(const Node* n) {
  if (n && n->kind() == Node::Kind::Bool) return n->as_bool();
  return std::nullopt;
}

std::optional<std::string> as_text(const Node* n) {
  if (n && n->kind() == Node::Kind::String) return n->text();
  return std::nullopt;
}

// A JSON integer of at least `min`.
std::optional<std::size_t> as_count(const Node* n, std::uint64_t min) {
  if (!n || n->kind() != Node::Kind::Number) return std::nullopt;
  // Works on the number's text. With a min of 1, "80" gives 80 while "0" gives no value; text that
  // parse_unsigned refuses gives none either.
  const std::optional<std::uint64_t> v = parse_unsigned(n->text());
  if (!v || *v < min) return std::nullopt;
  return static_cast<std::size_t>(*v);
}

std::string compact(const Node& n) {
  vorn::json::JsonOptions options;
  // No indentation, because the result is placed inside a line of human_lines().
  options.indent = std::nullopt;
  return vorn::json::dumps(n, options).text;
}

bool env_non_empty(const char* name) {
  const char* v = std::getenv(name);
  // A variable that is set but empty counts as unset, so NO_COLOR= does not turn colour off.
  return v && *v;
}

// The word becomes the "color" value of the terminal section; report() supplies "none" itself for
// the case without colour.
std::string_view color_system_name(vorn::ColorSystem s) {
  switch (s) {
    case vorn::ColorSystem::Standard: return "standard";
    case vorn::ColorSystem::EightBit: return "eightbit";
    case vorn::ColorSystem::Truecolor: return "truecolor";
    case vorn::ColorSystem::Windows: return "windows";
  }
  return "standard";
}

// Gives the requested mode for the document, and with it the selected mode whenever something
// other than auto was asked for.
std::string_view image_mode_name(ImageMode m) {
  switch (m) {
    case ImageMode::Auto: return "auto";
    case ImageMode::Sixel: return "sixel";
    case ImageMode::Blocks: return "blocks";
    case ImageMode::Braille: return "braille";
    case ImageMode::Quadrants: return "quadrants";
    case ImageMode::Ascii: return "ascii";
    case ImageMode::None: return "none";
  }
  return "auto";
}

std::string lower(std::string_view s) { return ascii_lower(s); }

// A text of the environment trimmed of white space; none when unset or blank.
std::optional<std::string> trimmed_env(const caps::Environment& env, const char* name) {
  std::optional<std::string> v = env.var(name);
  if (!v) return std::nullopt;
  std::string t = trim_ascii(*v);
  // A variable holding only spaces counts as unset: with MANPAGER blank and PAGER set to "more",
  // the pager is "more".
  if (t.empty()) return std::nullopt;
  return t;
}

Node features() {
  namespace loading = vorn_ext::plugin_loading;
  // Each member says whether that part is in this program. The art, fetcher,
  // Mermaid and interactive libraries are linked into it, and the grammar
  // highlighter's patterns run on Oniguruma; the mmdc backend and the loaders
  // of plug-in files answer for themselves. The rest has no code here.
  const std::pair<std::string_view, bool> FEATURES[] = {
      {"art", true},
      {"fetch", true},
      {"syntax-cache", false},
      {"onig", true},
      {"json-escape-safe", false},
      {"mermaid", true},
      {"mmdc", vorn_mermaid::HAS_MMDC},
      {"extra-highlighter", false},
      {"record", false},
      {"interact", true},
      {loading::feature(loading::RuntimeKind::Native), loading::can_load(loading::RuntimeKind::Native)},
      {loading::feature(loading::RuntimeKind::Wasm), loading::can_load(loading::RuntimeKind::Wasm)},
  };
  Node::Object out;
  for (const auto& [name, on] : FEATURES) out.emplace_back(std::string(name), boolean(on));
  return Node::object(std::move(out));
}

// The output form: the last "--report" before "--" decides, JSON exactly
// when its value is "json"; an option's value is never read as an option.
bool json_requested(std::span<const std::string> words) {
  // Reads the words apart from report(), so that an error about bad words can still be written in
  // the form asked for. "--report json --report text" sets the flag to true and then back to
  // false, and a "--report" without a value also leaves it false.
  bool json = false;
  const CommandWords line(words);
  for (const Word& item : line.items())
    if (item.is_option("--report")) json = item.value && *item.value == "json";
  return json;
}

// Writes the output; a reader that went away is success, any other failure
// is reported (exit 3).
std::uint8_t written(bool json, std::string_view text) {
  std::optional<WriteError> failure = write_stdout_checked(text);
  // A closed pipe is normal when the output goes to a program that stops early, such as head. The
  // json flag affects only the form of the error message.
  if (!failure || failure->broken_pipe()) return 0;
  return emit_error(json, ExitClass::Input, fmt::format("cannot write to standard output: {}", failure->text));
}

}  // namespace

// Gathers everything without printing. An error is returned as bare text, to which dispatch() adds
// the "doctor: " prefix. Neither "--help" nor "--" is known here: dispatch() handles the first
// beforehand, and the second ends as an unexpected argument.
vorn::Result<Gathered, std::string> report(std::span<const std::string> words) {
  // 1. The words.
  std::vector<std::string> forwarded{"config", "show"};
  ImageMode image_mode = ImageMode::Auto;
  bool doctor_seen = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // Only the first "doctor" is the command word; a second one is reported as unexpected. In
    // "--profile doctor" the word is consumed as a value below and does not reach this test.
    if (w == "doctor" && !doctor_seen) {
      doctor_seen = true;
      continue;
    }
    if (w == "-w" || w == "--width" || w == "--height" || w == "--config" || w == "--profile" ||
        w == "--highlighter" || w == "--code-theme") {
      // The next word is taken as the value whatever it looks like, so "--profile --no-color" asks
      // for a profile of that name. Whether the value makes sense is left to config::inspect,
      // which receives both words.
      if (i + 1 >= words.size()) return vorn::err(fmt::format("{} requires a value", w));
      forwarded.push_back(w);
      forwarded.push_back(words[++i]);
    } else if (w == "--color" || w == "--no-color" || w == "--pager" || w == "--no-pager" || w == "--auto-pager" ||
               w == "--no-auto-pager" || w == "--no-config") {
      forwarded.push_back(w);
    } else if (w == "--report") {
      // This checks the value and steps over it; the choice of output form is made by
      // json_requested().
      if (i + 1 >= words.size() || words[i + 1] != "json") return vorn::err(std::string("--report requires json"));
      ++i;
    } else if (w == "--image-mode") {
      if (i + 1 >= words.size()) return vorn::err(std::string("--image-mode requires a value"));
      vorn::Result<ImageMode, std::string> m = parse_image_mode(words[++i]);
      if (!m) return vorn::err(std::move(m).error());
      // The option may be repeated, and the last mode wins. It is not forwarded, so the
      // configuration code does not see it.
      image_mode = *m;
    } else {
      return vorn::err(fmt::format(fmt::runtime(UNEXPECTED), vorn_cli::quoted(w)));
    }
  }

  // 2. The configuration document.
  const config::InspectOutcome inspected = config::inspect(CommandWords(forwarded), config::ConfigRoots::from_env());
  if (inspected.kind == config::InspectOutcome::Kind::Error) return vorn::err(inspected.text);
  if (inspected.kind != config::InspectOutcome::Kind::Text || inspected.text.empty())
    return vorn::err(std::string("could not inspect configuration"));
  vorn::VornResult<Node> parsed = vorn::json::Parser::parse(inspected.text);
  if (!parsed) return vorn::err(parsed.error().message());
  // Kept as a local until the end of the function, because settings points into it and the config
  // section is copied from it later.
  const Node configuration = std::move(*parsed);
  const Node* settings = member(&configuration, "settings");

  // 3. No colour.
  const std::optional<bool> configured_no_color = as_bool(member(settings, "no_color"));
  const bool no_color_env = env_non_empty("NO_COLOR");
  // A configured value decides even when it is false: with NO_COLOR=1 and no_color set to false in
  // the settings, no_color is false. The variable counts only when the settings say nothing.
  const bool no_color = configured_no_color ? *configured_no_color : no_color_env;

  // 4. The engine console. The same rule gives the values and their
  // provenance: a size counts as set only when the console is given it.
  const std::optional<std::size_t> width = as_count(member(settings, "width"), 1);
  const std::optional<std::size_t> height = as_count(member(settings, "height"), 1);
  vorn::ConsoleBuilder builder;
  builder.width = width;
  builder.height = height;
  builder.no_color = no_color;
  const vorn::Console console = builder.build();
  // no_color is tested before the colour system, so "none" is reported even if the console still
  // holds one.
  const std::string color = no_color || !console.color_system() ? std::string("none")
                                                                 : std::string(color_system_name(*console.color_system()));

  // 5. Provenance.
  vorn_ext::target::TargetOverrides overrides;
  overrides.width = width;
  overrides.height = height;
  // The colour counts as overridden as soon as the settings or NO_COLOR had a say, even if the
  // settings say false; otherwise its origin is left to what observe() finds.
  if (configured_no_color || no_color_env) overrides.color_system = console.color_system();
  const vorn_ext::target::DetectedCapabilities observed = render_target::observe(console, overrides);
  Node::Object provenance;
  for (const auto& [name, origin] : observed.origins)
    provenance.emplace_back(std::string(name), text(lower(vorn_ext::target::origin_name(origin))));

  // 7. Capability detection.
  const caps::SystemEnvironment environment;
  caps::CapabilityOverrides cap_overrides;
  cap_overrides.width = width;
  cap_overrides.height = height;
  if (no_color) cap_overrides.color = caps::ColorDepth::None;
  // Shared because the report outlives this function: it goes into Gathered, and dispatch()
  // renders the capability table from it.
  auto detected = std::make_shared<caps::Report>(caps::Capabilities::detect_with(environment, cap_overrides));
  // The reason lists all three possible causes, since no_color no longer tells which of them
  // applied.
  if (no_color) detected->color.reason = "--no-color, a non-empty NO_COLOR or config no_color";

  // 6. Image backend.
  const std::string requested(image_mode_name(image_mode));
  // A mode given by name is reported unchanged, without a check against the terminal. Auto takes
  // "ascii" without colour, "sixel" when standard output is a terminal with inferred Sixel
  // support, and "blocks" otherwise; coloured output into a pipe therefore gives "blocks".
  std::string selected = requested;
  if (image_mode == ImageMode::Auto)
    selected = color == "none" ? "ascii" : console.is_terminal() && detected->sixel.value ? "sixel" : "blocks";

  // 8. Pager.
  // The command is text of the environment: its controls shown, as the
  // capability report shows the rest.
  std::string pager_source = "platform default", pager_program = "less";
  if (std::optional<std::string> m = trimmed_env(environment, "MANPAGER")) {
    pager_source = "MANPAGER";
    pager_program = caps::escape_controls(*m);
  } else if (std::optional<std::string> p = trimmed_env(environment, "PAGER")) {
    pager_source = "PAGER";
    pager_program = caps::escape_controls(*p);
  }
  const std::optional<std::string> term = environment.var("TERM");
  // Both standard input and the console must be terminals, since a pager reads keys as well as
  // drawing. An unset TERM does not rule it out; only "dumb" and "emacs" do.
  const bool eligible = ::isatty(0) && console.is_terminal() && !(term && (*term == "dumb" || *term == "emacs"));

  // 9. Micro assets: the drawing mode a micro asset drawer would choose here.
  vorn_ext::graphics::GraphicsEnvironment graphics =
      vorn_ext::graphics::GraphicsEnvironment::from_report(*detected, environment);
  // Where kitty images would be drawn, the program asks the terminal whether
  // it draws placeholder cells before it chooses; the doctor asks the same.
  vorn_ext::graphics::ask_terminal_version(graphics, *detected);
  // Has to follow ask_terminal_version(), which may change graphics. The lookup goes through the
  // same environment object as the detection, so both see the same variables.
  const vorn_micro::graphics::Selection selection =
      vorn_micro::graphics::select(graphics, [&environment](const char* name) { return environment.var(name); });
  std::optional<std::string> micro_override;
  // Shown for information only, with controls escaped; an empty variable appears as null.
  if (const std::optional<std::string> v = environment.var("VORN_MICRO"); v && !v->empty())
    micro_override = caps::escape_controls(*v);
  Node::Object micro;
  micro.emplace_back("mode", text(std::string(vorn_micro::graphics::mode_name(selection.mode))));
  micro.emplace_back("reason", text(selection.reason));
  micro.emplace_back("override", optional_text(micro_override));
  micro.emplace_back("warning", optional_text(selection.warning));
  micro.emplace_back("cell_pixels", graphics.cell_pixels.value ? text(graphics.cell_pixels.value->text()) : Node::null());
  micro.emplace_back("cell_pixels_reason", text(graphics.cell_pixels.reason));
  micro.emplace_back("animate", boolean(selection.animate));
  micro.emplace_back("detection", text(graphics.kitty_placeholders ? "environment, window size and XTVERSION"
                                                                   : "environment and window size; no probe"));

  // 10-12. Registry, plug-ins, code highlighters.
  const vorn_ext::registry::ExtensionRegistry registry = plugin_registry(MermaidBackend::Text);
  Node::Array registered;
  for (const vorn_ext::registry::RegisteredPlugin& p : registry.plugins()) {
    Node::Array capabilities;
    for (const vorn_plugin_api::Capability& c : p.capabilities) capabilities.push_back(text(c.display()));
    Node::Object o;
    o.emplace_back("id", text(p.metadata.id));
    o.emplace_back("name", text(p.metadata.name));
    o.emplace_back("version", text(p.metadata.version));
    o.emplace_back("api_version", integer(p.metadata.api_version));
    o.emplace_back("capabilities", Node::array(std::move(capabilities)));
    registered.push_back(Node::object(std::move(o)));
  }
  Node::Array available;
  for (const std::string& name : registry.code_highlighter_names()) {
    // A name for which the registry yields no highlighter is left out of the list.
    std::shared_ptr<const vorn::CodeHighlighter> h = registry.code_highlighter(name);
    if (!h) continue;
    Node::Array themes;
    for (const std::string& t : h->themes()) themes.push_back(text(t));
    Node::Object o;
    o.emplace_back("name", text(name));
    o.emplace_back("default_theme", text(h->default_theme()));
    o.emplace_back("themes", Node::array(std::move(themes)));
    available.push_back(Node::object(std::move(o)));
  }
  const std::optional<std::string> highlighter = as_text(member(settings, "highlighter"));
  const std::optional<std::string> code_theme = as_text(member(settings, "code_theme"));
  // "grammars" stands in when the settings name no highlighter; the document then shows that name
  // as the active one.
  const std::string active_name = highlighter.value_or("grammars");
  std::optional<std::string> active_error;
  // An unusable choice is recorded and not returned as a failure, so the rest of the report still
  // appears along with the reason.
  if (auto chosen = code_highlighting(highlighter, code_theme); !chosen) active_error = chosen.error();
  std::string active_theme;
  // The configured theme comes first, then the default of the active highlighter. If the registry
  // does not know the name either, the theme stays empty.
  if (code_theme) {
    active_theme = *code_theme;
  } else if (std::shared_ptr<const vorn::CodeHighlighter> h = registry.code_highlighter(active_name)) {
    active_theme = h->default_theme();
  }

  // 13. Assembly.
  Node::Object doc;
  // The function object is called on the spot, which builds the nested object without another
  // local in this long function.
  doc.emplace_back("package", Node::object([] {
                     Node::Object o;
                     o.emplace_back("name", text("pyvorn-cli"));
                     o.emplace_back("version", text(VERSION));
                     return o;
                   }()));
  doc.emplace_back("features", features());
  Node::Object terminal;
  terminal.emplace_back("stdout_tty", boolean(console.is_terminal()));
  terminal.emplace_back("width", integer(console.width()));
  terminal.emplace_back("height", integer(console.height()));
  terminal.emplace_back("color", text(color));
  terminal.emplace_back("no_color", boolean(no_color));
  terminal.emplace_back("detection", text("local terminal and environment; no probe"));
  terminal.emplace_back("provenance", Node::object(std::move(provenance)));
  doc.emplace_back("terminal", Node::object(std::move(terminal)));
  Node::Object image;
  image.emplace_back("requested_mode", text(requested));
  image.emplace_back("selected_mode", text(selected));
  image.emplace_back("sixel_inferred", boolean(detected->sixel.value));
  image.emplace_back("detection", text("inferred from environment; no probe"));
  doc.emplace_back("image", Node::object(std::move(image)));
  doc.emplace_back("micro", Node::object(std::move(micro)));
  Node::Object config;
  // These values are copied because configuration is const and its nodes cannot be moved out. A
  // name absent from the configuration is written as null, so the section has the same three
  // members each time.
  for (std::string_view name : {"source", "profile", "disabled"}) {
    const Node* m = member(&configuration, name);
    config.emplace_back(std::string(name), m ? copy(*m) : Node::null());
  }
  doc.emplace_back("config", Node::object(std::move(config)));
  Node::Object pager;
  pager.emplace_back("source", text(pager_source));
  pager.emplace_back("program", text(pager_program));
  pager.emplace_back("availability", text("not checked"));
  pager.emplace_back("terminal_eligible", boolean(eligible));
  // Absent settings are reported as false, here and for the automatic pager.
  pager.emplace_back("explicit", boolean(as_bool(member(settings, "pager")).value_or(false)));
  pager.emplace_back("automatic", boolean(as_bool(member(settings, "auto_pager")).value_or(false)));
  doc.emplace_back("pager", Node::object(std::move(pager)));
  Node::Object plugins;
  plugins.emplace_back("api_version", integer(vorn_plugin_api::PLUGIN_API_VERSION));
  plugins.emplace_back("registered", Node::array(std::move(registered)));
  doc.emplace_back("plugins", Node::object(std::move(plugins)));
  Node::Object active;
  // The names come from the configuration (a project's ./vorn.toml too) or
  // the command line: shown with their controls made visible, as the pager.
  active.emplace_back("name", text(caps::escape_controls(active_name)));
  active.emplace_back("theme", text(caps::escape_controls(active_theme)));
  active.emplace_back("error", optional_text(active_error));
  Node::Object highlighters;
  highlighters.emplace_back("available", Node::array(std::move(available)));
  highlighters.emplace_back("active", Node::object(std::move(active)));
  doc.emplace_back("code_highlighters", Node::object(std::move(highlighters)));
  // Must come before detected is moved into the result below, which leaves the pointer empty.
  doc.emplace_back("capabilities", detected->to_json());

  Gathered out;
  out.document = std::make_shared<Node>(Node::object(std::move(doc)));
  out.capabilities = std::move(detected);
  out.no_color = no_color;
  return out;
}

// Works from the document alone and queries nothing afresh, so the text cannot disagree with the
// JSON form. Renaming a member in report() calls for the same change here; otherwise the value
// silently turns into null or empty text.
std::string human_lines(const Node& document) {
  auto at = [&](std::string_view a, std::string_view b) { return member(member(&document, a), b); };
  // Two ways to show a value: json keeps the JSON form, so strings have quotes and an absent value
  // reads null, while plain gives a string without quotes and nothing for other kinds. A profile
  // named dev appears as "dev" with its quotes, a missing one as null.
  auto json = [](const Node* n) { return n ? compact(*n) : std::string("null"); };
  auto plain = [](const Node* n) { return as_text(n).value_or(""); };
  std::string out = "Vorn doctor \u2014 pyvorn-cli " + std::string(VERSION) + "\n";
  std::string features;
  if (const Node* f = member(&document, "features"); f && f->kind() == Node::Kind::Object)
    for (const auto& [k, v] : f->members())
      features += fmt::format("{}{}:{}", features.empty() ? "" : ",", compact(Node::string(k)), compact(v));
  // Doubled braces print as single ones, so the line shows a JSON object starting with
  // {"art":true,"fetch":true.
  out += fmt::format("Build features: {{{}}}\n", features);
  std::string plugins;
  if (const Node* r = at("plugins", "registered"); r && r->kind() == Node::Kind::Array) {
    for (const Node& p : r->elements()) {
      std::string capabilities;
      if (const Node* c = member(&p, "capabilities"); c && c->kind() == Node::Kind::Array)
        for (const Node& e : c->elements())
          if (e.kind() == Node::Kind::String) capabilities += (capabilities.empty() ? "" : ", ") + e.text();
      // Entries are joined with "; " because the capabilities within the parentheses already use
      // commas.
      plugins += fmt::format("{}{} {} ({})", plugins.empty() ? "" : "; ", plain(member(&p, "id")),
                             plain(member(&p, "version")), capabilities);
    }
  }
  out += fmt::format("Plugins (API {}): {}\n", json(at("plugins", "api_version")), plugins);
  const Node* active = at("code_highlighters", "active");
  std::string compiled;
  if (const Node* a = at("code_highlighters", "available"); a && a->kind() == Node::Kind::Array)
    for (const Node& h : a->elements())
      if (std::optional<std::string> n = as_text(member(&h, "name"))) compiled += (compiled.empty() ? "" : ", ") + *n;
  out += fmt::format("Code highlighter: {} (theme {}); compiled in: {}", plain(member(active, "name")),
                     plain(member(active, "theme")), compiled);
  // Added only when report() recorded an error; a null member gives no text, and the line then
  // ends after the list of names.
  if (std::optional<std::string> e = as_text(member(active, "error"))) out += "\n  Not usable: " + *e;
  out += "\n";
  out += fmt::format("Terminal: stdout TTY={}, {}\u00d7{} cells, colour={} ({}); NO_COLOR={}\n",
                     json(at("terminal", "stdout_tty")), json(at("terminal", "width")),
                     json(at("terminal", "height")), plain(at("terminal", "color")),
                     plain(member(at("terminal", "provenance"), "color_system")), json(at("terminal", "no_color")));
  out += fmt::format("Image backend: {}; Sixel support={} (inferred, no probe)\n", plain(at("image", "selected_mode")),
                     json(at("image", "sixel_inferred")));
  // Null when the cell size was not found, in which case the line names the assumed 8x16 in its
  // place.
  const std::optional<std::string> cell = as_text(at("micro", "cell_pixels"));
  out += fmt::format("Micro assets: {} ({}); cell size {}; animation {}\n", plain(at("micro", "mode")),
                     plain(at("micro", "reason")), cell ? *cell + " px" : std::string("unknown (8x16 assumed)"),
                     as_bool(at("micro", "animate")).value_or(false) ? "on" : "off");
  out += fmt::format("Configuration: source={}, profile={}, disabled={}\n", json(at("config", "source")),
                     json(at("config", "profile")), json(at("config", "disabled")));
  out += fmt::format("Pager: {} from {}; availability not checked; never launched\n", plain(at("pager", "program")),
                     plain(at("pager", "source")));
  // Leaves a blank line between these lines and the capability table that dispatch() appends.
  out += "\n";
  return out;
}

std::uint8_t dispatch(std::span<const std::string> words) {
  // Help is looked for before report() runs, as "--help" would be an unexpected argument there.
  // The search stops at "--" but does not skip option values, so "--profile --help" prints the
  // help too.
  for (const std::string& w : words) {
    if (w == "--") break;
    if (w != "--help") continue;
    std::optional<std::string> help = cli_spec::subcommand_help("doctor", cli_spec::no_color_requested(words));
    // Without a help text nothing is written and the exit code is 0.
    return help ? written(json_requested(words), *help + "\n") : 0;
  }
  const bool json = json_requested(words);
  vorn::Result<Gathered, std::string> gathered = report(words);
  // Every failure of report() leaves with the Usage class, one in the configuration included.
  if (!gathered) return emit_error(json, ExitClass::Usage, "doctor: " + gathered.error());
  if (json) {
    vorn::json::JsonOptions options;
    return written(json, vorn::json::dumps(*gathered->document, options).text + "\n");
  }
  vorn::ConsoleBuilder builder;
  // The flag comes from the gathered result, so the table follows the same colour decision as the
  // document.
  builder.no_color = gathered->no_color;
  const vorn::Console console = builder.build();
  const caps::CapabilityReport table(*gathered->capabilities);
  std::string text = human_lines(*gathered->document) + console.render_to_string(table);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // The loop above removed all trailing newlines, so the output ends with exactly one whatever the
  // table ends with.
  return written(json, text + "\n");
}

}  // namespace vorn_cli::doctor
