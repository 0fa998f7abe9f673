/*
 * Drives mounted components through repeated turns: start, render into one frame, paint, wait,
 * route the event, fire what is due. A turn may skip drawing while input is queued, but input and
 * ticks are still processed. Every event reaches a component through one delivery path, which also
 * flushes copied text and carries out a hand-off, whose exit code is delivered back the same way.
 * Mouse routing depends on the lines and slot offsets stored by the last completed frame, so these
 * must change together. A resize replaces the console, so a context must not be kept across one.
 */
#include "vorn_interact/event_loop.h"

#include <algorithm>
#include <cstdlib>

#include "vorn/console.h"
#include "vorn_ext/frame/graphics.h"
#include "vorn_interact/clipboard.h"

namespace vorn_interact::event_loop {
namespace {

// The automatic code maps to truecolor here; EventLoop::terminal replaces that with a detected
// system. Codes without a case of their own, COLOR_NONE among them, give no colour system.
std::optional<vorn::ColorSystem> colors_of(std::uint8_t code) {
  switch (code) {
    case COLOR_STANDARD: return vorn::ColorSystem::Standard;
    case COLOR_EIGHT_BIT: return vorn::ColorSystem::EightBit;
    case COLOR_TRUECOLOR: return vorn::ColorSystem::Truecolor;
    case COLOR_WINDOWS: return vorn::ColorSystem::Windows;
    case COLOR_AUTO: return vorn::ColorSystem::Truecolor;
    default: return std::nullopt;
  }
}

// Control segments take up no cells, so they are left out of the width compared with the paint
// width.
std::size_t cells_of(const vorn::Line& line) {
  std::size_t total = 0;
  for (const vorn::Segment& segment : line) {
    if (!segment.control) total += segment.cell_length();
  }
  return total;
}

std::string frame_text(const vorn::Lines& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) out += '\n';
    for (const vorn::Segment& segment : lines[i]) out += segment.text;
  }
  return out;
}

}  // namespace

LoopOptions LoopOptions::defaults() {
  LoopOptions options;
  const char* no_color = std::getenv("NO_COLOR");
  options.no_color = no_color != nullptr && *no_color != '\0';
  return options;
}

std::unique_ptr<vorn::Console> EventLoop::console(std::size_t width, std::size_t height,
                                                  std::optional<vorn::ColorSystem> color_system,
                                                  bool no_color) {
  vorn::ConsoleBuilder builder;
  builder.width = std::max<std::size_t>(1, width);
  builder.height = std::max<std::size_t>(1, height);
  builder.is_terminal = true;
  builder.color_system = color_system;
  builder.no_color = no_color;
  return std::make_unique<vorn::Console>(builder.build());
}

EventLoop::EventLoop(std::unique_ptr<Backend> backend, LoopOptions options)
    : EventLoop(std::move(backend), options, colors_of(options.color_system)) {}

EventLoop::EventLoop(std::unique_ptr<Backend> backend, LoopOptions options,
                     std::optional<vorn::ColorSystem> colors)
    : options_(options), colors_(colors), painter_(colors, options.no_color), backend_(std::move(backend)) {
  // The size comes from the member backend_, because the constructor parameter has already been
  // moved from.
  const auto [width, height] = backend_->size();
  width_ = width;
  height_ = height;
  console_ = console(width_, height_, colors_, options_.no_color);
}

// Defined here because the header only forward-declares vorn::Console, and destroying its
// unique_ptr needs the complete type.
EventLoop::~EventLoop() = default;

IoResult<std::unique_ptr<EventLoop>> EventLoop::terminal(session::SessionOptions mode, LoopOptions options) {
  auto session = session::Session::start(mode);
  if (!session.ok()) return vorn::err(std::move(session).error());
  std::optional<vorn::ColorSystem> colors = colors_of(options.color_system);
  if (options.color_system == COLOR_AUTO) {
    // Builds a throwaway console that is told it is a terminal, only to read back the colour
    // system it settles on.
    vorn::ConsoleBuilder builder;
    builder.is_terminal = true;
    colors = builder.build().color_system();
  }
  std::unique_ptr<Backend> backend = std::move(session).value();
  return std::unique_ptr<EventLoop>(new EventLoop(std::move(backend), options, colors));
}

void EventLoop::graphics(std::shared_ptr<vorn_ext::frame::graphics::PlacementSource> source) {
  painter_.set_graphics(std::move(source));
  painter_.forget_frame();
}

std::size_t EventLoop::paint_width() const { return std::max<std::size_t>(1, width_); }

