#pragma once
// Shared pieces of the option families: the parse outcome, debug quoting and
// the number grammars of option values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorn_ext/cli.h"

namespace vorn_cli {

using vorn_ext::cli::OptionOutcome;

// The text with ASCII letters lowered.
std::string ascii_lower(std::string_view text);
// The text without ASCII white space at either end.
std::string trim_ascii(std::string_view text);
// The same, as a view into `text`.
std::string_view trim_ascii_view(std::string_view text);

// The text in double quotes, quote, backslash and control characters escaped.
std::string quoted(std::string_view text);

// Plain decimal digits with an optional leading "+", no overflow; no spaces.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);
// The same with an optional leading "-" as well.
std::optional<std::int64_t> parse_signed(std::string_view text);
// A decimal or exponent form floating-point number (also "inf", "nan"); the
// whole text must be the number.
std::optional<double> parse_double(std::string_view text);
// A count in decimal or with a "0x" prefix in hexadecimal.
std::optional<std::uint64_t> parse_count(std::string_view text);

}  // namespace vorn_cli
