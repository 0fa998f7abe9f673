#include "vorn_ext/data/redact.h"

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
