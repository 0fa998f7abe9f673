/*
 * Follows a micro asset from its fallback characters to the cells a renderer puts in their place.
 * placeholder writes the fallback text and stamps it with the asset's name, size and an id;
 * rewrite later finds the stamped runs in the rendered segments and offers them to the renderers
 * in order. MicroView applies that rewrite to the output of another renderable, and MicroAssetRef
 * renders and measures a single asset. Whatever is not replaced must keep its fallback text, so
 * the line layout never depends on a renderer answering.
 */
#include "vorn_micro/render.h"

#include <gtest/gtest.h>

#include "draw_support.h"
#include "vorn/cells.h"
#include "vorn/text_render.h"

namespace vorn_micro::render_test {

using render::Preference;
using testing::make_asset;

constexpr std::string_view P = render::PAD_UTF8;

// Expected strings use the pad character, not a space, because a pad fills one cell and
// fallback_cells also puts it where the alt text has a space.
std::string pads(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += P;
  return out;
}

TEST(MicroFallbackCells, EachPreferenceAndAltShapes) {
  struct Case {
    const char* what;
    MicroAsset asset;
    Preference preference;
    std::string expected;
  };
  // Has an emoji, a text and an alt that is too long, so the preference alone decides which one is
  // shown.
  const MicroAsset branch =
      make_asset("dev/branch", "branching line with three commit dots", 2, "\U0001f500", "Y");
  // An emoji preference falls back to the text and then to the alt; a text preference goes
  // straight to the alt and skips the emoji. The chosen string is cut or padded to the asset's
  // columns: a two-cell emoji in 3 columns gets one pad, and a two-cell first character in 1
  // column does not fit, leaving just a pad. Width is counted in cells, so e, its combining accent
  // and z fill 2 columns with three code points.
  const Case cases[] = {
      {"emoji alone", branch, Preference::Emoji, "\U0001f500"},
      {"text padded", branch, Preference::Text, "Y" + pads(1)},
      {"alt cut to the width", branch, Preference::Alt, "br"},
      {"3 columns, 2-cell emoji", make_asset("a/b", "alt", 3, "\U0001f500"), Preference::Emoji,
       "\U0001f500" + pads(1)},
      {"wide first alt character", make_asset("a/b", "\u732b cat", 1), Preference::Emoji, pads(1)},
      {"space in alt", make_asset("a/b", "a b", 4), Preference::Alt, "a" + pads(1) + "b" + pads(1)},
      {"sentinel in alt", make_asset("a/b", "a\U00100000b", 4), Preference::Emoji,
       "a" + pads(1) + "b" + pads(1)},
      {"text preference skips the emoji", make_asset("a/b", "xy", 2, "\U0001f500"), Preference::Text,
       "xy"},
      {"emoji preference takes the text", make_asset("a/b", "xy", 2, std::nullopt, "T"),
       Preference::Emoji, "T" + pads(1)},
      {"zero-width alt characters kept", make_asset("a/b", "e\u0301z", 2), Preference::Alt,
       "e\u0301z"},
  };
  for (const Case& c : cases) {
    const std::string cells = render::fallback_cells(c.asset, c.preference);
    EXPECT_EQ(cells, c.expected) << c.what;
    // Checked apart from the expected string, since a cell too many or too few would shift
    // everything after it on the line.
    EXPECT_EQ(vorn::cells::cell_len(cells), c.asset.size().cols) << c.what;
  }
}

// pad("abc", 2) returns all three cells, so a caller that needs an exact width has to cut the text
// beforehand.
TEST(MicroPad, AddsButNeverCuts) {
  EXPECT_EQ(render::pad("ab", 4), "ab" + pads(2));
  EXPECT_EQ(render::pad("abc", 2), "abc");
  EXPECT_EQ(render::pad("", 1), pads(1));
}

// Stamps any value under the meta key, which allows malformed stamps that MicroMeta::to_style
// would not produce.
vorn::Segment styled(const std::string& text, vorn::MetaValue value) {
  vorn::Meta meta;
  meta.insert(render::META_KEY, std::move(value));
  return vorn::Segment(text, vorn::Style::from_meta(std::move(meta)));
}

TEST(MicroMeta, ReadsBackOnlyTheStampedForm) {
  using V = vorn::MetaValue;
  const render::MicroMeta meta{"dev/bug", 2, 1, 77};
  EXPECT_EQ(render::MicroMeta::from_segment(vorn::Segment("x", meta.to_style())), meta);

  // Carries a valid stamp, so being a control segment is the sole reason for it to be refused.
  vorn::Segment control = vorn::Segment::make_control("x");
  control.style = meta.to_style();
  struct Case {
    const char* what;
    vorn::Segment segment;
  };
  // A valid stamp is a list of name, cols, rows and id, with a string first and positive sizes.
  // Each case breaks one of these conditions, and from_segment must answer with nothing instead of
  // a partly filled value.
  const Case refused[] = {
      {"three elements", styled("x", V::from_list({V::from_str("a"), V::from_int(2), V::from_int(1)}))},
      {"cols 0", styled("x", V::from_list({V::from_str("a"), V::from_int(0), V::from_int(1), V::from_int(1)}))},
      {"negative rows",
       styled("x", V::from_list({V::from_str("a"), V::from_int(2), V::from_int(-1), V::from_int(1)}))},
      {"name not a string",
       styled("x", V::from_list({V::from_int(1), V::from_int(2), V::from_int(1), V::from_int(1)}))},
      {"not a list", styled("x", V::from_str("dev/bug"))},
      {"no style", vorn::Segment("x")},
      {"control segment", control},
  };
  for (const Case& c : refused) EXPECT_FALSE(render::MicroMeta::from_segment(c.segment)) << c.what;
}

TEST(MicroPlaceholder, OneSpanAndAnIdPerOccurrence) {
  const MicroAsset bug = make_asset("dev/bug", "green bug with six legs", 2, "\U0001f41b");
  const vorn::Text first = render::placeholder(bug, Preference::Emoji);
  const vorn::Text second = render::placeholder(bug, Preference::Emoji);
  ASSERT_EQ(first.spans().size(), 1u);
  // Span offsets count bytes of the plain text, so the end is compared with size() and not with
  // the number of cells.
  EXPECT_EQ(first.spans()[0].start, 0u);
  EXPECT_EQ(first.spans()[0].end, first.plain().size());
  auto a = render::MicroMeta::from_style(first.spans()[0].style.as_style());
  auto b = render::MicroMeta::from_style(second.spans()[0].style.as_style());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->name, "dev/bug");
  EXPECT_EQ(a->cols, 2);
  EXPECT_EQ(a->rows, 1);
  // The ids must differ even for the same asset; without that, two neighbouring placeholders would
  // read as one run of four cells.
  EXPECT_NE(a->id, b->id);
}

