// vorn_ext::table::stream: a table whose rows arrive over time and are
// addressed by key. Each key's row is inserted once and then replaced
// ("upserted"); the table shows all rows or the first or last n, keeps at
// most a capacity of rows by evicting the earliest inserted, can sort, and
// reports the rows outside the window with dim indicator lines.
//
// Rendering is incremental: a `Cache` kept beside the table holds each
// visible row's cell texts and rendered lines, keyed by the row's sequence
// number and revision, and rebuilt only when the row changes or the column
// layout changes. The table and its cache are guarded by the caller (lock the
// table, then the cache).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/segment.h"
#include "vorn/table.h"
#include "vorn_ext/a11y/semantic.h"
#include "vorn_ext/table/frame.h"
#include "vorn_ext/table/sort.h"
#include "vorn_ext/table/value.h"

namespace vorn {
class Console;
struct ConsoleOptions;
}  // namespace vorn

namespace vorn_ext::table::stream {

using Key = std::uint64_t;

struct Window {
  enum class Kind : std::uint8_t { All, Head, Tail };
  Kind kind = Kind::All;
  std::size_t count = 0;
  static Window all() { return {}; }
  static Window head(std::size_t n) { return {Kind::Head, n}; }
  static Window tail(std::size_t n) { return {Kind::Tail, n}; }
};

struct Entry {
  Row values;  // one per column
  Key key = 0;
  std::uint64_t revision = 0;
};

// The rows inside the window in display order, and the counts of the rows
// before it (evicted rows included) and after it.
struct Visible {
  std::vector<std::uint64_t> rows;
  std::size_t before = 0;
  std::size_t after = 0;
};

struct RowCache {
  std::vector<vorn::Text> cells;
  std::vector<std::size_t> widths;
  std::uint64_t revision = 0;
  std::optional<vorn::Lines> lines;
};

struct LayoutKey {
  std::vector<std::size_t> widths;
  std::size_t max_width = 0;
  bool ascii_only = false;
  bool legacy_windows = false;
  bool safe_box = false;
  bool operator==(const LayoutKey&) const = default;
};

class Cache {
 public:
  std::unordered_map<std::uint64_t, RowCache> rows;
  std::optional<LayoutKey> layout;
  std::uint64_t frames = 0;
  std::uint64_t rows_prepared = 0;
  std::uint64_t rows_rendered = 0;
  std::uint64_t relayouts = 0;

  // Drops every row cache and the layout key.
  void invalidate();
  void reset_stats();
};

class StreamingTable final : public a11y::semantic::AccessibleText {
 public:
  explicit StreamingTable(std::vector<Column> columns, std::optional<std::size_t> capacity = std::nullopt,
                          Frame frame = Frame());

  Window window;
  std::vector<sort::SortKey> sort;

  const std::vector<Column>& columns() const { return columns_; }
  std::optional<std::size_t> capacity() const { return capacity_; }
  const Frame& frame() const { return frame_; }
  std::size_t size() const { return entries_.size(); }
  std::uint64_t revision() const { return revision_; }
  std::uint64_t evicted() const { return evicted_; }

  // Inserts (true) or replaces (false) the key's row; values are cut or
  // filled to the columns. Equal values change nothing. The keys of the rows
  // that the capacity drops are kept for `take_evicted_keys`.
  bool upsert(Key key, Row values);
  // False when the key or the column is unknown.
  bool update_cell(Key key, std::size_t column, Value value);
  // The key's row values, or nothing when it has no row.
  const Row* find(Key key) const;
  bool contains(Key key) const { return index_.contains(key); }
  // The values of the row with that sequence number (one of `order`'s).
  const Row& values_at(std::uint64_t sequence) const { return entries_.at(sequence).values; }
  // Removes the key's row and returns its values (nothing when it had none).
  std::optional<Row> remove(Key key);
  // Removes every row; the counters keep their values.
  void clear();
  // The keys evicted since the last call, oldest first (each evicted row's
  // key once), so callers forget them without visiting every key.
  std::vector<Key> take_evicted_keys() { return std::exchange(evicted_keys_, {}); }

  // Sequence numbers of all rows in display order.
  std::vector<std::uint64_t> order() const;
  Visible visible() const;
  // Every row with its key, in insertion order.
  std::vector<std::pair<Key, Row>> rows() const;

  // The output lines: indicator, head, the cached rows, foot, indicator.
  vorn::Lines render_lines(Cache& cache, const vorn::Console& console, const vorn::ConsoleOptions& options) const;
  // "… {count} {word} row(s)" in "table.more", cut to the width.
  static vorn::Lines indicator(const vorn::Console& console, const vorn::ConsoleOptions& options, std::size_t count,
                               std::string_view word);
  // Every line the engine table's line renderer produces.
  static vorn::Lines table_lines(const vorn::Table& table, const vorn::Console& console,
                                 const vorn::ConsoleOptions& options);

  // The visible rows read as records on a scratch console (width at least 1).
  std::string accessible_text(std::size_t width) const override;

 private:
  void evict();
  vorn::Lines render_rows(const std::vector<vorn::Text>& header_texts, bool show_header, bool title, bool caption,
                          const std::vector<const std::vector<vorn::Text>*>& body, const vorn::Console& console,
                          const vorn::ConsoleOptions& options) const;

  std::optional<std::size_t> capacity_;
  std::vector<Column> columns_;
  Frame frame_;
  std::unordered_map<Key, std::uint64_t> index_;
  std::map<std::uint64_t, Entry> entries_;
  std::uint64_t next_sequence_ = 0;
  std::uint64_t revision_ = 0;
  std::uint64_t evicted_ = 0;
  std::vector<Key> evicted_keys_;
};

// The table lock of a shared streaming table: a mutex that knows the thread
// holding it, so that a thread asking again for a lock it holds (a column
// formatter calling back into the table being printed) is refused instead of
// waiting for itself.
class TableLock {
 public:
  bool held_by_this_thread() const { return owner_.load(std::memory_order_acquire) == std::this_thread::get_id(); }
  bool try_lock() {
    if (!mutex_.try_lock()) return false;
    owner_.store(std::this_thread::get_id(), std::memory_order_release);
    return true;
  }
  void lock() {
    mutex_.lock();
    owner_.store(std::this_thread::get_id(), std::memory_order_release);
  }
  void unlock() {
    owner_.store(std::thread::id(), std::memory_order_release);
    mutex_.unlock();
  }

 private:
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
};

// A streaming table shared between its owner and the prints in progress:
// take `lock` for the table, then `cache_lock` for the render cache.
struct Shared {
  explicit Shared(StreamingTable t) : table(std::move(t)) {}
  TableLock lock;
  StreamingTable table;
  std::mutex cache_lock;
  Cache cache;
};

}  // namespace vorn_ext::table::stream
