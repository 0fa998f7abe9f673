/*
 * Prints a fixed series of sample renderables to standard output, one titled section after
 * another. Output goes through a single Printer, which records each item on a console, turns the
 * segments into a string with that same console and writes it, keeping the first write error for
 * run_demo to return. Sections draw on the main console, on variants built beside it, or on small
 * fixed-size consoles whose output is captured and then printed as ordinary text. Progress and
 * spinner times are passed in as numbers, so the only real waiting is the pause before a heading.
 */
#include "vorn_cli/demo.h"

#include <unistd.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <memory>
#include <thread>

#include "vorn/interrupt.h"
#include "vorn/align.h"
#include "vorn/ansi.h"
#include "vorn/bar.h"
#include "vorn/box.h"
#include "vorn/columns.h"
#include "vorn/console.h"
#include "vorn/constrain.h"
#include "vorn/control.h"
#include "vorn/filesize.h"
#include "vorn/highlighter.h"
#include "vorn/json_render.h"
#include "vorn/layout.h"
#include "vorn/live.h"
#include "vorn/live_render.h"
#include "vorn/log_render.h"
#include "vorn/markdown.h"
#include "vorn/padding.h"
#include "vorn/panel.h"
#include "vorn/pretty.h"
#include "vorn/progress.h"
#include "vorn/progress_bar.h"
#include "vorn/rule.h"
#include "vorn/spinner.h"
#include "vorn/status.h"
#include "vorn/style.h"
#include "vorn/styled.h"
#include "vorn/syntax.h"
#include "vorn/table.h"
#include "vorn/terminal_theme.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/theme.h"
#include "vorn/traceback.h"
#include "vorn/tree.h"
#include "vorn/utf8_text.h"
#include "vorn_cli/csv.h"
#include "vorn_cli/output.h"
#include "vorn_ext/registry.h"
#include "vorn_ext/theme.h"

namespace vorn_cli {

namespace {

using vorn::Console;
using vorn::Text;
using vorn::TextRenderable;

// Descriptor 1 is standard output. The result feeds is_terminal as well as the colour system, so
// no_color also makes the consoles behave as if they were not on a terminal.
bool terminal_on(bool no_color) { return ::isatty(1) && !no_color; }

// Everything printed goes through one writer that stops at the first failure.
class Printer {
 public:
  explicit Printer(double delay) : delay_(delay) {}

  // Rendering and writing are separate steps: record collects the segments, write turns them into
  // bytes. The check on failure_ comes first, so after a failed write nothing more is rendered
  // either. markup and justified follow the same pattern.
  void print(const Console& console, const vorn::Renderable& r) {
    if (failure_) return;
    write(console, console.record([&](const Console& c) { c.print(r); }));
  }
  void markup(const Console& console, std::string_view text) {
    if (failure_) return;
    write(console, console.record([&](const Console& c) { c.print_str(text); }));
  }
  void justified(const Console& console, std::string_view text, vorn::Justify justify) {
    if (failure_) return;
    write(console, console.record([&](const Console& c) { c.print_justified(text, justify); }));
  }
  // Wraps an already built Text, so callers can pass styled or literal text without it being read
  // as markup.
  void plain(const Console& console, Text text) { print(console, TextRenderable(std::move(text))); }
  // Pauses if asked to, then prints the title as a rule. The pause belongs to the end of the
  // previous section, so it also comes before the very first heading. A delay of zero or less
  // skips the flush, the wait and the interrupt checks.
  void heading(const Console& console, std::string_view title) {
    if (delay_ > 0) {
      // Pushes out whatever stdio still holds, so that the finished section is visible during the
      // pause.
      std::fflush(stdout);
      // In short steps, so that Ctrl+C (the check the tour installs) ends
      // the pause at once rather than when it is over.
      const auto until = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(delay_));
      // The deadline is fixed once, before the loop, so a sleep that runs long does not lengthen
      // the whole pause. A delay of 0.12 seconds becomes sleeps of about 50, 50 and 20
      // milliseconds.
      for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
        vorn::interrupt::poll();
        // The type is named because the remaining time and the 50 millisecond step are different
        // duration types, which std::min cannot deduce together.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(50)));
      }
      // Catches an interrupt that came during the last sleep, after which the loop does not poll
      // again.
      vorn::interrupt::poll();
    }
    print(console, vorn::Rule(std::string(title)));
  }
  // The reference is valid as long as the Printer lives; run_demo returns a copy of the value.
  const std::optional<WriteError>& failure() const { return failure_; }

