/*
 * Draws structured events in two forms, as a single record with its fields and diagnostics and as
 * a log row with time, level, message and path columns, and compares plain text and styles. Events
 * are built by chained calls and rendered through a console of a chosen width. A log row layout
 * carries settings and the last time shown from one row to the next, so the order of rows in a
 * test matters. Both forms are also fed bidirectional controls and line breaks, which must come
 * out as visible escapes or symbols while styles stay on their own characters.
 */
#include "vorn_ext/diagnostic/structured_event.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn_ext/diagnostic/log_row.h"

namespace vorn_ext::event::record_test {
namespace {

using vorn::Segment;
using vorn::testing::make_console;
using SE = StructuredEvent;
using log_handler::LogRowLayout;
using log_handler::SpanView;

std::vector<Segment> render(const SE& e, std::size_t width = 80, std::optional<std::size_t> height = {}) {
  vorn::Console console = make_console(width);
  vorn::ConsoleOptions options = console.options().update_width(width);
  // A height left empty sets no limit, while 0 leaves no rows at all.
  options.height = height;
  return e.vorn_render(console, options);
}

std::string plain(const SE& e, std::size_t width = 200) { return vorn::testing::plain(render(e, width)); }

Value list(std::vector<Value> items) { return Value(Value::List(std::move(items))); }

// Finds the first segment whose text equals the argument exactly, including trailing blanks, so a
// style that covers one character too many or too few also fails. An unstyled segment gives a
// default style; an absent value means not found.
std::optional<vorn::Style> style_of(const std::vector<Segment>& segments, std::string_view text) {
  for (const Segment& s : segments)
    if (s.text == text) return s.style ? s.style : std::optional<vorn::Style>(vorn::Style());
  ADD_FAILURE() << "no segment " << text;
  return std::nullopt;
}

TEST(StructuredEvent, RecordLine) {
  EventContext all;
  all.timestamp = "12:00:01";
  all.severity = EventSeverity::Warn;
  all.target = "api";
  all.module = "pay";
  all.thread = "main";
  all.task = "t1";
  all.correlation_id = "c-9";
  all.location = EventLocation{"app.py", 10, 4};
  auto at = [](std::uint64_t line, std::optional<std::uint64_t> column) {
    EventContext c;
    c.location = EventLocation{"app.py", line, column};
    return c;
  };
  EventContext info;
  info.severity = EventSeverity::Info;
  EventContext broken;
  broken.timestamp = "t\n1";
  broken.target = "x\ny";
  broken.thread = "\tm";
  broken.location = EventLocation{"a\nb.py", 2, std::nullopt};
  const struct {
    SE event;
    std::string text;
  } cases[] = {
      {SE("just this"), "just this"},
      {SE("m").context(all), "12:00:01 warn target=api module=pay thread=main task=t1 correlation=c-9 app.py:10:4 m"},
      {SE("m").context(at(0, 5)), "app.py m"},
      {SE("m").context(at(3, 5)), "app.py:3:5 m"},
      {SE("m").context(at(3, std::nullopt)), "app.py:3 m"},
      {SE("payment failed").context(info).field("order", Value(std::int64_t{42})).field(
           "tags", list({Value(std::string("a")), Value(std::string("b"))})),
       "info payment failed order=42 tags=[a, b]"},
      {SE("[bold]unclosed[/i]", true), "[bold]unclosed[/i]"},
      {SE("[bold]ok[/bold]", true), "ok"},
      {SE("bell\x07 esc\x1b[31m"), "bell\u2407 esc\u241b[31m"},
      // A line break in the time, the context or the path does not split the
      // record's line; the message keeps its own.
      {SE("two\nlines").context(broken), "t\u240a1 target=x\u240ay thread=\u2409m a\u240ab.py:2 two\nlines"},
  };
  for (const auto& c : cases) EXPECT_EQ(plain(c.event), c.text);
  const std::vector<Segment> drawn = render(SE("m").context(all));
  EXPECT_EQ(style_of(drawn, "warn "), vorn::Style::parse("yellow").value());
}

TEST(StructuredEvent, FieldsKeepTheirPlaceAndOrder) {
  // Setting a name again replaces the value in place, so a stays first and ends as 3.
  SE e = SE("m").field("a", Value(std::int64_t{1})).field("b", Value(std::int64_t{2})).field("a", Value(std::int64_t{3}));
  ASSERT_EQ(e.fields().size(), 2u);
  EXPECT_EQ(e.fields()[0], (std::pair<std::string, Value>("a", Value(std::int64_t{3}))));
  EXPECT_EQ(e.fields()[1].first, "b");

  SE abc = SE("m").field("a", Value(true)).field("b", Value(true)).field("c", Value(true));
  abc = std::move(abc).field_order({"b", "zz", "b"});
  // The result holds indexes into fields(). The unknown zz and the second b are ignored, b comes
  // first, and a and c follow in insertion order.
  EXPECT_EQ(abc.ordered_fields(), (std::vector<std::size_t>{1, 0, 2}));
  abc = std::move(abc).hide_fields({"b"});
  // Hiding beats ordering: b was named in the order and is still left out.
  EXPECT_EQ(abc.ordered_fields(), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(plain(abc), "m a=true c=true");
}

// A record's texts come from anywhere: a bidirectional override in its time,
// context, path, message or fields is shown as its escape, in both views, and
// the styled pieces still cover exactly their own characters.
TEST(StructuredEvent, BidiControlsAreShownNotSent) {
  EventContext c;
  c.timestamp = "t\u202e";
  c.target = "x\u2066";
  c.location = EventLocation{"a\u202b.py", 3, std::nullopt};
  const SE e = SE("[bold]b\u202ec[/bold] \u200fz", true)
                   .field("k\u2067", Value(std::string("v\u202d")))
                   .context(c);
  EXPECT_EQ(plain(e), "t\\u{202E} target=x\\u{2066} a\\u{202B}.py:3 b\\u{202E}c \\u{200F}z k\\u{2067}=v\\u{202D}");
  for (const SE& shown : {e, SE(e).view(SE::View::Expanded)}) {
    const std::vector<Segment> drawn = render(shown, 200);
    for (std::string_view bidi : {"\u202e", "\u2066", "\u2067", "\u202b", "\u202d", "\u200f"})
      EXPECT_EQ(vorn::testing::plain(drawn).find(bidi), std::string::npos) << vorn::testing::plain(drawn);
    // The override grows from three bytes to the eight of its escape, so a span end that wasn't
    // moved would cut the bold piece short and the exact lookup would fail.
    EXPECT_EQ(style_of(drawn, "b\\u{202E}c"), vorn::Style::parse("bold").value());
    EXPECT_EQ(style_of(drawn, "k\\u{2067}="), vorn::Style::parse("cyan").value());
  }
}

TEST(StructuredEvent, ExpandedView) {
  SE e = SE("m").field("f", Value(Value::Map{{"k", Value(std::int64_t{1})}})).view(SE::View::Expanded);
  EXPECT_EQ(plain(e), "m\nf={\n  k: 1\n}");
}

TEST(StructuredEvent, WidthHeightOverflowAndDiagnostics) {
  SE e = SE("m").diagnostic(diagnostic::Diagnostic("boom").level(diagnostic::Level::Error));
  // With no cells or no rows there is nothing to draw, not even an empty line.
  EXPECT_TRUE(render(e, 0).empty());
  EXPECT_TRUE(render(e, 40, 0).empty());
  EXPECT_EQ(plain(e, 40), "m\nerror: boom");
  EXPECT_EQ(plain(e, 40).find('\n'), 1u);
  EXPECT_EQ(vorn::testing::plain(render(e, 40, 1)), "m");

  const SE long_line = SE("aaaa bbbb cccc dddd");
  // Fold breaks between words and keeps the blank that ends the first row, crop keeps the first 10
  // cells, and visible lets the text run past the width.
  EXPECT_EQ(plain(SE(long_line).overflow(diagnostic::OverflowPolicy::Fold), 10), "aaaa bbbb \ncccc dddd");
  EXPECT_EQ(plain(SE(long_line).overflow(diagnostic::OverflowPolicy::Crop), 10), "aaaa bbbb ");
  EXPECT_EQ(plain(SE(long_line).overflow(diagnostic::OverflowPolicy::Visible), 10), "aaaa bbbb cccc dddd");
}

TEST(StructuredEvent, InertTextKeepsSpansOnTheirCharacters) {
  // The literal is split because the hex escape would otherwise swallow the b as another digit.
  vorn::Text t("a\x01" "b");
  t.stylize(vorn::StyleType("bold"), 2, 3);  // over "b"
  const vorn::Text clean = inert_text(t);
  EXPECT_EQ(clean.plain(), "a\u2401b");
  ASSERT_EQ(clean.spans().size(), 1u);
  // The control byte becomes a three-byte symbol, so the span over b has to move from 2-3 to 4-5.
  EXPECT_EQ(clean.plain().substr(clean.spans()[0].start, clean.spans()[0].end - clean.spans()[0].start), "b");
}

// ---- log rows

LogRowLayout layout() { return LogRowLayout(make_console(80)); }

// Rows drawn with the same layout are not independent, even through a const reference: the layout
// remembers the last time it showed.
std::string row(const LogRowLayout& l, const SE& e, std::size_t width = 80) {
  vorn::Console console = make_console(width);
  return vorn::testing::plain(console.render(l.render_with(console, e)));
}

SpanContext span(std::string name, Fields fields = {}) { return SpanContext{std::move(name), std::move(fields)}; }

SE with_timestamp(std::string message, std::string time) {
  EventContext c;
  c.timestamp = std::move(time);
  return SE(std::move(message)).context(c);
}

TEST(LogRow, LevelText) {
  // Names are padded to eight cells so the next column lines up. A missing severity reads as INFO,
  // and trace borrows the notset style.
  const struct {
    std::optional<EventSeverity> severity;
    std::string text, style;
  } cases[] = {{std::nullopt, "INFO    ", "logging.level.info"},
               {EventSeverity::Trace, "TRACE   ", "logging.level.notset"},
               {EventSeverity::Warn, "WARNING ", "logging.level.warning"},
               {EventSeverity::Fatal, "CRITICAL", "logging.level.critical"}};
  for (const auto& c : cases) {
    const vorn::Text t = LogRowLayout::level_text(c.severity);
    EXPECT_EQ(t.plain(), c.text);
    ASSERT_NE(t.style().as_name(), nullptr);
    EXPECT_EQ(*t.style().as_name(), c.style);
  }
}

TEST(LogRow, ElapsedUnitIsChosenAfterRounding) {
  // Durations are seconds and nanoseconds. The unit follows from the rounded value: 999,600 ns
  // would round to 1000µs and so moves up to 1.00ms, while 999,400 ns rounds down to 999µs.
  const struct {
    Elapsed e;
    std::string text;
  } cases[] = {{{0, 250'000}, "250µs"},    {{0, 1'500'000}, "1.50ms"}, {{2, 500'000'000}, "2.50s"},
               {{0, 999'600}, "1.00ms"},   {{0, 999'999'600}, "1.00s"}, {{0, 0}, "0µs"},
               {{0, 999'400}, "999µs"}};
  for (const auto& c : cases) EXPECT_EQ(LogRowLayout::elapsed_text(c.e), c.text);
}

TEST(LogRow, MessageColumnBySpanView) {
  LogRowLayout l = layout();
  const std::vector<SpanContext> spans{span("request", {{"id", Value(std::int64_t{7})}}), span("db")};
  const SE plain_event = SE("query done").spans(spans).field("rows", Value(std::int64_t{3}));
  SpanEvent close{SpanEvent::Kind::Close, {0, 1'500'000}};
  const SE closing = SE("query").spans({span("request")}).span_event(close);
  const SE opening = SE("query").spans({span("request")}).field("sql", Value(std::string("x"))).span_event(
      SpanEvent{SpanEvent::Kind::Open, {}});
  // Inline joins span names with colons and puts an opening span's fields in braces; tree draws
  // one bar per enclosing span, then a corner for the span that opens or closes; hidden drops the
  // enclosing spans. The table points at the events, so they are declared before it and outlive
  // it.
  const struct {
    SpanView view;
    const SE* event;
    bool ascii;
    std::string text;
  } cases[] = {
      {SpanView::Inline, &plain_event, false, "request{id=7}:db: query done rows=3"},
      {SpanView::Tree, &plain_event, false, "│ │ query done rows=3"},
      {SpanView::Hidden, &plain_event, false, "query done rows=3"},
      {SpanView::Inline, &closing, false, "request:query closed 1.50ms"},
      {SpanView::Hidden, &closing, false, "query closed 1.50ms"},
      {SpanView::Tree, &closing, true, "| ` query 1.50ms"},
      {SpanView::Tree, &opening, false, "│ ┌ query sql=x"},
      {SpanView::Inline, &opening, false, "request:query{sql=x} opened"},
  };
  for (const auto& c : cases) {
    l.span_view = c.view;
    EXPECT_EQ(l.message_text(*c.event, c.ascii).plain(), c.text);
  }
}

TEST(LogRow, KeywordsAndHighlighter) {
  // Cuts the marked words out by span offsets, so misplaced spans show up as wrong text.
  auto keyword_spans = [](const vorn::Text& t) {
    std::vector<std::string> out;
    for (const vorn::Span& s : t.spans())
      if (s.style.as_name() && *s.style.as_name() == "logging.keyword") out.push_back(t.plain().substr(s.start, s.end - s.start));
    return out;
  };
  LogRowLayout l = layout();
  // Keywords match whole words in their exact case: GETTER and get stay unmarked.
  EXPECT_EQ(keyword_spans(l.message_text(SE("GETTER get POST"), false)), (std::vector<std::string>{"GET", "POST"}));
  l.keywords = {};
  EXPECT_TRUE(keyword_spans(l.message_text(SE("GET"), false)).empty());
  // An empty keyword adds no spans and doesn't stop the ones after it.
  l.keywords = {"", "GET"};
  EXPECT_EQ(keyword_spans(l.message_text(SE("GET"), false)).size(), 1u);

  EXPECT_FALSE(l.message_text(SE("took 42 ms"), false).spans().empty());
  LogRowLayout off = layout().highlighter(nullptr);
  EXPECT_TRUE(off.message_text(SE("took 42 ms"), false).spans().empty());
  // Switching the highlighter off leaves keyword marking on.
  EXPECT_EQ(keyword_spans(off.message_text(SE("GET 42"), false)).size(), 1u);
}

TEST(LogRow, RepeatedTimesAreBlanked) {
  LogRowLayout l = layout().show_level(false).show_path(false);
  // Four cells of time and one blank put the message at offset 5, and a blanked time keeps that
  // width.
  EXPECT_EQ(row(l, with_timestamp("a", "[t1]")).substr(0, 6), "[t1] a");
  EXPECT_EQ(row(l, with_timestamp("b", "[t1]")).substr(0, 6), "     b");
  EXPECT_EQ(row(l, with_timestamp("c", "[t2]")).substr(0, 6), "[t2] c");
  LogRowLayout every = layout().show_level(false).show_path(false).omit_repeated_times(false);
  // Drawn for its effect on the layout: it makes the next time a repeat.
  row(every, with_timestamp("a", "[t1]"));
  EXPECT_EQ(row(every, with_timestamp("b", "[t1]")).substr(0, 6), "[t1] b");

  LogRowLayout clock = layout().show_level(false).show_path(false);
  // The clock fills in for an event without a time of its own.
  clock.time_source = [] { return std::string("now"); };
  EXPECT_EQ(row(clock, SE("x")).substr(0, 5), "now x");
}

TEST(LogRow, PathColumn) {
  auto at = [](std::string path, std::uint64_t line) {
    EventContext c;
    c.location = EventLocation{std::move(path), line, std::nullopt};
    return SE("m").context(c);
  };
  LogRowLayout l = layout().show_time(false).show_level(false);
  // The path is the last column, so its text is what follows the last blank once padding is
  // stripped. Without a blank, rfind gives npos and adding 1 wraps to 0, which keeps the whole
  // string.
  auto last_word = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s.substr(s.rfind(' ') + 1);
  };
  EXPECT_EQ(last_word(row(l, at("src/app/main.py", 12))), "main.py:12");
  EXPECT_EQ(last_word(row(l, at("src\\win.py", 0))), "win.py");
  // A path that ends in a separator has no file name to show, so the row ends with the message.
  EXPECT_EQ(last_word(row(l, at("src/", 3))), "m");

  vorn::Console console = make_console(80);
  const std::vector<Segment> linked = console.render(l.render_with(console, at("src/app/main.py", 12)));
  const auto link = style_of(linked, "main.py");
  ASSERT_TRUE(link && link->link());
  // A relative path is linked as an absolute one.
  EXPECT_TRUE(link->link()->starts_with("file:///")) << *link->link();
  EXPECT_TRUE(link->link()->ends_with("/src/app/main.py")) << *link->link();
  l.enable_link_path = false;
  for (const Segment& s : console.render(l.render_with(console, at("src/app/main.py", 12))))
    EXPECT_FALSE(s.style && s.style->link()) << s.text;
}

// Text of an event may come from anywhere: a bidirectional override in the
// message, a span, a field, the path or the time must not reorder the rest of
// the row, and a line break in the path or time must not split it.
TEST(LogRow, BidiControlsAndLineBreaksAreShownNotSent) {
  LogRowLayout l = layout().show_level(false).highlighter(nullptr);
  // Markup is switched on by the layout here; the event itself is built without the flag.
  l.markup = true;
  EventContext c;
  c.timestamp = "[t\u202e\n]";
  c.location = EventLocation{"src/a\u2067\nb.py", 3, std::nullopt};
  const SE e = SE("[bold]x\u202ey[/bold] \u200fz")
                   .spans({span("s\u2066", {{"k", Value(std::string("v\u202b"))}})})
                   .context(c);
  const vorn::Text m = l.message_text(e, false);
  EXPECT_EQ(m.plain(), "s\\u{2066}{k=v\\u{202B}}: x\\u{202E}y \\u{200F}z");
  // The bold spans (the span's name, the marked-up words) still cover exactly
  // their characters, escapes included.
  std::vector<std::string> bold;
  for (const vorn::Span& s : m.spans())
    if (s.style.as_name() && *s.style.as_name() == "bold") bold.push_back(m.plain().substr(s.start, s.end - s.start));
  EXPECT_EQ(bold, (std::vector<std::string>{"s\\u{2066}", "x\\u{202E}y"}));
  // At 120 cells the row fits on one line, so a line feed in the output would have to come from
  // the data.
  const std::string shown = row(l, e, 120);
  EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;
  EXPECT_NE(shown.find("[t\\u{202E}\u240a]"), std::string::npos) << shown;
  EXPECT_NE(shown.find("a\\u{2067}\u240ab.py:3"), std::string::npos) << shown;
  for (std::string_view bidi : {"\u202e", "\u2066", "\u2067", "\u202b", "\u200f"})
    EXPECT_EQ(shown.find(bidi), std::string::npos) << shown;
}

}  // namespace
}  // namespace vorn_ext::event::record_test
