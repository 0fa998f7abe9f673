// `vorn micro`: the command's specification, the reading of its words, and
// the run from help to the reported result.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorn_cli/args.h"
#include "vorn_cli/cli_spec.h"
#include "vorn_cli/config.h"
#include "vorn_cli/micro/micro.h"
#include "vorn_cli/authoring.h"
#include "vorn_cli/output.h"
#include "vorn_cli/report.h"
#include "vorn_cli/words.h"
#include "vorn_ext/cli_doc/spec.h"
#include "vorn_micro/error.h"

namespace vorn_cli::micro {

namespace {

namespace doc = vorn_ext::cli_doc;

// The parser, the help lookup and the "use one of" message all read this table, the message in
// this order. A name added here also needs a branch in run, which sends whatever it does not
// compare to packs, and an entry in command.
constexpr std::array<std::string_view, 9> SUBCOMMANDS = {"list",   "show",    "preview",   "add",  "remove",
                                                         "create", "install", "uninstall", "packs"};

bool is_subcommand(std::string_view word) {
  for (std::string_view name : SUBCOMMANDS)
    if (word == name) return true;
  return false;
}

// ---- the command, its options and its help texts

doc::ArgSpec report_option() {
  // Describes the option for the help only; read_words does its own check of the format and knows
  // the --json and --machine-json spellings.
  return doc::ArgSpec::option("report")
      .value_name("FORMAT")
      .value(doc::ValueHint::of_choices({"human", "json"}))
      .help_text("json: write data to stdout (also --json)");
}

doc::ArgSpec project_switch() {
  return doc::ArgSpec::flag("project").help_text("Use the project's ./.vorn/micro/ instead of the user layer");
}

// Names are given here without dashes, while the tables that read_words searches hold them with
// dashes.
doc::ArgSpec valued(std::string_view name, std::string_view value_name, std::string_view help) {
  return doc::ArgSpec::option(name).value_name(value_name).help_text(help);
}

// Extends valued with a closed list of choices. The list belongs to the specification: read_words
// stores such a value without comparing it, so whoever uses the value has to check it.
doc::ArgSpec chosen(std::string_view name, std::string_view value_name, std::vector<doc::Choice> choices,
                    std::string_view help) {
  return valued(name, value_name, help).value(doc::ValueHint::of_choices(std::move(choices)));
}

// add, remove, install and uninstall: one positional, the project switch and
// the report option.
doc::CommandSpec writer(std::string_view name, std::string_view about, std::string_view positional,
                        std::string_view help) {
  // The positional's name is upper-cased for the usage line, ASCII letters only: "package" becomes
  // "PACKAGE", giving "add PACKAGE [--project] [--report json]".
  std::string upper(positional);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return doc::CommandSpec::new_(name)
      .about(about)
      .usage(fmt::format("{} {} [--project] [--report json]", name, upper))
      .arg(doc::ArgSpec::positional(positional).help_text(help))
      .arg(project_switch())
      .arg(report_option());
}

// Shared by preview and create so that both document the same image options. read_words does not
// consult this specification: an option added here must also go into IMAGE_OPTIONS, or into
// IMAGE_SWITCHES if it takes no value, or it is refused as unknown.
doc::CommandSpec with_pipeline(doc::CommandSpec command) {
  return std::move(command)
      .arg(valued("size", "COLSxROWS", "Cells the asset takes: 2x1 (default, an emoji's footprint) or 1x1"))
      .arg(chosen("fit", "FIT", {"contain", "cover", "stretch"},
                  "contain (default) keeps the whole image; cover fills and crops"))
      .arg(valued("anchor", "ANCHOR", "What cover keeps: center (default), top, bottom, left, right, \u2026"))
      .arg(valued("brightness", "F", "Multiply brightness (1 = as is)"))
      .arg(valued("contrast", "F", "Scale contrast (1 = as is)"))
      .arg(valued("gamma", "F", "Gamma (above 1 brightens mid-tones)"))
      .arg(doc::ArgSpec::flag("grayscale").help_text("Gray levels only"))
      .arg(valued("sharpen", "RADIUS", "Unsharp mask of RADIUS pixels after fitting (e.g. 0.8)"))
      .arg(valued("transparency", "MODE",
                  "threshold[:ALPHA] (default threshold:128), keep, flatten:#rrggbb, or key:#rrggbb to make a "
                  "background colour transparent"))
      .arg(chosen("colors", "PALETTE", {"truecolor", "256", "16", "grayscale"},
                  "Reduce to a palette (default truecolor)"))
      .arg(chosen("dither", "DITHER", {"none", "floyd-steinberg", "bayer", "atkinson"},
                  "Dithering for --colors (default none)"))
      .arg(valued("cell", "WxH", "Pixels per cell to make images for (default 8x16; preview: the terminal's)"));
}

// ---- reading the words

// The options of create and preview that take a value, and their switches.
constexpr std::array<std::string_view, 19> IMAGE_OPTIONS = {
    "--name",     "--alt",      "--emoji", "--text",    "--license",      "--author", "--version",
    "--output",   "--size",     "--fit",   "--anchor",  "--brightness",   "--contrast", "--gamma",
    "--sharpen",  "--transparency", "--colors", "--dither", "--cell"};
// Kept apart from the options because these take no value: an option listed here by mistake would
// leave its value behind to be read as a positional.
constexpr std::array<std::string_view, 3> IMAGE_SWITCHES = {"--add", "--archive", "--grayscale"};

// A linear search over either table; the size is a template parameter so that one function serves
// arrays of different lengths.
template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view word) {
  for (std::string_view name : names)
    if (word == name) return true;
  return false;
}

// Whether failures are reported as JSON: the report switch of the words
// ("--machine-json", "--report json" on, "--report human" off, also with
// "=", the last before "--" winning), or "--json" anywhere.
bool json_errors(std::span<const std::string> words) {
  // Runs ahead of read_words and never fails, because its answer decides how a failure of
  // read_words itself is printed.
  bool json = false;
  bool separated = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--json") return true;
    if (separated) continue;
    if (w == "--") {
      separated = true;
      continue;
    }
    // Fresh for each word, so words that are no report switch leave the result alone. An unknown
    // format does too: with "--report json --report xml" the result stays true, and the complaint
    // about xml comes out as JSON.
    std::optional<std::string_view> value;
    // The next word is consumed as the value, as read_words does it. A final "--report" has no
    // next word and is left for read_words to refuse.
    if (w == "--report" && i + 1 < words.size()) value = words[++i];
    else if (w.starts_with("--report=")) value = std::string_view(w).substr(9);
    if (w == "--machine-json" || value == "json") json = true;
    else if (value == "human") json = false;
  }
  return json;
}

