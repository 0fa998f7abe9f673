/*
 * Builds pick lists of emoji, table box styles, spinners and micro assets, and lets one be chosen
 * by name. A list starts as a Catalogue whose items run in parallel with prefixes or icons; the
 * constructors move it into the wrapped select, which holds the state from then on. An item's
 * label is the name that gets matched, and its value is what the caller receives. The preview
 * types draw a sample of an item on demand. prompt() works on plain lines of input instead and
 * resolves an answer to the default, an exact label or the best fuzzy match.
 */
#include "vorn_interact/components/asset_picker.h"

#include <cmath>

#include <fmt/format.h>

#include "vorn/color.h"
#include "vorn/emoji.h"
#include "vorn/spinner_data.h"
#include "vorn/console.h"
#include "vorn/table.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn_interact/fuzzy.h"
#include "vorn_interact/kit.h"
#include "vorn_micro/cache.h"
#include "vorn_micro/model.h"
#include "vorn_micro/package.h"
#include "vorn_micro/pipeline.h"
#include "vorn_micro/registry.h"
#include "vorn_micro/render.h"

namespace vorn_interact::components::asset {

namespace {

using namespace std::string_view_literals;

// Points at a box constant instead of holding a copy, so the box must outlive the table;
// box_named() makes the copy when asked.
struct NamedBox {
  std::string_view name;
  const vorn::Box* box;
};

// Keep the names the same as in BOX_NAMES. box_named() and the box catalogue read this table while
// box_names() hands out the other, so a name missing here would be offered but not resolved.
constexpr NamedBox NAMED_BOXES[] = {
    {"ascii", &vorn::box::ASCII},
    {"ascii2", &vorn::box::ASCII2},
    {"ascii_double_head", &vorn::box::ASCII_DOUBLE_HEAD},
    {"square", &vorn::box::SQUARE},
    {"square_double_head", &vorn::box::SQUARE_DOUBLE_HEAD},
    {"minimal", &vorn::box::MINIMAL},
    {"minimal_heavy_head", &vorn::box::MINIMAL_HEAVY_HEAD},
    {"minimal_double_head", &vorn::box::MINIMAL_DOUBLE_HEAD},
    {"simple", &vorn::box::SIMPLE},
    {"simple_head", &vorn::box::SIMPLE_HEAD},
    {"simple_heavy", &vorn::box::SIMPLE_HEAVY},
    {"horizontals", &vorn::box::HORIZONTALS},
    {"rounded", &vorn::box::ROUNDED},
    {"heavy", &vorn::box::HEAVY},
    {"heavy_edge", &vorn::box::HEAVY_EDGE},
    {"heavy_head", &vorn::box::HEAVY_HEAD},
    {"double", &vorn::box::DOUBLE},
    {"double_edge", &vorn::box::DOUBLE_EDGE},
    {"markdown", &vorn::box::MARKDOWN},
};

constexpr std::string_view BOX_NAMES[] = {
    "ascii"sv, "ascii2"sv, "ascii_double_head"sv, "square"sv, "square_double_head"sv, "minimal"sv,
    "minimal_heavy_head"sv, "minimal_double_head"sv, "simple"sv, "simple_head"sv, "simple_heavy"sv,
    "horizontals"sv, "rounded"sv, "heavy"sv, "heavy_edge"sv, "heavy_head"sv, "double"sv, "double_edge"sv,
    "markdown"sv,
};

// A name that spinner_frames() does not know is dropped from the catalogue, yet spinner_names()
// still lists it.
constexpr std::string_view SPINNER_NAMES[] = {
    "dots"sv, "dots2"sv, "dots3"sv, "dots4"sv, "dots5"sv, "dots6"sv, "dots7"sv, "dots8"sv, "dots9"sv,
    "dots10"sv, "dots11"sv, "dots12"sv, "dots8Bit"sv, "line"sv, "line2"sv, "pipe"sv, "simpleDots"sv,
    "simpleDotsScrolling"sv, "star"sv, "star2"sv, "flip"sv, "hamburger"sv, "growVertical"sv,
    "growHorizontal"sv, "balloon"sv, "balloon2"sv, "noise"sv, "bounce"sv, "boxBounce"sv, "boxBounce2"sv,
    "triangle"sv, "arc"sv, "circle"sv, "squareCorners"sv, "circleQuarters"sv, "circleHalves"sv, "squish"sv,
    "toggle"sv, "toggle2"sv, "toggle3"sv, "toggle4"sv, "toggle5"sv, "toggle6"sv, "toggle7"sv, "toggle8"sv,
    "toggle9"sv, "toggle10"sv, "toggle11"sv, "toggle12"sv, "toggle13"sv, "arrow"sv, "arrow2"sv, "arrow3"sv,
    "bouncingBar"sv, "bouncingBall"sv, "smiley"sv, "monkey"sv, "hearts"sv, "clock"sv, "earth"sv,
    "material"sv, "moon"sv, "runner"sv, "pong"sv, "shark"sv, "dqpb"sv, "weather"sv, "christmas"sv,
    "grenade"sv, "point"sv, "layer"sv, "betaWave"sv, "aesthetic"sv,
};

// The interval as a number, without a fraction when whole.
std::string interval_text(double ms) {
  // The checks come before the cast because converting NaN, an infinity or a double too large for
  // long long is undefined. 80.0 passes and prints as 80; 12.5 fails the floor test and goes to
  // the plain format below.
  if (std::isfinite(ms) && std::floor(ms) == ms && std::fabs(ms) < 1e15) return fmt::format("{}", static_cast<long long>(ms));
  return fmt::format("{}", ms);
}

// `text` without white space, then without ":" at either end.
std::string_view asset_answer(std::string_view text) {
  // White space goes first, so " :star: " becomes "star", while ": star :" keeps its inner spaces.
  // A string of colons alone ends up empty, which prompt() treats as no answer.
  text = vorn::utf8::trim_unicode_space(text);
  while (!text.empty() && text.front() == ':') text.remove_prefix(1);
  while (!text.empty() && text.back() == ':') text.remove_suffix(1);
  // The result is a view into the caller's text, which has to stay alive for as long as the result
  // is used.
  return text;
}

// Entries belong together by index: items[i] goes with prefixes[i] or icons[i]. The micro
// catalogue fills icons and leaves prefixes empty; the other kinds do the reverse.
struct Catalogue {
  select::Select<std::string>::Items items;
  std::vector<std::string> prefixes;
  std::vector<std::optional<vorn::Line>> icons;
};

// The picker's own image cache and read limits for the micro previews.
constexpr std::uint64_t PREVIEW_CACHE_BYTES = 8388608;
// The cell size handed to prepare() for preview images is fixed here and not read from the
// terminal.
constexpr std::uint32_t PREVIEW_CELL_WIDTH = 8;
constexpr std::uint32_t PREVIEW_CELL_HEIGHT = 16;
constexpr vorn_micro::package::PackageLimits PREVIEW_LIMITS{8388608, 2097152, 65536, 512, 16777216,
                                                           33554432, 1024, 256, 240};

// One item per asset of every layer, in name order: the asset's placeholder
// as its icon (its metadata kept, so a drawer can paint the picture there),
// its alt text as description and a preview with its first frame magnified.
Catalogue micro_catalogue(const vorn_micro::registry::MicroRegistry& registry) {
  Catalogue out;
  // The cache lives for this one call. What outlasts it is the Magnified object, which the preview
  // holds through a shared pointer.
  vorn_micro::cache::ImageCache cache(PREVIEW_CACHE_BYTES, std::nullopt);
  for (const vorn_micro::SharedAsset& asset : registry.assets()) {
    // Skipping a null entry before anything is pushed keeps icons and items the same length.
    if (!asset) continue;
    out.icons.emplace_back(kit::icon(vorn_micro::render::placeholder(*asset, vorn_micro::render::Preference::Emoji)));
    std::shared_ptr<const vorn::Renderable> magnified;
    const vorn_micro::cache::SharedPrepared prepared =
        cache.prepare(*asset, PREVIEW_CELL_WIDTH, PREVIEW_CELL_HEIGHT, false, PREVIEW_LIMITS);
    // When preparing fails or yields no frames, magnified stays null and MicroPreview draws its
    // texts without a picture, so the asset can still be picked.
    if (prepared && !prepared->frames().empty())
      magnified = std::make_shared<vorn_micro::pipeline::Magnified>(prepared->frames().front().image);
    item::Item<std::string> entry;
    entry.value = asset->name();
    entry.label = asset->name();
    entry.description = asset->alt();
    entry.preview = item::Preview{std::shared_ptr<const vorn::Renderable>(std::make_shared<MicroPreview>(asset, std::move(magnified)))};
    out.items.push_back(std::move(entry));
  }
  return out;
}

Catalogue build_catalogue(AssetPickerKind kind) {
  Catalogue out;
  switch (kind) {
    case AssetPickerKind::Emoji:
      for (std::string_view code : emoji_catalogue()) {
        const std::optional<std::string> shown = emoji(code);
        // A code without an emoji is skipped as a whole, so no prefix is left without its item.
        if (!shown) continue;
        item::Item<std::string> entry;
        // Choosing returns the emoji itself; the code serves as the label that is matched.
        entry.value = *shown;
        entry.label = std::string(code);
        entry.preview = item::Preview{item::Preview::Text{fmt::format("{}\n\n:{}:", *shown, code)}};
        out.items.push_back(std::move(entry));
        out.prefixes.push_back(*shown + " ");
      }
      break;
    case AssetPickerKind::Box:
      for (const NamedBox& named : NAMED_BOXES) {
        item::Item<std::string> entry;
        entry.value = std::string(named.name);
        entry.label = std::string(named.name);
        entry.preview = item::Preview{std::shared_ptr<const vorn::Renderable>(std::make_shared<BoxPreview>(*named.box))};
        out.items.push_back(std::move(entry));
        // A box has no sign to show in front of its name, but an empty prefix is still needed to
        // keep the indexes in step.
        out.prefixes.emplace_back();
      }
      break;
    case AssetPickerKind::Spinner:
      for (std::string_view name : SPINNER_NAMES) {
        const auto spinner = vorn::spinner_data::spinner_frames(name);
        if (!spinner) continue;
        std::string frames;
        // The preview puts the frames side by side with two spaces between them, so frames a, b
        // and c give "a  b  c".
        for (std::size_t i = 0; i < spinner->frames.size(); ++i) {
          if (i > 0) frames += "  ";
          frames.append(spinner->frames[i]);
        }
        item::Item<std::string> entry;
        entry.value = std::string(name);
        entry.label = std::string(name);
        entry.preview = item::Preview{item::Preview::Text{
            fmt::format("{}\n\n{} frames, every {} ms", frames, spinner->frames.size(), interval_text(spinner->interval))}};
        out.items.push_back(std::move(entry));
        // With no frames the prefix is a lone space; the test also avoids calling front() on an
        // empty list.
        out.prefixes.push_back(std::string(spinner->frames.empty() ? std::string_view() : spinner->frames.front()) + " ");
      }
      break;
    // Returns directly, because micro_catalogue() builds a complete catalogue with icons in place
    // of prefixes.
    case AssetPickerKind::Micro: return micro_catalogue(vorn_micro::registry::MicroRegistry::builtin());
  }
  return out;
}

}  // namespace

std::string_view fallback_word(AssetPickerKind kind) {
  switch (kind) {
    case AssetPickerKind::Emoji: return "Emoji name";
    case AssetPickerKind::Box: return "Box style";
    case AssetPickerKind::Spinner: return "Spinner";
    case AssetPickerKind::Micro: return "Micro asset";
  }
  // Reached by a value that is none of the enumerators above. With no default label in the switch,
  // compilers can warn when a new kind is not handled.
  return "Asset";
}

std::span<const std::string_view> box_names() { return BOX_NAMES; }

// Compares exactly, including case, and returns a copy, so the caller may alter the box without
// touching the shared constant.
std::optional<vorn::Box> box_named(std::string_view name) {
  for (const NamedBox& named : NAMED_BOXES) {
    if (named.name == name) return *named.box;
  }
  return std::nullopt;
}

std::span<const std::string_view> spinner_names() { return SPINNER_NAMES; }

// Wraps the bare code in colons and lets the emoji replacement do the lookup. Text that comes back
// unchanged means the code is unknown. Pass the name without colons of its own.
std::optional<std::string> emoji(std::string_view code_name) {
  const std::string code = fmt::format(":{}:", code_name);
  std::string replaced = vorn::emoji::replace(code);
  if (replaced == code) return std::nullopt;
  return replaced;
}

// Draws a small table with a header and two sample rows in the box style, so its borders can be
// judged in real use.
std::vector<vorn::Segment> BoxPreview::vorn_render(const vorn::Console& console,
                                                   const vorn::ConsoleOptions& options) const {
  vorn::Table table;
  table.box = box_;
  table.add_column_justify("Name", vorn::Justify::Left).add_column_justify("Value", vorn::Justify::Left);
  table.add_row({"alpha", "1"}).add_row({"beta", "2"});
  return table.vorn_render(console, options);
}

// Stacks three parts: the placeholder with the name in bold, the magnified picture if there is
// one, and the facts about the asset.
std::vector<vorn::Segment> MicroPreview::vorn_render(const vorn::Console& console,
                                                     const vorn::ConsoleOptions& options) const {
  namespace render = vorn_micro::render;
  // asset_ must not be null here; micro_catalogue() sees to that by skipping null assets.
  const vorn_micro::MicroAsset& asset = *asset_;
  vorn::Text head = render::placeholder(asset, render::Preference::Emoji);
  head.append(fmt::format(" {}", asset.name()), vorn::StyleType("bold"));
  std::vector<vorn::Segment> out = console.render(vorn::TextRenderable(std::move(head)), options);
  out.push_back(vorn::Segment::line());
  if (magnified_) {
    std::vector<vorn::Segment> image = console.render(*magnified_, options);
    out.insert(out.end(), std::make_move_iterator(image.begin()), std::make_move_iterator(image.end()));
    // The texts start below the picture.
    if (!out.empty() && out.back().text != "\n") out.push_back(vorn::Segment::line());
  }
  // The asset's own texts come from its package: shown inert.
  auto or_dash = [](const std::optional<std::string>& text) { return text ? kit::shown(*text) : std::string("-"); };
  std::string about = fmt::format("{}\n{} {} \u00b7 emoji {} \u00b7 text {}", kit::shown(asset.alt()),
                                  asset.size().display(), vorn_micro::kind_display(asset.kind()), or_dash(asset.emoji()),
                                  or_dash(asset.text()));
  // The licence gets a line when the asset has one, whereas a missing emoji or text is shown as
  // "-".
  if (asset.license()) about += fmt::format("\nlicence {}", kit::shown(*asset.license()));
  about += fmt::format("\n:micro:{}:", asset.name());
  std::vector<vorn::Segment> tail = console.render(vorn::TextRenderable(vorn::Text(about)), options);
  out.insert(out.end(), std::make_move_iterator(tail.begin()), std::make_move_iterator(tail.end()));
  return out;
}

AssetPicker AssetPicker::create(std::string_view prompt, AssetPickerKind kind) { return AssetPicker(prompt, kind); }

// Lists the assets of the given registry, where create() with the Micro kind uses the built-in
// one.
AssetPicker AssetPicker::micro(std::string_view prompt, const vorn_micro::registry::MicroRegistry& registry) {
  return AssetPicker(prompt, registry);
}

// The select starts empty and receives the catalogue afterwards, since the items and their
// prefixes or icons come from one build and have to stay in the same order.
AssetPicker::AssetPicker(std::string_view prompt, AssetPickerKind which)
    : select(prompt, {}), kind(which) {
  Catalogue catalogue = build_catalogue(which);
  select.replace_items(std::move(catalogue.items));
  // Just the list that this kind fills is moved in: icons for micro assets, prefixes for the rest.
  if (which == AssetPickerKind::Micro) {
    select.icons = std::move(catalogue.icons);
  } else {
    select.prefixes = std::move(catalogue.prefixes);
    select.plain_prefix = true;
  }
}

AssetPicker::AssetPicker(std::string_view prompt, const vorn_micro::registry::MicroRegistry& registry)
    : select(prompt, {}), kind(AssetPickerKind::Micro) {
  Catalogue catalogue = micro_catalogue(registry);
  select.replace_items(std::move(catalogue.items));
  select.icons = std::move(catalogue.icons);
}

AssetPicker& AssetPicker::with_height(std::size_t rows) & {
  // Zero rows would leave no room for an item, so the height is at least 1.
  select.height = std::max<std::size_t>(rows, 1);
  return *this;
}

// Looks the name up among the labels, with or without colons at the ends, so ":star:" and "star"
// mean the same. Unlike in asset_answer(), white space is kept. The first match wins, and a name
// that is not found leaves the earlier default in place.
AssetPicker& AssetPicker::with_default(std::string_view name) & {
  std::string_view bare = name;
  while (!bare.empty() && bare.front() == ':') bare.remove_prefix(1);
  while (!bare.empty() && bare.back() == ':') bare.remove_suffix(1);
  for (std::size_t i = 0; i < select.items.size(); ++i) {
    if (select.items[i].label == bare) {
      select.with_default(i);
      break;
    }
  }
  return *this;
}

// Asks one question and returns the value of the item, not its label, so naming an emoji gives the
// character. The question uses the word for the kind.
component::Prompted<std::string> AssetPicker::prompt(policy::LineIo& io) {
  using policy::NotInteractive;
  const std::string_view word = fallback_word(kind);
  std::optional<std::size_t> fallback;
  // An index past the end counts as no default, so the lookups below stay in range.
  if (select.default_ && *select.default_ < select.items.size()) fallback = *select.default_;
  // The question names the item an empty answer takes: the default itself.
  if (fallback) {
    io.write(fmt::format("{} [{}]: ", word, kit::shown(select.items[*fallback].label)));
  } else {
    io.write(fmt::format("{}: ", word));
  }
  policy::LineResult line = io.read_line();
  if (!line.ok()) return vorn::err(std::move(line).error());
  // No value means the input ended, which is kept apart from an empty line: both take the default,
  // but without one they give different errors.
  if (!line.value()) {
    if (fallback) return std::optional<std::string>(select.items[*fallback].value);
    return vorn::err(NotInteractive::input_ended());
  }
  const std::string_view answer = asset_answer(*line.value());
  if (answer.empty()) {
    if (fallback) return std::optional<std::string>(select.items[*fallback].value);
    return vorn::err(NotInteractive::message("nothing chosen"));
  }
  // An exact label is tried before the fuzzy ranking, so "dots" gives dots however dots2 would
  // rank.
  for (const auto& entry : select.items) {
    if (entry.label == answer) return std::optional<std::string>(entry.value);
  }
  // The labels are views into select.items in the same order, so an index from the ranking is also
  // an item index.
  std::vector<std::string_view> labels;
  labels.reserve(select.items.size());
  for (const auto& entry : select.items) labels.emplace_back(entry.label);
  const fuzzy::Ranked ranked = fuzzy::rank(answer, std::span<const std::string_view>(labels));
  // The best match is taken without asking again; an answer that matches nothing is an error even
  // when there is a default.
  if (!ranked.empty()) return std::optional<std::string>(select.items[ranked.front().first].value);
  return vorn::err(NotInteractive::message("nothing matches " + vorn::detail::quote_literal(answer)));
}

}  // namespace vorn_interact::components::asset
