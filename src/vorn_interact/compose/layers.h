#pragma once
// vorn_interact::compose::Layers: a base component with dialogs over it.
//
// A modal layer dims what lies underneath and keeps every key until it
// closes; a popover has no backdrop and closes on a click outside. Layers are
// opened from the start (`open`) or later: key actions declared with
// `open_on` build a layer and queue a request, and the queue is applied
// after the event, so the new layer starts within the same event and its
// first paint already shows it. A layer closes when its child answers
// (Done goes up, Cancel only closes the layer), when its child stops taking
// the focus it had, on Escape when dismissable, or on a Close request.
//
// Every placement is clamped to the screen: a layer is at least one cell and
// never reaches past the right or bottom edge.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vorn/result.h"
#include "vorn/style.h"
#include "vorn_interact/compose.h"
#include "vorn_interact/compose/group.h"
#include "vorn_interact/kit.h"

namespace vorn_interact::compose {

// A layer centred over the base's drawing, borders included.
struct Centred {
  std::size_t width = 40;
  std::size_t height = 10;
  bool operator==(const Centred&) const = default;
};
// A layer at a cell of the screen, borders included.
struct At {
  std::size_t x = 0;
  std::size_t y = 0;
  std::size_t width = 0;
  std::size_t height = 0;
  bool operator==(const At&) const = default;
};
using Placement = std::variant<Centred, At>;

enum class LayerKind : std::uint8_t { Modal, Popover };

// A layer's outer rectangle (with its border) and inner one (its child's).
struct LayerPlace {
  Rect outer;
  Rect inner;
  bool operator==(const LayerPlace&) const = default;
};

// Where a layer goes on a width x height screen over a base of `base_rows`
// lines: centred within the base's drawing when that is shorter than the
// screen, or at its cell; cut to the screen, and at least one cell. The inner
// rectangle is one cell in from every side when the layer has a border and is
// more than one cell each way.
LayerPlace place_layer(const Placement& placement, bool border, std::size_t width, std::size_t height,
                       std::size_t base_rows);

// "dim", the backdrop of modal layers.
vorn::Style backdrop_style();

template <typename T>
struct Layer {
  Placement placement = Centred{};
  std::optional<std::string> title;
  std::unique_ptr<Component<T>> component;
  LayerKind kind = LayerKind::Modal;
  bool border = true;
  bool backdrop = true;  // dim what lies underneath
  bool dismissable = true;  // Escape closes it
  // Whether its child took the focus when the layer opened.
  bool focused = false;

  // The default modal: centred 40 x 10, with a border and a backdrop,
  // dismissable, no title.
  static Layer modal(std::unique_ptr<Component<T>> component) {
    Layer layer;
    layer.component = std::move(component);
    return layer;
  }
};

// Closes the top layer, if any.
struct CloseLayer {
  bool operator==(const CloseLayer&) const = default;
};
template <typename T>
using Request = std::variant<Layer<T>, CloseLayer>;

// What a Layers container shares with the handlers that open layers: the
// pending requests, the number of open layers, and the failures of layer
// factories (for the owner to report).
template <typename T>
struct LayerQueue {
  std::vector<Request<T>> requests;
  std::size_t depth = 0;
  std::vector<std::string> failures;
};

// A handle on a Layers container's queue, for handlers: requests take effect
// after the event that made them.
template <typename T>
class LayerHandle {
 public:
  explicit LayerHandle(std::shared_ptr<LayerQueue<T>> queue) : queue_(std::move(queue)) {}
  void open(Layer<T> layer) const { queue_->requests.emplace_back(std::move(layer)); }
  void close() const { queue_->requests.emplace_back(CloseLayer{}); }
  std::size_t depth() const { return queue_->depth; }

 private:
  std::shared_ptr<LayerQueue<T>> queue_;
};

template <typename T>
class Layers final : public Component<T> {
 public:
  // A layer factory: the layer to open, or why there is none.
  using Factory = std::function<vorn::Result<Layer<T>, std::string>()>;

  explicit Layers(std::unique_ptr<Component<T>> base)
      : base_(std::move(base)), bindings_("layers"), backdrop_style_(backdrop_style()),
        queue_(std::make_shared<LayerQueue<T>>()) {
    bindings_.focus_keys();
    bindings_.declare("dismiss", keymap::keys("escape"), "close the dialog", false);
  }

