// The native state of a Python Console and the output path every printing
// class uses (output.cpp).
//
// A console settles its settings once, at construction, and keeps them as
// plain values behind its state lock. Every call that prints or renders takes
// a `Snapshot` of them under that lock and builds a fresh engine console from
// it; no Python code ever runs while the state lock is held. Writes to the
// output file are serialised by a second, logical lock (the printing owner),
// so one print is one `write` and one `flush()` of the file and texts of
// different threads never interleave.
//
// Other classes print through a console with:
//   snapshot(c)            the settings of this moment
//   emit(c, snap, segs)    hold-back buffer, nothing (quiet) or the file
//   control(c, controls)   control sequences (not on a dumb terminal)
//   target(file, stderr)   the object output goes to
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pyvorn_native/console/console.h"
#include "pyvorn_native/py/py.h"
#include "pyvorn_native/py/turn.h"
#include "vorn/color.h"
#include "vorn/console.h"
#include "vorn/control.h"
#include "vorn/emoji.h"
#include "vorn/log_render.h"
#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn/theme.h"

namespace pyvorn_native::plugins {
struct Installed;
}

namespace pyvorn_native::console {

// The largest width, height and tab size a console takes.
inline constexpr uint64_t MAX_SIZE = 65536;

struct Settings {
  std::optional<vorn::StyleType> style;
  std::size_t width = 80;
  std::size_t height = 25;
  std::size_t tab_size = 8;
  bool is_terminal = false;
  bool no_color = false;
  bool emoji = true;
  bool highlight = true;
  bool markup = true;
  bool safe_box = true;
  bool legacy_windows = false;
  bool soft_wrap = false;
  bool quiet = false;
  bool stderr_ = false;
  bool record = false;
  bool log_time = true;
  bool log_path = true;
  std::optional<bool> force_terminal;
  std::optional<bool> force_interactive;
  std::optional<vorn::emoji::EmojiVariant> emoji_variant;
  std::optional<vorn::ColorSystem> color_system;
  // How the terminal draws emoji sequences and spacing marks, chosen once.
  vorn::cells::WidthProfile width_profile = vorn::cells::WidthProfile::Standard;
  // Width and height read from the terminal follow its size: each read after
  // a SIGWINCH asks the terminal again (see follow_terminal).
  bool follows_width = false;
  bool follows_height = false;
  std::uint64_t resizes_seen = 0;
};

// Starts counting the process's SIGWINCH signals (once; a handler that was
// there before is still called).
void watch_resizes();
// The settings' followed width and height brought up to the terminal's size
// when it may have changed since they were last read. Called under the state
// lock.
void follow_terminal(Settings& settings);

// Output held back for one thread (`with console:` and capture).
struct ThreadBuffer {
  std::vector<vorn::Segment> segments;
  uint64_t thread = 0;
  std::size_t depth = 0;
};

struct ConsoleState {
  std::vector<std::shared_ptr<const vorn::Theme>> themes;  // base first, never empty
  std::vector<vorn::Segment> record_buffer;
  std::vector<ThreadBuffer> buffers;
  std::vector<py::Ref> render_hooks;
  std::vector<py::Ref> live_stack;
  Settings settings;
  py::Ref file, get_datetime, get_time, log_time_format, highlighter;
  bool is_alt_screen = false;
};

struct Core {
  mutable std::mutex state_mutex;
  ConsoleState state;
  // The printing lock: one thread writes at a time (output.cpp).
  py::Turn printing;
  // Lays out Console.log rows and remembers the time shown last (it
  // serialises its own use).
  vorn::LogRender log_render;
  // The settings' width profile, set before the console is shared and never
  // changed, so that a call can put it on its thread without the lock.
  vorn::cells::WidthProfile width_profile = vorn::cells::WidthProfile::Standard;

  // Removes the console's installed extensions (keyed by this address).
  ~Core();
};

// The native value of a Python Console.
struct PyConsole {
  std::unique_ptr<Core> core = std::make_unique<Core>();

  int traverse(visitproc visit, void* arg) const;
  void clear();
};

// This thread's number: 1, 2, ... in order of first use; never 0.
uint64_t thread_number();

// The per-call copy of a console's settings.
struct Snapshot {
  std::vector<py::Ref> render_hooks;
  Settings settings;
  std::shared_ptr<const vorn::Theme> theme;
  py::Ref file;
  py::Ref highlighter;
  bool ascii_only = false;
  // The extensions installed onto the console, applied to every engine
  // console built from the snapshot.
  std::shared_ptr<const plugins::Installed> installed;

