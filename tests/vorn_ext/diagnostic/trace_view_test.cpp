/*
 * Checks what StackTraceView and trace_text draw for a StackTrace, in wording, layout, styles and
 * measured width. Traces parsed from fixtures are compared with golden files, while hand-built
 * ones are mostly compared with exact strings, so every indent and line break counts. A trace owns
 * its cause, and the chain is built from the head error down, but the drawing starts at the
 * deepest cause and ends with the head. Expected strings therefore read in the reverse of the
 * order in which a test links its traces.
 */
#include "vorn_ext/diagnostic/trace_view.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn_ext/diagnostic/stacktrace.h"

namespace vorn_ext::diagnostic {
namespace {

using vorn_ext::testing::make_console;

Frame frame(std::string function, bool library = false) {
  Frame f;
  f.function = std::move(function);
  f.library = library;
  return f;
}

StackTrace trace(std::string kind, std::vector<Frame> frames = {}) {
  StackTrace t;
  t.kind = std::move(kind);
  t.frames = std::move(frames);
  return t;
}

// The console and the render call get the same width, so a test that changes one changes both.
// Library frames are collapsed unless the caller asks for them.
std::string drawn(const StackTrace& t, bool show_library = false, std::size_t width = 80) {
  vorn::Console console = make_console(width);
  return vorn::testing::render_plain(StackTraceView(t).show_library(show_library), console, width);
}

// The style the view's text gives to the first occurrence of `piece`.
vorn::Style style_at(const vorn::Text& text, std::string_view piece) {
  const std::size_t at = text.plain().find(piece);
  // This expectation does not stop the helper. With `piece` missing, `at` is npos, no ordinary
  // span covers it and an empty style comes back, so this line is what tells "absent" from
  // "unstyled".
  EXPECT_NE(at, std::string::npos) << piece;
  vorn::Style s;
  // Spans may overlap, so those covering the first character of `piece` are folded together in
  // span order. Later characters of `piece` are not looked at.
  for (const vorn::Span& span : text.spans())
    if (span.start <= at && at < span.end && span.style.as_style()) s = vorn::Style::combine(s, *span.style.as_style());
  return s;
}

TEST(StackTraceView, DrawsAParsedChainDeepestCauseFirst) {
  std::optional<StackTrace> head =
      parse(vorn::testing::read_file(vorn::testing::fixture_path("traces/python_chain.txt")));
  // An empty result must end the test here, because the next lines dereference it.
  ASSERT_TRUE(head);
  head->frames.front().library = true;  // one hidden frame in the head
  vorn_ext::testing::expect_golden("diagnostic/trace_chain", drawn(*head));
}

// Members under their group, suppressed exceptions under the one that
// suppressed them, panics of two threads apart with their names, a repeated
// frame as its run: no sentence the runtime did not print.
TEST(StackTraceView, DrawsHeldExceptionsAndSeparateTracesAsWhatTheyAre) {
  struct Case {
    const char* fixture;
    const char* golden;
    int causal_sentences;  // "caused the following" sentences the runtime printed
  };
  const Case cases[] = {
      {"python_group.txt", "diagnostic/trace_group", 1},
      {"java_suppressed.txt", "diagnostic/trace_suppressed", 1},
      {"node_aggregate.txt", "diagnostic/trace_aggregate", 0},
      {"rust_thread_panics.txt", "diagnostic/trace_threads", 0},
      {"python_recursion.txt", "diagnostic/trace_recursion", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    std::optional<StackTrace> head = parse(vorn::testing::read_file(vorn::testing::fixture_path(
        std::string("traces/") + c.fixture)));
    ASSERT_TRUE(head);
    const std::string text = drawn(*head);
    int sentences = 0;
    for (std::size_t at = text.find("caused the following"); at != std::string::npos;
         at = text.find("caused the following", at + 1))
      ++sentences;
    EXPECT_EQ(sentences, c.causal_sentences);
    // These words belong to the sentence drawn for CauseKind::DuringHandling, which none of these
    // fixtures may produce.
    EXPECT_EQ(text.find("while handling"), std::string::npos);
    vorn_ext::testing::expect_golden(c.golden, text);
  }
}

TEST(StackTraceView, CollapsesRunsOfLibraryFrames) {
  // Two separate runs: l1 to l3 lie between ordinary frames and give a count of 3, while `tail`
  // ends the list with no ordinary frame after it and must still give its own note, in the
  // singular.
  const StackTrace t = trace("E", {frame("first"), frame("l1", true), frame("l2", true), frame("l3", true),
                                   frame("last"), frame("tail", true)});
  EXPECT_EQ(drawn(t),
            "  first\n  … 3 library frames\n  last\n  … 1 library frame\nE");
  EXPECT_EQ(drawn(t, true), "  first\n  l1\n  l2\n  l3\n  last\n  tail\nE");
}

TEST(StackTraceView, FrameAndErrorLineParts) {
  Frame full = frame("f");
  full.path = "src/a.py";
  full.line = 3;
  full.column = 7;
  full.source = "x = 1";
  // A column without a line number is dropped, giving "at b.py", and a frame with no function is
  // drawn as "<unknown>".
  Frame column_only;
  column_only.path = "b.py";
  column_only.column = 2;
  Frame elided;
  // The "elided" text is drawn as it stands, in place of a function name.
  elided.metadata = {{"elided", "... 4 more"}};
  elided.library = true;
  StackTrace t = trace("", {full, column_only, elided});
  // trace() always sets a kind, even an empty one. Only after the reset is it absent, which is the
  // case where the error line opens with "error".
  t.kind.reset();
  t.message = "went wrong";
  t.location = Frame{};
  t.location->path = "src/lib.rs";
  t.location->line = 9;
  EXPECT_EQ(drawn(t, true),
            "  f\n    at src/a.py:3:7\n      x = 1\n  <unknown>\n    at b.py\n  ... 4 more\n"
            "error: went wrong\n  at src/lib.rs:9");
  EXPECT_EQ(drawn(trace("Only")), "Only");
}

TEST(StackTraceView, BridgeSentencesFollowEachCauseKind) {
  StackTrace head = trace("Head");
  // The kind set on a trace describes the link to its own cause. Head's value picks the sentence
  // between A and Head, while A keeps the default and gets the "caused" sentence after B.
  head.cause_kind = CauseKind::DuringHandling;
  head.cause = std::make_unique<StackTrace>(trace("A"));
  head.cause->cause = std::make_unique<StackTrace>(trace("B"));
  EXPECT_EQ(drawn(head),
            "B\nThe error above caused the following error:\n\nA\n"
            "The error below happened while handling the error above:\n\nHead");
}

TEST(StackTraceView, DrawsAtMostSixtyFiveTracesWithANoteForTheRest) {
  for (std::uint64_t own : {0u, 4u}) {
    StackTrace head = trace("t0");
    StackTrace* tail = &head;
    // The chain runs from t0 to t69, 70 traces in all. With t0 to t64 drawn, the 5 from t65 on are
    // only counted.
    for (int i = 1; i < 70; ++i) {
      tail->cause = std::make_unique<StackTrace>(trace("t" + std::to_string(i)));
      tail = tail->cause.get();
      // `tail` has already moved on, so this marks t64, the deepest trace drawn. Its own omitted
      // count adds to the 5 cut off: the note says 5 when `own` is 0 and 9 when it is 4.
      if (i == 64) tail->omitted_causes = own;
    }
    const std::string out = drawn(head);
    EXPECT_TRUE(out.starts_with("… " + std::to_string(5 + own) + " more causes\n\nt64\n")) << out.substr(0, 40);
    EXPECT_EQ(out.find("t65"), std::string::npos);
  }
  StackTrace one = trace("E");
  // A chain well under the limit still gets a note when the trace itself records omitted causes.
  one.omitted_causes = 1;
  EXPECT_TRUE(drawn(one).starts_with("… 1 more cause\n\nE"));
}

TEST(StackTraceView, StylesAndInertText) {
  StackTrace t = trace("Boom\x1b[31m", {frame("app\x1b]8;;x\x07"), frame("lib", true)});
  t.frames[0].path = "a.py";
  t.frames[1].path = "l.py";
  t.message = "bad\x1b[2J";
  vorn::Console console = make_console(80);
  // Library frames are shown here so that "lib" and "l.py" are in the text for the style checks
  // below.
  const vorn::Text text = trace_text(t, console, true, {});
  EXPECT_EQ(text.plain().find('\x1b'), std::string::npos);
  // Escape characters become the visible symbol U+241B, and the rest of each sequence stays as
  // ordinary text.
  EXPECT_NE(text.plain().find("Boom\u241b[31m: bad\u241b[2J"), std::string::npos) << text.plain();
  EXPECT_EQ(style_at(text, "app"), *vorn::Style::parse("green"));
  EXPECT_EQ(style_at(text, "a.py"), *vorn::Style::parse("magenta"));
  EXPECT_EQ(style_at(text, "lib"), *vorn::Style::parse("dim"));
  EXPECT_EQ(style_at(text, "l.py"), *vorn::Style::parse("dim"));
  EXPECT_EQ(style_at(text, "Boom"), *vorn::Style::parse("bold red"));
  // The bold red of the kind must end before the separator and the message.
  EXPECT_EQ(style_at(text, ": bad"), vorn::Style());

  // A location drawer in place of the plain one (where a hyperlinker goes).
  const vorn::Text linked = trace_text(t, console, false, [](std::string_view path, auto, auto, const vorn::Style& s) {
    return vorn::Text::styled("<" + std::string(path) + ">", vorn::StyleType(s));
  });
  // The drawer supplies only the location itself; the indent and "at " still come from the view.
  EXPECT_NE(linked.plain().find("    at <a.py>\n"), std::string::npos) << linked.plain();
}

TEST(StackTraceView, MeasuresTheFullWidth) {
  const StackTrace t = trace("E");
  vorn::Console console = make_console(60);
  const vorn::Measurement m = StackTraceView(t).measure(console, vorn::testing::options_at(console, 60));
  // Even a one-letter trace asks for all 60 columns as both minimum and maximum, so its width does
  // not depend on its content.
  EXPECT_EQ(m.minimum, 60u);
  EXPECT_EQ(m.maximum, 60u);
}

}  // namespace
}  // namespace vorn_ext::diagnostic
