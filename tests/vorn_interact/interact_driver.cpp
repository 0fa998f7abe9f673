// A small interactive program for checking the session in a real terminal:
// it draws the names of the keys, clicks and pastes it receives, one per line,
// until q is pressed, then prints them all once more on standard output.
#include <cstdio>
#include <string>
#include <vector>

#include "vorn/segment.h"
#include "vorn_interact/event_loop.h"

namespace {

using namespace vorn_interact;

class Echo final : public component::Component<std::string> {
 public:
  component::Flow<std::string> handle(const event::Event& e, const component::Context&) override {
    if (const auto* key = std::get_if<event::Key>(&e)) {
      if (*key == event::Key::chr(U'q')) {
        std::string all;
        for (const std::string& name : names_) all += name + " ";
        return component::Done<std::string>{all};
      }
      names_.push_back(key->to_string());
    } else if (const auto* m = std::get_if<event::Mouse>(&e)) {
      if (m->is_click()) names_.push_back("click@" + std::to_string(m->column) + "," + std::to_string(m->row));
    } else if (const auto* p = std::get_if<event::Paste>(&e)) {
      names_.push_back("paste:" + p->text);
    }
    return component::Continue{};
  }
  component::View render(const component::Context& context) override {
    component::View view;
    view.lines.push_back({vorn::Segment("received (q quits):")});
    const std::size_t room = context.height > 2 ? context.height - 2 : 1;
    const std::size_t from = names_.size() > room ? names_.size() - room : 0;
    for (std::size_t i = from; i < names_.size(); ++i) view.lines.push_back({vorn::Segment("  " + names_[i])});
    return view;
  }
  bool mouse() const override { return true; }

 private:
  std::vector<std::string> names_;
};

}  // namespace

int main() {
  Echo echo;
  event_loop::RunOptions options;
  options.interactive = policy::Interactive::On;
  options.session.paste = true;
  options.fallback = event_loop::Fallback::Error;
  const auto outcome = event_loop::run_drawing(echo, options);
  if (!outcome.ok()) {
    std::fprintf(stderr, "interact_driver: %s\n", outcome.error().text().c_str());
    return 1;
  }
  std::printf("%s: %s\n", std::string(outcome.value().kind_name()).c_str(), outcome.value().value.value_or("").c_str());
  return 0;
}
