/*
 * Checks the table LogRender builds for a log record and how LogRow lays it out in narrow panes.
 * The helper log renders a fixed message at INFO, and cell_text reads a cell of the resulting
 * single row. A LogRender remembers the last time it showed, so the order of calls on one instance
 * decides whether a time is printed or blanked. LogRow wraps such a table and either draws it
 * unchanged or moves the message below the other columns.
 */
#include "vorn/log_render.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vorn/console.h"
#include "vorn/panel.h"
#include "vorn/text_render.h"

#include "test_support.h"

namespace vorn {
namespace log_render_test {

Console make_console() { return testing::detached_console(40); }

// The result refers into the table. A temporary table is fine while the text is used within the
// same expression; anything longer needs a named table.
const Text& cell_text(const Table& t, std::size_t column) {
  const Text* text = t.rows.at(0).cells.at(column).text();
  // ASSERT_NE cannot be used in a function that returns a value, so a cell without text records a
  // failure and an empty static Text stands in for it.
  EXPECT_NE(text, nullptr);
  static const Text empty;
  return text != nullptr ? *text : empty;
}

Table log(const LogRender& r, const Console& c, std::optional<Text> time,
          std::optional<std::string_view> path = std::nullopt,
          std::optional<std::uint32_t> line = std::nullopt,
          std::optional<std::string_view> link = std::nullopt) {
  return r.render(c, Cell(Text("message")), std::move(time), level_text("INFO"), path, line, link);
}

TEST(LogRender, RepeatedTimesAreBlanked) {
  const Console c = make_console();
  // The flags switch on the time, level and path columns and the blanking of repeated times, in
  // that order.
  LogRender r(true, false, false, true);
  EXPECT_EQ(cell_text(log(r, c, Text("12:00:01")), 0).plain(), "12:00:01");
  // Blanked to eight spaces, not removed, so the column keeps its width.
  EXPECT_EQ(cell_text(log(r, c, Text("12:00:01")), 0).plain(), "        ");
  EXPECT_EQ(cell_text(log(r, c, Text("12:00:02")), 0).plain(), "12:00:02");
  EXPECT_EQ(r.last_time()->plain(), "12:00:02");
  // Same characters, different styling: shown.
  Text styled("12:00:02");
  styled.stylize(StyleType("bold"), 0, 2);
  // The comparison covers the spans as well as the characters, so the bold part makes this a new
  // time.
  EXPECT_EQ(cell_text(log(r, c, styled), 0).plain(), "12:00:02");
  // Multi-byte characters blank to as many spaces as characters.
  log(r, c, Text("é1"));
  // The text has three bytes in UTF-8 but two characters, hence two spaces.
  EXPECT_EQ(cell_text(log(r, c, Text("é1")), 0).plain(), "  ");

  LogRender always(true, false, false, false);
  log(always, c, Text("t"));
  EXPECT_EQ(cell_text(log(always, c, Text("t")), 0).plain(), "t");

  LogRender no_time(true, false, false, true);
  EXPECT_EQ(cell_text(log(no_time, c, std::nullopt), 0).plain(), "");
  // A missing time is remembered as an empty Text, which differs from having no last time at all.
  EXPECT_EQ(no_time.last_time(), std::make_optional(Text()));
  EXPECT_EQ(cell_text(log(no_time, c, std::nullopt), 0).plain(), "");
}

TEST(LogRender, ColumnsAndLayout) {
  const Console c = make_console();
  struct Case {
    bool show_path;
    std::optional<std::string_view> path;
    std::size_t columns;
  };
  // The path column needs both the flag and a path that is present and not empty; otherwise three
  // columns remain.
  const Case cases[] = {
      {true, "app.py", 4}, {false, "app.py", 3}, {true, "", 3}, {true, std::nullopt, 3}};
  for (const Case& k : cases) {
    // The last argument sets the width of the level column, checked below on column 1.
    LogRender r(true, true, k.show_path, true, 9);
    Table t = log(r, c, Text("T"), k.path, 3);
    EXPECT_EQ(t.columns.size(), k.columns);
    EXPECT_EQ(t.rows.at(0).cells.size(), k.columns);
    EXPECT_FALSE(t.show_header);
    EXPECT_FALSE(t.show_edge);
    EXPECT_FALSE(t.box);
    EXPECT_TRUE(t.expand);
    EXPECT_EQ(t.padding, (PaddingSizes{0, 1, 0, 1}));
    EXPECT_EQ(t.columns[1].width, std::optional<std::size_t>(9));
    EXPECT_EQ(t.columns[2].ratio, std::optional<std::uint64_t>(1));
    EXPECT_EQ(t.columns[2].overflow, Overflow::Fold);
  }
  LogRender r(true, true, true, true);
  const std::string out = Console::segments_to_plain(log(r, c, Text("12:00"), "app.py", 7)
                                                         .vorn_render(c, c.options()));
  // Adds up to 40: time 5 and level 8 with one space after each, path 8, and the remaining 17 for
  // the message column, which has the ratio.
  EXPECT_EQ(out, "12:00 INFO     message          app.py:7");
}

TEST(LogRender, PathLinks) {
  const Console c = make_console();
  LogRender r(false, false, true, true);
  Table t = log(r, c, std::nullopt, "app.py", 12, "/src/app");
  // With time and level off, the message is column 0 and the path column 1.
  const Text& path = cell_text(t, 1);
  EXPECT_EQ(path.plain(), "app.py:12");
  ASSERT_EQ(path.spans().size(), 2u);
  EXPECT_EQ(*path.spans()[0].style.as_style()->link(), "file:///src/app");
  // The file name covers 0 to 6 and the line number starts at 7, so the colon between them belongs
  // to neither link.
  EXPECT_EQ(path.spans()[0].end, 6u);
  EXPECT_EQ(*path.spans()[1].style.as_style()->link(), "file:///src/app#12");
  EXPECT_EQ(path.spans()[1].start, 7u);

  EXPECT_EQ(cell_text(log(r, c, std::nullopt, "app.py", 0, "/x"), 1).plain(), "app.py");
  // Kept in a variable because the reference taken from it is used over several statements.
  const Table unlinked = log(r, c, std::nullopt, "app.py", 5);
  const Text& plain = cell_text(unlinked, 1);
  EXPECT_EQ(plain.plain(), "app.py:5");
  EXPECT_TRUE(plain.spans().empty());
}

TEST(LogRender, LinkPathsAreEncoded) {
  struct Case {
    std::string_view path;
    const char* want;
  };
  // Slashes stay, other special bytes are percent-encoded one by one, so é becomes two escapes.
  // Raw ESC or BEL bytes would otherwise end the terminal's hyperlink sequence early.
  const Case cases[] = {
      {"/src/app", "file:///src/app"},
      {"/my dir/a#b?.py", "file:///my%20dir/a%23b%3F.py"},
      {"/x\x1b]8;;evil\x07", "file:///x%1B%5D8%3B%3Bevil%07"},
      {"/caf\xc3\xa9", "file:///caf%C3%A9"},
  };
  for (const Case& k : cases) EXPECT_EQ(log_render::file_link(k.path), k.want);
}

TEST(LogRender, LevelLabels) {
  struct Case {
    Text text;
    const char* plain;
    const char* style;
  };
  // Labels are padded to eight columns but never cut, as the nine letters of VERYLOUD1 show. The
  // style name is the label in lower case, except that Trace uses the notset style.
  const Case cases[] = {
      {level_text("INFO"), "INFO    ", "logging.level.info"},
      {level_text("CRITICAL"), "CRITICAL", "logging.level.critical"},
      {level_text("VERYLOUD1"), "VERYLOUD1", "logging.level.veryloud1"},
      {log_level_text(LogLevel::Trace), "TRACE   ", "logging.level.notset"},
      {log_level_text(LogLevel::Debug), "DEBUG   ", "logging.level.debug"},
      {log_level_text(LogLevel::Warning), "WARNING ", "logging.level.warning"},
      {log_level_text(LogLevel::Error), "ERROR   ", "logging.level.error"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(k.text.plain(), k.plain);
    EXPECT_EQ(k.text.style(), StyleType(k.style)) << k.plain;
  }
  // Control characters are dropped before padding. The literal is split because \x07B would be
  // read as a single hex escape.
  EXPECT_EQ(level_text("A\x07" "B").plain(), "AB      ");
}

TEST(LogRender, RenderablesBecomeOneMessageCell) {
  const Console c = make_console();
  LogRender r(false, false, false, true);
  std::vector<std::shared_ptr<const Renderable>> parts = {
      std::make_shared<TextRenderable>(Text("first")),
      std::make_shared<TextRenderable>(Text("second"))};
  // With the optional columns off, the row has just the message cell, and both parts are stacked
  // inside it.
  Table t = r.render_renderables(c, parts, std::nullopt, Text(), std::nullopt, std::nullopt,
                                 std::nullopt);
  ASSERT_EQ(t.rows.at(0).cells.size(), 1u);
  EXPECT_NE(t.rows[0].cells[0].renderable(), nullptr);
  EXPECT_EQ(Console::segments_to_plain(t.vorn_render(c, c.options().update_width(10))),
            "first     \nsecond    ");
}

// A log row at a width: time, INFO, `message` and server.py:42.
std::string row_at(std::size_t width, std::string_view message, const char* time = "[12:00:00]") {
  const Console c = make_console();
  LogRender r(true, true, true, false);
  const LogRow row(
      r.render(c, Cell(Text(message)), Text(time), level_text("INFO"), "server.py", 42, std::nullopt));
  const std::string out = Console::segments_to_plain(row.vorn_render(c, c.options().update_width(width)));
  // Compares the row with its bare table and expects them to match exactly when the pane is at
  // least 60 wide or the message is under eight bytes. This rule fits the widths and messages used
  // below; a new call has to agree with it too.
  EXPECT_EQ(Console::segments_to_plain(row.table().vorn_render(c, c.options().update_width(width))) == out,
            width >= 60 || message.size() < 8)
      << "width " << width << ":\n" << out;
  return out;
}

TEST(LogRow, AWideRowIsItsTable) {
  // Room for the message beside the other columns: the table as it is (row_at
  // checks), also for a short message in a narrow pane.
  const std::string_view message = "Starting the server on port 8080 with four workers";
  // Time and level take 20 columns and the path 12, leaving 48, of which one is padding. The
  // message is 50 long, so its last word wraps, yet it stays beside the columns.
  EXPECT_EQ(row_at(80, message),
            "[12:00:00] INFO     Starting the server on port 8080 with four      server.py:42\n"
            "                    workers                                                     ");
  // The result is not needed: the comparison inside row_at is the test. The message has 27 cells
  // here.
  row_at(60, message);
  // Only seven cells remain for the message, but "ready" fits in them, so nothing has to move.
  EXPECT_EQ(row_at(40, "ready"), "[12:00:00] INFO     ready   server.py:42");
}

TEST(LogRow, ANarrowRowPutsTheMessageBelow) {
  const std::string_view message = "Starting the server on port 8080 with four workers";
  struct Case {
    std::size_t width;
    const char* want;
  };
  // The three head texts need 28 columns with single spaces between them. That fits in 40 but not
  // in 20, and at 9 even the ten characters of the time are folded.
  const Case cases[] = {
      // the other columns fit on one line: the path at the right edge
      {40,
       "[12:00:00] INFO             server.py:42\n"
       "Starting the server on port 8080 with   \n"
       "four workers                            "},
      // they do not: their texts wrap, none cut
      {20,
       "[12:00:00] INFO     \n"
       "server.py:42        \n"
       "Starting the server \n"
       "on port 8080 with   \n"
       "four workers        "},
      {9,
       "[12:00:00\n"
       "] INFO   \n"
       "server.py\n"
       ":42      \n"
       "Starting \n"
       "the      \n"
       "server on\n"
       "port 8080\n"
       "with four\n"
       "workers  "},
  };
  for (const Case& k : cases) EXPECT_EQ(row_at(k.width, message), k.want) << k.width;
  // Every character is kept down to one column.
  std::string kept;
  // Padding and line breaks are removed, as are the spaces of the message, so only the order and
  // completeness of the visible characters are compared.
  for (char ch : row_at(1, message)) {
    if (ch != ' ' && ch != '\n') kept.push_back(ch);
  }
  EXPECT_EQ(kept, "[12:00:00]INFOserver.py:42Startingtheserveronport8080withfourworkers");
}

TEST(LogRow, ABlockNeedsMoreRoomBesideTheColumns) {
  // A message with a panel under it (a traceback) goes below the other
  // columns while its column is narrower than MIN_BLOCK_CELLS, though that
  // would be enough for a text.
  const Console c = make_console();
  LogRender r(true, true, true, false);
  static constexpr const char* TRACE = "KeyError: 'missing', raised in settings.py";
  // Builds a new row for each width from the same renderer; blanking of repeated times is off, so
  // the second call still shows its time.
  auto row_of = [&](std::size_t width) {
    std::vector<std::shared_ptr<const Renderable>> parts = {
        std::make_shared<TextRenderable>(Text("failed")),
        std::make_shared<Panel>(std::make_unique<TextRenderable>(Text(TRACE)))};
    const LogRow row(r.render_renderables(c, parts, Text("[12:00:00]"), level_text("ERROR"), "server.py", 42,
                                          std::nullopt));
    return Console::segments_to_plain(row.vorn_render(c, c.options().update_width(width)));
  };
  // The message column would have 27 cells, which sufficed for plain text at this width. The panel
  // moves below and gets the full 60.
  EXPECT_EQ(row_of(60),
            "[12:00:00] ERROR                                server.py:42\n"
            "failed                                                      \n"
            "╭──────────────────────────────────────────────────────────╮\n"
            "│ KeyError: 'missing', raised in settings.py               │\n"
            "╰──────────────────────────────────────────────────────────╯");
  // Now the column has 47 cells. The trace is 42 long and needs 46 with borders and padding, so
  // the panel stays beside the columns without wrapping.
  EXPECT_EQ(row_of(80),
            "[12:00:00] ERROR    failed                                          server.py:42\n"
            "                    ╭─────────────────────────────────────────────╮             \n"
            "                    │ KeyError: 'missing', raised in settings.py  │             \n"
            "                    ╰─────────────────────────────────────────────╯             ");
}

// Two threads share one renderer and therefore its last time. Whatever the interleaving, a call
// may show its own time or blanks, but not the other thread's time or a mix.
TEST(LogRender, OverlappingUseIsSerialised) {
  const Console c = make_console();
  LogRender r(true, false, false, true);
  auto work = [&](const char* time) {
    for (int i = 0; i < 300; ++i) {
      Table t = log(r, c, Text(time));
      const std::string shown = cell_text(t, 0).plain();
      // Both times are two characters long, so the blanked form is the same for either thread.
      EXPECT_TRUE(shown == time || shown == "  ") << shown;
    }
  };
  std::thread a(work, "aa");
  std::thread b(work, "bb");
  a.join();
  b.join();
  // Read after both joins, so no render is running and the value is that of whichever call came
  // last.
  const std::string last = r.last_time()->plain();
  EXPECT_TRUE(last == "aa" || last == "bb");
}

}  // namespace log_render_test
}  // namespace vorn
