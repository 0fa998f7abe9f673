#pragma once
// vorn_ext::deps: the dependency graph of a Cargo workspace read from the JSON
// that `cargo metadata --format-version 1` prints. Packages are referred to by
// index; the queries answer what the dependency views ask (matches of a name,
// what is reachable along chosen kinds, who depends on a package, crates at
// several versions). Construction is the only step that fails.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/result.h"

namespace vorn::json {
class Node;
}

namespace vorn_ext::deps {

// Ordered: normal before build before development.
enum class DepKind : std::uint8_t { Normal, Build, Dev };

inline constexpr DepKind ALL_KINDS[] = {DepKind::Normal, DepKind::Build, DepKind::Dev};

// "normal", "build", "dev".
std::string_view kind_name(DepKind kind);

struct Package {
  std::string id;
  std::string name;
  std::string version;
  std::optional<std::string> source;
};

struct Dep {
  std::size_t package = 0;
  std::vector<DepKind> kinds;  // ascending, no repeats, never empty
};

struct DepsError {
  std::string message;
};

using Dependents = std::vector<std::vector<std::pair<std::size_t, std::vector<DepKind>>>>;

struct DepGraph {
  std::vector<Package> packages;
  std::vector<std::vector<Dep>> edges;  // one list per package
  std::vector<std::size_t> roots;
  std::vector<std::size_t> members;

  static vorn::Result<DepGraph, DepsError> from_json(std::string_view text);
  static vorn::Result<DepGraph, DepsError> from_value(const vorn::json::Node& value);

  // The packages of the name (and "@version", leading "v"s dropped), in
  // version order.
  std::vector<std::size_t> find(std::string_view spec) const;
  // One mark per package: reachable from the roots along the kinds
  // (development dependencies only from a root).
  std::vector<bool> reachable(std::span<const DepKind> kinds) const;
  // Per package, who depends on it over the reachable part, with the kinds,
  // by dependent name.
  Dependents dependents(std::span<const DepKind> kinds) const;
  // The crates reachable at two or more versions, their versions in order.
  std::map<std::string, std::vector<std::string>> duplicates_in(std::span<const DepKind> kinds) const;
  bool is_member(std::size_t index) const;
  bool is_root(std::size_t index) const;
  // One mark per package, set for the members (or the roots): for walks that
  // ask of every package, where scanning the lists each time would cost a
  // workspace of many members quadratic time.
  std::vector<bool> member_marks() const;
  std::vector<bool> root_marks() const;
  // "{name} v{version}".
  std::string display(std::size_t index) const;
};

// Version order: parts split at ".", "-" and "+", compared by number (a part
// that is not plain digits counts as the largest), then by text.
std::strong_ordering compare_versions(std::string_view a, std::string_view b);

// Whether the kind is in the list.
bool has_kind(std::span<const DepKind> kinds, DepKind kind);
// Whether one edge's kinds pass for a package: any of them in `kinds`, Dev
// counting only from a root.
bool follows(std::span<const DepKind> edge, std::span<const DepKind> kinds, bool from_root);

}  // namespace vorn_ext::deps
