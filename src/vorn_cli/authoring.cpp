/*
 * Answers the completions and docs commands. dispatch sorts the words into operands and options,
 * serves --help first, then rejects unknown options and bad operands, and generates text only
 * after that. The text goes to standard output, or, for man pages with a directory, into one file
 * a page, each name being listed once its page is in place. Usage messages are handed back for the
 * caller to report, while a failed write is reported here and returned with its exit status.
 */
#include "vorn_cli/authoring.h"

#include <fmt/format.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "vorn/replace_file.h"
#include "vorn/utf8_text.h"
#include "vorn_cli/args.h"
#include "vorn_cli/cli_spec.h"
#include "vorn_cli/controls.h"
#include "vorn_cli/family.h"
#include "vorn_cli/output.h"
#include "vorn_cli/report.h"
#include "vorn_cli/words.h"
#include "vorn_ext/cli_doc/completion.h"
#include "vorn_ext/cli_doc/config.h"
#include "vorn_ext/cli_doc/docs.h"
#include "vorn_ext/cli_doc/error.h"
#include "vorn_ext/cli_doc/spec.h"

namespace vorn_cli::authoring {

namespace doc = vorn_ext::cli_doc;

std::optional<std::string> write_output(std::string_view text) {
  // A reader that went away is no failure.
  std::optional<WriteError> failure = write_stdout_checked(text);
  if (!failure || failure->broken_pipe()) return std::nullopt;
  return fmt::format("cannot write to standard output: {}", failure->text);
}

namespace {

Outcome usage(std::string message) { return {Outcome::Kind::Usage, std::move(message), 0}; }
Outcome done() { return {Outcome::Kind::Done, {}, 0}; }

// Reports a failed write at once and puts the exit status into the outcome, so dispatch can return
// the result directly.
Outcome written(bool json, std::string_view text) {
  if (std::optional<std::string> e = write_output(text))
    return {Outcome::Kind::Failed, {}, emit_error(json, ExitClass::Input, *e)};
  return done();
}

// The separator depends on the text built so far, so {"docs", "man"} gives "docs man" with no
// leading space.
std::string join(const std::vector<std::string>& path) {
  std::string s;
  for (const std::string& p : path) s += (s.empty() ? "" : " ") + p;
  return s;
}

// Writes one page whole before it takes the place of what the name held
// (vorn/replace_file.h), so a failed write leaves no partial page behind.
std::optional<std::string> write_page(const std::filesystem::path& file, std::string_view text) {
  // A non-zero result is used as an errno value; zero means the page is in place.
  if (const int error = vorn::replace_file(file.string(), text)) return std::string(std::strerror(error));
  return std::nullopt;
}

}  // namespace

Outcome dispatch(const CommandWords& words, bool json) {
  // The words as the command reads them (words.h): "--output" and "--report"
  // take a value, every other option is a flag. None: no documentation command.
  const std::optional<CommandWords> own = words.command_reading();
  // A default Outcome is Declined, which tells the caller to go on with its own parsing.
  if (!own) return {};
  const CommandWords& line = *own;
  const std::string* command = line.subcommand();
  // operands[0] is the command word itself, so the shell or format is operands[1] and a size of 2
  // means exactly one argument.
  std::vector<std::string> operands, options;
  std::optional<std::string> output;
  bool help = false;
  for (const Word& word : line.items()) {
    const std::string& w = word.text;
    if (word.kind != Word::Kind::Option) {
      operands.push_back(w);
    } else if (w == "--help") {
      help = true;
    } else if (w == "--color" || w == "--no-color" || w == "--no-config" || w == "--machine-json") {
    } else if (w == "--report") {
      if (!word.value || (*word.value != "human" && *word.value != "json"))
        return usage("--report requires human or json");
    } else if (w == "--output") {
      if (!word.value) return usage("--output requires a directory");
      output = *word.value;
      // The option is kept in the list besides its value, so the check below can reject it for
      // every command except "docs man". When it is repeated, the last directory wins.
      options.push_back(w);
    } else {
      options.push_back(w);
    }
  }
  std::vector<std::string> path{*command};
  const std::string format = operands.size() > 1 ? operands[1] : "";
  // The path grows only for a known format. A docs path that still has one element further down
  // therefore means an unknown format, and help for such a format is looked up under "docs" alone.
  if (*command == "docs" && (format == "markdown" || format == "man" || format == "config")) path.push_back(format);
  const bool no_color = line.no_color();
  if (help) {
    // Help is served before the unknown-option and operand checks, so "docs man --bogus --help"
    // still prints it. A bad --report or --output value has already ended the call in the loop
    // above.
    if (std::optional<std::string> text = cli_spec::subcommand_help(path, no_color)) return written(json, *text + "\n");
    return done();
  }
  const bool man = path.size() == 2 && path[1] == "man";
  // Any option that reaches the end of this body is unknown, so the first one ends the call.
  // --output is offered as a suggestion only where it is accepted.
  for (const std::string& w : options) {
    if (man && w == "--output") continue;
    std::vector<std::string> known;
    if (man) known.emplace_back("--output");
    for (const char* k : {"--help", "--no-color", "--color", "--report"}) known.emplace_back(k);
    const std::vector<std::string> near = doc::error::suggest(w, known);
    return usage(fmt::format("unknown option {} for vorn {}{}", vorn_cli::quoted(w), join(path),
                             near.empty() ? std::string() : fmt::format("; did you mean {}?", near.front())));
  }
  if (*command == "completions") {
    if (operands.size() < 2) return usage("completions requires a shell: bash, zsh, fish or powershell");
    if (operands.size() > 2) return usage("completions takes exactly one shell");
    vorn::Result<doc::completion::Shell, std::string> shell = doc::completion::shell_from_str(operands[1]);
    // The message quotes the word as given: shown on one line, whatever it holds.
    if (!shell) return usage(controls::name(shell.error()));
    return written(json, doc::completion::generate(cli_spec::completion_spec(), *shell));
  }
  if (operands.size() < 2) return usage("docs requires markdown, man or config");
  if (path.size() < 2) {
    const std::vector<std::string> near = doc::error::suggest(format, std::vector<std::string>{"markdown", "man", "config"});
    if (!near.empty())
      return usage(fmt::format("unknown docs format {}; did you mean {}?", vorn_cli::quoted(format), near.front()));
    return usage(fmt::format("unknown docs format {}; use markdown, man or config", vorn_cli::quoted(format)));
  }
  // operands[2] is the first word too many: "docs man extra" names "extra".
  if (operands.size() > 2)
    return usage(fmt::format("vorn {} takes no arguments; unexpected {}", join(path), vorn_cli::quoted(operands[2])));
  if (format == "markdown") return written(json, doc::docs::to_markdown(cli_spec::spec()));
  if (format == "config") return written(json, cli_spec::config_reference().to_markdown());
  if (!output) return written(json, doc::docs::to_man(cli_spec::spec(), "1", std::nullopt));

  // The directory is opened by its recorded bytes, while messages use the text form in output.
  const std::filesystem::path dir(fs_path(*output));
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // A clear error code alone is not taken as proof of a directory; when the path turns out to be
  // something else, ENOTDIR supplies the reason.
  if (ec || !std::filesystem::is_directory(dir)) {
    const std::string why = ec ? ec.message() : std::strerror(ENOTDIR);
    return {Outcome::Kind::Failed, {},
            emit_error(json, ExitClass::Input, fmt::format("cannot create {}: {}", controls::name(*output), why))};
  }
  auto pages = doc::docs::to_man_pages(cli_spec::spec(), "1", std::nullopt);
  if (!pages) return {Outcome::Kind::Failed, {}, emit_error(json, ExitClass::Input, pages.error())};
  // Pages go out one at a time, so a failure leaves the earlier pages on disk and listed.
  for (const auto& [name, text] : *pages) {
    const std::filesystem::path file = dir / name;
    // Listed one per line: a directory named with a control, tab or line feed
    // shows it, neither sending it to the terminal nor forging a line.
    const std::string shown = controls::name(vorn::utf8::lossy((std::filesystem::path(*output) / name).string()));
    if (std::optional<std::string> e = write_page(file, text))
      return {Outcome::Kind::Failed, {}, emit_error(json, ExitClass::Input, fmt::format("cannot write {}: {}", shown, *e))};
    Outcome listed = written(json, shown + "\n");
    // A closed pipe counts as Done in written, so the remaining pages are still created when the
    // reader of the list has gone.
    if (listed.kind != Outcome::Kind::Done) return listed;
  }
  return done();
}

}  // namespace vorn_cli::authoring
