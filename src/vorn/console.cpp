/*
 * Renders objects into styled segments and sends them out as terminal text. A builder settles each
 * option from explicit values, the environment or defaults; the console then renders, and the
 * result goes either to the calling thread's innermost capture buffer or, encoded with escape
 * sequences, to standard output. Captures are kept per thread behind one lock of the console,
 * while output shares a process-wide lock. The encoder caches the sequences of styles it has met,
 * so one encoder serves a whole render. Text building parses markup and emoji first, highlights
 * the plain result, then puts the markup's spans back.
 */
#include "vorn/console.h"
#include "vorn/verbatim.h"
#include "vorn/terminal_colors.h"

#include <errno.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vorn/align.h"
#include "vorn/cells.h"
#include "vorn/highlighter.h"
#include "vorn/markup.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"

namespace vorn {

// ---------------------------------------------------------------------------
// Options

ConsoleOptions ConsoleOptions::update_width(std::size_t width) const {
  ConsoleOptions copy = *this;
  copy.min_width = width;
  copy.max_width = width;
  return copy;
}

ConsoleOptions ConsoleOptions::update_dimensions(std::size_t width, std::size_t height) const {
  ConsoleOptions copy = *this;
  copy.min_width = width;
  copy.max_width = width;
  copy.height = height;
  copy.max_height = height;
  return copy;
}

bool ConsoleOptions::ascii_only() const {
  // Looks only at the first three letters, in either case: utf-8 and UTF-16 count as Unicode,
  // while ascii, an empty name or anything shorter than three characters counts as ASCII.
  if (encoding.size() < 3) return true;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return !(lower(encoding[0]) == 'u' && lower(encoding[1]) == 't' && lower(encoding[2]) == 'f');
}

// ---------------------------------------------------------------------------
// Clock and environment

double default_clock() {
  using std::chrono::steady_clock;
  // The first call fixes the origin, so times count from then and not from process start. Being a
  // steady clock, it does not jump back when the system time is changed.
  static const steady_clock::time_point start = steady_clock::now();
  const auto elapsed = steady_clock::now() - start;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  return static_cast<double>(ns / 1000000000) + static_cast<double>(ns % 1000000000) / 1e9;
}

BuildEnvironment BuildEnvironment::process() {
  BuildEnvironment env;
  env.getenv = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  env.stdout_is_terminal = [] { return ::isatty(1) == 1; };
  env.window_size = []() -> std::optional<ConsoleSize> {
    struct winsize ws {};
    if (::ioctl(1, TIOCGWINSZ, &ws) != 0) return std::nullopt;
    return ConsoleSize{ws.ws_col, ws.ws_row};
  };
  return env;
}

namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The variable through the environment's hook; an environment without one
// has nothing set.
std::optional<std::string> read_variable(const BuildEnvironment& env, const char* name) {
  if (!env.getenv) return std::nullopt;
  return env.getenv(name);
}

std::optional<ColorSystem> detect_color_system(const BuildEnvironment& env, bool is_terminal) {
  // The order decides: output that is no terminal gets no colour whatever the variables say, and a
  // TERM of dumb or unknown wins over COLORTERM. Only then is the shared rule asked, and a
  // terminal it says nothing about gets the 16 standard colours.
  if (!is_terminal) return std::nullopt;
  const std::optional<std::string> term = read_variable(env, "TERM");
  if (term && utf8::is_valid(*term)) {
    // Lower-casing only matters for the ASCII letters of the two names.
    const std::string lower = ascii_lower(*term);
    if (lower == "dumb" || lower == "unknown") return std::nullopt;
  }
  // The rule the capability report shares: COLORTERM, then the terminals
  // known to show 24-bit colour, then "256" in TERM.
  if (const std::optional<TerminalColors> said = terminal_colors(env.getenv)) return said->system;
  return ColorSystem::Standard;
}

std::size_t detect_dimension(const BuildEnvironment& env, const char* variable, bool want_width,
                             std::size_t fallback) {
  // Falls through on anything unusable: with COLUMNS set to abc or 0 the window size is asked, and
  // a window reporting 0 gives the fallback, 80 for the width and 25 for the height.
  if (std::optional<std::string> value = read_variable(env, variable)) {
    if (std::optional<std::size_t> n = console::parse_dimension(*value)) return *n;
  }
  if (env.window_size) {
    if (std::optional<ConsoleSize> size = env.window_size()) {
      const std::size_t n = want_width ? size->width : size->height;
      if (n != 0) return n;
    }
  }
  return fallback;
}

// The process-wide lock of standard output: one write per print.
std::mutex& stdout_mutex() {
  static std::mutex mutex;
  return mutex;
}

// A write may accept only part of the text, so the loop goes on from where it stopped; an
// interrupted call is repeated. Any other failure drops the rest without telling the caller.
void write_all(int fd, std::string_view text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // write errors are ignored
    }
    if (n == 0) return;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

void write_stdout(std::string_view text) {
  if (text.empty()) return;
  std::lock_guard<std::mutex> lock(stdout_mutex());
  // Anything the process left in the stdio buffer goes first, keeping order.
  std::fflush(stdout);
  write_all(1, text);
}

std::string u128_to_string(unsigned __int128 value) {
  char buf[48];
  // Digits are made from the lowest up, so the buffer is filled from its end. The largest 128-bit
  // value has 39 digits, which fit in 48, and the do loop still writes one digit for 0.
  std::size_t i = sizeof buf;
  do {
    buf[--i] = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  return std::string(buf + i, sizeof buf - i);
}

}  // namespace

namespace console {

std::optional<std::size_t> parse_dimension(std::string_view value) {
  const std::string_view trimmed = utf8::trim_unicode_space(value);
  std::size_t i = 0;
  if (i < trimmed.size() && trimmed[i] == '+') ++i;
  if (i == trimmed.size()) return std::nullopt;
  std::uint64_t n = 0;
  for (; i < trimmed.size(); ++i) {
    const char c = trimmed[i];
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since n * 10 + digit could otherwise wrap to a small number that
    // looks valid.
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  if (n == 0 || n > MAX_DIMENSION) return std::nullopt;
  return static_cast<std::size_t>(n);
}

std::uint64_t current_thread_id() {
  // Ids are handed out at a thread's first call and not used again, so a capture left by an ended
  // thread cannot be taken over by a new one. Only uniqueness matters, hence the relaxed order.
  static std::atomic<std::uint64_t> next{1};
  thread_local const std::uint64_t id = next.fetch_add(1, std::memory_order_relaxed);
  return id;
}

}  // namespace console

// ---------------------------------------------------------------------------
// Builder

ConsoleBuilder& ConsoleBuilder::theme(Theme theme) {
  theme_ = std::make_shared<const Theme>(std::move(theme));
  return *this;
}

ConsoleBuilder& ConsoleBuilder::theme(std::shared_ptr<const Theme> theme) {
  theme_ = std::move(theme);
  return *this;
}

Console ConsoleBuilder::build() const { return build_with(BuildEnvironment::process()); }

Console ConsoleBuilder::build_with(const BuildEnvironment& env) const {
  Console c;
  c.is_terminal_ = is_terminal ? *is_terminal
                               : (env.stdout_is_terminal ? env.stdout_is_terminal() : false);
  if (no_color) {
    c.no_color_ = *no_color;
  } else {
    // NO_COLOR counts only when it is set and not empty. It leaves the colour system in place, so
    // bold and other attributes are still written and only the colours are dropped, later in the
    // encoder.
    const std::optional<std::string> value = read_variable(env, "NO_COLOR");
    c.no_color_ = value && !value->empty();
  }
  c.color_system_ = color_system ? *color_system : detect_color_system(env, c.is_terminal_);
  c.width_ = width ? *width : detect_dimension(env, "COLUMNS", true, 80);
  c.height_ = height ? *height : detect_dimension(env, "LINES", false, 25);
  c.clock_ = clock ? *clock : Clock(&default_clock);
  c.emoji_ = emoji.value_or(true);
  c.highlight_ = highlight.value_or(true);
  c.safe_box_ = safe_box.value_or(true);
  c.markup_ = markup.value_or(true);
  c.legacy_windows_ = legacy_windows.value_or(false);
  c.ascii_only_ = ascii_only.value_or(false);
  // The stack starts with exactly one theme, which pop_theme never removes. For the default, the
  // pointer is built on an empty one and so owns nothing; destroying the console leaves the shared
  // theme alone.
  if (theme_) {
    c.theme_stack_.push_back(theme_);
  } else {
    // The shared default theme lives for the whole process.
    c.theme_stack_.push_back(
        std::shared_ptr<const Theme>(std::shared_ptr<const Theme>(), &Theme::default_shared()));
  }
  c.tab_size_ = tab_size.value_or(8);
  c.emoji_variant_ = emoji_variant;
  c.width_profile_ = width_profile;
  return c;
}

// ---------------------------------------------------------------------------
// Console

struct Console::CaptureState {
  // Kept behind a unique_ptr: a mutex cannot be moved, yet a Console must be movable. Const
  // methods can still lock it through the pointer.
  std::mutex mutex;
  CaptureMap map;
};

Console::Console() : captures_(std::make_unique<CaptureState>()) {}
Console::Console(Console&&) noexcept = default;
Console& Console::operator=(Console&&) noexcept = default;
Console::~Console() = default;

Console Console::create() { return ConsoleBuilder{}.build(); }

const Style& Console::base_style() const {
  static const Style null_style;
  return null_style;
}

ConsoleOptions Console::options() const {
  ConsoleOptions o;
  o.size = {width_, height_};
  o.legacy_windows = legacy_windows_;
  o.min_width = 1;
  o.max_width = width_;
  o.is_terminal = is_terminal_;
  o.encoding = ascii_only_ ? "ascii" : "utf-8";
  o.max_height = height_;
  return o;
}

// ---- Rendering ----

std::vector<Segment> Console::render(const Renderable& renderable) const {
  if (width_ == 0) return {};
  const cells::ProfileScope widths(width_profile_);
  return renderable.vorn_render(*this, options());
}

std::vector<Segment> Console::render(const Renderable& renderable,
                                     const ConsoleOptions& options) const {
  if (options.max_width == 0) return {};
  const cells::ProfileScope widths(width_profile_);
  return renderable.vorn_render(*this, options);
}

std::vector<Segment> Console::render_segments(const Renderable& renderable) const {
  return render_segments_with(renderable, options());
}

std::vector<Segment> Console::render_segments_with(const Renderable& renderable,
                                                   const ConsoleOptions& options) const {
  SegmentCollector collected;
  render_segments_stream(renderable, options, collected);
  return collected.take();
}

void Console::render_segments_stream(const Renderable& renderable, const ConsoleOptions& given,
                                     SegmentSink& sink) const {
  // Decides how to draw in three steps: find out whether the object is a plain text, skip blank
  // aligned text, then let it draw into a cropper that is given the console's width even when the
  // options are wider. The width profile must be in force before the first measuring below.
  const cells::ProfileScope widths(width_profile_);
  ConsoleOptions opts = given;
  const bool aligned = opts.justify == Justify::Left || opts.justify == Justify::Center ||
                       opts.justify == Justify::Right;
  std::optional<TextRenderable> text;
  const Renderable* target = &renderable;
  // A text whose printed form is itself (nothing of its own to give up but a
  // tab size that comes to the console's) is drawn where it is, not copied.
  const auto* as_is = dynamic_cast<const TextRenderable*>(&renderable);
  if (as_is) {
    const Text& t = as_is->text();
    const auto tabs = [](std::size_t size) { return size == 0 ? std::size_t{8} : size; };
    if (!(t.style() == StyleType()) || t.no_wrap() || t.overflow() || t.justify() ||
        (t.tab_size() && tabs(*t.tab_size()) != tabs(tab_size())))
      as_is = nullptr;
  }
  std::optional<Text> printed;
  if (!as_is) printed = renderable.printed_text();
  if (as_is || printed) {
    if (aligned) {
      std::size_t widest = 0;
      for (std::string_view line : text::python_splitlines(as_is ? as_is->text().plain() : printed->plain())) {
        widest = std::max(widest, cells::cell_len(line));
      }
      // An aligned text without any visible cell produces no segments at all, so print_with adds
      // no line end for it either.
      if (widest == 0) return;
    }
    if (printed) {
      // From here target points into this local copy, which therefore has to live until the
      // cropper has finished.
      text.emplace(std::move(*printed));
      target = &*text;
    }
  }
  const bool printed_form = as_is != nullptr || text.has_value();

  LineCropper cropper(width_, sink);
  switch (opts.justify) {
    case Justify::Default:
      if (target->fit_to_measurement()) {
        const Measurement m = target->measure(*this, opts);
        // The measured maximum narrows the space so that such an object is not stretched to the
        // full width: offered 80 and measured 30, it draws at 30. The floor of 1 keeps a measure
        // of 0 from leaving no width.
        opts.max_width = std::max<std::size_t>(std::min(opts.max_width, m.maximum), 1);
        target->vorn_render_stream(*this, opts, cropper);
      } else if (opts.max_width != 0) {
        target->vorn_render_stream(*this, opts, cropper);
      }
      break;
    case Justify::Left:
    case Justify::Center:
    case Justify::Right:
      if (opts.max_width == 0) break;
      if (printed_form) {
        target->vorn_render_stream(*this, opts, cropper);
      } else {
        AlignSpec spec;
        spec.align = opts.justify == Justify::Left     ? HorizontalAlign::Left
                     : opts.justify == Justify::Center ? HorizontalAlign::Center
                                                       : HorizontalAlign::Right;
        spec.pad = true;
        std::vector<Segment> out = spec.render(*target, *this, opts);
        cropper.write(out);
      }
      break;
    case Justify::Full:
      if (opts.max_width != 0) target->vorn_render_stream(*this, opts, cropper);
      break;
  }
  cropper.finish();
}

Lines Console::render_lines(const Renderable& renderable, const ConsoleOptions& options,
                            bool pad) const {
  return render_lines_styled(renderable, options, std::nullopt, pad);
}

Lines Console::render_lines_styled(const Renderable& renderable, const ConsoleOptions& options,
                                   const std::optional<Style>& style, bool pad) const {
  const cells::ProfileScope widths(width_profile_);
  std::vector<Segment> segments;
  if (options.max_width != 0) segments = renderable.vorn_render(*this, options);
  if (style && !style->is_null()) segments = Segment::apply_style(segments, *style);
  // Segments no line takes (empty texts, empty controls) are left as they
  // were, which is all that is asked of them below.
  Lines lines = Segment::split_lines(std::move(segments));
  // Tells a render of empty texts, which counts as one blank line, from a render of nothing, which
  // stays without lines.
  if (lines.empty() && !segments.empty() &&
      std::all_of(segments.begin(), segments.end(),
                  [](const Segment& s) { return !s.control && s.text.empty(); })) {
    lines.emplace_back();
  }
  if (pad) {
    for (Line& line : lines) Segment::fit_line(line, options.max_width, style);
  }
  // Applied after padding, so added lines have to be padded here: at height 5, three lines gain
  // two blank ones, filled with styled spaces only when pad is set, and seven lose their last two.
  if (options.height) {
    const std::size_t h = *options.height;
    if (lines.size() > h) lines.resize(h);
    while (lines.size() < h) {
      Line blank;
      if (pad) blank.emplace_back(std::string(options.max_width, ' '), style);
      lines.push_back(std::move(blank));
    }
  }
  return lines;
}

// ---- Printing ----

void EncodingSink::write(std::span<Segment> segments) {
  count_ += segments.size();
  encoder_.append(out_, segments);
}

void EncodingSink::write_runs(bool newline, std::string_view text, std::span<const StyledRun> runs,
                              std::size_t) {
  count_ += runs.size() + (newline ? 1 : 0);
  encoder_.append_runs(out_, newline, text, runs);
}

void Console::print(const Renderable& renderable) const { print_with(renderable, options()); }

void Console::print_with(const Renderable& renderable, const ConsoleOptions& options) const {
  if (capturing()) {
    emit_end(render_segments_with(renderable, options), true);
    return;
  }
  // Only the output text is held, never the whole render; still one write.
  std::string out;
  EncodingSink sink(*this, out);
  render_segments_stream(renderable, options, sink);
  if (!sink.wrote()) return;
  out.push_back('\n');
  write_stdout(out);
}

void Console::print_str(std::string_view text) const {
  const TextRenderable renderable(build_text(text));
  print(renderable);
}

void Console::print_justified(std::string_view text, Justify justify) const {
  const cells::ProfileScope widths(width_profile_);
  const Text built = build_text(text);
  ConsoleOptions opts = options();
  opts.justify = justify;
  emit_end(text_render::render(built, *this, opts), true);
}

void Console::emit_end(std::vector<Segment> segments, bool newline) const {
  if (segments.empty()) return;
  {
    // The lock covers only the append to the buffer and is given up by the closing brace before
    // the text is written, so slow output does not hold up other threads' captures.
    CaptureLock lock = lock_captures();
    if (std::vector<Segment>* buffer = current_capture(lock)) {
      if (buffer->empty()) {
        *buffer = std::move(segments);
      } else {
        buffer->insert(buffer->end(), std::make_move_iterator(segments.begin()),
                       std::make_move_iterator(segments.end()));
      }
      if (newline) buffer->push_back(Segment::line());
      return;
    }
  }
  std::string out = segments_to_string(segments);
  if (newline) out.push_back('\n');
  write_stdout(out);
}

// ---- Control output ----

void Console::control(const Segment& segment) const {
  // Checked before the capture, so a console without a terminal records no control codes either.
  if (!is_terminal_) return;
  {
    CaptureLock lock = lock_captures();
    if (std::vector<Segment>* buffer = current_capture(lock)) {
      if (!segment.text.empty()) buffer->push_back(Segment::make_control(segment.text));
      return;
    }
  }
  write_stdout(segment.text);
}

void Console::clear() const { control(Control::clear()); }

// ---- Themes ----

void Console::push_theme(Theme theme, bool inherit) {
  if (inherit) {
    // Extends a copy, so the theme below stays as it was and popping brings it back.
    auto merged = std::make_shared<Theme>(this->theme());
    merged->extend_from(theme);
    theme_stack_.push_back(std::move(merged));
  } else {
    theme_stack_.push_back(std::make_shared<const Theme>(std::move(theme)));
  }
}

void Console::pop_theme() {
  if (theme_stack_.size() > 1) theme_stack_.pop_back();
}

ThemeContext Console::use_theme(Theme theme) {
  // The returned context pops whatever theme is on top when it ends, so nested contexts have to
  // end in reverse order, and the console must outlive them.
  push_theme(std::move(theme), true);
  return ThemeContext(*this);
}

ThemeContext::~ThemeContext() {
  if (console_ != nullptr) console_->pop_theme();
}

VornResult<Style> Console::get_style(const StyleType& style) const {
  return theme().get_style(style);
}

// ---- Highlighters, environment, clock ----

void LockedHighlighter::highlight(Text& text) const {
  if (!inner_) return;
  // Several threads may print through one console; the lock lets one at a time into the wrapped
  // highlighter.
  std::lock_guard<std::mutex> lock(mutex_);
  inner_->highlight(text);
}

void Console::add_highlighter(std::unique_ptr<Highlighter> highlighter) {
  if (!highlighter) return;
  highlighters_.push_back(std::make_shared<const LockedHighlighter>(std::move(highlighter)));
}

void Console::set_code_highlighting(std::optional<CodeHighlighting> highlighting) {
  code_highlighting_ = std::move(highlighting);
}

void Console::set_render_environment(std::shared_ptr<const RenderEnvironment> environment) {
  render_environment_ = std::move(environment);
}

double Console::get_time() const { return clock_ ? clock_() : default_clock(); }

// ---- ScreenUpdate ----

std::vector<Segment> ScreenUpdate::vorn_render(const Console&, const ConsoleOptions&) const {
  std::vector<Segment> out;
  std::size_t total = lines.size();
  for (const Line& line : lines) total += line.size();
  out.reserve(total);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Terminal positions start at 1, so with y 4 and x 10 the third line goes to row 7, column 11.
    // The 128-bit sums keep very large offsets from wrapping round to small ones.
    const unsigned __int128 row = static_cast<unsigned __int128>(y) + i + 1;
    const unsigned __int128 column = static_cast<unsigned __int128>(x) + 1;
    out.push_back(
        Segment::make_control("\x1b[" + u128_to_string(row) + ";" + u128_to_string(column) + "H"));
    out.insert(out.end(), lines[i].begin(), lines[i].end());
  }
  return out;
}

// ---- Terminal output ----

std::string Console::segments_to_string(std::span<const Segment> segments) const {
  std::string out;
  std::size_t estimate = 0;
  for (const Segment& s : segments) estimate += s.text.size();
  out.reserve(color_system_ ? estimate + segments.size() * 12 : estimate);
  OutputEncoder(*this).append(out, segments);
  return out;
}

bool prints_verbatim(std::string_view text, std::size_t width, bool markup, bool emoji) {
  // The byte count can stand for the width because the next test admits only printable ASCII, one
  // cell each. An emoji code needs two colons, so a:b passes and a:b:c does not. The tests look
  // only for the characters such syntax needs, so some ordinary text is refused as well.
  if (width == 0 || text.size() > width) return false;
  if (!utf8::printable_ascii(text)) return false;
  if (markup && text.find('[') != std::string_view::npos) return false;
  if (!emoji) return true;
  const std::size_t colon = text.find(':');
  return colon == std::string_view::npos || text.find(':', colon + 1) == std::string_view::npos;
}

// Callers must have checked that there is a colour system, since it is dereferenced below. The
// reference points into the cache and lasts only until the next call, which may grow the cache or
// overwrite the entry; recent_at therefore copies what it keeps.
const Style::Affixes& OutputEncoder::affixes(const Style& style) {
  // Styles made of the same parts (copies, and styles combined from the same
  // ones) are found by comparing addresses; only then are values compared.
  for (std::size_t i = 0; i < cache_.size(); ++i) {
    if (cache_[i].style.same_parts(style)) {
      last_ = i;
      return cache_[i].affixes;
    }
  }
  if (last_ < cache_.size() && cache_[last_].style == style) return cache_[last_].affixes;
  for (std::size_t i = 0; i < cache_.size(); ++i) {
    if (cache_[i].style == style) {
      last_ = i;
      return cache_[i].affixes;
    }
  }
  // Under no_color the colours are dropped before the sequences are made.
  const bool strip = console_->no_color() && (style.color() != nullptr || style.bgcolor() != nullptr);
  Entry entry{style, (strip ? style.without_color() : style).render_affixes(*console_->color_system())};
  constexpr std::size_t CAPACITY = 32;
  if (cache_.size() < CAPACITY) {
    cache_.push_back(std::move(entry));
    last_ = cache_.size() - 1;
  } else {
    // A full cache is replaced in turn, slot after slot and back to 0 after 31, without regard to
    // how often an entry was used.
    last_ = next_;
    cache_[last_] = std::move(entry);
    next_ = (next_ + 1) % CAPACITY;
  }
  return cache_[last_].affixes;
}

// Inlined into append_runs, its one caller: it runs once a styled piece.
[[gnu::always_inline]] inline const OutputEncoder::Recent& OutputEncoder::recent_at(const Style* style) {
  // Sets of four addresses, picked by a multiplicative hash of the address;
  // a set keeps its most recently placed addresses first.
  constexpr std::size_t WAYS = 4;
  constexpr std::size_t SETS = std::tuple_size_v<RecentSets> / WAYS;
  static_assert(SETS == 32);
  // Aligned addresses hardly differ in their low bits; the multiplication spreads the differences
  // upward and the shift by 59 keeps the top 5 of 64 bits, a set number from 0 to 31. With set 3
  // the search covers entries 12 to 15.
  const std::size_t set =
      static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(style) * 0x9E3779B97F4A7C15ull) >> 59);
  if (!recent_) [[unlikely]]
    recent_ = std::make_unique<RecentSets>();
  Recent* ways = recent_->data() + set * WAYS;
  for (std::size_t w = 0; w < WAYS; ++w) {
    // The entry holds its style's parts alive, so the same parts at the same
    // address are the same style. (An equal style in the cache may be made of
    // other parts: the highlighter's threads each convert the theme.)
    if (ways[w].address == style && ways[w].style.same_parts(*style)) return ways[w];
  }
  const Style::Affixes& found = affixes(*style);
  // Shifts the set by one to free the front, which overwrites its fourth entry. The reference
  // found lies in the other cache, so the shift does not disturb it.
  std::move_backward(ways, ways + WAYS - 1, ways + WAYS);
  Recent& placed = ways[0];
  placed.address = style;
  placed.style = *style;
  placed.affixes = found;
  placed.prefix_size = static_cast<std::uint8_t>(std::min<std::size_t>(found.prefix.size(), 255));
  placed.suffix_size = static_cast<std::uint8_t>(std::min<std::size_t>(found.suffix.size(), 255));
  // An entry is held only if both sequences fit their fixed arrays whole; prefix_size and
  // suffix_size are read just in that case, so capping them at 255 does no harm to longer ones.
  placed.held = found.prefix.size() <= placed.prefix.size() && found.suffix.size() <= placed.suffix.size();
  // The arrays are later copied in full, so the part after the sequence is given a defined value
  // instead of leftovers from an earlier entry.
  placed.prefix.fill('\0');
  placed.suffix.fill('\0');
  if (placed.held) {
    std::memcpy(placed.prefix.data(), found.prefix.data(), found.prefix.size());
    std::memcpy(placed.suffix.data(), found.suffix.data(), found.suffix.size());
  }
  return placed;
}

