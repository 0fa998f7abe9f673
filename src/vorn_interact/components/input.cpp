/*
 * Edits one line of text and turns it into a validated answer, with history recall and ranked
 * suggestions along the way. Key and paste events change the buffer and then go through refresh(),
 * which ranks the fixed list or sends a numbered query to a worker thread; tick events collect the
 * worker's reply and rank it in turn. The worker shares no fields with the input: two channels
 * carry queries out and suggestions back, so the widget's state stays on the caller's thread. A
 * run has to pass through start() before the source is asked. The line-based prompt() is a
 * separate path that reads a whole line and uses neither the buffer nor the suggestions.
 */
#include "vorn_interact/components/input.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "vorn/cells.h"
#include "vorn/threads.h"
#include "vorn/utf8.h"
#include "vorn_interact/fuzzy.h"

namespace vorn_interact::components::input {

using component::Flow;

keymap::Keymap input_keymap() {
  using keymap::keys;
  // The first argument of each binding is the name key() compares against, so renaming one here
  // without changing it there leaves the key without effect.
  return keymap::Keymap("input")
      .bind("submit", keys("enter"), "submit")
      .bind("cancel", keys("escape"), "cancel")
      .bind("complete", keys("tab"), "accept a suggestion")
      .bind("up", keys("up"), "previous suggestion or answer")
      .bind("down", keys("down"), "next suggestion or answer")
      .bind("left", keys("left"), "move left")
      .bind("right", keys("right"), "move right")
      .bind("home", keys("home ctrl+a"), "go to the start")
      .bind("end", keys("end ctrl+e"), "go to the end")
      .bind("delete-to-start", keys("ctrl+u"), "delete to the start")
      .bind("delete-word", keys("ctrl+w"), "delete a word")
      .bind("backspace", keys("backspace"), "delete back")
      .bind("delete", keys("delete"), "delete forward");
}

namespace {

using Request = Input::Request;
using Reply = Input::Reply;

// Waits for the next request; none once every sender is gone.
std::optional<Request> next_request(channel::Receiver<Request>& requests) {
  for (;;) {
    // The hour is no deadline: a timeout matches neither test below and the loop waits again.
    auto got = requests.receive_for(std::chrono::hours(1));
    if (auto* request = std::get_if<Request>(&got)) return std::move(*request);
    if (std::holds_alternative<channel::Disconnected>(got)) return std::nullopt;
  }
}

// Body of the worker. It returns when the request side is closed or when a reply can no longer be
// delivered, which is how the detached thread comes to an end.
void serve(channel::Receiver<Request>& requests, const channel::Sender<Reply>& replies,
           const std::shared_ptr<const Source>& source) {
  while (auto request = next_request(requests)) {
    // Only the newest of the queries that queued up is answered.
    for (;;) {
      auto more = requests.try_receive();
      auto* newer = std::get_if<Request>(&more);
      if (newer == nullptr) break;
      request = std::move(*newer);
    }
    Suggestions found;
    try {
      found = (*source)(request->second);
    } catch (...) {
      // A source that fails offers nothing for this query.
      found.clear();
    }
    // A failed query is answered too, with an empty list under its own number, so the input stops
    // waiting for it.
    if (!replies.send(Reply{request->first, std::move(found)})) return;
  }
}

}  // namespace

Input::Input(std::string_view prompt) : prompt_(prompt) {
  // The reply channel lives as long as the input, while the request channel is opened by refresh()
  // at the first query. The sender kept here is the one copied into the worker's job.
  auto [sender, receiver] = channel::open<Reply>();
  replies_ = std::make_unique<std::pair<channel::Sender<Reply>, channel::Receiver<Reply>>>(std::move(sender),
                                                                                            std::move(receiver));
}

Input::~Input() = default;
Input::Input(Input&&) noexcept = default;
Input& Input::operator=(Input&&) noexcept = default;

Input& Input::with_suggestions(Suggestions list) & {
  suggestions = std::move(list);
  refresh();
  return *this;
}

Input& Input::with_history(std::vector<std::string> entries) & {
  history = std::move(entries);
  return *this;
}

Input& Input::validate(Validator check) & {
  validator = std::move(check);
  return *this;
}

Input& Input::with_limit(std::size_t n) & {
  // With a limit of 0, show() would stop before its first entry and never list anything.
  limit = std::max<std::size_t>(n, 1);
  return *this;
}

Input& Input::value(std::string_view text) & {
  buffer.text.clear();
  buffer.cursor = 0;
  buffer.insert(kit::pasted(text, " "));
  buffer.end();
  refresh();
  return *this;
}

Input& Input::with_placeholder(std::string text) & {
  placeholder = std::move(text);
  return *this;
}

Input& Input::with_default(std::string text) & {
  default_ = std::move(text);
  return *this;
}

Input& Input::with_help(std::string text) & {
  help = std::move(text);
  return *this;
}

// Clears what earlier builders set up for suggestions, so the order of the calls does not matter:
// a source given later is refused by with_source(), and a list given later is stored but not
// shown. The history entries stay in place, but recall() does not read them while a mask is set.
Input& Input::with_mask(char32_t c) & {
  mask = c;
  suggestions.clear();
  shown.clear();
  selected.reset();
  source.reset();
  pending = false;
  saved.reset();
  return *this;
}

Input& Input::with_source(Source fn) & {
  if (!mask && fn) source = std::make_shared<const Source>(std::move(fn));
  return *this;
}

// Dropping the sender closes the request channel, which lets a worker still waiting on it finish.
// With the source gone, later calls of refresh() take the fixed-list path.
void Input::give_up_source() {
  source.reset();
  requests_.reset();
  pending = false;
  show(suggestions);
}

void Input::refresh() {
  // The selection is an index into `shown`, which is about to be rebuilt, so it would point at
  // another row.
  selected.reset();
  if (mask) {
    shown.clear();
    return;
  }
  if (!source) {
    show(suggestions);
    return;
  }
  // Builders only narrow the list: the source is first asked when the run
  // starts, with the input fully configured.
  if (!started_) {
    // Copied out first, because show() clears `shown` before it reads its candidates.
    Suggestions current;
    for (const Shown& s : shown) current.push_back(s.suggestion);
    show(current);
    return;
  }
  // Raised before sending, so replies to earlier queries stop matching at once: when query 5 goes
  // out, a late reply numbered 4 is dropped in handle().
  ++counter;
  pending = true;
  if (!requests_) {
    auto [sender, receiver] = channel::open<Request>();
    auto inbox = std::make_shared<channel::Receiver<Request>>(std::move(receiver));
    // The job captures no `this`, only shared or copied parts, so the input may be moved or
    // destroyed while the worker runs. The receiver sits in a shared_ptr because std::function
    // needs a copyable callable.
    std::function<void()> job = [inbox, replies = replies_->first, source = source] { serve(*inbox, replies, source); };
    // Leaves the job as the sole owner of the receiver. Once the job is gone the channel is
    // closed, and the send below can report it.
    inbox.reset();
    bool launched = false;
    if (launch) {
      launched = launch(std::move(job));
    } else {
      try {
        vorn::start_thread(std::move(job)).detach();
        launched = true;
      } catch (const std::exception&) {
        launched = false;
      }
    }
    if (!launched) {
      give_up_source();
      return;
    }
    requests_.emplace(std::move(sender));
  }
  // A refused send means the worker's end is gone, so waiting for a reply would never finish.
  if (!requests_->send(Request{counter, buffer.text})) {
    give_up_source();
    return;
  }
  // Until the reply comes, the rows of the previous query are ranked against the new text. This
  // can only remove or reorder rows; those that a shorter text would bring back appear with the
  // reply.
  Suggestions current;
  current.reserve(shown.size());
  for (const Shown& s : shown) current.push_back(s.suggestion);
  show(current);
}

void Input::show(const Suggestions& candidates) {
  shown.clear();
  // Nothing to rank: the matcher is not asked to read a long text for it.
  if (buffer.text.empty() || mask || candidates.empty()) return;
  const fuzzy::Ranked ranked =
      fuzzy::rank(buffer.text, candidates, [](const Suggestion& s) { return std::string_view(s.value); });
  for (const auto& [index, match] : ranked) {
    if (shown.size() >= limit) break;
    // Offering the text already typed would be pointless. The skip comes before the row is added,
    // so with a limit of 5 and an exact match ranked first, five other rows can still be shown.
    if (candidates[index].value == buffer.text) continue;
    shown.push_back(Shown{candidates[index], match.positions});
  }
}

void Input::changed() {
  error.reset();
  saved.reset();
  refresh();
}

// Replaces the whole line with the suggestion and ranks again, which also drops the selection. An
// index past the end is ignored.
void Input::accept(std::size_t index) {
  if (index >= shown.size()) return;
  const std::string value = shown[index].suggestion.value;
  buffer.text.clear();
  buffer.cursor = 0;
  buffer.insert(kit::pasted(value, " "));
  buffer.end();
  error.reset();
  saved.reset();
  refresh();
}

void Input::accept_selected() {
  if (selected) accept(*selected);
}

// Walks the history while `saved` holds the unfinished line; an empty `saved` means no walk is
// under way. With entries a, b, c, the first Up saves the line and shows c, the next shows b, Down
// returns to c, and one more Down restores the saved line. Up on the oldest entry stays there.
void Input::recall(bool older) {
  if (history.empty() || mask) return;
  if (!saved) {
    if (!older) return;
    saved = buffer.text;
    recall_position = history.size() - 1;
  } else if (older) {
    if (recall_position > 0) --recall_position;
  } else if (recall_position + 1 < history.size()) {
    ++recall_position;
  } else {
    buffer.text = *saved;
    buffer.end();
    saved.reset();
    error.reset();
    return;
  }
  // refresh() is deliberately not called: key() sends Up and Down here only while no suggestions
  // are shown, and a refilled list would take over the arrows in the middle of the walk.
  buffer.text.clear();
  buffer.cursor = 0;
  buffer.insert(kit::pasted(history[recall_position], " "));
  buffer.end();
  error.reset();
}

vorn::Result<std::string, std::string> Input::resolve() const {
  std::string answer_text = buffer.text;
  // The default stands in for an empty line before validation, so it can be refused like typed
  // text. The buffer itself is left as it is.
  if (answer_text.empty() && default_) answer_text = *default_;
  if (validator) {
    if (auto message = validator(answer_text)) return vorn::err(std::move(*message));
  }
  return answer_text;
}

Flow<std::string> Input::submit() {
  // A highlighted suggestion becomes the answer in place of the typed text. If the validator then
  // refuses it, it stays in the buffer for editing.
  if (selected && *selected < shown.size()) accept(*selected);
  auto resolved = resolve();
  if (!resolved.ok()) {
    error = std::move(resolved).error();
    return component::Continue{};
  }
  std::string text = std::move(resolved).value();
  answer = Answered{text};
  return component::Done<std::string>{std::move(text)};
}

std::optional<std::string> Input::action_for(const event::Key& key) const {
  if (auto action = keymap_.action(key)) return action;
  // Character keys are left out, since an unbound ctrl+x must not turn into a plain x. Other keys
  // fall back, so shift+enter acts as enter unless it has a binding of its own.
  if (key.code != event::KeyCode::Char && (key.ctrl || key.alt || key.shift)) {
    event::Key plain = key;
    plain.ctrl = plain.alt = plain.shift = false;
    return keymap_.action(plain);
  }
  return std::nullopt;
}

Flow<std::string> Input::key(const event::Key& key) {
  const std::optional<std::string> action = action_for(key);
  const std::string name = action.value_or("");
  if (name == "up" || name == "down") {
    const bool up = name == "up";
    if (shown.empty()) {
      recall(up);
    } else if (up) {
      // Wraps around, and no selection counts as being past the edge: with three rows, Up goes
      // from none or 0 to 2, and Down goes from none or 2 to 0.
      selected = !selected || *selected == 0 ? shown.size() - 1 : *selected - 1;
    } else {
      selected = !selected || *selected + 1 >= shown.size() ? 0 : *selected + 1;
    }
    return component::Continue{};
  }
  if (name == "left") {
    buffer.left();
    return component::Continue{};
  }
  if (name == "right") {
    buffer.right();
    return component::Continue{};
  }
  if (name == "end") {
    buffer.end();
    return component::Continue{};
  }
  if (name == "home") {
    buffer.cursor = 0;
    return component::Continue{};
  }
  if (name == "backspace" || name == "delete") {
    // A key that removed nothing keeps the error message and the history walk, and sends no query.
    if (name == "backspace" ? buffer.backspace() : buffer.del()) changed();
    return component::Continue{};
  }
  if (name == "delete-word" || name == "delete-to-start") {
    if (name == "delete-word") {
      buffer.delete_word();
    } else {
      buffer.delete_to_start();
    }
    changed();
    return component::Continue{};
  }
  if (name == "complete") {
    // Without suggestions the key is reported as unhandled. Otherwise the top row is taken when
    // none is selected.
    if (shown.empty()) return component::Ignored{};
    accept(selected.value_or(0));
    return component::Continue{};
  }
  if (name == "submit") return submit();
  if (name == "cancel") {
    answer = Cancelled{};
    return component::Cancel{};
  }
  // Shift is allowed, as it is part of typing a character, while ctrl and alt combinations without
  // a binding fall through to Ignored.
  if (key.code == event::KeyCode::Char && !key.ctrl && !key.alt) {
    if (kit::needs_picture(key.character)) return component::Ignored{};
    std::string typed;
    vorn::utf8::append(typed, key.character);
    buffer.insert(typed);
    error.reset();
    saved.reset();
    refresh();
    return component::Continue{};
  }
  return component::Ignored{};
}

Flow<std::string> Input::start(const component::Context& context) {
  (void)context;
  // Must be set before refresh(), which would otherwise only narrow the list and not ask the
  // source about the initial text.
  started_ = true;
  if (has_source() && !buffer.text.empty()) refresh();
  return component::Continue{};
}

Flow<std::string> Input::handle(const event::Event& e, const component::Context& context) {
  (void)context;
  if (const auto* k = std::get_if<event::Key>(&e)) return key(*k);
  if (const auto* paste = std::get_if<event::Paste>(&e)) {
    std::string_view text = paste->text;
    // A secret is mostly pasted as a copied line: its line end is no part
    // of it, and a space in its place would make a wrong secret the mask hides.
    if (mask)
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    buffer.insert(kit::pasted(text, " "));
    error.reset();
    saved.reset();
    refresh();
    return component::Continue{};
  }
  if (std::holds_alternative<event::Tick>(e)) {
    // Replies are read only while one is awaited. Stale ones may stay queued until then, and the
    // number check discards them.
    if (!pending || !replies_) return component::Continue{};
    std::optional<Suggestions> matched;
    // Returns true for outdated replies as well, so that the loop below drains past them to the
    // newest one.
    auto take = [&](channel::Received<Reply> got) {
      if (auto* reply = std::get_if<Reply>(&got)) {
        if (reply->first == counter) matched = std::move(reply->second);
        return true;
      }
      return false;
    };
    // Waits at most 5 ms for a first reply, then takes whatever else is queued without waiting.
    if (take(replies_->second.receive_for(std::chrono::milliseconds(5)))) {
      while (take(replies_->second.try_receive())) {
      }
    }
    // An empty reply still counts as an answer: it ends the waiting and clears the rows.
    if (matched) {
      pending = false;
      show(*matched);
    }
    return component::Continue{};
  }
  return component::Ignored{};
}

std::optional<component::Duration> Input::tick() {
  // Ticks are what bring the worker's replies in, so they are requested as long as a source is in
  // use and stop once it is given up.
  if (has_source()) return std::chrono::milliseconds(30);
  return std::nullopt;
}

Input::Field Input::field(std::size_t width) const {
  Field out;
  if (!buffer.text.empty()) {
    const kit::TextBuffer::Window window = buffer.window(width, mask);
    out.line.emplace_back(window.text);
    out.cursor = window.column;
    return out;
  }
  if (placeholder) {
    out.line.emplace_back(kit::shown(*placeholder), theme.muted_style);
  } else if (default_) {
    // A masked default is only announced, never spelt out, and prompt() does the same in its
    // question.
    out.line.emplace_back(mask ? std::string("(default set)") : "(" + kit::shown(*default_) + ")", theme.muted_style);
  }
  return out;
}

vorn::Lines Input::suggestion_rows(std::size_t width, std::string_view prefix) const {
  vorn::Lines out;
  if (shown.empty()) {
    // The ellipsis row appears only when there are no earlier rows to keep showing during the
    // wait.
    if (pending && !buffer.text.empty()) {
      out.push_back(kit::fit(vorn::Line{vorn::Segment(std::string(prefix) + "    \u2026", theme.muted_style)}, width));
    }
    return out;
  }
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const bool focused = selected && *selected == i;
    vorn::Line line;
    if (!prefix.empty()) line.emplace_back(std::string(prefix));
    if (focused) {
      line.emplace_back("  ");
      line.emplace_back(theme.pointer, theme.pointer_style);
      line.emplace_back(" ");
    } else {
      line.emplace_back("    ");
    }
    const std::optional<vorn::Style> base = focused ? std::optional<vorn::Style>(theme.focused_style) : std::nullopt;
    vorn::Line value = kit::highlight(kit::shown(shown[i].suggestion.value), shown[i].positions, base,
                                      theme.match_style);
    line.insert(line.end(), value.begin(), value.end());
    if (shown[i].suggestion.description) {
      line.emplace_back("  " + kit::shown(*shown[i].suggestion.description), theme.muted_style);
    }
    out.push_back(kit::fit(line, width));
  }
  return out;
}

