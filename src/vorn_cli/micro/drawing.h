#pragma once
// Micro assets (:micro:NAME:) drawn in the output of any run.
//
// While a run builds its renderable, each text that may hold tokens (a
// Markdown document, print-mode markup with --emoji, panel titles and
// captions, CSV table labels with --emoji) is tested for ":micro:". Only a
// text that holds it is prepared against the layered registry, loaded once
// per process and project-trust setting (LOADED); the preparation puts each
// asset's placeholder in place of its token and remembers the registry as the
// pending drawing (DRAWING). The emit step takes the pending registry and,
// when the output goes straight to a terminal, wraps the finished renderable
// so that the placeholders are drawn as pictures; pipes, files, pagers,
// exports and watch mode keep the placeholders' fallback characters.
//
// LOADED and DRAWING each sit behind their own mutex and are never held
// together. Nothing here reports an error: load problems are warnings on
// standard error, and tokens that resolve to nothing stay as written.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/result.h"

namespace vorn {
class Console;
class Renderable;
class Text;
}  // namespace vorn
namespace vorn_micro::registry {
class MicroRegistry;
}
namespace vorn_micro::markup {
struct PreparedMarkdown;
}
namespace vorn_micro::graphics {
class MicroGraphics;
}
namespace vorn_ext::data {
class Path;
}
namespace vorn_interact::event_loop {
template <typename T>
struct Outcome;
class Error;
struct RunOptions;
}  // namespace vorn_interact::event_loop
namespace vorn_interact::components::asset {
class AssetPicker;
}
namespace vorn_interact::components::explore {
class DataExplorer;
}
namespace vorn_cli::micro {

using SharedRegistry = std::shared_ptr<const vorn_micro::registry::MicroRegistry>;
using SharedGraphics = std::shared_ptr<const vorn_micro::graphics::MicroGraphics>;

// Whether the seven bytes ":micro:" occur in the text (case-sensitive).
bool has_tokens(std::string_view text);

// The layered registry for tokens in output: built-in, the user layer when a
// home directory is known, the project layer trusted exactly with `trust`.
// Loaded (and its warnings printed) only when no registry of that trust
// setting is cached; a load replaces the cache.
SharedRegistry markup_registry(bool trust);
// Forgets the cached registry (after add, install, remove and uninstall).
void clear_loaded();
// Registry loads done by markup_registry in this process so far.
std::size_t registry_loads();

// The pending drawing becomes `registry`; an earlier one is released.
void draw_later(SharedRegistry registry);
// Whether a drawing is pending.
bool drawing_pending();
// Takes the pending drawing, leaving none: the emit step's first move, and
// the start of every run (so a run that ended before its emit step cannot
// wrap a later one).
SharedRegistry take_drawing();

// A panel title or caption with its assets placed: the markup rendered with
// emoji codes replaced (plain text when the markup does not parse). None
// without tokens. Marks the drawing pending.
std::optional<vorn::Text> panel_label(const vorn::Console& console, std::string_view text, bool trust);
// A CSV table's title or caption, rendered as the console renders strings
// (no highlighting), with `style` as its base style. None without tokens or
// with the console's emoji off. Marks the drawing pending.
std::optional<vorn::Text> table_label(const vorn::Console& console, std::string_view text, std::string_view style,
                                      bool trust);
// Print-mode markup built as the console builds text. None without tokens, or
// when the markup does not parse (the caller then reports the error from the
// text as written). Marks the drawing pending.
std::optional<vorn::Text> print_markup(const vorn::Console& console, std::string_view text, bool trust);
// A Markdown source with its assets prepared (tokens in code spans and blocks
// left alone). None without tokens or when no asset was placed; only a
// result marks the drawing pending.
std::optional<vorn_micro::markup::PreparedMarkdown> markdown(const vorn::Console& console, std::string_view source,
                                                             bool trust);

// The renderable wrapped so that its placeholders are drawn in this
// terminal's graphics mode; unchanged (the registry released) when the
// console is not a terminal.
std::unique_ptr<vorn::Renderable> drawn(const vorn::Console& console, SharedRegistry registry,
                                        std::unique_ptr<vorn::Renderable> renderable);
// Drawers made by drawn in this process so far.
std::size_t output_drawers();

// A drawer for the interactive pickers, which draw on standard error: the
// output counts as a terminal when standard error is one.
SharedGraphics picker_graphics(SharedRegistry registry);

// Runs the component with the drawer's images painted over its
// placeholders, then writes the output that removes them to standard error.
vorn::Result<vorn_interact::event_loop::Outcome<std::string>, vorn_interact::event_loop::Error> run_drawn(
    vorn_interact::components::asset::AssetPicker picker, const vorn_interact::event_loop::RunOptions& options,
    const SharedGraphics& drawer);
vorn::Result<vorn_interact::event_loop::Outcome<vorn_ext::data::Path>, vorn_interact::event_loop::Error> run_drawn(
    vorn_interact::components::explore::DataExplorer& explorer, const vorn_interact::event_loop::RunOptions& options,
    const SharedGraphics& drawer);

}  // namespace vorn_cli::micro
