/*
 * Writes and reads a compact binary table that maps a pattern's text to its LeadBytes. Writer
 * gathers entries in add and lays them out in bytes as head, bit sets, hash-sorted entries and
 * records; find checks the head and both counts, searches by hash, compares the full text and
 * hands the record to read_record. The two sides share no schema, so the field order in add and
 * read_record has to change together. built_lead runs find over the embedded table and bundle.
 */
#include "vorn/textmate/lead_table.h"

#include "vorn/textmate/table_bytes.h"

#include <cstring>

namespace vorn::textmate {

namespace detail {
// Defined by the sources generated in the build directory (cmake/grammars.cmake).
std::string_view embedded_lead_table();
std::string_view embedded_bundle();
}  // namespace detail

namespace lead_table {

namespace {

constexpr char MAGIC[4] = {'V', 'T', 'L', 'T'};
// find refuses a table of any other number, so this has to change with the layout of a record or
// with hash; otherwise old bytes would be read under new rules.
constexpr std::uint32_t VERSION = 6;
constexpr std::size_t SET_BYTES = 32;
constexpr std::size_t HEAD_BYTES = 16;
constexpr std::size_t ENTRY_BYTES = 16;

using table_bytes::get_u32;
using table_bytes::get_u64;
using table_bytes::put_u32;
using table_bytes::put_u64;

// An entry's text is given inside the record rather than in the bundle.
constexpr std::uint32_t TEXT_IN_RECORD = 0xFFFFFFFF;

void put_text(std::string& out, std::string_view t) {
  put_u32(out, static_cast<std::uint32_t>(t.size()));
  out += t;
}


// A reader of one record that fails, rather than reads past it, on bad bytes.
struct Cursor {
  std::string_view rest;
  bool ok = true;
  // Failure sticks: after one short read each later take gives null, even for zero bytes. The
  // pointer returned points into the viewed bytes and is not a copy.
  const char* take(std::size_t n) {
    if (!ok || rest.size() < n) {
      ok = false;
      return nullptr;
    }
    const char* p = rest.data();
    rest.remove_prefix(n);
    return p;
  }
  std::uint32_t u32() {
    const char* p = take(4);
    // A failed read gives 0, the same as a stored 0, so callers test ok before they rely on the
    // value.
    return p ? get_u32(p) : 0;
  }
  unsigned u8() {
    const char* p = take(1);
    return p ? static_cast<unsigned char>(*p) : 0;
  }
  std::string text() {
    const std::uint32_t n = u32();
    const char* p = take(n);
    return p ? std::string(p, n) : std::string();
  }
};

// Reads a lead's record (past its text) from `c`, its sets from `table`.
bool read_record(Cursor& c, std::string_view table, std::size_t sets, LeadBytes& out) {
  LeadBytes lead;
  for (std::bitset<256>* set : {&lead.bytes, &lead.after, &lead.after_elsewhere, &lead.repeat, &lead.run_repeat,
                                &lead.must, &lead.runs.after_word, &lead.runs.after_words,
                                      &lead.runs.after_blanks, &lead.bytes_inside,
                                      &lead.inside.after_word, &lead.inside.after_words, &lead.inside.after_blanks}) {
    const std::uint32_t n = c.u32();
    // find has already checked that this many sets fit in the table, so this bound keeps the
    // 32-byte read inside it. Set 2, for example, starts at 16 + 2 * 32 = 80.
    if (!c.ok || n >= sets) return false;
    const char* bits = table.data() + HEAD_BYTES + n * SET_BYTES;
    set->reset();
    // The highest word goes in first and is shifted up by the later ones, so word 0 ends as bits 0
    // to 63. This agrees with set_number as long as get_u64 takes the first byte as the lowest.
    for (std::size_t w = 4; w-- > 0;) {
      *set <<= 64;
      *set |= std::bitset<256>(get_u64(bits + 8 * w));
    }
  }
  // The masks mirror those in Writer::add: a byte of 9 means at_end (1) and word_boundary (8). The
  // first byte is full, so the remaining flags are in a second one.
  const unsigned flags = c.u8();
  lead.at_end = flags & 1;
  lead.at_text_start = flags & 2;
  lead.at_text_start_elsewhere = flags & 4;
  lead.word_boundary = flags & 8;
  lead.runs.after_word_at_end = flags & 16;
  lead.runs.after_words_at_end = flags & 32;
  lead.runs.after_blanks_at_end = flags & 64;
  lead.heads_known = flags & 128;
  const unsigned more = c.u8();
  lead.at_end_inside = more & 1;
  lead.inside.after_word_at_end = more & 2;
  lead.inside.after_words_at_end = more & 4;
  lead.inside.after_blanks_at_end = more & 8;
  lead.key_count = c.u8();
  // Every slot of the array is stored, whatever the count says, so the fields after it stay at a
  // fixed distance.
  for (unsigned char& k : lead.keys) k = static_cast<unsigned char>(c.u8());
  lead.one_of_count = c.u8();
  for (unsigned char& k : lead.one_of) k = static_cast<unsigned char>(c.u8());
  if (lead.key_count > lead.keys.size() || lead.one_of_count > lead.one_of.size()) return false;
  lead.literal = c.text();
  for (std::vector<std::string>* list : {&lead.literals, &lead.words, &lead.heads}) {
    const std::uint32_t n = c.u32();
    // Each text takes at least its four length bytes, so a count above the bytes left must be bad.
    // Testing it here keeps reserve from asking for a huge block.
    if (!c.ok || n > c.rest.size()) return false;
    list->reserve(n);
    for (std::uint32_t k = 0; k < n && c.ok; ++k) list->push_back(c.text());
  }
  if (!c.ok) return false;
  index_heads(lead);
  note_inside(lead);
  // The caller's lead is replaced only here, so a record that fails part way leaves it as it was.
  out = std::move(lead);
  return true;
}

}  // namespace

std::uint64_t hash(std::string_view text) {
  // Eight bytes a step (texts run to kilobytes), the rest one at a time.
  std::uint64_t h = 0xcbf29ce484222325ull ^ text.size();
  std::size_t i = 0;
  // A text of 19 bytes takes two steps of eight and then three single bytes.
  for (; i + 8 <= text.size(); i += 8) {
    h = (h ^ get_u64(text.data() + i)) * 0x9e3779b97f4a7c15ull;
    // Multiplying carries bits only upwards; this shift brings the high ones back down before the
    // next step.
    h ^= h >> 29;
  }
  for (; i < text.size(); ++i) {
    h ^= static_cast<unsigned char>(text[i]);
    h *= 0x100000001b3ull;
  }
  return h;
}

// Gives equal sets one number, which is also the set's position in sets_. Bit 10, for example, is
// bit 2 of byte 1.
std::uint32_t Writer::set_number(const std::bitset<256>& set) {
  std::string bytes(SET_BYTES, '\0');
  for (std::size_t b = 0; b < 256; ++b)
    if (set[b]) bytes[b / 8] = static_cast<char>(bytes[b / 8] | (1 << (b % 8)));
  // The size is taken before the insertion, so a new set gets the next free number, and appending
  // its bytes only when added keeps numbers and positions in step.
  auto [it, added] = set_numbers_.emplace(bytes, static_cast<std::uint32_t>(set_numbers_.size()));
  if (added) sets_ += bytes;
  return it->second;
}

void Writer::add(std::string_view source, const LeadBytes& lead, std::size_t text_at) {
  auto [it, added] = entries_.try_emplace(Key{hash(source), std::string(source)});
  if (!added) return;
  Entry& e = it->second;
  // npos, or an offset that does not fit below the marker, becomes the marker itself, and the text
  // then goes into the record.
  e.text_at = text_at < TEXT_IN_RECORD ? static_cast<std::uint32_t>(text_at) : TEXT_IN_RECORD;
  std::string& r = e.record;
  // The text has to come first: find reads it to compare, and its cursor then stands at the lead.
  if (e.text_at == TEXT_IN_RECORD) put_text(r, source);
  for (const std::bitset<256>* set : {&lead.bytes, &lead.after, &lead.after_elsewhere, &lead.repeat, &lead.run_repeat,
                                      &lead.must, &lead.runs.after_word, &lead.runs.after_words,
                                      &lead.runs.after_blanks, &lead.bytes_inside,
                                      &lead.inside.after_word, &lead.inside.after_words, &lead.inside.after_blanks})
    put_u32(r, set_number(*set));
  r += static_cast<char>((lead.at_end ? 1 : 0) | (lead.at_text_start ? 2 : 0) |
                         (lead.at_text_start_elsewhere ? 4 : 0) | (lead.word_boundary ? 8 : 0) |
                         (lead.runs.after_word_at_end ? 16 : 0) | (lead.runs.after_words_at_end ? 32 : 0) |
                         (lead.runs.after_blanks_at_end ? 64 : 0) | (lead.heads_known ? 128 : 0));
  r += static_cast<char>((lead.at_end_inside ? 1 : 0) | (lead.inside.after_word_at_end ? 2 : 0) |
                         (lead.inside.after_words_at_end ? 4 : 0) | (lead.inside.after_blanks_at_end ? 8 : 0));
  r += static_cast<char>(lead.key_count);
  for (const unsigned char k : lead.keys) r += static_cast<char>(k);
  r += static_cast<char>(lead.one_of_count);
  for (const unsigned char k : lead.one_of) r += static_cast<char>(k);
  put_text(r, lead.literal);
  put_u32(r, static_cast<std::uint32_t>(lead.literals.size()));
  for (const std::string& t : lead.literals) put_text(r, t);
  put_u32(r, static_cast<std::uint32_t>(lead.words.size()));
  for (const std::string& t : lead.words) put_text(r, t);
  put_u32(r, static_cast<std::uint32_t>(lead.heads.size()));
  for (const std::string& t : lead.heads) put_text(r, t);
}

std::string Writer::bytes() const {
  std::string head(MAGIC, sizeof MAGIC), entries, records;
  put_u32(head, VERSION);
  put_u32(head, static_cast<std::uint32_t>(set_numbers_.size()));
  // The map's order, by hash and then text, is what puts the entries in the sorted order find's
  // search relies on.
  for (const auto& [key, e] : entries_) {
    put_u64(entries, key.first);
    put_u32(entries, e.text_at);
    // The offset counts from the start of the records and is taken before this record is appended:
    // after a first record of 100 bytes, the second is at 100.
    put_u32(entries, static_cast<std::uint32_t>(records.size()));
    records += e.record;
  }
  put_u32(head, static_cast<std::uint32_t>(entries_.size()));
  return head + sets_ + entries + records;
}

bool find(std::string_view table, std::string_view bundle, std::string_view source, LeadBytes& out) {
  if (table.size() < HEAD_BYTES || std::memcmp(table.data(), MAGIC, sizeof MAGIC) != 0 ||
      get_u32(table.data() + 4) != VERSION)
    return false;
  const std::size_t sets = get_u32(table.data() + 8), count = get_u32(table.data() + 12);
  // Dividing the space left, rather than multiplying the count, cannot overflow on a corrupt
  // count.
  if (sets > (table.size() - HEAD_BYTES) / SET_BYTES) return false;
  const std::size_t entries_at = HEAD_BYTES + sets * SET_BYTES;
  if (count > (table.size() - entries_at) / ENTRY_BYTES) return false;
  const std::size_t records_at = entries_at + count * ENTRY_BYTES;
  const std::uint64_t h = hash(source);
  // Texts of one hash lie side by side: the one that is this text.
  for (std::size_t lo = table_bytes::first_of_hash(table.data() + entries_at, count, ENTRY_BYTES, h);
       lo < count && get_u64(table.data() + entries_at + lo * ENTRY_BYTES) == h; ++lo) {
    const char* entry = table.data() + entries_at + lo * ENTRY_BYTES;
    const std::size_t at = get_u32(entry + 12);
    // substr throws for a start past the end. An offset equal to the end passes, and the empty
    // cursor then fails by itself.
    if (at > table.size() - records_at) return false;
    Cursor c{table.substr(records_at + at)};
    const std::uint32_t text_at = get_u32(entry + 8);
    if (text_at == TEXT_IN_RECORD) {
      // The ok test matters for an empty source, which the empty string of a failed read would
      // equal.
      if (c.text() != source || !c.ok) continue;
    } else {
      // The offset is clamped so that substr cannot throw; one past the bundle gives an empty
      // cursor and no match.
      Cursor t{bundle.substr(std::min<std::size_t>(text_at, bundle.size()))};
      const std::uint32_t n = t.u32();
      const char* text = t.take(n);
      if (!text || std::string_view(text, n) != source) continue;
    }
    // In both cases the cursor now stands at the set numbers: past the text when the record holds
    // it, at the record's start otherwise.
    return read_record(c, table, sets, out);
  }
  return false;
}

}  // namespace lead_table

bool built_lead(std::string_view source, LeadBytes& out) {
  return lead_table::find(detail::embedded_lead_table(), detail::embedded_bundle(), source, out);
}

}  // namespace vorn::textmate