  // Opens a layer on top now (before the start, a layer open from the
  // start; its child starts with the container).
  Layers& open(Layer<T> layer) {
    layer.focused = layer.component != nullptr && layer.component->focusable();
    if (layer.component == nullptr) layer.component = std::make_unique<Label<T>>("");
    layers_.push_back(std::move(layer));
    sync();
    return *this;
  }
  // Declares an action whose handler calls `factory` and asks for its layer
  // to open. A factory that fails opens an empty modal instead (Escape
  // closes it) and leaves its message in `take_failures`. Not a priority
  // action: the base sees the key first, and no layer opens while one is.
  Layers& open_on(std::string_view action, std::vector<event::Key> keys, std::string_view description,
                  Factory factory) {
    std::shared_ptr<LayerQueue<T>> queue = queue_;
    bindings_.on(action, std::move(keys), description, false, [queue, factory]() -> Flow<T> {
      vorn::Result<Layer<T>, std::string> made =
          factory ? factory() : vorn::Result<Layer<T>, std::string>(vorn::err(std::string("no layer factory")));
      if (made.ok() && made.value().component != nullptr) {
        queue->requests.emplace_back(std::move(made).value());
      } else {
        queue->failures.push_back(made.ok() ? std::string("the layer has no component") : std::move(made).error());
        queue->requests.emplace_back(Layer<T>::modal(std::make_unique<Label<T>>("")));
      }
      return Continue{};
    });
    return *this;
  }
  Layers& set_mouse(bool on) {
    with_mouse_ = on;
    return *this;
  }

  LayerHandle<T> layer_handle() const { return LayerHandle<T>(queue_); }
  Bindings<T>& bindings() { return bindings_; }
  std::size_t depth() const { return layers_.size(); }
  const std::vector<Layer<T>>& layers() const { return layers_; }
  // The messages of layer factories that failed since the last call.
  std::vector<std::string> take_failures() { return std::exchange(queue_->failures, {}); }

  // Each open layer's place for the context, bottom first.
  std::vector<LayerPlace> placements(const Context& context) {
    std::vector<LayerPlace> out;
    if (layers_.empty()) return out;
    const std::size_t rows = base_rows(context);
    out.reserve(layers_.size());
    for (std::size_t i = 0; i < layers_.size(); ++i) out.push_back(place_of(i, context, rows));
    return out;
  }

  // What layer `index`'s flow means for the container: an answer closes the
  // layer and goes up, a cancel only closes it, a hand-off is remembered; a
  // child that lost the focus it had closes its layer. None: nothing to report.
  std::optional<Flow<T>> after_layer(std::size_t index, Flow<T> flow) {
    if (index >= layers_.size()) return std::nullopt;
    switch (flow.index()) {
      case 1: remove(index); return flow;
      case 2: remove(index); return Flow<T>(Continue{});
      case 4: handed_ = Target{Target::Kind::Layer, index}; return flow;
      default:
        if (layers_[index].focused && !layers_[index].component->focusable()) {
          remove(index);
          return Flow<T>(Continue{});
        }
        return std::nullopt;
    }
  }

  // Carries out the pending requests; a layer opened here starts now.
  Flow<T> apply(const Context& context) {
    std::vector<Request<T>> pending = std::exchange(queue_->requests, {});
    std::optional<Flow<T>> result;
    for (Request<T>& request : pending) {
      if (std::holds_alternative<CloseLayer>(request)) {
        if (!layers_.empty()) remove(layers_.size() - 1);
        continue;
      }
      open(std::get<Layer<T>>(std::move(request)));
      const std::size_t top = layers_.size() - 1;
      const LayerPlace place = place_of(top, context, base_rows(context));
      if (auto flow = after_layer(top, layers_[top].component->start(place.inner.context(context)))) {
        result = std::move(*flow);
      }
    }
    sync();
    return result ? std::move(*result) : Flow<T>(Continue{});
  }

  Flow<T> start(const Context& context) override {
    Flow<T> flow = base_->start(context);
    if (flow.index() == 4) handed_ = Target{Target::Kind::Base, 0};
    if (finishing(flow)) return flow;
    if (!layers_.empty()) {
      const std::size_t rows = base_rows(context);
      for (std::size_t i = 0; i < layers_.size();) {
        const std::size_t before = layers_.size();
        const LayerPlace place = place_of(i, context, rows);
        auto after = after_layer(i, layers_[i].component->start(place.inner.context(context)));
        if (after && (after->index() == 1 || after->index() == 4)) return std::move(*after);
        if (layers_.size() == before) ++i;
      }
    }
    return apply(context);
  }

  Flow<T> handle(const event::Event& event, const Context& context) override {
    Flow<T> applied = apply(context);
    if (finishing(applied)) return applied;
    Flow<T> result = layers_.empty() ? handle_base(event, context) : handle_layers(event, context);
    sync();
    if (!finishing(result)) {
      Flow<T> opened = apply(context);
      if (finishing(opened)) result = std::move(opened);
    }
    return result;
  }

