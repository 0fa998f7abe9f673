/*
 * Drives the event loop, component composition, non-interactive fallback and clipboard queue
 * without a terminal. Small components feed on scripted input: through headless::run a script
 * becomes events, the component's handle changes its state, render shows that state, and the run's
 * record keeps frames, writes, copies and hand-offs for comparison. Tests that need a hand on the
 * loop build it themselves, mount components and take each outcome from the returned cell after
 * run. Time comes from the backend, so timers, ticks and frame pacing give exact numbers with no
 * sleeping. The clipboard queue is shared by free functions, so the order of open, copy and close
 * matters.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn_interact/clipboard.h"
#include "vorn_interact/compose.h"
#include "vorn_interact/headless.h"

namespace vorn_interact {
namespace {

using namespace std::chrono_literals;
using component::Cancel;
using component::Continue;
using component::Context;
using component::Done;
using component::Flow;
using component::Ignored;
using component::View;
using event::Key;
using event_loop::Outcome;
using headless::Script;

// Types characters, answers its text on Enter, cancels on Escape, copies on
// ctrl+y, asks for a hand-off on ctrl+r; counts ticks every `period`.
class Typing final : public component::Component<std::string> {
 public:
  // Without a period tick() answers nullopt, so a plain Typing asks for no ticks.
  explicit Typing(std::optional<component::Duration> period = std::nullopt) : period_(period) {}

  // The order of the checks matters: events that are not keys leave early with Continue, then
  // Enter and Escape finish, then the two ctrl chords act, and only then is a character typed.
  // Whatever is left, such as ctrl+z or an arrow key, is Ignored.
  Flow<std::string> handle(const event::Event& e, const Context&) override {
    // Recorded before any early return, so the list holds events the component goes on to ignore
    // as well.
    events.push_back(std::string(event::kind_name(e)));
    if (std::holds_alternative<event::Tick>(e)) ++ticks;
    if (const auto* r = std::get_if<event::Returned>(&e)) returned = r->code;
    if (const auto* m = std::get_if<event::Mouse>(&e)) mice.push_back(*m);
    if (const auto* l = std::get_if<event::Link>(&e)) links.push_back(l->url);
    if (const auto* p = std::get_if<event::Paste>(&e)) text += p->text;
    const auto* key = std::get_if<Key>(&e);
    if (key == nullptr) return Continue{};
    if (key->code == event::KeyCode::Enter) return Done<std::string>{text};
    if (key->code == event::KeyCode::Escape) return Cancel{};
    if (*key == Key::chr(U'y', false, true)) {
      // The result is kept as text because copy can refuse; report turns either case into the
      // sentence a user would read.
      copy_results.push_back(clipboard::report("the text", clipboard::copy(text)));
      return Continue{};
    }
    if (*key == Key::chr(U'r', false, true)) return component::Handoff{{"editor", {"file"}, {}, {}}};
    // Characters held with ctrl must not be typed, or ctrl+z would add a "z" to the text.
    if (key->code == event::KeyCode::Char && !key->ctrl) {
      vorn::utf8::append(text, key->character);
      return Continue{};
    }
    return Ignored{};
  }
  View render(const Context&) override {
    View v;
    v.lines.push_back({vorn::Segment("> " + text)});
    if (!link.empty()) v.lines.push_back({vorn::Segment("link", vorn::Style().set_link(link))});
    // Row 0, after the two cells of "> ". The size is in bytes, so it equals the column for ASCII
    // text: with "hi" the cursor stands at column 4.
    v.cursor = std::make_pair(0, 2 + text.size());
    return v;
  }
  std::optional<component::Duration> tick() override { return period_; }
  std::optional<std::string> default_value() const override { return fallback; }
  // Three endings are told apart: a failed read passes its error on, a read without a line means
  // the input has ended, and a line becomes the answer.
  component::Prompted<std::string> prompt(policy::LineIo& io) override {
    // The raw escape is there on purpose: the fallback test checks that it reaches the output as a
    // visible picture and not as a colour change.
    io.write("name\x1b[31m?\n");
    auto line = io.read_line();
    if (!line.ok()) return vorn::err(std::move(line).error());
    if (!line.value()) return vorn::err(policy::NotInteractive::input_ended());
    return std::optional<std::string>(*line.value());
  }

  std::string text;
  std::string link;
  // Unset means there is no default value; the fallback test sets it to reach the Default path.
  std::optional<std::string> fallback;
  std::vector<std::string> events;
  std::vector<event::Mouse> mice;
  std::vector<std::string> links;
  std::vector<std::string> copy_results;
  // Stays empty until a Returned event arrives, so a hand-off that ended with code 0 differs from
  // none at all.
  std::optional<std::int32_t> returned;
  int ticks = 0;

 private:
  std::optional<component::Duration> period_;
};

TEST(Headless, TypingToDone) {
  Typing t;
  const auto record = headless::run(t, Script().text("hi").keys("enter"), 20, 5);
  ASSERT_TRUE(record.outcome.ok());
  EXPECT_EQ(record.outcome.value(), Outcome<std::string>::done("hi"));
  ASSERT_FALSE(record.frames.empty());
  EXPECT_EQ(record.frames.front(), "> ");
  EXPECT_EQ(record.frames.back(), "> hi");
  // The finishing bytes last: below the frame, the cursor already shown.
  EXPECT_EQ(record.writes.back(), "\r\r\n");
}

TEST(Headless, ScriptEndsFirst) {
  Typing t;
  // Nothing finishes the component, so running out of script is an error rather than a cancelled
  // outcome; the first frame has been drawn by then.
  const auto record = headless::run(t, Script(), 20, 5);
  ASSERT_FALSE(record.outcome.ok());
  EXPECT_EQ(record.outcome.error().message, "the headless script ended before the components finished");
  EXPECT_EQ(record.frames, std::vector<std::string>{"> "});
}

TEST(Headless, VirtualClockAndTicks) {
  Typing t(100ms);
  // With a period of 100 ms, a wait of 250 ms ticks at 100 and 200; the remaining 50 ms are too
  // short for a third, and Enter then ends the run.
  const auto record = headless::run(t, Script().wait(250ms).keys("enter"), 20, 5);
  ASSERT_TRUE(record.outcome.ok());
  EXPECT_EQ(t.ticks, 2);
  // A trailing wait gives ticks while what remains covers the time-out.
  Typing u(100ms);
  // 350 ms cover three periods with 50 ms left over. No key follows, so the run still ends in the
  // script's error.
  const auto ended = headless::run(u, Script().wait(350ms), 20, 5);
  EXPECT_FALSE(ended.outcome.ok());
  EXPECT_EQ(u.ticks, 3);
}

TEST(Headless, InterruptSuspendHandoffCopy) {
  Typing t;
  const auto record =
      headless::run(t, Script().keys("ctrl+z a ctrl+y ctrl+r").text("b").keys("ctrl+alt+c enter"), 20, 5);
  ASSERT_TRUE(record.outcome.ok());
  // The interrupt comes before Enter, which would otherwise have answered "ab".
  EXPECT_EQ(record.outcome.value(), Outcome<std::string>::interrupted());
  EXPECT_EQ(record.suspends, 0u);  // ctrl+z reaches the component: the backend cannot suspend
  EXPECT_EQ(record.handoffs, std::vector<std::string>{"editor"});
  EXPECT_EQ(t.returned, std::optional<std::int32_t>(0));
  // The copy is made between "a" and "b", so it holds the text as it was at ctrl+y.
  EXPECT_EQ(record.copies, std::vector<std::string>{"a"});
  EXPECT_EQ(t.copy_results, std::vector<std::string>{"copied the text"});
  EXPECT_EQ(t.text, "ab");
}

TEST(Headless, ScriptSteps) {
  Script s;
  // The drag moves one column at a time in the starting row, and the row changes only with the
  // last Drag: from (2,1) through 3 and 4 to (5,3), where the button is released.
  s.drag(2, 1, 5, 3);
  std::vector<std::tuple<event::MouseKind, int, int>> got;
  for (const auto& step : s.steps) {
    const auto& m = std::get<event::Mouse>(std::get<event::Event>(step));
    got.emplace_back(m.kind, m.column, m.row);
  }
  using K = event::MouseKind;
  EXPECT_EQ(got, (std::vector<std::tuple<K, int, int>>{
                     {K::Press, 2, 1}, {K::Drag, 3, 1}, {K::Drag, 4, 1}, {K::Drag, 5, 3}, {K::Release, 5, 3}}));
  // With no column to cross, the whole gesture is two steps, though the row goes from 1 to 6.
  EXPECT_EQ(Script().drag(4, 1, 4, 6).steps.size(), 2u);
  const Script text = Script().text("Ab");
  EXPECT_EQ(std::get<Key>(std::get<event::Event>(text.steps[0])), Key::chr(U'A'));
  EXPECT_EQ(headless::RecordData().last_frame(), "");
}

TEST(Loop, MouseRoutingAndLinks) {
  Typing t;
  t.link = "https://example.com";
  Script s;
  // Row 1 is the link's line, so the left press there becomes a Link event instead of a Mouse
  // event. The right press at the same cell opens nothing and arrives as an ordinary press.
  s.click(1, 1).click(0, 9).event(event::Mouse{event::MouseKind::Press, event::MouseButton::Right, 1, 1})
      .scroll(0, 0, true).keys("enter");
  const auto record = headless::run(t, std::move(s), 20, 5);
  ASSERT_TRUE(record.outcome.ok());
  EXPECT_EQ(t.links, std::vector<std::string>{"https://example.com"});
  // The click's release, the release after the dropped press, the right press and the wheel.
  ASSERT_EQ(t.mice.size(), 4u);
  EXPECT_EQ(t.mice[0].kind, event::MouseKind::Release);
  EXPECT_EQ(t.mice[1].row, 9u);  // below the lines, to the first slot, from its top
  EXPECT_EQ(t.mice[2].button, event::MouseButton::Right);
  EXPECT_EQ(t.mice[3].kind, event::MouseKind::WheelDown);
}

TEST(Loop, ResizeAndZeroSize) {
  Typing t;
  // A size of zero is drawn as one cell wide. Typing still works, but of "> abc" only the first
  // cell is left in the frame.
  const auto record = headless::run(t, Script().resize(0, 0).text("abc").keys("enter"), 20, 5);
  ASSERT_TRUE(record.outcome.ok());
  // At width 1 every line is cut to one cell.
  EXPECT_EQ(record.frames.back(), ">");
}

TEST(Loop, TimersFireOnceAndStop) {
  Typing t;
  auto backend = std::make_unique<headless::Headless>(Script().wait(1s).keys("enter"), 20, 5);
  event_loop::EventLoop loop(std::move(backend), event_loop::LoopOptions::defaults());
  int fired = 0;
  // The callback's answer decides whether the timer stays: the first call makes fired 1 and
  // returns true, so it is armed again; the second makes it 2 and returns false, which ends it.
  loop.add_timer({[&] { return ++fired < 2; }, 300ms, 0ms});
  loop.fire_due(0ms);
  EXPECT_EQ(fired, 1);
  loop.fire_due(200ms);  // re-armed at 300 ms: not yet due
  EXPECT_EQ(fired, 1);
  auto cell = loop.mount(static_cast<component::Component<std::string>&>(t));
  ASSERT_TRUE(loop.run().ok());
  // One second has room for further firings 300 ms apart, so a count of 2 shows that the timer
  // really stopped.
  EXPECT_EQ(fired, 2);
  EXPECT_EQ(cell->take(), Outcome<std::string>::done(""));
}

// Draws `rows` numbered lines with its cursor on the second.
class Rows final : public component::Component<int> {
 public:
  explicit Rows(std::size_t rows) : rows_(rows) {}
  Flow<int> handle(const event::Event& e, const Context&) override {
    // Any key finishes the component, and the answer is its row count, which tells two mounted
    // instances apart.
    if (std::holds_alternative<Key>(e)) return Done<int>{static_cast<int>(rows_)};
    return Continue{};
  }
  View render(const Context&) override {
    View v;
    for (std::size_t i = 0; i < rows_; ++i) v.lines.push_back({vorn::Segment("row " + std::to_string(i))});
    v.cursor = std::make_pair(1, 3);
    return v;
  }

 private:
  std::size_t rows_;
};

TEST(Loop, HeightOptionCursorsAndFrameText) {
  // The first key finishes the first component and the second key then goes to the other, so two
  // keys end the run.
  auto backend = std::make_unique<headless::Headless>(Script().keys("a b"), 20, 24);
  // Taken before the backend is moved into the loop; afterwards the test reads the frames and
  // writes through this handle.
  const auto record = backend->record();
  event_loop::LoopOptions options = event_loop::LoopOptions::defaults();
  // The two components want 3 + 4 = 7 lines. The limit of 5 wins over the 24 rows of the screen,
  // so the second one loses its last two.
  options.height = 5;
  event_loop::EventLoop loop(std::move(backend), options);
  Rows first(3);
  Rows second(4);
  auto a = loop.mount(static_cast<component::Component<int>&>(first));
  auto b = loop.mount(static_cast<component::Component<int>&>(second));
  ASSERT_TRUE(loop.run().ok());
  EXPECT_EQ(a->take(), Outcome<int>::done(3));
  EXPECT_EQ(b->take(), Outcome<int>::done(4));
  ASSERT_FALSE(record->frames.empty());
  EXPECT_EQ(record->frames.front(), "row 0\nrow 1\nrow 2\nrow 0\nrow 1");
  // The first slot's cursor: row 1, column 3.
  EXPECT_NE(record->writes.front().find("\x1b[3A\r\x1b[3C\x1b[?25h"), std::string::npos);
}

// Events queued at once, with the time moving `step` a read (after `idle`
// before the first): input that is already waiting is handled before the next
// frame, yet a frame shows every 100 ms; the component sees that more input
// waits.
class Queued final : public backend::Backend {
 public:
  explicit Queued(std::vector<event::Event> events, component::Duration step = 30ms,
                  component::Duration idle = 0ms)
      : events_(std::move(events)), step_(step), idle_(idle) {}
  std::pair<std::uint16_t, std::uint16_t> size() override { return {40, 10}; }
  // The time-out is ignored and each read hands out one event at once. Reading past the last one
  // is an error, so a loop that fails to stop ends the test instead of hanging it.
  tty::IoResult<std::optional<event::Event>> read(std::optional<component::Duration>) override {
    if (next_ == events_.size()) return vorn::err(tty::IoError::with("no more events"));
    ++reads_;
    return std::optional<event::Event>(events_[next_++]);
  }
  tty::IoResult<vorn::Unit> write(std::string_view) override { return vorn::Unit{}; }
  // Time moves only with reads: 0 before the first, then idle plus one step for each read. With a
  // step of 1 ms and an idle of 1000 ms the first key is read at 1001 ms and the tenth at 1010 ms.
  component::Duration elapsed() override { return (reads_ > 0 ? idle_ : 0ms) + reads_ * step_; }
  tty::IoResult<std::optional<std::int32_t>> handoff(const component::Command&) override {
    return std::optional<std::int32_t>();
  }
  void painted(std::string_view text) override { frames->push_back(std::string(text)); }
  bool can_suspend() const override { return false; }
  tty::IoResult<vorn::Unit> suspend() override { return vorn::Unit{}; }
  std::optional<std::string> clipboard() const override { return std::nullopt; }
  tty::IoResult<vorn::Unit> copy(std::string_view) override { return vorn::Unit{}; }
  // False as soon as the last event has been handed out, so that event is handled with nothing
  // waiting behind it.
  bool input_waiting() override { return next_ < events_.size(); }

  // Shared, so a test can keep the list after the backend has moved into the loop.
  std::shared_ptr<std::vector<std::string>> frames = std::make_shared<std::vector<std::string>>();

 private:
  std::vector<event::Event> events_;
  component::Duration step_;
  component::Duration idle_;
  std::size_t next_ = 0;
  long reads_ = 0;
};

class Hasty final : public component::Component<std::string> {
 public:
  Flow<std::string> handle(const event::Event& e, const Context& c) override {
    // Noted for every event, Enter included, before the event is acted on.
    waiting.push_back(c.input_waiting);
    const auto* key = std::get_if<Key>(&e);
    if (key && key->code == event::KeyCode::Enter) return Done<std::string>{text};
    // Narrowing to char is enough here because the tests send only ASCII keys.
    if (key) text += static_cast<char>(key->character);
    return Continue{};
  }
  View render(const Context&) override { return View{std::nullopt, {{vorn::Segment("> " + text)}}}; }
  std::string text;
  std::vector<bool> waiting;
};

// Ten keys and Enter through `hasty`, a read every `step` after `idle`: the
// frames drawn.
std::vector<std::string> ten_keys(Hasty& hasty, component::Duration step, component::Duration idle) {
  std::vector<event::Event> events(10, Key::chr(U'x'));
  events.push_back(Key::parse("enter").value());
  auto backend = std::make_unique<Queued>(events, step, idle);
  const auto frames = backend->frames;
  event_loop::EventLoop loop(std::move(backend), event_loop::LoopOptions{});
  auto cell = loop.mount(static_cast<component::Component<std::string>&>(hasty));
  EXPECT_TRUE(loop.run().ok());
  EXPECT_EQ(cell->take()->value, "xxxxxxxxxx");
  return *frames;
}

TEST(Loop, InputThatWaitsIsHandledBeforeTheNextFrame) {
  Hasty hasty;
  // A frame once the first key held back is 100 ms old (five reads on).
  EXPECT_EQ(ten_keys(hasty, 30ms, 0ms), (std::vector<std::string>{"> ", "> xxxxx", "> xxxxxxxxxx"}));
  std::vector<bool> waiting(10, true);
  // Eleven events in all: behind each of the ten characters something still waits, behind Enter
  // nothing does.
  waiting.push_back(false);
  EXPECT_EQ(hasty.waiting, waiting);
}

// Keys that arrive together after a pause cost one drawing: the first of
// them waits for the rest rather than being drawn because the last frame is
// long past.
TEST(Loop, KeysAfterAPauseAreDrawnOnce) {
  Hasty hasty;
  // The ten keys are read within 9 ms of each other, well under the 100 ms after which a held key
  // forces a frame.
  EXPECT_EQ(ten_keys(hasty, 1ms, 1000ms), (std::vector<std::string>{"> ", "> xxxxxxxxxx"}));
}

// A halt test that answers true ends the run after the frame it follows.
TEST(Loop, HaltEndsTheRun) {
  auto backend = std::make_unique<Queued>(std::vector<event::Event>(3, Key::chr(U'x')));
  event_loop::EventLoop loop(std::move(backend), event_loop::LoopOptions{});
  Hasty hasty;
  auto cell = loop.mount(static_cast<component::Component<std::string>&>(hasty));
  // Three keys are queued, but the test answers true after the second, so the third is never
  // handled. The run itself succeeds, while the cell stays empty because the component gave no
  // outcome.
  loop.halt_when([&] { return hasty.text.size() == 2; });
  ASSERT_TRUE(loop.run().ok());
  EXPECT_EQ(hasty.text, "xx");
  EXPECT_FALSE(cell->take().has_value());
}

TEST(Loop, SuspendRepaintsInFull) {
  auto backend = std::make_unique<headless::Headless>(Script().keys("ctrl+shift+z ctrl+z enter"), 20, 5);
  // Must be set before the backend is moved into the loop; without it ctrl+z would go to the
  // component, as in the headless hand-off test.
  backend->set_suspendable(true);
  const auto record = backend->record();
  event_loop::EventLoop loop(std::move(backend), event_loop::LoopOptions::defaults());
  Typing t;
  auto cell = loop.mount(static_cast<component::Component<std::string>&>(t));
  ASSERT_TRUE(loop.run().ok());
  EXPECT_EQ(record->suspends, 1u);
  // ctrl+shift+z went to the component; the frame after the suspension is whole again.
  EXPECT_EQ(t.events.front(), "key");
  // One frame at the start and one after the suspension. The ignored ctrl+shift+z leaves the text
  // empty, so it causes no drawing of its own.
  EXPECT_EQ(record->frames.size(), 2u);
  EXPECT_EQ(cell->take(), Outcome<std::string>::done(""));
}

TEST(Slot, FirstOutcomeWinsAndStartsOnce) {
  event_loop::Shared<int> cell;
  using S = event_loop::Slot<int>;
  // Continue leaves the cell without an outcome and gives the caller no command to run.
  EXPECT_FALSE(S::step(cell, Continue{}).has_value());
  (void)S::step(cell, Cancel{});
  (void)S::step(cell, Done<int>{4});
  // Cancel came first, so the later Done with 4 is dropped.
  EXPECT_EQ(cell.take(), Outcome<int>::cancelled());
  // A hand-off is not an outcome: its command is returned for the caller to run.
  EXPECT_EQ(S::step(cell, component::Handoff{{"x", {}, {}, {}}}), std::optional<component::Command>({"x", {}, {}, {}}));
}

TEST(Compose, MapAndLabel) {
  const vorn::Console console = vorn::testing::detached_console(20);
  const Context ctx{&console, 20, 5};
  auto child = std::make_unique<Typing>();
  // Kept before ownership moves into the map, and valid as long as the map lives; it lets the test
  // look at the child's text.
  Typing* inner = child.get();
  // An empty text maps to Continue, so the child is finished while the map has no answer of its
  // own. This is the state the next checks look at.
  compose::Map<std::string, int> mapped(std::move(child), [](std::string s) -> Flow<int> {
    return s.empty() ? Flow<int>(Continue{}) : Flow<int>(Done<int>{static_cast<int>(s.size())});
  });
  EXPECT_TRUE(mapped.focusable());
  EXPECT_EQ(mapped.handle(Key::of(event::KeyCode::Enter), ctx).index(), 0u);  // Continue
  EXPECT_TRUE(mapped.answered());
  // Once the child has answered, the map passes it no more keys; the child's text, still empty,
  // proves that the "x" never arrived.
  EXPECT_EQ(mapped.handle(Key::chr(U'x'), ctx).index(), 3u);  // Ignored
  EXPECT_FALSE(mapped.focusable());
  EXPECT_TRUE(mapped.keymap().empty());
  EXPECT_EQ(mapped.render(ctx).lines.size(), 1u);
  EXPECT_FALSE(mapped.default_value().has_value());
  EXPECT_TRUE(inner->text.empty());
  // The default cancel mapping cancels; a hand-off passes and answers nothing.
  compose::Map<std::string, int> cancelling(std::make_unique<Typing>(), [](std::string) { return Flow<int>(Continue{}); });
  // Index 4 is the Handoff flow, passed on unchanged. The child has not answered, so it still
  // takes the Escape that follows.
  EXPECT_EQ(cancelling.handle(Key::chr(U'r', false, true), ctx).index(), 4u);
  EXPECT_FALSE(cancelling.answered());
  EXPECT_EQ(cancelling.handle(Key::of(event::KeyCode::Escape), ctx).index(), 2u);

  compose::Label<int> bold("[bold]big[/bold] deal");
  const View v = bold.render(ctx);
  ASSERT_EQ(v.lines.size(), 1u);
  EXPECT_EQ(v.lines[0][0].text, "big");
  EXPECT_TRUE(v.lines[0][0].style->attr(vorn::Attr::Bold).value_or(false));
  compose::Label<int> broken("oops[/]");
  // A closing tag with nothing open is not valid markup, and the label then shows its source text
  // as it stands.
  EXPECT_EQ(broken.render(ctx).lines[0][0].text, "oops[/]");
  EXPECT_FALSE(broken.focusable());
  EXPECT_EQ((component::Rect{1, 2, 0, 0}.context(ctx).width), 1u);
  // A width of 0 is laid out as one cell, so "ab" wraps into two lines.
  EXPECT_EQ(ctx.lines_at(vorn::TextRenderable(vorn::Text("ab")), 0).size(), 2u);
}

TEST(Fallback, Degrade) {
  using event_loop::Fallback;
  using policy::Reason;
  Typing t;
  // Holds a single line of input, which the prompt takes as the answer.
  policy::ScriptedLineIo io({std::string("ann")});
  auto answered = event_loop::degrade(t, Fallback::Prompt, Reason::StdinNotTerminal, io);
  ASSERT_TRUE(answered.ok());
  EXPECT_EQ(answered.value(), Outcome<std::string>::done("ann"));
  EXPECT_EQ(io.prompts, "name\u241b[31m?\n");  // written through Shown
  // With no lines to give, it makes the prompt end in "input ended", which is reported through the
  // original reason together with the missing default.
  policy::ScriptedLineIo empty;
  auto ended = event_loop::degrade(t, Fallback::Prompt, Reason::StdinNotTerminal, empty);
  ASSERT_FALSE(ended.ok());
  EXPECT_EQ(ended.error().text(), "not interactive (standard input is not a terminal) and no default value");
  auto error = event_loop::degrade(t, Fallback::Error, Reason::DumbTerminal, empty);
  EXPECT_EQ(error.error().text(), "not interactive: TERM is dumb");
  // Set only now: the cases before it rely on there being no default value.
  t.fallback = "dflt";
  auto by_default = event_loop::degrade(t, Fallback::Default, Reason::Ci, empty);
  EXPECT_EQ(by_default.value(), Outcome<std::string>::done("dflt"));
  compose::Label<std::string> label("x");
  // A Label offers no prompt, so asking for one ends in the same kind of error as input that ran
  // out.
  auto no_prompt = event_loop::degrade(label, Fallback::Prompt, Reason::Ci, empty);
  EXPECT_EQ(no_prompt.error().text(), "not interactive (running under CI) and no default value");
}

TEST(Clipboard, QueueAndReports) {
  // Must come before the first open: a copy outside an open queue is refused.
  const auto outside = clipboard::copy("x");
  EXPECT_EQ(clipboard::report("it", outside),
            "cannot copy it: no terminal clipboard (set VORN_CLIPBOARD=1 to force OSC 52)");
  clipboard::open(std::nullopt);
  // Exactly the limit is accepted and one byte more is refused, so the two calls fix the boundary
  // from both sides.
  EXPECT_TRUE(clipboard::copy(std::string(74994, 'a')).ok());
  const auto big = clipboard::copy(std::string(74995, 'a'));
  EXPECT_EQ(clipboard::report("it", big),
            "cannot copy it: 74995 bytes is too much to copy through the terminal (at most 74994)");
  EXPECT_TRUE(clipboard::copy("b").ok());
  const auto queued = clipboard::close();
  // The refused text was not queued; what remains is the long one and "b", in the order they were
  // copied.
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[1], "b");
  // Opening with a reason turns copying off: copies fail with the kind Off and closing hands back
  // nothing.
  clipboard::open(std::string("inside tmux"));
  EXPECT_EQ(clipboard::copy("c").error().kind(), clipboard::ClipboardError::Kind::Off);
  EXPECT_TRUE(clipboard::close().empty());
}

}  // namespace
}  // namespace vorn_interact