void OutputEncoder::append(std::string& out, std::span<const Segment> segments) {
  const bool terminal = console_->is_terminal();
  const bool colour = console_->color_system().has_value();
  for (const Segment& segment : segments) {
    // Controls go out only to a terminal, and never wrapped in a style. Styled but empty text is
    // skipped further down, as its sequences would surround nothing.
    if (segment.control) {
      if (terminal) out += segment.text;
      continue;
    }
    if (!colour || !segment.style) {
      out += segment.text;
      continue;
    }
    if (segment.text.empty()) continue;
    const Style::Affixes& a = affixes(*segment.style);
    out += a.prefix;
    out += segment.text;
    out += a.suffix;
  }
}

namespace {

// Copies n bytes, sizeof(Word) <= n <= 2 * sizeof(Word), as the first and
// the last word (which may overlap).
template <class Word>
inline void put_words(char* to, const char* from, std::size_t n) {
  // Both words are read before either is written. For 11 bytes and an 8-byte word they cover bytes
  // 0 to 7 and 3 to 10, so the overlap gets the same values twice; fewer than sizeof(Word) bytes
  // would reach before the start.
  Word first, last;
  std::memcpy(&first, from, sizeof(Word));
  std::memcpy(&last, from + n - sizeof(Word), sizeof(Word));
  std::memcpy(to, &first, sizeof(Word));
  std::memcpy(to + n - sizeof(Word), &last, sizeof(Word));
}

// Copies n bytes to `to` and returns the end: short pieces (the usual escape
// sequences and tokens) by two overlapping word moves instead of a call.
[[gnu::always_inline]] inline char* put(char* to, const char* from, std::size_t n) {
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    put_words<std::uint64_t>(to, from, n);
  } else if (n >= 4) {
    put_words<std::uint32_t>(to, from, n);
  } else if (n > 0) {
    // Three byte stores cover every length from 1 to 3: the indexes are 0, 0, 0 for one byte, 0,
    // 1, 1 for two and 0, 1, 2 for three.
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
  return to + n;
}

}  // namespace

