/*
 * Turns theme file text into sections of raw options, then into the expanded pairs a theme is
 * built from. Parsing is one pass over the lines that leaves '%' references as written. The second
 * stage lays the "styles" options over the "DEFAULT" ones, keeps a snapshot of the raw values and
 * expands each value against it. Expansion recurses through references, sharing one memo per call,
 * and is bounded by depth, by the size of one value and by total growth. The first failure ends
 * the work and is returned.
 */
#include "vorn/theme/config_file.h"

#include <array>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "vorn/text.h"
#include "vorn/text_case.h"

namespace vorn::theme::config_file {

namespace {

// Depth 0 is the value itself, so a chain may pass through ten references; depth 11 fails. This is
// also what ends a key that refers to itself.
constexpr std::size_t MAX_DEPTH = 10;
// An expansion larger than this is refused: references that multiply at every
// level could otherwise demand memory without bound.
constexpr std::size_t MAX_EXPANDED_BYTES = std::size_t{1} << 20;
// The values of one file together may grow by this much beyond their raw
// text, so that many values that each name one large expansion are refused
// too.
constexpr std::size_t MAX_TOTAL_GROWTH_BYTES = std::size_t{8} << 20;

// Decodes the character at `i` (valid UTF-8 assumed; a stray byte counts as
// one character of its own value) and returns it with its byte length.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = 1;
  char32_t c = b0;
  if (b0 >= 0xF0) {
    len = 4;
    c = b0 & 0x07;
  } else if (b0 >= 0xE0) {
    len = 3;
    c = b0 & 0x0F;
  } else if (b0 >= 0xC0) {
    len = 2;
    c = b0 & 0x1F;
  }
  if (len > 1) {
    // A sequence cut off by the end of the string, or broken by a byte that does not continue it,
    // yields its first byte alone, so callers advance by at least one byte and never read past the
    // end.
    if (i + len > s.size()) return {b0, 1};
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return {b0, 1};
      c = (c << 6) | (b & 0x3F);
    }
  }
  return {c, len};
}

// The byte length of the white space at the end of `s`.
std::size_t trailing_space_bytes(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    // Steps back over continuation bytes (10xxxxxx) to the lead byte, so that a multi-byte space
    // is decoded whole.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    if (!text::is_python_space(decode_at(s, start).first)) break;
    end = start;
  }
  return s.size() - end;
}

std::size_t leading_space_bytes(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto [c, len] = decode_at(s, i);
    if (!text::is_python_space(c)) break;
    i += len;
  }
  return i;
}

std::string_view trim(std::string_view s) {
  // The prefix goes first: a string of spaces is then already empty when its end is measured, and
  // the same bytes are not removed twice.
  s.remove_prefix(leading_space_bytes(s));
  s.remove_suffix(trailing_space_bytes(s));
  return s;
}

