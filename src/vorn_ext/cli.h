#pragma once
// Command-line option families shared by the program and the documentation
// toolkit: the outcome of offering one word to a family's parser, and the
// extension options (--gif-mode, --encoding).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "vorn_ext/cli_doc/spec.h"
#include "vorn_ext/encoding.h"

namespace vorn_ext::cli {

// What a family parser made of one word: not its option, taken (with or
// without the next word as value), or an error message.
struct OptionOutcome {
  enum class Kind : std::uint8_t { NotOurs, Taken, Error };
  Kind kind = Kind::NotOurs;
  // Words consumed when taken: 1 for a switch, 2 with a value.
  std::uint8_t consumed = 0;
  std::string error;

  static OptionOutcome not_ours() { return {}; }
  static OptionOutcome taken(std::uint8_t words) { return {Kind::Taken, words, {}}; }
  static OptionOutcome failed(std::string message) { return {Kind::Error, 0, std::move(message)}; }
};

enum class GifMode : std::uint8_t { Ascii, Blocks };

// What the input is read from, for the --encoding check.
struct CliExtensions {
  std::optional<GifMode> gif_mode;
  std::optional<encoding::Encoding> encoding;

  // --gif-mode ascii|blocks and --encoding NAME; `next` is the following word
  // or null at the end.
  OptionOutcome parse_option(std::string_view word, const std::string* next);
  // "--gif-mode only has an effect with --gif", then "--encoding requires
  // file, stdin or URL text input"; empty on success.
  std::optional<std::string> validate(bool mode_is_gif, bool input_is_read) const;
};

// The descriptions of the two options for help, man pages, references and
// completions: "--gif-mode <M>" (ascii, blocks; default ascii) and
// "--encoding <E>" (utf-8, utf-16, utf-16le, utf-16be), in that order.
std::vector<cli_doc::ArgSpec> arg_specs();

}  // namespace vorn_ext::cli
