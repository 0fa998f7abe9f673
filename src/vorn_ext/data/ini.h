// vorn_ext::data::ini: the INI reader.
//
// A line-based reader: keys before the first [section] header, then one map
// per section. Every value is a string kept verbatim (no quoting, escapes or
// inline comments); an indented line continues the previous value; whole-line
// comments ("#" or ";") become the comment of the key or section that follows.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "vorn_ext/data/format.h"
#include "vorn_ext/data/key_index.h"

namespace vorn_ext::data::ini {

// The keys of one level: pairs in order of first appearance. A repeated key
// takes the new node (value, position, comment) at its first place.
class Entries {
 public:
  void insert(std::string key, Node node);
  Node* find(std::string_view key);
  bool contains(std::string_view key) const { return position(key).has_value(); }
  // Where the key is among the pairs, or none.
  std::optional<std::size_t> position(std::string_view key) const {
    return index_.find(key, [this](std::size_t i) -> std::string_view { return pairs_[i].first; });
  }
  Node& node(std::size_t at) { return pairs_[at].second; }
  std::size_t size() const { return pairs_.size(); }
  Map take() && { return std::move(pairs_); }
  bool empty() const { return pairs_.empty(); }

 private:

  Map pairs_;
  KeyIndex index_;  // positions into pairs_
};

// The document of an INI text, or a DataError of format Ini.
DataResult<Node> parse(std::string_view text);

// The detection test: every line a comment, a clean [section] header or a key
// line, at least one of each kind of the last two, and parse succeeds.
bool looks_like(std::string_view text);

}  // namespace vorn_ext::data::ini
