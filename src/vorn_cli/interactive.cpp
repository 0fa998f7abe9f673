/*
 * Parses and runs the interactive subcommands, and holds the input and output helpers for them.
 * requested finds the command on the line; dispatch then takes its name, answers --help, or has
 * parse fill an Args record for run_body and turns the result into an exit code and a report. The
 * specs from commands() describe the options, but parsing goes by separate tables in accepted,
 * takes_value and apply, so these must agree. Below the parser stand the bounded readers, the
 * answer writer and the line splitters, whose failures come back as values (a RunResult, or
 * nullopt for too many lines).
 */
#include "vorn_cli/interactive.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include "vorn/utf8.h"
#include "vorn/utf8_text.h"
#include "vorn_cli/args.h"
#include "vorn_cli/cli_spec.h"
#include "vorn_cli/controls.h"
#include "vorn_cli/family.h"
#include "vorn_cli/interactive_body.h"
#include "vorn_cli/interrupt.h"
#include "vorn_cli/output.h"
#include "vorn_cli/report.h"
#include "vorn_cli/words.h"
#include "vorn_ext/cli_doc/spec.h"
#include "vorn_ext/data/format.h"
#include "vorn_ext/sanitize.h"
#include "vorn_interact/components/color_picker.h"

namespace vorn_cli::interactive {

namespace doc = vorn_ext::cli_doc;

namespace {

// requested matches against this list. A name added here also needs its own branch in accepted,
// which hands the options of explore to whatever it does not recognise.
constexpr std::string_view NAMES[] = {"choose", "filter", "input", "confirm", "pager",
                                      "write",  "file",   "color", "asset",   "explore"};

// The helpers below take option names without the leading dashes, while accepted, takes_value and
// apply spell them in full: "height" here is "--height" there.
doc::ArgSpec option(std::string_view name, std::string_view value_name, std::string_view help) {
  return doc::ArgSpec::option(name).value_name(value_name).help_text(help);
}

// The allowed values only describe the option. apply or finish_args tests the value again with a
// list of its own, so a new choice has to be added in both places.
doc::ArgSpec choices(std::string_view name, std::string_view value_name, std::string_view help,
                     std::vector<doc::Choice> allowed) {
  return doc::ArgSpec::option(name).value_name(value_name).value(doc::ValueHint::of_choices(std::move(allowed))).help_text(help);
}

doc::ArgSpec flag(std::string_view name, std::string_view help) { return doc::ArgSpec::flag(name).help_text(help); }

doc::ArgSpec positional(std::string_view name, std::string_view help) {
  return doc::ArgSpec::positional(name).help_text(help);
}

// Built on the first call and shared from then on. It is returned as const, so a spec that wants
// the argument copies it with doc::ArgSpec(...) before handing it to arg.
const doc::ArgSpec& preview_arg() {
  static const doc::ArgSpec arg =
      option("preview", "COMMAND",
             "Show COMMAND's output for the focused item beside the list; `{}` is the item, shell-quoted, and "
             "$COLUMNS the pane's width (e.g. `vorn {} --force-terminal`)");
  return arg;
}

const doc::ArgSpec& mouse_arg() {
  static const doc::ArgSpec arg =
      flag("mouse",
           "Report the mouse: click a row to focus it and again to pick it, drag the border beside a preview (off by "
           "default: it takes text selection from the terminal)");
  return arg;
}

const doc::ArgSpec& height_arg() {
  static const doc::ArgSpec arg =
      option("height", "ROWS", "Show at most ROWS at once (default 10), fewer when the terminal is shorter");
  return arg;
}

// The part that choose and filter have in common. The caller chains what is particular to one of
// them, such as the --value of filter, and the examples.
doc::CommandSpec list_command(std::string_view name, std::string_view about) {
  return doc::CommandSpec::new_(name)
      .about(about)
      .usage(fmt::format("{} [OPTIONS] [ITEM...]", name))
      .arg(positional("ITEM", "The items; without any, one per line from standard input"))
      .arg(option("header", "TEXT", "The prompt above the list"))
      .arg(flag("multi", "Pick several: Tab marks, Enter returns the marked items, one per line"))
      .arg(option("selected", "ITEM", "Focus ITEM (with --multi, mark it); the answer without a terminal"))
      .arg(option("height", "ROWS", "Show at most ROWS items at once (default 10), fewer when the terminal is shorter"))
      .arg(doc::ArgSpec(preview_arg()))
      .arg(doc::ArgSpec(mouse_arg()));
}

// The options each command accepts beyond the driver's words.
std::span<const std::string_view> accepted(std::string_view name) {
  // The tables are static because the function returns a span over them: a span over a local array
  // would dangle as soon as the function returned.
  static constexpr std::string_view CHOOSE[] = {"--header", "--multi", "--selected", "--height", "--preview", "--mouse"};
  static constexpr std::string_view FILTER[] = {"--header",  "--multi", "--selected", "--height",
                                                "--preview", "--value", "--mouse"};
  static constexpr std::string_view INPUT[] = {"--prompt",   "--placeholder", "--value",
                                               "--default",  "--password",    "--required"};
  static constexpr std::string_view CONFIRM[] = {"--default", "--affirmative", "--negative", "--mouse"};
  static constexpr std::string_view PAGER[] = {"--search"};
  static constexpr std::string_view WRITE[] = {"--header",     "--placeholder", "--value",
                                               "--height",     "--char-limit",  "--show-line-numbers"};
  static constexpr std::string_view FILE[] = {"--header", "--height", "--value",     "--selected", "--all",
                                              "--directory", "--file", "--extension", "--mouse"};
  static constexpr std::string_view COLOR[] = {"--header", "--value", "--default", "--format", "--height", "--mouse"};
  static constexpr std::string_view ASSET[] = {"--kind",  "--header",        "--height",          "--value",
                                               "--selected", "--mouse", "--micro-project", "--no-micro-project"};
  static constexpr std::string_view EXPLORE[] = {"--format", "--header", "--height", "--value",
                                                 "--print",  "--mouse",  "--icons"};
  if (name == "choose") return CHOOSE;
  if (name == "filter") return FILTER;
  if (name == "input") return INPUT;
  if (name == "confirm") return CONFIRM;
  if (name == "pager") return PAGER;
  if (name == "write") return WRITE;
  if (name == "file") return FILE;
  if (name == "color") return COLOR;
  if (name == "asset") return ASSET;
  // The fallback covers explore and any unknown name alike, so callers should pass a name that
  // came from requested.
  return EXPLORE;
}

// Tells parse whether to consume a value for the option, whichever command it belongs to; an
// option cannot take a value in one command and be a switch in another. A valued option left out
// of this table would reach apply with a null value, be read as empty text, and leave its intended
// value behind as a positional.
bool takes_value(std::string_view option) {
  static constexpr std::string_view VALUED[] = {
      "--header", "--selected", "--height",      "--preview", "--value",  "--prompt",    "--placeholder",
      "--default", "--affirmative", "--negative", "--search", "--char-limit", "--extension", "--format",
      "--kind", "--print"};
  return std::find(std::begin(VALUED), std::end(VALUED), option) != std::end(VALUED);
}

// Zero is refused along with text that does not parse, so "--height 0" ends in an error instead of
// a list without rows. The message names the option, which lets --height and --char-limit share
// the check.
vorn::Result<std::uint64_t, std::string> positive(std::string_view option, std::string_view value) {
  const std::optional<std::uint64_t> n = parse_unsigned(value);
  if (!n || *n == 0) return vorn::err(fmt::format("{}: {} is not a positive number", option, interactive::quoted(value)));
  return *n;
}

// One option with its value (none for a switch) into the record.
std::optional<std::string> apply(Args& args, std::string_view option, const std::string* value) {
  // A null value becomes empty text, so the branches can read v without a test. The switches
  // ignore it. Where an option is repeated, the plain assignments below let the last one win;
  // --selected and --extension collect instead.
  const std::string v = value ? *value : std::string();
  if (option == "--height" || option == "--char-limit") {
    auto n = positive(option, v);
    if (!n) return std::move(n).error();
    (option == "--height" ? args.height : args.char_limit) = *n;
  } else if (option == "--kind") {
    // The value is compared exactly, so "Box" is refused where "box" passes.
    if (v != "emoji" && v != "box" && v != "spinner" && v != "micro")
      return fmt::format("--kind: {} is not emoji, box, spinner or micro", interactive::quoted(v));
    args.kind = v;
  } else if (option == "--print") {
    if (v != "path" && v != "value") return fmt::format("--print: {} is not path or value", interactive::quoted(v));
    args.print_value = v == "value";
  } else if (option == "--format" && args.name == "explore") {
    // The explore form of --format names a document format, the other a colour notation. This
    // branch has to stand before the general --format one, which would otherwise refuse "json" as
    // not hex, name or rgb.
    if (vorn_cli::ascii_lower(v) == "auto") {
      // An empty data_format stands for detection. Resetting it, not just leaving it, lets a later
      // "--format auto" undo an earlier "--format json".
      args.data_format.reset();
    } else if (std::optional<vorn_ext::data::Format> f = vorn_ext::data::Format::from_name(v)) {
      // Stores the name the format gives itself, not the text typed, so later code meets one
      // spelling per format.
      args.data_format = std::string(f->name());
    } else {
      return std::string("--format requires auto, json, yaml, toml, xml, ini or env");
    }
  } else if (option == "--format") {
    if (v != "hex" && v != "name" && v != "rgb") return fmt::format("--format: {} is not hex, name or rgb", interactive::quoted(v));
    args.format = v;
  } else if (option == "--extension") {
    std::size_t start = 0;
    // The bound includes v.size(), so the piece after a trailing comma is visited too, as an empty
    // one that is dropped. For "cpp, .h," the pieces are "cpp", " .h" and "", which add "cpp" and
    // "h"; start then becomes 9, past the size of 8, and the loop ends. Leading dots go, so "h"
    // and ".h" mean the same.
    while (start <= v.size()) {
      std::size_t comma = v.find(',', start);
      if (comma == std::string::npos) comma = v.size();
      std::string_view piece = trim_ascii_view(std::string_view(v).substr(start, comma - start));
      while (!piece.empty() && piece.front() == '.') piece.remove_prefix(1);
      if (!piece.empty()) args.extensions.emplace_back(piece);
      start = comma + 1;
    }
  } else if (option == "--selected") {
    // Collected, since a list with --multi can mark several items. finish_args turns down a second
    // one for file and asset.
    args.selected.push_back(v);
  } else if (option == "--header") {
    args.header = v;
  } else if (option == "--preview") {
    args.preview = v;
  } else if (option == "--value") {
    args.value = v;
  } else if (option == "--prompt") {
    args.prompt = v;
  } else if (option == "--placeholder") {
    args.placeholder = v;
  } else if (option == "--default") {
    args.default_ = v;
  } else if (option == "--affirmative") {
    args.affirmative = v;
  } else if (option == "--negative") {
    args.negative = v;
  } else if (option == "--search") {
    args.search = v;
  } else if (option == "--multi") {
    args.multi = true;
  } else if (option == "--password") {
    args.password = true;
  } else if (option == "--required") {
    args.required = true;
  } else if (option == "--mouse") {
    args.mouse = true;
  } else if (option == "--show-line-numbers") {
    args.show_line_numbers = true;
  } else if (option == "--all") {
    args.all = true;
  } else if (option == "--directory") {
    args.directory = true;
  } else if (option == "--file") {
    args.file = true;
  } else if (option == "--icons") {
    args.icons = true;
  } else if (option == "--micro-project") {
    // This switch and its opposite write the same field, so the later of the two on the line
    // decides.
    args.micro_project = true;
  } else if (option == "--no-micro-project") {
    args.micro_project = false;
  }
  // No value means success here and in finish_args; a string is the message for the user.
  return std::nullopt;
}

// The text forms of the words and the command's own checks.
std::optional<std::string> finish_args(Args& a) {
  // For these three commands the positionals are paths, which must reach the file system as they
  // were given, so they skip the conversion by text_arg. The same reason keeps the --selected of
  // file out of it further down, as that is a path as well.
  const bool paths = a.name == "file" || a.name == "pager" || a.name == "explore";
  if (!paths)
    for (std::string& p : a.positionals) p = text_arg(p);
  for (std::optional<std::string>* field :
       {&a.header, &a.preview, &a.value, &a.prompt, &a.placeholder, &a.default_, &a.affirmative, &a.negative, &a.search})
    if (*field) **field = text_arg(**field);
  if (a.name != "file")
    for (std::string& s : a.selected) s = text_arg(s);

  // Counted once parsing is over, because the limits depend on the whole line. choose and filter
  // have no branch below: their positionals are the items, as many as are given.
  const std::size_t n = a.positionals.size();
  if (a.name == "file") {
    if (n > 1) return std::string("`vorn file` starts from one DIR");
    if (a.selected.size() > 1) return std::string("--selected is given once");
  } else if (a.name == "input") {
    if (n > 0) return std::string("`vorn input` takes no arguments; the prompt is --prompt");
  } else if (a.name == "write" || a.name == "color" || a.name == "asset") {
    if (n > 0) return fmt::format("`vorn {}` takes no arguments; the prompt is --header", a.name);
    if (a.name == "asset" && a.selected.size() > 1) return std::string("--selected is given once");
    // --default is an answer in itself, so it has to be a colour already. --value goes unchecked
    // because it is only text typed in advance, which may be part of a name to filter by.
    if (a.name == "color" && a.default_ && !vorn_interact::components::color::ColorPicker::is_color(*a.default_))
      return fmt::format("--default: {} is not a colour", interactive::quoted(*a.default_));
  } else if (a.name == "pager") {
    if (n > 1) return std::string("`vorn pager` pages one FILE");
  } else if (a.name == "confirm") {
    if (n > 1) return std::string("`vorn confirm` takes one QUESTION; quote it");
    // Other spellings such as "y" or "Yes" are refused: the comparison is exact and the stored
    // text stays as it was given.
    if (a.default_ && *a.default_ != "yes" && *a.default_ != "no")
      return fmt::format("--default: {} is not yes or no", interactive::quoted(*a.default_));
  } else if (a.name == "explore") {
    if (n > 1) return std::string("`vorn explore` explores one FILE");
  }
  return std::nullopt;
}

// Adds the final newline the help text comes without. A name with no help yields an empty string,
// not an error, and dispatch then writes nothing and returns 0.
std::string help_of(std::string_view name, std::span<const std::string> words) {
  std::optional<std::string> text = cli_spec::subcommand_help(name, cli_spec::no_color_requested(words));
  return text ? *text + "\n" : std::string();
}

}  // namespace

// An option added to a spec here is not yet accepted: it also needs an entry in accepted, a branch
// in apply and, when it has a value, an entry in takes_value. Defaults named in the help texts are
// prose and set nothing.
std::vector<doc::CommandSpec> commands() {
  std::vector<doc::CommandSpec> out;
  out.push_back(list_command("choose", "Pick from ITEMs with a fuzzy-filtered list and print the choice; exits 1 when "
                                       "cancelled")
                    .example("branch=$(git branch --format='%(refname:short)' | vorn choose)", "A branch")
                    .example("vorn choose --preview 'vorn {} --force-terminal' *.md",
                             "Preview each file as vorn renders it"));
  out.push_back(list_command("filter", "Type to filter ITEMs and print the choice; without a terminal, print the lines "
                                       "that match --value")
                    .arg(option("value", "QUERY", "Start with QUERY typed"))
                    .example("ls | vorn filter", "Pick a file")
                    .example("vorn filter --value err < log.txt", "Fuzzy grep in a pipeline"));
  out.push_back(doc::CommandSpec::new_("input")
                    .about("Read one line with editing and history, and print it")
                    .usage("input [OPTIONS]")
                    .arg(option("prompt", "TEXT", "The prompt (default \"Input\")"))
                    .arg(option("placeholder", "TEXT", "Shown while the line is empty"))
                    .arg(option("value", "TEXT", "Start with TEXT typed"))
                    .arg(option("default", "TEXT", "The answer to an empty line, and without a terminal"))
                    .arg(flag("password", "Hide what is typed; without a terminal, read with echo off"))
                    .arg(flag("required", "Refuse an empty answer: Enter shows an error under the line and waits"))
                    .example("name=$(vorn input --prompt Name --placeholder 'Qel Varrow')", "A name")
                    .example("vorn input --prompt Project --required", "An answer that cannot be empty"));
  // The two answers listed for --default are the ones finish_args tests for.
  out.push_back(doc::CommandSpec::new_("confirm")
                    .about("Ask a yes-or-no question; exits 0 for yes and 1 for no")
                    .usage("confirm [OPTIONS] [QUESTION]")
                    .arg(positional("QUESTION", "The question (default \"Are you sure?\")"))
                    .arg(choices("default", "ANSWER", "The focused answer, and the answer without a terminal",
                                 {doc::Choice{"yes"}, doc::Choice{"no"}}))
                    .arg(option("affirmative", "LABEL", "The yes label (default Yes)"))
                    .arg(option("negative", "LABEL", "The no label (default No)"))
                    .arg(flag("mouse", "Report the mouse: the answers are buttons to click"))
                    .example("vorn confirm 'Deploy to production?' && ./deploy", "Guard a command"));
  out.push_back(doc::CommandSpec::new_("pager")
                    .about("Page FILE (or standard input), keeping its colours: arrows and Space scroll, / searches, q "
                           "quits; without a terminal, write it out")
                    .usage("pager [OPTIONS] [FILE]")
                    .arg(positional("FILE", "The file; `-` or none reads standard input"))
                    .arg(option("search", "QUERY", "Start with QUERY searched"))
                    .example("git log --color | vorn pager", "Page coloured output"));
  // --height has its own text here instead of the shared height_arg, because the default of 5 rows
  // differs from the 10 given there.
  out.push_back(
      doc::CommandSpec::new_("write")
          .about("Write several lines and print them: Enter starts a line, Ctrl+D submits, Esc cancels; without a "
                 "terminal, print standard input")
          .usage("write [OPTIONS]")
          .arg(option("header", "TEXT", "The prompt above the text (default \"Write\")"))
          .arg(option("placeholder", "TEXT", "Shown while the text is empty"))
          .arg(option("value", "TEXT", "Start with TEXT (standard input, when it is piped, otherwise)"))
          .arg(option("height", "ROWS", "Rows of text shown (default 5), fewer when the terminal is shorter"))
          .arg(option("char-limit", "N",
                      "At most N characters (grapheme clusters: an emoji sequence or an accented letter is one), line "
                      "breaks included"))
          .arg(flag("show-line-numbers", "Number the lines"))
          .example("message=$(vorn write --header 'Commit message')", "A multi-line answer"));
  // --directory and --file are separate switches, not one choice, since giving both means that
  // either kind may be picked.
  out.push_back(
      doc::CommandSpec::new_("file")
          .about("Browse from DIR (default .) and print the path picked: type to filter, \u2192 opens, \u2190 goes up, "
                 "Ctrl+T shows hidden files; without a terminal, print --selected")
          .usage("file [OPTIONS] [DIR]")
          .arg(positional("DIR", "Where to start (default the current directory)"))
          .arg(option("header", "TEXT", "The prompt above the list"))
          .arg(doc::ArgSpec(height_arg()))
          .arg(option("value", "QUERY", "Start with QUERY typed"))
          .arg(option("selected", "PATH", "The answer without a terminal"))
          .arg(flag("all", "Show hidden files to begin with"))
          .arg(flag("directory", "Pick directories (files are not listed, unless --file is given too: then either)"))
          .arg(flag("file", "Pick files (the default)"))
          .arg(option("extension", "EXT", "List only files ending in .EXT (repeatable, or comma-separated)"))
          .arg(doc::ArgSpec(mouse_arg()))
          .example("$EDITOR \"$(vorn file src)\"", "Open a file picked from src")
          .example("vorn file --directory ~", "Pick a directory"));
  out.push_back(doc::CommandSpec::new_("color")
                    .about("Pick a colour and print it: vorn's named colours, the 256 palette (Tab), or hex and rgb "
                           "typed in, with a live swatch")
                    .usage("color [OPTIONS]")
                    .arg(option("header", "TEXT", "The prompt (default \"Colour\")"))
                    .arg(option("value", "TEXT", "Start with TEXT typed: a name to filter by, or a colour"))
                    .arg(option("default", "COLOR", "The answer without a terminal, and to an empty line"))
                    .arg(choices("format", "FORMAT", "How to print it: #rrggbb (default), a vorn name, or rgb(r,g,b)",
                                 {doc::Choice{"hex"}, doc::Choice{"name"}, doc::Choice{"rgb"}}))
                    .arg(doc::ArgSpec(height_arg()))
                    .arg(doc::ArgSpec(mouse_arg()))
                    .example("vorn --style \"bold $(vorn color --format name)\" --print Hello",
                             "Style text with a picked colour"));
  // The four kinds repeat the test in apply; the two lists have to change together.
  out.push_back(
      doc::CommandSpec::new_("asset")
          .about("Pick an emoji, a box style or a spinner, with a preview, and print it")
          .usage("asset [OPTIONS]")
          .arg(choices("kind", "KIND",
                       "What to pick (default emoji): an emoji prints as itself, a box style, spinner or micro asset by "
                       "name",
                       {doc::Choice{"emoji"}, doc::Choice{"box"}, doc::Choice{"spinner"}, doc::Choice{"micro"}}))
          .arg(option("header", "TEXT", "The prompt above the list"))
          .arg(doc::ArgSpec(height_arg()))
          .arg(option("value", "QUERY", "Start with QUERY typed"))
          .arg(option("selected", "NAME", "Focus NAME; the answer without a terminal and to an empty line"))
          .arg(doc::ArgSpec(mouse_arg()))
          .arg(flag("micro-project", "With --kind micro, list the project's ./.vorn/micro/ assets too (trust it)"))
          .example("vorn asset --kind box", "Pick one of vorn's box styles by name, for --panel")
          .example("vorn asset --kind micro", "Pick a micro asset by name, for :micro:NAME: in --print --emoji text"));
  // apply looks the format names up through Format::from_name and handles "auto" apart, so this
  // list is for the reader of the help and does not limit what is accepted.
  out.push_back(
      doc::CommandSpec::new_("explore")
          .about("Explore a JSON, YAML, TOML, XML, INI or .env document: \u2190 \u2192 fold, type to search, Ctrl+Y "
                 "copies the path and Alt+Y the value (OSC 52), Enter prints the path; without a terminal, print the "
                 "tree")
          .usage("explore [OPTIONS] [FILE]")
          .arg(positional("FILE", "The document; `-` or none reads standard input"))
          .arg(choices("format", "FORMAT",
                       "The document's format (default auto: from the file name, then the content), as for --inspect",
                       {doc::Choice{"auto"}, doc::Choice{"json"}, doc::Choice{"yaml"}, doc::Choice{"toml"},
                        doc::Choice{"xml"}, doc::Choice{"ini"}, doc::Choice{"env"}}))
          .arg(option("header", "TEXT", "The prompt above the tree (default the file name)"))
          .arg(doc::ArgSpec(height_arg()))
          .arg(option("value", "QUERY", "Start with QUERY searched"))
          .arg(choices("print", "WHAT",
                       "What Enter prints: the node's JSONPath (default), or its value (a string as it is, anything "
                       "else as JSON)",
                       {doc::Choice{"path"}, doc::Choice{"value"}}))
          .arg(flag("icons",
                    "Mark true, false and null values with the status/success, status/error and status/info micro "
                    "assets (drawn as the terminal can, or their emoji)"))
          .arg(doc::ArgSpec(mouse_arg()))
          .example("vorn explore package.json", "Browse a document")
          .example("vorn --inspect --select \"$(vorn explore config.yaml)\" config.yaml", "Pick a node, then show it")
          .example("kubectl get pods -o json | vorn explore --print value", "Pick a value from a command's output"));
  return out;
}

// Only the first subcommand word counts, and it must equal a name exactly. Without one, or with a
// word not in NAMES, the result is empty and the line is not for this module.
std::optional<std::string> requested(std::span<const std::string> words) {
  const CommandWords line(words);
  const std::string* first = line.subcommand();
  if (!first) return std::nullopt;
  for (std::string_view n : NAMES)
    if (*first == n) return std::string(n);
  return std::nullopt;
}

// Walks the words once, from left to right, and stops at the first error. The words are the whole
// line, command name included, so options may stand before or after the name. finish_args runs
// last, on the complete record.
vorn::Result<Args, std::string> parse(std::string_view name, std::span<const std::string> words) {
  Args args;
  args.name = std::string(name);
  const std::span<const std::string_view> own = accepted(name);
  bool separated = false, command_seen = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // A lone "-" (standard input for pager and explore) and an empty word are arguments, not
    // options. After "--" everything is, even words that begin with a dash.
    if (separated || word.empty() || word.front() != '-' || word == "-") {
      // Only the first word equal to the name is taken as the command; later ones are arguments.
      // "--height 5 choose a choose" gives the positionals "a" and "choose". A value consumed by
      // an option does not come through here, so "--header choose" cannot be mistaken for the
      // command.
      if (!command_seen && word == name) {
        command_seen = true;
      } else {
        args.positionals.push_back(word);
      }
      continue;
    }
    std::string option = word;
    std::optional<std::string> inline_value;
    if (word.size() > 2 && word.compare(0, 2, "--") == 0) {
      const std::size_t eq = word.find('=', 2);
      // Splits at the first "=", so "--value=a=b" gives "--value" and "a=b", and "--value=" gives
      // an empty value that still counts as given. With eq at 2 there is no option name, so "--=x"
      // stays whole and is refused as unknown.
      if (eq != std::string::npos && eq > 2) {
        option = word.substr(0, eq);
        inline_value = word.substr(eq + 1);
      }
    }
    if (option == "--") {
      separated = true;
      continue;
    }
    // dispatch reads the report format for itself, through wants_json_report. Here the option is
    // only checked and stepped over together with its value, which would otherwise end up among
    // the positionals.
    if (option == "--report" && !inline_value) {
      if (i + 1 >= words.size()) return vorn::err(std::string("--report requires one of: human, json"));
      const std::string& v = words[++i];
      if (v != "json" && v != "human") return vorn::err(fmt::format("unknown report format {} (human, json)", interactive::quoted(v)));
      continue;
    }
    if (option == "--no-color") {
      args.no_color = true;
      continue;
    }
    // Words of the driver that may appear on the line but change nothing in the record.
    if (option == "--no-config" || option == "--machine-json" || option == "--help") continue;
    if (std::find(own.begin(), own.end(), option) == own.end())
      return vorn::err(fmt::format("unknown option {} for `vorn {}`", controls::name(option), name));
    std::optional<std::string> error;
    if (takes_value(option)) {
      std::string value;
      if (inline_value) {
        value = *inline_value;
      } else if (i + 1 < words.size()) {
        // The next word is taken whatever it looks like, so "--value -x" sets the value to "-x"
        // and "--value --" does not end the options.
        value = words[++i];
      } else {
        return vorn::err(fmt::format("{} needs a value", option));
      }
      error = apply(args, option, &value);
    } else {
      error = apply(args, option, nullptr);
    }
    if (error) return vorn::err(std::move(*error));
  }
  if (std::optional<std::string> error = finish_args(args)) return vorn::err(std::move(*error));
  return args;
}