component::View Input::render(const component::Context& context) {
  const std::size_t w = context.width;
  component::View view;
  vorn::Line first = kit::question(theme, kit::shown(prompt_));
  // A finished input collapses to a single line without a cursor, and the answer is masked again
  // before it is drawn.
  if (const auto* answered = std::get_if<Answered>(&answer)) {
    first.emplace_back(kit::shown(kit::TextBuffer::masked(answered->text, mask)), theme.answer_style);
    view.lines.push_back(kit::fit(first, w));
    return view;
  }
  if (std::holds_alternative<Cancelled>(answer)) {
    first.emplace_back("cancelled", theme.muted_style);
    view.lines.push_back(kit::fit(first, w));
    return view;
  }
  const std::size_t q = kit::width(first);
  // The comparison keeps the unsigned subtraction from wrapping when the question fills the row.
  // At width 80 with a question of 12 cells, the field gets 68.
  const Field f = field(q >= w ? 0 : w - q);
  first.insert(first.end(), f.line.begin(), f.line.end());
  view.lines.push_back(kit::fit(first, w));
  if (error) {
    view.lines.push_back(kit::fit(vorn::Line{vorn::Segment("  \u2717 " + kit::shown(*error), theme.error_style)}, w));
  } else if (help) {
    view.lines.push_back(kit::fit(vorn::Line{vorn::Segment("  " + kit::shown(*help), theme.muted_style)}, w));
  }
  for (vorn::Line& line : suggestion_rows(w, "")) view.lines.push_back(std::move(line));
  // Keeps the cursor on the row: at width 20, a question of 15 cells and a field column of 9 give
  // 19, not 24. The inner maximum keeps a width of 0 from wrapping.
  view.cursor = std::make_pair(std::size_t{0}, std::min(std::max<std::size_t>(w, 1) - 1, q + f.cursor));
  return view;
}

