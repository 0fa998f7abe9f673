// vorn_plugin_api::component: interactive components supplied by plug-ins.
//
// Components are registered through factories and recorded with their
// provider; nothing in the host makes or mounts one yet, so the interface has
// no operations of its own.
#pragma once

#include <functional>
#include <memory>

namespace vorn_plugin_api {

class PluginComponent {
 public:
  virtual ~PluginComponent() = default;
};

// Makes a new component on each call.
using ComponentFactory = std::function<std::unique_ptr<PluginComponent>()>;

}  // namespace vorn_plugin_api
