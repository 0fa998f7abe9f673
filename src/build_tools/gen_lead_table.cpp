// Builds the table of the embedded grammars' pattern leads (see
// vorn/textmate/lead_table.h) and the table of their engine forms (see
// form_table in vorn/textmate/bundle.h) from a grammar bundle file:
//
//   gen_lead_table BUNDLE LEADS FORMS
//
// Every "match", "begin", "end" and "while" text of every grammar is read with
// lead_bytes, as the tokenizer would read it, and so is the end pattern a rule
// without one gets; each text's engine form is engine_source's, and whether it
// may take its ASCII form ascii_form_fits'. Run by the
// build (cmake/grammars.cmake).
#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "vorn/textmate/bundle.h"
#include "vorn/textmate/grammar.h"
#include "vorn/textmate/json.h"
#include "vorn/textmate/lead.h"
#include "vorn/textmate/lead_table.h"

namespace vorn::textmate::detail {
// The tool reads its bundle from a file: nothing is embedded in it.
std::string_view embedded_bundle() { return {}; }
std::string_view embedded_lead_table() { return {}; }
std::string_view embedded_form_table() { return {}; }
}  // namespace vorn::textmate::detail

namespace {

namespace vt = vorn::textmate;

// Each pattern text once, with the offset in the bundle of its string record.
using Texts = std::unordered_map<std::string_view, std::size_t>;

void add_patterns(const vt::json::Node& value, vt::lead_table::Writer& table, Texts& texts, std::string_view bundle) {
  if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) add_patterns(value.item(i), table, texts, bundle);
  } else if (value.is_object()) {
    for (std::size_t m = 0; m < value.size(); ++m) {
      const std::string_view key = value.key(m);
      const vt::json::Node member = value.value(m);
      if (member.is_string() && (key == "match" || key == "begin" || key == "end" || key == "while")) {
        const std::string_view text = member.as_string();
        const std::size_t at = static_cast<std::size_t>(text.data() - bundle.data()) - 4;
        const vt::LeadBytes lead = vt::lead_bytes(text);
        table.add(text, lead, at);
        texts.emplace(text, at);
        // A pattern whose lead says nothing is judged by its openings'.
        if (lead.everywhere())
          for (const std::string_view opening : vt::pattern_openings(text)) table.add(opening, vt::lead_bytes(opening));
      } else {
        add_patterns(member, table, texts, bundle);
      }
    }
  }
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The table of engine forms (form_table in vorn/textmate/bundle.h).
std::string form_table(const Texts& texts) {
  std::vector<std::tuple<std::uint64_t, std::string_view, std::size_t>> sorted;
  for (const auto& [text, at] : texts) sorted.emplace_back(vt::form_table::hash(text), text, at);
  std::sort(sorted.begin(), sorted.end());
  std::string entries, forms;
  for (const auto& [h, text, at] : sorted) {
    const std::string source(text);
    const std::string form = vt::engine_source(source);
    for (int i = 0; i < 8; ++i) entries += static_cast<char>((h >> (8 * i)) & 0xFF);
    put_u32(entries, static_cast<std::uint32_t>(at));
    if (form == source) {
      put_u32(entries, 0);
    } else {
      put_u32(entries, static_cast<std::uint32_t>(forms.size() + 1));
      put_u32(forms, static_cast<std::uint32_t>(form.size()));
      forms += form;
    }
    put_u32(entries, vt::ascii_form_fits(source) ? vt::form_table::ASCII_FORM : 0);
  }
  std::string out = "VTFT";
  put_u32(out, 2);
  put_u32(out, static_cast<std::uint32_t>(sorted.size()));
  return out + entries + forms;
}

bool write_file(const char* path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::cerr << "gen_lead_table: cannot write " << path << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: gen_lead_table BUNDLE LEADS FORMS\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::cerr << "gen_lead_table: cannot read " << argv[1] << "\n";
    return 1;
  }
  auto bundle = vt::read_bundle(bytes);
  if (!bundle.ok()) {
    std::cerr << "gen_lead_table: " << bundle.error() << "\n";
    return 1;
  }
  vt::lead_table::Writer table;
  Texts texts;
  // The end pattern of a begin rule that has none.
  const std::string no_end = "\\uFFFF";
  table.add(no_end, vt::lead_bytes(no_end));
  for (const vt::BundleGrammar& g : bundle.value().grammars) {
    auto doc = vt::json::Compact::read(g.payload);
    if (!doc.ok()) {
      std::cerr << "gen_lead_table: grammar " << g.name << ": " << doc.error() << "\n";
      return 1;
    }
    add_patterns(doc.value().root(), table, texts, bytes);
  }
  if (!write_file(argv[2], table.bytes()) || !write_file(argv[3], form_table(texts))) return 1;
  return 0;
}
