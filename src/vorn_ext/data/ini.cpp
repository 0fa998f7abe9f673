#include "vorn_ext/data/ini.h"

#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "vorn/utf8.h"
#include "vorn_ext/data/text_scan.h"

namespace vorn_ext::data::ini {

using text_scan::trim;

void Entries::insert(std::string key, Node node) {
  if (const std::optional<std::size_t> at = position(key)) {
    pairs_[*at].second = std::move(node);
    return;
  }
  pairs_.emplace_back(std::move(key), std::move(node));
  index_.add([this](std::size_t i) -> std::string_view { return pairs_[i].first; });
}

Node* Entries::find(std::string_view key) {
  const std::optional<std::size_t> at = position(key);
  return at ? &pairs_[*at].second : nullptr;
}

namespace {

// A section's keys are looked through in turn while it has few of them, and
// indexed once it has this many.
constexpr std::size_t INDEXED = 8;

// Where `key` is among a section's pairs, or none.
std::optional<std::size_t> section_position(const Map& pairs, const KeyIndex* index, std::string_view key) {
  if (index) return index->find(key, [&pairs](std::size_t i) -> std::string_view { return pairs[i].first; });
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (pairs[i].first == key) return i;
  }
  return std::nullopt;
}

// Adds the key to a section, or gives a repeated key the new node at its
// first place.
void section_insert(Map& pairs, std::unique_ptr<KeyIndex>& index, std::string key, Node node) {
  if (const std::optional<std::size_t> at = section_position(pairs, index.get(), key)) {
    pairs[*at].second = std::move(node);
    return;
  }
  pairs.emplace_back(std::move(key), std::move(node));
  const auto key_of = [&pairs](std::size_t i) -> std::string_view { return pairs[i].first; };
  if (index) {
    index->add(key_of);
  } else if (pairs.size() >= INDEXED) {
    index = std::make_unique<KeyIndex>();
    for (std::size_t i = 0; i < pairs.size(); ++i) index->add(key_of);
  }
}

std::size_t leading_white_chars(std::string_view line) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < line.size();) {
    char32_t c;
    const std::size_t n = vorn::utf8::decode(line, i, c);
    if (!text_scan::is_white_space(c)) break;
    ++count;
    i += n;
  }
  return count;
}


std::optional<std::string> joined(std::vector<std::string>& pending) {
  if (pending.empty()) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < pending.size(); ++i) {
    if (i) out.push_back('\n');
    out += pending[i];
  }
  pending.clear();
  return out;
}

// Calls `each(line_number, raw_line)` for each line, "\r" before "\n" dropped.
template <typename F>
bool for_each_line(std::string_view text, bool final_empty, F&& each) {
  std::size_t line_no = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    if (nl == std::string_view::npos && start == text.size() && !final_empty && line_no > 0) break;
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!each(++line_no, line)) return false;
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return true;
}

}  // namespace