// The height option can only lower the terminal height, and the result is at least 1: with 24
// rows, an option of 10 gives 10, 40 gives 24 and 0 gives 1.
std::size_t EventLoop::paint_height() const {
  std::size_t h = std::max<std::size_t>(1, height_);
  if (options_.height && *options_.height < h) h = std::max<std::size_t>(1, *options_.height);
  return h;
}

Context EventLoop::context() const { return Context{console_.get(), paint_width(), paint_height()}; }

void EventLoop::fire_due(Duration now) {
  for (std::size_t i = 0; i < timers_.size();) {
    Timer& timer = timers_[i];
    if (timer.deadline > now) {
      ++i;
      continue;
    }
    // The next deadline counts from now, not from the missed one, so a late loop does not fire a
    // burst to catch up: deadline 200, interval 100 and now 350 give 450, with one call.
    timer.deadline = now + timer.interval;
    if (timer.callback && timer.callback()) {
      ++i;
    } else {
      // The index stays put after an erase, because the next timer has moved into this position.
      // An empty callback is dropped like one that returns false.
      timers_.erase(timers_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

IoResult<vorn::Unit> EventLoop::run() {
  IoResult<vorn::Unit> result = vorn::Unit{};
  for (bool done = false; !done;) {
    result = turn(done);
    if (!result.ok()) break;
  }
  // The painter's closing output is written even after a failed turn. The turn's error takes
  // precedence over an error from this write.
  IoResult<vorn::Unit> finished = backend_->write(painter_.finish(options_.transient));
  if (!result.ok()) return result;
  return finished;
}

IoResult<vorn::Unit> EventLoop::turn(bool& done) {
  // This context points at the current console, which resized() replaces. It is used only for
  // start and render, before any event is dispatched; deliver() builds its own.
  const Context ctx = context();
  // This runs every turn, but Slot::start calls its component only the first time, so components
  // are started once.
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].slot->finished()) continue;
    if (auto command = slots_[i].slot->start(ctx)) {
      if (auto applied = apply(i, std::move(command)); !applied.ok()) return applied;
    }
  }
  const bool finished =
      std::all_of(slots_.begin(), slots_.end(), [](const Entry& e) { return e.slot->finished(); });
  // Input that has already arrived is handled before the next frame is
  // drawn, so keys typed at once cost one drawing (and one filtering of a
  // list), yet a flood of input still shows a frame every HURRY_LIMIT. The
  // limit counts from the first frame held back, not from the last one
  // drawn: the first key after a pause waits for the keys sent with it.
  bool hurry = false;
  // The first frame and the final frame are not held back. For other frames, input first held at
  // 1000 ms still delays drawing at 1099 ms, but no longer at 1100 ms.
  if (!finished && painted_ && backend_->input_waiting()) {
    const Duration now = backend_->elapsed();
    if (!held_since_) held_since_ = now;
    hurry = now - *held_since_ < HURRY_LIMIT;
  }
  if (!hurry) {
    held_since_.reset();
    // Render every slot into one frame.
    std::vector<std::size_t> offsets;
    vorn::Lines lines;
    paint::Cursor cursor;
    // Finished slots are rendered too, so their last view stays in the frame. The first view with
    // a cursor wins, and its row is shifted by the lines above: after a 3-line slot, cursor row 1
    // becomes frame row 4.
    for (Entry& entry : slots_) {
      offsets.push_back(lines.size());
      View view = entry.slot->render(ctx);
      if (!cursor && view.cursor) cursor = std::make_pair(lines.size() + view.cursor->first, view.cursor->second);
      for (vorn::Line& line : view.lines) lines.push_back(std::move(line));
    }
    // Halting here leaves before painting, so the frame just rendered is dropped and lines_ still
    // holds the previous one.
    if (halt_ && halt_()) {
      done = true;
      return vorn::Unit{};
    }
    const std::size_t width = paint_width();
    const std::size_t height = paint_height();
    // The cursor column must be translated while the line is still raw; the loop below replaces
    // the lines with their sanitized form.
    if (cursor && cursor->first < lines.size()) {
      const std::size_t s = paint::sanitized_column(lines[cursor->first], cursor->second);
      cursor->second = std::min(s, std::max(cursor->second, width - 1));
    }
    for (vorn::Line& line : lines) {
      line = paint::sanitize_line(line);
      if (cells_of(line) > width) line = vorn::Segment::adjust_line_length(line, width);
    }
    const std::string output = painter_.paint(cursor, lines, height);
    // The painter receives the whole frame first; only the stored lines are cut to the height. The
    // offsets are not cut, so a slot's range may run past lines_.
    if (lines.size() > height) lines.resize(height);
    if (!output.empty()) {
      backend_->painted(frame_text(lines));
      if (auto written = backend_->write(output); !written.ok()) return written;
    }
    slot_offsets_ = std::move(offsets);
    lines_ = std::move(lines);
    painted_ = true;
    // Leaves before the read below, which would otherwise wait for input that no component is left
    // to take.
    if (finished) {
      done = true;
      return vorn::Unit{};
    }
  }
  // The time-out: the earliest deadline of what is due.
  const Duration now = backend_->elapsed();
  std::optional<Duration> due;
  auto earliest = [&](Duration d) { due = due ? std::min(*due, d) : d; };
  for (const Entry& entry : slots_) {
    if (!entry.slot->finished() && entry.deadline) earliest(*entry.deadline);
  }
  for (const Timer& timer : timers_) earliest(timer.deadline);
  if (painter_.graphics()) {
    if (const auto change = painter_.graphics()->next_change()) earliest(now + *change);
  }
  std::optional<Duration> timeout;
  if (due) timeout = *due > now ? *due - now : Duration::zero();
  auto read = backend_->read(timeout);
  if (!read.ok()) return vorn::err(std::move(read).error());
  if (read.value()) {
    if (auto dispatched = dispatch(std::move(*read.value())); !dispatched.ok()) return dispatched;
  }
  // Due work is checked after every read, whether or not an event came, so steady input does not
  // starve timers and ticks.
  if (auto ticked = ticks(); !ticked.ok()) return ticked;
  if (halt_ && halt_()) done = true;
  return vorn::Unit{};
}

IoResult<vorn::Unit> EventLoop::ticks() {
  const Duration now = backend_->elapsed();
  fire_due(now);
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Entry& entry = slots_[i];
    if (entry.slot->finished() || !entry.deadline || *entry.deadline > now) continue;
    const auto delay = entry.slot->tick();
    // The new deadline is set before the Tick is delivered. When tick() gives no delay the
    // deadline is cleared, and nothing sets it again, so the component gets no further ticks.
    entry.deadline = delay ? std::optional<Duration>(now + *delay) : std::nullopt;
    if (auto delivered = deliver(i, event::Tick{}); !delivered.ok()) return delivered;
  }
  return vorn::Unit{};
}