 private:
  // Must get the console that recorded the segments, since its settings decide how styles become
  // escape sequences. A successful write leaves failure_ as it is, and callers come here only
  // while it is empty, so the error kept is the first one.
  void write(const Console& console, const std::vector<vorn::Segment>& segments) {
    if (std::optional<WriteError> e = write_stdout_checked(console.segments_to_string(segments)))
      failure_ = std::move(e);
  }
  double delay_;
  std::optional<WriteError> failure_;
};

// Returns an owning pointer because Panel, Padding and LiveRender take over their content.
std::unique_ptr<vorn::Renderable> text(std::string_view s) { return std::make_unique<TextRenderable>(Text(s)); }

// The body comes before the title here, while pane takes the title first. Both are string views,
// so the compiler does not notice a swap.
vorn::Panel panel(std::string_view body, std::string_view title) {
  return vorn::Panel(text(body)).with_title(std::string(title));
}

// Makes control sequences readable instead of letting the terminal obey them: the ESC byte
// followed by [2J comes out as the visible text \x1b[2J. Only ESC, BEL, CR and LF are replaced.
// Other bytes, UTF-8 and backslashes among them, pass through, so a second pass over the result
// changes nothing.
std::string escaped_controls(std::string_view sequence) {
  std::string out;
  for (char c : sequence) {
    if (c == 27) out += "\\x1b";
    else if (c == 7) out += "\\a";
    else if (c == 13) out += "\\r";
    else if (c == 10) out += "\\n";
    else out += c;
  }
  return out;
}

// The shared demo clock: seconds as a double in an atomic word.
struct DemoClock {
  // Shared ownership lets the functions handed out by reader keep the cell alive and see later
  // calls of set. The word starts at zero, which reads back as 0.0 seconds.
  std::shared_ptr<std::atomic<std::uint64_t>> cell = std::make_shared<std::atomic<std::uint64_t>>(0);
  // Stores the bit pattern of the double, not a rounded integer, so fractions survive; reader
  // reverses it with the opposite cast.
  void set(double seconds) { cell->store(std::bit_cast<std::uint64_t>(seconds)); }
  std::function<double()> reader() const {
    // Captures a copy of the pointer and not this, so the returned function still works after the
    // DemoClock is gone.
    auto c = cell;
    return [c] { return std::bit_cast<double>(c->load()); };
  }
};

// Builds one square-boxed leaf for the layout section. The box has to be set before the move,
// because the layout owns the panel from then on.
vorn::layout::Layout pane(std::string_view title, std::string_view body) {
  auto p = std::make_unique<vorn::Panel>(panel(body, title));
  p->box = vorn::box::SQUARE;
  return vorn::layout::Layout::with_renderable(std::move(p));
}

}  // namespace

vorn::Console build_demo_console(bool no_color) {
  vorn::ConsoleBuilder builder;
  const bool on = terminal_on(no_color);
  // An empty colour system turns colour off altogether, so a redirected demo carries no colour
  // codes.
  builder.color_system = on ? std::optional<vorn::ColorSystem>(vorn::ColorSystem::Truecolor) : std::nullopt;
  builder.is_terminal = on;
  builder.no_color = no_color;
  builder.theme(vorn_ext::theme::extended_theme());
  vorn::Console console = builder.build();
  // Comes after build because it works on a finished console, whereas the theme is handed to the
  // builder.
  vorn_ext::registry::install_defaults(console);
  return console;
}