// Returns the exit code of the process for one command. Usage errors, from parse or from the
// command itself, get a hint at --help; other failures are reported with their message alone.
std::uint8_t dispatch(std::string_view name, std::span<const std::string> words) {
  // Settled before parsing, so that even an error in the options is reported in the requested
  // form.
  const bool json = wants_json_report(words);
  for (const std::string& w : words) {
    // Words after "--" are arguments: "choose -- --help" offers "--help" as an item. The search
    // runs ahead of parse, so help is shown even when the rest of the line would be refused.
    if (w == "--") break;
    if (w != "--help") continue;
    const std::string text = help_of(name, words);
    // A reader that closes the pipe early, as a pager or head does, has had what it wanted, so
    // this still counts as success.
    if (std::optional<WriteError> failure = write_stdout_checked(text); failure && !failure->broken_pipe())
      return emit_error(json, ExitClass::Input, fmt::format("cannot write to standard output: {}", failure->text));
    return 0;
  }
  vorn::Result<Args, std::string> args = parse(name, words);
  if (!args) return emit_error(json, ExitClass::Usage, std::move(args).error() + " (try --help)");
  RunResult result;
  try {
    // Running out of memory while the command runs, for instance on a huge input, becomes an
    // ordinary reported error instead of ending the process with an uncaught exception.
    result = run_body(*args);
  } catch (const std::bad_alloc&) {
    result = RunResult::input("out of memory");
  }
  // Without a message the code is itself the answer, such as the 1 of confirm for no, so it is
  // returned with no error printed. The success report is kept for 0.
  if (!result.message) {
    if (result.code == 0) emit_success_report(json);
    return result.code;
  }
  // A result that carries a message must have a code that is an ExitClass value, as the cast does
  // not check it.
  const auto cls = static_cast<ExitClass>(result.code);
  if (cls == ExitClass::Usage) return emit_error(json, cls, *result.message + " (try --help)");
  return emit_error(json, cls, *result.message);
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      case '\0': out += "\\0"; ++i; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\u{{{:x}}}", c);
      ++i;
      continue;
    }
    // C1 controls, U+0080 to U+009F, arrive as C2 80 to C2 9F.
    if (c == 0xc2 && i + 1 < text.size()) {
      // The bound checked just above makes this read valid; a C2 at the very end of the text falls
      // through and is copied like any other byte.
      const unsigned char d = static_cast<unsigned char>(text[i + 1]);
      if (d >= 0x80 && d <= 0x9f) {
        out += fmt::format("\\u{{{:x}}}", d);
        i += 2;
        continue;
      }
    }
    out += static_cast<char>(c);
    ++i;
  }
  out += '"';
  return out;
}

