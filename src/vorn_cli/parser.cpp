/*
 * Turns the words of a command line into a filled Cli record, the printed text of --help or
 * --version, or an error message. parse_inner walks the classified words once from left to right:
 * words that are not options become the command or the resources, and options are offered to the
 * option families before the switches and value options handled here. What a field's value cannot
 * tell by itself goes into Marks, which check reads after the last word. check fills the parts
 * that depend on the mode and refuses bad combinations; its steps have a fixed order, because
 * later ones read what earlier ones filled in (the "-" resource, auto_pager, align) and the first
 * failing rule supplies the message. The first error ends the parse and the record scanned so far
 * is dropped.
 */
#include "vorn_cli/parser.h"
#include "vorn_cli/worker.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "vorn_cli/args.h"
#include "vorn_cli/authoring.h"
#include "vorn_cli/batch_paths.h"
#include "vorn_cli/cli_spec.h"
#include "vorn/textmate/grammar.h"
#include "vorn/version.h"
#include "vorn_ext/cli_doc/error.h"
#include "vorn_ext/cli_doc/spec.h"
#include "vorn_cli/config.h"
#include "vorn_cli/controls.h"
#include "vorn_cli/output.h"
#include "vorn_cli/resource.h"
#include "vorn_cli/run_theme.h"
#include "vorn_cli/values.h"
#include "vorn_cli/words.h"

