// Structured events, their log rows and a dashboard over hostile text: any
// message (markup or plain), field names and values, context texts and span
// names draw without failing, no escape or C1 control reaches the output,
// the record lines fit the width under a wrapping policy, a log row holds no
// bidirectional control either, and the cleaned messages keep every span on
// character boundaries inside their text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn/cells.h"
#include "vorn/utf8.h"
#include "vorn_ext/diagnostic/dashboard.h"
#include "vorn_ext/diagnostic/log_row.h"
#include "vorn_ext/diagnostic/structured_event.h"
#include "vorn_ext/sanitize.h"

namespace {

namespace ev = vorn_ext::event;
namespace lh = vorn_ext::log_handler;
namespace dg = vorn_ext::diagnostic;

bool free_of_escapes(std::string_view s) {
  // The three are ESC, U+009B (the one-character form of ESC [, two bytes in UTF-8) and BEL, which
  // also ends some terminal sequences.
  return s.find('\x1b') == std::string_view::npos && s.find("\xc2\x9b") == std::string_view::npos &&
         s.find('\x07') == std::string_view::npos;
}

// No bidirectional formatting character: a log row shows them as escapes.
bool free_of_bidi(std::string_view s) { return vorn_ext::sanitize::find_bidi_control(s) == s.size(); }

// The end of the text counts as a boundary; an offset past it does not, so this also works as a
// range check.
bool on_boundary(std::string_view s, std::size_t at) {
  return at == s.size() || (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  const std::size_t width = 1 + in.byte() % 90;
  // One byte drives nearly all the choices below, through single bits and remainders, so they are
  // not independent of each other.
  const std::uint8_t flags = in.byte();
  const std::string text = vorn::fuzz::lossy_utf8(in.rest());
  const std::size_t n = text.size();
  // Takes about len bytes, clamped to the text, then widens both ends to whole characters, so the
  // result can be longer than len. In "aéb", piece(2, 1) starts on the second byte of "é", moves
  // back to 1 and gives both its bytes. A start at or past the end gives an empty string.
  auto piece = [&](std::size_t from, std::size_t len) {
    std::size_t a = std::min(from, n), b = std::min(n, a + len);
    while (a > 0 && !on_boundary(text, a)) --a;
    while (b < n && !on_boundary(text, b)) ++b;
    return text.substr(a, b - a);
  };

  ev::EventContext c;
  c.timestamp = piece(0, 8);
  c.severity = static_cast<ev::EventSeverity>(flags % 6);
  c.target = piece(n / 5, 6);
  c.correlation_id = piece(n / 4, 6);
  c.location = ev::EventLocation{piece(n / 3, 20), flags, std::uint64_t{flags} * 3};
  ev::StructuredEvent e = ev::StructuredEvent(text, (flags & 1) != 0)
                              .context(c)
                              .field(piece(n / 2, 5), ev::Value(piece(n / 2, 30)))
                              .field("list", ev::Value(ev::Value::List{ev::Value(piece(0, 9)), ev::Value(true)}))
                              .spans({ev::SpanContext{piece(n / 6, 7), {{piece(1, 3), ev::Value(piece(2, 9))}}}})
                              .view((flags & 2) != 0 ? ev::StructuredEvent::View::Expanded
                                                     : ev::StructuredEvent::View::Compact)
                              .overflow((flags & 4) != 0 ? dg::OverflowPolicy::Fold : dg::OverflowPolicy::Crop)
                              .diagnostic(dg::Diagnostic(piece(0, 30)).level(dg::Level::Warning));
  // The product is at most 255 * 4,000,000 = 1,020,000,000, which fits 32 bits and goes past one
  // billion for the largest flags.
  if ((flags & 8) != 0)
    e = std::move(e).span_event(ev::SpanEvent{ev::SpanEvent::Kind::Close, {flags, std::uint32_t{flags} * 4'000'000u}});

  const vorn::Console& console = vorn::fuzz::console();
  const std::vector<vorn::Segment> drawn = e.vorn_render(console, console.options().update_width(width));
  FUZZ_CHECK(vorn::fuzz::lines_fit(drawn, width));
  for (const vorn::Segment& s : drawn) FUZZ_CHECK(free_of_escapes(s.text));

  // Uses the same markup bit as the event above. Span offsets are checked against the cleaned
  // plain text, not the input, since the two can differ in length.
  const vorn::Text message = ev::message_text(text, (flags & 1) != 0);
  FUZZ_CHECK(free_of_escapes(message.plain()));
  for (const vorn::Span& s : message.spans()) {
    FUZZ_CHECK(s.start <= s.end && s.end <= message.plain().size());
    FUZZ_CHECK(on_boundary(message.plain(), s.start) && on_boundary(message.plain(), s.end));
  }

  lh::LogRowLayout layout = lh::LogRowLayout(vorn::testing::detached_console(80, vorn::ColorSystem::Truecolor));
  // Shifting keeps bits 4 to 7, so the markup bit below also moves this choice: flags 0x10 gives 1
  // % 3 = 1, and 0x50 gives 5 % 3 = 2.
  layout.span_view = static_cast<lh::SpanView>((flags >> 4) % 3);
  layout.markup = (flags & 0x40) != 0;
  // The first keyword is the text's own beginning, so it occurs in any non-empty text; for an
  // empty text the keyword is empty too.
  layout.keywords = {piece(0, 2), "GET"};
  // Input text reaches the row through its time as well. The lambda holds references to locals of
  // this function, so the layout must not outlive them.
  layout.time_source = [&] { return piece(n / 7, 10); };
  for (const vorn::Segment& s : console.render(layout.render_with(console, e), console.options().update_width(width))) {
    FUZZ_CHECK(free_of_escapes(s.text));
    FUZZ_CHECK(free_of_bidi(s.text));
  }
  // Bit 7 is separate from the layout's markup bit, so both values of this argument meet markup on
  // and off.
  const vorn::Text row_message = layout.message_text(e, (flags & 0x80) != 0);
  for (const vorn::Span& s : row_message.spans()) {
    FUZZ_CHECK(s.start <= s.end && s.end <= row_message.plain().size());
    FUZZ_CHECK(on_boundary(row_message.plain(), s.start) && on_boundary(row_message.plain(), s.end));
  }

  // The number passed after the list runs from 0 to 2, so it can be below or equal to the count of
  // diagnostics given.
  vorn_ext::dashboard::DiagnosticsDashboard board(
      {dg::Diagnostic(piece(0, 20)).code(piece(3, 4)).location(dg::Location{piece(n / 2, 12), flags, std::nullopt}),
       dg::Diagnostic(text).level(static_cast<dg::Level>(flags % 5))},
      flags % 3, std::nullopt);
  // Only escapes are checked for the board; its line widths are not asserted.
  for (const vorn::Segment& s : board.vorn_render(console, console.options().update_width(width)))
    FUZZ_CHECK(free_of_escapes(s.text));
  return 0;
}