// The last of "--micro-project" and "--no-micro-project" among the options
// before "--"; off when neither is given.
bool trusted(const std::vector<std::string>& words) {
  // The project layer has to be asked for, so the start is off; each match overwrites the one
  // before, and "--micro-project --no-micro-project" ends as false.
  bool trust = false;
  const CommandWords line(words);
  for (const Word& w : line.items()) {
    if (w.is_option("--micro-project")) trust = true;
    else if (w.is_option("--no-micro-project")) trust = false;
  }
  return trust;
}

// Works on the raw words, so help is available even when the rest of the line would not parse.
std::uint8_t help(std::span<const std::string> words, bool json) {
  const bool no_color = cli_spec::no_color_requested(words);
  // The first subcommand word narrows the help: "micro preview --help" looks up {"micro",
  // "preview"}, and "micro --help" stays with {"micro"}.
  std::vector<std::string> path{"micro"};
  for (const std::string& w : words)
    if (is_subcommand(w)) {
      path.push_back(w);
      break;
    }
  // A failed write of the text is reported as an Input failure; the command returns 0 only when no
  // such error came back.
  if (std::optional<std::string> text = cli_spec::subcommand_help(path, no_color))
    if (std::optional<std::string> e = authoring::write_output(*text + "\n"))
      return emit_error(json, ExitClass::Input, *e);
  return 0;
}

// Relies on read_words having set the command to a name from SUBCOMMANDS or to the default "list";
// no unknown name is reported from here.
Outcome run(const Context& context, const Request& request) {
  const std::string& c = request.command;
  if (c == "list") return list(context, request);
  if (c == "show") return show(context, request);
  if (c == "preview") return preview(context, request);
  if (c == "add") return add(context, request);
  if (c == "remove") return remove(context, request);
  if (c == "create") return create(context, request);
  if (c == "install") return install(context, request);
  if (c == "uninstall") return uninstall(context, request);
  // Only "packs" is left at this point, so it is not compared.
  return packs(context, request);
}

}  // namespace