  View render(const Context& context) override {
    View base = base_->render(context);
    if (layers_.empty()) return base;
    const std::size_t rows = base.lines.size();
    View out;
    out.lines = std::move(base.lines);
    for (std::size_t i = 0; i < layers_.size(); ++i) {
      const Layer<T>& layer = layers_[i];
      const LayerPlace place = place_of(i, context, rows);
      View view = layer.component->render(place.inner.context(context));
      vorn::Lines block;
      block.reserve(place.inner.height);
      for (std::size_t r = 0; r < place.inner.height; ++r) {
        block.push_back(r < view.lines.size() ? kit::pad(view.lines[r], place.inner.width)
                                              : kit::pad(vorn::Line{}, place.inner.width));
      }
      if (layer.border && place.inner != place.outer) {
        // The border shows at most its width of the title: only that is kept.
        std::optional<std::string> title;
        if (layer.title) title = std::string(detail::visible_prefix(kit::shown(*layer.title), place.inner.width));
        block = kit::frame(block, place.inner.width, title, frame_style_);
      }
      kit::place(out.lines, place.outer.x, place.outer.y, block,
                 layer.backdrop ? std::optional<vorn::Style>(backdrop_style_) : std::nullopt);
      out.cursor.reset();
      if (view.cursor && view.cursor->first < place.inner.height &&
          view.cursor->second < std::max<std::size_t>(1, place.inner.width)) {
        out.cursor = std::make_pair(view.cursor->first + place.inner.y, view.cursor->second + place.inner.x);
      }
    }
    return out;
  }

  std::optional<Duration> tick() override {
    std::optional<Duration> best = base_->tick();
    for (Layer<T>& layer : layers_) best = detail::earlier(best, layer.component->tick());
    return best;
  }
  bool mouse() const override {
    if (with_mouse_ || base_->mouse()) return true;
    for (const Layer<T>& layer : layers_) {
      if (layer.component->mouse()) return true;
    }
    return false;
  }
  keymap::Keymap keymap() const override {
    const Component<T>* shown = layers_.empty() ? base_.get() : layers_.back().component.get();
    return keymap_with(shown, bindings_.keymap);
  }
  bool focusable() const override { return !layers_.empty() || base_->focusable(); }
  // With a layer open the focus stays inside the top layer, wrapping there.
  bool focus_step(bool forward) override {
    if (layers_.empty()) return base_->focus_step(forward);
    Component<T>& top = *layers_.back().component;
    if (!top.focus_step(forward)) (void)top.focus_enter(forward);
    return true;
  }
  bool focus_enter(bool forward) override {
    if (layers_.empty()) return base_->focus_enter(forward);
    (void)layers_.back().component->focus_enter(forward);
    return true;
  }
  std::optional<T> default_value() const override { return base_->default_value(); }
  component::Prompted<T> prompt(policy::LineIo& io) override { return base_->prompt(io); }

 private:
  // Where a press landed or which part asked for a hand-off. A layer index
  // that is not open (or NOWHERE) matches no layer.
  struct Target {
    enum class Kind : std::uint8_t { None, Base, Layer };
    Kind kind = Kind::None;
    std::size_t index = 0;
    bool is_layer(std::size_t i) const { return kind == Kind::Layer && index == i; }
  };
  static constexpr std::size_t NOWHERE = static_cast<std::size_t>(-1);

  static bool holds(const Rect& r, std::size_t column, std::size_t row) {
    return column >= r.x && column - r.x < r.width && row >= r.y && row - r.y < r.height;
  }

  std::size_t base_rows(const Context& context) { return base_->render(context).lines.size(); }
  LayerPlace place_of(std::size_t index, const Context& context, std::size_t rows) const {
    const Layer<T>& layer = layers_[index];
    return place_layer(layer.placement, layer.border, context.width, context.height, rows);
  }
  void remove(std::size_t index) {
    layers_.erase(layers_.begin() + static_cast<std::ptrdiff_t>(index));
    sync();
  }
  void sync() { queue_->depth = layers_.size(); }

  Flow<T> from_base(const event::Event& event, const Context& context) {
    Flow<T> flow = base_->handle(event, context);
    if (flow.index() == 4) handed_ = Target{Target::Kind::Base, 0};
    return flow;
  }

  Flow<T> handle_base(const event::Event& event, const Context& context) {
    const auto* key = std::get_if<event::Key>(&event);
    if (key != nullptr) {
      if (const auto action = bindings_.action(*key, true)) {
        if (auto flow = bindings_.run(*action)) return std::move(*flow);
      }
    }
    Flow<T> flow = Ignored{};
    if (std::holds_alternative<event::Returned>(event)) {
      handed_ = Target{};
      flow = from_base(event, context);
    } else if (const auto* mouse = std::get_if<event::Mouse>(&event)) {
      // A press that landed on a layer (now closed) keeps its drag and
      // release from the base.
      const bool on_layer = pressed_.kind == Target::Kind::Layer;
      if (mouse->kind == event::MouseKind::Release) pressed_ = Target{};
      if (!base_->mouse()) return Ignored{};
      switch (mouse->kind) {
        case event::MouseKind::Press: pressed_ = Target{Target::Kind::Base, 0}; break;
        case event::MouseKind::Release:
        case event::MouseKind::Drag:
          if (on_layer) return Continue{};
          break;
        default: break;
      }
      flow = from_base(event, context);
    } else {
      flow = from_base(event, context);
    }
    if (!ignored(flow) || key == nullptr) return flow;
    const std::optional<std::string> action = bindings_.action(*key, false);
    if (!action || *action == "dismiss" || *action == "focus-next" || *action == "focus-previous") return Ignored{};
    if (auto handled = bindings_.run(*action)) return std::move(*handled);
    return Ignored{};
  }

