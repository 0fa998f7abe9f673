// pyvorn_native::art::Shared: the renderable a printed art object becomes, one
// more shared reference to its never-changing engine art.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"

namespace pyvorn_native::art {

template <typename T>
class Shared final : public vorn::Renderable {
 public:
  explicit Shared(std::shared_ptr<const T> art) : art_(std::move(art)) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override {
    return art_->vorn_render(console, options);
  }

 private:
  std::shared_ptr<const T> art_;
};

template <typename T>
std::unique_ptr<vorn::Renderable> shared_renderable(const std::shared_ptr<const T>& art) {
  return std::make_unique<Shared<T>>(art);
}

}  // namespace pyvorn_native::art
