/*
 * Maps console addresses to shared snapshots in one small list, searched from the front under a
 * mutex. An install builds a new merged snapshot and swaps it in, so a caller that got the earlier
 * one from `installed` can go on applying it without the lock.
 */
#include "pyvorn_native/plugins/installed.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "vorn/console.h"

namespace pyvorn_native::plugins {

namespace {

struct Entry {
  const void* console;
  std::shared_ptr<const Installed> snapshot;
};

std::mutex table_mutex;
// The table's size, changed under the mutex: a console looks in an empty
// table without taking it.
std::atomic<std::size_t> table_size{0};
std::vector<Entry>& table() {
  static auto* t = new std::vector<Entry>();  // lives for the process
  return *t;
}

}  // namespace

void Installed::apply(vorn::Console& console) const {
  for (const SharedFactory& f : highlighters)
    if (f && *f) console.add_highlighter((*f)());
  if (code_highlighting) console.set_code_highlighting(code_highlighting);
}

void install(const void* console, Installed snapshot) {
  std::shared_ptr<const Installed> replaced;  // dropped after the lock
  {
    std::lock_guard<std::mutex> lock(table_mutex);
    for (Entry& e : table()) {
      if (e.console != console) continue;
      // The old snapshot may be in use elsewhere, so the merge goes into a copy. With two
      // highlighters installed and one in `snapshot`, the new list has three and the old one still
      // has two.
      auto merged = std::make_shared<Installed>(*e.snapshot);
      for (SharedFactory& f : snapshot.highlighters) merged->highlighters.push_back(std::move(f));
      if (snapshot.code_highlighting) merged->code_highlighting = std::move(snapshot.code_highlighting);
      replaced = std::exchange(e.snapshot, std::move(merged));
      return;
    }
    table().push_back(Entry{console, std::make_shared<const Installed>(std::move(snapshot))});
    table_size.store(table().size(), std::memory_order_release);
  }
}

std::shared_ptr<const Installed> installed(const void* console) {
  // Zero answers without the mutex; another size only means that the table must be searched.
  if (table_size.load(std::memory_order_acquire) == 0) return nullptr;
  std::lock_guard<std::mutex> lock(table_mutex);
  for (const Entry& e : table())
    if (e.console == console) return e.snapshot;
  return nullptr;
}

void forget(const void* console) {
  std::shared_ptr<const Installed> removed;
  {
    std::lock_guard<std::mutex> lock(table_mutex);
    auto& t = table();
    for (auto it = t.begin(); it != t.end(); ++it) {
      if (it->console != console) continue;
      // Moved out first, so that `erase` destroys an empty pointer under the mutex and the
      // snapshot goes after it.
      removed = std::move(it->snapshot);
      t.erase(it);
      table_size.store(t.size(), std::memory_order_release);
      break;
    }
  }
}

std::size_t installed_count() {
  std::lock_guard<std::mutex> lock(table_mutex);
  return table().size();
}

}  // namespace pyvorn_native::plugins
