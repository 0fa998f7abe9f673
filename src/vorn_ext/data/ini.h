// vorn_ext::data::ini: the INI reader.
//
// A line-based reader: keys before the first [section] header, then one map
// per section. Every value is a string kept verbatim (no quoting, escapes or
// inline comments); an indented line continues the previous value; whole-line
// comments ("#" or ";") become the comment of the key or section that follows.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "vorn_ext/data/format.h"

namespace vorn_ext::data::ini {

// The keys of one level: pairs in order of first appearance. A repeated key
// takes the new node (value, position, comment) at its first place.
class Entries {
 public:
  void insert(std::string key, Node node);
  Node* find(std::string_view key);
  bool contains(std::string_view key) const { return index_.find(std::string(key)) != index_.end(); }
  Map take() && { return std::move(pairs_); }
  bool empty() const { return pairs_.empty(); }

 private:
  Map pairs_;
  std::unordered_map<std::string, std::size_t> index_;
};

// The document of an INI text, or a DataError of format Ini.
DataResult<Node> parse(std::string_view text);

// The detection test: every line a comment, a clean [section] header or a key
// line, at least one of each kind of the last two, and parse succeeds.
bool looks_like(std::string_view text);

}  // namespace vorn_ext::data::ini