namespace {

// Reads `fd` to its end, at most one byte past `limit`, straight into the
// text (sized from the file when it is a regular one).
vorn::Result<std::string, RunResult> read_limited(int fd, std::string_view name,
                                                  std::size_t limit = INPUT_LIMIT) {
  // The extra byte is what tells an input of exactly the limit from a longer one. For SIZE_MAX the
  // sum would wrap to 0, so the cap stays there.
  const std::size_t CAP = limit == SIZE_MAX ? SIZE_MAX : limit + 1;
  std::string bytes;
  struct stat st {};
  // One byte more than the file size leaves room for the read that reports the end. A file of 100
  // bytes gets a buffer of 101: the first read can fill 100, the next returns 0, and the buffer
  // never grows. The size is only a hint, since the loop handles files that grow or shrink
  // meanwhile.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    bytes.resize(std::min<std::size_t>(static_cast<std::size_t>(st.st_size) + 1, CAP));
  std::size_t length = 0;
  for (;;) {
    if (length == bytes.size()) {
      // The buffer is full at one byte past the limit, which already proves the input too long;
      // the rest is left unread.
      if (length == CAP) break;
      // Without a size hint the buffer starts at 65536 bytes and doubles, 131072 next, until the
      // cap. Doubling keeps the copying in proportion to the input.
      bytes.resize(std::min(CAP, std::max<std::size_t>(length * 2, 1u << 16)));
    }
    interrupt::await_input(fd);
    const ssize_t n = ::read(fd, bytes.data() + length, bytes.size() - length);
    if (n < 0) {
      // A signal interrupted the read before any data came, so nothing is lost by waiting and
      // reading again.
      if (errno == EINTR) continue;
      return vorn::err(RunResult::input(fmt::format("could not read {}: {}", name, os_error(errno))));
    }
    if (n == 0) break;
    length += static_cast<std::size_t>(n);
  }
  // Cuts off the part of the buffer that no read filled, which would otherwise appear as trailing
  // zero bytes.
  bytes.resize(length);
  if (length > limit)
    return vorn::err(RunResult::input(fmt::format("{} is over the {} MiB limit", name, limit >> 20)));
  return bytes;
}

}  // namespace

