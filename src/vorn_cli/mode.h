#pragma once
// Render modes: their names, the words and flags that choose them, and the
// choice from extensions and content types.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorn_cli {

class CommandWords;

// The render modes with their fixed indexes.
enum class RenderMode : std::uint8_t {
  Auto = 0, Print, Markdown, Json, Syntax, Csv, Ipynb, Rst, Gif, Diff, Image, Rule, Jsonl, Log,
  Inspect, Ansi, View, Hex, Unicode, Env, Capture, Mermaid, Dot, Deps, Schema, Chart,
};

// The 88 option words whose next word is their value, in table order.
std::span<const std::string_view> value_options();
// Whether `word` is one of them.
bool takes_value(std::string_view word);
// A word that starts with "-" and is more than the lone "-" (standard input).
bool is_option(std::string_view word);

// The canonical long mode flag named by `word` ("-p" gives "--print", "--ndjson"
// "--jsonl"), or none.
std::optional<std::string_view> mode_flag_alias(std::string_view word);
// The mode of a canonical long mode flag.
std::optional<RenderMode> flag_mode(std::string_view flag);
// The mode a COMMAND word names (a canonical flag's text without "--" too).
std::optional<RenderMode> command_mode(std::string_view word);
// "auto", "print", ... (indexes above 24 are named "chart").
std::string_view mode_name(RenderMode mode);

// The first positional word (words.h) when it is a COMMAND word.
std::optional<std::string> command_word(const CommandWords& line);
std::optional<std::string> command_word(std::span<const std::string> words);
// The subcommand of the words (words.h): their first positional word, none
// when a mode flag comes before it.
std::optional<std::string> subcommand_word(std::span<const std::string> words);
// The mode the words name explicitly, before parsing: the first mode flag, or
// a COMMAND word as the first positional word, whichever comes first.
std::optional<RenderMode> explicit_mode(const CommandWords& line);
std::optional<RenderMode> explicit_mode(std::span<const std::string> words);

// The lower-cased extension of a resource word (query and fragment cut off).
std::optional<std::string> resource_ext(std::string_view resource);
// The language of the resource's file name (vorn/syntax/file_language.h):
// its whole name (Makefile, Dockerfile.dev, .env.prod, CMakeLists.txt), else
// its extension unless that names no language; or none.
std::optional<std::string> file_name_language(std::string_view resource);
// The same, reading also the "#!" line of the file's text where the name
// leaves it open (vorn::syntax::language_for_file): a name without an
// extension, one whose extension is a version (pydoc3.11), or one whose
// extension names no language of scripts (update-rc.d).
std::optional<std::string> file_language(std::string_view resource, std::string_view text);
// The mode from the resource's extension; auto without one, except that a
// file whose whole name a code grammar lists is code.
RenderMode detect_mode(const std::optional<std::string>& resource);
// The media type of a content-type value: before ";", trimmed, lower-cased.
std::string mime_of(std::string_view content_type);
std::optional<RenderMode> content_type_mode(std::string_view content_type);
// The language for the media type of a fetched URL, or none.
std::optional<std::string_view> content_type_language(std::string_view content_type);

}  // namespace vorn_cli
