// The output path of the Python console: snapshots, the output target, the
// hold-back buffers, the printing lock, recording and whole-file writes.
#include <signal.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "pyvorn_native/console/internal.h"
#include "pyvorn_native/console/state.h"
#include "pyvorn_native/plugins/installed.h"
#include "pyvorn_native/py/gil.h"
#include "vorn/line_ends.h"
#include "vorn/once.h"
#include "vorn/replace_file.h"

namespace pyvorn_native::console {

namespace {

std::atomic<uint64_t> NEXT_THREAD{1};

py::Result<py::Ref> null_file() {
  return py::import_attr("pyvorn._null_file", "NULL_FILE");
}

// SIGWINCH signals seen, and the handler that was installed before ours.
std::atomic<std::uint64_t> RESIZES{0};
struct sigaction PREVIOUS_WINCH {};

extern "C" void on_winch(int signal, siginfo_t* info, void* context) {
  RESIZES.fetch_add(1, std::memory_order_relaxed);
  if (PREVIOUS_WINCH.sa_flags & SA_SIGINFO) {
    if (PREVIOUS_WINCH.sa_sigaction != nullptr) PREVIOUS_WINCH.sa_sigaction(signal, info, context);
  } else if (PREVIOUS_WINCH.sa_handler != SIG_DFL && PREVIOUS_WINCH.sa_handler != SIG_IGN &&
             PREVIOUS_WINCH.sa_handler != nullptr) {
    PREVIOUS_WINCH.sa_handler(signal);
  }
}

}  // namespace

void watch_resizes() {
  static vorn::OnceFlag once;
  vorn::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = on_winch;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGWINCH, &action, &PREVIOUS_WINCH);
  });
}

void follow_terminal(Settings& settings) {
  if (!settings.follows_width && !settings.follows_height) return;
  const std::uint64_t now = RESIZES.load(std::memory_order_relaxed);
  if (now == settings.resizes_seen) return;
  settings.resizes_seen = now;
  // The descriptors the size was first read from, in the same order.
  for (int fd = 0; fd < 3; ++fd) {
    struct winsize ws {};
    if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) continue;
    if (settings.follows_width && ws.ws_col != 0) settings.width = std::min<std::size_t>(ws.ws_col, MAX_SIZE);
    if (settings.follows_height && ws.ws_row != 0) settings.height = std::min<std::size_t>(ws.ws_row, MAX_SIZE);
    return;
  }
}

uint64_t thread_number() {
  thread_local uint64_t number = NEXT_THREAD.fetch_add(1, std::memory_order_relaxed);
  return number;
}

bool term_is_dumb() {
  const char* term = std::getenv("TERM");
  if (!term) return false;
  std::string t(term);
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t == "dumb" || t == "unknown";
}

py::Result<py::Ref> target(py::Borrowed file, bool stderr_) {
  py::Ref f;
  if (file && !file.is_none()) {
    f = py::Ref::borrow(file);
  } else if (file.is_none()) {
    f = py::Ref::none();
  } else if (PyObject* s = PySys_GetObject(stderr_ ? "stderr" : "stdout")) {
    f = py::Ref::borrow(s);
  } else {
    // No such attribute: the import and lookup raise the usual error.
    auto sys = py::import("sys");
    if (!sys) return sys;
    auto got = py::getattr(*sys, stderr_ ? "stderr" : "stdout");
    if (!got) return got;
    f = std::move(*got);
  }
  auto proxied = py::optional_attr_named<"vorn_proxied_file">(f);
  if (!proxied) return proxied;
  if (*proxied) {
    if (proxied->is_none()) return null_file();
    return std::move(*proxied);
  }
  if (f.is_none()) return null_file();
  return f;
}

Snapshot snapshot(const PyConsole& console) {
  Snapshot s;
  {
    std::lock_guard<std::mutex> lock(console.core->state_mutex);
    ConsoleState& st = console.core->state;
    follow_terminal(st.settings);
    s.render_hooks = st.render_hooks;
    s.settings = st.settings;
    s.theme = st.themes.empty() ? std::make_shared<const vorn::Theme>(vorn::Theme::default_shared())
                                : st.themes.back();
    s.file = st.file;
    s.highlighter = st.highlighter;
  }
  s.installed = plugins::installed(console.core.get());
  auto enc = s.encoding();
  if (enc) {
    s.ascii_only = enc->compare(0, 3, "utf") != 0;
  } else {
    s.ascii_only = false;
  }
  return s;
}

