// Extensions installed onto Python consoles.
//
// `ExtensionRegistry.install(console)` records a snapshot in a process-wide
// table keyed by the console's identity; every engine console the Python
// console builds (prints, log lines, renders, measurements) applies it. The
// table holds no reference to the console: a console that goes away removes
// its own entry (`forget`, called by its finaliser), so entries never outlive
// their consoles and nothing depends on reference counts. The table's mutex
// is never held while Python code runs; released snapshots are dropped after
// it is let go.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "vorn/protocol.h"
#include "vorn_plugin_api/plugin.h"

namespace vorn {
class Console;
}

namespace pyvorn_native::plugins {

using SharedFactory = std::shared_ptr<const vorn_plugin_api::HighlighterFactory>;

// What one console has installed; immutable once built.
struct Installed {
  std::vector<SharedFactory> highlighters;
  std::optional<vorn::CodeHighlighting> code_highlighting;

  // Adds a new highlighter from every factory, in order, after the console's
  // own, then sets the code highlighting when there is one.
  void apply(vorn::Console& console) const;
};

// Merges `snapshot` into the console's entry: its highlighters after those
// already installed; its code highlighting when it has one.
void install(const void* console, Installed snapshot);
// The console's snapshot, or null.
std::shared_ptr<const Installed> installed(const void* console);
// Removes the console's entry (its finaliser calls this).
void forget(const void* console);
// The number of consoles with an entry.
std::size_t installed_count();

}  // namespace pyvorn_native::plugins
