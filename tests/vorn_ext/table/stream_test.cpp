/*
 * Drives a keyed table that changes between frames and checks both what it shows and how little it
 * draws again. Rows enter through upsert under a key, keep the place of their first insertion, and
 * leave by remove, clear or eviction when the capacity is exceeded. Rendering goes through a Cache
 * held by the caller, whose counters tell which rows were drawn; a test that measures reuse has to
 * pass the same cache again. The last test covers the lock and its knowledge of the holding
 * thread.
 */
#include "vorn_ext/table/stream.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn/syntax.h"

namespace vorn_ext::table::stream {
namespace {

using vorn_ext::testing::expect_golden;
using vorn_ext::testing::make_console;
using vorn_ext::testing::options_at;
using vorn_ext::testing::plain;

// The console is new on each call, so whatever is reused between frames comes from the cache.
std::string render(const StreamingTable& t, Cache& cache, std::size_t width = 40, bool ascii = false) {
  const vorn::Console console = make_console(width, 25, ascii);
  return plain(vorn::syntax::join_lines(t.render_lines(cache, console, options_at(console, width))));
}

Row row(std::string name, std::int64_t n) { return {Value::str(std::move(name)), Value::integer(n)}; }

// Without a capacity nothing is evicted; a capacity of 0 is a real limit that keeps no row.
StreamingTable table(std::optional<std::size_t> capacity = std::nullopt) {
  return StreamingTable({Column("name"), Column("n")}, capacity);
}

TEST(StreamingTable, UpsertOrderAndCache) {
  StreamingTable t = table();
  EXPECT_TRUE(t.upsert(3, row("three", 3)));
  EXPECT_TRUE(t.upsert(1, row("one", 1)));
  EXPECT_TRUE(t.upsert(2, row("two", 2)));
  // The result tells whether the key was new, not whether anything changed. The row is replaced in
  // place, so "uno" is still second.
  EXPECT_FALSE(t.upsert(1, row("uno", 1)));
  const auto rows = t.rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].first, 3u);
  EXPECT_EQ(rows[1].second[0].plain(), "uno");
  Cache cache;
  expect_golden("table/stream_basic", render(t, cache));
  EXPECT_EQ(cache.rows_prepared, 3u);
  EXPECT_EQ(cache.rows_rendered, 3u);
  // An unchanged frame renders no row; an equal upsert changes nothing.
  const std::uint64_t rev = t.revision();
  EXPECT_FALSE(t.upsert(2, row("two", 2)));
  EXPECT_EQ(t.revision(), rev);
  const std::string again = render(t, cache);
  EXPECT_EQ(cache.rows_prepared, 3u);
  EXPECT_EQ(cache.rows_rendered, 3u);
  EXPECT_EQ(cache.frames, 2u);
  // A changed row is rendered again alone; styled text always counts as changed.
  EXPECT_FALSE(t.upsert(2, row("owt", 2)));
  // "owt" is as wide as "two", so the columns keep their widths and the rest of the frame must
  // match the last one character for character.
  EXPECT_EQ(render(t, cache), again.substr(0, again.find("two")) + "owt" + again.substr(again.find("two") + 3));
  EXPECT_EQ(cache.rows_rendered, 4u);
  EXPECT_EQ(cache.relayouts, 1u);
  t.upsert(2, {Value::text(vorn::Text("owt")), Value::integer(2)});
  t.upsert(2, {Value::text(vorn::Text("owt")), Value::integer(2)});
  // One step came from the string "owt" and one from each text upsert, although the second text
  // repeats the first.
  EXPECT_EQ(t.revision(), rev + 3);
  // A wider row relays out every visible row once.
  t.upsert(9, row("a much wider name", 9));
  render(t, cache);
  EXPECT_EQ(cache.relayouts, 2u);
  // Four rows had been drawn before, and the new width draws all four visible rows once more.
  EXPECT_EQ(cache.rows_rendered, 4u + 4);
}

