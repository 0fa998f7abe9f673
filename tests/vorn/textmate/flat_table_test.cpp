// The inline hash table of the tokenizer's lookups.
#include "vorn/textmate/flat_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace vorn::textmate {
namespace flat_table_test {

struct Entry {
  std::uint32_t key = 0;  // 0: an empty slot
  std::uint32_t value = 0;
  std::uint32_t hash = 0;
};
struct Entries {
  static bool empty(const Entry& e) { return e.key == 0; }
  static std::uint32_t hash(const Entry& e) { return e.hash; }
};
using Table = FlatTable<Entry, Entries>;

Entry* find(Table& table, std::uint32_t key, std::uint32_t hash) {
  return table.find(hash, [key](const Entry& e) { return e.key == key; });
}

TEST(TextmateFlatTable, FindsWhatWasAddedWhateverTheHashes) {
  // (name, hash of key k, keys added): distinct hashes; all alike (every key
  // probes past all the others, around the array's end); hashes that differ
  // in their low bits only, or their high bits only (the places must still
  // spread); a few values shared by many keys.
  struct Case {
    const char* name;
    std::function<std::uint32_t(std::uint32_t)> hash;
    std::uint32_t count;
  };
  const Case cases[] = {
      {"distinct", [](std::uint32_t k) { return k * 2654435761u; }, 5000},
      {"all alike", [](std::uint32_t) { return 0xFFFFFFFFu; }, 300},
      {"low bits", [](std::uint32_t k) { return k; }, 5000},
      {"high bits", [](std::uint32_t k) { return k << 20; }, 4000},
      {"aligned", [](std::uint32_t k) { return k << 4; }, 5000},
      {"few values", [](std::uint32_t k) { return k % 7; }, 500},
      {"one", [](std::uint32_t k) { return k; }, 1},
  };
  for (const Case& c : cases) {
    Table table;
    EXPECT_EQ(find(table, 1, c.hash(1)), nullptr) << c.name;
    for (std::uint32_t k = 1; k <= c.count; ++k) {
      ASSERT_EQ(find(table, k, c.hash(k)), nullptr) << c.name << " " << k;
      Entry& added = table.add(c.hash(k), Entry{k, k * 10, c.hash(k)});
      EXPECT_EQ(added.value, k * 10) << c.name;
      // What was there before stays findable as the table grows.
      if ((k & (k - 1)) == 0) {
        for (std::uint32_t j = 1; j <= k; ++j) {
          const Entry* e = find(table, j, c.hash(j));
          ASSERT_NE(e, nullptr) << c.name << " " << j << " after " << k;
          EXPECT_EQ(e->value, j * 10) << c.name;
        }
      }
    }
    for (std::uint32_t k = 1; k <= c.count; ++k) {
      const Entry* e = find(table, k, c.hash(k));
      ASSERT_NE(e, nullptr) << c.name << " " << k;
      EXPECT_EQ(e->value, k * 10) << c.name;
    }
    // Keys never added, with hashes of keys that were.
    EXPECT_EQ(find(table, c.count + 1, c.hash(c.count + 1)), nullptr) << c.name;
    EXPECT_EQ(find(table, c.count + 1, c.hash(1)), nullptr) << c.name;
    EXPECT_EQ(table.size(), c.count) << c.name;
    // A power of two, never more than MAX_LOAD full.
    EXPECT_EQ(table.capacity() & (table.capacity() - 1), 0u) << c.name;
    EXPECT_LE(table.size() * Table::MAX_LOAD_DEN, table.capacity() * Table::MAX_LOAD_NUM) << c.name;
  }
}

}  // namespace flat_table_test
}  // namespace vorn::textmate
