// Builds the table of the embedded grammars' pattern leads (see
// vorn/textmate/lead_table.h), the table of their engine forms (see
// form_table in vorn/textmate/bundle.h) and the table of their PCRE2 forms'
// compiled codes (pcre_table there) from a grammar bundle file:
//
//   gen_lead_table BUNDLE LEADS FORMS CODES
//
// Every "match", "begin", "end" and "while" text of every grammar is read with
// lead_bytes, as the tokenizer would read it, and so is the end pattern a rule
// without one gets; each text's engine form is engine_source's, and whether it
// may take its ASCII form ascii_form_fits'. The grammars are then compiled
// whole with those forms, and the PCRE2 form of each of their patterns is
// compiled as the program compiles it. Run by the build
// (cmake/grammars.cmake).
#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vorn/textmate/bundle.h"
#include "vorn/textmate/grammar.h"
#include "vorn/textmate/json.h"
#include "vorn/textmate/lead.h"
#include "vorn/textmate/lead_table.h"
#include "vorn/textmate/pcre_form.h"
#include "vorn/textmate/table_bytes.h"

namespace {
// The bundle read and the form table made, once made: the grammars compiled
// for the table of PCRE2 codes read them as the program reads its own.
std::string_view read_bundle_bytes;
std::string_view made_form_table;
}  // namespace

namespace vorn::textmate::detail {
// The tool reads its bundle from a file: nothing is embedded in it.
std::string_view embedded_bundle() { return read_bundle_bytes; }
std::string_view embedded_lead_table() { return {}; }
std::string_view embedded_form_table() { return made_form_table; }
std::string_view embedded_pcre_table() { return {}; }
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

using vorn::textmate::table_bytes::put_u32;
using vorn::textmate::table_bytes::put_u64;

// The table of engine forms (form_table in vorn/textmate/bundle.h).
std::string form_table(const Texts& texts) {
  std::vector<std::tuple<std::uint64_t, std::string_view, std::size_t>> sorted;
  for (const auto& [text, at] : texts) sorted.emplace_back(vt::form_table::hash(text), text, at);
  std::sort(sorted.begin(), sorted.end());
  std::string entries, forms;
  for (const auto& [h, text, at] : sorted) {
    const std::string source(text);
    const std::string form = vt::engine_source(source);
    put_u64(entries, h);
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

// The table of PCRE2 codes (pcre_table in vorn/textmate/bundle.h): every
// grammar compiled whole, each of its patterns' PCRE2 forms (Regex::pcre_form)
// of a text of pcre_table::MIN_TEXT bytes or more compiled by the function
// the program compiles it with.
std::string pcre_table(const vt::Bundle& bundle, const Texts& texts) {
  std::vector<vt::GrammarInfo> infos;
  for (const vt::BundleGrammar& g : bundle.grammars)
    infos.push_back(vt::GrammarInfo{g.name, g.scope, g.display, g.aliases, g.extensions, g.payload, true});
  const vt::Registry registry(infos);
  vt::pcre_table::Writer table;
  std::unordered_set<std::string> done;
  for (const vt::GrammarInfo& info : registry.grammars()) {
    auto grammar = registry.grammar(info);
    if (!grammar.ok()) continue;
    const vt::Grammar& g = *grammar.value();
    g.compile_all();
    for (std::size_t id = 0; id < g.rule_count(); ++id) {
      const vt::Rule& rule = g.matched(static_cast<int>(id));
      for (const int rx : {rule.regex, rule.end_regex}) {
        if (rx < 0) continue;
        const vt::PcreForm* form = g.regex(rx).pcre_form();
        if (!form || form->text().size() < vt::pcre_table::MIN_TEXT || done.count(form->text())) continue;
        // (A form PCRE2 refuses with the groups it was made with may be
        // taken with those of another pattern of the same text.)
        std::string held = form->encoded(0);
        if (held.empty()) continue;
        done.insert(form->text());
        const auto in_bundle = texts.find(std::string_view(form->text()));
        table.add(form->text(), std::move(held), form->uses_anchor() ? form->encoded(1) : std::string(),
                  in_bundle != texts.end() ? in_bundle->second : std::string_view::npos);
        if (form->groups() >= vt::PcreForm::BARE_FIRST_GROUPS)
          table.add_bare(form->text(), form->encoded(0, true),
                         form->uses_anchor() ? form->encoded(1, true) : std::string());
      }
    }
  }
  return table.bytes();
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
  if (argc != 5) {
    std::cerr << "usage: gen_lead_table BUNDLE LEADS FORMS CODES\n";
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
  const std::string forms = form_table(texts);
  read_bundle_bytes = bytes;
  made_form_table = forms;
  if (!write_file(argv[2], table.bytes()) || !write_file(argv[3], forms) ||
      !write_file(argv[4], pcre_table(bundle.value(), texts)))
    return 1;
  return 0;
}