component::Prompted<std::string> Input::prompt(policy::LineIo& io) {
  std::string question = kit::shown(prompt_);
  if (default_) question += " [" + (mask ? std::string("default set") : kit::shown(*default_)) + "]";
  io.write(question + ": ");
  std::optional<std::string> line;
  if (mask) {
    policy::LineResult read = io.read_secret();
    if (!read.ok()) {
      policy::NotInteractive failure = std::move(read).error();
      // Only input that has ended falls back to the default; other failures are passed on even
      // when there is one.
      if (failure.kind() == policy::NotInteractive::Kind::InputEnded && default_) return std::optional(*default_);
      return vorn::err(std::move(failure));
    }
    line = std::move(read).value();
    // A successful read without a line is returned as no answer, unlike the unmasked branch, where
    // a missing line means the input has ended.
    if (!line) return std::optional<std::string>();
  } else {
    policy::LineResult read = io.read_line();
    if (!read.ok()) return vorn::err(std::move(read).error());
    line = std::move(read).value();
    if (!line) {
      if (default_) return std::optional(*default_);
      return vorn::err(policy::NotInteractive::input_ended());
    }
  }
  std::string text = std::move(*line);
  if (text.empty() && default_) text = *default_;
  if (validator) {
    // There is no second attempt here: a refusal ends the prompt with the validator's message as
    // the error.
    if (auto message = validator(text)) return vorn::err(policy::NotInteractive::message(std::move(*message)));
  }
  return std::optional(std::move(text));
}

}  // namespace vorn_interact::components::input
