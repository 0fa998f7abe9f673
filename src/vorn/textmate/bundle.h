// vorn::textmate::bundle: the grammar and theme bundle embedded in the library.
//
// The bundle is built from the grammar and theme data packages at build time. Its
// index is read once per process, on first use; the grammar payloads (in the
// compact form of json.h, read where they lie) and the theme payloads (JSON
// text) stay in the embedded bytes until a grammar or theme is first needed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/result.h"

namespace vorn::textmate {

struct BundleGrammar {
  std::string name;     // short language name, e.g. "python"
  std::string scope;    // root scope, e.g. "source.python"
  std::string display;  // e.g. "Python"
  std::vector<std::string> aliases;
  std::vector<std::string> extensions;  // file extensions and whole file names
  std::string_view payload;             // the grammar in the compact form (json::Compact)
};

struct BundleTheme {
  std::string name;
  std::string_view payload;  // theme JSON (bundle form, see Theme::from_bundle_json)
};

struct Bundle {
  std::vector<BundleGrammar> grammars;
  std::vector<BundleTheme> themes;
};

// Reads a bundle from its bytes; the payload views point into `bytes`.
Result<Bundle, std::string> read_bundle(std::string_view bytes);

// The embedded bundle, read on first call (empty when it cannot be read).
const Bundle& embedded_bundle();

// The engine's form of the embedded grammars' patterns (engine_source in
// grammar.h), worked out when the library is built: working it out costs a
// short document more than its tokens, and so does deciding whether a
// pattern may take its ASCII form (ascii_form_fits in grammar.h). The table
// (embedded beside the bundle) holds, sorted by a 64-bit FNV-1a hash of the
// text, one entry per pattern text of the bundle:
//
//   "VTFT" u32 version=2 u32 count   count x (u64 hash, u32 text, u32 form, u32 flags)   forms
//
// `text` is the offset in the bundle of the pattern's string record (a u32
// length, then the bytes), so that an entry is taken only for its very text;
// `form` is 0 for a pattern the engine is given as written, else 1 + the
// offset in `forms` of its form's record (a u32 length, then the bytes);
// `flags` bit 0 (ASCII_FORM) is set for a pattern that may take its ASCII
// form, the other bits are 0.
namespace form_table {

constexpr std::uint32_t ASCII_FORM = 1;

std::uint64_t hash(std::string_view text);

// The form of `source` in `table`, read against `bundle`, into `out`; false
// when the table holds no entry for that text (or is not well formed).
// `same` is set when the form is the text itself (`out` then left alone);
// `ascii`, when given, to whether the pattern may take its ASCII form.
bool find(std::string_view table, std::string_view bundle, std::string_view source, bool& same, std::string& out,
          bool* ascii = nullptr);

}  // namespace form_table

// The engine's form of a pattern of the embedded grammars from the embedded
// table, as form_table::find reads it.
bool built_form(std::string_view source, bool& same, std::string& out, bool* ascii = nullptr);

// PCRE2's interpreted code of the PCRE2 forms (PcreForm in pcre_form.h) of
// the embedded grammars' patterns, compiled when the library is built:
// compiling a long pattern's form costs several times more than matching
// with it a few times, and a document of a few code blocks compiles
// hundreds. The code is PCRE2's serialized form (pcre2_serialize_encode),
// which PCRE2 reads back only when it is of its own version and
// configuration. The table (embedded beside the bundle) holds, sorted by the
// 64-bit FNV-1a hash of the form's text, one entry per text:
//
//   "VTPC" u32 version=2 u32 count u32 shared   count x (u64 hash, u32 text, u32 code[4])   records
//
// `shared` is the length of the bytes every code's serialized form starts
// with (its header and character tables), which lie once after it. `text`
// names the text's record (a u32 length, then the bytes), so that an entry
// is taken only for its very text: its offset in the bundle the table is
// read against, or with bit 31 set, in `records`. `code[anchor]` (anchor 0:
// "\G" holds, 1: it does not; a form without "\G" has the first alone), and
// `code[BARE + anchor]` for the form's bare code (PcreForm::bare, stored for
// a form of PcreForm::BARE_FIRST_GROUPS groups or more), is 0 for none, else
// 1 + the offset in `records` of a record of a u32 length, a u64 check
// (pcre_table::check of the whole serialized form, seeded with the entry's
// hash, changed for each code of the entry) and the bytes that follow the
// shared ones.
namespace pcre_table {

constexpr int BARE = 2;   // the first bare code of an entry
constexpr int CODES = 4;  // codes an entry names

// The shortest text whose forms the build stores. A shorter one compiles in
// little more time than its code takes to read (a 64-byte text in 1.3 us,
// read in 0.4), and most forms are short: the table holds the tenth of
// them that makes most of the compiles' cost.
constexpr std::size_t MIN_TEXT = 128;

// The check of a code's serialized bytes (a 64-bit mix of its words from
// `seed`): a damaged code, or one another entry or form names, is not read.
std::uint64_t check(std::string_view bytes, std::uint64_t seed);

// Builds a table: add each form's text and serialized codes (an empty one
// for a form that has none), then take the bytes. `text_at` is the offset
// of the text's string record in the bundle the table is read against; a
// text not in the bundle (npos) is kept in the table. A text added twice
// keeps its first codes. `add_bare` gives a text added the bare codes.
class Writer {
 public:
  void add(std::string_view text, std::string code_anchored, std::string code_unanchored = {},
           std::size_t text_at = std::string_view::npos);
  void add_bare(std::string_view text, std::string code_anchored, std::string code_unanchored = {});
  std::string bytes() const;

 private:
  struct Entry {
    std::size_t text_at;
    std::string codes[CODES];
  };
  using Key = std::pair<std::uint64_t, std::string>;  // hash, text
  std::map<Key, Entry> entries_;
};

// Whether `table` (its texts read against `bundle`) holds an entry of `text`.
bool holds(std::string_view table, std::string_view bundle, std::string_view text);

// The serialized code `which` (the index of `code` above) of `text` in
// `table`, its texts read against `bundle`, into `out`; false when the table
// holds none (or is not well formed, or the code's check fails).
bool find(std::string_view table, std::string_view bundle, std::string_view text, int which, std::string& out);

}  // namespace pcre_table

// The embedded table of PCRE2 codes (pcre_table) and the bundle it is read
// against; an empty table when the build made none.
std::string_view built_pcre_table();
std::string_view built_pcre_bundle();

}  // namespace vorn::textmate
