#pragma once
// vorn_interact::components::input: the one-line text prompt.
//
// An Input is a question and an editable line with shell-like keys, an
// optional placeholder, default, help line and mask, a history recalled with
// Up and Down, a validator that refuses an answer with a message, and
// suggestions ranked by the fuzzy matcher as the user types. Suggestions come
// from a fixed list or from a source run on one worker thread per input: each
// request is numbered and only the answer to the newest one is shown, while
// the visible list is narrowed locally at every keystroke.
//
// A masked input is a secret: it shows no suggestions, never asks its source
// and recalls no history, so the text reaches no ranking, drawing of matches
// or other thread. A source whose worker cannot be reached is given up: the
// pending mark goes and the fixed list is filtered locally.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/result.h"
#include "vorn/segment.h"
#include "vorn_interact/channel.h"
#include "vorn_interact/component.h"
#include "vorn_interact/components/names.h"
#include "vorn_interact/components/theme.h"
#include "vorn_interact/keymap.h"
#include "vorn_interact/kit.h"

namespace vorn_interact::components::input {

struct Suggestion {
  std::string value;
  std::optional<std::string> description;
  bool operator==(const Suggestion&) const = default;
};
using Suggestions = std::vector<Suggestion>;

// Called on the worker thread with the query; must be safe to call there.
using Source = std::function<Suggestions(const std::string& query)>;
// A message refuses the answer.
using Validator = std::function<std::optional<std::string>(const std::string& answer)>;

struct Shown {
  Suggestion suggestion;
  std::vector<std::size_t> positions;
};

// Context "input": submit, cancel, complete, up, down, left, right, home, end,
// delete-to-start, delete-word, backspace, delete.
keymap::Keymap input_keymap();

class Input final : public component::Component<std::string> {
 public:
  explicit Input(std::string_view prompt);
  ~Input() override;
  Input(Input&&) noexcept;
  Input& operator=(Input&&) noexcept;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Builders.
  Input& with_suggestions(Suggestions list) &;
  Input&& with_suggestions(Suggestions list) && { return std::move(with_suggestions(std::move(list))); }
  Input& with_history(std::vector<std::string> entries) &;
  Input&& with_history(std::vector<std::string> entries) && { return std::move(with_history(std::move(entries))); }
  Input& validate(Validator check) &;
  Input&& validate(Validator check) && { return std::move(validate(std::move(check))); }
  // At least 1.
  Input& with_limit(std::size_t n) &;
  Input&& with_limit(std::size_t n) && { return std::move(with_limit(n)); }
  // The initial text (line breaks become spaces, other controls dropped),
  // the cursor after it.
  Input& value(std::string_view text) &;
  Input&& value(std::string_view text) && { return std::move(value(text)); }
  Input& with_placeholder(std::string text) &;
  Input&& with_placeholder(std::string text) && { return std::move(with_placeholder(std::move(text))); }
  Input& with_default(std::string text) &;
  Input&& with_default(std::string text) && { return std::move(with_default(std::move(text))); }
  Input& with_help(std::string text) &;
  Input&& with_help(std::string text) && { return std::move(with_help(std::move(text))); }
  // Makes the input a secret: suggestions, source and history are dropped.
  Input& with_mask(char32_t c) &;
  Input&& with_mask(char32_t c) && { return std::move(with_mask(c)); }
  // Ignored on a masked input. The source is first asked when the run starts.
  Input& with_source(Source fn) &;
  Input&& with_source(Source fn) && { return std::move(with_source(std::move(fn))); }

  // What the form uses.
  struct Field {
    vorn::Line line;
    std::size_t cursor = 0;
  };
  // The field alone for `width` cells and its cursor column.
  Field field(std::size_t width) const;
  // One line per shown suggestion, each starting with `prefix`.
  vorn::Lines suggestion_rows(std::size_t width, std::string_view prefix) const;
  void accept_selected();
  // The answer a submit would give, or the validator's refusal.
  vorn::Result<std::string, std::string> resolve() const;
  // The action `key` triggers, looked up again without modifiers for a
  // modified non-character key that nothing binds.
  std::optional<std::string> action_for(const event::Key& key) const;
  // Whether a suggestion source is in use (the worker may be asked).
  bool has_source() const { return source != nullptr && !mask; }

  component::Flow<std::string> handle(const event::Event& e, const component::Context& context) override;
  component::Flow<std::string> start(const component::Context& context) override;
  component::View render(const component::Context& context) override;
  std::optional<component::Duration> tick() override;
  keymap::Keymap keymap() const override { return keymap_; }
  std::optional<std::string> default_value() const override { return default_; }
  component::Prompted<std::string> prompt(policy::LineIo& io) override;

  std::string prompt_;
  kit::TextBuffer buffer;
  keymap::Keymap keymap_ = input_keymap();
  Theme theme = Theme::default_theme();
  std::optional<std::string> placeholder;
  std::optional<std::string> default_;
  std::optional<std::string> help;
  std::optional<char32_t> mask;
  Validator validator;
  std::vector<std::string> history;
  Suggestions suggestions;
  std::shared_ptr<const Source> source;
  std::size_t limit = 5;
  std::vector<Shown> shown;
  std::optional<std::size_t> selected;
  std::optional<std::string> error;
  std::size_t recall_position = 0;
  std::optional<std::string> saved;
  Answer answer;
  std::uint64_t counter = 0;
  bool pending = false;
  // Starts the suggestion worker's job; false when it cannot be started. None
  // runs it on a detached thread.
  std::function<bool(std::function<void()>)> launch;

  using Request = std::pair<std::uint64_t, std::string>;
  using Reply = std::pair<std::uint64_t, Suggestions>;

 private:
  void refresh();
  void show(const Suggestions& candidates);
  void accept(std::size_t index);
  void recall(bool older);
  void changed();
  void give_up_source();
  component::Flow<std::string> submit();
  component::Flow<std::string> key(const event::Key& key);

  // The worker's ends: requests go out, replies come back.
  std::optional<channel::Sender<Request>> requests_;
  std::unique_ptr<std::pair<channel::Sender<Reply>, channel::Receiver<Reply>>> replies_;
  bool started_ = false;
};

}  // namespace vorn_interact::components::input
