#include "vorn_ext/cli.h"

namespace vorn_ext::cli {

OptionOutcome CliExtensions::parse_option(std::string_view word, const std::string* next) {
  if (word == "--gif-mode") {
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
  if (gif_mode && !mode_is_gif) return "--gif-mode only has an effect with --gif";
  if (encoding && !input_is_read) return "--encoding requires file, stdin or URL text input";
  return std::nullopt;
}

}  // namespace vorn_ext::cli
