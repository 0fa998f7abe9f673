/*
 * Supplies the parts of the choice lists that do not depend on the value type: default key
 * bindings, the footer text and the reading of a typed answer. `parse_answer` trims the line,
 * splits it at commas when `multi`, then resolves each token as a number first and by fuzzy rank
 * second. Nothing here keeps state between calls. The instantiations at the end compile the
 * templates of select_impl.h for three value types.
 */
#include "vorn_interact/components/select.h"

#include <algorithm>

#include "vorn/color.h"
#include "vorn/utf8.h"
#include "vorn_interact/components/select_impl.h"
#include "vorn_interact/fuzzy.h"

namespace vorn_interact::components::select {

keymap::Keymap select_keymap() {
  using keymap::keys;
  return keymap::Keymap("select")
      .bind("pick", keys("enter"), "pick")
      .bind("cancel", keys("escape"), "cancel")
      .bind("up", keys("up ctrl+p"), "move up")
      .bind("down", keys("down ctrl+n"), "move down")
      .bind("page-up", keys("pageup"), "page up")
      .bind("page-down", keys("pagedown"), "page down")
      .bind("first", keys("home"), "first")
      .bind("last", keys("end"), "last")
      .bind("mark", keys("tab"), "mark and move down")
      .bind("mark-up", keys("shift+tab"), "mark and move up")
      .bind("mark-all", keys("ctrl+a"), "mark every match")
      .bind("clear", keys("ctrl+u"), "clear the filter")
      .bind("delete", keys("backspace"), "delete a character")
      .bind("actions", keys("ctrl+k"), "actions")
      .bind("reload", std::vector<event::Key>{}, "reload the items");
}

keymap::Keymap menu_keymap() {
  using keymap::keys;
  return keymap::Keymap("menu")
      .bind("up", keys("up"), "move up")
      .bind("down", keys("down tab"), "move down")
      .bind("run", keys("enter"), "run")
      .bind("close", keys("escape"), "close");
}

// The key hints are fixed text except for `actions_key`, so a changed default in `select_keymap`
// needs the same change here. With 3 entries, 10 items and 2 marked it starts "  3/10 · 2 marked ·
// tab mark"; a `marked` of 0 still prints, only nullopt drops that part.
std::string footer_text(std::size_t entries, std::size_t items, std::optional<std::size_t> marked,
                        const std::optional<std::string>& note, const std::optional<event::Key>& actions_key) {
  std::string text = fmt::format("  {}/{}", entries, items);
  if (marked) text += fmt::format(" \u00b7 {} marked \u00b7 tab mark", *marked);
  text += " \u00b7 \u2191\u2193 move \u00b7 enter pick";
  if (note) text += " \u00b7 " + kit::shown(*note);
  if (actions_key) text += " \u00b7 " + actions_key->to_string() + " actions";
  text += " \u00b7 esc cancel";
  return text;
}

namespace {

// `text` without Unicode white space at either end.
std::string_view trim_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t n = vorn::detail::white_space_at(text, start);
    if (n == 0) break;
    start += n;
  }
  // `end` moves only past a character that is not white space, so inner spaces stay: " a b " ends
  // with start 1 and end 4, giving "a b". Text of white space alone gives an empty view.
  std::size_t end = start;
  for (std::size_t i = start; i < text.size();) {
    const std::size_t n = vorn::detail::white_space_at(text, i);
    if (n > 0) {
      i += n;
      continue;
    }
    char32_t c = 0;
    i += vorn::utf8::decode(text, i, c);
    end = i;
  }
  return text.substr(start, end - start);
}

// A decimal number of ASCII digits after at most one "+", within 64 bits.
std::optional<std::uint64_t> answer_number(std::string_view token) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned arithmetic would wrap silently: after
    // 1844674407370955161 a digit 5 still fits, a 6 does not.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

vorn::Result<Indices, policy::NotInteractive> parse_answer(std::optional<std::string_view> line, bool multi,
                                                           std::span<const std::string> search_texts,
                                                           const Indices& fallback) {
  using policy::NotInteractive;
  if (!line) {
    if (!fallback.empty()) return fallback;
    return vorn::err(NotInteractive::input_ended());
  }
  const std::string_view trimmed = trim_space(*line);
  // Without a fallback an empty line goes on: it fails as "nothing chosen" when `multi`, else as
  // an empty token that matches no item.
  if (trimmed.empty() && !fallback.empty()) return fallback;
  std::vector<std::string_view> tokens;
  if (multi) {
    std::size_t from = 0;
    for (;;) {
      const std::size_t comma = trimmed.find(',', from);
      const std::string_view piece =
          trim_space(trimmed.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
      // Empty pieces are skipped, so "1,,3" gives two tokens.
      if (!piece.empty()) tokens.push_back(piece);
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
  } else {
    tokens.push_back(trimmed);
  }
  Indices answer;
  for (std::string_view token : tokens) {
    std::optional<std::size_t> index;
    // A number in range wins over a label with the same digits; one out of range, such as 0 or 12
    // among 5 items, is ranked as text instead.
    if (const auto n = answer_number(token); n && *n >= 1 && *n <= search_texts.size()) {
      index = static_cast<std::size_t>(*n - 1);
    } else if (!token.empty()) {
      const fuzzy::Ranked ranked = fuzzy::rank(token, search_texts);
      if (!ranked.empty()) index = ranked.front().first;
    }
    // One token without a match fails the whole answer.
    if (!index) return vorn::err(NotInteractive::message("no item matches " + vorn::detail::quote_literal(token)));
    // Keeps the order typed: "3,1,3" gives indices 2, 0.
    if (std::find(answer.begin(), answer.end(), *index) == answer.end()) answer.push_back(*index);
  }
  if (answer.empty()) return vorn::err(NotInteractive::message("nothing chosen"));
  return answer;
}

// These match the `extern template` declarations in select.h, which keep other sources from
// instantiating them; dropping one here leaves its users without definitions at link time.
template class Select<std::size_t>;
template class Select<std::string>;
template class Select<std::string_view>;
template class MultiSelect<std::size_t>;
template class MultiSelect<std::string>;
template class MultiSelect<std::string_view>;

}  // namespace vorn_interact::components::select
