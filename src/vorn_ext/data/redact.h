// vorn_ext::data::redact: masking secret values of a document by the names of
// the keys they sit under, and the walk that lets any redactor replace nodes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_ext/data/node.h"

namespace vorn_ext::data::redact {

// Decides, node by node, whether a node is replaced.
class Redactor {
 public:
  virtual ~Redactor() = default;
  // A replacement for the node at `path`, or none to keep it (and look at its
  // children).
  virtual std::optional<Node> redact(const Path& path, const Node& node) const = 0;
  // The same, told the map that holds the node (none at the root and for the
  // items of a list): the walk asks this one.
  virtual std::optional<Node> redact_in(const Path& path, const Node& node, const Map* /*parent*/) const {
    return redact(path, node);
  }
};

// A new document: at each node, root first with the empty path, a replacement
// from the redactor is used unchanged; otherwise the node is copied with its
// metadata and its children are processed the same way. Never fails.
Node apply(const Node& document, const Redactor& redactor);
// The same walk over `document` itself: what `apply` would give, made in
// place of the document, without a second tree beside it.
void apply_in_place(Node& document, const Redactor& redactor);

// The built-in redactor: key patterns and a mask. A pattern holding `*` or
// `?` is a glob over the whole key; any other pattern matches a key that
// contains it. Both compare ignoring case and treat `-` and `_` alike.
class Redaction final : public Redactor {
 public:
  static constexpr std::string_view DEFAULT_MASK = "********";
  // The thirteen built-in secret key patterns, in order.
  static const std::vector<std::string>& secret_patterns();

  // No patterns, the default mask.
  Redaction() = default;
  // The built-in secret key patterns and the default mask.
  static Redaction secrets();
  // Appends patterns after those already present.
  Redaction& patterns(const std::vector<std::string>& more);

  std::vector<std::string> key_patterns;
  std::string mask = std::string(DEFAULT_MASK);
  // Whether the text redactor's answer counts too (set by `secrets`): its
  // key test for keys (privateKey, passphrase, db_pass), and its value
  // detectors over every string (tokens, URL passwords, header values), so
  // that a document shows what the text of the same file would.
  bool text_secrets = false;

  bool matches_key(std::string_view key) const;
  // Numbers, strings and date-times become the mask (a string); null and
  // booleans stay; containers are masked item by item. Metadata is kept.
  Node masked(const Node& node) const;
  // The masked node when the last key of the path (index segments passed
  // over) matches; with `text_secrets`, a string whose text holds a secret
  // with that secret masked; nothing otherwise.
  std::optional<Node> redact(const Path& path, const Node& node) const override;
  // With `text_secrets`, also the value of an entry that names a secret
  // ({name: DB_PASSWORD, value: ...}, as a container's environment lists it).
  std::optional<Node> redact_in(const Path& path, const Node& node, const Map* parent) const override;
};

}  // namespace vorn_ext::data::redact