void OutputEncoder::append_runs(std::string& out, bool newline, std::string_view text,
                                std::span<const StyledRun> runs) {
  const bool colour = console_->color_system().has_value();
  if (!colour) {
    // The runs cover the text, each written as it is.
    if (newline) out += '\n';
    out += text;
    return;
  }
  // The line is made in the encoder's own buffer, which keeps its size from
  // line to line (a string's room is filled whenever it grows), then added to
  // `out` in one copy. A run adds its text and, when its style's sequences
  // are held in place (the usual ones), at most HELD bytes of them, each
  // copied whole: up to SPARE bytes past its end, written over next. Room
  // for all that is made at once, so that such runs need no check; a run
  // whose sequences are too long to hold (links) makes room for itself and
  // for what that leaves to the runs after it.
  constexpr std::size_t PREFIX_HELD = std::tuple_size_v<decltype(Recent::prefix)>;
  constexpr std::size_t SUFFIX_HELD = std::tuple_size_v<decltype(Recent::suffix)>;
  constexpr std::size_t HELD = PREFIX_HELD + SUFFIX_HELD;
  constexpr std::size_t SPARE = PREFIX_HELD;
  static_assert(SUFFIX_HELD <= SPARE);
  const char* const from = text.data();
  const std::size_t size = text.size();
  const std::size_t count = runs.size();
  const std::size_t budget = (newline ? 1 : 0) + size + count * HELD + SPARE;
  if (line_.size() < budget) line_.resize(std::max(budget, 2 * line_.size()));
  char* to = line_.data();
  char* end = line_.data() + line_.size();
  if (newline) *to++ = '\n';
  std::size_t at = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const StyledRun& run = runs[k];
    // Cut to what is left of the text, so run lengths that add up to more than it cannot read past
    // its end.
    const std::size_t length = std::min(run.length, size - at);
    if (run.style == nullptr || length == 0) {
      to = put(to, from + at, length);
      at += length;
      continue;
    }
    const Recent& r = recent_at(run.style);
    if (!r.held) {
      // Sequences too long to hold: copied from the strings.
      const std::size_t need = r.affixes.prefix.size() + r.affixes.suffix.size() + (size - at) +
                               (count - k - 1) * HELD + SPARE;
      if (static_cast<std::size_t>(end - to) < need) {
        // Resizing may move the buffer, so the write position is saved as an offset and both
        // pointers are made anew.
        const std::size_t used = static_cast<std::size_t>(to - line_.data());
        line_.resize(std::max(used + need, 2 * line_.size()));
        to = line_.data() + used;
        end = line_.data() + line_.size();
      }
      to = put(to, r.affixes.prefix.data(), r.affixes.prefix.size());
      to = put(to, from + at, length);
      to = put(to, r.affixes.suffix.data(), r.affixes.suffix.size());
      at += length;
      continue;
    }
    // The copy has a constant size, but the position moves on only by the real length: after a
    // 5-byte prefix the text starts at byte 5 and overwrites the surplus. Whatever surplus is left
    // at the end of the line is not appended to out.
    std::memcpy(to, r.prefix.data(), PREFIX_HELD);
    to += r.prefix_size;
    to = put(to, from + at, length);
    std::memcpy(to, r.suffix.data(), SUFFIX_HELD);
    to += r.suffix_size;
    at += length;
  }
  out.append(line_.data(), static_cast<std::size_t>(to - line_.data()));
  // A long line's room is let go, not kept for the short ones after it.
  constexpr std::size_t KEPT_LINE_ROOM = std::size_t{1} << 20;
  if (line_.size() > KEPT_LINE_ROOM) {
    line_.clear();
    line_.shrink_to_fit();
  }
}