// Reads the words left to right in a single pass and stops at the first error. Position matters:
// the image options are known only once "create" or "preview" has been read, so "micro --size 1x1
// create" fails as an unknown option while "micro create --size 1x1" is accepted.
vorn::Result<Request, std::string> read_words(std::span<const std::string> words) {
  Request request;
  // Empty stands for "no command word seen yet" during the loop; the default is filled in after
  // it.
  request.command.clear();
  // Counts plain words only, as options and their values never reach the counter. For "micro
  // create --name a logo.png" the count is 1 at "micro", 2 at "create" and 3 at "logo.png", which
  // becomes an argument.
  std::size_t positionals = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") {
      // Everything after the separator is an argument as it stands, even if it starts with a dash,
      // and does not pass through text_arg. With "--" as the last word the range is empty and
      // nothing is added.
      request.args.insert(request.args.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
      break;
    }
    std::string_view name = word;
    std::optional<std::string> inline_value;
    if (word.starts_with("--")) {
      // Searches past the two dashes and splits at the first "=" only: "--alt=a=b" gives the name
      // "--alt" and the value "a=b". "--alt=" gives an empty value, which still counts as given.
      const std::size_t eq = word.find('=', 2);
      if (eq != std::string::npos) {
        name = std::string_view(word).substr(0, eq);
        inline_value = word.substr(eq + 1);
      }
    }
    // The option's value: inline, else the next word whatever it is.
    auto value = [&]() -> vorn::Result<std::string, std::string> {
      if (inline_value) return *inline_value;
      // Moves the loop's own index, so the value is not read again as a word. It may look like an
      // option: in "--alt --name" the alt text is "--name". Call this once per option, since a
      // second call would take a further word.
      if (i + 1 < words.size()) return words[++i];
      return vorn::err(fmt::format("{} requires a value", name));
    };
    if (name == "--json" || name == "--machine-json") {
      request.json = true;
    } else if (name == "--report") {
      auto v = value();
      if (!v) return vorn::err(v.error());
      // The last format wins, as each one overwrites the flag; anything but the two known formats
      // is an error.
      if (*v == "json") request.json = true;
      else if (*v == "human") request.json = false;
      else return vorn::err(fmt::format("unknown report format {} (human, json)", vorn_micro::quoted_form(*v)));
    } else if (name == "--layer") {
      auto v = value();
      if (!v) return vorn::err(v.error());
      // A repeated option replaces the earlier value, here and for the image options below.
      request.options["--layer"] = std::move(*v);
    } else if (name == "--config" || name == "--profile") {
      // The value is taken only to step over it; otherwise it would be counted as a positional.
      // dispatch hands the full words to config_args, which deals with the option itself.
      auto v = value();
      if (!v) return vorn::err(v.error());
    } else if (name == "--project") {
      request.project = true;
    } else if (name == "--color" || name == "--no-color" || name == "--no-config" || name == "--micro-project" ||
               name == "--no-micro-project") {
    } else if ((request.command == "create" || request.command == "preview") && among(IMAGE_OPTIONS, name)) {
      auto v = value();
      if (!v) return vorn::err(v.error());
      request.options[std::string(name)] = std::move(*v);
    } else if ((request.command == "create" || request.command == "preview") && among(IMAGE_SWITCHES, name)) {
      request.flags.emplace_back(name);
    } else if (word.size() >= 2 && word.front() == '-') {
      // Reached after all known options. A lone "-" is too short for this branch and is treated as
      // a plain word.
      return vorn::err(fmt::format("unknown option {} for `vorn micro`", name));
    } else if (positionals++ == 0) {
      // The command's own name, which the driver dispatched on.
    } else if (positionals == 2) {
      // The second plain word has to be a command, so a misspelt one is reported with the valid
      // names and not mistaken for an argument.
      if (!is_subcommand(word))
        return vorn::err(fmt::format("unknown micro command {}; use one of: {}", vorn_micro::quoted_form(word),
                                     fmt::join(SUBCOMMANDS, ", ")));
      // From the next word on, the image options and switches are accepted if this is "create" or
      // "preview".
      request.command = word;
    } else {
      request.args.push_back(text_arg(word));
    }
  }
  // A bare "vorn micro" lists the assets.
  if (request.command.empty()) request.command = "list";
  return request;
}