IoResult<vorn::Unit> EventLoop::dispatch(event::Event event) {
  if (const auto* key = std::get_if<event::Key>(&event)) {
    // Shift and Alt are not looked at here, unlike for Ctrl+Z below. Slots that have already
    // finished keep their outcome, and the next turn draws the last frame and ends the run.
    if (key->code == event::KeyCode::Char && key->ctrl && key->character == U'c') {
      for (Entry& entry : slots_) entry.slot->interrupt();
      return vorn::Unit{};
    }
    // When the backend cannot suspend, Ctrl+Z falls through and reaches the first unfinished
    // component as an ordinary key.
    if (key->code == event::KeyCode::Char && key->ctrl && !key->shift && !key->alt && key->character == U'z' &&
        backend_->can_suspend()) {
      if (auto written = backend_->write(painter_.finish(false)); !written.ok()) return written;
      if (auto suspended = backend_->suspend(); !suspended.ok()) return suspended;
      painter_.reset();
      // The size is read again because the window may have changed while the program was stopped.
      const auto [columns, rows] = backend_->size();
      return resized(columns, rows);
    }
  }
  if (const auto* resize = std::get_if<event::Resize>(&event)) {
    if (backend_->take_resumed()) painter_.reset();
    return resized(resize->columns, resize->rows);
  }
  if (const auto* mouse = std::get_if<event::Mouse>(&event)) return route_mouse(*mouse);
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i].slot->finished()) return deliver(i, std::move(event));
  }
  return vorn::Unit{};
}

// The first screen row of the painted region, limited so that the region fits: with height 24, 10
// rows used and origin 20, the top is 14.
std::size_t EventLoop::region_top() const {
  if (backend_->alternate_screen()) return 0;
  const std::size_t h = paint_height();
  const std::size_t used = painter_.used();
  const std::size_t room = h > used ? h - used : 0;
  return std::min<std::size_t>(backend_->origin(), room);
}

// The half-open range of frame lines a slot occupies. The last slot ends at the stored line count,
// and before the first frame the range is empty.
std::pair<std::size_t, std::size_t> EventLoop::slot_range(std::size_t index) const {
  const std::size_t start = index < slot_offsets_.size() ? slot_offsets_[index] : 0;
  const std::size_t end = index + 1 < slot_offsets_.size() ? slot_offsets_[index + 1] : lines_.size();
  return {start, end};
}

