// Backoff delays, countdown waits with a fake sleep, countdown bars and the
// retry and rate-limit rows.

#include "vorn_ext/countdown.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "vorn/console.h"

namespace vorn_ext::countdown {
namespace {

using vorn_ext::testing::make_console;
using vorn_ext::testing::options_at;
using vorn_ext::testing::plain;

// Builds a Duration from seconds and milliseconds; ms has to stay below 1000 so that the
// nanoseconds stay below one second. For example sec(0, 250) is 250,000,000 ns.
constexpr Duration sec(std::uint64_t s, std::uint32_t ms = 0) { return {s, ms * 1'000'000u}; }

// Turns durations into plain seconds, so that expected lists can be written as short numbers.
std::vector<double> seconds_of(const std::vector<Duration>& ds) {
  std::vector<double> out;
  for (Duration d : ds) out.push_back(static_cast<double>(d.seconds) + d.nanos / 1e9);
  return out;
}

// Delays double from the base and stop at 60 s: the seventh would be 64 and becomes 60. Retry 0 is
// treated as retry 1.
TEST(Backoff, DelaysCapsAndLimits) {
  const Backoff plain_backoff(sec(1));
  EXPECT_EQ(seconds_of(plain_backoff.delays(9)), (std::vector<double>{1, 2, 4, 8, 16, 32, 60, 60, 60}));
  EXPECT_EQ(plain_backoff.delay(0), plain_backoff.delay(1));
  Backoff limited(sec(1));
  // The limit counts tries, the first one included, so 3 attempts leave room for 2 delays and
  // there is no third.
  limited.attempts(3);
  EXPECT_EQ(seconds_of(limited.delays(10)), (std::vector<double>{1, 2}));
  EXPECT_EQ(limited.delay(3), std::nullopt);
  // Zero attempts is raised to one, as the first try is always counted.
  EXPECT_EQ(Backoff(sec(1)).attempts(0).attempts(), 1u);
  EXPECT_EQ(seconds_of(Backoff(sec(0)).factor(10).delays(4)), (std::vector<double>{0, 0, 0, 0}));
  // A factor that would shrink the delays, or is not finite, is replaced by 1, which keeps the
  // delay constant.
  for (double f : {0.5, 1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
    Backoff b(sec(3));
    b.factor(f);
    EXPECT_EQ(b.factor(), 1.0);
    EXPECT_EQ(seconds_of(b.delays(3)), (std::vector<double>{3, 3, 3}));
  }
  Backoff capped(sec(100));
  // The cap applies to the base too, before any growth.
  EXPECT_EQ(capped.delay(1), sec(60));
  Backoff huge(sec(1));
  EXPECT_EQ(huge.delay(4'000'000'000u), sec(60));  // the power overflows to infinity
  Backoff fraction(Duration{0, 1});
  fraction.factor(1.5);
  EXPECT_EQ(fraction.delay(2), (Duration{0, 2}));  // 1.5 ns rounds to 2
}

TEST(Backoff, JitterShortensReproducibly) {
  // The top 53 bits of the 64-bit output are divided by 2^53, which a double holds exactly, so the
  // result lies in [0, 1) and never reaches 1.
  EXPECT_EQ(splitmix_unit(0), static_cast<double>(0xE220A8397B1DCDAFull >> 11) / 9007199254740992.0);
  Backoff b(sec(10));
  b.jitter(1.0, 42);
  // Even with full jitter a delay is never longer than the plain one and never zero, and a second
  // Backoff with the same seed gives the same value for each retry.
  for (std::uint32_t n = 1; n < 50; ++n) {
    const Duration d = *b.delay(n);
    const Duration cap = *Backoff(sec(10)).delay(n);
    EXPECT_TRUE(d.seconds < cap.seconds || (d.seconds == cap.seconds && d.nanos <= cap.nanos));
    EXPECT_TRUE(d.seconds > 0 || d.nanos > 0);
    EXPECT_EQ(b.delay(n), Backoff(sec(10)).jitter(1.0, 42).delay(n));
  }
  EXPECT_NE(b.delay(1), Backoff(sec(10)).jitter(1.0, 43).delay(1));
  // The jitter share is clamped to 0 through 1, and NaN counts as 0.
  EXPECT_EQ(Backoff(sec(1)).jitter(5, 0).jitter(), 1.0);
  EXPECT_EQ(Backoff(sec(1)).jitter(-1, 0).jitter(), 0.0);
  EXPECT_EQ(Backoff(sec(1)).jitter(std::nan(""), 0).jitter(), 0.0);
  // Half jitter: the delay is capped × (1 − 0.5 u) for u of retry 1 XOR seed.
  const double u = splitmix_unit(1 ^ 7);
  Backoff half(sec(8));
  half.jitter(0.5, 7);
  EXPECT_NEAR(seconds_of({*half.delay(1)})[0], 8 * (1 - 0.5 * u), 1e-9);
}

// A run reports the time left, then sleeps one tick or whatever is left if that is less, and
// reports 0 at the end. With 0.6 s and a 0.25 s tick it sleeps 0.25, 0.25 and 0.1. A zero total
// still reports once and sleeps never.
TEST(CountdownWait, TicksWithAFakeSleep) {
  struct Row {
    Duration total;
    Duration tick;
    std::vector<double> ticks;
    std::vector<double> sleeps;
  };
  const Row rows[] = {
      {sec(1), sec(0, 250), {1.0, 0.75, 0.5, 0.25, 0.0}, {0.25, 0.25, 0.25, 0.25}},
      {sec(0), sec(0, 250), {0.0}, {}},
      {sec(1), sec(5), {1.0, 0.0}, {1.0}},
      {sec(0, 600), sec(0, 250), {0.6, 0.35, 0.1, 0.0}, {0.25, 0.25, 0.1}},
  };
  for (const Row& r : rows) {
    std::vector<double> ticks, sleeps;
    std::vector<bool> shorter;
    CountdownWait wait(r.total);
    // The sleeper stands in for the real sleep and only records its steps, so the rows cost no
    // time.
    wait.tick(r.tick).sleeper([&](Duration step, bool s) {
      sleeps.push_back(step.seconds + step.nanos / 1e9);
      shorter.push_back(s);
      return true;
    });
    EXPECT_EQ(wait.run([&](double left) {
      ticks.push_back(left);
      return true;
    }),
              CountdownWait::Outcome::Elapsed);
    ASSERT_EQ(ticks.size(), r.ticks.size());
    // Compared with a tolerance, since values such as 0.35 have no exact double form.
    for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], r.ticks[i], 1e-9);
    ASSERT_EQ(sleeps.size(), r.sleeps.size());
    for (std::size_t i = 0; i < sleeps.size(); ++i) EXPECT_NEAR(sleeps[i], r.sleeps[i], 1e-9);
  }
  // A zero tick is raised to 1 ms; steps of no length would never bring the countdown to its end.
  EXPECT_EQ(CountdownWait(sec(1)).tick(sec(0)).tick(), sec(0, 1));
}

TEST(CountdownWait, CancelAndStop) {
  workflow::cancel::CancelToken token;
  token.cancel();
  int ticks = 0;
  CountdownWait early(sec(10));
  early.cancel(token);
  // A token cancelled beforehand is noticed before the first report, so the callback is never
  // called.
  EXPECT_EQ(early.run([&](double) { return ++ticks, true; }), CountdownWait::Outcome::Cancelled);
  EXPECT_EQ(ticks, 0);

  workflow::cancel::CancelToken later;
  int sleeps = 0;
  CountdownWait midway(sec(10));
  // Cancelling from inside the third sleep ends the wait before a fourth, although nearly all of
  // the time is still left. The null callback given to run shows that reports are optional.
  midway.cancel(later).sleeper([&](Duration, bool) {
    if (++sleeps == 3) later.cancel();
    return true;
  });
  EXPECT_EQ(midway.run(nullptr), CountdownWait::Outcome::Cancelled);
  EXPECT_EQ(sleeps, 3);

  int calls = 0;
  CountdownWait stopped(sec(10));
  stopped.sleeper([](Duration, bool) { return true; });
  // The callback ends the wait by returning false, here on its second call, and the outcome
  // differs from a cancelled one.
  EXPECT_EQ(stopped.run([&](double) { return ++calls < 2; }), CountdownWait::Outcome::Stopped);
  EXPECT_EQ(calls, 2);
  // No sleeper is set here, so this one wait goes through the built-in sleep; 20 ms keeps it
  // short.
  CountdownWait real(sec(0, 20));
  real.tick(sec(0, 5));
  EXPECT_EQ(real.run(nullptr), CountdownWait::Outcome::Elapsed);
}

TEST(Countdown, RemainingLabels) {
  const std::pair<Duration, const char*> rows[] = {
      {{4, 200'000'000}, "5s"}, {sec(59), "59s"},  {{59, 500'000'000}, "1m 00s"}, {sec(65), "1m 05s"},
      {sec(0), "0s"},           {{0, 1}, "1s"},    {sec(3600), "1h 00m 00s"},    {sec(2 * 86400 + 3 * 3600), "2d 03h"},
  };
  // Parts of a second round up before the label is split into units: 59.5 s becomes 60 s and so
  // `1m 00s`, and a single nanosecond shows as `1s`. Zero is therefore shown only when nothing is
  // left. From a day on, only days and hours appear.
  for (const auto& [d, label] : rows) EXPECT_EQ(remaining_label(d), label);
}

// Uses one width for both the console and the options, so the row is laid out and cropped to the
// same size.
std::string draw(const vorn::Renderable& r, std::size_t width = 80, bool ascii = false) {
  const vorn::Console console = make_console(width, 25, ascii);
  return plain(r.vorn_render(console, options_at(console, width)));
}

TEST(CountdownBar, WidthsAndClamping) {
  // The smallest bar is 3 cells: two brackets around one cell.
  EXPECT_EQ(CountdownBar(sec(10), sec(5)).width(0).width(), 3u);
  EXPECT_EQ(CountdownBar(sec(10), sec(5)).width(2).width(), 3u);
  CountdownBar half(sec(10), sec(5));
  // The width includes the brackets: 12 cells leave 10 inside, and 5 of 10 seconds fill half of
  // them.
  half.width(12);
  EXPECT_EQ(draw(half), "[#####.....]  5s");
  // Time left beyond the total is cut to the total, in the bar as well as in the label.
  EXPECT_EQ(draw(CountdownBar(sec(10), sec(30)).width(7)), "[#####]  10s");
  // A total of zero draws an empty bar; there is no share to compute from it.
  EXPECT_EQ(draw(CountdownBar(sec(0), sec(0)).width(7)), "[.....]  0s");
}

TEST(CountdownRows, RetryAndRateLimit) {
  RetryStatus r;
  r.attempt = 2;
  r.max_attempts = 5;
  r.reason = "timeout";
  r.retrying_in = sec(4);
  EXPECT_EQ(draw(r), "\u26A0 warning attempt 2/5 failed: timeout \u2014 retrying in 4s");
  RetryStatus gave_up = r;
  // Without a next delay the row turns from a warning into an error that says it is giving up.
  gave_up.retrying_in.reset();
  EXPECT_EQ(draw(gave_up), "\u2716 error attempt 2/5 failed: timeout \u2014 giving up");
  EXPECT_EQ(draw(r, 80, true), "[WARN] attempt 2/5 failed: timeout - retrying in 4s");
  EXPECT_EQ(draw(gave_up, 80, true), "[ERROR] attempt 2/5 failed: timeout - giving up");
  RetryStatus words = r;
  words.symbols = SymbolSet::Words;
  EXPECT_EQ(draw(words), "warning: attempt 2/5 failed: timeout \u2014 retrying in 4s");
  RetryStatus bare;
  bare.attempt = 1;
  bare.retrying_in = sec(0, 1);
  EXPECT_EQ(draw(bare), "\u26A0 warning attempt 1 failed \u2014 retrying in 1s");
  // The call to at gives a changed row and leaves r itself at 4 s, which the bar case below relies
  // on.
  EXPECT_EQ(draw(r.at(sec(65))), "\u26A0 warning attempt 2/5 failed: timeout \u2014 retrying in 1m 05s");
  RetryStatus with_bar = r;
  // The bar takes 8 s as its whole, so the 4 s left fill 4 of the 8 cells between the brackets.
  with_bar.bar = sec(8);
  with_bar.bar_width = 10;
  EXPECT_EQ(draw(with_bar), "\u26A0 warning attempt 2/5 failed: timeout \u2014 retrying in 4s  [####....]");
  // Fewer than 5 cells left: no bar, no spaces.
  EXPECT_EQ(draw(with_bar, 58), "\u26A0 warning attempt 2/5 failed: timeout \u2014 retrying in 4s");
  // The text takes 54 cells, so 61 leave 7: two spaces and a bar shrunk from 10 to 5. Half of its
  // 3 inner cells is 1.5, which is drawn as 1.
  EXPECT_EQ(draw(with_bar, 61), "\u26A0 warning attempt 2/5 failed: timeout \u2014 retrying in 4s  [#..]");
  EXPECT_EQ(draw(r, 20), "\u26A0 warning attempt 2/");

  RateLimit l;
  // Here the part of a second is dropped, so 42.9 s reads 0:00:42, unlike the retry label, which
  // rounds up.
  l.resets_in = {42, 900'000'000};
  l.limit = 100;
  l.remaining = 0;
  l.scope = "api";
  EXPECT_EQ(draw(l), "\u26A0 warning rate limited (api) \u2014 resets in 0:00:42 (0/100 left)");
  EXPECT_EQ(draw(l, 80, true), "[WARN] rate limited (api) - resets in 0:00:42 (0/100 left)");
  RateLimit quota = l.at(sec(3725));
  // Together with the row above, the next steps cover the four endings: both numbers, limit alone,
  // remaining alone, and neither, where the brackets go as well.
  quota.remaining.reset();
  quota.scope.reset();
  EXPECT_EQ(draw(quota), "\u26A0 warning rate limited \u2014 resets in 1:02:05 (limit 100)");
  quota.limit.reset();
  quota.remaining = 7;
  EXPECT_EQ(draw(quota), "\u26A0 warning rate limited \u2014 resets in 1:02:05 (7 left)");
  quota.remaining.reset();
  EXPECT_EQ(draw(quota), "\u26A0 warning rate limited \u2014 resets in 1:02:05");
  RateLimit evil;
  // Control characters in the scope come out as visible pictures, so the text can neither clear
  // the screen nor break the row in two.
  evil.scope = "a\x1b[2J\n";
  EXPECT_EQ(draw(evil), "\u26A0 warning rate limited (a\u241B[2J\u240A) \u2014 resets in 0:00:00");
}

}  // namespace
}  // namespace vorn_ext::countdown