DataResult<Node> parse(std::string_view text) {
  text = text_scan::skip_bom(text);
  if (auto bad = text_scan::check_utf8(Format::Ini, text)) return vorn::err(std::move(*bad));
  // The plain entries, then each section as a map, in the document's own
  // pairs: no plain entry comes after the first section.
  Entries top;
  std::size_t plain = 0;  // how many plain entries, once a section has begun
  std::vector<std::unique_ptr<KeyIndex>> section_keys;  // a section's index, once it has many keys
  const auto section_pairs = [&](std::size_t n) -> Map& { return *top.node(plain + n).value.as_map(); };
  std::optional<std::size_t> current;  // section number
  std::vector<std::string> pending;
  struct LastKey {
    std::string key;
    std::optional<std::size_t> section;
    std::string text;  // the value with its continuation lines
    bool continued = false;
    std::size_t indent = 0;  // the white space before the key on its line
  };
  std::optional<LastKey> last;
  std::optional<DataError> failure;
  const auto last_value = [&]() -> Str* {
    Node* node = nullptr;
    if (last->section) {
      Map& pairs = section_pairs(*last->section);
      const std::optional<std::size_t> at = section_position(pairs, section_keys[*last->section].get(), last->key);
      if (at) node = &pairs[*at].second;
    } else {
      node = top.find(last->key);
    }
    return node ? node->value.as_str() : nullptr;
  };
  // Gives the last key's value the continuation lines gathered for it.
  const auto end_value = [&] {
    if (!last || !last->continued) return;
    if (Str* s = last_value()) *s = last->text;
  };

  for_each_line(text, true, [&](std::size_t line_no, std::string_view raw) {
    const std::string_view t = trim(raw);
    const std::size_t indent = leading_white_chars(raw);
    const Position at{line_no, indent + 1};
    auto fail = [&](std::string_view message) {
      failure = DataError(Format::Ini, message, at);
      return false;
    };
    if (t.empty()) {
      pending.clear();
      end_value();
      last.reset();
      return true;
    }
    if (t[0] == '#' || t[0] == ';') {
      std::string_view c = t.substr(1);
      if (c.starts_with(' ')) c.remove_prefix(1);
      pending.emplace_back(text_scan::trim_end(c));
      return true;
    }
    // A line indented deeper than the key's own line continues its value;
    // keys indented alike, as a .gitconfig writes every key of a section,
    // are keys of their own.
    if (last && indent > last->indent) {
      if (!last->continued) {
        const Str* s = last_value();
        if (!s) return true;
        last->text = s->str();
        last->continued = true;
      }
      last->text.push_back('\n');
      last->text.append(t);
      return true;
    }
    end_value();
    if (t[0] == '[') {
      if (t.size() == 1 || t.back() != ']') return fail("expected `]` to close the section header");
      const std::string name(trim(t.substr(1, t.size() - 2)));
      if (name.empty()) return fail("empty section name");
      const std::optional<std::size_t> found = top.position(name);
      if (found && (section_keys.empty() || *found < plain)) {
        return fail(fmt::format("section `[{}]` has the same name as the key `{}` before the first section", name, name));
      }
      if (found) {
        current = *found - plain;
      } else {
        if (section_keys.empty()) plain = top.size();
        Meta meta;
        meta.set_position(at);
        if (std::optional<std::string> comment = joined(pending)) meta->comment = std::move(*comment);
        top.insert(name, Node(Value::map(Map()), std::move(meta)));
        current = section_keys.size();
        section_keys.emplace_back();
      }
      pending.clear();
      last.reset();
      return true;
    }
    const std::size_t sep = t.find_first_of("=:");
    if (sep == std::string_view::npos) return fail("expected `key = value`, `key: value` or a `[section]`");
    const std::string key(text_scan::trim_end(t.substr(0, sep)));
    if (key.empty()) return fail("empty key");
    Meta meta;
    meta.set_position(at);
    if (std::optional<std::string> comment = joined(pending)) meta->comment = std::move(*comment);
    const std::string_view value = text_scan::trim_start(t.substr(sep + 1));
    Node node(Value::str(value), std::move(meta));
    if (current) {
      section_insert(section_pairs(*current), section_keys[*current], key, std::move(node));
    } else {
      top.insert(key, std::move(node));
    }
    last = LastKey{key, current, {}, false, indent};
    return true;
  });
  if (failure) return vorn::err(std::move(*failure));
  end_value();

  return Node(Value::map(std::move(top).take()));
}

bool looks_like(std::string_view text) {
  bool section = false;
  bool key_line = false;
  const bool shaped = for_each_line(text, false, [&](std::size_t, std::string_view raw) {
    const std::string_view t = trim(raw);
    if (t.empty() || t[0] == '#' || t[0] == ';') return true;
    if (t[0] == '[') {
      if (t.size() < 2 || t.back() != ']') return false;
      const std::string_view inner = t.substr(1, t.size() - 2);
      if (trim(inner).empty() || inner.find_first_of("[]") != std::string_view::npos) return false;
      section = true;
      return true;
    }
    if ((raw.starts_with(' ') || raw.starts_with('\t')) && key_line) return true;
    const std::size_t sep = t.find_first_of("=:");
    if (sep == std::string_view::npos) return false;
    key_line = true;
    return !trim(t.substr(0, sep)).empty();
  });
  return shaped && section && key_line && parse(text).ok();
}

}  // namespace vorn_ext::data::ini
