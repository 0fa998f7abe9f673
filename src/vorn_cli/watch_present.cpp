/*
 * Renders watched resources for display, either on a cleared screen or as a stack of live regions.
 * For regions, a render runs inside a thread-local capture; the captured frame becomes body
 * segments, the body is cut to the region's share of rows under a titled rule, and the block goes
 * to the live coordinator. The first pass goes through the resources in index order, and nothing
 * is painted until the last has had its turn; later renders update their region in place. A
 * changed terminal size asks for a redraw of them all, and finishing prints the kept blocks as
 * ordinary output.
 */
#include "vorn_cli/watch_present.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn/control.h"
#include "vorn/rule.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn_cli/args.h"
#include "vorn_cli/controls.h"
#include "vorn_cli/output.h"
#include "vorn_cli/pipeline.h"
#include "vorn_cli/render_target.h"
#include "vorn_cli/report.h"
#include "vorn_cli/resource.h"
#include "vorn_cli/run_theme.h"
#include "vorn_cli/watch_capture.h"
#include "vorn_ext/sanitize.h"

namespace vorn_cli::watch {

namespace {

using vorn_ext::sanitize::sanitize_terminal_controls;

constexpr std::string_view RETRY = "watch will retry after the next change";

std::optional<vorn::Style> style_of(std::string_view text) {
  vorn::VornResult<vorn::Style> parsed = vorn::Style::parse(text);
  // A style that does not parse leaves the text unstyled instead of failing the render.
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

// A line without segments, or with only empty ones, counts as blank too.
bool blank(const vorn::Line& line) {
  return std::all_of(line.begin(), line.end(), [](const vorn::Segment& s) {
    return std::all_of(s.text.begin(), s.text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
  });
}

// A resource as its region's title shows it: URLs in it without their
// credentials, every control visible.
std::string shown_resource(const std::string& resource) {
  return controls::name(mask_url_credentials(resource));
}

// Why a watched resource is not read: a FIFO would wait for a writer, a
// device never end, and the watch would stop with them. None for a regular
// file, a folder, a missing file (the read says what is wrong) or a URL.
std::optional<std::string> not_watchable(const std::string& resource) {
  if (resource == "-" || is_url(resource)) return std::nullopt;
  const std::string path = fs_path(resource);
  struct stat st {};
  // c_str() ends at the first NUL, so such a path would have stat look at a different file. stat
  // follows symbolic links, so a link to a FIFO is judged as the FIFO it leads to.
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return std::nullopt;
  return fmt::format("cannot read {}: not a regular file", controls::name(resource));
}

// One render of a watched resource, refused when it is not a file to read.
std::uint8_t render_once(const Cli& cli, const std::string& resource) {
  Cli one = resource_cli(cli, resource);
  // The check comes before the run, since opening a FIFO for reading can already block. Its
  // refusal goes through the same failure path as other input errors, so a capture can hold it.
  if (std::optional<std::string> refused = not_watchable(resource)) return fail(one, ExitClass::Input, *refused);
  return run_once_with_fetch(std::move(one), std::nullopt);
}

}  // namespace

TerminalSize terminal_size() {
  struct winsize ws {};
  // A terminal may answer with zero columns or rows when it does not know its size; that counts as
  // no answer, so callers need not lay out for zero.
  if (::ioctl(1, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return std::nullopt;
  return std::pair<std::size_t, std::size_t>{ws.ws_col, ws.ws_row};
}

Cli resource_cli(const Cli& cli, const std::string& resource) {
  Cli one = cli;
  one.resource = resource;
  one.resources = {resource};
  // The copy describes a plain single run; with the flag left on it would still ask for a watch.
  one.watch = false;
  return one;
}

// ---- Viewport ----

void clear_screen() {
  const vorn::Console console = vorn::Console::create();
  console.clear();
  console.control(vorn::Control::home());
  std::fflush(stdout);
}

std::optional<RenderFailure> Viewport::render(const Cli& cli, std::size_t index) {
  clear_screen();
  const std::uint8_t status = render_once(cli, cli.resources[index]);
  if (status == 0) return std::nullopt;
  // The hint is written only when the watch goes on after a failure. The returned message stays
  // empty because the run has reported its own error by now.
  if (!cli.watch_exit_on_error) write_stderr(fmt::format("vorn: {}\n", RETRY));
  return RenderFailure{"", status};
}

// ---- Regions ----

std::unique_ptr<Regions> Regions::for_terminal(const Cli& cli) {
  vorn::ConsoleBuilder builder;
  builder.no_color = cli.no_color;
  // The theme is set only when the record carries styles of its own; otherwise the builder keeps
  // its default.
  if (!cli.theme_styles.empty() || !cli.theme_file_styles.empty()) builder.theme(cli_theme(cli));
  const vorn::Console console = builder.build();
  return std::make_unique<Regions>(cli, render_target::observed_target(console),
                                   std::make_unique<vorn_ext::live::StdoutWriter>(), &terminal_size);
}

// Members are initialised in declaration order, which this relies on twice: size_ calls the probe
// before probe_ moves it away, and target_ is ready before the coordinator is built from it.
Regions::Regions(const Cli& cli, vorn_ext::target::RenderTarget target, std::unique_ptr<vorn_ext::live::Writer> writer,
                 SizeProbe probe)
    : count_(cli.resources.size()),
      size_(probe()),
      target_(std::move(target)),
      coordinator_(std::make_unique<vorn_ext::live::LiveCoordinator>(target_, std::move(writer))),
      probe_(std::move(probe)),
      last_check_(Clock::now()),
      retry_hint_(!cli.watch_exit_on_error) {}

// One column stays free, as text reaching the last column can make a terminal wrap: a target of 80
// gives 79. The result is at least 1, also for a target width of 0.
std::size_t Regions::width() const { return target_.width > 1 ? target_.width - 1 : 1; }

std::vector<vorn::Segment> Regions::compose(const Frame& frame) const {
  std::vector<vorn::Segment> body;
  // An error replaces the body, so segments captured before the failure are not shown.
  if (frame.error) {
    body.emplace_back(fmt::format("vorn: {}", sanitize_terminal_controls(*frame.error)), style_of("bold red"));
    body.push_back(vorn::Segment::line());
    if (retry_hint_) {
      body.emplace_back(std::string(RETRY), style_of("dim"));
      body.push_back(vorn::Segment::line());
    }
    return body;
  }
  body.reserve(frame.segments.size());
  for (const vorn::Segment& s : frame.segments) {
    // Control segments are dropped because cursor movement inside a region would upset the
    // coordinator's layout; control characters within ordinary text are made visible or inert
    // instead.
    if (s.control) continue;
    vorn::Segment kept = s;
    if (vorn_ext::sanitize::has_terminal_controls(kept.text)) kept.text = sanitize_terminal_controls(kept.text);
    body.push_back(std::move(kept));
  }
  return body;
}

std::vector<vorn::Segment> Regions::header(const std::string& resource, std::size_t width) const {
  // The name is plain text: brackets and emoji codes in it stay as they are.
  const vorn::Rule rule = vorn::Rule::with_title_text(vorn::Text(shown_resource(resource)));
  // The width is changed on a copy, so the target used for later layout keeps the full terminal
  // width.
  vorn_ext::target::RenderTarget at = target_;
  at.width = width;
  std::vector<vorn::Segment> rendered = at.segments(rule);
  std::erase_if(rendered, [](const vorn::Segment& s) { return s.control; });
  // The rule's own line end goes; the block puts line breaks between lines.
  while (!rendered.empty() && rendered.back().text == "\n") rendered.pop_back();
  return rendered;
}

std::vector<vorn::Segment> Regions::block(const std::string& resource, std::vector<vorn::Segment> body) const {
  vorn::Lines lines = vorn::Segment::split_lines(body);
  while (!lines.empty() && blank(lines.back())) lines.pop_back();
  const std::size_t rows = target_.height > 0 ? target_.height - 1 : 0;
  // Each region gets an equal share of the rows, one row being kept free, and at least two: the
  // header and one more. With 25 rows and 3 resources, 24 / 3 gives 8, so up to 7 body lines fit
  // whole. A body of 10 lines shows 6 and then "… 4 more lines", which again makes 8 rows.
  const std::size_t per = std::max<std::size_t>(rows / std::max<std::size_t>(count_, 1), 2);
  std::size_t shown = lines.size();
  if (lines.size() > per - 1) shown = per - 2;
  std::vector<vorn::Segment> out = header(resource, width());
  for (std::size_t i = 0; i < shown; ++i) {
    out.push_back(vorn::Segment::line());
    for (vorn::Segment& s : lines[i]) out.push_back(std::move(s));
  }
  if (shown < lines.size()) {
    out.push_back(vorn::Segment::line());
    out.emplace_back(fmt::format("… {} more lines", lines.size() - shown), style_of("dim"));
  }
  return out;
}

std::optional<RenderFailure> Regions::render(const Cli& cli, std::size_t index) {
  const std::string& resource = cli.resources[index];
  auto [status, frame] =
      capture(width(), [&] { return render_once(cli, resource); });
  place(index, resource, block(resource, compose(frame)));
  if (status == 0 && !frame.error) return std::nullopt;
  // An error caught in the frame counts as a failure even when the run returned 0; the code
  // becomes 3 then, because a failure's code is never 0.
  return RenderFailure{frame.error.value_or(""), status == 0 ? std::uint8_t{3} : status};
}

void Regions::place(std::size_t index, const std::string& resource, std::vector<vorn::Segment> block) {
  if (regions_.size() < count_) {
    regions_.resize(count_);
    contents_.resize(count_);
  }
  if (index >= count_) return;
  const bool accepted = vorn_ext::live::validate(block).ok();
  // Below tried_ the region has had its first block, so this is an update; from tried_ on it is a
  // first placement.
  if (index < tried_) {
    // The region keeps showing its last accepted block when this one is refused.
    if (accepted) contents_[index] = block;
    if (regions_[index] && !coordinator_->finished()) {
      (void)coordinator_->update(*regions_[index], std::move(block));
      repaint();
    }
    return;
  }
  // A first block the coordinator refuses still gets its region, holding the
  // header alone, so every later region stays under its own file's header.
  std::vector<vorn::Segment> shown = accepted ? std::move(block) : header(resource, width());
  // A finished coordinator takes no region, but the content is still kept and the slot still
  // counted, so the first paint cannot wait forever.
  if (!coordinator_->finished()) {
    vorn_ext::live::LiveResult<vorn_ext::live::RegionId> id = coordinator_->add(shown);
    if (id) regions_[index] = std::move(id).value();
  }
  contents_[index] = std::move(shown);
  tried_ = std::max(tried_, index + 1);
  if (tried_ == count_) repaint();
}

void Regions::repaint() {
  if (!coordinator_->finished()) (void)coordinator_->refresh();
}

std::vector<std::size_t> Regions::tick_at(Instant now) {
  // The time is noted before measuring, so an unknown or unchanged size also waits a full interval
  // before the next probe.
  if (now - last_check_ < SIZE_CHECK) return {};
  last_check_ = now;
  const TerminalSize measured = probe_();
  if (!measured || measured->first == 0 || measured->second == 0 || measured == size_) return {};
  size_ = measured;
  target_.width = measured->first;
  target_.height = measured->second;
  if (!coordinator_->finished()) (void)coordinator_->resize(measured->first, measured->second);
  // Every block placed so far was wrapped and cut for the old size, so all of them are rendered
  // again, not merely repainted. Slots not yet tried are left to the first pass.
  std::vector<std::size_t> all(tried_);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  return all;
}

void Regions::finish() {
  for (std::optional<vorn_ext::live::RegionId>& id : regions_) {
    if (id && !coordinator_->finished()) (void)coordinator_->remove(*id);
    id.reset();
  }
  regions_.clear();
  // The live regions are removed first, so the blocks do not appear twice. Their contents are then
  // joined by single line breaks and printed before finish, since a finished coordinator is given
  // no more output.
  std::vector<vorn::Segment> joined;
  for (std::size_t i = 0; i < std::min(tried_, contents_.size()); ++i) {
    if (i > 0) joined.push_back(vorn::Segment::line());
    joined.insert(joined.end(), contents_[i].begin(), contents_[i].end());
  }
  if (!coordinator_->finished()) {
    (void)coordinator_->print(joined);
    (void)coordinator_->finish();
  }
  tried_ = 0;
}

}  // namespace vorn_cli::watch