// Answers with fixed cells, counting its calls.
class FixedRenderer final : public render::MicroRenderer {
 public:
  // Without cells the renderer declines every request. The counter is borrowed and may be shared
  // by several renderers, so it has to outlive them all.
  FixedRenderer(std::optional<std::string> cells, int* calls) : cells_(std::move(cells)), calls_(calls) {}
  std::string name() const override { return "fixed"; }
  std::optional<std::vector<vorn::Segment>> render(const render::Placement& placement,
                                                   const vorn::Console&) const override {
    // Counted before the decision to decline, so a refusal shows up as a call too.
    ++*calls_;
    last_text = placement.text;
    if (!cells_) return std::nullopt;
    return std::vector<vorn::Segment>{vorn::Segment(*cells_)};
  }
  // Mutable because render is const; keeps the text of the latest placement for the test to
  // inspect.
  mutable std::string last_text;

 private:
  std::optional<std::string> cells_;
  int* calls_;
};

// The default width leaves room for the short lines used here; a smaller one forces a placeholder
// to be broken across lines.
std::vector<vorn::Segment> segments_of(const vorn::Text& text, const vorn::Console& console,
                                       std::size_t width = 80) {
  return vorn::text_render::render(text, console, console.options().update_width(width));
}

TEST(MicroRewrite, ReplacesWholeRunsOnly) {
  auto registry = testing::registry_with(
      {make_asset("t/two", "two columns", 2, std::nullopt, "T"), make_asset("t/four", "four", 4)});
  const vorn::Console console = testing::terminal_console(true);
  const MicroAsset two = *registry->resolve("t/two");
  const MicroAsset four = *registry->resolve("t/four");

  int calls = 0;
  // Three cells for a run of two: an answer of the wrong width must not be used, as it would push
  // the rest of the line along.
  auto wide = std::make_shared<FixedRenderer>("XYZ", &calls);
  auto fits = std::make_shared<FixedRenderer>("AB", &calls);
  auto declines = std::make_shared<FixedRenderer>(std::nullopt, &calls);

  // Two placeholders side by side are two runs of two cells.
  vorn::Text line("a ");
  line.append_text(render::placeholder(two, Preference::Emoji));
  line.append_text(render::placeholder(two, Preference::Emoji));
  line.append(" z");
  // The order matters for the count: fits comes last, so each of the two runs reaches all three
  // renderers, giving 6 calls.
  auto out = render::rewrite(segments_of(line, console), *registry, {declines, wide, fits}, console);
  EXPECT_EQ(testing::plain(out), "a ABAB z");
  EXPECT_EQ(calls, 6);  // each run asked all three; the wide answer is passed over
  // A renderer is handed the fallback cells of its run, here the T and one pad.
  EXPECT_EQ(fits->last_text, "T" + pads(1));

  // No renderer answers: the run stays as it was.
  calls = 0;
  out = render::rewrite(segments_of(line, console), *registry, {declines}, console);
  EXPECT_EQ(testing::plain(out), "a T" + pads(1) + "T" + pads(1) + " z");

  // A placeholder cut at the line end is copied unchanged.
  vorn::Text cut;
  cut.append_text(render::placeholder(four, Preference::Emoji));
  // At width 2 the four-cell placeholder breaks, so the first line holds only part of the run its
  // stamp describes.
  const auto lines = vorn::Segment::split_lines(segments_of(cut, console, 2));
  ASSERT_FALSE(lines.empty());
  calls = 0;
  out = render::rewrite(lines[0], *registry, {fits}, console);
  // An incomplete run is not even offered to the renderer, although its two cells would match the
  // width of "AB".
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(testing::plain(out), testing::plain(lines[0]));

  // A name the registry does not know, and a size that differs, are left alone.
  const MicroAsset stranger = make_asset("t/unknown", "nobody", 2);
  const MicroAsset resized = make_asset("t/two", "two columns", 3);
  // The registry has no t/unknown, and its t/two has 2 columns where this stamp says 3. Either
  // mismatch must stop the rewrite before a renderer is asked.
  for (const MicroAsset* asset : {&stranger, &resized}) {
    calls = 0;
    const auto segments = segments_of(render::placeholder(*asset, Preference::Alt), console);
    out = render::rewrite(segments, *registry, {fits}, console);
    EXPECT_EQ(calls, 0) << asset->name();
    EXPECT_EQ(testing::plain(out), testing::plain(segments));
  }
}