bool Console::capturing() const {
  CaptureLock lock = lock_captures();
  // Answers for the calling thread alone; a capture on another thread does not divert this one's
  // output.
  return current_capture(lock) != nullptr;
}

std::string Console::segments_to_plain(std::span<const Segment> segments) {
  std::string out;
  for (const Segment& segment : segments) {
    if (!segment.control) out += segment.text;
  }
  return out;
}

std::string Console::render_to_string(const Renderable& renderable) const {
  // Encoded as the render streams, with no list of its segments held.
  std::string out;
  EncodingSink sink(*this, out);
  render_segments_stream(renderable, options(), sink);
  return out;
}

std::string Console::render_export(const Renderable& renderable) const {
  const std::vector<Segment> segments = render_segments(renderable);
  std::string out = segments_to_string(segments);
  if (!segments.empty()) out.push_back('\n');
  return out;
}

// ---- Capture ----

CaptureLock Console::lock_captures() const { return CaptureLock(captures_->mutex, captures_->map); }

std::vector<Segment>* Console::current_capture(CaptureLock& lock) {
  // The pointer leads into the locked map, so it may be used only while the lock is held. An empty
  // map is answered without looking up the thread.
  CaptureMap& map = lock.map();
  if (map.empty()) return nullptr;
  auto it = map.find(console::current_thread_id());
  if (it == map.end() || it->second.empty()) return nullptr;
  return &it->second.back();
}

