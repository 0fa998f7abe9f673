/*
 * Turns a failure's class and message into one report on standard error and an exit status. The
 * status is returned, never acted on here, so the caller has to pass it on. While a watch is
 * capturing, failures go to the watch and success reports are dropped.
 */
#include "vorn_cli/report.h"

#include <fmt/format.h>

#include "vorn/json.h"
#include "vorn_cli/controls.h"
#include "vorn_cli/options.h"
#include "vorn_cli/output.h"
#include "vorn_cli/resource.h"
#include "vorn_cli/watch_capture.h"
#include "vorn_cli/words.h"

namespace vorn_cli {

std::string_view code_name(ExitClass cls) {
  // A value outside the enumerators falls through to "usage", matching the 2 that exit_status
  // gives it.
  switch (cls) {
    case ExitClass::Success: return "success";
    case ExitClass::Usage: return "usage";
    case ExitClass::Input: return "input";
    case ExitClass::Data: return "data";
    case ExitClass::Gate: return "gate";
  }
  return "usage";
}

std::uint8_t exit_status(ExitClass cls) {
  switch (cls) {
    case ExitClass::Success: return 0;
    case ExitClass::Usage: return 2;
    case ExitClass::Input: return 3;
    case ExitClass::Data: return 4;
    case ExitClass::Gate: return 5;
  }
  return 2;
}

std::string human_report(std::string_view message) {
  // Masking runs before cleaning, so it sees the URL as the message spelled it.
  return fmt::format("vorn: {}\n", controls::shown(mask_url_credentials(message)));
}

std::string json_error_report(ExitClass cls, std::string_view message) {
  // The quoted text brings its own quotation marks, so the format adds none. An Input failure "x"
  // gives code "input", exit_code 3 and "x" in both message fields.
  const std::string quoted = vorn::json::quote_py(controls::shown(mask_url_credentials(message)), false);
  return fmt::format(R"({{"ok":false,"code":"{}","exit_code":{},"message":{},"error":{{"message":{}}}}})"
                     "\n",
                     code_name(cls), exit_status(cls), quoted, quoted);
}

std::uint8_t emit_error(bool json, ExitClass cls, std::string_view message) {
  write_stderr(json ? json_error_report(cls, message) : human_report(message));
  return exit_status(cls);
}

std::uint8_t fail(const Cli& cli, ExitClass cls, std::string_view message) {
  // A watch of several files shows the failure inside the file's own region.
  if (watch::capture_error(controls::shown(mask_url_credentials(message)))) return exit_status(cls);
  return emit_error(cli.report == ReportFormat::Json, cls, message);
}

std::uint8_t fail_with_detail(const Cli& cli, ExitClass cls, std::string_view message, std::string_view detail) {
  // Detail is dropped for JSON, whose report must stay one line, and during a capture, which takes
  // only the message.
  if (detail.empty() || cli.report == ReportFormat::Json || watch::capturing()) return fail(cli, cls, message);
  write_stderr(human_report(message) + std::string(detail));
  return exit_status(cls);
}

void emit_success_report(bool json) {
  if (json && !watch::capturing()) write_stderr(R"({"ok":true,"code":"success","exit_code":0,"result":{}})" "\n");
}

bool wants_json_report(std::span<const std::string> words) { return CommandWords(words).json_report(); }

}  // namespace vorn_cli
