// JSON Schema reader, tree and comparison: a document compares equal to itself
// and to its copy; the tree keeps within its entry budget and the comparison
// within its change limit; no drawn text carries a control character.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn/tree.h"
#include "vorn_ext/schema.h"

namespace {

namespace sc = vorn_ext::schema;

std::size_t count_nodes(const vorn::Tree& tree) {
  std::size_t n = 0;
  std::vector<const vorn::Tree*> work{&tree};
  while (!work.empty()) {
    const vorn::Tree* t = work.back();
    work.pop_back();
    ++n;
    for (const vorn::Tree& c : t->children) work.push_back(&c);
  }
  return n;
}

bool plain_text_clean(const std::vector<vorn::Segment>& segments) {
  for (const vorn::Segment& s : segments) {
    if (s.control) continue;
    for (unsigned char c : s.text)
      if ((c < 0x20 && c != '\n') || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  const std::size_t max_depth = in.byte() % 40;
  const std::string_view rest = in.rest();
  // The old and the new document, split at the first NUL.
  const std::size_t cut = rest.find('\0');
  const std::string_view old_text = rest.substr(0, cut);
  const std::string_view new_text = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
  auto old_doc = sc::parse(old_text);
  auto new_doc = sc::parse(new_text);
  if (!old_doc) FUZZ_CHECK(old_doc.error().message.rfind("not JSON: ", 0) == 0 ||
                           old_doc.error().message == "a JSON Schema is an object (or true or false)");
  if (!old_doc || !new_doc) return 0;

  FUZZ_CHECK(sc::json_equal(*old_doc, sc::clone(*old_doc)));
  const sc::SchemaDiff same = sc::SchemaDiff::create(*old_doc, *old_doc);
  FUZZ_CHECK(same.changes.empty() && !same.stopped);

  const sc::SchemaDiff diff = sc::SchemaDiff::create(*old_doc, *new_doc);
  FUZZ_CHECK(diff.changes.size() <= sc::SchemaDiff::MAX_CHANGES);
  for (const sc::Change& c : diff.changes) FUZZ_CHECK(!c.path.empty() && !c.detail.empty());

  const auto& console = vorn::fuzz::console();
  const sc::SchemaTree tree(std::move(*old_doc), std::nullopt, max_depth);
  const vorn::Tree drawn = tree.tree(console);
  // Entries, plus at most one group line or "…" leaf per entry and the note.
  FUZZ_CHECK(count_nodes(drawn) <= 3 * sc::SchemaTree::BUDGET + 1);
  const auto options = console.options().update_width(80);
  FUZZ_CHECK(plain_text_clean(tree.vorn_render(console, options)));
  FUZZ_CHECK(plain_text_clean(diff.vorn_render(console, options)));
  return 0;
}