// A string in double quotes with quotes, backslashes and control characters
// escaped.
std::string quote(std::string_view s) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < s.size()) {
    const auto [c, len] = decode_at(s, i);
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          out.append(s.substr(i, len));
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

VornError error(std::string_view kind, std::string_view detail) {
  return VornError::theme_config(fmt::format("{}: {}", kind, detail));
}

// Shared by three limits: nesting depth, the size of one expansion and the total growth of a file.
VornError depth_error(std::string_view value) {
  return error("InterpolationDepthError",
               fmt::format("interpolation too deeply recursive: {}", quote(value)));
}

// Expansions of raw values by (depth, key), so that references shared between
// values are expanded once per depth.
using Memo = std::array<std::unordered_map<std::string, std::string>, MAX_DEPTH + 2>;

VornResult<std::string> expand(std::string_view value, const RawValues& raw, std::size_t depth,
                               Memo& memo) {
  // Tested before the text is looked at, so even a plain value without '%' fails at depth 11.
  if (depth > MAX_DEPTH) return err(depth_error(value));
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t percent = value.find('%', pos);
    if (percent == std::string_view::npos) {
      out.append(value.substr(pos));
      break;
    }
    out.append(value.substr(pos, percent - pos));
    const std::string_view rest = value.substr(percent);
    // Must come before the reads of rest[1] below: a '%' at the very end has no second character.
    if (rest.size() == 1) {
      return err(error("InterpolationSyntaxError",
                       fmt::format("'%' must be followed by '%' or '(', found: {}", quote(rest))));
    }
    if (rest[1] == '%') {
      out += '%';
      pos = percent + 2;
    } else if (rest[1] == '(') {
      // The first ")s" closes the name. For "%(Base)s" close is 6, the key is the 4 characters
      // from 2, lowered to "base" as parse stores it, and scanning resumes 8 characters after the
      // '%'.
      const std::size_t close = rest.find(")s", 2);
      if (close == std::string_view::npos) {
        return err(error("InterpolationSyntaxError",
                         fmt::format("bad interpolation variable reference {}", quote(rest))));
      }
      std::string key = text_case::lower(rest.substr(2, close - 2));
      const auto found = raw.find(key);
      if (found == raw.end()) {
        return err(error("InterpolationMissingOptionError",
                         fmt::format("bad value substitution: key '{}' not found", key)));
      }
      // Results are kept per depth because the same key may expand at depth 3 and be too deep at
      // 9. From depth 10 the index is 11, the last slot, whose expansion fails at once, so nothing
      // is stored there.
      auto& level = memo[depth + 1 <= MAX_DEPTH ? depth + 1 : MAX_DEPTH + 1];
      auto cached = level.find(key);
      if (cached == level.end()) {
        // The recursion fills only deeper levels of the memo, so this level's map does not change
        // while the call runs.
        auto expanded = expand(found->second, raw, depth + 1, memo);
        if (!expanded.ok()) return expanded;
        cached = level.emplace(std::move(key), std::move(expanded).value()).first;
      }
      out += cached->second;
      pos = percent + close + 2;
    } else {
      // Takes the whole character after the '%', so the message does not cut a multi-byte one in
      // half.
      const std::size_t second_len = decode_at(rest, 1).second;
      return err(error("InterpolationSyntaxError",
                       fmt::format("'%' must be followed by '%' or '(', found: {}",
                                   quote(rest.substr(0, 1 + second_len)))));
    }
    // Checked after each reference or "%%", so growth stops at the piece that crosses the limit. A
    // value without '%' leaves the loop earlier and is not measured here.
    if (out.size() > MAX_EXPANDED_BYTES) return err(depth_error(value));
  }
  return out;
}

}  // namespace

