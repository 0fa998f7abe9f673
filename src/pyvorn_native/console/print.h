// The print road of the Python console, shared by the files of its topics.
//
// A print collects its objects into print items (items.cpp), hands them to
// the console's render hooks (hooks.cpp), renders what the hooks give back
// and emits it (print.cpp). Console.log, print_json and the screen updates
// take the same road from their own items.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pyvorn_native/console/internal.h"
#include "pyvorn_native/renderable/state.h"
#include "vorn/console.h"
#include "vorn/protocol.h"
#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn/text.h"

namespace pyvorn_native::console {

using Segments = std::vector<vorn::Segment>;
using RenderablePtr = std::unique_ptr<vorn::Renderable>;

// ---- arguments of one print

struct PrintArgs {
  std::optional<std::size_t> width;
  std::optional<std::size_t> height;
  std::optional<std::string> justify;
  std::optional<vorn::StyleType> style;
  std::string sep = " ";
  std::string end = "\n";
  bool crop = true;
  bool new_line_start = false;
  std::optional<bool> no_wrap, emoji, markup, highlight, soft_wrap;
  std::optional<vorn::Overflow> overflow;
};

struct Switches {
  py::Ref highlighter;
  // The highlighters of the engine console the print renders with (those
  // installed by extensions), run on strings before the Python highlighter.
  std::vector<const vorn::Highlighter*> installed;
  std::optional<vorn::emoji::EmojiVariant> emoji_variant;
  bool emoji = true, markup = true, highlight = true;
  // Whether the styles of the print reach nothing: no colour, no recording,
  // no render hooks and no hold-back buffer. The built-in highlighting of
  // strings, whose only effect is styles, is then left out.
  bool styles_unseen = false;
};

// ---- print items (items.cpp)

struct Item {
  enum class Kind { TextRun, BoxedBlock, ProtocolObject, RawSegments, BoxedInline, NativeObject, PrettyObject };
  Kind kind = Kind::RawSegments;
  vorn::Text text;
  std::string end;
  RenderablePtr boxed;
  py::Ref object;
  bool ends_inline = false;
  bool highlight = false;
  Segments segments;

  bool thread_bound() const { return kind == Kind::BoxedBlock || kind == Kind::BoxedInline; }
};

// The text of `str(obj)`, unstyled.
py::Result<vorn::Text> str_text(py::Borrowed obj);
// The text of an object that is shown by its repr, highlighted on request.
py::Result<vorn::Text> repr_text(py::Borrowed obj, bool highlight);
// An expandable object as a renderable (its highlighted repr).
py::Result<RenderablePtr> pretty_for_print(py::Borrowed obj, bool highlight);
// The segments of one item, as a print writes them.
py::Result<Segments> render_item(const Item& item, const vorn::Console& console, const vorn::ConsoleOptions& options);
// The item as a renderable of its own.
py::Result<RenderablePtr> into_box(Item item);
// Whether `obj` (not a class) has `__vorn_console__`.
py::Result<bool> has_console_protocol(py::Borrowed obj);
// The horizontal alignment a print's justify name asks its block items for
// ("left", "center" or "right"; none for any other name or none).
std::optional<vorn::HorizontalAlign> alignment_of(const std::optional<std::string>& justify_text);
// The item as a block aligned across the width (what `collect` makes of each
// non-text item with `alignment`).
py::Result<Item> aligned_item(Item item, vorn::HorizontalAlign align);
// The items of `objects`: consecutive strings and texts joined by `sep` into
// one text run ending with `end`; with `alignment`, each item aligned by the
// justify name.
py::Result<std::vector<Item>> collect(const std::vector<py::Ref>& objects, const std::string& sep,
                                      const std::string& end, const std::optional<std::string>& justify_text,
                                      const Switches& sw, bool alignment);

// ---- render hooks (hooks.cpp)

// An item shared between a print and the lists its hooks keep.
class Shared;
using SharedRef = std::shared_ptr<Shared>;

// Destroys the thread-bound items that were let go on other threads and are
// this thread's (or, their thread finished, anyone's) to destroy. Every print
// does this.
void drain_orphans();
// The locks of the render hooks that keep one (a live display's), held by a
// print from before its hooks see its items until it is written, and
// released when the guard ends. A display assembles its frame and its cursor
// reset under that lock, so without it a print assembled while the display
// ran could reach the file after a later frame or after the display stopped,
// moving the cursor over lines that are not the display's and leaving a
// stale frame behind.
struct HookLocks {
  std::vector<py::Ref> held;
  HookLocks() = default;
  HookLocks(HookLocks&&) = default;
  HookLocks& operator=(HookLocks&&) = delete;
  ~HookLocks();
};
// Takes the locks of `snap`'s hooks, then brings the hooks up to date with
// the console's (a display may have stopped meanwhile), so that the print
// runs the hooks in place once it holds their locks.
py::Result<HookLocks> hold_hook_locks(const PyConsole& c, Snapshot& snap);
// The items after every hook of `hooks` has seen (and replaced) them.
py::Result<std::vector<SharedRef>> apply_hooks(const std::vector<py::Ref>& hooks, std::vector<Item> items,
                                               const Switches& sw);
// The segments of the items, each styled by `console_style` and then
// `print_style` when they are set.
py::Result<Segments> render_items(const std::vector<SharedRef>& items, const vorn::Console& engine,
                                  const vorn::ConsoleOptions& options, const std::optional<vorn::Style>& console_style,
                                  const std::optional<vorn::Style>& print_style);

// ---- the print driver (print.cpp)

// The style as the engine console resolves it; MissingStyle when it cannot.
py::Result<vorn::Style> resolve_style(const vorn::Console& engine, const vorn::StyleType& st);
// The same for a style that may be absent (none stays none).
py::Result<std::optional<vorn::Style>> resolve_style(const vorn::Console& engine,
                                                     const std::optional<vorn::StyleType>& st);
// The ambient state of a render scope from a console's snapshot.
renderable::Ambient base_ambient(py::Borrowed console, const Snapshot& snap, std::string encoding);
// The switches of a print: its own arguments over the console's settings.
Switches switches_of(const Snapshot& snap, const PrintArgs& args);
// Soft wrapping turns wrapping and cropping off.
void apply_soft_wrap(const Snapshot& snap, PrintArgs& args);
// Prints `objects` with the arguments of Console.print.
py::Result<py::Unit> print_objects(py::Borrowed self, std::vector<py::Ref> objects, PrintArgs args);
// Prints one ready item (through the hooks) with the console's settings.
py::Result<py::Unit> print_item(py::Borrowed self, Item item, PrintArgs args);
// The items of a tuple, as new references.
std::vector<py::Ref> tuple_items(py::Borrowed tuple);

}  // namespace pyvorn_native::console