// There is no early return. Once a write fails, the later print calls give up before rendering,
// and the stored error is handed back at the end.
std::optional<WriteError> run_demo(bool no_color, double delay) {
  Printer out(delay);
  const Console main = build_demo_console(no_color);
  // A second, non-const console for the theme stack example, so that pushing a theme cannot affect
  // the sections drawn on main.
  Console theme_console = build_demo_console(no_color);
  const bool on = terminal_on(no_color);
  // Sets colour and terminal mode as build_demo_console does, but adds neither the extended theme
  // nor the registry defaults. It returns a fresh builder each time, so the changes made for one
  // console do not reach the other.
  auto side_builder = [&] {
    vorn::ConsoleBuilder b;
    b.color_system = on ? std::optional<vorn::ColorSystem>(vorn::ColorSystem::Truecolor) : std::nullopt;
    b.is_terminal = on;
    b.no_color = no_color;
    return b;
  };
  vorn::ConsoleBuilder plain_builder = side_builder();
  plain_builder.highlight = true;
  const Console plain = plain_builder.build();
  vorn::ConsoleBuilder legacy_builder = side_builder();
  // Takes the width of main so that the legacy panel lines up with the panels printed above it.
  legacy_builder.width = main.width();
  legacy_builder.legacy_windows = true;
  const Console legacy = legacy_builder.build();

  // 1.
  out.heading(main, "pyvorn-cli");
  out.markup(main, "[bold magenta]pyvorn-cli[/] — the [italic]vorn[/] command line renders files, data and "
                   "markup in the terminal");
  out.markup(main, "The core renderables come first; extensions add further workflows.");
  // 2.
  out.heading(main, "markup · color · theme · extension");
  out.markup(main, "Styles:   [bold]bold[/] [dim]dim[/] [italic]italic[/] [underline]underline[/] [reverse]reverse[/]");
  out.markup(main, "Color:    [red]red[/] [green]green[/] [blue]blue[/] [#ff8800]#ff8800[/] [white on blue]on blue[/]");
  out.markup(main, "Theme:    [error]error[/], [warning]warning[/], [info]info[/]");
  const std::pair<std::string, std::string> release[] = {{"release", "bold magenta"}};
  // If the theme cannot be built, this one line is left out and the section goes on.
  if (auto pushed = vorn::Theme::from_styles(release, false)) {
    theme_console.push_theme(std::move(pushed).value(), true);
    out.markup(theme_console, "Stack:    [release]release[/] from a pushed theme, popped when its guard drops");
    // Must follow the print: the tag is resolved while markup runs, and the pushed theme is what
    // defines release.
    theme_console.pop_theme();
  }
  out.markup(main, "Extension: numbers like 3.14 and 2026 are auto-highlighted");
  // Printed on plain, which was built without the registry defaults, so the colouring comes from
  // the console's own highlight setting.
  out.markup(plain, "Highlight:  result = func(42, True, None, '/usr/bin')");
  {
    Text iso("2023-06-15T13:45:30+02:00");
    // Adds the styles to iso in place. Doing this before the text is appended keeps the label out
    // of what the highlighter examines.
    vorn::ISO8601Highlighter().highlight(iso);
    Text line("ISO 8601:   ");
    line.append_text(iso);
    out.plain(plain, std::move(line));
  }
  out.markup(main, "Emoji:     :rocket: :fire: :sparkles: :thumbs_up: :snake: :coffee:");
  // 3.
  out.heading(main, "rule");
  out.print(main, vorn::Rule());
  out.heading(main, "centered");
  {
    vorn::Rule left("left");
    left.align = vorn::HorizontalAlign::Left;
    out.print(main, left);
    vorn::Rule right("right");
    right.align = vorn::HorizontalAlign::Right;
    out.print(main, right);
  }
  // 4.
  out.heading(main, "panel");
  out.print(main, panel("rounded box (default)", "rounded"));
  {
    vorn::Panel square = panel("square box", "square");
    square.box = vorn::box::SQUARE;
    out.print(main, square);
    vorn::Panel twice = panel("double box", "double");
    twice.box = vorn::box::DOUBLE;
    out.print(main, twice);
    out.print(main, vorn::Panel(text("title + subtitle")).with_title("top").with_subtitle("bottom"));
    // No box is set on this panel. It is the same default as the first one, and only the legacy
    // console changes how it is drawn.
    out.print(legacy, panel("rounded → square on legacy Windows", "legacy"));
  }
  // 5.
  out.heading(main, "padding");
  // The two numbers in the label stand for the four sizes passed here, so both need changing
  // together.
  out.print(main, vorn::Panel(std::make_unique<vorn::Padding>(text("padded (1, 4)"), vorn::PaddingSizes{1, 4, 1, 4}))
                      .with_title("padding"));
  // 6.
  out.heading(main, "styled");
  out.print(main, vorn::Styled(std::make_unique<vorn::Panel>(panel("green under the whole panel", "styled")),
                               *vorn::Style::parse("green")));
  // 7.
  out.heading(main, "align");
  for (auto [label, align] : {std::pair{"← left", vorn::HorizontalAlign::Left},
                              std::pair{"center", vorn::HorizontalAlign::Center},
                              std::pair{"right →", vorn::HorizontalAlign::Right}}) {
    vorn::AlignSpec spec;
    spec.align = align;
    out.print(main, vorn::Align(std::make_shared<TextRenderable>(Text(label)), spec));
  }
  // 8.
  out.heading(main, "justify");
  out.justified(main, "left justified", vorn::Justify::Left);
  out.justified(main, "centered", vorn::Justify::Center);
  out.justified(main, "right justified", vorn::Justify::Right);
  // 9.
  out.heading(main, "constrain (width 24)");
  // The limit of 24 appears in the heading, in the title and as the last argument; a new value has
  // to go in all three.
  out.print(main, vorn::Constrain(std::make_unique<vorn::Panel>(panel("constrained", "≤24")), 24));
  // 10.
  out.heading(main, "table");
  {
    vorn::Table table;
    table.with_title("core renderables");
    vorn::ColumnOptions renderable;
    renderable.style = *vorn::Style::parse("cyan");
    table.add_column_with(vorn::Cell(std::string("Renderable")), renderable);
    vorn::ColumnOptions module;
    // Twelve cells is the length of the longest entries in this column, "text, markup" and
    // "progress_bar". A longer module name would need a larger width to stay on one line.
    module.width = 12;
    table.add_column_with(vorn::Cell(std::string("Module")), module);
    vorn::ColumnOptions ready;
    ready.justify = vorn::Justify::Center;
    table.add_column_with(vorn::Cell(std::string("Ready")), ready);
    // Each row supplies its cells in the order the columns were added. The tick is a literal, not
    // the result of a check.
    for (auto [name, mod] : {std::pair{"Text / markup", "text, markup"}, std::pair{"Rule", "rule"},
                             std::pair{"Panel", "panel"}, std::pair{"Padding", "padding"}, std::pair{"Align", "align"},
                             std::pair{"Constrain", "constrain"}, std::pair{"Columns", "columns"},
                             std::pair{"Table", "table"}, std::pair{"Tree", "tree"},
                             std::pair{"ProgressBar", "progress_bar"}})
      table.add_row({name, mod, "✓"});
    out.print(main, table);
  }
  // 11.
  out.heading(main, "columns");
  out.print(main, vorn::Columns({"January", "February", "March", "April", "May", "June", "July", "August",
                                 "September", "October", "November", "December"}));
  // 12.
  out.heading(main, "tree");
  {
    vorn::Tree tree(vorn::Cell(std::string("pyvorn-cli")));
    // add returns a reference to the new child, which is how the next level is nested. The
    // children of core are added before tree gets another child, so the reference is not used
    // after tree has grown.
    vorn::Tree& core = tree.add(vorn::Cell(std::string("crates/vorn (core)")));
    core.add(vorn::Cell(std::string("color · style · text · console")));
    core.add(vorn::Cell(std::string("box · rule · panel · padding · align")));
    core.add(vorn::Cell(std::string("table · tree · wrap · filesize")));
    tree.add(vorn::Cell(std::string("crates/vorn-ext (our extensions)")));
    tree.add(vorn::Cell(std::string("crates/vorn-cli (this binary)")));
    out.print(main, tree);
  }
  // 13.
  out.heading(main, "progress bar");
  // Covers the empty and full bars and two in between. At a width of 48 cells, 33 and 66 of 100
  // come to 15.84 and 31.68 cells, so these bars end within a cell.
  for (double done : {0.0, 33.0, 66.0, 100.0}) {
    vorn::ProgressBar bar = vorn::ProgressBar::create(100, done);
    bar.width = 48;
    out.print(main, bar);
  }
  // 14.
  out.heading(main, "progress");
  {
    // One hand-set clock drives the first two progress displays, so speeds and elapsed times
    // follow from the numbers below and not from how fast the demo runs.
    DemoClock clock;
    vorn::Progress first = vorn::Progress().clock(clock.reader());
    for (const char* name : {"Downloading", "Processing", "Waiting"}) first.start_task(first.push_task(name, 100, 0));
    // The clock is moved before each group of advances, so that the steps count as made at that
    // time. The literal ids 0 and 1 rely on tasks being numbered from zero in the order they were
    // pushed.
    clock.set(4.0);
    first.advance(0, 20);
    first.advance(1, 60);
    clock.set(8.0);
    first.advance(0, 30);
    first.advance(1, 40);
    // At this point Downloading stands at 20 + 30 = 50 of 100, Processing at 60 + 40 = 100 and
    // Waiting at 0. It has to be printed before the shared clock moves on for the second display.
    out.print(main, first);

    std::vector<vorn::ProgressColumn> columns;
    using K = vorn::ProgressColumn::Kind;
    columns.push_back(vorn::ProgressColumn::spinner());
    columns.emplace_back(K::Description);
    columns.emplace_back(K::Bar);
    columns.emplace_back(K::Download);
    columns.emplace_back(K::TransferSpeed);
    columns.emplace_back(K::TimeElapsed);
    columns.push_back(vorn::ProgressColumn::time_remaining());
    vorn::Progress second = vorn::Progress().columns(std::move(columns)).clock(clock.reader());
    const auto iso = second.push_task("ubuntu.iso", 4'700'000'000.0, 0);
    const auto notes = second.push_task("notes.txt", 42'000.0, 0);
    // Both tasks start while the clock still reads 8, so at the print, with the clock at 20, they
    // have been running for 12 seconds.
    second.start_task(iso);
    second.start_task(notes);
    clock.set(12.0);
    second.advance(iso, 1'200'000'000.0);
    second.advance(notes, 20'000.0);
    clock.set(20.0);
    second.advance(iso, 900'000'000.0);
    second.advance(notes, 22'000.0);
    // The image has reached 2.1 of 4.7 billion, about 45 percent, while the notes have exactly
    // their total of 42,000. The table thus shows a running and a finished task side by side.
    out.print(main, second);

    std::vector<vorn::ProgressColumn> counted;
    counted.emplace_back(K::Description);
    counted.emplace_back(K::Bar);
    counted.emplace_back(K::MofNComplete);
    // Needs no demo clock, because none of its columns shows a time or a speed. The last argument
    // of push_task is the amount already done, which gives 3 of 8 and 128 of 128.
    vorn::Progress third = vorn::Progress().columns(std::move(counted));
    third.start_task(third.push_task("Files", 8, 3));
    third.start_task(third.push_task("Chunks", 128, 128));
    out.print(main, third);

    std::vector<vorn::ProgressColumn> sized;
    sized.emplace_back(K::Description);
    sized.emplace_back(K::Bar);
    sized.emplace_back(K::Download);
    vorn::Progress fourth = vorn::Progress().columns(std::move(sized));
    fourth.start_task(fourth.push_task("archive.tar", 10'000'000.0, 4'200'000.0));
    out.print(main, fourth);
  }
  // 15.
  out.heading(main, "json");
  // If the text did not parse, the section would show its heading alone.
  if (auto json = vorn::json::Json::create(R"({"name": "vorn", "version": "0.0.4", "ready": true, "widgets": ["panel", "table", "tree"]})"))
    out.print(main, *json);
  // 16.
  out.heading(main, "pretty");
  out.print(main, vorn::pretty::Pretty::from_string("[\n    (\n        'panel',\n        1,\n    ),\n    (\n        'table',\n"
                                            "        2,\n    ),\n    (\n        'tree',\n        3,\n    ),\n]"));
  // 17.
  out.heading(main, "log");
  {
    vorn::LogRender log(true, true, true, true, 8);
    // The time, file name and line number are fixed texts, so the rows do not depend on when or
    // where the demo runs. One LogRender serves all the rows.
    for (auto [level, message] : {std::pair{vorn::LogLevel::Info, "server started on port 8080"},
                                  std::pair{vorn::LogLevel::Debug, "cache warm: 128 entries"},
                                  std::pair{vorn::LogLevel::Warning, "disk usage at 85%"},
                                  std::pair{vorn::LogLevel::Error, "connection reset by peer"}})
      out.print(main, vorn::LogRow(log.render(main, vorn::Cell(Text(message)), Text("[12:00:00]"), vorn::log_level_text(level),
                                 "main.rs", 42, std::nullopt)));
  }
  // 18.
  out.heading(main, "traceback");
  out.print(main, vorn::traceback::Traceback("no such file: config.toml", {}));
  // 19.
  out.heading(main, "bar (range)");
  // Unlike the progress bar, this one has a start as well as an end. On 48 cells, the range 20 to
  // 80 runs from cell 9.6 to 38.4, and 55 to 100 from 26.4 to the right edge.
  for (auto [begin, end] : {std::pair{0.0, 100.0}, std::pair{0.0, 62.0}, std::pair{20.0, 80.0}, std::pair{55.0, 100.0}}) {
    vorn::Bar bar(100, begin, end);
    bar.width = 48;
    out.print(main, bar);
  }
  // 20.
  out.heading(main, "markdown");
  // The adjacent literals join into one document. Blank lines between blocks exist only as the
  // doubled newlines inside them, so dropping one can merge two blocks.
  out.print(main, vorn::markdown::Markdown(
                      "# Heading\n\nA paragraph with **bold**, *italic*, `code`, ~~struck~~ text, and a "
                      "[link](https://example.org).\nTilde runs pair with each other: a ~~~x~~~ b.\n\n"
                      "- bullet item\n- another\n\n1. first\n2. second\n\n> a block quote\n\n"
                      "| Name | Age |\n|:-----|----:|\n| Alice | 30 |\n| Bob | 7 |\n\n"
                      "```python\ndef main():\n    print(\"hi\")\nmain()\n```\n\n---"));
  // 21.
  out.heading(main, "syntax");
  out.print(main, vorn::syntax::Syntax("def main():\n    msg = \"hello, vorn\"\n    print(f\"{msg}\")\nmain()\n", "python"));
  // 22.
  out.heading(main, "control codes");
  {
    auto line = [&](std::string_view label, std::string_view sequence) {
      out.plain(main, Text(fmt::format("  {:>14}: {}", label, escaped_controls(sequence))));
    };
    // The view passed to line points into a temporary Control, which lives until the whole call
    // has finished; line must not keep it.
    line("clear screen", vorn::Control::clear().segment.text);
    line("home", vorn::Control::home().segment.text);
    line("move (2,-1)", vorn::Control::move_(2, -1).segment.text);
    line("move_to (3,4)", vorn::Control::move_to(3, 4).segment.text);
    line("hide cursor", vorn::Control::show_cursor(false).segment.text);
    line("bell", vorn::Control::bell().segment.text);
    // The render that follows discards its text. It is there so that live_render has drawn its
    // three lines once, since position_cursor works from the size last drawn.
    vorn::LiveRender live_render(text("a\nb\nc"));
    (void)main.render_to_string(live_render);
    line("live refresh", live_render.position_cursor().text);
    // Terminal mode, colour and width are forced here, whatever standard output is, so the stream
    // shown is that of a live display on a terminal.
    vorn::ConsoleBuilder live_builder;
    live_builder.width = 20;
    live_builder.is_terminal = true;
    live_builder.color_system = std::optional<vorn::ColorSystem>(vorn::ColorSystem::Truecolor);
    // The writer collects the stream in memory; nothing from this display reaches the real
    // terminal.
    vorn::Live live(live_builder.build(), vorn::LiveRender(text("frame one")), std::make_unique<vorn::StringWriter>());
    live.start();
    live.live_render.set_renderable(text("frame two"));
    live.refresh();
    live.stop();
    // The cast holds only because a StringWriter was handed to Live above. Reading after stop
    // includes what stop itself writes.
    const std::string written = static_cast<vorn::StringWriter*>(live.writer.get())->data;
    line("live stream", escaped_controls(vorn::utf8::lossy(written)));
  }
  // 23.
  out.heading(main, "ansi decoder");
  {
    const std::string sample = "\x1b[1;31mred bold\x1b[0m \x1b[38;5;214morange\x1b[0m \x1b[3;4mitalic underline\x1b[0m";
    // Shows the raw sequences as text; the loop below shows the same sample turned into styled
    // text.
    out.plain(main, Text("  input:  " + escaped_controls(sample)));
    vorn::AnsiDecoder decoder;
    for (Text& decoded : decoder.decode(sample)) {
      Text line("  output: ");
      line.append_text(decoded);
      out.plain(main, std::move(line));
    }
  }
  // 24.
  out.heading(main, "capture · export_text");
  {
    // The capture is shown indented by four cells: it is drawn within them.
    constexpr std::size_t INDENT = 4;
    // Widths are unsigned, so a console of 4 cells or fewer would wrap round in the subtraction;
    // it gets 1 instead. A width of 80 gives 76.
    const std::size_t inside = main.width() > INDENT ? main.width() - INDENT : 1;
    const std::string captured = main.export_text([inside](const Console& c) {
      auto p = std::make_unique<vorn::Panel>(text("captured panel"));
      p->box = vorn::box::SQUARE;
      c.print(vorn::Constrain(std::move(p), inside));
    });
    out.plain(main, Text("  export_text (styles stripped):"));
    std::size_t start = 0;
    // Splits at newlines. A last line without one ends at the end of the string, which then puts
    // start past the size and stops the loop. A final newline does not add an empty line.
    while (start < captured.size()) {
      std::size_t end = captured.find('\n', start);
      if (end == std::string::npos) end = captured.size();
      std::string_view l(captured.data() + start, end - start);
      // Drops the carriage return of a CR LF ending. The empty check is needed because back may
      // not be called on an empty view.
      if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
      out.plain(main, Text(std::string(INDENT, ' ').append(l)));
      start = end + 1;
    }
    // Only the CSS of a single style is worked out here, using the default terminal theme for its
    // colours; no HTML page is produced.
    const std::string css = vorn::Style::parse("bold red")->get_html_style(vorn::terminal_theme::DEFAULT_TERMINAL_THEME);
    out.plain(main, Text(fmt::format("  export_html: [bold red] → <span style=\"{}\">", css)));
  }
  // 25.
  out.heading(main, "layout");
  {
    vorn::layout::Layout root;
    vorn::layout::Layout row;
    std::vector<vorn::layout::Layout> panes;
    panes.push_back(pane("left", "pane A"));
    panes.push_back(pane("right", "pane B"));
    // The tree is put together from the inside out: row must have its panes before it is moved
    // into parts, because afterwards the local object no longer holds the layout.
    row.split_row(std::move(panes));
    vorn::layout::Layout footer = vorn::layout::Layout::with_renderable(text("footer (fixed size 3)"));
    footer.size = 3;
    std::vector<vorn::layout::Layout> parts;
    parts.push_back(std::move(row));
    parts.push_back(std::move(footer));
    root.split_column(std::move(parts));
    vorn::ConsoleBuilder layout_builder;
    // A canvas of 48 by 7, whatever the real terminal measures. The footer takes 3 of the 7 lines,
    // which leaves 4 for the two panes.
    layout_builder.width = 48;
    layout_builder.height = 7;
    layout_builder.is_terminal = true;
    layout_builder.color_system = std::optional<vorn::ColorSystem>(vorn::ColorSystem::Truecolor);
    const Console layout_console = layout_builder.build();
    const std::string drawn = layout_console.export_text([&](const Console& c) { c.print(root); });
    std::size_t start = 0;
    while (start < drawn.size()) {
      std::size_t end = drawn.find('\n', start);
      if (end == std::string::npos) end = drawn.size();
      out.plain(main, Text(drawn.substr(start, end - start)));
      start = end + 1;
    }
  }
  // 26.
  out.heading(main, "spinner (frames)");
  for (const char* name : {"dots", "line", "arrow", "simpleDots"}) {
    vorn::Spinner spinner = vorn::Spinner::create(name);
    std::string frames;
    for (int i = 0; i < 6; ++i) {
      if (i) frames += ' ';
      // The time is an argument, so six frames from 0 to 0.75 seconds are drawn without waiting.
      // Trailing newlines are then removed to keep the frames on one line.
      std::string frame = main.render_to_string(TextRenderable(spinner.render(i * 0.15)));
      while (!frame.empty() && frame.back() == '\n') frame.pop_back();
      frames += frame;
    }
    out.plain(main, Text(fmt::format("  {:>11}: {}", name, frames)));
  }
  {
    vorn::Status status = vorn::Status::create("Loading…");
    // The label is padded by hand to end in the same column as the names above: 7 spaces and 6
    // letters equal the 2 spaces and 11 cells of that format.
    Text line("       status: ");
    line.append_text(status.spinner.render(0.0));
    out.plain(main, std::move(line));
  }
  // 27.
  out.heading(main, "csv");
  if (auto table = build_csv_table("Product,Qty,Price\nWidget,3,9.99\nGadget,12,19.50\nGizmo,1,4.25", U',',
                                   std::nullopt, std::nullopt, {}))
    out.print(main, *table);
  // 28.
  out.heading(main, "filesize");
  // The pair 999 and 1000 lies on either side of the first decimal unit step.
  for (std::uint64_t n : {1ull, 999ull, 1000ull, 1500ull, 1000000ull, 1500000000ull})
    out.markup(main, fmt::format("  {:>13} → {}", n, vorn::filesize::decimal(n)));
  // 29.
  out.print(main, vorn::Rule());
  return out.failure();
}

}  // namespace vorn_cli
