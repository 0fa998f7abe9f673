// vorn_ext::cli_doc::precedence: layered settings and why a value won.
//
// Layers of key/value pairs, lowest precedence first, resolve every key to the
// value of the highest layer that sets it while keeping each value it hides.
// PrecedenceView draws all keys against all layers as a table; Explanation
// gives a focused account of one key. Keys, values, names and origins are
// shown with their control characters escaped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"

namespace vorn_ext::cli_doc::precedence {

struct Layer {
  std::string name;
  std::vector<std::pair<std::string, std::string>> values;
  std::optional<std::string> origin;

  Layer() = default;
  explicit Layer(std::string name_, std::optional<std::string> origin_ = std::nullopt)
      : name(std::move(name_)), origin(std::move(origin_)) {}

  Layer value(std::string_view key, std::string_view value) &&;

  bool operator==(const Layer&) const = default;
};

struct Resolved {
  std::string key;
  std::string value;
  // (layer index, value) of every overridden value, lowest first.
  std::vector<std::pair<std::size_t, std::string>> shadowed;
  std::size_t winner = 0;

  bool operator==(const Resolved&) const = default;
};

class PrecedenceView final : public vorn::Renderable {
 public:
  std::vector<Layer> layers;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
};

class Explanation final : public vorn::Renderable {
 public:
  std::vector<Layer> layers;
  Resolved resolved;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
};

class Precedence {
 public:
  std::vector<Layer> layers;

  // Appends a layer above the others.
  Precedence layer(Layer layer) &&;
  Precedence& add_layer(Layer layer) {
    layers.push_back(std::move(layer));
    return *this;
  }

  // Every key in order of first appearance (lowest layer first).
  std::vector<Resolved> resolve() const;
  // The resolution of `key` (exact comparison) with a copy of the layers; none
  // when no layer sets it.
  std::optional<Explanation> explain(std::string_view key) const;
  PrecedenceView view() const;
};

}  // namespace vorn_ext::cli_doc::precedence