IoResult<vorn::Unit> EventLoop::route_mouse(const event::Mouse& mouse) {
  using event::MouseKind;
  // A press captures its slot, so later drags and the release go there even when the pointer has
  // left it, as long as the slot is unfinished. A press that hits no slot clears the capture and
  // is dropped; other kinds fall back to the first unfinished slot.
  const bool alive = captured_ && capture_index_ < slots_.size() && !slots_[capture_index_].slot->finished();
  std::size_t top = region_top();
  const bool inside = mouse.row >= top;
  const std::size_t relative = inside ? mouse.row - top : 0;
  std::optional<std::size_t> hit;
  if (inside) {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].slot->finished()) continue;
      const auto [start, end] = slot_range(i);
      if (relative >= start && relative < end) {
        hit = i;
        break;
      }
    }
  }
  std::optional<std::size_t> first;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i].slot->finished()) {
      first = i;
      break;
    }
  }
  std::optional<std::size_t> target;
  switch (mouse.kind) {
    case MouseKind::Press:
      captured_ = hit.has_value();
      if (hit) capture_index_ = *hit;
      target = hit;
      break;
    case MouseKind::Release:
      target = hit ? hit : first;
      if (alive) target = capture_index_;
      captured_ = false;
      break;
    case MouseKind::Drag:
      target = hit ? hit : first;
      if (alive) target = capture_index_;
      break;
    default: target = hit ? hit : first; break;
  }
  if (!target) return vorn::Unit{};
  top = region_top();
  const bool below_top = mouse.row >= top;
  const std::size_t r = below_top ? mouse.row - top : 0;
  const auto [start, end] = slot_range(*target);
  if (mouse.kind == MouseKind::Press) {
    if (!below_top || r < start || r >= end) return vorn::Unit{};
    // The bound on r is needed because a slot's range can extend beyond the lines kept after the
    // height cut.
    if (mouse.button == event::MouseButton::Left && r < lines_.size()) {
      std::size_t cells = 0;
      for (const vorn::Segment& segment : lines_[r]) {
        if (segment.control) continue;
        cells += segment.cell_length();
        // Finds the segment covering the column: with widths 5 and 4 and column 6, the sum 5 is
        // not enough and 9 is, so the second segment is chosen. A link there replaces the mouse
        // event.
        if (cells > mouse.column) {
          const std::string* link = segment.style ? segment.style->link() : nullptr;
          if (link != nullptr && !link->empty()) return deliver(*target, event::Link{*link});
          break;
        }
      }
    }
  }
  event::Mouse delivered = mouse;
  // Rows are delivered relative to the slot, the column unchanged: top 14, slot start 3 and mouse
  // row 18 give row 1. A captured pointer above the slot gives row 0.
  const std::size_t row = (!below_top || r < start) ? 0 : r - start;
  delivered.row = static_cast<std::uint16_t>(std::min<std::size_t>(row, 65535));
  return deliver(*target, delivered);
}

IoResult<vorn::Unit> EventLoop::deliver(std::size_t index, event::Event event) {
  Context ctx = context();
  ctx.input_waiting = backend_->input_waiting();
  clipboard::open(backend_->clipboard());
  std::optional<Command> command = slots_[index].slot->handle(event, ctx);
  // Texts copied during handle() are sent to the backend before a returned command is applied, so
  // they go out ahead of a hand-off.
  for (const std::string& text : clipboard::close()) {
    if (auto copied = backend_->copy(text); !copied.ok()) return copied;
  }
  return apply(index, std::move(command));
}

// Closes the painted region, runs the command, then resets the painter, since the other program
// may have changed the screen. The Returned event may itself produce another command, in which
// case deliver() and apply() call each other until none is returned.
IoResult<vorn::Unit> EventLoop::apply(std::size_t index, std::optional<Command> command) {
  if (!command) return vorn::Unit{};
  if (auto written = backend_->write(painter_.finish(false)); !written.ok()) return written;
  auto code = backend_->handoff(*command);
  if (!code.ok()) return vorn::err(std::move(code).error());
  painter_.reset();
  return deliver(index, event::Returned{code.value()});
}

IoResult<vorn::Unit> EventLoop::resized(std::uint16_t columns, std::uint16_t rows) {
  // This comparison needs the old height_, so it must come before the new size is stored.
  if (backend_->alternate_screen()) painter_.rehome();
  else if (rows < height_) painter_.shrunk();
  width_ = columns;
  height_ = rows;
  const std::optional<vorn::ColorSystem> colors = console_->color_system();
  console_ = console(width_, height_, colors, options_.no_color);
  painter_.forget_frame();
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].slot->finished()) continue;
    if (auto delivered = deliver(i, event::Resize{columns, rows}); !delivered.ok()) return delivered;
  }
  return vorn::Unit{};
}

}  // namespace vorn_interact::event_loop
