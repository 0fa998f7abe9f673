#pragma once
// Configuration words for the option parser.
//
// This build reads no configuration file: the layering turns no settings into
// words, `--no-config` is taken out (there is nothing to skip), and the words
// that choose a configuration file, profile or theme are refused as a feature
// this build lacks (see missing.h).

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/result.h"
#include "vorn/style.h"

namespace vorn_cli::config {

// The word list for the option parser: configured words first (none here),
// then the user's words without `--no-config` (words after "--" unchanged).
// An error message for a configuration word this build cannot honour.
vorn::Result<std::vector<std::string>, std::string> config_args(std::span<const std::string> words);

// A theme binding NAME=STYLE: the name of ASCII letters, digits, "_", "-" and
// ".", starting with a letter, digit or "_"; the style parsed.
vorn::Result<vorn::Style, std::string> validate_theme_binding(std::string_view name, std::string_view style);

}  // namespace vorn_cli::config
