// Stack-trace parsing and drawing: any text gives none or a chain of at most
// MAX_TRACE_CAUSES + 1 traces, every
// text taken from the input stays well-formed UTF-8, and the drawn view puts
// no control character but tab and line feed on the terminal.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn/utf8.h"
#include "vorn_ext/diagnostic/stacktrace.h"
#include "vorn_ext/diagnostic/trace_parsers.h"
#include "vorn_ext/diagnostic/trace_view.h"

namespace {

namespace dg = vorn_ext::diagnostic;

bool valid_field(const std::optional<std::string>& s) { return !s || vorn::utf8::is_valid(*s); }

// A chain and the members and suppressed exceptions its traces hold, which
// nest no deeper than the parsers' bound.
void check_held_chain(const dg::StackTrace& head, std::size_t depth) {
  FUZZ_CHECK(depth <= 64);
  FUZZ_CHECK(head.chain_length() <= dg::MAX_TRACE_CAUSES + 1);
  for (const dg::StackTrace* t = &head; t; t = t->cause.get()) {
    FUZZ_CHECK(valid_field(t->kind) && valid_field(t->message) && valid_field(t->thread));
    FUZZ_CHECK(t->kind || !t->frames.empty() || t->language.kind() != dg::Language::Kind::Python);
    for (const dg::Frame& f : t->frames) FUZZ_CHECK(valid_field(f.function) && valid_field(f.path) && valid_field(f.source));
    for (const dg::StackTrace& m : t->members) check_held_chain(m, depth + 1);
    for (const dg::StackTrace& s : t->suppressed) check_held_chain(s, depth + 1);
  }
}

void check_chain(const std::optional<dg::StackTrace>& head) {
  if (head) check_held_chain(*head, 0);
}

// No C0 control but tab and line feed, no DEL and no C1 control.

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  const std::uint8_t mode = in.byte();
  const std::string_view text = in.rest();

  const std::optional<dg::StackTrace> head = dg::parse(text);
  check_chain(head);
  // Each parser on its own, whether or not it would be chosen.
  if (vorn::utf8::is_valid(text)) {
    check_chain(dg::PythonParser().parse(text));
    check_chain(dg::JavaParser().parse(text));
    check_chain(dg::RustParser().parse(text));
    check_chain(dg::JavaScriptParser().parse(text));
  }
  if (head) {
    const vorn::Console& console = vorn::fuzz::console();
    const vorn::Text drawn = dg::trace_text(*head, console, (mode & 1) != 0, {});
    FUZZ_CHECK(vorn::fuzz::controls_free(drawn.plain(), "\t\n"));
    const std::size_t width = 1 + mode % 100;
    const std::vector<vorn::Segment> segments =
        dg::StackTraceView(*head).show_library((mode & 1) != 0).vorn_render(console, console.options().update_width(width));
    for (const vorn::Segment& s : segments) FUZZ_CHECK(s.control || vorn::fuzz::controls_free(s.text, "\t\n"));
  }
  return 0;
}
