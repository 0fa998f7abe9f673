/*
 * Tests the capability matrix, which renders every fixture under every profile and judges each
 * cell. regression() applies only the built-in checks for width, non-ASCII output, colour codes
 * and hyperlinks, while run() can also compare the output with approved files on disk. Fixtures
 * come from line() and fixed(), profiles from CapabilityProfile::standard(). Cells are stored
 * fixture by fixture, with the profiles in the order given, and the tests index them on that
 * basis.
 */
#include "vorn_ext/qa/matrix.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "vorn/console.h"
#include "vorn/json.h"
#include "vorn/panel.h"
#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn_ext/qa/snapshot.h"
#include "vorn_ext/qa/common_text.h"
#include "test_support.h"

namespace vorn_ext::qa::matrix {
namespace matrix_test {

namespace fs = std::filesystem;
using vorn::Segment;
using vorn::Style;

// Renders a fixed list of segments whatever the options.
struct Fixed final : vorn::Renderable {
  std::vector<Segment> out;
  std::vector<Segment> vorn_render(const vorn::Console&,
                                   const vorn::ConsoleOptions&) const override {
    return out;
  }
};

Fixture fixed(std::string name, std::vector<Segment> segments) {
  auto r = std::make_shared<Fixed>();
  r->out = std::move(segments);
  // The factory captures the shared pointer, so the renderable lives as long as any copy of the
  // fixture, and every call hands out the same object.
  return Fixture{std::move(name), [r] { return std::shared_ptr<const vorn::Renderable>(r); }};
}

Fixture line(std::string name, std::string text, std::string_view style = "") {
  // The newline is a separate, unstyled segment, so the style covers the text only.
  return fixed(std::move(name),
               {Segment(std::move(text), Style::parse_or_null(style)), Segment("\n")});
}

// Returns a reference into the vector passed in, so callers keep that vector in a local for as
// long as they use the profile. An unknown name throws, so a typing error cannot pass as an empty
// result.
const CapabilityProfile& named(const std::vector<CapabilityProfile>& all, std::string_view name) {
  for (const CapabilityProfile& p : all) {
    if (p.name == name) return p;
  }
  throw std::runtime_error("no such profile");
}

// The reasons of the one cell of `fixture` under the profile `name`.
std::vector<std::string> reasons(const Fixture& fixture, std::string_view name,
                                 std::size_t width = 80) {
  const std::vector<CapabilityProfile> all = CapabilityProfile::standard();
  const CapabilityProfile& p = named(all, name);
  // Spans of length one over the single fixture and profile avoid building vectors for them.
  const MatrixReport r = regression(std::span(&fixture, 1), std::span(&p, 1), width);
  EXPECT_EQ(r.cells.size(), 1u);
  // The expectation above does not stop the function, so the empty case is handled before
  // indexing.
  return r.cells.empty() ? std::vector<std::string>{} : r.cells[0].reasons;
}

// The ascii flag applies to the console that draws the report and has nothing to do with the
// profiles inside it.
std::string draw(const vorn::Renderable& r, bool ascii) {
  vorn::ConsoleBuilder b;
  b.width = 100;
  b.ascii_only = ascii;
  b.color_system = std::optional<vorn::ColorSystem>();
  const vorn::Console console = vorn::testing::detached_console(b);
  return vorn::testing::render_plain(r, console, 100);
}

TEST(QaMatrix, StandardProfiles) {
  // Three colour depths times two glyph sets times two hyperlink settings make the first 12 names;
  // four special profiles bring the total to 16. The order is part of the check.
  const std::vector<std::string> want = {
      "16-unicode-links",        "16-unicode-nolinks",        "16-ascii-links",
      "16-ascii-nolinks",        "256-unicode-links",         "256-unicode-nolinks",
      "256-ascii-links",         "256-ascii-nolinks",         "truecolor-unicode-links",
      "truecolor-unicode-nolinks", "truecolor-ascii-links",   "truecolor-ascii-nolinks",
      "dumb",                    "ci",                        "windows-terminal",
      "screen-reader"};
  const std::vector<CapabilityProfile> all = CapabilityProfile::standard();
  std::vector<std::string> names;
  for (const CapabilityProfile& p : all) names.push_back(p.name);
  EXPECT_EQ(names, want);
  const CapabilityProfile& dumb = named(all, "dumb");
  EXPECT_EQ(dumb.capabilities.color, capabilities::ColorDepth::None);
  // Interactive has three states: false here, true for windows-terminal and unset for
  // screen-reader.
  EXPECT_EQ(dumb.capabilities.interactive, false);
  EXPECT_FALSE(dumb.policy);
  const CapabilityProfile& reader = named(all, "screen-reader");
  // The policy is optional, so it has to be present before the lines below look into it.
  ASSERT_TRUE(reader.policy);
  EXPECT_TRUE(reader.policy->screen_reader && reader.policy->compact &&
              reader.policy->no_animation && reader.policy->reduced_motion);
  EXPECT_FALSE(reader.policy->high_contrast || reader.policy->monochrome);
  EXPECT_EQ(reader.policy->status_symbols, a11y::policy::SymbolSet::Words);
  EXPECT_EQ(reader.capabilities.interactive, std::nullopt);
  EXPECT_EQ(named(all, "windows-terminal").capabilities.interactive, true);
  EXPECT_EQ(named(all, "256-ascii-links").capabilities.color, capabilities::ColorDepth::Ansi256);
}

TEST(QaMatrix, HasColorCodes) {
  // Colour parameters are 30 to 49, 90 to 97 and 100 to 107, so 29, 50 and 98 mark the edges. A
  // sequence without its final 'm' does not count, nor does a signed number. 4294967327 is 2^32 +
  // 31 and would look like 31 if it wrapped to 32 bits. Empty parameters are passed over, and the
  // search goes on after sequences that set no colour.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"\x1b[1m", false},         {"\x1b[31m", true},  {"\x1b[1;38;5;196m", true},
      {"\x1b[38:2:1:2:3m", true}, {"\x1b[49m", true},  {"\x1b[91m", true},
      {"\x1b[31", false},         {"\x1b[98m", false}, {"\x1b[107m", true},
      {"\x1b[+31m", false},       {"\x1b[0;;39m", true}, {"\x1b[4294967327m", false},
      {"x\x1b[2J\x1b[1mthen\x1b[;32m", true}, {"", false}, {"\x1b[50m\x1b[29m", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(has_color_codes(text), want) << text.substr(1);
}

TEST(QaMatrix, CellChecks) {
  struct Case {
    Fixture fixture;
    std::string_view profile;
    std::vector<std::string> reasons;
  };
  // Ten cells more than the default width of 80 used by reasons().
  const std::string wide(90, 'w');
  // Styles and link styles are dropped when a profile lacks them, so styled text passes on "dumb";
  // only escape codes inside the text itself get through to be reported. Just the first line that
  // is too wide is named, and at most eight distinct glyphs. Reasons come in a fixed order: width,
  // ASCII, hyperlinks. In the "both" case the printable part of the raw sequence counts as cells
  // too: 1 for the accent, 6 for the sequence and 90 for the rest make 97.
  const std::vector<Case> cases = {
      {line("wide", wide), "16-unicode-links", {"line 1 is 90 cells wide (width 80)"}},
      // The screen reader gets the text rewrapped to the width.
      {line("wide", wide), "screen-reader", {}},
      {fixed("second", {Segment("ok\n"), Segment(wide + "\n" + wide)}), "dumb",
       {"line 2 is 90 cells wide (width 80)"}},
      {line("accent", "é"), "16-ascii-links", {"non-ASCII on an ASCII profile: é"}},
      {line("accent", "é"), "16-unicode-links", {}},
      {line("many", "ÀÁÂÃÄÅÆÇÈÉ"), "dumb", {"non-ASCII on an ASCII profile: ÀÁÂÃÄÅÆÇ"}},
      {line("styled", "red", "bold red"), "dumb", {}},
      {line("styled", "red", "bold red"), "screen-reader", {}},
      {line("raw", "\x1b[31mx"), "dumb", {"colour codes on a no-colour profile"}},
      {line("raw", "\x1b[31mx"), "16-unicode-links", {}},
      {line("link", "docs", "link https://example.org"), "16-unicode-nolinks", {}},
      {line("link", "docs", "link https://example.org"), "ci", {}},
      {line("link", "docs", "link https://example.org"), "16-unicode-links", {}},
      {line("osc", "\x1b]8;;https://x\x1b\\x"), "16-ascii-nolinks",
       {"OSC 8 hyperlinks on a no-hyperlink profile"}},
      {line("both", "é\x1b]8;;u\x1b\\" + wide), "16-ascii-nolinks",
       {"line 1 is 97 cells wide (width 80)", "non-ASCII on an ASCII profile: é",
        "OSC 8 hyperlinks on a no-hyperlink profile"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reasons(c.fixture, c.profile), c.reasons) << c.fixture.name << " " << c.profile;
  }
}

TEST(QaMatrix, PanicsFailTheirCellsOnly) {
  // The factory itself throws, before there is anything to render.
  const Fixture boom{"boom", []() -> std::shared_ptr<const vorn::Renderable> {
                       throw std::runtime_error("fixture exploded");
                     }};
  const std::vector<Fixture> fixtures = {boom, line("fine", "hello")};
  const std::vector<CapabilityProfile> profiles = CapabilityProfile::standard();
  const MatrixReport r = regression(fixtures, profiles, 80);
  // Two fixtures times 16 profiles. The first 16 cells belong to "boom" and the next 16 to "fine",
  // which is what the index 16 + i below relies on.
  ASSERT_EQ(r.cells.size(), 32u);
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(r.cells[i].fixture, "boom");
    EXPECT_EQ(r.cells[i].profile, profiles[i].name);
    EXPECT_EQ(r.cells[i].state, CellState::Fail);
    EXPECT_EQ(r.cells[i].reasons, std::vector<std::string>{"panicked: fixture exploded"});
    // The failing fixture must not affect the one after it, under any profile.
    EXPECT_EQ(r.cells[16 + i].state, CellState::Pass);
  }
  EXPECT_FALSE(r.is_ok());
  EXPECT_EQ(r.failures().size(), 16u);
}

TEST(QaMatrix, ScreenReaderSeesCleanedText) {
  // Held by shared pointer because the factory has to be copyable, and fitted so that the frame
  // hugs the text.
  auto panel = std::make_shared<vorn::Panel>(
      vorn::Panel::fit(std::make_unique<vorn::TextRenderable>(vorn::Text("inside"))));
  const Fixture f{"panel", [panel] { return std::shared_ptr<const vorn::Renderable>(panel); }};
  const std::vector<CapabilityProfile> all = CapabilityProfile::standard();
  const CapabilityProfile& reader = named(all, "screen-reader");
  const MatrixReport r = regression(std::span(&f, 1), std::span(&reader, 1), 40);
  ASSERT_EQ(r.cells.size(), 1u);
  // The panel draws a frame around its text, yet the cell passes under this profile.
  EXPECT_EQ(r.cells[0].state, CellState::Pass);
}

TEST(QaMatrix, NoFixturesView) {
  const std::vector<CapabilityProfile> profiles = CapabilityProfile::standard();
  const MatrixReport r = regression({}, profiles, 80);
  EXPECT_EQ(r.profiles.size(), 16u);
  EXPECT_TRUE(r.cells.empty());
  // No cells means no failures, so an empty matrix is ok.
  EXPECT_TRUE(r.is_ok());
  vorn_ext::testing::expect_golden("qa/matrix/no_fixtures", draw(r, false));
  // Width 0 is accepted when there is nothing to render, and the empty lists are still written.
  EXPECT_EQ(compact_json(regression({}, {}, 0).to_json()),
            R"({"width":0,"fixtures":[],"profiles":[],"cells":[]})");
}

TEST(QaMatrix, ReportViewAndJson) {
  const std::vector<CapabilityProfile> all = CapabilityProfile::standard();
  const std::vector<CapabilityProfile> profiles = {named(all, "16-ascii-nolinks"),
                                                   named(all, "truecolor-unicode-links")};
  // At width 20 these give a mixed table: "hello" passes under both profiles, "café" fails only
  // under the ASCII one, and the line of 30 cells fails under both.
  const std::vector<Fixture> fixtures = {line("plain", "hello"), line("accent", "café"),
                                         line("wide", std::string(30, '#'))};
  const MatrixReport r = regression(fixtures, profiles, 20);
  EXPECT_FALSE(r.is_ok());
  vorn_ext::testing::expect_golden("qa/matrix/view_unicode", draw(r, false));
  vorn_ext::testing::expect_golden("qa/matrix/view_ascii", draw(r, true));
  vorn_ext::testing::expect_golden("qa/matrix/report_json", compact_json(r.to_json()));

  const std::vector<CapabilityProfile> one = {named(all, "ci")};
  // One fixture and one profile, to check the singular forms in the summary.
  const MatrixReport single = regression(std::span(fixtures).first(1), one, 80);
  EXPECT_NE(draw(single, false).find("1 fixture × 1 profile at width 80: 1 passed, 0 failed"),
            std::string::npos);
}

TEST(QaMatrix, ApprovedScreenshots) {
  const fs::path dir = fs::path(::testing::TempDir()) / "vorn_qa_matrix_store";
  // Files left by an earlier run that stopped halfway would otherwise count as approved output.
  fs::remove_all(dir);
  const std::vector<CapabilityProfile> all = CapabilityProfile::standard();
  const std::vector<CapabilityProfile> profiles = {named(all, "dumb"),
                                                   named(all, "16-ascii-nolinks")};
  // "né" fails under both profiles, since neither allows non-ASCII output, so each run mixes
  // failing cells with ones that depend on the approvals.
  std::vector<Fixture> fixtures = {line("name", "hello", "green"), line("bad", "né")};

  // A null pointer switches the approval check off, so the result has no approvals part.
  auto first = run(fixtures, profiles, 40, nullptr);
  ASSERT_TRUE(first.ok());
  EXPECT_FALSE(first->approvals);

  // With the flag false, output is only compared, and new output is left beside the store as a
  // ".new" file. With true, as further down, it is accepted as approved.
  const screenshot::Approvals check{dir, false};
  auto missing = run(fixtures, profiles, 40, &check);
  ASSERT_TRUE(missing.ok());
  ASSERT_TRUE(missing->approvals);
  // All four cells lack an approved file, including the two of "bad", although those keep the
  // state Fail.
  EXPECT_EQ(missing->approvals->missing.size(), 4u);
  EXPECT_EQ(missing->cells[0].state, CellState::Missing);
  EXPECT_EQ(missing->cells[1].state, CellState::Missing);
  // A failed cell keeps its reasons.
  EXPECT_EQ(missing->cells[3].state, CellState::Fail);
  EXPECT_TRUE(fs::exists(dir / "name" / "name@40.dumb.new"));
  EXPECT_TRUE(fs::exists(dir / "name" / "name@40.16-ascii-nolinks.new"));
  // The escape character is stored as the two characters "\e", which keeps the file readable as
  // plain text.
  EXPECT_EQ(vorn::testing::read_file((dir / "name" / "name@40.16-ascii-nolinks.new").string()),
            "\\e[32mhello\\e[0m\n");

  const screenshot::Approvals approve{dir, true};
  ASSERT_TRUE(run(fixtures, profiles, 40, &approve).ok());
  // The same check as before the approval, so the only thing that changed is the store.
  auto matched = run(fixtures, profiles, 40, &check);
  ASSERT_TRUE(matched.ok());
  EXPECT_EQ(matched->cells[0].state, CellState::Pass);
  EXPECT_EQ(matched->cells[1].state, CellState::Pass);

  // Keeps the name and text and changes only the colour, so the output is compared with the files
  // approved for green.
  fixtures[0] = line("name", "hello", "red");
  auto changed = run(fixtures, profiles, 40, &check);
  ASSERT_TRUE(changed.ok());
  EXPECT_EQ(changed->cells[0].state, CellState::Pass);  // no colour: same text
  EXPECT_EQ(changed->cells[1].state, CellState::Mismatch);
  // A mismatch is shown by the status alone; the reasons list is kept for the built-in checks and
  // stays empty.
  EXPECT_EQ(compact_json(changed->to_json()).find(R"("status":"mismatch","reasons":[])") !=
                std::string::npos,
            true);
  EXPECT_NE(draw(*changed, false).find("differs from approved output"), std::string::npos);

  // The approval check's file-system error ends the run.
  const fs::path blocked = dir / "file";
  // Puts a regular file where the store directory should be, so nothing can be read or created
  // below it. The temporary stream closes at the end of the statement, so the file exists before
  // the run.
  std::ofstream(blocked) << "";
  const screenshot::Approvals broken{blocked, false};
  EXPECT_FALSE(run(fixtures, profiles, 40, &broken).ok());
  fs::remove_all(dir);
}

}  // namespace matrix_test
}  // namespace vorn_ext::qa::matrix
