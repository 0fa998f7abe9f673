// vorn_plugin_api::linked: plug-ins linked into the program.
//
// Each entry holds a constructor that makes a new plug-in. Entries are added
// by `LinkedRegistration` objects at static initialisation, before any code of
// the system runs; the list never changes afterwards, so reading it needs no
// lock. This program links no such plug-in: the list is empty.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace vorn_plugin_api {

class Plugin;

struct LinkedPlugin {
  std::function<std::unique_ptr<Plugin>()> make;
  // A new plug-in; the caller owns it.
  std::unique_ptr<Plugin> plugin() const { return make(); }
};

// The process-wide list, in an order of its own (callers sort).
const std::vector<LinkedPlugin>& linked_plugins();

// Declare one at namespace scope to link a plug-in into the program.
struct LinkedRegistration {
  explicit LinkedRegistration(std::function<std::unique_ptr<Plugin>()> make);
};

}  // namespace vorn_plugin_api
