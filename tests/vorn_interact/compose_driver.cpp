// A composition for checking the containers in a real terminal: tabs over a
// split of two panes and a note, with a help dialog on "?" over them. The
// right pane names the keys and clicks it receives; q answers with them, and
// the outcome is written to the file named by the first argument (or standard
// output).
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "vorn/segment.h"
#include "vorn_interact/compose/layers.h"
#include "vorn_interact/compose/split.h"
#include "vorn_interact/compose/tabs.h"
#include "vorn_interact/event_loop.h"

namespace {

using namespace vorn_interact;
using Out = std::string;

// Keeps one name for each recorded key or click in arrival order and shows them below a "keys:"
// line. The list is never cleared, so the answer to q covers the whole run.
class Recorder final : public component::Component<Out> {
 public:
  component::Flow<Out> handle(const event::Event& e, const component::Context&) override {
    if (const auto* key = std::get_if<event::Key>(&e)) {
      if (*key == event::Key::chr(U'q')) {
        // Each name is followed by a space, so the names x and y give "x y " and an empty list
        // gives an empty answer.
        std::string all;
        for (const std::string& name : names_) all += name + " ";
        return component::Done<Out>{all};
      }
      // These keys are handed back as Ignored and never enter names_, which leaves the containers
      // around the pane free to act on them, such as the help layer bound to "?".
      if (key->code == event::KeyCode::Tab || key->code == event::KeyCode::BackTab || *key == event::Key::chr(U'?')) {
        return component::Ignored{};
      }
      names_.push_back(key->to_string());
    } else if (const auto* m = std::get_if<event::Mouse>(&e)) {
      // The column comes first, so a click at column 4, row 2 is kept as click@4,2. Other mouse
      // events add nothing, yet still return Continue.
      if (m->is_click()) names_.push_back("click@" + std::to_string(m->column) + "," + std::to_string(m->row));
    }
    return component::Continue{};
  }
  component::View render(const component::Context&) override {
    component::View view;
    view.lines.push_back({vorn::Segment("keys:")});
    for (const std::string& name : names_) view.lines.push_back({vorn::Segment(name)});
    return view;
  }
  bool mouse() const override { return true; }

 private:
  std::vector<std::string> names_;
};

}  // namespace

int main(int argc, char** argv) {
  auto split = std::make_unique<compose::Split<Out>>(std::make_unique<compose::Label<Out>>("left pane"),
                                                     std::make_unique<Recorder>());
  // Set before the move into the tabs below, after which this pointer is null.
  split->set_mouse(true);
  auto tabs = std::make_unique<compose::Tabs<Out>>();
  tabs->push("Split", std::move(split)).push("Notes", std::make_unique<compose::Label<Out>>("a note"));
  tabs->set_mouse(true);
  compose::Layers<Out> layers(std::move(tabs));
  layers.open_on("help", keymap::keys("?"), "show help", []() -> vorn::Result<compose::Layer<Out>, std::string> {
    compose::Layer<Out> layer = compose::Layer<Out>::modal(std::make_unique<compose::Label<Out>>("escape closes"));
    layer.placement = compose::Centred{24, 5};
    layer.title = "Help";
    return layer;
  });

  event_loop::RunOptions options;
  options.interactive = policy::Interactive::On;
  options.session.alternate_screen = true;
  options.fallback = event_loop::Fallback::Error;
  const auto outcome = event_loop::run_drawing(layers, options);
  if (!outcome.ok()) {
    std::fprintf(stderr, "compose_driver: %s\n", outcome.error().text().c_str());
    return 1;
  }
  // Opened only once the run has succeeded, because "w" empties an existing file; a failed run
  // leaves the earlier contents alone.
  FILE* out = argc > 1 ? std::fopen(argv[1], "w") : stdout;
  if (out == nullptr) {
    std::fprintf(stderr, "compose_driver: cannot write %s\n", argv[1]);
    return 1;
  }
  // The kind name is copied into a std::string because %s needs a terminated string. An outcome
  // without an answer prints its kind followed by empty text.
  std::fprintf(out, "%s: %s\n", std::string(outcome.value().kind_name()).c_str(),
               outcome.value().value.value_or("").c_str());
  if (out != stdout) std::fclose(out);
  return 0;
}