CaptureGuard Console::start_capture() const {
  {
    CaptureLock lock = lock_captures();
    // Each thread has a stack of buffers, and the new one becomes the target until it is popped,
    // so an inner capture hides its output from the outer one.
    lock.map()[console::current_thread_id()].emplace_back();
  }
  return CaptureGuard(*this);
}

std::vector<Segment> CaptureGuard::pop() {
  // Clearing console_ first makes a second pop, or the destructor after one, do nothing instead of
  // taking an outer capture's buffer. The lookup uses the current thread's id, so a guard has to
  // be popped on the thread that started it.
  const Console* console = std::exchange(console_, nullptr);
  if (console == nullptr) return {};
  CaptureLock lock = console->lock_captures();
  CaptureMap& map = lock.map();
  auto it = map.find(console::current_thread_id());
  if (it == map.end()) return {};
  std::vector<Segment> top;
  if (!it->second.empty()) {
    top = std::move(it->second.back());
    it->second.pop_back();
  }
  // Removing an entry with no buffers left keeps the map from growing and brings back the quick
  // empty-map answer in current_capture.
  if (it->second.empty()) map.erase(it);
  return top;
}

CaptureGuard::~CaptureGuard() {
  if (console_ != nullptr) pop();
}

std::vector<Segment> Console::record(const std::function<void(const Console&)>& callback) const {
  // If the callback throws, the guard's destructor still takes the buffer off, so later output is
  // not swallowed.
  CaptureGuard guard = start_capture();
  if (callback) callback(*this);
  return guard.pop();
}

