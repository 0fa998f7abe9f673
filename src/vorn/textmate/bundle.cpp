#include "vorn/textmate/bundle.h"

#include "vorn/textmate/lead_table.h"
#include "vorn/textmate/table_bytes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vorn::textmate {

namespace detail {
// Defined by the sources generated in the build directory (cmake/grammars.cmake).
std::string_view embedded_bundle();
std::string_view embedded_form_table();
std::string_view embedded_pcre_table();
}  // namespace detail

namespace {

using table_bytes::get_u32;
using table_bytes::get_u64;
using table_bytes::put_u32;
using table_bytes::put_u64;

// The record (a u32 length, then the bytes) of a table at `at` of `in`,
// `skip` bytes of it after the length set aside in `head`; false when it
// does not lie inside.
bool record(std::string_view in, std::size_t at, std::size_t skip, std::string_view& head, std::string_view& out) {
  if (at > in.size() || in.size() - at < 4 + skip) return false;
  const std::uint32_t len = get_u32(in.data() + at);
  if (len > in.size() - at - 4 - skip) return false;
  head = in.substr(at + 4, skip);
  out = in.substr(at + 4 + skip, len);
  return true;
}

// The bytes of the record at `at` of `in`, or false when it does not lie
// inside.
bool record(std::string_view in, std::size_t at, std::string_view& out) {
  std::string_view head;
  return record(in, at, 0, head, out);
}

// The next field of a header line: up to `sep` or the end of `line`.
std::string_view take(std::string_view& line, char sep) {
  const std::size_t at = line.find(sep);
  std::string_view field = line.substr(0, at);
  line = at == std::string_view::npos ? std::string_view() : line.substr(at + 1);
  return field;
}

std::vector<std::string> list_of(std::string_view field) {
  std::vector<std::string> out;
  if (field.empty()) return out;
  out.reserve(static_cast<std::size_t>(std::count(field.begin(), field.end(), '\x1f')) + 1);
  while (!field.empty()) out.emplace_back(take(field, '\x1f'));
  return out;
}

bool number_of(std::string_view field, std::size_t& out) {
  if (field.empty() || field.size() > 12) return false;
  out = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<std::size_t>(c - '0');
  }
  return true;
}

// The payload range named by the last two fields of `line`.
bool slice(std::string_view payload, std::string_view& line, std::string_view& out) {
  std::size_t off = 0, len = 0;
  if (!number_of(take(line, '\t'), off) || !number_of(take(line, '\t'), len) || !line.empty()) return false;
  if (off > payload.size() || len > payload.size() - off) return false;
  out = payload.substr(off, len);
  return true;
}

}  // namespace

Result<Bundle, std::string> read_bundle(std::string_view bytes) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "VTMB", 4) != 0)
    return err(std::string("grammar bundle: bad header"));
  if (get_u32(bytes.data() + 4) != 3) return err(std::string("grammar bundle: unknown version"));
  std::uint32_t head_len = get_u32(bytes.data() + 8);
  if (head_len > bytes.size() - 12) return err(std::string("grammar bundle: truncated"));
  std::string_view head = bytes.substr(12, head_len);
  std::string_view payload = bytes.substr(12 + head_len);

  Bundle out;
  while (!head.empty()) {
    std::string_view line = take(head, '\n');
    const std::string_view kind = take(line, '\t');
    if (kind == "G") {
      BundleGrammar bg;
      bg.name = take(line, '\t');
      bg.scope = take(line, '\t');
      bg.display = take(line, '\t');
      bg.aliases = list_of(take(line, '\t'));
      bg.extensions = list_of(take(line, '\t'));
      if (bg.name.empty() || bg.scope.empty() || !slice(payload, line, bg.payload))
        return err(std::string("grammar bundle: bad grammar entry"));
      out.grammars.push_back(std::move(bg));
    } else if (kind == "T") {
      BundleTheme bt;
      bt.name = take(line, '\t');
      if (bt.name.empty() || !slice(payload, line, bt.payload))
        return err(std::string("grammar bundle: bad theme entry"));
      out.themes.push_back(std::move(bt));
    } else {
      return err(std::string("grammar bundle: bad entry"));
    }
  }
  return out;
}

const Bundle& embedded_bundle() {
  static const Bundle bundle = [] {
    auto r = read_bundle(detail::embedded_bundle());
    return r.ok() ? std::move(r.value()) : Bundle{};
  }();
  return bundle;
}