vorn::Console Snapshot::core(bool emoji, bool highlight) const {
  vorn::ConsoleBuilder b;
  b.width = settings.width;
  b.height = settings.height;
  b.tab_size = settings.tab_size;
  b.theme(theme);
  b.color_system = settings.color_system;
  b.is_terminal = settings.is_terminal;
  b.no_color = settings.no_color;
  b.emoji = emoji;
  b.highlight = highlight;
  b.legacy_windows = settings.legacy_windows;
  b.safe_box = settings.safe_box;
  b.ascii_only = ascii_only;
  b.markup = settings.markup;
  b.emoji_variant = settings.emoji_variant;
  b.width_profile = settings.width_profile;
  vorn::Console engine = b.build();
  if (installed) installed->apply(engine);
  return engine;
}

namespace {

// The engine console of the thread's last snapshot without installed
// extensions (whose highlighters may hold Python objects), with what it was
// built from and the output encoder leased for it.
struct KeptEngine {
  Settings settings;
  std::shared_ptr<const vorn::Theme> theme;
  bool ascii_only = false;
  std::shared_ptr<const vorn::Console> engine;
  std::unique_ptr<vorn::OutputEncoder> encoder;
  bool encoder_leased = false;
};

// One kept engine for each pair of emoji and highlight switches, so that a
// print whose keywords switch either off (or on) builds no engine of its own.
KeptEngine& kept_engine(bool emoji, bool highlight) {
  thread_local KeptEngine kept[4];
  return kept[(emoji ? 2 : 0) + (highlight ? 1 : 0)];
}

// Whether two settings build the same engine console (the fields
// Snapshot::core reads), the switches being `emoji` and `highlight` in `b`.
bool same_engine_settings(const Settings& a, const Settings& b, bool emoji, bool highlight) {
  return a.width == b.width && a.height == b.height && a.tab_size == b.tab_size &&
         a.color_system == b.color_system && a.is_terminal == b.is_terminal && a.no_color == b.no_color &&
         a.emoji == emoji && a.highlight == highlight && a.legacy_windows == b.legacy_windows &&
         a.safe_box == b.safe_box && a.markup == b.markup && a.emoji_variant == b.emoji_variant &&
         a.width_profile == b.width_profile;
}

}  // namespace

const std::shared_ptr<const vorn::Console>& Snapshot::kept_or_built(
    bool emoji, bool highlight, std::shared_ptr<const vorn::Console>& slot) const {
  if (slot) return slot;
  if (installed) {
    slot = std::make_shared<const vorn::Console>(core(emoji, highlight));
    return slot;
  }
  KeptEngine& kept = kept_engine(emoji, highlight);
  if (kept.engine && kept.theme == theme && kept.ascii_only == ascii_only &&
      same_engine_settings(kept.settings, settings, emoji, highlight)) {
    slot = kept.engine;
    return slot;
  }
  slot = std::make_shared<const vorn::Console>(core(emoji, highlight));
  // The kept encoder stays with its engine while a lease holds it.
  if (!kept.encoder_leased) {
    kept.settings = settings;
    kept.settings.emoji = emoji;
    kept.settings.highlight = highlight;
    kept.theme = theme;
    kept.ascii_only = ascii_only;
    kept.engine = slot;
    kept.encoder.reset();
  }
  return slot;
}

const vorn::Console& Snapshot::engine() const { return *kept_or_built(settings.emoji, settings.highlight, engine_); }

const vorn::Console& Snapshot::engine(bool emoji, bool highlight) const {
  if (emoji == settings.emoji && highlight == settings.highlight) return engine();
  return *kept_or_built(emoji, highlight, switched_);
}

const vorn::Console& Snapshot::encoding_engine() const {
  if (!engine_ && switched_) return *switched_;
  return engine();
}

EncoderLease::EncoderLease(const vorn::Console& engine) {
  const bool emoji = engine.emoji(), highlight = engine.highlight();
  KeptEngine& kept = kept_engine(emoji, highlight);
  if (kept.engine.get() == &engine && !kept.encoder_leased) {
    if (!kept.encoder) kept.encoder = std::make_unique<vorn::OutputEncoder>(engine);
    kept.encoder_leased = true;
    kept_ = &kept.encoder_leased;
    encoder_ = kept.encoder.get();
  } else {
    own_ = std::make_unique<vorn::OutputEncoder>(engine);
    encoder_ = own_.get();
  }
}