std::string Console::export_text(const std::function<void(const Console&)>& callback) const {
  return segments_to_plain(record(callback));
}

// ---- Text building ----

namespace {

bool contains(std::string_view text, char c) { return text.find(c) != std::string_view::npos; }

// `spans` appended after the spans `text` already has.
void append_spans(Text& text, const std::vector<Span>& spans) {
  if (spans.empty()) return;
  std::vector<Span> all = text.spans();
  all.insert(all.end(), spans.begin(), spans.end());
  text.set_spans(std::move(all));
}

}  // namespace

void Console::apply_highlighting(Text& text, bool repr) const {
  // Registered highlighters go first and in the order they were added, the built-in one last and
  // only on request.
  for (const std::shared_ptr<const Highlighter>& h : highlighters_) h->highlight(text);
  if (repr) ReprHighlighter().highlight(text);
}

VornResult<Text> Console::parse_markup(std::string_view text, bool emoji) const {
  // Without an opening bracket there is no markup to parse, so the parser is skipped. The
  // console's emoji variant is applied only on that route; expand_emoji makes the same
  // distinction, so its fallback text agrees.
  if (contains(text, '[')) return emoji ? markup::render_emoji(text) : markup::render(text);
  if (emoji) return Text(emoji::replace_with_variant(text, emoji_variant_));
  return Text(text);
}

