#pragma once
// vorn_interact::keymap: what keys do in a component.
//
// A Keymap is a named context holding Bindings (an action, its keys and a
// description for help lines). Components ask it which action a key triggers,
// so that help, hints and rebinding all see the same keys. A binding's
// effective keys come from the strongest source: the keymap's own override
// (rank 2), else the process-wide installed override (rank 1), else the
// declared keys (rank 0); a key that a stronger source gives to another action
// of the same context is taken away from the weaker one.
//
// Key lists are written as key names separated by white space or commas, with
// double or single quotes around a name that holds those characters.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/result.h"
#include "vorn_interact/event.h"

namespace vorn_interact::keymap {

using event::Key;
using KeyOverrides = std::unordered_map<std::string, std::vector<Key>>;

struct Binding {
  std::string context;
  std::string action;
  std::vector<Key> keys;  // the first is the one shown in hints
  std::string description;

  Binding(std::string context, std::string action, std::vector<Key> keys, std::string description)
      : context(std::move(context)), action(std::move(action)), keys(std::move(keys)),
        description(std::move(description)) {}

  // "{context}.{action}", the key of overrides.
  std::string id() const;
  // The names of the keys joined with "/".
  std::string keys_label() const;
  bool operator==(const Binding&) const = default;
};

class Keymap {
 public:
  struct Source {
    std::uint8_t rank = 0;
    std::vector<Key> keys;
  };

  // An empty keymap of that context.
  explicit Keymap(std::string context = {}) : context_(std::move(context)) {}

  // Declares an action (builder style): added as `add` does.
  Keymap& bind(std::string_view action, std::vector<Key> keys, std::string_view description) &;
  Keymap&& bind(std::string_view action, std::vector<Key> keys, std::string_view description) && {
    return std::move(bind(action, std::move(keys), description));
  }
  Keymap& bind(std::string_view action, Key key, std::string_view description) & {
    return bind(action, std::vector<Key>{key}, description);
  }
  Keymap&& bind(std::string_view action, Key key, std::string_view description) && {
    return std::move(bind(action, std::vector<Key>{key}, description));
  }
  // Replaces in place the binding of the same context and action, else appends.
  void add(Binding binding);
  // The local override of "{context}.{action}"; an empty list unbinds it.
  void rebind(std::string_view action, std::vector<Key> keys);
  // Merges `other` in: its overrides and bindings are taken where this keymap
  // has none of the same id (this keymap's own win and keep their place).
  void extend(Keymap other);

  Source source(const Binding& binding) const;
  std::vector<Key> effective(const Binding& binding) const;
  // The binding `key` triggers: the strongest source, then the first declared.
  std::optional<std::size_t> find(const Key& key) const;
  std::optional<std::string> action(const Key& key) const;
  // Whether the first binding of `action` (any context) has `key`.
  bool is(const Key& key, std::string_view action) const;
  // The effective keys of `action`; empty when it is not bound.
  std::vector<Key> keys(std::string_view action) const;
  // Copies of the bindings in order, each with its effective keys.
  std::vector<Binding> bindings() const;

  const std::string& context() const { return context_; }
  const std::vector<Binding>& declared() const { return bindings_; }
  const KeyOverrides& overrides() const { return overrides_; }
  bool empty() const { return bindings_.empty() && overrides_.empty(); }

 private:
  std::string context_;
  std::vector<Binding> bindings_;
  KeyOverrides overrides_;
};

// Replaces the process-wide installed overrides (none removes them).
void install(std::optional<KeyOverrides> overrides);
// A copy of the installed keys of one binding id, or none.
std::optional<std::vector<Key>> installed(const std::string& id);

// The keys of a key list, or the offending text: the name that does not
// parse, or the whole trimmed text for a quoting fault or a list of nothing
// but commas.
vorn::Result<std::vector<Key>, std::string> try_keys(std::string_view text);
// try_keys for lists built into the program: a failure is an internal error
// "unknown key \"{}\"", reported, and gives no keys.
std::vector<Key> keys(std::string_view text);

}  // namespace vorn_interact::keymap