// Builds the specification from the helpers above. It holds descriptions and no parsing, so a
// change to the options has to be made here and in read_words alike.
doc::CommandSpec command() {
  doc::CommandSpec create =
      doc::CommandSpec::new_("create")
          .about("Run an image (PNG, APNG, GIF or JPEG) through the pipeline and write a package the registry accepts")
          .usage("create IMAGE --name NAME --alt TEXT [--emoji E] [--text T] [OPTIONS]")
          .arg(doc::ArgSpec::positional("image").help_text("The source image or animation"))
          .arg(valued("name", "NAME", "The asset's name: [a-z0-9_-] with / namespaces"))
          .arg(valued("alt", "TEXT", "Alt text (required)"))
          .arg(valued("emoji", "EMOJI", "The emoji fallback"))
          .arg(valued("text", "TEXT", "The text fallback"))
          .arg(valued("license", "SPDX", "The asset's licence"))
          .arg(valued("author", "NAME", "Its author"))
          .arg(valued("version", "VERSION", "Its version"))
          .arg(valued("output", "PATH", "Where to write it (default ./NAME with / as ., or the layer with --add)"))
          .arg(doc::ArgSpec::flag("archive").help_text("Write a .vornmicro zip, not a folder"))
          .arg(doc::ArgSpec::flag("add").help_text("Write it into the user (or --project) layer"))
          .arg(project_switch())
          .arg(report_option())
          .example("vorn micro create logo.png --name team/logo --alt \"our logo\" --text TL --add",
                   "Make an asset from an image and add it to your layer");
  // The remaining subcommands are added in place; create was built first as a local so that it can
  // be moved through with_pipeline and gain the image options, as preview does.
  return doc::CommandSpec::new_("micro")
      .about("Micro assets: emoji-sized images and animations written :micro:name: (with --emoji). List, show, "
             "preview, add, remove and create them; install packs")
      .usage("micro [list | show | preview | add | remove | create | install | uninstall | packs] \u2026")
      .subcommand(doc::CommandSpec::new_("list")
                      .about("Every asset that resolves, drawn, with its size, kind, layer and alt text")
                      .usage("list [--layer built-in|user|project] [--micro-project] [--report json]")
                      .arg(chosen("layer", "LAYER", {"built-in", "user", "project"}, "Only this layer's assets"))
                      .arg(report_option()))
      .subcommand(doc::CommandSpec::new_("show")
                      .about("One asset: its metadata, fallbacks, files and how its name resolved")
                      .usage("show NAME [--report json]")
                      .arg(doc::ArgSpec::positional("name").help_text("The asset's name, e.g. status/success"))
                      .arg(report_option()))
      .subcommand(with_pipeline(
          doc::CommandSpec::new_("preview")
              .about("Draw an asset inline, as this terminal shows it, and magnified at the terminal's cell size; a "
                     "package path or an image file (run through the pipeline) works too")
              .usage("preview NAME|PACKAGE|IMAGE [PIPELINE OPTIONS] [--report json]")
              .arg(doc::ArgSpec::positional("target").help_text("An asset name, a package, or an image"))
              .arg(report_option())))
      .subcommand(writer("add", "Copy a package (a folder or .vornmicro file) into the user layer", "package",
                         "The package to add"))
      .subcommand(writer("remove", "Delete an asset's package from the user layer", "name", "The asset to remove"))
      .subcommand(with_pipeline(std::move(create)))
      .subcommand(writer("install", "Install a pack (a folder or zip with pack.json) into the user layer", "pack",
                         "The pack to install"))
      .subcommand(writer("uninstall", "Remove an installed pack by name from the user layer", "name",
                         "The pack's name"))
      .subcommand(doc::CommandSpec::new_("packs")
                      .about("The packs in each layer and the assets they hold")
                      .usage("packs [--micro-project] [--report json]")
                      .arg(report_option()))
      .example("vorn micro list", "Every asset, drawn as this terminal can")
      .example("vorn micro preview status/loading", "One asset, inline and magnified")
      .example("vorn -p --emoji \"Deploying :micro:status/loading: done :micro:status/success:\"",
               "Micro assets in text");
}

// Takes the words from raw form to exit code: pick the error form, answer --help, parse, combine
// with the configuration, run. Each step that fails returns through emit_error, whose value is the
// exit code.
std::uint8_t dispatch(std::span<const std::string> words) {
  // The form of the parse and configuration failures.
  const bool json = json_errors(words);
  // Looked for before parsing, so an unknown option elsewhere on the line does not hide the help.
  // After "--" the word is an argument and is ignored here.
  for (const std::string& w : words) {
    if (w == "--") break;
    if (w == "--help") return help(words, json);
  }
  vorn::Result<Request, std::string> request = read_words(words);
  // Parsing failed, so there is no request to ask for the output form and the early guess is used.
  if (!request) return emit_error(json, ExitClass::Usage, request.error() + " (try --help)");
  const config::ConfigRoots roots = config::ConfigRoots::from_env();
  // The combined words feed only the trust and colour settings below; the request itself has
  // already been read from the words as passed in.
  auto combined = config::config_args(words, roots);
  if (!combined) return emit_error(json, ExitClass::Usage, combined.error());
  Context context;
  context.cwd = roots.working_dir;
  context.home = roots.home;
  context.trust_project = trusted(*combined);
  context.no_color = cli_spec::no_color_requested(*combined);
  // The parsed request now decides the form, for the results and for the failures reported below.
  context.json = request->json;
  Outcome outcome = run(context, *request);
  if (outcome) return 0;
  const Failure& failure = outcome.error();
  // Only usage failures point to --help; for the other classes the words were accepted and the
  // help would not explain the failure.
  return emit_error(request->json, failure.cls,
                    failure.cls == ExitClass::Usage ? failure.message + " (try --help)" : failure.message);
}

}  // namespace vorn_cli::micro
