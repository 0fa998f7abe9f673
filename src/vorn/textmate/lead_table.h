// vorn::textmate::lead_table: the leads of the embedded grammars' patterns,
// worked out when the library is built.
//
// Reading a long pattern's lead (lead_bytes) costs more than compiling it, and
// a document's first line reads a hundred patterns or more, so the build reads
// every pattern of the embedded grammars once (src/build_tools/
// gen_lead_table.cpp) and embeds the results: a table of entries sorted by a
// hash of the pattern's text, each naming its text (in the embedded bundle,
// or in the entry's record) and a lead in a compact form whose bit sets point
// into a list of the distinct sets. An entry is taken only for its very text.
// A pattern the table does not hold (one made while tokenizing, one of a
// grammar of the user's, or any when the table is missing) is read as before.
#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "vorn/textmate/lead.h"

namespace vorn::textmate {

// The lead of a pattern with this text from the embedded table, into `out`;
// false when the table holds none.
bool built_lead(std::string_view source, LeadBytes& out);

namespace lead_table {

// The hash entries are sorted by (64-bit FNV-1a of the text).
std::uint64_t hash(std::string_view text);

// Builds a table: add each pattern's text and lead, then take the bytes. A
// text added twice keeps its first lead. `text_at` is the offset in the bundle
// the table is read against of the text's string record (a u32 length, then
// the bytes); a text not in the bundle (npos) is kept in the table.
class Writer {
 public:
  void add(std::string_view source, const LeadBytes& lead, std::size_t text_at = std::string_view::npos);
  std::string bytes() const;

 private:
  struct Entry {
    std::uint32_t text_at = 0;
    std::string record;
  };
  using Key = std::pair<std::uint64_t, std::string>;  // hash, text
  std::uint32_t set_number(const std::bitset<256>& set);
  std::map<Key, Entry> entries_;
  std::map<std::string, std::uint32_t> set_numbers_;  // by the set's 32 bytes
  std::string sets_;
};

// Reads a lead from a table's bytes, its texts read against `bundle` (the
// embedded ones use this too); false for a text it does not hold or a table
// that is not well formed.
bool find(std::string_view table, std::string_view bundle, std::string_view source, LeadBytes& out);

}  // namespace lead_table
}  // namespace vorn::textmate
