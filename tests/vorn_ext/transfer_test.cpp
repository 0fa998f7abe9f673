// The transfer model (rate meter, transitions, sizes, time left, meters over
// readers and writers) and its rows.

#include "vorn_ext/transfer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn/progress.h"
#include "vorn/style.h"
#include "vorn/theme.h"

namespace vorn_ext::transfer {
namespace {

using vorn_ext::testing::make_console;
using vorn_ext::testing::options_at;
using vorn_ext::testing::plain;

// The second field holds nanoseconds: sec(6, 900) is 6 s and 900,000,000 ns. Keep ms below 1000 so
// that the field stays under one second.
constexpr Duration sec(std::uint64_t s, std::uint32_t ms = 0) { return {s, ms * 1'000'000u}; }

// The rate is the growth in count from the oldest kept sample to the newest, divided by the time
// between them. One sample alone therefore gives no rate.
TEST(RateMeter, WindowAndRestarts) {
  RateMeter m;
  EXPECT_EQ(m.rate(), std::nullopt);
  m.record(sec(0), 0);
  EXPECT_EQ(m.rate(), std::nullopt);
  m.record(sec(2), 1000);
  EXPECT_DOUBLE_EQ(*m.rate(), 500.0);
  // Copied before the next sample, so that both meters go on from the same two samples and differ
  // only in the time of the third.
  RateMeter keep = m;
  m.record(sec(7), 3000);  // the second-oldest lies exactly at the cutoff
  // The window is 5 s, so the cutoff is 7 - 5 = 2. The sample at 2 s can serve as the start, and
  // the one at 0 s is dropped: (3000 - 1000) / 5 = 400.
  EXPECT_EQ(m.samples().size(), 2u);
  EXPECT_DOUBLE_EQ(*m.rate(), 400.0);
  keep.record(sec(6, 900), 3000);
  // Here the cutoff is 1.9 s and the second sample, at 2 s, lies after it. The oldest must stay to
  // cover the whole window, giving 3000 over 6.9 s.
  EXPECT_EQ(keep.samples().size(), 3u);
  EXPECT_DOUBLE_EQ(*keep.rate(), 3000 / 6.9);
  // A lower count or an earlier time starts afresh.
  keep.record(sec(8), 10);
  // Only the new sample is left after the restart, which is too few for a rate.
  EXPECT_EQ(keep.rate(), std::nullopt);
  m.record(sec(1), 5000);
  EXPECT_EQ(m.rate(), std::nullopt);
  RateMeter same;
  same.record(sec(3), 1);
  same.record(sec(3), 9);
  // Two samples at the same time span zero seconds; no rate is given rather than a division by
  // zero.
  EXPECT_EQ(same.rate(), std::nullopt);
  // Memory stays at the window's samples plus one.
  RateMeter long_run;
  // One sample each 10 ms for 1000 s. A 5 s window spans 500 steps, hence 501 samples, and the
  // bound of 502 leaves room for one more.
  for (std::uint64_t i = 0; i < 100000; ++i) long_run.record({i / 100, static_cast<std::uint32_t>(i % 100) * 10'000'000u}, i);
  EXPECT_LE(long_run.samples().size(), 502u);
  Transfer t;
  // Half a millisecond is raised to the smallest window, 1 ms.
  t.rate_window({0, 500'000});
  EXPECT_EQ(t.meter.window(), sec(0, 1));
}

TEST(Transfer, TransitionsAndRetries) {
  Transfer t("f", 1000);
  // Starting records a count of 0 at 0 s, so the first advance already yields a rate: 250 in one
  // second.
  t.start(sec(0));
  t.advance(250, sec(1));
  EXPECT_EQ(t.completed, 250u);
  EXPECT_DOUBLE_EQ(*t.rate(), 250.0);
  t.pause(sec(2));
  EXPECT_EQ(t.state, TransferState::Paused);
  EXPECT_EQ(t.rate(), std::nullopt);
  EXPECT_EQ(t.eta(), std::nullopt);
  // Even an advance by nothing resumes a paused transfer.
  t.advance(0, sec(3));
  EXPECT_EQ(t.state, TransferState::Active);
  // The sum saturates. Wrapping around would turn 250 plus the maximum into 249.
  t.advance(UINT64_MAX, sec(4));
  EXPECT_EQ(t.completed, UINT64_MAX);
  t.finish(sec(5));
  EXPECT_EQ(t.state, TransferState::Done);
  EXPECT_EQ(t.completed, 1000u);  // the total, even after more was counted
  // Done is final: counting, failing and retrying change neither the state nor the stored error.
  t.advance(5, sec(6));
  t.fail("late");
  EXPECT_FALSE(t.retry("late"));
  EXPECT_EQ(t.state, TransferState::Done);
  EXPECT_EQ(t.error, std::nullopt);

  Transfer r("r");
  // The first try is attempt 1, so a limit of 3 allows two retries. The third call returns false,
  // sets Failed, leaves the attempt at 3 and keeps the last reason.
  r.with_max_attempts(3);
  EXPECT_TRUE(r.retry("one"));
  EXPECT_EQ(r.attempt, 2u);
  EXPECT_EQ(r.attempt_label(), "2/3");
  EXPECT_TRUE(r.retry("two"));
  EXPECT_FALSE(r.retry("three"));
  EXPECT_EQ(r.state, TransferState::Failed);
  EXPECT_EQ(r.attempt, 3u);
  EXPECT_EQ(r.error, "three");
  Transfer once("o");
  // A limit of 0 is raised to 1: the first try counts, and no retry is granted.
  once.with_max_attempts(0);
  EXPECT_EQ(once.max_attempts, 1u);
  EXPECT_FALSE(once.retry("x"));
  EXPECT_EQ(once.state, TransferState::Failed);
  Transfer endless("e");
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(endless.retry("again"));
  // Without a limit the label is the bare attempt number, 1 plus ten retries.
  EXPECT_EQ(endless.attempt_label(), "11");

  Transfer c("c");
  c.advance(10, sec(1));
  c.cancel();
  // Ignored after the cancel, so the count below stays at 10.
  c.advance(10, sec(2));
  c.finish(sec(9));
  EXPECT_EQ(c.completed, 10u);
  EXPECT_EQ(c.state, TransferState::Cancelled);
  EXPECT_EQ(c.updated, sec(9));  // finish without a total still moves the time
  Transfer s("s", 100);
  s.set_completed(80, sec(1));
  s.set_completed(20, sec(2));  // a smaller count restarts the speed
  EXPECT_EQ(s.rate(), std::nullopt);
}

TEST(Transfer, EtaSizesAndTaskUpdate) {
  Transfer t("t", 1000);
  t.set_completed(0, sec(0));
  t.set_completed(250, sec(0, 833));
  EXPECT_NEAR(*t.rate(), 300.1, 0.1);
  // 750 left at 250 / 0.833 per second takes 2.499 s. The time left is rounded up to whole
  // seconds; rounding to the nearest would give 2.
  EXPECT_EQ(t.eta(), sec(3));
  t.set_completed(1200, sec(4));
  // With 1200 of 1000 done nothing is left, so the answer is zero; a plain unsigned subtraction
  // would wrap to a huge remainder.
  EXPECT_EQ(t.eta(), sec(0));
  Transfer unknown("u");
  unknown.advance(5, sec(0));
  unknown.advance(5, sec(1));
  // The speed is known here, but without a total there is no remainder to divide.
  EXPECT_EQ(unknown.eta(), std::nullopt);

  struct Row {
    std::uint64_t completed;
    std::optional<std::uint64_t> total;
    const char* sizes;
  };
  // The total picks the unit for both numbers, even when the count is larger (1,234/999 bytes) or
  // zero (0.0/1.2 GB). Without a total the count picks its own. Byte counts get thousands
  // separators and are capped at the largest signed 64-bit value, as the last row shows.
  const Row rows[] = {
      {1'536'000, 10'000'000, "1.5/10.0 MB"},
      {512, 900, "512/900 bytes"},
      {1234, 999, "1,234/999 bytes"},
      {0, 1'200'000'000, "0.0/1.2 GB"},
      {2048, std::nullopt, "2.0 kB"},
      {1, std::nullopt, "1 byte"},
      {0, std::nullopt, "0 bytes"},
      {UINT64_MAX, 5, "9,223,372,036,854,775,807/5 bytes"},
  };
  for (const Row& r : rows) {
    Transfer x("x", r.total);
    // Set directly, past the rate meter, since the sizes depend on the two counts alone.
    x.completed = r.completed;
    EXPECT_EQ(x.sizes(), r.sizes);
  }

  Transfer d("[b]data[/b]", 100);
  d.completed = 40;
  vorn::TaskUpdate u = d.task_update();
  EXPECT_EQ(u.total, 100.0);
  EXPECT_EQ(u.completed, 40.0);
  // The description is read as markup later, so a bracketed name is escaped and shows as typed
  // instead of turning into a style tag.
  EXPECT_EQ(u.description, "\\[b]data\\[/b]");
  d.with_max_attempts(5).retry("x");
  EXPECT_EQ(d.task_update().description, "\\[b]data\\[/b] (retry 2/5)");
  // Escape and line feed become their visible pictures; the rest of the sequence stays as ordinary
  // text.
  EXPECT_EQ(Transfer("a\x1b[2J\nb").task_update().description, "a\u241B[2J\u240Ab");
  Transfer p("p");
  p.pause(sec(1));
  EXPECT_EQ(p.task_update().description, "p (paused)");
  EXPECT_EQ(p.task_update().total, std::nullopt);
}

// A reader of a fixed text and a writer into a string, both able to fail.
struct TextReader {
  std::string data;
  std::optional<IoError> fail;
  // A set failure comes before any data. Otherwise each call removes what it hands out, so an
  // exhausted text returns 0, the sign for the end of input.
  IoResult read(std::span<char> buffer) {
    if (fail) return vorn::err(*fail);
    const std::size_t n = std::min(buffer.size(), data.size());
    std::copy_n(data.begin(), n, buffer.begin());
    data.erase(0, n);
    return n;
  }
};
struct TextWriter {
  std::string data;
  IoResult write(std::span<const char> buffer) {
    data.append(buffer.begin(), buffer.end());
    return buffer.size();
  }
  vorn::Result<bool, IoError> flush() { return true; }
};

TEST(Meter, CountsReadsAndWritesAndStopsOnCancel) {
  auto shared = std::make_shared<SharedTransfer>();
  shared->transfer = Transfer("file", 8);
  Meter meter(shared);
  std::uint64_t tick = 0;
  // Each look at the clock moves it on by one second, so the times rise steadily without the real
  // clock.
  meter.set_clock([&] { return sec(++tick); });
  TransferReader<TextReader> reader(TextReader{"abcdefgh", std::nullopt}, meter);
  // Five bytes for eight letters, so the reads return 5, 3 and then 0. That last 0, with room in
  // the buffer, is what marks the transfer Done.
  char buffer[5];
  EXPECT_EQ(reader.read(buffer).value(), 5u);
  EXPECT_EQ(reader.read(std::span<char>()).value(), 0u);  // an empty request finishes nothing
  EXPECT_EQ(shared->transfer.state, TransferState::Active);
  EXPECT_EQ(reader.read(buffer).value(), 3u);
  EXPECT_EQ(reader.read(buffer).value(), 0u);
  EXPECT_EQ(shared->transfer.state, TransferState::Done);
  EXPECT_EQ(shared->transfer.completed, 8u);

  auto failing = std::make_shared<SharedTransfer>();
  Meter m2(failing);
  TransferReader<TextReader> bad(TextReader{"", IoError{IoError::Kind::Interrupted, "again", false}}, m2);
  EXPECT_FALSE(bad.read(buffer).ok());
  // An interrupted read may be tried again, so the error goes back to the caller and the transfer
  // stays Active.
  EXPECT_EQ(failing->transfer.state, TransferState::Active);
  // Any other kind of error ends the transfer: the caller gets the message unchanged, and the
  // transfer stores the same text as its reason.
  bad.inner().fail = IoError{IoError::Kind::Other, "Connection reset by peer (os error 104)", false};
  const IoResult broken = bad.read(buffer);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message, "Connection reset by peer (os error 104)");
  EXPECT_FALSE(is_cancelled(broken.error()));
  EXPECT_EQ(failing->transfer.state, TransferState::Failed);
  EXPECT_EQ(failing->transfer.error, "Connection reset by peer (os error 104)");

  auto up = std::make_shared<SharedTransfer>();
  Meter m3(up);
  workflow::cancel::CancelToken token;
  // The meter holds a child token, so cancelling the parent below must reach it.
  m3.set_cancel(token.child());
  TransferWriter<TextWriter> writer(TextWriter{}, m3);
  EXPECT_EQ(writer.write(std::string_view("hello")).value(), 5u);
  EXPECT_EQ(writer.write(std::span<const char>()).value(), 0u);  // writing never finishes
  EXPECT_TRUE(writer.flush().ok());
  EXPECT_EQ(up->transfer.state, TransferState::Active);
  EXPECT_EQ(up->transfer.completed, 5u);
  token.cancel();
  // Cancellation is checked before the wrapped writer is called, which is why "more" never arrives
  // there. A flush is refused in the same way.
  const IoResult stopped = writer.write(std::string_view("more"));
  ASSERT_FALSE(stopped.ok());
  EXPECT_TRUE(is_cancelled(stopped.error()));
  EXPECT_EQ(stopped.error().message, "transfer cancelled");
  EXPECT_EQ(writer.inner().data, "hello");  // the wrapped writer was not touched
  EXPECT_EQ(up->transfer.state, TransferState::Cancelled);
  EXPECT_FALSE(writer.flush().ok());
}

// ---- Rows ----

Transfer active_download() {
  // Shared by the row tests, whose expected strings rest on these numbers: 1,536,000 in 1.28 s is
  // 1.2 MB/s, and the remaining 8,464,000 take 7.05 s, rounded up to 8.
  Transfer t("data.bin", 10'000'000);
  t.set_completed(0, sec(0));
  t.set_completed(1'200'000, sec(1));
  t.set_completed(1'536'000, sec(1, 280));
  return t;
}

TEST(TransferRow, CellsPerStateAndSymbols) {
  struct Row {
    TransferState state;
    SymbolSet symbols;
    const char* status;
    const char* key;
  };
  // Each row pairs the status text with the theme key that styles it. Unicode puts a sign before
  // the word, Ascii uses bracketed capitals, and Words is the bare text.
  const Row rows[] = {
      {TransferState::Paused, SymbolSet::Unicode, "\u2016 paused", "transfer.paused"},
      {TransferState::Paused, SymbolSet::Ascii, "[PAUSED]", "transfer.paused"},
      {TransferState::Retrying, SymbolSet::Unicode, "\u21BB retrying 2/5", "transfer.retry"},
      {TransferState::Retrying, SymbolSet::Words, "retrying 2/5", "transfer.retry"},
      {TransferState::Done, SymbolSet::Ascii, "[DONE]", "transfer.done"},
      {TransferState::Failed, SymbolSet::Unicode, "\u2716 failed: timeout", "transfer.failed"},
      {TransferState::Failed, SymbolSet::Ascii, "[FAILED]: timeout", "transfer.failed"},
      {TransferState::Failed, SymbolSet::Words, "failed: timeout", "transfer.failed"},
      {TransferState::Cancelled, SymbolSet::Unicode, "\u21B7 cancelled", "transfer.cancelled"},
      {TransferState::Cancelled, SymbolSet::Ascii, "[CANCELLED]", "transfer.cancelled"},
  };
  for (const Row& r : rows) {
    Transfer t("x", 10);
    // Attempt and error are filled in for every state, so the table also shows that just Retrying
    // prints the attempt and just Failed the reason.
    t.attempt = 2;
    t.max_attempts = 5;
    t.error = "timeout";
    t.state = r.state;
    const Cells c = cells(t, r.symbols);
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.status_key, r.key);
    EXPECT_EQ(c.rate, "-");
  }
  const Cells a = cells(active_download(), SymbolSet::Unicode);
  EXPECT_EQ(a.status, "ETA 0:00:08");
  EXPECT_EQ(a.rate, "1.2 MB/s");
  EXPECT_EQ(a.arrow, "\u2193");
  Transfer again = active_download();
  // From the second attempt on, an active row adds the attempt after its ETA; the first attempt
  // above goes unmentioned.
  again.attempt = 2;
  again.max_attempts = 3;
  EXPECT_EQ(cells(again, SymbolSet::Unicode).status, "ETA 0:00:08 (attempt 2/3)");
  Transfer open("o");
  // No total and no samples: the ETA keeps its shape with dashes.
  EXPECT_EQ(cells(open, SymbolSet::Unicode).status, "ETA -:--:--");
  open.direction = Direction::Upload;
  EXPECT_EQ(cells(open, SymbolSet::Unicode).arrow, "\u2191");
  EXPECT_EQ(cells(open, SymbolSet::Ascii).arrow, "^");
  EXPECT_EQ(cells(open, SymbolSet::Words).arrow, "up");
}

std::string draw(const vorn::Renderable& r, const vorn::Console& console, std::size_t width) {
  return plain(r.vorn_render(console, options_at(console, width)));
}

TEST(TransferRow, BarRoomAndCutting) {
  const vorn::Console colour = vorn::testing::detached_console(80, vorn::ColorSystem::Truecolor);
  const std::string row = draw(active_download(), colour, 80);
  const std::string head = "\u2193 data.bin  ";
  ASSERT_EQ(row.substr(0, head.size()), head);
  EXPECT_EQ(row.substr(row.size() - std::string("  1.5/10.0 MB  1.2 MB/s  ETA 0:00:08").size()),
            "  1.5/10.0 MB  1.2 MB/s  ETA 0:00:08");
  // The arrow takes three bytes but is one character, hence the minus 2. That makes 12 for the
  // head, 24 for the bar and 36 for the tail: 72 of the 80 cells.
  EXPECT_EQ(vorn::utf8::char_count(row), head.size() - 2 + 24 + 36);
  // Fewer than 8 cells of room: no bar and no spaces after it.
  EXPECT_EQ(draw(active_download(), colour, 52), "\u2193 data.bin  1.5/10.0 MB  1.2 MB/s  ETA 0:00:08");
  // Narrower still: cut at the edge, never wrapped.
  EXPECT_EQ(draw(active_download(), colour, 19), "\u2193 data.bin  1.5/10.");

  const vorn::Console mono = make_console(80);
  Transfer half("h", 100);
  half.completed = 50;
  // The width includes the brackets: 10 leaves 8 cells, and half of them are filled. Without a
  // total, as below, the cells show dashes instead of a share.
  half.bar_width = 10;
  EXPECT_NE(draw(half, mono, 80).find("  [####....]  "), std::string::npos);
  Transfer open("o");
  open.bar_width = 10;
  EXPECT_NE(draw(open, mono, 80).find("  [--------]  "), std::string::npos);
  const vorn::Console ascii = make_console(80, 25, true);
  Transfer done("d", 5);
  done.finish(sec(1));
  EXPECT_EQ(draw(done, ascii, 80).substr(0, 4), "v d ");
  EXPECT_NE(draw(done, ascii, 80).find("[DONE]"), std::string::npos);
}

TEST(TransferRow, ListAlignsColumnsAndSummarises) {
  const vorn::Console mono = make_console(100);
  Transfers list;
  list.summary = true;
  Transfer a = active_download();
  // A bar width of 0 leaves the bar out, so the expected lines show just the text columns.
  a.bar_width = 0;
  list.push(a);
  Transfer b("b", 900);
  b.completed = 512;
  b.finish(sec(2));
  b.bar_width = 0;
  list.push(b);
  Transfer c("a-much-longer-name");
  c.direction = Direction::Upload;
  c.completed = 2048;
  c.cancel();
  c.bar_width = 0;
  EXPECT_EQ(list.push(c), 2u);
  // One active transfer is enough to keep the list unfinished. The other two have ended and add
  // nothing to the rate.
  EXPECT_FALSE(list.finished());
  EXPECT_NEAR(*list.rate(), 1.2e6, 1);
  // Names are padded to the longest, sizes and rates are aligned on the right. The summary adds up
  // 1,536,000 + 900 + 2,048 bytes and shows no total, because the upload has none.
  EXPECT_EQ(draw(list, mono, 100),
            "\u2193 data.bin              1.5/10.0 MB  1.2 MB/s  ETA 0:00:08\n"
            "\u2193 b                   900/900 bytes         -  \u2714 done\n"
            "\u2191 a-much-longer-name         2.0 kB         -  \u21B7 cancelled\n"
            "3 transfers, 1 done, 1 cancelled  1.5 MB  1.2 MB/s");
  Transfers one;
  one.summary = true;
  one.push(b);
  EXPECT_EQ(draw(one, mono, 100).substr(draw(one, mono, 100).find('\n') + 1), "1 transfer, 1 done  900/900 bytes");
  EXPECT_TRUE(one.finished());
  // An empty list counts as finished, and it draws nothing even when a summary is asked for.
  EXPECT_TRUE(Transfers().finished());
  Transfers none;
  none.summary = true;
  EXPECT_EQ(draw(none, mono, 100), "");
}

TEST(TransferRow, StylesAndHostileNames) {
  vorn::ConsoleBuilder builder;
  builder.width = 80;
  builder.color_system = vorn::ColorSystem::Truecolor;
  vorn::Theme theme = vorn::Theme::default_theme();
  theme.insert("transfer.rate", vorn::Style::parse("blue").value());
  builder.theme(theme);
  const vorn::Console themed = vorn::testing::detached_console(std::move(builder));
  // An entry in the console's theme wins; a key left alone gets its usual style, and an unknown
  // key gets the null style.
  EXPECT_EQ(style(themed, "transfer.rate"), vorn::Style::parse("blue").value());
  EXPECT_EQ(style(themed, "transfer.size"), vorn::Style::parse("green").value());
  EXPECT_TRUE(style(themed, "transfer.nothing").is_null());
  const std::pair<std::string_view, std::string_view> table[] = {{"x.y", "bold"}, {"x.bad", "not a [style"}};
  EXPECT_EQ(keyed_style(themed, table, "x.y"), vorn::Style::parse("bold").value());
  // A table entry that does not parse gives the null style instead of an error.
  EXPECT_TRUE(keyed_style(themed, table, "x.bad").is_null());

  // The name holds a title-setting sequence, a line feed and a right-to-left override, and the
  // reason a screen clear. Written raw, they would act on the terminal, split the row or reorder
  // its text.
  Transfer evil("a\x1b]0;t\x07\nb\xE2\x80\xAE");
  evil.fail("reset\x1b[2J\r\n");
  for (const auto& s : evil.vorn_render(themed, options_at(themed, 80))) {
    EXPECT_EQ(s.text.find('\x1b'), std::string::npos) << s.text;
    EXPECT_EQ(s.text.find('\n'), std::string::npos) << s.text;
    EXPECT_EQ(s.text.find("\xE2\x80\xAE"), std::string::npos) << s.text;
  }
}

// Puts four states into one list: active, retrying, paused and failed. The failed one has no
// total, so the stored picture covers that case too.
TEST(TransferRow, Golden) {
  const vorn::Console mono = make_console(90);
  Transfers list;
  list.summary = true;
  list.push(active_download());
  Transfer up("backup.tar", 4'000'000'000);
  up.direction = Direction::Upload;
  up.with_max_attempts(5);
  up.advance(1'000'000'000, sec(1));
  up.retry("connection reset");
  list.push(up);
  Transfer paused("notes.txt", 900);
  paused.advance(300, sec(1));
  paused.pause(sec(2));
  list.push(paused);
  Transfer broken("image.iso");
  broken.advance(123'456, sec(1));
  broken.fail("timeout");
  list.push(broken);
  vorn_ext::testing::expect_golden("transfer_rows", draw(list, mono, 90));
}

}  // namespace
}  // namespace vorn_ext::transfer
