#include "vorn_ext/data/redact.h"

#include "vorn_ext/data/search.h"

namespace vorn_ext::data::redact {

namespace {

Node apply_at(const Node& node, Path& path, const Redactor& redactor) {
  if (std::optional<Node> replacement = redactor.redact(path, node)) return std::move(*replacement);
  if (const Seq* s = node.value.as_seq()) {
    Seq out;
    out.reserve(s->size());
    for (std::size_t i = 0; i < s->size(); ++i) {
      path.push(PathSegment::index(i));
      out.push_back(apply_at((*s)[i], path, redactor));
      path = *path.parent();
    }
    return Node(Value::seq(std::move(out)), node.meta);
  }
  if (const Map* m = node.value.as_map()) {
    Map out;
    out.reserve(m->size());
    for (const auto& [k, child] : *m) {
      path.push(PathSegment::key(k));
      out.emplace_back(k, apply_at(child, path, redactor));
      path = *path.parent();
    }
    return Node(Value::map(std::move(out)), node.meta);
  }
  return node;
}

}  // namespace

Node apply(const Node& document, const Redactor& redactor) {
  Path path;
  return apply_at(document, path, redactor);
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

Redaction Redaction::secrets() {
  Redaction r;
  r.key_patterns = secret_patterns();
  return r;
}

Redaction& Redaction::patterns(const std::vector<std::string>& more) {
  key_patterns.insert(key_patterns.end(), more.begin(), more.end());
  return *this;
}

bool Redaction::matches_key(std::string_view key) const {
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
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace vorn_ext::data::redact
