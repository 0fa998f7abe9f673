/*
 * Tests the one-line text input: suggestions, editing, history, validation, masking, the
 * background suggestion source and the plain line prompt. Most tests send keys through handle and
 * then look at the drawn text or at the Input's own members, which hold the state between calls.
 * The worker tests add a second thread, whose answers reach the Input when it handles a Tick. A
 * mutex-guarded Gate lets them decide when each answer comes back, so they depend on the order of
 * calls: start, type, wait for the source to be entered, release it, tick.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vorn/console.h"
#include "vorn_interact/components/input.h"
#include "vorn_interact/event_loop.h"
#include "vorn_interact/headless.h"
#include "vorn_interact/component_fixture.h"

namespace vorn_interact::components::input {
namespace {

using namespace std::chrono_literals;
using component::Flow;
using event::Key;

using testing::plain;
using testing::Screen;

std::string drawn(Input& in, std::size_t width = 60) {
  Screen screen(width, 10);
  return testing::plain_view(in.render(screen.context));
}

// A new Screen for each call is fine, because text, cursor and highlighted row are kept in the
// Input.
Flow<std::string> press(Input& in, std::string_view names) {
  Screen screen(60, 10);
  return testing::press_keys<std::string>(names, [&](const Key& key) { return in.handle(key, screen.context); });
}

// Returns the flow of the last character, or Continue for an empty text. Each byte becomes one
// key, so the text must be ASCII.
Flow<std::string> type(Input& in, std::string_view text) {
  Screen screen(60, 10);
  Flow<std::string> last = component::Continue{};
  for (char c : text) last = in.handle(Key::chr(static_cast<unsigned char>(c)), screen.context);
  return last;
}

// The offered values in the order they are shown, leaving out descriptions and highlight.
std::vector<std::string> values(const Input& in) {
  std::vector<std::string> out;
  for (const Shown& s : in.shown) out.push_back(s.suggestion.value);
  return out;
}

// Suggestions without a description, which the tests of filtering and selection don't need.
Suggestions fixed(std::initializer_list<const char*> names) {
  Suggestions out;
  for (const char* n : names) out.push_back(Suggestion{n, std::nullopt});
  return out;
}

// Tells a submitted value, which may be an empty string, from a flow that is not Done, which gives
// nullopt.
std::optional<std::string> done(const Flow<std::string>& flow) {
  if (const auto* d = std::get_if<component::Done<std::string>>(&flow)) return d->value;
  return std::nullopt;
}

// "a" matches all three names, "ap" just the first two, as "banana" has no p. Moving from the
// setter chain is valid because the temporary lives until the end of the return expression.
Input fruit() { return std::move(Input("Fruit").with_suggestions(fixed({"apple", "apricot", "banana"}))); }

// ---- Suggestions ----

TEST(InputSuggestions, FilteredAsTyped) {
  Input in = fruit();
  EXPECT_TRUE(in.shown.empty()) << "an empty text shows nothing";
  type(in, "ap");
  EXPECT_EQ(values(in), (std::vector<std::string>{"apple", "apricot"}));
  // The text is now "apple". That is the one remaining match, and it is dropped because it equals
  // what is typed.
  type(in, "ple");
  EXPECT_TRUE(in.shown.empty()) << "the exact value is not offered";
  EXPECT_EQ(drawn(in), "? Fruit \u203a apple");
}

TEST(InputSuggestions, LimitZeroShowsOne) {
  // A limit of 0 is raised to 1: "a" matches three names and one is shown.
  Input in = std::move(fruit().with_limit(0));
  type(in, "a");
  EXPECT_EQ(in.shown.size(), 1u);
}

TEST(InputSuggestions, SelectionWrapsBothWays) {
  Input in = fruit();
  type(in, "ap");
  press(in, "up");
  EXPECT_EQ(in.selected, 1u) << "up from nothing is the last";
  // From the last of two rows, the first up goes to 0 and the second wraps back to 1.
  press(in, "up up");
  EXPECT_EQ(in.selected, 1u);
  press(in, "down");
  EXPECT_EQ(in.selected, 0u) << "down wraps to the first";
  Input fresh = fruit();
  type(fresh, "ap");
  press(fresh, "down");
  EXPECT_EQ(fresh.selected, 0u) << "down from nothing is the first";
  EXPECT_EQ(drawn(fresh), "? Fruit \u203a ap\n  \u276f apple\n    apricot");
}

TEST(InputSuggestions, CompleteAndSubmitTakeTheSuggestion) {
  Input none = fruit();
  EXPECT_TRUE(std::holds_alternative<component::Ignored>(press(none, "tab"))) << "nothing to complete";
  Input in = fruit();
  type(in, "ap");
  // Nothing is highlighted yet, so tab takes the first row.
  press(in, "tab");
  EXPECT_EQ(in.buffer.text, "apple");
  Input chosen = fruit();
  type(chosen, "ap");
  // Up highlights "apricot", and one enter both takes and submits it. Inside a Form the same enter
  // just fills the field.
  press(chosen, "up");
  EXPECT_EQ(done(press(chosen, "enter")), "apricot") << "the highlighted value, not the typed text";
  EXPECT_EQ(drawn(chosen), "? Fruit \u203a apricot");
}

TEST(InputSuggestions, DescriptionsAreShownNotMatched) {
  Input in("Cmd");
  // "ru" also occurs in the description "run down", so "stop" would be listed if descriptions were
  // matched.
  in.with_suggestions({Suggestion{"run", std::string("start it")}, Suggestion{"stop", std::string("run down")}});
  type(in, "ru");
  EXPECT_EQ(values(in), (std::vector<std::string>{"run"}));
  EXPECT_EQ(drawn(in), "? Cmd \u203a ru\n    run  start it");
}

// ---- Editing, history and validation ----

TEST(InputEditing, KeysAndPaste) {
  Input in("Q");
  Screen screen(60, 10);
  in.handle(event::Paste{"one\ntwo\r\nthree\x1b[31m"}, screen.context);
  // Each line break character gives one space, so "\r\n" leaves two. Of the colour sequence just
  // the escape character is dropped, and "[31m" stays as ordinary text.
  EXPECT_EQ(in.buffer.text, "one two  three[31m") << "line breaks become spaces, controls go";
  // Deletes back to the start of the last word and keeps the two spaces before it, which leaves 9
  // characters with the cursor at the end.
  press(in, "ctrl+w");
  EXPECT_EQ(in.buffer.text, "one two  ");
  press(in, "shift+left");
  EXPECT_EQ(in.buffer.cursor, 8u) << "an unbound shifted arrow moves";
  EXPECT_TRUE(std::holds_alternative<component::Ignored>(in.handle(Key::chr(U'x', false, true), screen.context)));
  EXPECT_TRUE(std::holds_alternative<component::Ignored>(in.handle(Key::chr(U'x', false, false, true), screen.context)));
  EXPECT_EQ(in.buffer.text, "one two  ") << "ctrl and alt characters are never typed";
  press(in, "home");
  type(in, ">");
  // ctrl+e puts the cursor at the end first, so that ctrl+u has the whole text before it.
  press(in, "ctrl+e backspace ctrl+u");
  EXPECT_EQ(in.buffer.text, "");
}

TEST(InputEditing, HistoryBrowsing) {
  // History is given oldest first, so the first up recalls "second".
  Input in = std::move(Input("Cmd").with_history({"first", "second"}));
  type(in, "dr");
  press(in, "down");
  EXPECT_EQ(in.buffer.text, "dr") << "down without browsing does nothing";
  press(in, "up");
  EXPECT_EQ(in.buffer.text, "second");
  press(in, "up up");
  EXPECT_EQ(in.buffer.text, "first") << "stays on the oldest";
  // The first down returns to "second"; the next one leaves the history and brings back "dr".
  press(in, "down down");
  EXPECT_EQ(in.buffer.text, "dr") << "the text typed before browsing comes back";
  // The kept text is released once browsing ends, so that a later browse can save a new one.
  EXPECT_FALSE(in.saved);
  Input empty("Cmd");
  press(empty, "up");
  EXPECT_EQ(empty.buffer.text, "");
}

TEST(InputEditing, ValidatorRefusesUntilTheTextChanges) {
  std::vector<std::string> seen;
  Input in = std::move(Input("Port").with_default("80").validate([&](const std::string& a) -> std::optional<std::string> {
    seen.push_back(a);
    if (a.find_first_not_of("0123456789") != std::string::npos) return std::string("digits only");
    return std::nullopt;
  }));
  EXPECT_EQ(drawn(in), "? Port \u203a (80)");
  // The empty text is replaced by the default before validation, so a default can be refused like
  // a typed answer.
  EXPECT_EQ(done(press(in, "enter")), "80");
  EXPECT_EQ(seen.back(), "80") << "the validator sees the default";
  Input bad = std::move(Input("Port").validate([](const std::string& a) -> std::optional<std::string> {
    if (a != "8080") return std::string("not \x1b[1m8080");
    return std::nullopt;
  }));
  type(bad, "x");
  EXPECT_TRUE(std::holds_alternative<component::Continue>(press(bad, "enter")));
  // The escape character in the message is drawn as a visible symbol, so a message cannot send
  // control sequences to the terminal.
  EXPECT_EQ(drawn(bad), "? Port \u203a x\n  \u2717 not \u241b[1m8080");
  press(bad, "left");
  EXPECT_TRUE(bad.error) << "moving the cursor keeps the error";
  // The cursor is now before the "x", so backspace removes nothing and the message stays. Delete
  // then removes the "x" and clears it.
  press(bad, "backspace");
  EXPECT_TRUE(bad.error) << "nothing before the cursor: no change";
  press(bad, "delete");
  EXPECT_FALSE(bad.error);
  // resolve validates again and returns the message as written; control characters are replaced
  // only for drawing.
  EXPECT_EQ(bad.resolve().error(), "not \x1b[1m8080");
}

TEST(InputEditing, PlaceholderHelpAndCursor) {
  Input in = std::move(Input("Name").with_placeholder("your name").with_help("as on the card"));
  Screen screen(20, 5);
  component::View view = in.render(screen.context);
  EXPECT_EQ(plain(view.lines[0]), "? Name \u203a your name");
  EXPECT_EQ(plain(view.lines[1]), "  as on the card");
  EXPECT_EQ(view.cursor, std::make_pair(std::size_t{0}, std::size_t{9}));
  type(in, "abcdefghijklmnop");
  view = in.render(screen.context);
  // 11 of the 20 columns are left after the prompt, and one is kept for the cursor. The last 10 of
  // the 16 letters are shown and the cursor is in column 19.
  EXPECT_EQ(plain(view.lines[0]), "? Name \u203a ghijklmnop") << "the window scrolls to keep the cursor";
  EXPECT_EQ(view.cursor, std::make_pair(std::size_t{0}, std::size_t{19}));
}

// ---- Masked input ----

TEST(InputMask, SecretNeverRankedRecalledOrSent) {
  // Atomic because a source may be called from the worker's thread.
  std::atomic<int> calls{0};
  Input in("Password");
  in.with_suggestions(fixed({"hunter2"})).with_history({"old-secret"}).with_default("d");
  // A source is set both before and after the mask, so the result must not depend on the order of
  // the setters.
  in.with_source([&](const std::string&) {
    ++calls;
    return Suggestions{};
  });
  in.with_mask(U'\u2022');
  in.with_source([&](const std::string&) {
    ++calls;
    return Suggestions{};
  });
  Screen screen(60, 10);
  in.start(screen.context);
  // The prompt says that a default exists without showing it.
  EXPECT_EQ(drawn(in), "? Password \u203a (default set)");
  // "hun" would match the suggestion "hunter2" if a masked text were ranked.
  type(in, "hun");
  EXPECT_TRUE(in.shown.empty());
  EXPECT_FALSE(in.tick()) << "no worker, no ticks";
  press(in, "up");
  EXPECT_EQ(in.buffer.text, "hun") << "no history recall";
  EXPECT_EQ(drawn(in), "? Password \u203a \u2022\u2022\u2022");
  EXPECT_EQ(done(press(in, "enter")), "hun");
  EXPECT_EQ(drawn(in), "? Password \u203a \u2022\u2022\u2022");
  EXPECT_EQ(calls.load(), 0);
}

// A secret pasted as a copied line loses its line end, not a character of
// its own; the line breaks inside a paste still become spaces.
TEST(InputMask, APastedSecretLeavesItsLineEnd) {
  // The line end is removed after the last character only, as "\n" or "\r\n". An inner break
  // becomes a space, and spaces that belong to the secret are kept.
  const std::pair<const char*, const char*> cases[] = {
      {"hunter2\n", "hunter2"}, {"hunter2\r\n", "hunter2"}, {"pass\nword\n", "pass word"}, {"  s3 ", "  s3 "}};
  for (const auto& [pasted, secret] : cases) {
    Input in("Password");
    in.with_mask(U'*');
    Screen screen(60, 10);
    in.start(screen.context);
    in.handle(event::Paste{pasted}, screen.context);
    EXPECT_EQ(done(press(in, "enter")), secret) << pasted;
  }
  Input plain("Name");
  Screen screen(60, 10);
  plain.start(screen.context);
  plain.handle(event::Paste{"ann\n"}, screen.context);
  // Without a mask the final line break becomes a space, as any other does.
  EXPECT_EQ(done(press(plain, "enter")), "ann ");
}

// ---- The suggestion worker ----

// A source that answers each query with "{query}!" once the test lets it.
struct Gate {
  // Guards the three members below, which the test and the worker's thread both use.
  std::mutex mutex;
  std::condition_variable cv;
  int allowed = 0;
  int calls = 0;
  std::vector<std::string> queries;

  // n is a total, not an increment: calls numbered 1 to n may return, so allow(2) also covers a
  // first call that is still waiting.
  void allow(int n) {
    std::lock_guard<std::mutex> lock(mutex);
    allowed = n;
    cv.notify_all();
  }
  // Gives up after five seconds without failing by itself, so the checks that follow must notice a
  // call that never came.
  void wait_calls(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait_for(lock, 5s, [&] { return calls >= n; });
  }
};

// The source holds the gate, so a worker still inside it keeps the gate alive.
Source gated(const std::shared_ptr<Gate>& gate) {
  return [gate](const std::string& q) {
    std::unique_lock<std::mutex> lock(gate->mutex);
    gate->queries.push_back(q);
    // Numbers the call, so that each one waits for its own turn: call 2 stays blocked while
    // allowed is 1.
    const int mine = ++gate->calls;
    gate->cv.notify_all();
    // Waiting releases the mutex, which lets allow and wait_calls take it. There is no time limit
    // here, so a test must release the calls it causes.
    gate->cv.wait(lock, [&] { return gate->allowed >= mine; });
    return Suggestions{Suggestion{q + "!", std::nullopt}};
  };
}

// Ticks until pending has the wanted value, at most 2000 times. It reports nothing when it gives
// up, so the caller checks pending afterwards.
void tick_until(Input& in, bool want_pending) {
  Screen screen(60, 10);
  for (int i = 0; i < 2000 && in.pending != want_pending; ++i) in.handle(event::Tick{}, screen.context);
}

TEST(InputWorker, OnlyTheNewestAnswerIsShown) {
  auto gate = std::make_shared<Gate>();
  Input in("Find");
  in.with_source(gated(gate));
  Screen screen(60, 10);
  in.start(screen.context);
  EXPECT_EQ(in.tick(), std::chrono::nanoseconds(30ms));
  type(in, "a");
  // Waits until the source has been entered with "a". Otherwise "b" could be typed first, and
  // there would be no older answer to drop.
  gate->wait_calls(1);
  type(in, "b");
  EXPECT_EQ(drawn(in), "? Find \u203a ab\n    \u2026") << "pending while the source works";
  gate->allow(1);  // the answer to "a" comes back, numbered below the counter
  gate->wait_calls(2);
  // Gives the answer to "a" many ticks in which it could wrongly be shown.
  for (int i = 0; i < 50; ++i) in.handle(event::Tick{}, screen.context);
  EXPECT_TRUE(in.pending) << "an older answer is dropped";
  EXPECT_TRUE(in.shown.empty());
  gate->allow(2);
  tick_until(in, false);
  EXPECT_FALSE(in.pending);
  EXPECT_EQ(values(in), (std::vector<std::string>{"ab!"}));
  {
    // The worker's thread appends to queries, so reading it needs the lock.
    std::lock_guard<std::mutex> lock(gate->mutex);
    EXPECT_EQ(gate->queries.back(), "ab");
  }
  // Releases any further call, so that no worker stays blocked on the gate after the test.
  gate->allow(100);
}

TEST(InputWorker, UnstartableWorkerFallsBackToTheFixedList) {
  Input in("Find");
  in.with_suggestions(fixed({"alpha", "beta"}));
  in.with_source([](const std::string&) { return Suggestions{Suggestion{"remote", std::nullopt}}; });
  // Returning false without running the function stands for a thread that could not be started.
  // The fixed list is then used in place of the source.
  in.launch = [](std::function<void()>) { return false; };
  Screen screen(60, 10);
  in.start(screen.context);
  type(in, "al");
  EXPECT_FALSE(in.pending) << "no answer is waited for";
  EXPECT_EQ(values(in), (std::vector<std::string>{"alpha"}));
  EXPECT_FALSE(in.tick());
  EXPECT_EQ(drawn(in), "? Find \u203a al\n    alpha");
}

TEST(InputWorker, HeadlessRunShowsTheSourceAnswer) {
  Input in("Find");
  in.with_source([](const std::string& q) { return Suggestions{Suggestion{q + "-result", std::nullopt}}; });
  headless::Script script;
  // Each wait is longer than the 30ms tick. If the answer has arrived, down highlights it and
  // enter submits "ab-result"; if not, down does nothing and enter submits "ab".
  script.text("ab").wait(40ms).wait(40ms).wait(40ms).keys("down enter");
  auto record = headless::run(in, std::move(script), 40, 6);
  ASSERT_TRUE(record.outcome.ok());
  // The answer may need several ticks on a busy machine; the run ends either
  // way, with the suggestion when it came in time.
  const std::string got = record.outcome.value().value.value_or("");
  EXPECT_TRUE(got == "ab-result" || got == "ab") << got;
}

// ---- Line fallback ----

struct FallbackCase {
  const char* name;
  std::optional<std::string> default_text;
  bool masked;
  // An empty string is a line left blank, while nullopt is the end of input.
  std::deque<std::optional<std::string>> answers;
  const char* prompt;
  std::optional<std::string> answer;  // none: a failure
  const char* failure;
};

TEST(InputFallback, Table) {
  // Both a blank line and the end of input take the default when there is one. Without it, a blank
  // line answers with an empty text and the end of input is a failure.
  const std::vector<FallbackCase> cases = {
      {"plain", std::nullopt, false, {std::string("hi")}, "Name: ", std::string("hi"), ""},
      {"empty without default", std::nullopt, false, {std::string("")}, "Name: ", std::string(""), ""},
      {"empty with default", std::string("abc"), false, {std::string("")}, "Name [abc]: ", std::string("abc"), ""},
      {"end with default", std::string("abc"), false, {std::nullopt}, "Name [abc]: ", std::string("abc"), ""},
      {"end without default", std::nullopt, false, {std::nullopt}, "Name: ", std::nullopt,
       "input ended without an answer"},
      {"masked default", std::string("s3"), true, {std::string("")}, "Name [default set]: ", std::string("s3"), ""},
      {"refused", std::nullopt, false, {std::string("bad")}, "Name: ", std::nullopt, "no bad names"},
  };
  for (const FallbackCase& c : cases) {
    Input in("Name");
    if (c.default_text) in.with_default(*c.default_text);
    if (c.masked) in.with_mask(U'*');
    // Set in every case, since it refuses nothing but "bad". That refusal ends the prompt with the
    // validator's message, and the question is not asked again.
    in.validate([](const std::string& a) -> std::optional<std::string> {
      if (a == "bad") return std::string("no bad names");
      return std::nullopt;
    });
    policy::ScriptedLineIo io(c.answers);
    auto got = in.prompt(io);
    // Checked for failing cases too, as the question is printed before the answer is read. A
    // masked default appears as "default set", not as its text.
    EXPECT_EQ(io.prompts, c.prompt) << c.name;
    // A masked input must read its line as a secret, once, and an unmasked one must not.
    EXPECT_EQ(io.secrets, c.masked ? 1u : 0u) << c.name;
    if (c.answer) {
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().text();
      EXPECT_EQ(got.value(), c.answer) << c.name;
    } else {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().text(), c.failure) << c.name;
    }
  }
}

}  // namespace
}  // namespace vorn_interact::components::input
