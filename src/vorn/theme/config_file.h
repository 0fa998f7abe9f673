// vorn::theme::config_file: the theme file format.
//
// An INI-like text: "[section]" headers, "key = value" or "key: value" options
// (keys trimmed and lower-cased, values trimmed), whole-line comments starting
// with "#" or ";", continuation lines (indented deeper than their option's line,
// joined with "\n"), a "DEFAULT" section whose options every other section sees,
// and "%(name)s" / "%%" interpolation.
//
// Every failure is a VornError of kind ThemeConfig whose message is the error's
// kind name, ": " and the detail, e.g.
// "DuplicateSectionError: line 4: section 'styles' already exists".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/errors.h"

namespace vorn::theme::config_file {

struct Option {
  std::string key;    // lower-cased
  std::string value;  // lines of a multi-line value joined by "\n"

  bool operator==(const Option&) const = default;
};

struct Section {
  std::string name;  // as written between the brackets
  std::vector<Option> options;

  bool operator==(const Section&) const = default;
};

// Key to raw (unexpanded) value.
using RawValues = std::unordered_map<std::string, std::string>;

// Splits the text into sections and options, in file order. A text of blank and
// comment lines only gives an empty list. Errors: DuplicateSectionError,
// MissingSectionHeaderError, ParsingError, DuplicateOptionError.
VornResult<std::vector<Section>> parse(std::string_view text);

// The (key, expanded value) pairs of the "styles" section: the options of
// "DEFAULT" first, each overridden in place or extended by those of "styles",
// every value expanded by interpolate. Errors: NoSectionError and the
// interpolation errors; InterpolationDepthError also when the expanded values
// together outgrow their raw text by more than eight mebibytes.
VornResult<std::vector<std::pair<std::string, std::string>>> styles(
    const std::vector<Section>& sections);

// `value` with "%%" written as "%" and each "%(key)s" replaced by the expansion
// of the (lower-cased) key's raw value in `raw`, one level deeper. Beyond depth
// 10 it fails with InterpolationDepthError (so does an expansion that grows past
// one mebibyte); other errors: InterpolationSyntaxError,
// InterpolationMissingOptionError.
VornResult<std::string> interpolate(std::string_view value, const RawValues& raw,
                                    std::size_t depth);

}  // namespace vorn::theme::config_file