std::string Console::expand_emoji(std::string_view text) const {
  if (!emoji_) return std::string(text);
  return emoji::replace_with_variant(text, contains(text, '[') ? std::nullopt : emoji_variant_);
}

VornResult<Text> Console::try_build_text(std::string_view text) const {
  if (markup_) {
    VornResult<Text> parsed = parse_markup(text, emoji_);
    if (!parsed.ok()) return err(std::move(parsed).error());
    // Highlighters get the bare text without the markup's spans. Those are added afterwards, and
    // their offsets still fit because the plain text is the same.
    Text result(parsed->plain());
    apply_highlighting(result, highlight_);
    append_spans(result, parsed->spans());
    return result;
  }
  Text result(emoji_ ? emoji::replace_with_variant(text, emoji_variant_) : std::string(text));
  apply_highlighting(result, highlight_);
  return result;
}

Text Console::build_text(std::string_view text) const {
  VornResult<Text> built = try_build_text(text);
  // Markup that does not parse is no error here: the text is shown as written, brackets included,
  // with emoji codes replaced if enabled and highlighting applied.
  if (built.ok()) return std::move(built).value();
  Text result(expand_emoji(text));
  apply_highlighting(result, highlight_);
  return result;
}

Text Console::render_str(std::string_view text, std::optional<bool> highlight) const {
  const bool highlight_on = highlight.value_or(highlight_);
  Text base;
  if (markup_) {
    if (contains(text, '[')) {
      VornResult<Text> parsed = parse_markup(text, emoji_);
      base = parsed.ok() ? std::move(parsed).value() : Text(expand_emoji(text));
    } else if (contains(text, ':')) {
      base = Text(expand_emoji(text));
    } else {
      base = Text(text);
    }
  } else {
    base = Text(emoji_ ? emoji::replace_with_variant(text, emoji_variant_) : std::string(text));
  }
  if (!highlight_on) return base;
  Text result(base.plain());
  apply_highlighting(result, true);
  append_spans(result, base.spans());
  return result;
}