namespace vorn_cli {

namespace {

// Serves as the whole message when the value is missing and as the second half of it when the
// value is not known, so both name the same choices.
const std::string CELL_WIDTHS_USE = "--cell-widths requires auto, standard, xterm, kitty, alacritty, mlterm or vte";

// `--help` and `--version`: the text written to standard output, and the run
// finished (a failed write noted for the caller to report).
ParseOutcome finished(ParseOutcome& out, std::string_view text) {
  // The kind is Finished even when the write fails; a message that is not empty is the sign of the
  // failure. The outcome comes in by reference, so the explicit move is what keeps the return from
  // copying the whole record.
  out.kind = ParseOutcome::Kind::Finished;
  if (std::optional<std::string> e = authoring::write_output(text)) out.message = std::move(*e);
  return std::move(out);
}

// What the scan records beyond the record's own fields.
struct Marks {
  // These stay separate flags during the scan, since the options have a fixed precedence that
  // check applies later, whatever their order on the line.
  bool left = false, center = false, right = false;
  bool text_left = false, text_center = false, text_right = false, text_full = false;
  // Set by --pager, --auto-pager and by both of their negations: a refusal of paging is a choice
  // too, and keeps the view mode from turning it on.
  bool paging_given = false;
  // Tells a chosen value from the bool's default, so that check puts the mode's default in only
  // when neither --sanitize nor --no-sanitize was seen.
  bool sanitize_given = false;
  // The default of 0.1 seconds may also be given explicitly, so the value alone cannot show
  // whether the option was there.
  bool debounce_given = false;
  // True between the command word `ansi` and the word that follows it, so that `ansi explain`
  // reads as one command.
  bool ansi_command = false;
  // A theme file may define no styles and leave its map empty, so the map cannot tell whether the
  // option was given.
  bool theme_file_given = false;
};

// A NO_COLOR that is set but empty counts as not set.
bool env_no_color() {
  const char* v = std::getenv("NO_COLOR");
  return v && *v;
}

// Builds a fresh outcome, so nothing of a half-filled record reaches the caller along with an
// error.
ParseOutcome error(std::string message) {
  ParseOutcome out;
  out.kind = ParseOutcome::Kind::Error;
  out.message = std::move(message);
  return out;
}

// True for whatever stat finds, directories included; a dangling symbolic link counts as missing.
// A NUL byte is ruled out first, because c_str() would end there and stat would test a shorter
// path than the one given.
bool path_exists(const std::string& word) {
  const std::string path = fs_path(word);
  struct stat st {};
  return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0;
}

// The test comes after the narrowing: a number such as 1e300 is finite as a double but too large
// for a float. No value is returned both for text that is no number and for a number that is not
// finite, so callers give one message for the two.
std::optional<float> finite_float(const std::string& text) {
  const std::optional<double> v = parse_double(text);
  if (!v) return std::nullopt;
  const auto f = static_cast<float>(*v);
  if (!std::isfinite(f)) return std::nullopt;
  return f;
}

// The message for an option nobody knows, with the nearest options that
// exist; the tour's own options name the option they need.
std::string unknown_option(const std::string& w) {
  // The scan keeps these two out of its own value options, so without the tour they end here, and
  // a spelling suggestion would be of no help.
  if (w == "--demo-section" || w == "--demo-delay") return fmt::format("{} requires --demo", w);
  std::vector<std::string> known;
  // The candidates come from the same table that describes the options, aliases included, so a new
  // option is suggested without a change here. Positionals have no dashes to type and are left
  // out.
  for (const cli_spec::ArgSpec& row : cli_spec::root_args()) {
    if (row.kind == cli_spec::ArgKind::Positional) continue;
    known.push_back(row.long_name());
    for (const std::string& alias : row.long_aliases) known.push_back("--" + alias);
  }
  // Compared without their dashes, which every candidate shares.
  for (std::string& name : known) name.erase(0, 2);
  // For a word made of dashes alone find_first_not_of returns npos; the minimum turns that into
  // the word's length, so substr yields an empty string instead of throwing.
  const std::string bare = w.substr(std::min<std::size_t>(w.find_first_not_of('-'), w.size()));
  // Only a close name is worth naming: the best, when it is near enough.
  const std::vector<std::string> near = vorn_ext::cli_doc::error::suggest(bare, known);
  // Order matters here: near.empty() must be tested before near.front() is read. Short options
  // such as -x get no suggestion, as they do not start with two dashes, and neither does a name of
  // one character. For the rest the best candidate must score at least 0.9.
  if (!w.starts_with("--") || near.empty() || bare.size() < 2 ||
      vorn_ext::cli_doc::error::jaro_winkler(bare, near.front()) < 0.9)
    return fmt::format("unknown option {}", quoted(w));
  return fmt::format("unknown option {}; did you mean --{}?", quoted(w), near.front());
}

// For a first word that names no file and looks like a mistyped command,
// the usage error that names the nearest command: `vorn demo`, and a word
// followed by a resource (`vorn markdwn README.md`), which would otherwise
// read as two resources. None otherwise.
std::optional<std::string> mistyped_command(const std::string& word, bool more_words) {
  // "-" stands for standard input, and a slash, backslash, dot or colon points to a path, a file
  // name or a URL, so such words are left for the resource handling to report.
  if (word.empty() || word == "-" || word.find_first_of("/\\.:") != std::string::npos) return std::nullopt;
  struct stat st {};
  // A file or directory of that name wins: a file called `demo` is shown, not refused.
  if (::stat(word.c_str(), &st) == 0) return std::nullopt;
  // These words and the two below are answered even when they stand alone. The general search
  // further down needs a second word, since a single unknown word may just as well be a file that
  // is missing.
  if (word == "demo" || word == "tour")
    return fmt::format("unknown command {}; did you mean `vorn --demo`?", quoted(word));
  if (word == "help" || word == "version")
    return fmt::format("unknown command {}; did you mean `vorn --{}`?", quoted(word), word);
  // Words of one or two characters are close to too many names for a suggestion to mean much.
  if (!more_words || word.size() < 3) return std::nullopt;
  std::vector<std::string> commands;
  for (const vorn_ext::cli_doc::CommandSpec& c : cli_spec::spec().subcommands) {
    // Hidden commands are not offered, nor are their aliases.
    if (c.hidden) continue;
    commands.push_back(c.name);
    for (const std::string& a : c.aliases) commands.push_back(a);
  }
  const std::vector<std::string> near = vorn_ext::cli_doc::error::suggest(word, commands);
  if (near.empty()) return std::nullopt;
  return fmt::format("unknown command {}; did you mean `vorn {}`?", quoted(word), near.front());
}

// The message for an unknown --lexer of the built-in highlighter, with the
// nearest language names; none when the name is known.
std::optional<std::string> unknown_lexer(const std::string& name) {
  const vorn::textmate::Registry& registry = vorn::textmate::Registry::builtin();
  // A name passes as "default", as a language token or as a file extension. The suggestions below
  // are drawn from names and aliases, so an extension is accepted but is not itself proposed.
  if (name == "default" || registry.find_by_token(name) || registry.find_by_extension(name)) return std::nullopt;
  std::vector<std::string> names;
  for (const vorn::textmate::GrammarInfo& g : registry.grammars()) {
    names.push_back(g.name);
    for (const std::string& a : g.aliases) names.push_back(a);
  }
  const std::vector<std::string> near = vorn_ext::cli_doc::error::suggest(name, names);
  if (near.empty()) return fmt::format("unknown lexer {}", quoted(name));
  return fmt::format("unknown lexer {}; did you mean {}?", quoted(name), near.front());
}

// The mode the checks call resolved: the explicit mode, else the mode of the
// first resource's extension.
RenderMode resolved_mode(const Cli& cli) {
  // With no resource detect_mode is asked with an empty optional and picks the mode for that case
  // itself. The answer depends on the first resource, so it must be asked after check has added
  // the "-" of piped input.
  if (cli.mode) return *cli.mode;
  return detect_mode(cli.resources.empty() ? std::optional<std::string>() : std::optional(cli.resources.front()));
}

// Keeps the mode lists in the rules below readable; an empty list gives false.
bool is_one_of(RenderMode m, std::initializer_list<RenderMode> modes) {
  for (RenderMode x : modes)
    if (m == x) return true;
  return false;
}

}  // namespace

// Works on the resolved mode, so a log file recognised by its extension is held to the same rules
// as --log. Paging and the theme file come as arguments because the record alone does not answer
// for them: paging is two fields, and an empty theme map may still come from a given file.
std::optional<std::string> excluded_decoration(const Cli& cli, RenderMode resolved, bool demo, bool paging,
                                               bool theme_file_given) {
  using M = RenderMode;
  // How the message names the output. It also serves as the test whether the rules apply: left
  // empty, the output takes decorations and the function returns at once. The mode is looked at
  // before the demo.
  std::string_view subject;
  if (resolved == M::Gif) subject = "--gif";
  else if (resolved == M::Image) subject = "--image";
  else if (resolved == M::Jsonl) subject = "jsonl";
  else if (resolved == M::Log) subject = "log";
  else if (resolved == M::Diff) subject = "--diff";
  else if (demo) subject = "the capability demo";
  if (subject.empty()) return std::nullopt;
  const bool streaming = resolved == M::Jsonl || resolved == M::Log;
  struct Exclusion {
    bool trigger;
    std::string_view option;
  };
  // Rows with a further condition apply to some of the subjects, and rows without one to all of
  // them. Paging, for example, is refused for --gif, jsonl, log and the demo, but not for --image
  // or --diff.
  const Exclusion rules[] = {
      {paging && (resolved == M::Gif || streaming || demo), "--pager"},
      {(cli.export_html || cli.export_svg) && streaming, "--export-html/--export-svg"},
      {cli.width.has_value() && demo, "--width"},
      {!cli.theme_styles.empty() && demo, "--theme-style"},
      {theme_file_given && demo, "--theme-file"},
      {cli.hyperlinks && (streaming || demo), "--hyperlinks"},
      {cli.panel.has_value(), "--panel"},
      {cli.padding.has_value(), "--padding"},
      {cli.title.has_value(), "--title"},
      {cli.caption.has_value(), "--caption"},
      {cli.style.has_value(), "--style"},
      {cli.panel_style.has_value(), "--panel-style"},
      {cli.expand, "--expand"},
      {cli.align.has_value(), "--left/--center/--right"},
  };
  // The first match is reported, so table order decides between several. A log shown with both
  // --title and --panel gives "--panel cannot be combined with log".
  for (const Exclusion& r : rules)
    if (r.trigger) return fmt::format("{} cannot be combined with {}", r.option, subject);
  return std::nullopt;
}

namespace {

// The checks after scanning, in their order; fills the mode-dependent parts.
std::optional<std::string> check(Cli& cli, Marks& marks, const CommandWords& line, bool input_waiting) {
  using M = RenderMode;
  // The mode as given by a flag or a command word. Many rules below ask for this one through
  // explicit_is, and a mode merely detected from a file's extension does not satisfy them; the
  // others use `resolved`, computed in step 17.
  const std::optional<M> mode = cli.mode;
  auto explicit_is = [&](M m) { return mode && *mode == m; };

  // Piped data with nothing named is the input, not a request for the demo.
  if (input_waiting && !mode && cli.resources.empty() && !cli.batch) cli.resources.push_back("-");

  // 1. --format.
  if (cli.data.format) {
    // Piped data has already put "-" in the list, so this covers the remaining case, such as a
    // terminal: with --format alone the input is read from there. Without the entry the line would
    // count as the demo further down.
    if (!mode && cli.resources.empty() && !cli.batch) cli.resources.push_back("-");
    if (mode && *mode != M::Inspect) return fmt::format("--format cannot be combined with --{}", mode_name(*mode));
  }
  // 2. Inspect-only options.
  if (std::optional<std::string_view> o = cli.data.inspect_only_option(explicit_is(M::Capture));
      o && !explicit_is(M::Inspect)) {
    // This option has wording of its own because `vorn capture` takes it too; the plain message
    // would name --inspect alone.
    if (*o == "--redact") return std::string("--redact only has an effect with --inspect or `vorn capture`");
    return fmt::format("{} only has an effect with --inspect", *o);
  }
  // 3. Text stages.
  if (cli.data.has_text_stages()) {
    // A line without an explicit mode passes, as the stages work on plain text as well. If several
    // stage options were given, the message names the first present in the order --filter,
    // --transform, --highlight.
    if (mode && !is_one_of(*mode, {M::Print, M::Syntax, M::Inspect})) {
      const std::string_view option = cli.data.filter ? "--filter" : !cli.data.transforms.empty() ? "--transform" : "--highlight";
      return fmt::format("{} only has an effect on {}", option,
                         option == "--transform" ? "text, --print or --syntax" : "text, --print, --syntax or --inspect");
    }
    if (std::optional<std::string> e = cli.data.check_transforms(explicit_is(M::Inspect))) return e;
  }
  // 4. Text-diff options.
  if (std::optional<std::string_view> o = cli.tools.diff_option(); o && !explicit_is(M::Diff))
    return fmt::format("{} only has an effect with --diff", *o);
  // 5. ANSI explainer options.
  if ((cli.tools.ansi_inline || cli.tools.escapes_only) && !explicit_is(M::Ansi))
    return fmt::format("{} only has an effect with --ansi-explain",
                       cli.tools.ansi_inline ? "--ansi-inline" : "--escapes-only");
  // 6. Command-specific options.
  {
    // Pairs each given option with the commands that accept it. The viewer options bring their own
    // lists, while the graph and chart options belong to one command each, so the first one given
    // is enough for the message.
    std::vector<std::pair<std::string_view, std::vector<std::string_view>>> given = cli.viewer.given();
    if (std::optional<std::string_view> g = cli.graph.first_given()) given.push_back({*g, {"deps"}});
    if (std::optional<std::string_view> c = cli.chart.first_given()) given.push_back({*c, {"chart"}});
    for (const auto& [option, commands] : given) {
      // Stays false when no mode was given, so such an option on a plain file is an error. In the
      // message the separator closes one pair of backquotes and opens the next: commands a and b
      // read "`vorn a` or `vorn b`".
      bool fits = false;
      for (std::string_view c : commands) fits = fits || (mode && mode_name(*mode) == c);
      if (!fits) return fmt::format("{} only has an effect with `vorn {}`", option, fmt::join(commands, "` or `vorn "));
    }
  }
  // 7. capture.
  if (explicit_is(M::Capture) && cli.resources.empty())
    return std::string("capture needs a command: vorn capture [OPTIONS] -- COMMAND [ARGS...]");
  // 8. Data options.
  if (std::optional<std::string> e = cli.data.validate()) return e;
  // 9. The view mode pages tall output unless paging was chosen.
  if (explicit_is(M::View) && !marks.paging_given) cli.auto_pager = true;
  // 10. Watching.
  if (cli.watch && (cli.pager || cli.auto_pager || cli.batch))
    return std::string("--watch cannot be combined with --batch or paging");
  // 11. diff and batch.
  if (!cli.batch) {
    // Two resources are the two sides of the comparison, a single one is a patch.
    if (explicit_is(M::Diff) && (cli.resources.empty() || cli.resources.size() > 2))
      return std::string("--diff needs two images or files to compare, or one patch: --diff before after");
  } else {
    // These modes are refused with --batch whatever their resources are. The message names the two
    // with a flag by that flag and the others by their command.
    if (mode && is_one_of(*mode, {M::Gif, M::Diff, M::Env, M::Capture, M::Schema}))
      return fmt::format("--batch cannot be combined with {}",
                         *mode == M::Diff ? std::string("--diff")
                         : *mode == M::Gif ? std::string("--gif")
                                           : fmt::format("`vorn {}`", mode_name(*mode)));
    if (cli.resources.empty()) return std::string("--batch needs at least one file, directory or glob");
    // auto_pager may come from step 9, so `view` with --batch ends here too unless a paging option
    // such as --no-pager was given.
    if (cli.pager || cli.auto_pager) return std::string("--pager cannot be combined with --batch");
  }
  // 12. image.
  if (explicit_is(M::Image)) {
    // Unlike the text modes, an explicit image mode does not fall back to standard input by
    // itself; it has to be named as "-".
    if (cli.resources.empty()) return std::string("--image requires an image file: vorn --image photo.png (or `-` for stdin)");
    if (cli.image_mode == ImageMode::None)
      return std::string("--image-mode none has no effect with --image; use auto, ascii, blocks, or sixel");
  }
  // 13. Image colour.
  {
    // truecolor is the full palette, so giving it counts the same as leaving --image-color out.
    const bool reduced = cli.image_color && *cli.image_color != "truecolor";
    if (reduced && cli.image_mode == ImageMode::Braille)
      return fmt::format("--image-color {} has no effect with --image-mode braille, which is monochrome", *cli.image_color);
    // Dithering and colour distance matter when colours are mapped to a smaller palette. The
    // values "none" and "rgb" are let through without one, so a script may pass them along:
    // `--image-dither none` is accepted, `--image-dither atkinson` needs, for example,
    // `--image-color ansi16`.
    if (!reduced) {
      if (cli.image_dither && *cli.image_dither != "none")
        return fmt::format("--image-dither {} requires --image-color ansi256, ansi16 or grayscale", *cli.image_dither);
      if (cli.image_color_distance && *cli.image_color_distance != "rgb")
        return fmt::format("--image-color-distance {} requires --image-color ansi256, ansi16 or grayscale",
                           *cli.image_color_distance);
    }
  }
  // 14. Anchor.
  if (cli.image_anchor && cli.image_fit.value_or("") != "cover") return std::string("--image-anchor requires --image-fit cover");
  // 15. Batch paths and jobs.
  const BatchPathOptions& bp = cli.batch_paths;
  if ((bp.batch_preserve_dirs || bp.batch_name_template) && !cli.batch) return std::string("batch path options require --batch");
  // Directories can be preserved relative to a root, so the root must be named. That --batch
  // itself is present has been settled by the rule before, which gives such a line the more basic
  // message.
  if (cli.batch && bp.batch_preserve_dirs && !bp.batch_input_root)
    return std::string("--batch-preserve-dirs requires --batch-input-root");
  if (bp.batch_input_root && !cli.batch) return std::string("batch path options require --batch");
  if (cli.dry_run && !cli.batch) return std::string("--dry-run requires --batch");
  // The default of 1 passes everywhere. More than one job needs a batch that writes files, either
  // HTML or SVG.
  if (cli.jobs > 1 && (!cli.batch || (!cli.export_html && !cli.export_svg)))
    return std::string("--jobs greater than 1 requires --batch with a file export");
  // 16. Fit.
  if (cli.image_fit && *cli.image_fit != "native" && !cli.height)
    return std::string("--image-fit requires --height to define the target rectangle");
  // 17. Resolved mode and whether input is read.
  const M resolved = resolved_mode(cli);
  // The modes left out when the extensions are told whether this run reads an input they may act
  // on.
  const bool own_input = is_one_of(resolved, {M::Gif, M::Diff, M::Image, M::Rule, M::Jsonl, M::Log});
  bool input_read = false;
  // An explicit --print takes its first word as the text itself. `--print hello` reads nothing,
  // while `--print -`, a URL or no word at all does.
  if (explicit_is(M::Print)) {
    input_read = cli.resources.empty() || cli.resources.front() == "-" || is_url(cli.resources.front());
  } else if (mode) {
    input_read = !own_input;
  } else {
    // Without a mode and without a resource the demo runs, which reads no input.
    input_read = !cli.resources.empty() && !own_input;
  }
  if (std::optional<std::string> e = cli.extensions.validate(resolved == M::Gif, input_read)) return e;
  // Piped data has become the resource "-" by now, so a run in a pipe is not taken for the demo.
  const bool demo = !mode && cli.resources.empty();
  // 18. Exports.
  if (cli.export_html || cli.export_svg) {
    // Stands ahead of the scope and exclusion rules, so an export from an animation or the demo
    // gets this message and not one about another option on the same line.
    if (resolved == M::Gif) return std::string("--export-html/--export-svg cannot capture --gif");
    if (demo) return std::string("--export-html/--export-svg cannot capture the capability demo");
  }
  // 19. Text justification.
  if (marks.text_left) cli.justify = vorn::Justify::Left;
  else if (marks.text_right) cli.justify = vorn::Justify::Right;
  else if (marks.text_center) cli.justify = vorn::Justify::Center;
  else if (marks.text_full) cli.justify = vorn::Justify::Full;
  // The precedence is left, right, center, regardless of the order on the line: `--center --left`
  // aligns left. With none of them align stays without a value. Both this and the justification
  // must be settled here, as steps 20 and 21 test the two fields for a value.
  if (marks.left) cli.align = Align::Left;
  else if (marks.right) cli.align = Align::Right;
  else if (marks.center) cli.align = Align::Center;
  // 20. Scope rules.
  {
    // Auto belongs here because the mode may still be undecided after looking at the name; the
    // source options are then accepted.
    const bool source_mode = is_one_of(resolved, {M::Syntax, M::Ipynb, M::Auto});
    const bool streaming = is_one_of(resolved, {M::Jsonl, M::Log});
    // Asks for the mode as given, so the options that depend on it are refused when an image mode
    // was merely detected.
    const bool image = explicit_is(M::Image);
    const bool image_or_gif = image || resolved == M::Gif;
    // A row reads: if the option was given and its condition does not hold, refuse it with this
    // wording.
    struct Scope {
      bool given;
      bool holds;
      std::string_view option;
      std::string_view wording;
    };
    // Where the field cannot be empty, "given" means that it differs from its default, as with
    // --image-mode and --watch-interval; the debounce has a mark instead. The last rows tie
    // options to other options rather than to a mode, such as --expand, which needs --panel or
    // --padding. A new option that works in some modes needs a row here, or it is silently
    // accepted in the rest.
    const Scope rules[] = {
        {cli.source.head || cli.source.tail, source_mode || resolved == M::Csv, "--head/--tail", "--syntax, --csv or --ipynb"},
        {cli.source.line_numbers, source_mode, "--line-numbers", "--syntax or --ipynb"},
        {cli.source.guides, source_mode, "--guides", "--syntax or --ipynb"},
        {cli.source.lexer.has_value(), source_mode || resolved == M::Rst, "--lexer", "--syntax, --ipynb or --rst"},
        {cli.source.no_wrap, source_mode || resolved == M::Print || resolved == M::Rule, "--no-wrap",
         "--syntax, --ipynb, --print or --rule"},
        {cli.justify.has_value(), resolved == M::Print || resolved == M::Rule,
         "--text-left/--text-right/--text-center/--text-full", "--print or --rule"},
        {cli.rule_style.has_value(), resolved == M::Rule, "--rule-style", "--rule"},
        {cli.rule_char.has_value(), resolved == M::Rule, "--rule-char", "--rule"},
        {cli.soft, !streaming, "--soft", "a mode other than --jsonl or --log"},
        {cli.max_width.has_value(), !streaming, "--max-width", "a mode other than --jsonl or --log"},
        {cli.threshold.has_value(), explicit_is(M::Diff), "--threshold", "--diff"},
        {cli.image_mode != ImageMode::Auto, explicit_is(M::Diff) || image, "--image-mode", "--diff/--image"},
        {cli.height.has_value(), image, "--height", "--image"},
        {cli.image_rotate.has_value(), image, "--image-rotate", "--image"},
        {cli.image_flip_horizontal, image, "--image-flip-horizontal", "--image"},
        {cli.image_flip_vertical, image, "--image-flip-vertical", "--image"},
        {cli.image_grayscale, image, "--image-grayscale", "--image"},
        {cli.image_color.has_value(), image_or_gif, "--image-color", "--image or --gif"},
        {cli.image_max_width.has_value(), image, "--image-max-width", "--image"},
        {cli.image_max_height.has_value(), image, "--image-max-height", "--image"},
        {cli.image_brightness.has_value(), image, "--image-brightness", "--image"},
        {cli.image_contrast.has_value(), image, "--image-contrast", "--image"},
        {cli.image_gamma.has_value(), image, "--image-gamma", "--image"},
        {cli.image_dither.has_value(), image_or_gif, "--image-dither", "--image or --gif"},
        {cli.image_color_distance.has_value(), image_or_gif, "--image-color-distance", "--image or --gif"},
        {cli.image_fit.has_value(), image, "--image-fit", "--image"},
        {cli.image_background.has_value(), image, "--image-background", "--image"},
        {cli.loop.has_value(), resolved == M::Gif, "--loop", "--gif"},
        {cli.panel_style.has_value(), cli.panel.has_value(), "--panel-style", "--panel"},
        {cli.expand, cli.panel.has_value() || cli.padding.has_value(), "--expand", "--panel/--padding"},
        {cli.watch_interval != 1.0, cli.watch, "--watch-interval", "--watch"},
        {cli.watch_cache, cli.watch, "--watch-cache", "--watch"},
        {marks.debounce_given, cli.watch, "--watch-debounce", "--watch"},
        {cli.watch_poll, cli.watch, "--watch-poll", "--watch"},
        {cli.watch_exit_on_error, cli.watch, "--watch-exit-on-error", "--watch"},
    };
    for (const Scope& r : rules)
      if (r.given && !r.holds) return fmt::format("{} only has an effect with {}", r.option, r.wording);
  }
  // 21. Exclusion rules for streamed, animated and pictured output and the demo.
  if (std::optional<std::string> e =
          excluded_decoration(cli, resolved, demo, cli.pager || cli.auto_pager, marks.theme_file_given))
    return e;
  // A first word that is no file but nearly a command.
  if (!mode && !cli.batch && !cli.resources.empty())
    if (std::optional<std::string> e = mistyped_command(cli.resources.front(), cli.resources.size() > 1)) return e;
  // 22. One resource.
  if (cli.resources.size() > 1 && !cli.watch && !cli.batch &&
      !(mode && is_one_of(*mode, {M::Gif, M::Diff, M::Env, M::Capture, M::Schema})))
    return std::string("only one resource may be given (except with --gif or --watch)");
  // 23. Sanitising: on for every text mode unless --no-sanitize; the ANSI
  // explainer needs the raw escapes, and a diff of two pictures has no text.
  if (!marks.sanitize_given) {
    // Both sides must look like pictures. With one text file, or a single patch, the diff shows
    // text and keeps the sanitising.
    const bool picture_diff = resolved == M::Diff && cli.resources.size() == 2 &&
                              looks_like_image(cli.resources[0]) && looks_like_image(cli.resources[1]);
    cli.sanitize = resolved != M::Ansi && !picture_diff;
  }
  // 24, 25. Display texts.
  if (!cli.resources.empty())
    cli.resource = (resolved == M::Print || resolved == M::Rule) ? text_arg(cli.resources.front()) : cli.resources.front();
  // The texts are rewritten in place. An option that was not given keeps its empty optional and is
  // skipped, since dereferencing it would be undefined.
  for (std::optional<std::string>* t : {&cli.title, &cli.caption, &cli.rule_char})
    if (*t) **t = text_arg(**t);
  // 26. Code highlighting resolves once.
  if (cli.highlighter || cli.code_theme) {
    // Asked for its error here, so that an unknown highlighter or theme stops the run before
    // anything is drawn. It comes before the --lexer check, which assumes the highlighter's name
    // is good.
    auto resolved_highlighting = code_highlighting(cli.highlighter, cli.code_theme);
    if (!resolved_highlighting) return std::move(resolved_highlighting).error();
  }
  // The built-in highlighter knows its languages; another one is asked
  // for its own when it draws.
  if (cli.source.lexer && (!cli.highlighter || *cli.highlighter == "grammars"))
    if (std::optional<std::string> e = unknown_lexer(*cli.source.lexer)) return e;
  // 27. The words a batch worker would be given.
  cli.worker_args = worker_args(line);
  // 28. The debounce default stays 0.1 seconds unless given.
  return std::nullopt;
}

}  // namespace

// The temporary CommandWords lives until the call ends, which is long enough: the record copies
// the words it keeps.
ParseOutcome parse_inner(std::span<const std::string> words, bool input_waiting) {
  return parse_inner(CommandWords(words), input_waiting);
}

// Looks at the kind of descriptor 0, not at its contents, and so does not block: an empty pipe
// counts as input too. A terminal, a closed descriptor and a device such as /dev/null do not, so a
// run started with its input set to /dev/null is not taken for one with piped data.
bool stdin_holds_input() {
  if (::isatty(0)) return false;
  struct stat info {};
  if (::fstat(0, &info) != 0) return false;
  return S_ISFIFO(info.st_mode) || S_ISREG(info.st_mode) || S_ISSOCK(info.st_mode);
}

// Scans the words, then runs check over the result. Each pass of the loop must end in `continue`
// once a word is dealt with; a word that falls through all the branches is reported as an unknown
// option at the bottom.
ParseOutcome parse_inner(const CommandWords& line, bool input_waiting) {
  ParseOutcome out;
  Cli& cli = out.cli;
  Marks marks;
  // Set before the scan so that --color and --no-color on the line override the environment.
  cli.no_color = env_no_color();

  for (const Word& item : line.items()) {
    const std::string& w = item.text;
    // Null when the word carries no value, which is different from an empty one. It points into
    // `line`, which outlives the loop.
    const std::string* next = item.value ? &*item.value : nullptr;

    // Taken as a resource without a look at the command names, so a file named like a command can
    // still be reached this way.
    if (item.kind == Word::Kind::Operand) {
      cli.resources.push_back(w);
      continue;
    }
    if (item.kind == Word::Kind::Positional) {
      // A word is tried as a command only while there is neither a mode nor a resource. After
      // `--print`, a word such as `ansi` is therefore text to show and not a command.
      if (!cli.mode && cli.resources.empty()) {
        if (std::optional<RenderMode> m = command_mode(w)) {
          cli.mode = m;
          marks.ansi_command = w == "ansi";
          continue;
        }
      }
      // `ansi explain FILE` drops "explain" and keeps FILE. The mark is cleared so that a second
      // "explain" is a resource, and the test for resources keeps the word when it follows another
      // one.
      if (w == "explain" && marks.ansi_command && cli.resources.empty()) {
        marks.ansi_command = false;
        continue;
      }
      cli.resources.push_back(w);
      continue;
    }

    // The option families, in their fixed order.
    {
      // The first family that does not answer NotOurs settles the word, so for a name known to two
      // of them the order decides. Since they are asked before the options below, a family that
      // claims one of those names takes it away from them.
      OptionOutcome o = cli.extensions.parse_option(w, next);
      if (o.kind == OptionOutcome::Kind::NotOurs) o = cli.data.parse_option(w, next);
      if (o.kind == OptionOutcome::Kind::NotOurs) o = cli.tools.parse_option(w, next);
      if (o.kind == OptionOutcome::Kind::NotOurs) o = cli.viewer.parse_option(w, next);
      if (o.kind == OptionOutcome::Kind::NotOurs) o = cli.graph.parse_option(w, next);
      if (o.kind == OptionOutcome::Kind::NotOurs) o = cli.chart.parse_option(w, next);
      if (o.kind == OptionOutcome::Kind::Error) return error(std::move(o.error));
      if (o.kind == OptionOutcome::Kind::Taken) continue;
    }

    // Render mode flags.
    if (std::optional<std::string_view> flag = mode_flag_alias(w)) {
      // The dereference relies on flag_mode knowing each name that mode_flag_alias returns; a new
      // alias needs its mode there as well.
      const RenderMode m = *flag_mode(*flag);
      // Repeating the same mode is harmless. A mode set by a command word counts too, so a command
      // followed by the flag of another mode is refused here.
      if (cli.mode && *cli.mode != m)
        return error(
            "only one render mode (--print/--markdown/--rst/--json/--syntax/--csv/--ipynb/--rule/--gif/"
            "--diff/--image/--jsonl/--log/--inspect/--ansi-explain) may be given");
      cli.mode = m;
      continue;
    }

    // Help and version act at once.
    if (w == "--help") {
      // The whole line decides, as for every help: a --color after --help
      // still overrides NO_COLOR.
      const bool plain = line.no_color();
      // Help ends the scan where it stands: mistakes earlier on the line have been reported
      // already, those after it go unseen, and check does not run. A command without a help text
      // of its own falls back to the general one.
      std::optional<std::string> help;
      if (std::optional<std::string> command = command_word(line))
        if ((help = cli_spec::subcommand_help(*command, plain))) *help += "\n";
      return finished(out, help ? *help : cli_spec::help_text(plain));
    }
    if (w == "--version" || w == "-V" || w == "-v") return finished(out, fmt::format("vorn (pyvorn-cli) {}, pyvorn {}\n", VERSION, vorn::LIBRARY_VERSION));

    // Own switches.
    struct Switch {
      // An empty `off` means the switch has no negative form. The member pointer lets one loop set
      // fields of whichever Cli is being filled, so the table can be static.
      std::string_view on, off;
      bool Cli::*field;
    };
    static const Switch SWITCHES[] = {
        {"--emoji", "", &Cli::emoji},
        {"--soft", "", &Cli::soft},
        {"--expand", "-e", &Cli::expand},
        {"--hyperlinks", "-y", &Cli::hyperlinks},
        {"--force-terminal", "", &Cli::force_terminal},
        {"--watch", "--no-watch", &Cli::watch},
        {"--watch-poll", "--no-watch-poll", &Cli::watch_poll},
        {"--watch-cache", "--no-watch-cache", &Cli::watch_cache},
        {"--watch-exit-on-error", "--no-watch-exit-on-error", &Cli::watch_exit_on_error},
        {"--batch", "--no-batch", &Cli::batch},
        {"--progress", "--no-progress", &Cli::progress},
        {"--continue-on-error", "--no-continue-on-error", &Cli::continue_on_error},
        {"--dry-run", "", &Cli::dry_run},
        {"--micro-project", "--no-micro-project", &Cli::micro_project},
        {"--image-flip-horizontal", "--no-image-flip-horizontal", &Cli::image_flip_horizontal},
        {"--image-flip-vertical", "--no-image-flip-vertical", &Cli::image_flip_vertical},
        {"--image-grayscale", "--no-image-grayscale", &Cli::image_grayscale},
    };
    bool matched = false;
    for (const Switch& s : SWITCHES) {
      // "--expand" and "-e" are one switch, not an on/off pair.
      if (s.field == &Cli::expand || s.field == &Cli::hyperlinks) {
        // Here `off` holds a second spelling, so both set the field to true. Without this branch
        // -e and -y would turn their switches off.
        if (w == s.on || w == s.off) cli.*s.field = matched = true;
        continue;
      }
      // Each occurrence assigns, so the last one wins: `--watch --no-watch` leaves watch false.
      if (w == s.on) cli.*s.field = matched = true;
      else if (!s.off.empty() && w == s.off) {
        cli.*s.field = false;
        matched = true;
      }
    }
    if (matched) continue;

    if (w == "--line-numbers" || w == "-n") { cli.source.line_numbers = true; continue; }
    if (w == "--guides" || w == "-g") { cli.source.guides = true; continue; }
    if (w == "--no-wrap") { cli.source.no_wrap = true; continue; }
    if (w == "--no-color") { cli.no_color = true; continue; }
    // Undoes both an earlier --no-color and NO_COLOR from the environment.
    if (w == "--color") { cli.no_color = false; continue; }
    if (w == "--machine-json") { (void)apply_report_option(cli.report, w, nullptr); continue; }
    // This and the marks below record presence alone; check picks one when several are given.
    if (w == "--left" || w == "-l") { marks.left = true; continue; }
    if (w == "--center" || w == "-c") { marks.center = true; continue; }
    if (w == "--right" || w == "-r") { marks.right = true; continue; }
    if (w == "--text-left" || w == "-L") { marks.text_left = true; continue; }
    if (w == "--text-center" || w == "-C") { marks.text_center = true; continue; }
    if (w == "--text-right" || w == "-R") { marks.text_right = true; continue; }
    if (w == "--text-full" || w == "-F") { marks.text_full = true; continue; }
    // --pager and --auto-pager exclude each other, so each clears the other's field.
    // --no-auto-pager leaves an explicit --pager alone: `--pager --no-auto-pager` still pages.
    if (w == "--pager") { cli.pager = true; cli.auto_pager = false; marks.paging_given = true; continue; }
    if (w == "--no-pager") { cli.pager = false; cli.auto_pager = false; marks.paging_given = true; continue; }
    if (w == "--auto-pager") { cli.auto_pager = true; cli.pager = false; marks.paging_given = true; continue; }
    if (w == "--no-auto-pager") { cli.auto_pager = false; marks.paging_given = true; continue; }
    if (w == "--batch-preserve-dirs") { cli.batch_paths.batch_preserve_dirs = true; continue; }
    if (w == "--no-batch-preserve-dirs") { cli.batch_paths.batch_preserve_dirs = false; continue; }
    // collision and overwrite describe the same decision and have to change together; --collision
    // below does the same. After `--collision suffix --no-overwrite` the policy is Error.
    if (w == "--overwrite") { cli.collision = Collision::Overwrite; cli.overwrite = true; continue; }
    if (w == "--no-overwrite") { cli.collision = Collision::Error; cli.overwrite = false; continue; }
    if (w == "--sanitize" || w == "--no-sanitize") {
      // The mark lives for this parse and holds back the mode's default in check, while the field
      // in the record carries the same fact on to the code that draws.
      cli.sanitize = w == "--sanitize";
      marks.sanitize_given = true;
      cli.sanitize_given = true;
      continue;
    }

    // Own options with a value.
    if (item.takes_value && w != "--config" && w != "--profile" && w != "--theme" && w != "--demo-section" &&
        w != "--demo-delay") {
      // Empty both for a missing value and for an empty one, so a branch must ask `next` or need()
      // before it trusts v. `--title ""` sets an empty title, a bare `--title` is an error.
      const std::string& v = next ? *next : std::string();
      // The branches below put their message here instead of returning, and the one exit after
      // them turns it into the error.
      std::optional<std::string> failure;
      // Returns whether there is a value and notes the message when there is not, so a branch can
      // wrap its parsing in a single `if`.
      auto need = [&](std::string_view message) {
        if (!next) failure = std::string(message);
        return next != nullptr;
      };
      // The long name for messages, so that -h is reported as --head. For options other than these
      // four the name has no meaning, and they do not read it.
      const std::string_view lines_name = (w == "--head" || w == "-h") ? "--head" : "--tail";
      if (w == "--width" || w == "-w") {
        if (need("--width requires a number")) {
          // A value that names an existing file most likely means the number was forgotten, as in
          // `--width README.md`, and gets a message that says so. 10000 is still accepted, 10001
          // is not.
          const std::optional<std::uint64_t> n = parse_unsigned(v);
          if (!n) failure = path_exists(v) ? fmt::format("--width needs a number, but got the file '{}' — a value is missing", controls::name(v))
                                           : fmt::format("invalid width '{}'", controls::name(v));
          else if (*n == 0) failure = "--width must be at least 1";
          else if (*n > MAX_WIDTH) failure = fmt::format("--width must be at most {}, got {}", MAX_WIDTH, *n);
          else cli.width = *n;
        }
      } else if (w == "--max-width" || w == "-W") {
        if (need("--max-width requires a SIZE")) {
          // Zero or less means no limit and also clears an earlier one: `--max-width 80
          // --max-width 0` ends without a value. The sign is tested before the cast, because -1 as
          // an unsigned number would be huge and fail the upper bound.
          const std::optional<std::int64_t> n = parse_signed(v);
          if (!n) failure = fmt::format("invalid --max-width '{}'", controls::name(v));
          else if (*n > 0 && static_cast<std::uint64_t>(*n) > MAX_WIDTH)
            failure = fmt::format("--max-width must be at most {}, got {}", MAX_WIDTH, *n);
          else if (*n > 0) cli.max_width = *n;
          else cli.max_width.reset();
        }
      } else if (w == "--height") {
        if (need("--height requires a number")) {
          const std::optional<std::uint64_t> n = parse_unsigned(v);
          if (!n) failure = fmt::format("invalid height '{}'", controls::name(v));
          else if (*n == 0) failure = "--height must be at least 1";
          else cli.height = *n;
        }
      } else if (w == "--jobs") {
        if (need("--jobs requires a positive number")) {
          const std::optional<std::uint64_t> n = parse_unsigned(v);
          if (!n) failure = "--jobs requires a positive number";
          else if (*n == 0) failure = "--jobs must be at least 1";
          else cli.jobs = *n;
        }
      } else if (w == "--loop") {
        if (need("--loop requires a count (0 = forever)")) {
          const std::optional<std::uint64_t> n = parse_unsigned(v);
          if (!n) failure = fmt::format("invalid loop count {}", quoted(v));
          else cli.loop = *n;
        }
      } else if (w == "--head" || w == "-h" || w == "--tail" || w == "-t") {
        if (need(fmt::format("{} requires a number of LINES", lines_name))) {
          // The conditional yields one of the two fields itself, not a copy, so the assignment
          // goes to the right one. Both may end up set; the scan does not object to the pair.
          const std::optional<std::int64_t> n = parse_signed(v);
          if (!n) failure = fmt::format("{}: {} is not a valid integer", lines_name, quoted(v));
          else if (*n < 1) failure = fmt::format("{}: {} is not in the range x>=1", lines_name, quoted(v));
          else (lines_name == "--head" ? cli.source.head : cli.source.tail) = *n;
        }
      } else if (w == "--threshold") {
        if (need("--threshold requires a percentage, e.g. --threshold 2")) {
          const std::optional<double> d = parse_double(v);
          if (!d) failure = fmt::format("invalid threshold '{}'", controls::name(v));
          else {
            // Checked after the narrowing, as in finite_float. The finiteness test is needed for
            // NaN too, for which both comparisons would be false and the value would pass. 0 and
            // 100 are allowed.
            const auto f = static_cast<float>(*d);
            if (!std::isfinite(f) || f < 0 || f > 100)
              failure = fmt::format("threshold must be a percentage between 0 and 100, got '{}'", v);
            else cli.threshold = f;
          }
        }
      } else if (w == "--image-brightness" || w == "--image-contrast") {
        const std::string message = fmt::format("{} requires a finite number of at least 0 (1.0 = unchanged)", w);
        // A missing value, bad text and a number that is not finite all lead to the same message.
        // 0 is allowed here, whereas the gamma below must be above it.
        const std::optional<float> f = next ? finite_float(v) : std::nullopt;
        if (!f || *f < 0) failure = message;
        else (w == "--image-brightness" ? cli.image_brightness : cli.image_contrast) = *f;
      } else if (w == "--image-gamma") {
        const std::optional<float> f = next ? finite_float(v) : std::nullopt;
        if (!f || *f <= 0) failure = "--image-gamma requires a finite number greater than 0 (1.0 = unchanged)";
        else cli.image_gamma = *f;
      } else if (w == "--image-max-width" || w == "--image-max-height") {
        // The upper bound applies to the width alone: 10001 is refused for --image-max-width and
        // accepted for --image-max-height.
        const std::optional<std::uint64_t> n = next ? parse_unsigned(v) : std::nullopt;
        if (!n || *n == 0) failure = fmt::format("{} requires a positive integer", w);
        else if (w == "--image-max-width" && *n > MAX_WIDTH)
          failure = fmt::format("{} must be at most {}, got {}", w, MAX_WIDTH, *n);
        else (w == "--image-max-width" ? cli.image_max_width : cli.image_max_height) = *n;
      } else if (w == "--watch-interval" || w == "--interval") {
        if (need("--watch-interval requires seconds greater than zero")) {
          // NaN fails the finiteness test; the comparison with 0 would let it through. Messages
          // say --watch-interval for the short name --interval as well.
          const std::optional<double> d = parse_double(v);
          if (!d) failure = fmt::format("invalid watch interval {}", quoted(v));
          else if (!std::isfinite(*d) || *d <= 0) failure = "--watch-interval must be greater than zero";
          // A value that a duration cannot hold is no interval.
          else if (*d > MAX_WATCH_INTERVAL) failure = fmt::format("invalid watch interval {}", quoted(v));
          else cli.watch_interval = *d;
        }
      } else if (w == "--watch-debounce") {
        if (need("--watch-debounce requires seconds (0 or more)")) {
          const std::optional<double> d = parse_double(v);
          if (!d) failure = fmt::format("invalid watch debounce {}", quoted(v));
          // Above 0: the watch coalesces events over a quiet period.
          else if (!std::isfinite(*d) || *d <= 0 || *d > 3600) failure = "--watch-debounce must be between 0 and 3600 seconds";
          else {
            cli.watch_debounce = *d;
            // Lets check refuse the option without --watch even when the value equals the default.
            marks.debounce_given = true;
          }
        }
      } else if (w == "--panel" || w == "-a") {
        if (need("--panel requires a box name")) {
          auto box = parse_box(v);
          if (!box) failure = std::move(box).error();
          else cli.panel = *box;
        }
      } else if (w == "--padding" || w == "-d") {
        if (need("--padding requires a value")) {
          auto p = parse_padding(v);
          if (!p) failure = std::move(p).error();
          else cli.padding = *p;
        }
      } else if (w == "--style" || w == "-s" || w == "--panel-style" || w == "-S" || w == "--rule-style") {
        // Three options share this branch: the two flags pick the wording and, at the end, the
        // field to assign. With both false it is --style.
        const bool rule = w == "--rule-style";
        const bool panel = w == "--panel-style" || w == "-S";
        if (need(rule ? "--rule-style requires a STYLE" : panel ? "--panel-style requires a value" : "--style requires a value")) {
          vorn::VornResult<vorn::Style> s = vorn::Style::parse(v);
          if (!s) {
            const std::string text = s.error().to_string();
            failure = rule ? fmt::format("unable to parse rule style: {}", text)
                           : fmt::format("invalid {}: {}", panel ? "--panel-style" : "--style", text);
          } else {
            (rule ? cli.rule_style : panel ? cli.panel_style : cli.style) = *s;
          }
        }
      } else if (w == "--rule-char") {
        if (need("--rule-char requires a CHARACTER")) cli.rule_char = v;
      } else if (w == "--title") {
        if (need("--title requires a value")) cli.title = v;
      } else if (w == "--caption") {
        if (need("--caption requires a value")) cli.caption = v;
      } else if (w == "--lexer") {
        if (need("--lexer requires a LEXER")) cli.source.lexer = v;
      } else if (w == "--highlighter") {
        if (need("--highlighter requires a code highlighter's name")) cli.highlighter = v;
      } else if (w == "--code-theme") {
        if (need("--code-theme requires a theme name")) cli.code_theme = v;
      } else if (w == "--export-html" || w == "-o") {
        if (need("--export-html requires a PATH")) cli.export_html = v;
      } else if (w == "--export-svg") {
        if (need("--export-svg requires a PATH")) cli.export_svg = v;
      } else if (w == "--plugin") {
        if (need("--plugin requires PATH")) cli.plugins.push_back(v);
      } else if (w == "--report") {
        // Gets `next` as it is, null included, and returns the message itself, so need() is not
        // used.
        failure = apply_report_option(cli.report, w, next);
      } else if (w == "--image-mode") {
        if (need("--image-mode requires one of: auto, sixel, blocks, quadrants, braille, ascii, none")) {
          auto m = parse_image_mode(v);
          if (!m) failure = std::move(m).error();
          else cli.image_mode = *m;
        }
      } else if (w == "--image-background") {
        const std::optional<ImageBackdrop> b = next ? parse_image_backdrop(v) : std::nullopt;
        if (!b) failure = "--image-background requires #RRGGBB, default or checkerboard";
        else cli.image_background = *b;
      } else if (w == "--mermaid-backend") {
        if (need("--mermaid-backend requires text, mmdc or off")) {
          auto m = parse_mermaid_backend(v);
          if (!m) failure = std::move(m).error();
          else cli.mermaid_backend = *m;
        }
      } else if (w == "--dot-backend") {
        if (need("--dot-backend requires text, graphviz or off")) {
          auto d = sources::DotBackendParse::parse(v);
          if (!d) failure = std::move(d).error();
          else cli.dot_backend = *d;
        }
      } else if (w == "--cell-widths") {
        if (need(CELL_WIDTHS_USE.c_str())) {
          // Clears a terminal named earlier on the line; a field without a value leaves the choice
          // to the environment.
          if (v == "auto") cli.cell_widths.reset();
          else if (const auto p = vorn::cells::parse_width_profile(v)) cli.cell_widths = *p;
          else failure = fmt::format("--cell-widths: {} is not a terminal's widths; {}", quoted(v), CELL_WIDTHS_USE);
        }
      } else if (w == "--label-width") {
        if (need("--label-width requires a number of cells (0 never wraps)")) {
          const std::optional<std::uint64_t> n = parse_unsigned(v);
          if (!n) failure = fmt::format("--label-width: {} is not a number of cells (0 never wraps)", quoted(v));
          else cli.label_width = *n;
        }
      } else if (w == "--collision") {
        if (need("--collision requires error, overwrite, or suffix")) {
          if (v == "error") cli.collision = Collision::Error;
          else if (v == "overwrite") cli.collision = Collision::Overwrite;
          else if (v == "suffix") cli.collision = Collision::Suffix;
          else failure = fmt::format("unknown collision policy {}", quoted(v));
          // Derived anew each time, so `--overwrite --collision suffix` ends with overwrite false.
          cli.overwrite = cli.collision == Collision::Overwrite;
        }
      } else if (w == "--batch-input-root") {
        if (need("--batch-input-root requires a path")) cli.batch_paths.batch_input_root = fs_path(v);
      } else if (w == "--batch-name-template") {
        if (need("--batch-name-template requires a template")) {
          // Parsed for its error alone: the record keeps the text, and a bad template is reported
          // before the batch starts.
          auto parsed = batch_paths::FilenameTemplate::parse(v);
          if (!parsed) failure = parsed.error().report();
          else cli.batch_paths.batch_name_template = v;
        }
      } else if (w == "--theme-style") {
        // The first "=" separates the two parts, so "a=b=c" gives the name "a" and the style
        // "b=c". A missing value is treated like one without "=" and gets the same message.
        // Different names add up over several options, and the last binding of a name wins.
        const std::size_t eq = next ? v.find('=') : std::string::npos;
        if (eq == std::string::npos) {
          failure = "--theme-style requires NAME=STYLE";
        } else {
          auto bound = config::validate_theme_binding(v.substr(0, eq), v.substr(eq + 1));
          if (!bound) failure = std::move(bound).error();
          else cli.theme_styles[v.substr(0, eq)] = *bound;
        }
      } else if (w == "--theme-file") {
        if (need("--theme-file requires PATH")) {
          // The file is read during the parse, so an unreadable or malformed one is a usage error.
          // A second --theme-file replaces all styles of the first, unlike --theme-style, which
          // adds to its map.
          auto styles = read_theme_file(v, fmt::format("--theme-file {}", controls::name(v)));
          if (!styles) failure = std::move(styles).error();
          else {
            cli.theme_file_styles = std::move(styles).value();
            marks.theme_file_given = true;
          }
        }
      } else {
        // One of the fixed-choice options.
        struct Choice {
          // `missing` is the message when there is no value, `bad` the one for a value outside the
          // list; an empty `bad` means that `missing` serves for both. `--image-color red` gets
          // the first kind, `--image-anchor middle` the second.
          std::string_view option;
          std::optional<std::string> Cli::*field;
          std::initializer_list<std::string_view> values;
          std::string_view missing, bad;
        };
        static const Choice CHOICES[] = {
            {"--image-fit", &Cli::image_fit, {"contain", "cover", "stretch", "native"},
             "--image-fit requires contain, cover, stretch or native", ""},
            {"--image-anchor", &Cli::image_anchor,
             {"center", "top", "bottom", "left", "right", "top-left", "top-right", "bottom-left", "bottom-right"},
             "--image-anchor requires a position",
             "--image-anchor requires center/top/bottom/left/right/top-left/top-right/bottom-left/bottom-right"},
            {"--image-color", &Cli::image_color, {"truecolor", "ansi256", "ansi16", "grayscale"},
             "--image-color requires truecolor, ansi256, ansi16 or grayscale", ""},
            {"--image-dither", &Cli::image_dither, {"none", "floyd-steinberg", "bayer4x4", "atkinson"},
             "--image-dither requires none, floyd-steinberg, bayer4x4 or atkinson", ""},
            {"--image-color-distance", &Cli::image_color_distance, {"rgb", "oklab"},
             "--image-color-distance requires rgb or oklab", ""},
        };
        // Tells "known option with a bad value", which sets failure, from "no branch knows this
        // option", which becomes the unknown-option error below.
        bool chosen = false;
        for (const Choice& c : CHOICES) {
          if (w != c.option) continue;
          chosen = true;
          bool ok = false;
          for (std::string_view value : c.values) ok = ok || (next && v == value);
          if (ok) cli.*c.field = v;
          else failure = std::string(!next || c.bad.empty() ? c.missing : c.bad);
        }
        if (!chosen && w == "--image-rotate") {
          chosen = true;
          // The text is compared with the four allowed forms first, so atoi sees plain digits and
          // the largest result, 270, fits 16 bits. "090" is refused.
          if (next && (v == "0" || v == "90" || v == "180" || v == "270"))
            cli.image_rotate = static_cast<std::uint16_t>(std::atoi(v.c_str()));
          else failure = "--image-rotate requires 0, 90, 180 or 270";
        }
        if (!chosen && w == "--log-presentation") {
          chosen = true;
          if (next && (v == "plain" || v == "vorn")) cli.log_presentation = v;
          else failure = "--log-presentation requires plain or vorn";
        }
        // Also reached by an option that is listed as taking a value but has no branch here: a new
        // one needs both.
        if (!chosen) return error(unknown_option(w));
      }
      // One bad value ends the parse, so an earlier mistake on the line is reported before a later
      // one.
      if (failure) return error(std::move(*failure));
      continue;
    }

    // Options that take a value but are excluded from the block above, such as --demo-section,
    // arrive here as well if they are still on the line.
    return error(unknown_option(w));
  }

  // Runs after the last word, so rules between options hold in whatever order they were written:
  // `--dry-run --batch` and `--batch --dry-run` are the same.
  if (std::optional<std::string> e = check(cli, marks, line, input_waiting)) return error(std::move(*e));
  out.kind = ParseOutcome::Kind::Record;
  return out;
}

}  // namespace vorn_cli
