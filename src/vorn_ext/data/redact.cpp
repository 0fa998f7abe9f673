#include "vorn_ext/data/redact.h"

#include <unordered_map>
#include <utility>

#include "vorn_ext/data/search.h"
#include "vorn_ext/redact.h"

namespace vorn_ext::data::redact {

namespace {

// The walk's state: the current path, and the redacted value of each YAML
// anchor whose node the walk changed, so that an alias of it (a copy of the
// anchored value, which may sit under a harmless key) shows the same.
struct Walk {
  const Redactor& redactor;
  Path path;
  std::unordered_map<std::string, Value> changed_anchors;
};

Node apply_at(const Node& node, Walk& walk, bool& changed, const Map* parent = nullptr);

Node walked(const Node& node, Walk& walk, bool& changed, const Map* parent) {
  if (const MetaText alias = node.meta->alias) {
    if (auto it = walk.changed_anchors.find(*alias); it != walk.changed_anchors.end()) {
      changed = true;
      return Node(it->second, node.meta);
    }
  }
  if (std::optional<Node> replacement = walk.redactor.redact_in(walk.path, node, parent)) {
    changed = true;
    return std::move(*replacement);
  }
  if (const Seq* s = node.value.as_seq()) {
    Seq out;
    out.reserve(s->size());
    for (std::size_t i = 0; i < s->size(); ++i) {
      walk.path.push(PathSegment::index(i));
      out.push_back(apply_at((*s)[i], walk, changed));
      walk.path = *walk.path.parent();
    }
    return Node(Value::seq(std::move(out)), node.meta);
  }
  if (const Map* m = node.value.as_map()) {
    Map out;
    out.reserve(m->size());
    for (const auto& [k, child] : *m) {
      walk.path.push(PathSegment::key(k));
      out.emplace_back(k, apply_at(child, walk, changed, m));
      walk.path = *walk.path.parent();
    }
    return Node(Value::map(std::move(out)), node.meta);
  }
  return node;
}

Node apply_at(const Node& node, Walk& walk, bool& changed, const Map* parent) {
  bool here = false;
  Node out = walked(node, walk, here, parent);
  if (const MetaText anchor = node.meta->anchor) {
    // A later definition of the same name replaces the earlier one.
    if (here) walk.changed_anchors.insert_or_assign(*anchor, out.value);
    else walk.changed_anchors.erase(*anchor);
  }
  changed = changed || here;
  return out;
}

// apply_at on the node itself; true when the walk changed it.
bool apply_here(Node& node, Walk& walk, const Map* parent = nullptr);

bool walked_here(Node& node, Walk& walk, const Map* parent) {
  // Read through a const node: writing through `meta` would give every node
  // fields of its own.
  const Node& seen = node;
  // A copy: the fields read through a const node live only as long as the read.
  if (const MetaText alias = seen.meta->alias) {
    if (auto it = walk.changed_anchors.find(*alias); it != walk.changed_anchors.end()) {
      node.value = it->second;
      return true;
    }
  }
  if (std::optional<Node> replacement = walk.redactor.redact_in(walk.path, seen, parent)) {
    node = std::move(*replacement);
    return true;
  }
  bool changed = false;
  if (Seq* s = node.value.as_seq()) {
    for (std::size_t i = 0; i < s->size(); ++i) {
      walk.path.push(PathSegment::index(i));
      changed = apply_here((*s)[i], walk) || changed;
      walk.path.pop();
    }
  } else if (Map* m = node.value.as_map()) {
    for (auto& [k, child] : *m) {
      walk.path.push(PathSegment::key(k));
      changed = apply_here(child, walk, m) || changed;
      walk.path.pop();
    }
  }
  return changed;
}

bool apply_here(Node& node, Walk& walk, const Map* parent) {
  // The anchor the node was read with: a replacement may come without it.
  std::optional<std::string> anchor;
  if (const MetaText name = std::as_const(node).meta->anchor) anchor = *name;
  const bool here = walked_here(node, walk, parent);
  if (anchor) {
    if (here) walk.changed_anchors.insert_or_assign(*anchor, node.value);
    else walk.changed_anchors.erase(*anchor);
  }
  return here;
}

}  // namespace

Node apply(const Node& document, const Redactor& redactor) {
  Walk walk{redactor, Path(), {}};
  bool changed = false;
  return apply_at(document, walk, changed);
}

void apply_in_place(Node& document, const Redactor& redactor) {
  Walk walk{redactor, Path(), {}};
  apply_here(document, walk);
}

}  // namespace vorn_ext::data::redact

