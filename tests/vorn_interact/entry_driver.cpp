// The text entry components for checking them in a real terminal: the first
// argument names one (textarea, input, confirm, form or color); the answer
// (or how the run ended) is printed on standard output.
#include <cstdio>
#include <string>
#include <string_view>
#include <variant>

#include "vorn_interact/components/color_picker.h"
#include "vorn_interact/components/confirm.h"
#include "vorn_interact/components/form.h"
#include "vorn_interact/components/input.h"
#include "vorn_interact/components/text_area.h"
#include "vorn_interact/event_loop.h"

namespace {

using namespace vorn_interact;

// Shared by all the entries, so they run under the same conditions whichever one is named.
event_loop::RunOptions interactive() {
  event_loop::RunOptions options;
  options.interactive = policy::Interactive::On;
  options.session.paste = true;
  options.fallback = event_loop::Fallback::Error;
  return options;
}

// The text is passed apart from the outcome because answers differ in type: the form gives named
// values, the others a string. On an error the text is dropped, the message goes to standard error
// and the exit code is 1.
template <typename T>
int report(const vorn::Result<event_loop::Outcome<T>, event_loop::Error>& outcome, std::string text) {
  if (!outcome.ok()) {
    std::fprintf(stderr, "entry_driver: %s\n", outcome.error().text().c_str());
    return 1;
  }
  std::printf("%s: %s\n", std::string(outcome.value().kind_name()).c_str(), text.c_str());
  return 0;
}

// Works for components whose answer can be read character by character. When the run fails or ends
// without an answer, text stays empty and report still tells how it ended.
template <typename C>
int run_text(C& component) {
  const auto outcome = event_loop::run_drawing(component, interactive());
  std::string text;
  if (outcome.ok() && outcome.value().value) {
    // A line break is printed as a backslash and an n, which keeps the report on one line. Other
    // bytes are copied one by one, so multi-byte UTF-8 characters come out whole.
    for (char c : *outcome.value().value) text += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  return report(outcome, text);
}

}  // namespace

int main(int argc, char** argv) {
  // No argument means input, and a name that matches none of the branches below ends up there too.
  const std::string_view which = argc > 1 ? argv[1] : "input";
  if (which == "textarea") {
    components::textarea::TextArea area("Notes");
    area.with_height(3).with_line_numbers(true).with_placeholder("write here");
    return run_text(area);
  }
  if (which == "confirm") {
    components::confirm::Confirm dialog("Delete the file?");
    dialog.warning("this cannot be undone");
    return run_text(dialog);
  }
  if (which == "color") {
    components::color::ColorPicker picker("Colour");
    picker.with_height(4);
    return run_text(picker);
  }
  if (which == "form") {
    components::form::Form form("Sign up");
    form.input("name", components::input::Input("Name"));
    // Adding a choice can fail, unlike the other two fields, so it is checked before the form is
    // run.
    if (!form.choice("plan", "Plan", {"free", "team"}).ok()) return 1;
    form.toggle("news", "Newsletter", false);
    const auto outcome = event_loop::run_drawing(form, interactive());
    std::string text;
    if (outcome.ok() && outcome.value().value) {
      // Writes pairs in the order of the answer, such as "name=Ann plan=team news=true ", with a
      // space after each one.
      for (const auto& [name, value] : *outcome.value().value) {
        text += name + "=";
        if (const auto* s = std::get_if<std::string>(&value)) {
          text += *s;
        } else {
          // A value that is not a string has to be a bool, as std::get throws for any other
          // alternative.
          text += std::get<bool>(value) ? "true" : "false";
        }
        text += " ";
      }
    }
    return report(outcome, text);
  }
  components::input::Input in("Fruit");
  // The second part of a suggestion is an optional note shown beside it. Typing "ap" offers apple
  // and apricot but not banana.
  in.with_suggestions({{"apple", std::nullopt}, {"apricot", std::string("stone fruit")}, {"banana", std::nullopt}});
  return run_text(in);
}
