#include "vorn_interact/keymap.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "vorn/utf8.h"
#include "vorn_interact/fatal.h"

namespace vorn_interact::keymap {
namespace {

struct Installed {
  std::shared_mutex lock;
  std::optional<KeyOverrides> overrides;
};

Installed& store() {
  static Installed installed;
  return installed;
}

bool contains(const std::vector<Key>& keys, const Key& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string Binding::id() const { return context + "." + action; }

std::string Binding::keys_label() const {
  std::string out;
  for (const Key& key : keys) {
    if (!out.empty()) out += "/";
    out += key.to_string();
  }
  return out;
}

Keymap& Keymap::bind(std::string_view action, std::vector<Key> keys, std::string_view description) & {
  add(Binding(context_, std::string(action), std::move(keys), std::string(description)));
  return *this;
}

void Keymap::add(Binding binding) {
  for (Binding& existing : bindings_) {
    if (existing.context == binding.context && existing.action == binding.action) {
      existing = std::move(binding);
      return;
    }
  }
  bindings_.push_back(std::move(binding));
}

void Keymap::rebind(std::string_view action, std::vector<Key> keys) {
  overrides_[context_ + "." + std::string(action)] = std::move(keys);
}

void Keymap::extend(Keymap other) {
  for (auto& [id, keys] : other.overrides_) overrides_.try_emplace(id, std::move(keys));
  for (Binding& binding : other.bindings_) {
    const bool present = std::any_of(bindings_.begin(), bindings_.end(), [&](const Binding& b) {
      return b.context == binding.context && b.action == binding.action;
    });
    if (!present) bindings_.push_back(std::move(binding));
  }
}

Keymap::Source Keymap::source(const Binding& binding) const {
  const std::string id = binding.id();
  if (!overrides_.empty()) {
    if (const auto it = overrides_.find(id); it != overrides_.end()) return {2, it->second};
  }
  if (auto keys = installed(id)) return {1, std::move(*keys)};
  return {0, binding.keys};
}

std::vector<Key> Keymap::effective(const Binding& binding) const {
  Source own = source(binding);
  if (own.rank < 2) {
    for (const Binding& other : bindings_) {
      if (other.context != binding.context || other.action == binding.action) continue;
      const Source theirs = source(other);
      if (theirs.rank <= own.rank) continue;
      std::erase_if(own.keys, [&](const Key& k) { return contains(theirs.keys, k); });
    }
  }
  return std::move(own.keys);
}

std::optional<std::size_t> Keymap::find(const Key& key) const {
  std::optional<std::size_t> best;
  int best_rank = -1;
  for (std::size_t i = 0; i < bindings_.size(); ++i) {
    const int rank = source(bindings_[i]).rank;
    if (best && rank <= best_rank) continue;
    if (contains(effective(bindings_[i]), key)) {
      best = i;
      best_rank = rank;
    }
  }
  return best;
}

std::optional<std::string> Keymap::action(const Key& key) const {
  if (const auto i = find(key)) return bindings_[*i].action;
  return std::nullopt;
}

bool Keymap::is(const Key& key, std::string_view action) const {
  for (const Binding& binding : bindings_) {
    if (binding.action == action) return contains(effective(binding), key);
  }
  return false;
}

std::vector<Key> Keymap::keys(std::string_view action) const {
  for (const Binding& binding : bindings_) {
    if (binding.action == action) return effective(binding);
  }
  return {};
}

std::vector<Binding> Keymap::bindings() const {
  std::vector<Binding> out;
  out.reserve(bindings_.size());
  for (const Binding& binding : bindings_) {
    out.push_back(binding);
    out.back().keys = effective(binding);
  }
  return out;
}

void install(std::optional<KeyOverrides> overrides) {
  Installed& s = store();
  std::unique_lock<std::shared_mutex> guard(s.lock);
  s.overrides = std::move(overrides);
}

std::optional<std::vector<Key>> installed(const std::string& id) {
  Installed& s = store();
  std::shared_lock<std::shared_mutex> guard(s.lock);
  if (!s.overrides) return std::nullopt;
  const auto it = s.overrides->find(id);
  if (it == s.overrides->end()) return std::nullopt;
  return it->second;
}

vorn::Result<std::vector<Key>, std::string> try_keys(std::string_view text) {
  const std::string_view trimmed = vorn::utf8::trim_unicode_space(text);
  std::vector<std::string> names;
  std::string current;
  bool any_separator = false;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t n = vorn::utf8::decode(text, i, c);
    if (current.empty() && (c == U'"' || c == U'\'')) {
      const std::size_t close = text.find(static_cast<char>(c), i + 1);
      if (close == std::string_view::npos || close == i + 1) return vorn::err(std::string(trimmed));
      names.emplace_back(text.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    if (c == U',' || vorn::utf8::is_unicode_space(c)) {
      if (c == U',') any_separator = true;
      if (!current.empty()) names.push_back(std::move(current));
      current.clear();
    } else {
      current.append(text.substr(i, n));
    }
    i += n;
  }
  if (!current.empty()) names.push_back(std::move(current));
  if (names.empty()) {
    if (any_separator) return vorn::err(std::string(trimmed));
    return std::vector<Key>{};
  }
  std::vector<Key> keys;
  keys.reserve(names.size());
  for (const std::string& name : names) {
    const auto key = Key::parse(name);
    if (!key) return vorn::err(name);
    keys.push_back(*key);
  }
  return keys;
}

std::vector<Key> keys(std::string_view text) {
  auto result = try_keys(text);
  if (result.ok()) return std::move(result).value();
  fatal::internal_error("unknown key " + quoted(result.error()));
  return {};
}

}  // namespace vorn_interact::keymap
