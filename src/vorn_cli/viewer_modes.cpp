/*
 * Runs the viewer modes from reading the input to the exit status. run_viewer_mode picks the
 * branch; each one gets its input or a ready view and sends the result through emit_viewer, except
 * capture, which decorates and reports by itself. Failures go through fail with a class that
 * separates usage, input and data errors. The order of steps matters most for hex and capture:
 * what can be refused early is refused before anything is shown or captured, while a failed read
 * of a file range is known only after drawing.
 */
#include "vorn_cli/viewer_modes.h"

#include <fmt/format.h>

#include <algorithm>

#include "vorn/console.h"
#include "vorn_cli/args.h"
#include "vorn_cli/capture.h"
#include "vorn_cli/chart.h"
#include "vorn_cli/controls.h"
#include "vorn_cli/decorate.h"
#include "vorn_cli/deps.h"
#include "vorn_cli/options.h"
#include "vorn_cli/output.h"
#include "vorn_cli/report.h"
#include "vorn_cli/resource.h"
#include "vorn_cli/sources.h"
#include "vorn_cli/viewers.h"
#include "vorn_ext/redact.h"

namespace vorn_cli {

namespace {

// The default length of a hex dump and the fixed size of the unicode view's input.
constexpr std::uint64_t VIEWER_WINDOW = 64 * 1024;
// A dump of a regular file longer than this is read from the file as it is
// drawn, a window at a time, rather than held whole.
constexpr std::uint64_t HEX_HELD = 1024 * 1024;

std::uint8_t emit_viewer(const Cli& cli, const vorn::Console& console, const OutputSettings& output,
                         std::unique_ptr<vorn::Renderable> r) {
  std::optional<std::size_t> width;
  // Measured while `r` is still held here, since the next call takes ownership of it. The width
  // stays empty when the options do not ask for the content's width.
  if (uses_content_width(cli)) width = r->measure(console, console.options()).maximum;
  return decorate_and_emit(cli, console, output, std::move(r), width);
}

std::uint8_t run_hex(const Cli& cli, const vorn::Console& console, const OutputSettings& output) {
  const std::uint64_t offset = cli.viewer.offset.value_or(0);
  const std::uint64_t length = cli.viewer.length.value_or(VIEWER_WINDOW);
  vorn::Result<Window, std::string> window =
      read_window(cli.resource, cli.extensions.encoding, offset, length, HEX_HELD);
  if (!window) return fail(cli, ExitClass::Input, window.error());
  // `past_end` is set only for an offset beyond the input, and then holds the number of bytes the
  // message reports.
  if (window->past_end)
    return fail(cli, ExitClass::Input,
                fmt::format("offset {} lies past the end of {} ({} byte{})", offset, resource_name(cli.resource),
                            *window->past_end, *window->past_end == 1 ? "" : "s"));
  // A bad needle is refused before anything is shown.
  auto view = window->range ? viewers::hex(cli.viewer, window->range, offset)
                            : viewers::hex(cli.viewer, std::move(window->bytes), offset);
  if (!view) return fail(cli, ExitClass::Usage, view.error());
  // A --length above what one read holds is cut to that, and said so like the
  // default window.
  if (window->more && (!cli.viewer.length || length > RESOURCE_LIMIT))
    viewers::notice(resource_name(cli.resource), controls::size(std::min(length, RESOURCE_LIMIT)),
                    "use --offset and --length for the rest");
  // Drawing a file range reads it through the view, which shares the range with `window`. That is
  // why the range can be asked for its error only after this call, and why it was passed above
  // without being moved.
  const std::uint8_t status = emit_viewer(cli, console, output, std::move(view).value());
  // A read that failed while the dump was drawn ended it there.
  if (window->range && window->range->error())
    return fail(cli, ExitClass::Input, fmt::format("cannot read {}: {}", resource_name(cli.resource), *window->range->error()));
  return status;
}

std::uint8_t run_unicode(const Cli& cli, const vorn::Console& console, const OutputSettings& output) {
  vorn::Result<Window, std::string> window = read_window(cli.resource, cli.extensions.encoding, 0, VIEWER_WINDOW);
  if (!window) return fail(cli, ExitClass::Input, window.error());
  // The window starts at 0 and this mode passes no offset, so the hint asks for a shorter input
  // and not for other options.
  if (window->more) viewers::notice(resource_name(cli.resource), controls::size(VIEWER_WINDOW), "pass a shorter input");
  return emit_viewer(cli, console, output, viewers::unicode(cli.viewer, window->bytes));
}

std::uint8_t run_capture(const Cli& cli, const vorn::Console& console, const OutputSettings& output) {
  // Built before the capture so that a bad pattern is refused first. Success may still hold no
  // redactor, which is why it is tested again, and dereferenced twice, further down.
  auto redactor = viewers::capture_redactor(cli.viewer, cli.data.redact);
  if (!redactor) return fail(cli, ExitClass::Usage, redactor.error());
  const std::size_t run_width = cli.width ? static_cast<std::size_t>(*cli.width) : console.width();
  // Keeps 4 columns back from the run's width but never goes below 1: a width of 80 gives 76, and
  // a width of 3 gives 1.
  const std::size_t width = std::max<std::size_t>(run_width > 4 ? run_width - 4 : 1, 1);
  std::optional<viewers::CastFile> cast;
  if (cli.viewer.cast) {
    // Created ahead of the capture, so a file that cannot be made ends the run before there is any
    // output to lose.
    auto created = viewers::CastFile::create(fs_path(*cli.viewer.cast));
    if (!created) return fail(cli, ExitClass::Input, created.error());
    cast.emplace(std::move(created).value());
  }
  auto captured = viewers::capture(cli.resources, width);
  if (!captured) return fail(cli, ExitClass::Input, captured.error());
  viewers::Captured record = std::move(captured).value();
  // A capture that was stopped is reported but not treated as a failure: what was recorded up to
  // then is still shown.
  if (record.stopped) write_stderr(fmt::format("vorn: capture: {}\n", *record.stopped));
  // Redaction and sanitizing change the record itself and must come before both the cast and the
  // panel are made from it; otherwise either could show the text as it was captured.
  if (*redactor) record.redact(**redactor);
  if (cli.sanitize) record.sanitize();
  if (cast)
    if (std::optional<std::string> e = cast->commit(viewers::asciicast(record, width, console.height())))
      return fail(cli, ExitClass::Input, *e);
  const std::uint8_t status = record.exit_status();
  auto panel = viewers::capture_view(record);
  const std::size_t panel_width = panel->measure(console, console.options()).maximum;
  // A failure to write the panel outranks the captured status, which is returned only if this
  // gives 0.
  if (const std::uint8_t written = decorate_and_emit(cli, console, output, std::move(panel), panel_width, false))
    return written;
  if (status != 0) {
    // For a non-zero status, a report is written in the JSON format only.
    if (cli.report == ReportFormat::Json) write_stderr(viewers::capture_report(record) + "\n");
  } else {
    emit_success_report(cli.report == ReportFormat::Json);
  }
  return status;
}

}  // namespace

std::optional<std::uint8_t> run_viewer_mode(const Cli& cli, RenderMode mode, const vorn::Console& console,
                                            const OutputSettings& output) {
  switch (mode) {
    case RenderMode::Hex: return run_hex(cli, console, output);
    case RenderMode::Unicode: return run_unicode(cli, console, output);
    case RenderMode::Env: return emit_viewer(cli, console, output, viewers::env(cli.viewer, cli.resources));
    case RenderMode::Capture: return run_capture(cli, console, output);
    case RenderMode::Chart: {
      auto drawn = chart::chart(cli);
      if (!drawn) return fail(cli, drawn.error().cls, drawn.error().message);
      return emit_viewer(cli, console, output, std::move(drawn).value());
    }
    case RenderMode::Deps: {
      auto shown = sources::deps(cli);
      if (!shown) return fail(cli, shown.error().cls, shown.error().message);
      return emit_viewer(cli, console, output, std::move(shown).value());
    }
    case RenderMode::Schema: {
      auto shown = sources::schema(cli.resources, cli.extensions.encoding);
      if (!shown) {
        const sources::SchemaFailure& f = shown.error();
        // The failure carries a number and not a class: 2 becomes Usage, 3 becomes Input and every
        // other number becomes Data.
        const ExitClass cls = f.status == 2 ? ExitClass::Usage : f.status == 3 ? ExitClass::Input : ExitClass::Data;
        return fail(cli, cls, f.message);
      }
      return emit_viewer(cli, console, output, std::move(shown).value());
    }
    // None means that the mode is not handled here, which differs from a status of 0 for a run
    // that succeeded.
    default: return std::nullopt;
  }
}

}  // namespace vorn_cli