// The lock lets one caller at a time drain the stream, so two threads cannot each get fragments of
// it. Nothing is remembered between calls: a later one sees only what is still unread. Text that
// is not valid UTF-8 is converted with lossy; valid text and errors are returned as they are.
vorn::Result<std::string, RunResult> read_stdin() {
  static std::mutex lock;
  std::lock_guard<std::mutex> hold(lock);
  auto bytes = read_limited(0, "standard input");
  if (!bytes || vorn::utf8::is_valid(*bytes)) return bytes;
  return vorn::utf8::lossy(*bytes);
}

// Takes over fd and closes it whether the read succeeded or failed, so the caller must not use or
// close it afterwards. Unlike read_stdin it does not check for UTF-8: the bytes come back as they
// were read.
vorn::Result<std::string, RunResult> read_bounded(int fd, std::string_view name) {
  auto bytes = read_limited(fd, name);
  ::close(fd);
  return bytes;
}

// An empty result means the answer was written, or that its reader has gone away, which is not
// treated as a failure.
std::optional<RunResult> write_stdout(std::string_view text) {
  // An answer is written as it was read, for the script that captures it;
  // written to the terminal itself (nothing captures it), a chosen line's or
  // a file name's escapes are shown as symbols, as the list showed them.
  std::string shown;
  if (vorn_ext::sanitize::has_terminal_or_bidi_controls(text) && ::isatty(STDOUT_FILENO) == 1) {
    shown = vorn_ext::sanitize::sanitize_terminal_and_bidi_controls(text);
    // text now views shown, which is declared outside this block so that it is still alive for the
    // write below.
    text = shown;
  }
  std::optional<WriteError> failure = write_stdout_checked(text);
  if (!failure || failure->broken_pipe()) return std::nullopt;
  return RunResult::input(fmt::format("could not write the answer: {}", failure->text));
}

