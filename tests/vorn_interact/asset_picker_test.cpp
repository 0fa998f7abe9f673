/*
 * Checks a picker that lists emoji, box styles, spinners or micro images and answers with the
 * chosen item's value. The tests build a picker for one kind and read its rows through
 * picker.select. They then finish it in one of two ways: headless::run plays keys into the
 * interactive list, while prompt asks a single question on a scripted line reader. A default has
 * to be set with with_default before either of these, since both use it. Micro rows come from a
 * registry, either the built-in one or a small one made here.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vorn/console.h"
#include "vorn/emoji_codes.h"
#include "vorn_interact/components/asset_picker.h"
#include "vorn_interact/event_loop.h"
#include "vorn_interact/headless.h"
#include "vorn_interact/policy.h"
#include "vorn_micro/model.h"
#include "vorn_micro/registry.h"
#include "vorn_micro/render.h"

namespace vorn_interact::components::asset {
namespace {

AssetPicker make_picker(AssetPickerKind kind) { return AssetPicker::create("Pick", kind); }

// Joins the text of all segments and drops their styles, so previews can be compared as plain
// strings with line breaks.
std::string rendered(const vorn::Renderable& renderable, std::size_t width = 40) {
  const auto console = event_loop::EventLoop::console(width, 20, std::nullopt, true);
  std::string out;
  for (const vorn::Segment& s : renderable.vorn_render(*console, console->options())) out += s.text;
  return out;
}

std::vector<std::string> visible_labels(const AssetPicker& picker) {
  std::vector<std::string> out;
  // Filter entries hold indexes into items, so the label must be looked up through e.index. After
  // a query the position in the filter no longer matches the position in the item list.
  for (const kit::FilterEntry& e : picker.select.filter.entries) out.push_back(picker.select.items[e.index].label);
  return out;
}

TEST(AssetCatalogue, EmojiNamesFollowTheTable) {
  const auto names = emoji_catalogue();
  const std::vector<std::string_view> first(names.begin(), names.begin() + 10);
  // The order is by byte value: signs come before digits, digits before the underscore and the
  // underscore before small letters. That is why "8ball" stands before "__1" and "__1" before "a".
  EXPECT_EQ(first, (std::vector<std::string_view>{"+1", "-1", "100", "1234", "1st_place_medal", "2nd_place_medal",
                                                  "3rd_place_medal", "8ball", "__1", "a"}));
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // Each listed name must resolve to an emoji, or a row would have no value to answer with.
  for (std::string_view name : names) EXPECT_TRUE(vorn::emoji_codes::emoji_code(name)) << name;
  for (std::string_view left_out : {"england", "family_man_woman_boy", "man_surfing"}) {
    EXPECT_EQ(std::find(names.begin(), names.end(), left_out), names.end()) << left_out;
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "thumbs_up_light_skin_tone"), names.end());
  EXPECT_EQ(box_names().size(), 19u);
  EXPECT_EQ(spinner_names().size(), 73u);
}

TEST(AssetPickerItems, EachKindBuildsItsRows) {
  AssetPicker emoji_picker = make_picker(AssetPickerKind::Emoji);
  ASSERT_FALSE(emoji_picker.select.items.empty());
  const auto& plus = emoji_picker.select.items[0];
  EXPECT_EQ(plus.label, "+1");
  // The answer is the emoji itself, while the label is its name. The prefix shows the same emoji
  // followed by a space.
  EXPECT_EQ(plus.value, "\xF0\x9F\x91\x8D");
  EXPECT_EQ(emoji_picker.select.prefixes[0], "\xF0\x9F\x91\x8D ");
  EXPECT_TRUE(emoji_picker.select.plain_prefix);
  EXPECT_EQ(emoji("+1"), "\xF0\x9F\x91\x8D");
  EXPECT_EQ(emoji("no_such_emoji_name"), std::nullopt);

  AssetPicker boxes = make_picker(AssetPickerKind::Box);
  EXPECT_EQ(visible_labels(boxes).size(), 19u);
  EXPECT_EQ(visible_labels(boxes).front(), "ascii");
  // Box rows keep their table's order and are not sorted: "markdown" comes last although "rounded"
  // would follow it in the alphabet.
  EXPECT_EQ(visible_labels(boxes).back(), "markdown");
  for (const std::string& prefix : boxes.select.prefixes) EXPECT_TRUE(prefix.empty());
  const std::string table = rendered(BoxPreview(vorn::box::ROUNDED));
  EXPECT_NE(table.find("\u256d"), std::string::npos);
  EXPECT_NE(table.find("alpha"), std::string::npos);
  EXPECT_NE(table.find("Value"), std::string::npos);

  AssetPicker spinners = make_picker(AssetPickerKind::Spinner);
  ASSERT_EQ(spinners.select.items.size(), 73u);
  // The index depends on the order of the spinner table, so a spinner added before "line" moves it
  // and breaks the checks below.
  const auto& line = spinners.select.items[13];
  EXPECT_EQ(line.label, "line");
  EXPECT_EQ(spinners.select.prefixes[13], "- ");
  ASSERT_TRUE(line.preview);
  // The preview sets the frames side by side with two spaces between them. The row's prefix is the
  // first of these frames plus one space.
  EXPECT_EQ(rendered(*line.preview->renderable()), "-  \\  |  /\n\n4 frames, every 130 ms");
}

TEST(AssetPickerItems, DefaultAndPick) {
  AssetPicker boxes = make_picker(AssetPickerKind::Box);
  // The colons around the name are ignored, and the cursor moves to the default row.
  boxes.with_default(":rounded:");
  ASSERT_TRUE(boxes.select.default_);
  EXPECT_EQ(boxes.select.items[*boxes.select.default_].label, "rounded");
  EXPECT_EQ(boxes.select.focused(), boxes.select.default_);
  // An unknown name changes nothing, so the earlier default stays in force.
  boxes.with_default("no-such-box");
  EXPECT_EQ(boxes.select.items[*boxes.select.default_].label, "rounded");

  AssetPicker emoji_picker = make_picker(AssetPickerKind::Emoji);
  headless::Script script;
  // No default is set, so enter takes the first row, which is "+1".
  script.keys("enter");
  const auto record = headless::run(emoji_picker, std::move(script), 60, 12);
  ASSERT_TRUE(record.outcome.ok());
  EXPECT_EQ(record.outcome.value().value, "\xF0\x9F\x91\x8D");
}

TEST(AssetPickerFallback, OneQuestion) {
  // An empty line means that input ended before an answer, which differs from a line with nothing
  // useful in it. An empty answer means the prompt must fail with the text in failure.
  struct Case {
    AssetPickerKind kind;
    std::optional<std::string> default_name;
    std::optional<std::string> line;
    std::string question;
    std::optional<std::string> answer;
    std::string failure;
  };
  // Colons and spaces around a name are dropped, so ":+1:" and " +1 " give the same emoji. A
  // partial name is enough: "bouncingBa" finds "bouncingBar". " :: " has nothing left after
  // trimming and so counts as no answer, which gives the default or, without one, "nothing
  // chosen". Ended input also takes the default but fails with its own message.
  const std::vector<Case> cases = {
      {AssetPickerKind::Emoji, std::nullopt, std::string(":+1:"), "Emoji name: ", "\xF0\x9F\x91\x8D", ""},
      {AssetPickerKind::Emoji, std::nullopt, std::string(" +1 "), "Emoji name: ", "\xF0\x9F\x91\x8D", ""},
      {AssetPickerKind::Spinner, std::nullopt, std::string("bouncingBa"), "Spinner: ", "bouncingBar", ""},
      {AssetPickerKind::Box, std::string("heavy"), std::string(" :: "), "Box style [heavy]: ", "heavy", ""},
      {AssetPickerKind::Box, std::nullopt, std::string(" :: "), "Box style: ", std::nullopt, "nothing chosen"},
      {AssetPickerKind::Box, std::string("double"), std::nullopt, "Box style [double]: ", "double", ""},
      {AssetPickerKind::Box, std::nullopt, std::nullopt, "Box style: ", std::nullopt,
       "input ended without an answer"},
      {AssetPickerKind::Box, std::nullopt, std::string("qqqqzz"), "Box style: ", std::nullopt,
       "nothing matches \"qqqqzz\""},
  };
  for (const Case& c : cases) {
    AssetPicker picker = make_picker(c.kind);
    if (c.default_name) picker.with_default(*c.default_name);
    policy::ScriptedLineIo io({c.line});
    const auto result = picker.prompt(io);
    // Checked before the result, so the wording of the question is tested for failing cases too.
    EXPECT_EQ(io.prompts, c.question);
    if (c.answer) {
      ASSERT_TRUE(result.ok()) << c.question;
      EXPECT_EQ(result.value(), c.answer);
    } else {
      ASSERT_FALSE(result.ok()) << c.question;
      EXPECT_EQ(result.error().text(), c.failure);
    }
  }
  // The question names the default it answers, wherever the cursor stands.
  AssetPicker moved = make_picker(AssetPickerKind::Box);
  moved.with_default("heavy");
  // Moves the cursor off "heavy" without changing the default. The empty answer below must still
  // give "heavy", not the row under the cursor.
  moved.select.step(3);
  policy::ScriptedLineIo io({std::string("")});
  const auto result = moved.prompt(io);
  EXPECT_EQ(io.prompts, "Box style [heavy]: ");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), "heavy");
}


// ---- Micro assets

// A registry of inline assets: one with both fallbacks and a licence (whose
// text holds an escape), one with neither, neither with image files.
vorn_micro::registry::MicroRegistry small_registry() {
  vorn_micro::registry::MicroRegistry registry;
  // The steps that can fail return a result, so each is unwrapped with value() before the next
  // call; with_license hands back the asset directly.
  auto full = vorn_micro::MicroAsset::make("team/logo", "our team logo")
                  .value()
                  .with_emoji("\u2b50")
                  .value()
                  .with_text("TL")
                  .value()
                  .with_license("MIT\x1b[31m");
  auto bare = vorn_micro::MicroAsset::make("app/mark", "a plain mark").value();
  registry.insert(vorn_micro::Layer::Inline, std::move(full));
  registry.insert(vorn_micro::Layer::Inline, std::move(bare));
  return registry;
}

TEST(AssetPickerMicro, ItemsIconsAndSearchOverARegistry) {
  AssetPicker picker = AssetPicker::micro("Pick", small_registry());
  EXPECT_EQ(picker.kind, AssetPickerKind::Micro);
  ASSERT_EQ(picker.select.items.size(), 2u);
  // The rows are sorted by name: "app/mark" comes first although "team/logo" was inserted first.
  // The index checks below rely on this order.
  EXPECT_EQ(visible_labels(picker), (std::vector<std::string>{"app/mark", "team/logo"}));
  const auto& logo = picker.select.items[1];
  EXPECT_EQ(logo.value, "team/logo");
  EXPECT_EQ(logo.description, "our team logo");
  // Micro rows carry icons made of segments instead of text prefixes, so the prefix list stays
  // empty.
  EXPECT_FALSE(picker.select.plain_prefix);
  EXPECT_TRUE(picker.select.prefixes.empty());
  // Each row's icon is the asset's placeholder, its metadata kept for a drawer.
  ASSERT_EQ(picker.select.icons.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(picker.select.icons[i]) << i;
    std::string text;
    // Starts as false for an empty icon, which could otherwise pass because the loop would have
    // nothing to check. After that a single segment without metadata, or with another asset's
    // name, makes it false.
    bool marked = !picker.select.icons[i]->empty();
    for (const vorn::Segment& s : *picker.select.icons[i]) {
      text += s.text;
      const auto meta = vorn_micro::render::MicroMeta::from_segment(s);
      marked = marked && meta && meta->name == picker.select.items[i].label;
    }
    EXPECT_TRUE(marked) << i;
    // The asset with an emoji shows it. The other has no fallback of its own and gets a letter
    // plus a blank braille cell, which fills the two columns of its 2x1 size.
    EXPECT_EQ(text, i == 1 ? "\u2b50" : "a\u2800") << i;
  }
  // A word of the alt text finds the asset.
  picker.query("team logo");
  EXPECT_EQ(visible_labels(picker).front(), "team/logo");
}

TEST(AssetPickerMicro, PreviewsShowMetadataAndTheMagnifiedImage) {
  AssetPicker picker = AssetPicker::micro("Pick", small_registry());
  ASSERT_TRUE(picker.select.items[1].preview);
  const std::string logo = rendered(*picker.select.items[1].preview->renderable());
  // The escape character in the licence is drawn as a visible symbol, so "[31m" stays as plain
  // text and does not colour the terminal.
  EXPECT_EQ(logo,
            "\u2b50 team/logo\nour team logo\n2x1 static \u00b7 emoji \u2b50 \u00b7 text TL\nlicence "
            "MIT\u241b[31m\n:micro:team/logo:");
  const std::string mark = rendered(*picker.select.items[0].preview->renderable());
  // Missing fallbacks are shown as dashes, while a missing licence leaves out its whole line.
  EXPECT_EQ(mark, "a\u2800 app/mark\na plain mark\n2x1 static \u00b7 emoji - \u00b7 text -\n:micro:app/mark:");

  // The built-in assets have pictures: the preview draws the first frame.
  AssetPicker builtin = AssetPicker::create("Pick", AssetPickerKind::Micro);
  const auto registry = vorn_micro::registry::MicroRegistry::builtin();
  ASSERT_EQ(builtin.select.items.size(), registry.names().size());
  for (const auto& entry : builtin.select.items) {
    ASSERT_TRUE(entry.preview) << entry.label;
    const auto* preview = dynamic_cast<const MicroPreview*>(entry.preview->renderable().get());
    // Stops here if the preview has another type, because the cast then gives null and the next
    // line would use it.
    ASSERT_NE(preview, nullptr) << entry.label;
    EXPECT_TRUE(preview->has_image()) << entry.label;
  }
  builtin.query("check mark");
  // The best match is the first filter entry, and its index leads back to the full item.
  const auto& success = builtin.select.items[builtin.select.filter.entries.front().index];
  EXPECT_EQ(success.label, "status/success");
  const std::string drawn = rendered(*success.preview->renderable());
  // The upper half block shows that pixels were drawn, since the placeholder and the metadata do
  // not use it.
  EXPECT_NE(drawn.find("\u2580"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("licence"), std::string::npos) << drawn;
}

TEST(AssetPickerMicro, PicksAndAnswersTheName) {
  AssetPicker picker = AssetPicker::create("Pick", AssetPickerKind::Micro);
  picker.with_default(":status/error:");
  headless::Script script;
  // Enter alone takes the default, which shows that with_default also moved the cursor for this
  // kind.
  script.keys("enter");
  const auto record = headless::run(picker, std::move(script), 80, 14);
  ASSERT_TRUE(record.outcome.ok());
  EXPECT_EQ(record.outcome.value().value, "status/error");
  ASSERT_FALSE(record.frames.empty());
  // The first frame, before any key has had an effect, already shows the default row with its
  // emoji icon.
  EXPECT_NE(record.frames.front().find("\u274c status/error"), std::string::npos) << record.frames.front();

  AssetPicker fallback = AssetPicker::create("Pick", AssetPickerKind::Micro);
  fallback.with_default("fun/heart");
  // The typed text wins over the default "fun/heart". It is only part of a name, so the search has
  // to complete it to "dev/bug".
  policy::ScriptedLineIo io({std::string("bug")});
  const auto answer = fallback.prompt(io);
  EXPECT_EQ(io.prompts, "Micro asset [fun/heart]: ");
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value(), "dev/bug");
}

}  // namespace
}  // namespace vorn_interact::components::asset