namespace form_table {

namespace {

constexpr std::string_view MAGIC = "VTFT";
constexpr std::uint32_t VERSION = 2;
constexpr std::size_t HEAD_BYTES = 12;
constexpr std::size_t ENTRY_BYTES = 20;


}  // namespace

// The lead table's hash: both tables are written by one tool from one list of texts.
std::uint64_t hash(std::string_view text) { return lead_table::hash(text); }

bool find(std::string_view table, std::string_view bundle, std::string_view source, bool& same, std::string& out,
          bool* ascii) {
  if (table.size() < HEAD_BYTES || table.substr(0, 4) != MAGIC || get_u32(table.data() + 4) != VERSION) return false;
  const std::size_t count = get_u32(table.data() + 8);
  if (count > (table.size() - HEAD_BYTES) / ENTRY_BYTES) return false;
  const char* entries = table.data() + HEAD_BYTES;
  const std::string_view forms = table.substr(HEAD_BYTES + count * ENTRY_BYTES);
  const std::uint64_t h = hash(source);
  // Texts of one hash lie side by side: the one that is this text.
  for (std::size_t lo = table_bytes::first_of_hash(entries, count, ENTRY_BYTES, h);
       lo < count && get_u64(entries + lo * ENTRY_BYTES) == h; ++lo) {
    const char* entry = entries + lo * ENTRY_BYTES;
    std::string_view text;
    if (!record(bundle, get_u32(entry + 8), text) || text != source) continue;
    const std::uint32_t form = get_u32(entry + 12);
    const std::uint32_t flags = get_u32(entry + 16);
    if ((flags & ~ASCII_FORM) != 0) return false;
    if (ascii) *ascii = (flags & ASCII_FORM) != 0;
    if (form == 0) {
      same = true;
      return true;
    }
    std::string_view written;
    if (!record(forms, form - 1, written)) return false;
    same = false;
    out.assign(written);
    return true;
  }
  return false;
}

}  // namespace form_table

bool built_form(std::string_view source, bool& same, std::string& out, bool* ascii) {
  return form_table::find(detail::embedded_form_table(), detail::embedded_bundle(), source, same, out, ascii);
}

namespace pcre_table {

namespace {

constexpr std::string_view MAGIC = "VTPC";
constexpr std::uint32_t VERSION = 2;
constexpr std::size_t HEAD_BYTES = 16;
constexpr std::size_t ENTRY_BYTES = 12 + 4 * CODES;
constexpr std::size_t CHECK_BYTES = 8;
// `text` bit 31: the text's record lies in the table.
constexpr std::uint32_t TEXT_IN_RECORDS = 0x80000000U;

// The seed of the check of code `which` of the text of hash `h`: a code is
// read only for the entry and form it was written for.
std::uint64_t seed_of(std::uint64_t h, int which) {
  return h ^ (static_cast<std::uint64_t>(which) * 0xC2B2AE3D27D4EB4FULL);
}

}  // namespace

std::uint64_t check(std::string_view bytes, std::uint64_t seed) {
  // Word by word (a code is read whole at each decode: the check is to cost
  // little beside it), the tail and the length mixed in last.
  std::uint64_t h = (0x9E3779B97F4A7C15ULL ^ seed) * 0x100000001B3ULL ^ bytes.size();
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, bytes.data() + i, 8);
    h = (h ^ w) * 0x100000001B3ULL;
    h ^= h >> 29;
  }
  for (; i < bytes.size(); ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * 0x100000001B3ULL;
  return h ^ (h >> 32);
}

void Writer::add(std::string_view text, std::string code_anchored, std::string code_unanchored,
                 std::size_t text_at) {
  entries_.try_emplace(Key{form_table::hash(text), std::string(text)},
                       Entry{text_at, {std::move(code_anchored), std::move(code_unanchored)}});
}

void Writer::add_bare(std::string_view text, std::string code_anchored, std::string code_unanchored) {
  const auto found = entries_.find(Key{form_table::hash(text), std::string(text)});
  if (found == entries_.end()) return;
  found->second.codes[BARE] = std::move(code_anchored);
  found->second.codes[BARE + 1] = std::move(code_unanchored);
}

