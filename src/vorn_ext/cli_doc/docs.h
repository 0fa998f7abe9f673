// vorn_ext::cli_doc::docs: man pages and the Markdown command reference.
//
// Man pages are roff with the man macros: one page per command, or the page
// set of a command tree (the command and every visible subcommand at any
// depth, depth first), each with its file name. Without a date argument the
// title line's date comes from SOURCE_DATE_EPOCH (else it is empty); the
// current time is never used. The Markdown reference writes a command and its
// visible subcommands as one document, which `markdown_view` wraps in the
// engine's Markdown renderable. Everything here is a pure text builder; only
// the page set refuses input: a page name that could name another path.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/result.h"
#include "vorn_ext/cli_doc/spec.h"

namespace vorn::markdown {
class Markdown;
}

namespace vorn_ext::cli_doc::docs {

// ---- man pages

// The page of one command (command path `display_name`, no parent).
std::string to_man(const CommandSpec& spec, std::string_view section, const std::optional<std::string>& date);

// (file name, page) for the command and its visible subcommands, depth first.
// A page name holding "/", "\" or ".." (or empty, or starting with ".") is
// refused before any file is named after it: the error names the page.
vorn::Result<std::vector<std::pair<std::string, std::string>>, std::string> to_man_pages(
    const CommandSpec& spec, std::string_view section, const std::optional<std::string>& date);

// One page; `parent` is the command path of the page that lists this one.
std::string man_page(const CommandSpec& spec, std::string_view path, const std::optional<std::string>& parent,
                     std::string_view section, const std::optional<std::string>& date);

// The command path with every single space written "-".
std::string page_name(std::string_view path);

// Character escaping for roff text: controls dropped (tab and line breaks as a
// space), "-" as "\-", backslash as "\e", typographic quotes and dashes by
// name, other non-ASCII as "\[uXXXX]".
std::string roff_keep(std::string_view text);
// One line of text: trimmed, escaped, guarded by "\&" when it starts with "."
// or "'".
std::string roff(std::string_view text);
// A quoted macro argument.
std::string roff_arg(std::string_view text);
// The paragraphs of `text`, the macro written before every one but the first.
void roff_paragraphs_with(std::string& out, std::string_view text, std::string_view macro);
// A date text made safe for the title line.
std::string roff_date(std::string_view text);
// The title line's date: the argument when given, else SOURCE_DATE_EPOCH as a
// civil date (YYYY-MM-DD), else "" (before roff_date).
std::string man_date(const std::optional<std::string>& date);
// A day count since 1970-01-01 as "YYYY-MM-DD" (proleptic Gregorian).
std::string civil_date(long long days);

// ---- Markdown

// The reference document: the command at level 1, trailing white space
// removed, one final "\n".
std::string to_markdown(const CommandSpec& spec);
void markdown_command(std::string& out, const CommandSpec& spec, std::string_view path, std::size_t level);
// The reference for a terminal: its control and bidi characters shown as
// "\u{hex}" (detail::inert) before the engine's Markdown renderable reads it.
std::unique_ptr<vorn::markdown::Markdown> markdown_view(const CommandSpec& spec);
// The description cell of one argument.
std::string arg_description(const ArgSpec& arg);
// A code span of `text` whose backtick fence is longer than any backtick run
// inside it, padded with spaces when the text holds a backtick; the empty
// text, which no code span can hold, as two escaped backticks.
std::string code_span(std::string_view text);
// A help text as Markdown prose: its code spans and Markdown kept, but each
// "<" that would open an HTML tag (before a letter, "/", "!" or "?") outside
// a code span backslash-escaped, so that a placeholder such as <FILE> is shown
// and not dropped as unknown HTML; the backticks of a run that closes no code
// span and a final backslash are escaped too, so that the text cannot pair
// with or escape what a cell writes after it. Linear in the length.
std::string prose(std::string_view text);
// One table-safe line: trimmed, "|" escaped, paragraph breaks as
// "<br><br>", other line breaks as spaces.
std::string cell(std::string_view text);

}  // namespace vorn_ext::cli_doc::docs