  // A fresh engine console of these settings with the given switches.
  vorn::Console core(bool emoji, bool highlight) const;
  vorn::Console core() const { return core(settings.emoji, settings.highlight); }
  // One engine console of the snapshot's own switches, built on first use
  // and shared by the calls that take this snapshot (a print renders and
  // writes with it).
  const vorn::Console& engine() const;
  // The same with the given emoji and highlight switches (the snapshot's
  // own engine when they are its settings).
  const vorn::Console& engine(bool emoji, bool highlight) const;
  // An engine console to encode output with: one the snapshot has built
  // already, whichever its switches (encoding reads neither), else its own.
  const vorn::Console& encoding_engine() const;
  // The output target's encoding, lower-cased ("utf-8" when it has none).
  // Looked up once per snapshot: later calls return the first answer.
  py::Result<std::string> encoding() const;
  // The object output goes to (see `target`), also looked up once per
  // snapshot.
  py::Result<py::Ref> output() const;

 private:
  mutable std::optional<std::string> encoding_;
  mutable py::Ref output_;
  mutable std::shared_ptr<const vorn::Console> engine_;
  mutable std::shared_ptr<const vorn::Console> switched_;
  const std::shared_ptr<const vorn::Console>& kept_or_built(bool emoji, bool highlight,
                                                            std::shared_ptr<const vorn::Console>& slot) const;
  py::Result<std::string> lookup_encoding() const;
};

Snapshot snapshot(const PyConsole& console);

// An output encoder for `engine` for as long as the lease lasts. The engine
// console a thread's prints build without installed extensions is kept for
// its next snapshot of the same settings (see Snapshot::engine), and with it
// one encoder, which keeps the sequences of the styles it has encoded; a lease
// on that engine gets the kept encoder unless another lease of the thread
// holds it. Any other lease gets an encoder of its own.
class EncoderLease {
 public:
  explicit EncoderLease(const vorn::Console& engine);
  ~EncoderLease();
  EncoderLease(const EncoderLease&) = delete;
  EncoderLease& operator=(const EncoderLease&) = delete;
  vorn::OutputEncoder& get() { return *encoder_; }

 private:
  std::unique_ptr<vorn::OutputEncoder> own_;
  vorn::OutputEncoder* encoder_ = nullptr;
  bool* kept_ = nullptr;  // the kept encoder's lease flag, when this lease holds it
};

// The object output goes to: `file`, else sys.stdout (sys.stderr with
// `stderr_`), redirected by `vorn_proxied_file`; the null file for None.
py::Result<py::Ref> target(py::Borrowed file, bool stderr_);

// Into this thread's hold-back buffer, nowhere when quiet, or `write`.
py::Result<py::Unit> emit(PyConsole& console, const Snapshot& snap, std::vector<vorn::Segment> segments);
// One text, one write, one flush under the printing lock; recorded first.
py::Result<py::Unit> write(PyConsole& console, const Snapshot& snap, std::vector<vorn::Segment> segments);
// Whether `emit` would now go straight to `write` without recording: no
// hold-back buffer for this thread, not quiet, not recording.
bool writes_unrecorded(PyConsole& console);
// `write` of output already encoded. Should recording have started meanwhile,
// `segments` is called for what the record buffer takes.
py::Result<py::Unit> write_encoded(PyConsole& console, const Snapshot& snap, const std::string& text,
                                   const std::function<std::vector<vorn::Segment>()>& segments);
// The same for a ready str, written to `file` (the resolved output target).
py::Result<py::Unit> write_str(PyConsole& console, py::Borrowed file, py::Borrowed str,
                               const std::function<std::vector<vorn::Segment>()>& segments);
// The encoding of an output target, lower-cased ("utf-8" when it has none).
py::Result<std::string> encoding_of(py::Borrowed target);
// The error encoding_of would give, without working out the name.
py::Result<py::Unit> check_encoding(py::Borrowed target);
// Control codes as control segments (nothing on a dumb terminal).
py::Result<py::Unit> control(PyConsole& console, const std::vector<vorn::Segment>& controls);
// The record buffer (a copy, or the whole of it with `take`).
py::Result<std::vector<vorn::Segment>> recorded(PyConsole& console, bool take);
// Writes the text as the whole file, in place of what it held only once it is
// all written (a descriptor number through open(fd, "w")); OSError otherwise.
py::Result<py::Unit> write_file(py::Borrowed path, std::string_view text);

void enter_buffer(PyConsole& console);
// Whether this thread's output is held back in a buffer.
bool holds_back(const PyConsole& console);
std::optional<std::vector<vorn::Segment>> exit_buffer(PyConsole& console);
py::Result<std::string> end_capture(PyConsole& console);

// Whether TERM names a dumb terminal ("dumb" or "unknown", any case).
bool term_is_dumb();

}  // namespace pyvorn_native::console