std::string Writer::bytes() const {
  // The bytes every code starts with, kept once.
  const std::string* first = nullptr;
  std::size_t shared = 0;
  for (const auto& [key, entry] : entries_) {
    for (const std::string& code : entry.codes) {
      if (code.empty()) continue;
      if (!first) {
        first = &code;
        shared = code.size();
        continue;
      }
      const std::size_t most = std::min(shared, code.size());
      shared = static_cast<std::size_t>(
          std::mismatch(first->begin(), first->begin() + static_cast<std::ptrdiff_t>(most), code.begin()).first -
          first->begin());
    }
  }
  std::string entries, records;
  for (const auto& [key, entry] : entries_) {
    put_u64(entries, key.first);
    if (entry.text_at < TEXT_IN_RECORDS) {
      put_u32(entries, static_cast<std::uint32_t>(entry.text_at));
    } else {
      put_u32(entries, static_cast<std::uint32_t>(records.size()) | TEXT_IN_RECORDS);
      put_u32(records, static_cast<std::uint32_t>(key.second.size()));
      records += key.second;
    }
    for (int which = 0; which < CODES; ++which) {
      const std::string& code = entry.codes[which];
      if (code.empty()) {
        put_u32(entries, 0);
        continue;
      }
      put_u32(entries, static_cast<std::uint32_t>(records.size() + 1));
      put_u32(records, static_cast<std::uint32_t>(code.size() - shared));
      put_u64(records, check(code, seed_of(key.first, which)));
      records.append(code, shared);
    }
  }
  std::string out(MAGIC);
  put_u32(out, VERSION);
  put_u32(out, static_cast<std::uint32_t>(entries_.size()));
  put_u32(out, static_cast<std::uint32_t>(shared));
  if (first) out.append(*first, 0, shared);
  return out + entries + records;
}

namespace {

// A table's parts: the shared bytes, the entries, the records.
struct Parts {
  std::string_view head;
  const char* entries = nullptr;
  std::size_t count = 0;
  std::string_view records;
};

bool parts_of(std::string_view table, Parts& out) {
  if (table.size() < HEAD_BYTES || table.substr(0, 4) != MAGIC || get_u32(table.data() + 4) != VERSION) return false;
  const std::size_t count = get_u32(table.data() + 8);
  const std::size_t shared = get_u32(table.data() + 12);
  if (shared > table.size() - HEAD_BYTES) return false;
  const std::string_view rest = table.substr(HEAD_BYTES + shared);
  if (count > rest.size() / ENTRY_BYTES) return false;
  out = Parts{table.substr(HEAD_BYTES, shared), rest.data(), count, rest.substr(count * ENTRY_BYTES)};
  return true;
}

// The entry of `text`, or null.
const char* entry_of(const Parts& parts, std::string_view bundle, std::string_view text) {
  const std::uint64_t h = form_table::hash(text);
  // Texts of one hash lie side by side: the one that is this text.
  for (std::size_t lo = table_bytes::first_of_hash(parts.entries, parts.count, ENTRY_BYTES, h);
       lo < parts.count && get_u64(parts.entries + lo * ENTRY_BYTES) == h; ++lo) {
    const char* entry = parts.entries + lo * ENTRY_BYTES;
    const std::uint32_t text_at = get_u32(entry + 8);
    const bool kept = (text_at & TEXT_IN_RECORDS) != 0;
    std::string_view written;
    if (record(kept ? parts.records : bundle, text_at & ~TEXT_IN_RECORDS, written) && written == text)
      return entry;
  }
  return nullptr;
}

}  // namespace

bool holds(std::string_view table, std::string_view bundle, std::string_view text) {
  Parts parts;
  return parts_of(table, parts) && entry_of(parts, bundle, text) != nullptr;
}

bool find(std::string_view table, std::string_view bundle, std::string_view text, int which, std::string& out) {
  if (which < 0 || which >= CODES) return false;
  Parts parts;
  if (!parts_of(table, parts)) return false;
  const char* entry = entry_of(parts, bundle, text);
  if (!entry) return false;
  const std::uint32_t code = get_u32(entry + 12 + 4 * static_cast<std::size_t>(which));
  std::string_view sum, tail;
  if (code == 0 || !record(parts.records, code - 1, CHECK_BYTES, sum, tail)) return false;
  out.assign(parts.head);
  out.append(tail);
  return check(out, seed_of(get_u64(entry), which)) == get_u64(sum.data());
}

}  // namespace pcre_table

std::string_view built_pcre_table() { return detail::embedded_pcre_table(); }
std::string_view built_pcre_bundle() { return detail::embedded_bundle(); }

}  // namespace vorn::textmate
