/*
 * Puts asset placeholders into output text and holds on to the registry they came from until the
 * finished output can be wrapped for drawing. The label, print and Markdown functions share one
 * path: test for the prefix, get the cached registry, prepare the text, then leave the registry in
 * a process-wide slot. Whoever emits the output takes that slot and hands it to the wrapper, which
 * makes a drawer only for a terminal. The interactive pickers do not use the slot: they get a
 * drawer built from a registry passed in, and running a component ends with that drawer's closing
 * output.
 */
#include "vorn_cli/micro/drawing.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "vorn/console.h"
#include "vorn/emoji.h"
#include "vorn/markup.h"
#include "vorn/text.h"
#include "vorn_cli/micro/micro.h"
#include "vorn_cli/output.h"
#include "vorn_ext/graphics.h"
#include "vorn_interact/components/asset_picker.h"
#include "vorn_interact/components/data_explorer.h"
#include "vorn_interact/event_loop.h"
#include "vorn_micro/cache.h"
#include "vorn_micro/graphics.h"
#include "vorn_micro/markup.h"
#include "vorn_micro/registry.h"
#include "vorn_micro/render.h"

namespace vorn_cli::micro {

namespace {

namespace el = vorn_interact::event_loop;
namespace mreg = vorn_micro::registry;
namespace mmark = vorn_micro::markup;
namespace mgfx = vorn_micro::graphics;

using namespace std::string_view_literals;

// The registry for tokens, with the trust setting it was loaded for.
struct Loaded {
  std::mutex mutex;
  // One entry serves both trust settings, so calls with true, false, true load three times.
  std::optional<std::pair<bool, SharedRegistry>> value;
  // Atomic because registry_loads reads it without the mutex. Clearing the cache does not reset
  // it.
  std::atomic<std::size_t> loads{0};
};

Loaded& loaded() {
  static Loaded slot;
  return slot;
}

struct Drawing {
  std::mutex mutex;
  // Null means that nothing is pending; there is no separate flag to keep in step.
  SharedRegistry registry;
};

Drawing& drawing() {
  static Drawing slot;
  return slot;
}

std::atomic<std::size_t> OUTPUT_DRAWERS{0};

// Placeholders prefer the text fallback on an ASCII-only console.
vorn_micro::render::Preference preference(const vorn::Console& console) {
  return console.ascii_only() ? vorn_micro::render::Preference::Text : vorn_micro::render::Preference::Emoji;
}

// An unset variable gives nullopt and one set to nothing gives an empty string, so the selection
// can tell the two apart.
std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// The run's drawer images removed: the drawer's closing output on standard
// error (a failed write is ignored).
void release(const mgfx::MicroGraphics& drawer) {
  const std::string cleanup = drawer.close();
  if (!cleanup.empty()) write_stderr(cleanup);
}

}  // namespace

// A substring test, not a parse: "see :micro: here" passes although it names no asset, and the
// callers then go on to fetch the registry.
bool has_tokens(std::string_view text) { return text.find(mmark::PREFIX) != std::string_view::npos; }

SharedRegistry markup_registry(bool trust) {
  Loaded& slot = loaded();
  // Held for the whole load: a second caller waits instead of loading again.
  std::lock_guard<std::mutex> lock(slot.mutex);
  // The trust flag must match too, or a registry loaded with the project trusted could answer a
  // caller that asked for an untrusted one.
  if (slot.value && slot.value->first == trust) return slot.value->second;
  // The default roots with this trust; the load warnings are printed.
  SharedRegistry shared = registry(trust);
  slot.loads.fetch_add(1);
  // Replaces the entry of the other trust setting, if there was one. Callers that still hold the
  // old registry keep it alive through their own shared pointer.
  slot.value.emplace(trust, shared);
  return shared;
}

void clear_loaded() {
  Loaded& slot = loaded();
  std::lock_guard<std::mutex> lock(slot.mutex);
  slot.value.reset();
}

std::size_t registry_loads() { return loaded().loads.load(); }

void draw_later(SharedRegistry registry) {
  // Declared outside the locked block so that the old registry, if this was its last reference, is
  // destroyed after the mutex is released.
  SharedRegistry previous;
  {
    std::lock_guard<std::mutex> lock(drawing().mutex);
    previous = std::exchange(drawing().registry, std::move(registry));
  }
}

bool drawing_pending() {
  std::lock_guard<std::mutex> lock(drawing().mutex);
  return drawing().registry != nullptr;
}

SharedRegistry take_drawing() {
  std::lock_guard<std::mutex> lock(drawing().mutex);
  return std::exchange(drawing().registry, nullptr);
}

std::optional<vorn::Text> panel_label(const vorn::Console& console, std::string_view text, bool trust) {
  if (!has_tokens(text)) return std::nullopt;
  SharedRegistry registry = markup_registry(trust);
  const mmark::PreparedMarkup prepared = mmark::PreparedMarkup::make(text, *registry, preference(console));
  // Emoji codes are replaced in the prepared markup, after the tokens that name an asset have been
  // handled.
  const std::string replaced = vorn::emoji::replace(prepared.markup);
  vorn::VornResult<vorn::Text> parsed = vorn::markup::render(replaced);
  const vorn::Text rendered = parsed ? std::move(parsed).value() : vorn::Text(replaced);
  // Moved only now because the preparation above still reads through this pointer.
  draw_later(std::move(registry));
  return prepared.finish(rendered);
}

std::optional<vorn::Text> table_label(const vorn::Console& console, std::string_view text, std::string_view style,
                                      bool trust) {
  // Both tests come before the registry is fetched, so a console without emoji causes no load and
  // no load warnings.
  if (!has_tokens(text) || !console.emoji()) return std::nullopt;
  SharedRegistry registry = markup_registry(trust);
  const mmark::PreparedMarkup prepared = mmark::PreparedMarkup::make(text, *registry, preference(console));
  vorn::Text label = prepared.finish(console.render_str(prepared.markup, false));
  label.set_base_style(vorn::StyleType(std::string(style)));
  draw_later(std::move(registry));
  return label;
}

std::optional<vorn::Text> print_markup(const vorn::Console& console, std::string_view text, bool trust) {
  if (!has_tokens(text)) return std::nullopt;
  SharedRegistry registry = markup_registry(trust);
  const mmark::PreparedMarkup prepared = mmark::PreparedMarkup::make(text, *registry, preference(console));
  vorn::VornResult<vorn::Text> built = console.try_build_text(prepared.markup);
  // Returns before draw_later, so markup that does not parse leaves the slot as it was.
  if (!built) return std::nullopt;
  draw_later(std::move(registry));
  return prepared.finish(*built);
}

std::optional<mmark::PreparedMarkdown> markdown(const vorn::Console& console, std::string_view source, bool trust) {
  if (!has_tokens(source)) return std::nullopt;
  SharedRegistry registry = markup_registry(trust);
  mmark::PreparedMarkdown prepared = mmark::PreparedMarkdown::make(source, *registry, preference(console));
  if (prepared.items.empty()) return std::nullopt;
  draw_later(std::move(registry));
  return prepared;
}

std::unique_ptr<vorn::Renderable> drawn(const vorn::Console& console, SharedRegistry registry,
                                        std::unique_ptr<vorn::Renderable> renderable) {
  // A null registry is what take_drawing gives when no text was prepared. Both cases return before
  // detection, so piped output never probes for a graphics mode.
  if (!console.is_terminal() || !registry) return renderable;
  const mgfx::MicroGraphics drawer = mgfx::MicroGraphics::detect(std::move(registry));
  OUTPUT_DRAWERS.fetch_add(1);
  return std::make_unique<vorn_micro::render::MicroView>(
      drawer.view(std::shared_ptr<const vorn::Renderable>(std::move(renderable))));
}

std::size_t output_drawers() { return OUTPUT_DRAWERS.load(); }

SharedGraphics picker_graphics(SharedRegistry registry) {
  vorn_ext::graphics::GraphicsEnvironment environment = vorn_ext::graphics::GraphicsEnvironment::system();
  // The pickers draw on standard error.
  if (!environment.interactive && ::isatty(2)) environment.interactive = true;
  mgfx::Selection selection = mgfx::select(environment, &environment_variable);
  return std::make_shared<const mgfx::MicroGraphics>(
      mgfx::MicroGraphics(std::move(registry), std::move(selection))
          .with_disk_cache(vorn_micro::cache::user_cache_dir()));
}

vorn::Result<el::Outcome<std::string>, el::Error> run_drawn(vorn_interact::components::asset::AssetPicker picker,
                                                            const el::RunOptions& options,
                                                            const SharedGraphics& drawer) {
  auto outcome = el::run_drawing(picker, options, drawer->source());
  // Reached for a result and for an error alike, since the outcome is stored before it is looked
  // at.
  release(*drawer);
  return outcome;
}

// Takes the explorer by reference, unlike the picker overload, so the caller still has the
// explorer that ran and its state afterwards.
vorn::Result<el::Outcome<vorn_ext::data::Path>, el::Error> run_drawn(
    vorn_interact::components::explore::DataExplorer& explorer, const el::RunOptions& options,
    const SharedGraphics& drawer) {
  auto outcome = el::run_drawing(explorer, options, drawer->source());
  release(*drawer);
  return outcome;
}

}  // namespace vorn_cli::micro
