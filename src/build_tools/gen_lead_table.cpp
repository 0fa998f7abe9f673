// Builds the table of the embedded grammars' pattern leads (see
// vorn/textmate/lead_table.h) from a grammar bundle file:
//
//   gen_lead_table BUNDLE OUT
//
// Every "match", "begin", "end" and "while" text of every grammar is read with
// lead_bytes, as the tokenizer would read it, and so is the end pattern a rule
// without one gets. Run by the build (cmake/grammars.cmake).
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "vorn/textmate/bundle.h"
#include "vorn/textmate/json.h"
#include "vorn/textmate/lead.h"
#include "vorn/textmate/lead_table.h"

namespace vorn::textmate::detail {
// The tool reads its bundle from a file: nothing is embedded in it.
std::string_view embedded_bundle() { return {}; }
std::string_view embedded_lead_table() { return {}; }
}  // namespace vorn::textmate::detail

namespace {

namespace vt = vorn::textmate;

void add_patterns(const vt::json::Node& value, vt::lead_table::Writer& table) {
  if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) add_patterns(value.item(i), table);
  } else if (value.is_object()) {
    for (std::size_t m = 0; m < value.size(); ++m) {
      const std::string_view key = value.key(m);
      const vt::json::Node member = value.value(m);
      if (member.is_string() && (key == "match" || key == "begin" || key == "end" || key == "while")) {
        table.add(member.as_string(), vt::lead_bytes(member.as_string()));
      } else {
        add_patterns(member, table);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: gen_lead_table BUNDLE OUT\n";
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
  // The end pattern of a begin rule that has none.
  const std::string no_end = "\\uFFFF";
  table.add(no_end, vt::lead_bytes(no_end));
  for (const vt::BundleGrammar& g : bundle.value().grammars) {
    auto doc = vt::json::Compact::read(g.payload);
    if (!doc.ok()) {
      std::cerr << "gen_lead_table: grammar " << g.name << ": " << doc.error() << "\n";
      return 1;
    }
    add_patterns(doc.value().root(), table);
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  const std::string written = table.bytes();
  out.write(written.data(), static_cast<std::streamsize>(written.size()));
  out.close();
  if (!out) {
    std::cerr << "gen_lead_table: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
