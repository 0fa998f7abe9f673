#pragma once
// Failure classes, exit statuses and the human and JSON reports.
//
// Every failure of a run ends in one class with a fixed exit status and is
// reported on standard error, as "vorn: {message}" or as one compact JSON
// line. Messages are cleaned (controls::shown) before they are written.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vorn_cli {

struct Cli;

enum class ExitClass : std::uint8_t { Success, Usage, Input, Data, Gate };

// "success", "usage", "input", "data", "gate".
std::string_view code_name(ExitClass cls);
// 0, 2, 3, 4, 5.
std::uint8_t exit_status(ExitClass cls);

enum class ReportFormat : std::uint8_t { Human, Json };

// Writes the report of a failure (JSON when `json`) and returns the class's
// exit status. Write failures are ignored.
std::uint8_t emit_error(bool json, ExitClass cls, std::string_view message);
// The report of a failure of a parsed run, in the record's report format.
std::uint8_t fail(const Cli& cli, ExitClass cls, std::string_view message);
// As fail; a human report outside a watch is followed by `detail` (lines that
// each end in a line feed, already inert for a terminal).
std::uint8_t fail_with_detail(const Cli& cli, ExitClass cls, std::string_view message, std::string_view detail);
// With `json`, the one-line success report; nothing otherwise.
void emit_success_report(bool json);
// The JSON switch of the words before any parsing (CommandWords::json_report,
// words.h): the last of `--machine-json`, `--report json` and `--report human`
// among the options wins.
bool wants_json_report(std::span<const std::string> words);

// The report lines themselves, for tests and for writers of their own.
std::string human_report(std::string_view message);
std::string json_error_report(ExitClass cls, std::string_view message);

}  // namespace vorn_cli
