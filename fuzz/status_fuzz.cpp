// The status rows on any bytes: transfers (names, errors, counts and states
// from the input) alone and as a list with a summary, a stack of line and
// panel toasts, and retry and rate-limit rows whose reason and scope come from
// the input. Drawn in colour, the output holds no control character but line
// feeds and SGR sequences, and every one-line row fits the width.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn/console.h"
#include "vorn_ext/countdown.h"
#include "vorn_ext/notify.h"
#include "vorn_ext/transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace tr = vorn_ext::transfer;
  namespace nt = vorn_ext::notify;
  namespace cd = vorn_ext::countdown;
  if (size > 1 << 15) return 0;
  vorn::fuzz::Input in(data, size);
  const std::size_t width = 1 + in.byte() % 120;
  // One byte drives many choices below, so settings that share its bits vary together.
  const std::uint8_t flags = in.byte();
  const std::vector<std::string> parts = vorn::fuzz::nul_pieces(in.rest());
  const vorn::Console& console = vorn::fuzz::console();
  const vorn::ConsoleOptions options = console.options().update_width(width);
  const auto symbols = static_cast<tr::SymbolSet>(flags % 3);

  tr::Transfers list;
  list.summary = (flags & 4) != 0;
  list.symbols = symbols;
  nt::Notifications stack;
  stack.max_visible(flags >> 5);
  for (std::size_t i = 0; i < parts.size() && i < 32; ++i) {
    const std::string& p = parts[i];
    // The piece's first byte picks the transfer's and the toast's settings; an empty piece uses
    // its index. The cast brings a negative char back into 0 to 255.
    const std::uint8_t pick = static_cast<std::uint8_t>(p.empty() ? i : p[0]);
    // A multiple of 3 gives no total. Otherwise the shift stays below 64, so it is defined, and
    // high bits may drop out: 97 gives 97 << 37.
    tr::Transfer t(p, pick % 3 ? std::optional<std::uint64_t>(std::uint64_t{pick} << (pick % 60)) : std::nullopt);
    t.direction = pick & 1 ? tr::Direction::Upload : tr::Direction::Download;
    t.bar_width = pick % 40;
    t.symbols = symbols;
    t.advance(std::uint64_t{pick} * 1000, {i, 0});
    // The second amount may be the smaller one: a pick of 64 passes 64000 and then 64.
    t.advance(std::uint64_t{pick} << (pick % 64), {i + 1, pick * 1000u});
    // Remainder 5 leaves the transfer as the advances left it. Remainders 0 and 3 are multiples of
    // 3, so a paused or failed transfer here has no total.
    switch (pick % 6) {
      case 0: t.pause({i + 2, 0}); break;
      case 1: t.with_max_attempts(pick % 4).retry(p); break;
      case 2: t.finish({i + 3, 0}); break;
      case 3: t.fail(p); break;
      case 4: t.cancel(); break;
      default: break;
    }
    // Each row is drawn on its own before the transfer is moved into the list.
    const auto row = t.vorn_render(console, options);
    FUZZ_CHECK(vorn::fuzz::only_sgr_controls(console.segments_to_string(row)));
    FUZZ_CHECK(vorn::fuzz::lines_fit(row, width));
    list.push(std::move(t));

    nt::Notification n(static_cast<nt::Status>(pick % 6), p);
    // The title is the next piece, so the last piece gets an empty title rather than none.
    if (pick & 8) n.title = i + 1 < parts.size() ? parts[i + 1] : std::string();
    n.toast = pick & 16 ? nt::Toast::Panel : nt::Toast::Line;
    n.symbols = symbols;
    stack.push(std::move(n), {i, 0});
  }
  const auto rows = list.vorn_render(console, options);
  FUZZ_CHECK(vorn::fuzz::only_sgr_controls(console.segments_to_string(rows)));
  FUZZ_CHECK(vorn::fuzz::lines_fit(rows, width));
  // The stack can mix panels with one-line toasts, so only its control characters are checked, not
  // its width.
  FUZZ_CHECK(vorn::fuzz::only_sgr_controls(console.segments_to_string(stack.vorn_render(console, options))));

  cd::RetryStatus retry;
  retry.attempt = flags;
  // The maximum lies below the attempt number, so a count past its limit is drawn too: flags of
  // 200 give attempt 200 with a maximum of 66.
  if (flags & 8) retry.max_attempts = flags / 3;
  if (!parts.empty()) retry.reason = parts[0];
  if (flags & 16) retry.retrying_in = cd::Duration{flags, flags * 1000u};
  // When both are set, the bar's duration is about half the wait: flags of 18 give 18 and 9.
  if (flags & 2) retry.bar = cd::Duration{flags / 2u, 0};
  retry.bar_width = flags % 30;
  retry.symbols = symbols;
  const auto retry_row = retry.vorn_render(console, options);
  FUZZ_CHECK(vorn::fuzz::only_sgr_controls(console.segments_to_string(retry_row)));
  FUZZ_CHECK(vorn::fuzz::lines_fit(retry_row, width));
  cd::RateLimit limit;
  limit.resets_in = {std::uint64_t{flags} * 97, 0};
  if (parts.size() > 1) limit.scope = parts[1];
  // Limit, remaining count and bar hang on separate bits, so each can appear without the others:
  // flags of 64 set 32 remaining and no limit.
  if (flags & 1) limit.limit = flags;
  if (flags & 64) limit.remaining = flags / 2;
  if (flags & 128) limit.bar = cd::Duration{flags, 0};
  limit.symbols = symbols;
  const auto limit_row = limit.vorn_render(console, options);
  FUZZ_CHECK(vorn::fuzz::only_sgr_controls(console.segments_to_string(limit_row)));
  FUZZ_CHECK(vorn::fuzz::lines_fit(limit_row, width));
  return 0;
}