TEST(StreamingTable, Cells) {
  StreamingTable t = table();
  t.upsert(1, {Value::str("a"), Value::floating(0.0)});
  const std::uint64_t rev = t.revision();
  // The result tells whether the cell exists. Writing -0.0 over 0.0 raises the revision, writing
  // the same "a" does not, yet both return true; only a column or key that is not there gives
  // false.
  EXPECT_TRUE(t.update_cell(1, 1, Value::floating(-0.0)));
  EXPECT_EQ(t.revision(), rev + 1);
  EXPECT_TRUE(t.update_cell(1, 0, Value::str("a")));
  EXPECT_EQ(t.revision(), rev + 1);
  EXPECT_FALSE(t.update_cell(1, 2, Value()));
  EXPECT_FALSE(t.update_cell(7, 0, Value()));
}

TEST(StreamingTable, CapacityWindowsAndIndicators) {
  StreamingTable t = table(2);
  t.upsert(1, row("a", 1));
  t.upsert(2, row("b", 2));
  t.upsert(1, row("a", 10));  // updating does not protect from eviction
  t.upsert(3, row("c", 3));
  // Key 1 is the oldest insertion and goes first, even though it was updated after key 2 arrived.
  EXPECT_EQ(t.evicted(), 1u);
  ASSERT_EQ(t.rows().size(), 2u);
  EXPECT_EQ(t.rows()[0].first, 2u);
  Cache cache;
  expect_golden("table/stream_evicted", render(t, cache));
  t.clear();
  t.upsert(1, row("again", 1));
  // clear() drops the rows but not the count of evicted ones, so the line about the earlier row
  // remains.
  EXPECT_TRUE(render(t, cache).starts_with("… 1 earlier row\n┏"));

  StreamingTable w = table();
  for (std::uint64_t k = 0; k < 5; ++k) w.upsert(k, row(std::string(1, static_cast<char>('a' + k)), static_cast<std::int64_t>(k)));
  w.window = Window::head(2);
  Cache c1;
  expect_golden("table/stream_head", render(w, c1));
  w.window = Window::tail(2);
  // Sorting comes before the window: by descending number the order is e, d, c, b, a, and the last
  // two are b and a.
  w.sort = {{1, true, false}};
  Cache c2;
  expect_golden("table/stream_tail_sorted_ascii", render(w, c2, 40, true));
  w.window = Window::head(0);
  w.sort.clear();
  Cache c3;
  expect_golden("table/stream_head_zero", render(w, c3));
  EXPECT_EQ(w.accessible_text(40).find("more"), std::string::npos);
  w.window = Window::all();
  w.remove(0);
  w.upsert(0, row("back", 0));
  // A removed key that returns counts as new and goes to the end.
  EXPECT_EQ(w.rows().back().first, 0u);

  StreamingTable none({});
  none.upsert(1, {Value::str("x")});
  Cache c4;
  // A table without columns looks the same with a row as with none.
  EXPECT_EQ(render(none, c4), render(StreamingTable({}), c4));
}