  Flow<T> handle_layers(const event::Event& event, const Context& context) {
    const std::size_t rows = base_rows(context);
    if (std::holds_alternative<event::Resize>(event) || std::holds_alternative<event::Tick>(event)) {
      const bool tick = std::holds_alternative<event::Tick>(event);
      if (!tick || base_->tick()) {
        Flow<T> flow = from_base(event, context);
        if (finishing(flow)) return flow;
      }
      for (std::size_t i = 0; i < layers_.size();) {
        const std::size_t before = layers_.size();
        if (tick && !layers_[i].component->tick()) {
          ++i;
          continue;
        }
        const LayerPlace place = place_of(i, context, rows);
        auto after = after_layer(i, layers_[i].component->handle(event, place.inner.context(context)));
        if (after && after->index() != 0 && after->index() != 3) return std::move(*after);
        if (layers_.size() == before) ++i;
      }
      return Continue{};
    }
    if (std::holds_alternative<event::Returned>(event)) {
      const Target handed = std::exchange(handed_, Target{});
      if (handed.kind == Target::Kind::Base) return from_base(event, context);
      if (handed.kind == Target::Kind::Layer && handed.index < layers_.size()) {
        const LayerPlace place = place_of(handed.index, context, rows);
        auto after = after_layer(handed.index,
                                 layers_[handed.index].component->handle(event, place.inner.context(context)));
        return after ? std::move(*after) : Flow<T>(Continue{});
      }
      return Continue{};
    }
    const std::size_t top = layers_.size() - 1;
    const LayerPlace place = place_of(top, context, rows);
    if (const auto* mouse = std::get_if<event::Mouse>(&event)) return layer_mouse(*mouse, context, top, place);
    Flow<T> flow = layers_[top].component->handle(event, place.inner.context(context));
    const bool unused = ignored(flow);
    if (auto after = after_layer(top, std::move(flow))) return std::move(*after);
    const auto* key = std::get_if<event::Key>(&event);
    if (!unused || key == nullptr) return Continue{};
    const std::optional<std::string> action = bindings_.action(*key, false);
    if (!action) return Continue{};
    if (*action == "dismiss") {
      if (layers_[top].dismissable) remove(top);
    } else if (*action == "focus-next" || *action == "focus-previous") {
      const bool forward = *action == "focus-next";
      Component<T>& shown = *layers_[top].component;
      if (!shown.focus_step(forward)) (void)shown.focus_enter(forward);
    }
    return Continue{};
  }

  Flow<T> layer_mouse(const event::Mouse& mouse, const Context& context, std::size_t top, const LayerPlace& place) {
    using event::MouseKind;
    const bool inside = holds(place.outer, mouse.column, mouse.row);
    const bool pressed_here = pressed_.is_layer(top);
    bool on_top = inside;
    switch (mouse.kind) {
      case MouseKind::Press: pressed_ = Target{Target::Kind::Layer, inside ? top : NOWHERE}; break;
      case MouseKind::Release:
        on_top = inside || pressed_here;
        pressed_ = Target{};
        break;
      case MouseKind::Drag: on_top = inside || pressed_here; break;
      default: break;
    }
    if (!on_top) {
      if (mouse.is_click() && layers_[top].kind == LayerKind::Popover) remove(top);
      return Continue{};
    }
    Component<T>& shown = *layers_[top].component;
    const bool within = holds(place.inner, mouse.column, mouse.row);
    const bool captured = mouse.kind != MouseKind::Press && pressed_here;
    if (!shown.mouse() || !(within || captured)) return Continue{};
    auto after = after_layer(top, shown.handle(event::Event(detail::relative(mouse, place.inner)),
                                               place.inner.context(context)));
    return after ? std::move(*after) : Flow<T>(Continue{});
  }

  std::unique_ptr<Component<T>> base_;
  std::vector<Layer<T>> layers_;
  Bindings<T> bindings_;
  vorn::Style backdrop_style_;
  vorn::Style frame_style_;
  Target pressed_;
  Target handed_;
  std::shared_ptr<LayerQueue<T>> queue_;
  bool with_mouse_ = false;
};

}  // namespace vorn_interact::compose
