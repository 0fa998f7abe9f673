// Grammars in the compact form: a JSON text put in that form reads back as the
// tree it was parsed into (kinds, texts, numbers, keys in order, lookups), and
// any bytes read as a compact document (every reference checked, no container
// holding itself) are walked and compiled as a grammar, whose lines are then
// tokenized, without reading outside them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn/textmate/grammar.h"
#include "vorn/textmate/json.h"
#include "vorn/textmate/tokenizer.h"

namespace {

namespace vt = vorn::textmate;
namespace json = vorn::textmate::json;

bool same(const json::Value& v, const json::Node& n, int depth) {
  FUZZ_CHECK(depth <= json::MAX_DEPTH + 1);
  switch (v.type()) {
    case json::Value::Type::Null: return n.is_null();
    case json::Value::Type::Bool: return n.is_bool() && n.as_bool() == v.as_bool();
    case json::Value::Type::Number:
      return n.is_number() && (n.as_number() == v.as_number() || (n.as_number() != n.as_number() && v.as_number() != v.as_number()));
    case json::Value::Type::String: return n.is_string() && n.as_string() == v.as_string();
    case json::Value::Type::Array:
      if (!n.is_array() || n.size() != v.items().size()) return false;
      for (std::size_t i = 0; i < n.size(); ++i)
        if (!same(v.items()[i], n.item(i), depth + 1)) return false;
      return true;
    case json::Value::Type::Object:
      if (!n.is_object() || n.size() != v.members().size()) return false;
      for (std::size_t m = 0; m < n.size(); ++m) {
        if (n.key(m) != v.members()[m].first || !same(v.members()[m].second, n.value(m), depth + 1)) return false;
        const json::Value* first = v.find(v.members()[m].first);
        if (!same(*first, n.find(v.members()[m].first), depth + 1)) return false;
      }
      return true;
  }
  return false;
}

// Every value reachable, up to a budget (containers may be shared, so a walk
// of every path could be long); each read stays inside the document.
void walk(const json::Node& root, std::string_view bytes) {
  std::vector<json::Node> todo{root};
  std::size_t budget = 100000;
  while (!todo.empty() && budget-- > 0) {
    const json::Node n = todo.back();
    todo.pop_back();
    if (n.is_string()) {
      const std::string_view s = n.as_string();
      FUZZ_CHECK(s.data() >= bytes.data() && s.data() + s.size() <= bytes.data() + bytes.size());
    }
    for (std::size_t i = 0; i < n.size(); ++i) {
      json::Node child;
      if (n.is_array()) {
        child = n.item(i);
      } else {
        const std::string_view k = n.key(i);
        FUZZ_CHECK(k.empty() || (k.data() >= bytes.data() && k.data() + k.size() <= bytes.data() + bytes.size()));
        child = n.value(i);
      }
      // What a container holds lies before it.
      if (child.is_array() || child.is_object()) FUZZ_CHECK(child.place() < n.place());
      todo.push_back(child);
    }
  }
}

void tokenize(const vt::Grammar& grammar) {
  vt::Tokenizer tokenizer(grammar);
  for (std::string_view line : {"a = \"b\" // c\n", "begin x end\n", "\n"}) {
    std::uint32_t at = 0;
    for (const vt::Token& token : tokenizer.tokenize_line(line)) {
      FUZZ_CHECK(token.start == at && token.start < token.end);
      at = token.end;
    }
    FUZZ_CHECK(at == line.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  const bool as_bytes = in.byte() & 1;
  const std::string_view rest = in.rest();
  const vt::Registry& registry = vt::Registry::builtin();
  if (as_bytes) {
    // The header given, the rest as it comes.
    const std::string bytes = std::string("VTJ1", 4) + std::string(rest);
    auto form = json::Compact::read(bytes);
    if (!form.ok()) return 0;
    walk(form.value().root(), bytes);
    vt::GrammarInfo info;
    info.name = "fuzz";
    info.scope = "source.fuzz";
    info.payload = bytes;
    info.compact = true;
    auto g = registry.compile(info);
    if (g.ok()) {
      g.value()->compile_all();
      tokenize(*g.value());
    }
    return 0;
  }
  auto doc = json::parse(rest);
  if (!doc.ok()) return 0;
  const std::string bytes = json::encode(doc.value());
  auto form = json::Compact::read(bytes);
  FUZZ_CHECK(form.ok());
  FUZZ_CHECK(same(doc.value(), form.value().root(), 0));
  walk(form.value().root(), bytes);
  auto g = registry.compile(rest);
  if (g.ok()) tokenize(*g.value());
  return 0;
}