EncoderLease::~EncoderLease() {
  if (kept_) *kept_ = false;
}

py::Result<std::string> Snapshot::encoding() const {
  if (encoding_) return *encoding_;
  auto found = lookup_encoding();
  if (found) encoding_ = *found;
  return found;
}

py::Result<py::Ref> Snapshot::output() const {
  if (output_) return output_;
  // An unset file means "look up sys.stdout now"; a None file was never
  // stored (None gives no file).
  auto t = target(file ? py::Borrowed(file) : py::Borrowed(), settings.stderr_);
  if (t) output_ = *t;
  return t;
}

py::Result<std::string> Snapshot::lookup_encoding() const {
  auto t = output();
  if (!t) return py::err(std::move(t).error());
  return encoding_of(*t);
}

namespace {

// An encoding attribute's value as a print reads it, lower-cased ("utf-8"
// when it is false).
py::Result<std::string> encoding_text(py::Borrowed enc) {
  if (enc.is_none()) return std::string("utf-8");
  if (PyUnicode_CheckExact(enc.get())) {
    // A str is its own str(): read without running any code.
    Py_ssize_t size = 0;
    if (const char* data = PyUnicode_AsUTF8AndSize(enc.get(), &size)) {
      if (size == 0) return std::string("utf-8");
      std::string out(data, static_cast<std::size_t>(size));
      for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return out;
    }
    PyErr_Clear();  // the general way below reports it
  }
  int truth = PyObject_IsTrue(enc.get());
  if (truth < 0) return py::err(py::Error::fetch());
  if (!truth) return std::string("utf-8");
  auto s = py::checked(PyObject_Str(enc.get()));
  if (!s) return py::err(std::move(s).error());
  auto text = py::from_python<std::string>(*s);
  if (!text) return py::err(std::move(text).error());
  std::string out = std::move(*text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

py::Result<std::string> encoding_of(py::Borrowed target) {
  auto enc = py::optional_attr_named<"encoding">(target);
  if (!enc) return py::err(std::move(enc).error());
  if (!*enc) return std::string("utf-8");
  return encoding_text(*enc);
}

py::Result<py::Unit> check_encoding(py::Borrowed target) {
  // A file without the attribute is written as UTF-8; looked up without
  // making an AttributeError where the interpreter allows.
  py::Result<py::Ref> looked = py::optional_attr_named<"encoding">(target);
  if (!looked) return py::err(std::move(looked).error());
  if (!*looked) return py::Unit{};
  py::Ref enc = std::move(*looked);
  PyObject* found = enc.get();
  if (found == Py_None) return py::Unit{};  // "utf-8"
  // A str is tested and turned into its own str() without running any code.
  if (PyUnicode_CheckExact(found) && PyUnicode_AsUTF8AndSize(found, nullptr)) return py::Unit{};
  PyErr_Clear();
  auto text = encoding_text(enc);
  if (!text) return py::err(std::move(text).error());
  return py::Unit{};
}

py::Result<py::Unit> emit(PyConsole& console, const Snapshot& snap, std::vector<vorn::Segment> segments) {
  uint64_t n = thread_number();
  {
    std::lock_guard<std::mutex> lock(console.core->state_mutex);
    ConsoleState& st = console.core->state;
    for (ThreadBuffer& b : st.buffers) {
      if (b.thread == n) {
        if (b.segments.empty())
          b.segments = std::move(segments);
        else
          b.segments.insert(b.segments.end(), std::make_move_iterator(segments.begin()),
                            std::make_move_iterator(segments.end()));
        return py::Unit{};
      }
    }
    if (st.settings.quiet) return py::Unit{};
  }
  return write(console, snap, std::move(segments));
}

bool writes_unrecorded(PyConsole& console) {
  const uint64_t n = thread_number();
  std::lock_guard<std::mutex> lock(console.core->state_mutex);
  const ConsoleState& st = console.core->state;
  for (const ThreadBuffer& b : st.buffers) {
    if (b.thread == n) return false;
  }
  return !st.settings.quiet && !st.settings.record;
}

py::Result<py::Unit> write(PyConsole& console, const Snapshot& snap, std::vector<vorn::Segment> segments) {
  std::string text;
  {
    const vorn::Console& engine = snap.encoding_engine();
    std::size_t estimate = 0;
    for (const vorn::Segment& s : segments) estimate += s.text.size();
    text.reserve(engine.color_system() ? estimate + segments.size() * 12 : estimate);
    EncoderLease encoder(engine);
    encoder.get().append(text, segments);
  }
  return write_encoded(console, snap, text, [&segments] { return segments; });
}

namespace {

// Makes this thread the console's printing owner (released when the hold
// goes), waiting for another owner to finish; refused when this thread
// already is (a print from inside the file's own write).
py::Result<py::TurnHold> take_printing(Core& core) {
  py::Result<bool> took = core.printing.take();
  if (!took) return py::err(std::move(took).error());
  if (!*took) return py::err(py::runtime_error("Console is already printing (print called from inside its own file.write)"));
  return py::TurnHold(core.printing);
}

// The record buffer takes `segments` when recording is on.
void record_written(Core& core, const std::function<std::vector<vorn::Segment>()>& segments) {
  std::lock_guard<std::mutex> lock(core.state_mutex);
  if (core.state.settings.record) {
    std::vector<vorn::Segment> recorded = segments();
    core.state.record_buffer.insert(core.state.record_buffer.end(), std::make_move_iterator(recorded.begin()),
                                    std::make_move_iterator(recorded.end()));
  }
}

// `file.write(str)` then `file.flush()`, neither making a bound method.
py::Result<py::Unit> write_and_flush(py::Borrowed file, py::Borrowed str) {
  static PyObject* const write_name = PyUnicode_InternFromString("write");  // kept for the process
  if (!write_name) return py::err(py::Error::fetch());
  auto w = py::checked(PyObject_CallMethodObjArgs(file.get(), write_name, str.get(), nullptr));
  if (!w) return py::err(std::move(w).error());
  static PyObject* const flush_name = PyUnicode_InternFromString("flush");  // kept for the process
  if (!flush_name) return py::err(py::Error::fetch());
  auto f = py::checked(PyObject_CallMethodObjArgs(file.get(), flush_name, nullptr));
  if (!f) return py::err(std::move(f).error());
  return py::Unit{};
}

// Output to a pipe or a file without colour carries no padding at the ends
// of its lines, as the command line writes it (vorn/line_ends.h); a file
// object in memory (io.StringIO, a captured stream) keeps what was drawn.
bool strips_padding(const Snapshot& snap, py::Borrowed file) {
  if (!vorn::strips_line_ends(snap.settings.is_terminal, snap.settings.color_system.has_value())) return false;
  py::Result<py::Ref> fd = py::call_method<"fileno">(file);
  return fd && PyLong_Check(fd->get());  // an error is dropped with the result
}

}  // namespace

py::Result<py::Unit> write_encoded(PyConsole& console, const Snapshot& snap, const std::string& text,
                                   const std::function<std::vector<vorn::Segment>()>& segments) {
  py::Result<py::TurnHold> owner = take_printing(*console.core);
  if (!owner) return py::err(std::move(owner).error());
  record_written(*console.core, segments);
  auto file = snap.output();
  if (!file) return py::err(std::move(file).error());
  if (strips_padding(snap, *file)) {
    std::string stripped = text;
    std::string held;
    vorn::strip_line_ends(stripped, 0, held);
    // Spaces that end the write stay: its line may go on in the next one.
    stripped += held;
    py::Ref str = py::Ref::steal(py::str_from_utf8(stripped));
    if (!str) return py::err(py::Error::fetch());
    return write_and_flush(*file, str);
  }
  py::Ref str = py::Ref::steal(py::str_from_utf8(text));
  if (!str) return py::err(py::Error::fetch());
  return write_and_flush(*file, str);
}

namespace {

// Python keeps a str of ASCII text one byte a character and a text file
// writes it as it is, where a single other character makes the whole str
// take two or four bytes a character, decoded from the piece and encoded
// again a character at a time. So each run of at least ASCII_RUN bytes of
// ASCII text in a piece goes as a str of its own, and what lies between two
// such runs as one str: at most two writes for every ASCII_RUN bytes, each
// of which saves more than it costs.
constexpr std::size_t ASCII_RUN = 256;

// The offset of the first byte at or after `at` that is not ASCII, or the
// size of `text`.
std::size_t ascii_end(std::string_view text, std::size_t at) {
  constexpr std::uint64_t HIGH = 0x8080808080808080ULL;
  while (at + 8 <= text.size()) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    if (word & HIGH) break;
    at += 8;
  }
  while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
  return at;
}

// `piece` handed to `write` in strs of the parts above, in order (a part
// starts and ends between two characters, as an ASCII byte is one); false
// once a write fails.
template <typename Write>
bool write_split(std::string_view piece, const Write& write) {
  std::size_t written = 0;
  std::size_t at = 0;
  while (at < piece.size()) {
    if (static_cast<unsigned char>(piece[at]) >= 0x80) {
      ++at;
      continue;
    }
    const std::size_t end = ascii_end(piece, at);
    if (end - at >= ASCII_RUN) {
      if (at > written && !write(piece.substr(written, at - written))) return false;
      if (!write(piece.substr(at, end - at))) return false;
      written = end;
    }
    at = end;
  }
  return written == piece.size() || write(piece.substr(written));
}

}  // namespace

py::Result<py::Unit> write_pieces(PyConsole& console, const Snapshot& snap,
                                  const std::function<void(const PieceWriter&)>& make,
                                  const std::function<std::vector<vorn::Segment>()>& segments) {
  py::Result<py::TurnHold> owner = take_printing(*console.core);
  if (!owner) return py::err(std::move(owner).error());
  record_written(*console.core, segments);
  auto file = snap.output();
  if (!file) return py::err(std::move(file).error());
  static PyObject* const write_name = PyUnicode_InternFromString("write");  // kept for the process
  if (!write_name) return py::err(py::Error::fetch());
  // A line-buffered file flushes on every write that holds a line break, and
  // a write-through one hands every write on at once (PYTHONUNBUFFERED makes
  // the standard streams so): each is handed each piece whole, and so is a
  // file whose setting cannot be read (the error is dropped: the print does
  // not depend on it).
  bool whole_pieces = false;
  for (const char* setting : {"line_buffering", "write_through"}) {
    if (py::Result<py::Ref> on = py::optional_attr(*file, setting); !on) {
      whole_pieces = true;
    } else if (*on) {
      const int set = PyObject_IsTrue(on->get());
      if (set < 0) PyErr_Clear();
      whole_pieces = whole_pieces || set != 0;
    }
  }
  std::optional<py::Error> failure;
  auto write = [&](std::string_view text) {
    py::Ref str = py::Ref::steal(py::str_from_utf8(text));
    if (!str) {
      failure = py::Error::fetch();
      return false;
    }
    auto w = py::checked(PyObject_CallMethodObjArgs(file->get(), write_name, str.get(), nullptr));
    if (!w) {
      failure = std::move(w).error();
      return false;
    }
    return true;
  };
  const bool strip = strips_padding(snap, *file);
  std::string stripped;
  std::string held;  // spaces that end a piece: dropped when a line feed follows
  make([&](std::string_view piece) {
    if (failure) return false;
    if (piece.empty()) return true;
    if (strip) {
      stripped.assign(piece);
      vorn::strip_line_ends(stripped, 0, held);
      piece = stripped;
      if (piece.empty()) return true;
    }
    return whole_pieces ? write(piece) : write_split(piece, write);
  });
  if (!failure && !held.empty()) write(held);
  if (failure) return py::err(std::move(*failure));
  static PyObject* const flush_name = PyUnicode_InternFromString("flush");  // kept for the process
  if (!flush_name) return py::err(py::Error::fetch());
  auto f = py::checked(PyObject_CallMethodObjArgs(file->get(), flush_name, nullptr));
  if (!f) return py::err(std::move(f).error());
  return py::Unit{};
}

py::Result<py::Unit> write_str(PyConsole& console, py::Borrowed file, py::Borrowed str,
                               const std::function<std::vector<vorn::Segment>()>& segments) {
  py::Result<py::TurnHold> owner = take_printing(*console.core);
  if (!owner) return py::err(std::move(owner).error());
  record_written(*console.core, segments);
  return write_and_flush(file, str);
}

py::Result<py::Unit> control(PyConsole& console, const std::vector<vorn::Segment>& controls) {
  Snapshot snap = snapshot(console);
  if (snap.settings.is_terminal && term_is_dumb()) return py::Unit{};
  std::vector<vorn::Segment> segs;
  segs.reserve(controls.size());
  for (const vorn::Segment& c : controls) segs.push_back(vorn::Segment::make_control(c.text));
  return emit(console, snap, std::move(segs));
}

py::Result<std::vector<vorn::Segment>> recorded(PyConsole& console, bool take) {
  std::lock_guard<std::mutex> lock(console.core->state_mutex);
  ConsoleState& st = console.core->state;
  if (!st.settings.record)
    return py::err(py::runtime_error("To export console contents set record=True in the constructor or instance"));
  if (take) return std::exchange(st.record_buffer, {});
  return st.record_buffer;
}

namespace {

// open(fd, "w", encoding="utf-8"), write, close: a descriptor number is
// written through Python's own file, as open() takes one.
py::Result<py::Unit> write_descriptor(py::Borrowed fd, std::string_view text) {
  auto open = py::import_attr("builtins", "open");
  if (!open) return py::err(std::move(open).error());
  auto mode = py::new_str("w");
  if (!mode) return py::err(std::move(mode).error());
  auto encoding = py::new_str("utf-8");
  if (!encoding) return py::err(std::move(encoding).error());
  auto f = py::call_kw(*open, {fd, *mode}, {{"encoding", *encoding}});
  if (!f) return py::err(std::move(f).error());
  py::Ref str = py::Ref::steal(py::str_from_utf8(text));
  std::optional<py::Error> write_error;
  if (!str) {
    write_error = py::Error::fetch();
  } else {
    auto w = py::call_method<"write">(*f, str);
    if (!w) write_error = std::move(w).error();
  }
  auto c = py::checked(PyObject_CallMethod(f->get(), "close", nullptr));
  if (!c) return py::err(std::move(c).error());
  if (write_error) return py::err(std::move(*write_error));
  return py::Unit{};
}

}  // namespace

py::Result<py::Unit> write_file(py::Borrowed path, std::string_view text) {
  if (PyLong_Check(path.get())) return write_descriptor(path, text);
  py::Ref name = py::Ref::steal(PyOS_FSPath(path.get()));
  if (!name) return py::err(py::Error::fetch());
  PyObject* encoded = nullptr;
  if (!PyUnicode_FSConverter(name.get(), &encoded)) return py::err(py::Error::fetch());
  const py::Ref bytes = py::Ref::steal(encoded);
  const char* data = PyBytes_AsString(encoded);
  if (!data) return py::err(py::Error::fetch());
  const std::string target(data, static_cast<std::size_t>(PyBytes_Size(encoded)));
  // The whole text is written before it takes the file's place.
  const int failure = py::allow_threads([&] { return vorn::replace_file(target, text); });
  if (failure == 0) return py::Unit{};
  errno = failure;
  PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, name.get());
  return py::err(py::Error::fetch());
}

void enter_buffer(PyConsole& console) {
  uint64_t n = thread_number();
  std::lock_guard<std::mutex> lock(console.core->state_mutex);
  for (ThreadBuffer& b : console.core->state.buffers) {
    if (b.thread == n) {
      ++b.depth;
      return;
    }
  }
  console.core->state.buffers.push_back(ThreadBuffer{{}, n, 1});
}

bool holds_back(const PyConsole& console) {
  uint64_t n = thread_number();
  std::lock_guard<std::mutex> lock(console.core->state_mutex);
  for (const ThreadBuffer& b : console.core->state.buffers)
    if (b.thread == n) return true;
  return false;
}

std::optional<std::vector<vorn::Segment>> exit_buffer(PyConsole& console) {
  uint64_t n = thread_number();
  std::lock_guard<std::mutex> lock(console.core->state_mutex);
  auto& buffers = console.core->state.buffers;
  for (auto it = buffers.begin(); it != buffers.end(); ++it) {
    if (it->thread != n) continue;
    if (--it->depth > 0) return std::nullopt;
    std::vector<vorn::Segment> out = std::move(it->segments);
    buffers.erase(it);
    return out;
  }
  return std::nullopt;
}

py::Result<std::string> end_capture(PyConsole& console) {
  uint64_t n = thread_number();
  std::vector<vorn::Segment> segs;
  {
    std::lock_guard<std::mutex> lock(console.core->state_mutex);
    for (ThreadBuffer& b : console.core->state.buffers) {
      if (b.thread == n) {
        segs = std::exchange(b.segments, {});
        break;
      }
    }
  }
  Snapshot snap = snapshot(console);
  std::string text = snap.core().segments_to_string(segs);
  (void)exit_buffer(console);
  return text;
}

}  // namespace pyvorn_native::console