VornResult<Text> Console::render_str_with(std::string_view text,
                                          const RenderStrOptions& options) const {
  const bool emoji_on = options.emoji.value_or(emoji_);
  const bool markup_on = options.markup.value_or(markup_);
  const bool highlight_on = options.highlight.value_or(highlight_);
  Text base;
  if (markup_on) {
    VornResult<Text> parsed = parse_markup(text, emoji_on);
    if (!parsed.ok()) return err(std::move(parsed).error());
    base = std::move(parsed).value();
  } else if (emoji_on) {
    base = Text(emoji::replace_with_variant(text, emoji_variant_));
  } else {
    base = Text(text);
  }
  std::optional<Justify> justify;
  if (options.justify != Justify::Default) justify = options.justify;
  auto settle = [&](Text& t) {
    t.set_base_style(options.style);
    t.set_justify(justify);
    t.set_overflow(options.overflow);
  };
  if (!highlight_on) {
    settle(base);
    return base;
  }
  // A fresh Text carries only the characters, so style, justification and overflow are set at the
  // end, after the spans are joined. A highlighter given in the options replaces the console's own
  // instead of joining them.
  Text result(base.plain());
  if (options.highlighter != nullptr) {
    options.highlighter->highlight(result);
  } else {
    apply_highlighting(result, true);
  }
  append_spans(result, base.spans());
  settle(result);
  return result;
}

}  // namespace vorn