// The lines are views into text, so its storage must outlive them. Empty text gives an empty list,
// while nullopt means more than limit lines.
std::optional<std::vector<std::string_view>> split_lines(std::string_view text, std::size_t limit) {
  const std::size_t breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  // A last line without a newline counts too, but a final newline does not open another: "a\nb"
  // and "a\nb\n" are both 2 lines, and "a\n\nb" is 3 with an empty one in the middle. Counting
  // first means that input over the limit is refused before anything is allocated for it.
  const std::size_t count = breaks + (!text.empty() && text.back() != '\n' ? 1 : 0);
  if (count > limit) return std::nullopt;
  std::vector<std::string_view> lines;
  lines.reserve(count);
  std::size_t start = 0;
  while (start < text.size()) {
    const char* hit = static_cast<const char*>(std::memchr(text.data() + start, '\n', text.size() - start));
    const std::size_t end = hit ? static_cast<std::size_t>(hit - text.data()) : text.size();
    std::size_t stop = end;
    // Drops the carriage return of a CRLF ending, one at most, and only before a newline: a final
    // "x\r" keeps its own. The test against start also stops stop - 1 from wrapping below zero
    // when the text begins with a newline.
    if (hit && stop > start && text[stop - 1] == '\r') --stop;
    lines.push_back(text.substr(start, stop - start));
    // Steps over the newline. After an unterminated last line this is one past the size, which
    // ends the loop just as well.
    start = end + 1;
  }
  return lines;
}

// Copies the lines, for callers whose items have to outlive the input text; the limit and the line
// rules are those of split_lines.
std::optional<std::vector<std::string>> split_items(std::string_view text, std::size_t limit) {
  std::optional<std::vector<std::string_view>> views = split_lines(text, limit);
  if (!views) return std::nullopt;
  return std::vector<std::string>(views->begin(), views->end());
}

}  // namespace vorn_cli::interactive
