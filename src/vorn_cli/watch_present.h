#pragma once
// How a watch puts its files on the screen.
//
// Viewport (one file) clears the screen and renders the file again as a plain
// run would. Regions (several files) keeps one live region per file, a rule
// with the file's name over its rendering, and redraws only the region of the
// file that changed; the renderings are captured per thread (watch_capture.h)
// and cut to a share of the screen's height. When the watch ends the last
// state of every file stays on the screen as ordinary lines.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorn/segment.h"
#include "vorn_cli/options.h"
#include "vorn_cli/watch.h"
#include "vorn_ext/live.h"
#include "vorn_ext/target.h"

namespace vorn_cli::watch {

struct Frame;

struct RenderFailure {
  // May be empty: the failure was reported already.
  std::string message;
  // Never 0.
  std::uint8_t code = 3;
};

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Draws the resource `index` again.
  virtual std::optional<RenderFailure> render(const Cli& cli, std::size_t index) = 0;
  // Indices the loop must draw again whatever their fingerprints say.
  virtual std::vector<std::size_t> tick() = 0;
  // How soon tick wants calling; none for never.
  virtual std::optional<Clock::duration> tick_interval() const = 0;
  // Leaves the screen in its final state; called once, as the watch ends.
  virtual void finish() = 0;
};

// The record for rendering one resource once: that resource alone, watch off.
Cli resource_cli(const Cli& cli, const std::string& resource);

class Viewport final : public Presenter {
 public:
  std::optional<RenderFailure> render(const Cli& cli, std::size_t index) override;
  std::vector<std::size_t> tick() override { return {}; }
  std::optional<Clock::duration> tick_interval() const override { return std::nullopt; }
  void finish() override {}
};

// Columns and rows of the terminal, or none.
using TerminalSize = std::optional<std::pair<std::size_t, std::size_t>>;
using SizeProbe = std::function<TerminalSize()>;

class Regions final : public Presenter {
 public:
  static constexpr std::chrono::milliseconds SIZE_CHECK{250};

  // Regions on the terminal of standard output, as the record's console
  // observes it.
  static std::unique_ptr<Regions> for_terminal(const Cli& cli);
  // Regions drawn on `target` through `writer`, the terminal size read with
  // `probe` (its first answer now).
  Regions(const Cli& cli, vorn_ext::target::RenderTarget target, std::unique_ptr<vorn_ext::live::Writer> writer,
          SizeProbe probe);

  std::optional<RenderFailure> render(const Cli& cli, std::size_t index) override;
  std::vector<std::size_t> tick() override { return tick_at(Clock::now()); }
  std::optional<Clock::duration> tick_interval() const override { return SIZE_CHECK; }
  void finish() override;

  std::vector<std::size_t> tick_at(Instant now);
  // The rendering of a frame as region lines (the error, or the segments with
  // controls made inert).
  std::vector<vorn::Segment> compose(const Frame& frame) const;
  // The rule over a resource's region, at width `width`.
  std::vector<vorn::Segment> header(const std::string& resource, std::size_t width) const;
  // The region block of one resource from its body.
  std::vector<vorn::Segment> block(const std::string& resource, std::vector<vorn::Segment> body) const;

  // Puts the block into the region of `index` and repaints (the first paint
  // waits until every resource has its region).
  void place(std::size_t index, const std::string& resource, std::vector<vorn::Segment> block);

  const vorn_ext::live::LiveCoordinator& coordinator() const { return *coordinator_; }
  const vorn_ext::target::RenderTarget& target() const { return target_; }

 private:
  void repaint();
  std::size_t width() const;

  std::size_t count_;
  TerminalSize size_;
  vorn_ext::target::RenderTarget target_;
  std::unique_ptr<vorn_ext::live::LiveCoordinator> coordinator_;
  // One slot per resource in resource order; empty only where the coordinator
  // took no region at all (it had finished).
  std::vector<std::optional<vorn_ext::live::RegionId>> regions_;
  // What each region shows.
  std::vector<std::vector<vorn::Segment>> contents_;
  // How many slots have been given a region (or tried to): the first paint
  // waits for all of them.
  std::size_t tried_ = 0;
  SizeProbe probe_;
  Instant last_check_;
  bool retry_hint_;
};

// Clears a terminal on standard output and homes its cursor, through a fresh
// console (nothing when standard output is no terminal).
void clear_screen();

// The terminal size of standard output, none when unknown or zero.
TerminalSize terminal_size();

}  // namespace vorn_cli::watch