TEST(StreamingTable, WindowsAreSlicesOfTheDisplayOrder) {
  // Unsorted windows are read from the ends of the rows; they must be the
  // same slices of order() that a sorted table's windows are, with the same
  // counts, after evictions and removals.
  StreamingTable t = table(6);
  // Nine rows in a table of six evict keys 0, 1 and 2. Taking out key 5 and adding it again leaves
  // 3, 4, 6, 7, 8, 5, so insertion order and key order differ.
  for (std::uint64_t k = 0; k < 9; ++k) t.upsert(k, row("r", static_cast<std::int64_t>(k % 3)));
  t.remove(5);
  t.upsert(5, row("back", 1));
  const std::vector<std::uint64_t> all = t.order();
  ASSERT_EQ(all.size(), 6u);
  for (const std::vector<sort::SortKey>& keys : {std::vector<sort::SortKey>{}, std::vector<sort::SortKey>{{1, true, false}}}) {
    t.sort = keys;
    const std::vector<std::uint64_t> order = t.order();
    for (std::size_t n : {0u, 1u, 4u, 6u, 50u}) {
      // A window larger than the table, such as 50, shows all six rows.
      const std::size_t m = std::min<std::size_t>(n, order.size());
      t.window = Window::head(n);
      Visible v = t.visible();
      EXPECT_EQ(v.rows, std::vector<std::uint64_t>(order.begin(), order.begin() + m)) << n;
      EXPECT_EQ(v.before, t.evicted());
      EXPECT_EQ(v.after, order.size() - m);
      t.window = Window::tail(n);
      v = t.visible();
      EXPECT_EQ(v.rows, std::vector<std::uint64_t>(order.end() - m, order.end())) << n;
      // Evicted rows count as lying before the window along with the hidden ones: for a tail of 4
      // that is 6 - 4 + 3 = 5.
      EXPECT_EQ(v.before, order.size() - m + t.evicted());
      EXPECT_EQ(v.after, 0u);
    }
  }
}

TEST(StreamingTable, SortedRowsMoveWithoutRendering) {
  StreamingTable t = table();
  t.sort = {{1, false, false}};
  t.upsert(1, row("x", 5));
  t.upsert(2, row("y", 6));
  Cache cache;
  render(t, cache);
  t.upsert(1, row("x", 7));  // row 1 now sorts after row 2
  const std::string out = render(t, cache);
  EXPECT_LT(out.find("y"), out.find("x"));
  // Two rows in the first frame and the changed row in the second make three. Row 2 moved up
  // without being drawn again.
  EXPECT_EQ(cache.rows_rendered, 3u);
}

TEST(StreamingTable, EvictedKeysFindAndRemove) {
  StreamingTable t = table(2);
  t.upsert(10, row("a", 1));
  t.upsert(11, row("b", 2));
  EXPECT_TRUE(t.take_evicted_keys().empty());
  t.upsert(12, row("c", 3));
  t.upsert(13, row("d", 4));
  // The keys come oldest first, and taking them empties the list, so each eviction is reported
  // once.
  EXPECT_EQ(t.take_evicted_keys(), (std::vector<Key>{10, 11}));
  EXPECT_TRUE(t.take_evicted_keys().empty());
  ASSERT_NE(t.find(12), nullptr);
  EXPECT_EQ((*t.find(12))[0].plain(), "c");
  EXPECT_EQ(t.find(10), nullptr);
  std::optional<Row> gone = t.remove(12);
  ASSERT_TRUE(gone);
  EXPECT_EQ((*gone)[1].plain(), "3");
  EXPECT_FALSE(t.remove(12));
  EXPECT_FALSE(t.contains(12));
  EXPECT_TRUE(t.contains(13));

  // With no room at all the row is still accepted as new, then evicted at once and its key
  // reported.
  StreamingTable none = table(0);
  EXPECT_TRUE(none.upsert(5, row("x", 1)));
  EXPECT_EQ(none.take_evicted_keys(), (std::vector<Key>{5}));
}

TEST(TableLock, KnowsItsHolder) {
  TableLock lock;
  EXPECT_FALSE(lock.held_by_this_thread());
  ASSERT_TRUE(lock.try_lock());
  EXPECT_TRUE(lock.held_by_this_thread());
  // Starts as true, so the check fails unless the thread really ran and found the lock neither its
  // own nor free. join() comes before the read, which keeps the two threads from touching the flag
  // together.
  bool other_sees_it = true;
  std::thread([&] { other_sees_it = lock.held_by_this_thread() || lock.try_lock(); }).join();
  EXPECT_FALSE(other_sees_it);
  lock.unlock();
  EXPECT_FALSE(lock.held_by_this_thread());
}

}  // namespace
}  // namespace vorn_ext::table::stream