TEST(MicroView, RewritesTheInnerRender) {
  auto registry = testing::registry_with({make_asset("t/two", "two columns", 2)});
  const vorn::Console console = testing::terminal_console(true);
  int calls = 0;
  auto fits = std::make_shared<FixedRenderer>("AB", &calls);
  auto text = std::make_shared<vorn::TextRenderable>(
      render::placeholder(*registry->resolve("t/two"), Preference::Alt));
  const render::MicroView view(text, {fits}, registry);
  EXPECT_EQ(testing::plain(view.vorn_render(console, console.options())), "AB");
  // With no renderers the inner output passes through, which is the alt "two columns" cut to 2
  // cells.
  const render::MicroView plain_view(text, {}, registry);
  EXPECT_EQ(testing::plain(plain_view.vorn_render(console, console.options())), "tw");
}

TEST(MicroAssetRef, MeasuresItsColumnsWithinTheWidth) {
  auto asset = std::make_shared<const MicroAsset>(make_asset("t/four", "four cells", 4));
  const render::MicroAssetRef ref(asset, Preference::Alt);
  const vorn::Console console = testing::terminal_console(false);
  // Minimum and maximum are equal because an asset has a fixed width; only the available width can
  // lower it, so 4 columns in a width of 3 measure as 3.
  const auto narrow = ref.measure(console, console.options().update_width(3));
  EXPECT_EQ(narrow.minimum, 3u);
  EXPECT_EQ(narrow.maximum, 3u);
  const auto wide = ref.measure(console, console.options());
  EXPECT_EQ(wide.minimum, 4u);
  EXPECT_EQ(wide.maximum, 4u);
  const auto segments = ref.vorn_render(console, console.options());
  EXPECT_EQ(testing::plain(segments), "four");
  ASSERT_FALSE(segments.empty());
  // The rendered segments still carry the stamp, which is what lets a later rewrite recognise
  // them.
  EXPECT_TRUE(render::MicroMeta::from_segment(segments.front()));
}

}  // namespace vorn_micro::render_test
