/*
 * Resolves which keys trigger which action, and parses written key lists. Each lookup asks source
 * for a binding's keys and their rank, then drops keys that a higher rank gives to another action
 * of the same context. The installed overrides are shared by the whole process behind a lock and
 * are read afresh on each lookup, so a new install also affects keymaps that already exist.
 */
#include "vorn_interact/keymap.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <mutex>
#include <shared_mutex>

#include "vorn/utf8.h"
#include "vorn_interact/fatal.h"

namespace vorn_interact::keymap {
namespace {

// The lock guards overrides: install takes it exclusively, installed takes it shared, so lookups
// do not hold each other up.
struct Installed {
  std::shared_mutex lock;
  std::optional<KeyOverrides> overrides;
};

// A function-local static is built on first use, and the language makes that first use
// thread-safe.
Installed& store() {
  static Installed installed;
  return installed;
}

bool contains(const std::vector<Key>& keys, const Key& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// A key as one number: every field in its own bits, so equal numbers are
// equal keys.
std::uint64_t packed(const Key& key) {
  // The modifiers take bits 0 to 2, the number starts at bit 8, the character at bit 24 and the
  // code at bit 56. A new field in Key needs bits of its own here, or bindings() would treat
  // different keys as one.
  return (static_cast<std::uint64_t>(key.code) << 56) | (static_cast<std::uint64_t>(key.character) << 24) |
         (static_cast<std::uint64_t>(key.number) << 8) | (key.shift ? 4u : 0u) | (key.ctrl ? 2u : 0u) |
         (key.alt ? 1u : 0u);
}

// A binding's (context, action), viewing the binding's own texts.
using BindingName = std::pair<std::string_view, std::string_view>;
struct NameHash {
  std::size_t operator()(const BindingName& name) const {
    const std::size_t a = std::hash<std::string_view>{}(name.first);
    return a ^ (std::hash<std::string_view>{}(name.second) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};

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

// Keeps at most one binding per context and action. A replacement stays at its old position, which
// matters because find settles equal ranks by order.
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
  // The override is filed under this keymap's own context and may be set before the action is
  // bound.
  overrides_[context_ + "." + std::string(action)] = std::move(keys);
}

void Keymap::extend(Keymap other) {
  for (auto& [id, keys] : other.overrides_) overrides_.try_emplace(id, std::move(keys));
  // The ids present, looked up by hash: merging stays linear however many
  // bindings the two keymaps hold.
  bindings_.reserve(bindings_.size() + other.bindings_.size());
  // The set holds views into the strings of bindings_. The space reserved above keeps the vector
  // from reallocating in the loop, which could leave those views dangling.
  std::unordered_set<BindingName, NameHash> present;
  present.reserve(bindings_.size() + other.bindings_.size());
  for (const Binding& b : bindings_) present.emplace(b.context, b.action);
  for (Binding& binding : other.bindings_) {
    if (present.contains(BindingName(binding.context, binding.action))) continue;
    bindings_.push_back(std::move(binding));
    // The names are read from the stored element, since the binding itself has been moved from.
    // Adding them also skips a repeated id within the other keymap.
    present.emplace(bindings_.back().context, bindings_.back().action);
  }
}

Keymap::Source Keymap::source(const Binding& binding) const {
  const std::string id = binding.id();
  if (!overrides_.empty()) {
    // An empty list is returned with rank 2 as well, so it hides the weaker sources and leaves the
    // action unbound.
    if (const auto it = overrides_.find(id); it != overrides_.end()) return {2, it->second};
  }
  if (auto keys = installed(id)) return {1, std::move(*keys)};
  return {0, binding.keys};
}

std::vector<Key> Keymap::effective(const Binding& binding) const {
  Source own = source(binding);
  // Nothing outranks a local override, so its keys are kept whole.
  if (own.rank < 2) {
    for (const Binding& other : bindings_) {
      if (other.context != binding.context || other.action == binding.action) continue;
      const Source theirs = source(other);
      // Only a strictly stronger source takes keys away. If save declares ctrl+s and quit is
      // rebound to ctrl+s, save loses it; if both merely declare it, both keep it.
      if (theirs.rank <= own.rank) continue;
      std::erase_if(own.keys, [&](const Key& k) { return contains(theirs.keys, k); });
    }
  }
  // A member is not moved implicitly on return, so without the move the list would be copied.
  return std::move(own.keys);
}

std::optional<std::size_t> Keymap::find(const Key& key) const {
  // Each binding's source is read once. A binding has the key unless another
  // of its context has it from a stronger source; the strongest source per
  // context is gathered first, so that the lookup stays linear.
  std::vector<std::uint8_t> ranks(bindings_.size(), 0);
  std::vector<bool> has(bindings_.size(), false);
  std::unordered_map<std::string_view, std::uint8_t> strongest;
  for (std::size_t i = 0; i < bindings_.size(); ++i) {
    const Source s = source(bindings_[i]);
    ranks[i] = s.rank;
    if (!contains(s.keys, key)) continue;
    has[i] = true;
    const auto [it, fresh] = strongest.try_emplace(bindings_[i].context, s.rank);
    if (!fresh) it->second = std::max(it->second, s.rank);
  }
  std::optional<std::size_t> best;
  int best_rank = -1;
  for (std::size_t i = 0; i < bindings_.size(); ++i) {
    if (!has[i]) continue;
    const int rank = ranks[i];
    // The context is sure to be found, as each binding that has the key entered it above. If save
    // holds the key at rank 0 and quit at rank 1 in one context, save is passed over here.
    if (rank < 2 && strongest.find(bindings_[i].context)->second > rank) continue;
    // Only a higher rank replaces the best so far, so the first declared wins a tie.
    if (best && rank <= best_rank) continue;
    best = i;
    best_rank = rank;
  }
  return best;
}

std::optional<std::string> Keymap::action(const Key& key) const {
  if (const auto i = find(key)) return bindings_[*i].action;
  return std::nullopt;
}

// Can be true for two actions that share a key at equal rank, while find names just one of them.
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
  // Each source is read once; the keys overrides claim, per context, with the
  // strongest rank claiming each, are gathered first (declared keys claim
  // nothing from others), so that listing stays linear.
  std::vector<Source> sources;
  sources.reserve(bindings_.size());
  std::unordered_map<std::string_view, std::unordered_map<std::uint64_t, std::uint8_t>> claimed;
  for (const Binding& binding : bindings_) {
    sources.push_back(source(binding));
    const Source& s = sources.back();
    // Rank 0 cannot exceed any rank, so declared keys need no entry.
    if (s.rank == 0) continue;
    auto& keys = claimed[binding.context];
    for (const Key& k : s.keys) {
      const auto [it, fresh] = keys.try_emplace(packed(k), s.rank);
      if (!fresh) it->second = std::max(it->second, s.rank);
    }
  }
  std::vector<Binding> out;
  out.reserve(bindings_.size());
  for (std::size_t i = 0; i < bindings_.size(); ++i) {
    out.push_back(bindings_[i]);
    Source& s = sources[i];
    if (s.rank < 2) {
      if (const auto found = claimed.find(bindings_[i].context); found != claimed.end()) {
        std::erase_if(s.keys, [&](const Key& k) {
          const auto it = found->second.find(packed(k));
          // A binding also meets its own claim here; the strict comparison keeps it from losing
          // its own keys. The outcome has to match effective, which works the same rule out for
          // one binding.
          return it != found->second.end() && it->second > s.rank;
        });
      }
    }
    out.back().keys = std::move(s.keys);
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
  // Returned as a copy, because a reference would outlive the lock and could be changed by
  // install.
  return it->second;
}

vorn::Result<std::vector<Key>, std::string> try_keys(std::string_view text) {
  const std::string_view trimmed = vorn::utf8::trim_unicode_space(text);
  std::vector<std::string> names;
  std::string current;
  // Tells a list of only commas, which is an error, from blank text, which is an empty list.
  bool any_separator = false;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t n = vorn::utf8::decode(text, i, c);
    // A quote opens a quoted name only where a name would start; inside a name it is an ordinary
    // character. An unclosed or empty pair fails the whole list.
    if (current.empty() && (c == U'"' || c == U'\'')) {
      const std::size_t close = text.find(static_cast<char>(c), i + 1);
      if (close == std::string_view::npos || close == i + 1) return vorn::err(std::string(trimmed));
      // The text between the quotes is taken as it stands, with no escapes. The next name may
      // follow the closing quote without a separator.
      names.emplace_back(text.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    if (c == U',' || vorn::utf8::is_unicode_space(c)) {
      if (c == U',') any_separator = true;
      // In "up, down" the comma ends the first name, the space then finds nothing to add, and the
      // second name is added after the loop.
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
    // One bad name fails the whole list, and the keys parsed before it are dropped.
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
