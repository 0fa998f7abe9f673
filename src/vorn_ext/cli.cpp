/*
 * Recognises two command-line options, checks that they suit the run, and describes them for the
 * documentation tools. parse_option fills the object's optional fields one word at a time and
 * validate reads them afterwards, so validate belongs after the last word. arg_specs repeats the
 * accepted names as data, so a new value has to be added there and in the parser.
 */
#include "vorn_ext/cli.h"

namespace vorn_ext::cli {

OptionOutcome CliExtensions::parse_option(std::string_view word, const std::string* next) {
  if (word == "--gif-mode") {
    // Matches exactly, case included; a missing or unknown value leaves gif_mode as it was.
    if (next && *next == "ascii") gif_mode = GifMode::Ascii;
    else if (next && *next == "blocks") gif_mode = GifMode::Blocks;
    else return OptionOutcome::failed("--gif-mode requires ascii or blocks");
    return OptionOutcome::taken(2);
  }
  if (word == "--encoding") {
    if (!next) return OptionOutcome::failed("--encoding requires an encoding name");
    vorn::Result<encoding::Encoding, std::string> e = encoding::parse(*next);
    if (!e) return OptionOutcome::failed(e.error());
    encoding = e.value();
    return OptionOutcome::taken(2);
  }
  return OptionOutcome::not_ours();
}

std::optional<std::string> CliExtensions::validate(bool mode_is_gif, bool input_is_read) const {
  // Both fields stay empty until their option is given, so the documented default "ascii" never
  // triggers this message.
  if (gif_mode && !mode_is_gif) return "--gif-mode only has an effect with --gif";
  if (encoding && !input_is_read) return "--encoding requires file, stdin or URL text input";
  return std::nullopt;
}

std::vector<cli_doc::ArgSpec> arg_specs() {
  using cli_doc::ArgSpec;
  using cli_doc::Choice;
  using cli_doc::ValueHint;
  return {
      ArgSpec::option("gif-mode")
          .value_name("M")
          .value(ValueHint::of_choices({Choice("ascii"), Choice("blocks")}))
          .default_value("ascii")
          .help_text("With --gif: ascii or blocks (half-block pixels). Blocks fall back to ASCII without color or "
                     "when piped."),
      ArgSpec::option("encoding")
          .value_name("E")
          .value(ValueHint::of_choices({Choice("utf-8"), Choice("utf-16"), Choice("utf-16le"), Choice("utf-16be")}))
          .help_text("Explicit text encoding: utf-8, utf-16 (BOM required), utf-16le or utf-16be. Strict; files, "
                     "stdin and URLs only."),
  };
}

}  // namespace vorn_ext::cli
