#pragma once
// The deps command: the dependency tree of a Cargo workspace from `cargo
// metadata` JSON (run, or read with --metadata), as a tree, a why-tree of one
// crate, or either drawn as a diagram with --graph.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorn/result.h"

namespace vorn {
class Renderable;
}
namespace vorn_ext::deps {
struct DepGraph;
}

namespace vorn_cli {
struct Cli;
enum class ExitClass : std::uint8_t;
}  // namespace vorn_cli

namespace vorn_cli::sources {

struct DepsFailure {
  ExitClass cls;
  std::string message;
};

// The metadata JSON printed by `{program} metadata --format-version 1`
// (`CARGO`, else "cargo"), with "--manifest-path" and the manifest (a
// directory gets "Cargo.toml") when one is given; compiler wrappers emptied.
vorn::Result<std::string, DepsFailure> cargo_metadata(const std::optional<std::string>& manifest);

// The whole command.
vorn::Result<std::unique_ptr<vorn::Renderable>, DepsFailure> deps(const Cli& cli);

}  // namespace vorn_cli::sources