VornResult<std::vector<Section>> parse(std::string_view text) {
  std::vector<Section> sections;
  std::unordered_set<std::string> section_names;
  std::unordered_set<std::string> current_keys;  // keys of the last section
  // The option that a deeper-indented line continues, and its line's indent.
  std::optional<std::size_t> current_option;
  std::size_t current_indent = 0;

  std::size_t line_number = 0;
  std::size_t start = 0;
  // The bound includes text.size(): text ending in a line break gives one more, empty line, which
  // is skipped as blank. A last line without a break sets start to size + 1 and ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++line_number;

    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Indent is counted in bytes, not columns: a tab counts as one.
    const std::size_t indent = leading_space_bytes(line);
    const std::string_view t = trim(line);
    if (t.empty()) continue;
    // Comes before the continuation test, so an indented line starting with '#' or ';' is dropped
    // from a value instead of joined to it. Blank and comment lines do not end the option; a
    // deeper line after them still continues it.
    if (t.front() == '#' || t.front() == ';') continue;

    // Compared with the option's own line, not the previous continuation. It precedes the header
    // test, so an indented "[x]" below an option is value text.
    if (current_option && indent > current_indent) {
      std::string& value = sections.back().options[*current_option].value;
      value += '\n';
      value.append(t);
      continue;
    }

    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
      // The name is not trimmed: "[ styles ]" is a different section from "[styles]".
      std::string name(t.substr(1, t.size() - 2));
      if (!section_names.insert(name).second) {
        return err(error("DuplicateSectionError",
                         fmt::format("line {}: section '{}' already exists", line_number, name)));
      }
      sections.push_back(Section{std::move(name), {}});
      current_keys.clear();
      // Without this reset an indented line after the header would index into the new section's
      // empty option list.
      current_option.reset();
      continue;
    }

    if (sections.empty()) {
      return err(error("MissingSectionHeaderError",
                       fmt::format("line {}: file contains no section headers", line_number)));
    }
    // The first separator of either kind splits the line: "a = b:c" gives the key "a" and the
    // value "b:c".
    const std::size_t separator = t.find_first_of(":=");
    if (separator == std::string_view::npos) {
      return err(error("ParsingError", fmt::format("line {}: source contains parsing errors: {}",
                                                   line_number, quote(t))));
    }
    std::string key = text_case::lower(trim(t.substr(0, separator)));
    const std::string_view value = trim(t.substr(separator + 1));
    Section& section = sections.back();
    // Keys are already lower-cased, so "Bold" and "bold" in one section clash. The set copies the
    // key, which is moved from only below.
    if (!current_keys.insert(key).second) {
      return err(error("DuplicateOptionError",
                       fmt::format("line {}: option '{}' in section '{}' already exists",
                                   line_number, key, section.name)));
    }
    section.options.push_back(Option{std::move(key), std::string(value)});
    current_option = section.options.size() - 1;
    current_indent = indent;
  }
  return sections;
}

VornResult<std::vector<std::pair<std::string, std::string>>> styles(
    const std::vector<Section>& sections) {
  const Section* styles_section = nullptr;
  const Section* default_section = nullptr;
  for (const Section& section : sections) {
    if (section.name == "styles" && styles_section == nullptr) styles_section = &section;
    if (section.name == "DEFAULT" && default_section == nullptr) default_section = &section;
  }
  if (styles_section == nullptr) return err(error("NoSectionError", "No section: 'styles'"));

  std::vector<std::pair<std::string, std::string>> merged;
  std::unordered_map<std::string, std::size_t> index;
  auto merge = [&](const Section& section) {
    for (const Option& option : section.options) {
      // Maps a key to its position in merged, which stays valid as the vector grows. DEFAULT a=1,
      // b=2 with styles b=3, c=4 gives a=1, b=3, c=4.
      const auto [it, inserted] = index.emplace(option.key, merged.size());
      if (inserted) {
        merged.emplace_back(option.key, option.value);
      } else {
        merged[it->second].second = option.value;
      }
    }
  };
  // DEFAULT has to go first, or its values would replace those of "styles".
  if (default_section != nullptr) merge(*default_section);
  merge(*styles_section);

  // A separate copy, because the loop below overwrites merged with expanded text. Reading
  // references from there would expand twice, and a "%%" already reduced to "%" would be taken as
  // a new reference.
  RawValues raw;
  raw.reserve(merged.size());
  std::size_t budget = MAX_TOTAL_GROWTH_BYTES;
  for (const auto& [key, value] : merged) {
    raw.emplace(key, value);
    budget += value.size();
  }

  // One memo serves every value; that holds because raw no longer changes.
  Memo memo;
  std::size_t total = 0;
  for (auto& entry : merged) {
    auto expanded = expand(entry.second, raw, 0, memo);
    if (!expanded.ok()) return err(std::move(expanded).error());
    total += expanded.value().size();
    // entry.second is still the raw text here, which is what the message quotes.
    if (total > budget) return err(depth_error(entry.second));
    entry.second = std::move(expanded).value();
  }
  return merged;
}

VornResult<std::string> interpolate(std::string_view value, const RawValues& raw,
                                    std::size_t depth) {
  // Starts with an empty memo, since raw may differ from call to call. References are lower-cased
  // before lookup, so only lower-case keys of raw can be found.
  Memo memo;
  return expand(value, raw, depth, memo);
}

}  // namespace vorn::theme::config_file