namespace vorn_ext::data::redact {

namespace {

std::string normalized(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '-') c = '_';
  }
  return out;
}

}  // namespace

const std::vector<std::string>& Redaction::secret_patterns() {
  static const std::vector<std::string> patterns = {
      "password", "passwd",      "secret",     "token", "api_key", "apikey",        "access_key",
      "private_key", "credential", "*auth", "auth_*", "auth-*", "authorization",
  };
  return patterns;
}

Redaction& Redaction::patterns(const std::vector<std::string>& more) {
  key_patterns.insert(key_patterns.end(), more.begin(), more.end());
  return *this;
}

Redaction Redaction::secrets() {
  Redaction r;
  r.key_patterns = secret_patterns();
  r.text_secrets = true;
  return r;
}

bool Redaction::matches_key(std::string_view key) const {
  if (text_secrets && vorn_ext::redact::is_secret_key(key)) return true;
  const std::string key_n = normalized(key);
  for (const std::string& pattern : key_patterns) {
    const bool glob = pattern.find_first_of("*?") != std::string::npos;
    if (glob) {
      if (search::wildcard(pattern, key, true) || search::wildcard(normalized(pattern), key_n, true)) return true;
    } else if (search::find(key_n, normalized(pattern), true)) {
      return true;
    }
  }
  return false;
}

Node Redaction::masked(const Node& node) const {
  switch (node.value.kind()) {
    case Value::Kind::Null:
    case Value::Kind::Bool: return node;
    case Value::Kind::Seq: {
      Seq out;
      for (const Node& item : *node.value.as_seq()) out.push_back(masked(item));
      return Node(Value::seq(std::move(out)), node.meta);
    }
    case Value::Kind::Map: {
      Map out;
      for (const auto& [k, child] : *node.value.as_map()) out.emplace_back(k, masked(child));
      return Node(Value::map(std::move(out)), node.meta);
    }
    default: return Node(Value::str(mask), node.meta);
  }
}

std::optional<Node> Redaction::redact(const Path& path, const Node& node) const {
  const auto& segs = path.segments();
  for (std::size_t i = segs.size(); i-- > 0;) {
    if (const std::string* key = segs[i].as_key()) {
      if (matches_key(*key)) return masked(node);
      // A key that ends in "key" holds a secret when its value looks like a
      // token, as in the text of the same file.
      if (text_secrets && vorn_ext::redact::is_token_key(*key)) {
        if (const Str* value = node.value.as_str(); value && vorn_ext::redact::token_like(*value)) return masked(node);
      }
      break;
    }
  }
  if (!text_secrets) return std::nullopt;
  // A string under any key: what the text redactor finds in it (a token, the
  // password of a URL, a header or an assignment written in the string).
  const Str* text = node.value.as_str();
  if (!text) return std::nullopt;
  static const vorn_ext::redact::Redactor shared = vorn_ext::redact::Redactor::secrets();
  std::string out;
  if (mask == shared.mask) {
    out = shared.redact_str(*text);
  } else {
    vorn_ext::redact::Redactor own = shared;
    own.mask = mask;
    out = own.redact_str(*text);
  }
  if (out == *text) return std::nullopt;
  return Node(Value::str(std::move(out)), node.meta);
}

std::optional<Node> Redaction::redact_in(const Path& path, const Node& node, const Map* parent) const {
  if (std::optional<Node> own = redact(path, node)) return own;
  if (!text_secrets || !parent || path.segments().empty()) return std::nullopt;
  const std::string* key = path.segments().back().as_key();
  if (!key) return std::nullopt;
  // The entry's name beside its value, as Kubernetes, Docker and ECS write
  // it (name, value), as tags and settings lists do (Key, Value), as
  // CloudFormation does (ParameterKey, ParameterValue), and as the attributes
  // of a configuration element (<add key="..." value="..."/>).
  static constexpr std::pair<std::string_view, std::string_view> PAIRS[] = {
      {"value", "name"}, {"Value", "Name"}, {"value", "key"}, {"Value", "Key"}, {"ParameterValue", "ParameterKey"},
      {"@value", "@name"}, {"@value", "@key"}};
  for (const auto& [value_key, name_key] : PAIRS) {
    if (*key != value_key) continue;
    for (const auto& [k, sibling] : *parent) {
      if (k != name_key) continue;
      const Str* name = sibling.value.as_str();
      if (name && vorn_ext::redact::is_secret_key(*name)) return masked(node);
      break;
    }
  }
  return std::nullopt;
}

}  // namespace vorn_ext::data::redact
