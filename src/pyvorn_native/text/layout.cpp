// Text layout methods: wrapping and justification, splitting, dividing and
// joining, padding, alignment, cropping and truncation, highlighting by
// pattern and words, indentation.
#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "pyvorn_native/convert.h"
#include "pyvorn_native/limits.h"
#include "pyvorn_native/text/internal.h"
#include "vorn/cells.h"
#include "vorn/utf8.h"
#include "vorn/wrap.h"

namespace pyvorn_native::text {

namespace {

// Carries out the layout methods of Text on the engine's text object. Python integers first become
// sizes, with negatives counted as zero, and are held to limits where they could make the text
// grow. Methods that change the text reach it through edit(), edit_spans() or replace() only after
// their arguments have passed, so a refused argument leaves it as it was; the const methods build
// new Text or Lines objects instead. Two units are in play: wrapping, justification, align and
// truncate measure terminal cells, while fit, set_length, the crops and the spans count
// characters.
constexpr int64_t INDEX_MAX = std::numeric_limits<int64_t>::max();

// Used where an index equals INDEX_MAX. Callers test for that before the size limit, which would
// otherwise report a different error.
py::Error index_overflow() { return py::overflow_error("cannot fit 'int' into an index-sized integer"); }

// Without the test, a cast of -3 would give an enormous size; here it gives 0.
std::size_t non_negative(int64_t v) { return v < 0 ? 0 : static_cast<std::size_t>(v); }

Result<Unit> check_length(const char* name, std::size_t value) {
  return limits::check_size(name, value, limits::MAX_TEXT_LENGTH);
}

// The fill character rule: exactly one code point.
Result<char32_t> pad_character(std::string_view s) {
  // Characters are counted, not bytes: a letter of two UTF-8 bytes passes, but a base letter
  // followed by a separate combining mark counts as two and is refused.
  if (s.empty() || ops::char_count(s) != 1)
    return err(py::Error(assertion_error_type, "Character must be a string of length 1"));
  char32_t c = 0;
  vorn::utf8::decode(s, 0, c);
  return c;
}

}  // namespace

// ---- justification

Result<Unit> justify_lines(Borrowed console, std::vector<vorn::Text>& lines, std::size_t width,
                           std::string_view justify, vorn::Overflow overflow) {
  // A name that matches no branch, such as "default", leaves the lines untouched. Left needs no
  // strip, since truncate is asked to pad the line up to width.
  if (justify == "left") {
    for (vorn::Text& line : lines) line.truncate(width, overflow, true);
  } else if (justify == "center") {
    for (vorn::Text& line : lines) {
      // Trailing white space goes first; otherwise it would count as content and push the visible
      // words off centre.
      ops::rstrip(line);
      line.truncate(width, overflow, false);
      std::size_t cells = line.cell_len();
      // An odd remainder goes to the right. With width 10 and 5 cells, the left gets (10 - 5) / 2
      // = 2; the line is then measured again at 7 cells and the right gets 3.
      line.pad_left(cells < width ? (width - cells) / 2 : 0);
      cells = line.cell_len();
      line.pad_right(cells < width ? width - cells : 0);
    }
  } else if (justify == "right") {
    for (vorn::Text& line : lines) {
      // Stripped first so that the last visible character, not a space, ends at the right edge. A
      // line of 7 cells in width 10 then gets 3 on the left.
      ops::rstrip(line);
      line.truncate(width, overflow, false);
      const std::size_t cells = line.cell_len();
      line.pad_left(cells < width ? width - cells : 0);
    }
  } else if (justify == "full") {
    // The last line keeps its natural spacing, as the end of a paragraph does. The test adds 1 to
    // li because size() - 1 would wrap round for an empty vector.
    for (std::size_t li = 0; li + 1 < lines.size(); ++li) {
      vorn::Text& line = lines[li];
      std::vector<vorn::Text> words = ops::split(line, " ", false, false);
      std::size_t size = 0;
      for (const vorn::Text& w : words) size += w.cell_len();
      const std::size_t gaps = words.empty() ? 0 : words.size() - 1;
      std::vector<std::size_t> spaces(gaps, 1);
      // A line of one word has no gap to widen, and the modulo below would divide by zero.
      if (gaps > 0) {
        std::size_t total = gaps;
        // Extra spaces are dealt out one at a time from the rightmost gap leftwards, then round
        // again. Three words of 10 cells in all, in width 15, start with gaps of 1 and 1; three
        // more spaces make them 2 and 3, and 10 + 5 reaches the width.
        for (std::size_t i = 0; size + total < width; i = (i + 1) % gaps, ++total) ++spaces[gaps - 1 - i];
      }
      std::vector<vorn::Text> pieces;
      pieces.reserve(words.size() * 2);
      for (std::size_t i = 0; i < words.size(); ++i) {
        pieces.push_back(words[i]);
        if (i + 1 == words.size()) break;
        // The styles on both sides of the gap are compared: that of the last character of this
        // word and that of the first character of the next. The console resolves them, which can
        // fail; lines handled earlier have then already been changed.
        Result<vorn::Style> last = style_at_offset(console, words[i], -1);
        if (!last) return err(std::move(last).error());
        Result<vorn::Style> next = style_at_offset(console, words[i + 1], 0);
        if (!next) return err(std::move(next).error());
        // The gap continues the words' style only if both sides agree, so an underline shared by
        // two words runs across the space. Otherwise the gap takes the line's base style.
        vorn::StyleType gap_style = *last == *next ? vorn::StyleType(*last) : line.style();
        pieces.push_back(vorn::Text::styled(std::string(spaces[i], ' '), std::move(gap_style)));
      }
      // The joining text is empty, so the only spaces between words are the gap pieces built
      // above.
      line = vorn::Text().join(pieces);
    }
  }
  return Unit{};
}

namespace layout {

// ---- wrapping

Result<Ref> wrap(const Text& self, Borrowed console, convert::Index width_arg, std::optional<std::string_view> justify,
                 std::optional<std::string_view> overflow, Borrowed tab_size_arg, std::optional<bool> no_wrap) {
  int64_t tab_size = 8;
  if (tab_size_arg) {
    Result<int64_t> t = convert::index(tab_size_arg);
    if (!t) return err(std::move(t).error().while_processing("tab_size"));
    tab_size = *t;
  }
  const vorn::Text& core = self.core();
  // A tab size of 0 or below counts as 1 here, whereas expand_tabs raises an error for it.
  const std::size_t tabs = tab_size < 1 ? 1 : static_cast<std::size_t>(tab_size);
  const bool has_tab = core.plain().find('\t') != std::string::npos;
  // The tab size is held to its limit only if the text has a tab to expand; otherwise its value
  // has no effect on the result.
  if (has_tab) {
    if (tab_size == INDEX_MAX) return err(index_overflow());
    if (auto r = limits::check_size("tab_size", tabs, limits::MAX_DIMENSION); !r) return err(std::move(r).error());
  }
  const std::size_t width = non_negative(width_arg.value);
  if (justify) {
    // Only the validity of the name matters here, as the string itself is used later.
    // justify_lines would silently ignore an unknown name.
    if (auto r = convert::justify(justify); !r) return err(std::move(r).error());
  }
  std::optional<vorn::Overflow> overflow_arg;
  if (overflow) {
    Result<vorn::Overflow> o = convert::overflow(*overflow);
    if (!o) return err(std::move(o).error());
    overflow_arg = *o;
  }
  // The argument wins over the text's own setting, and "default" applies if neither is given.
  // Overflow and no_wrap follow the same order, with Fold and false at the end.
  const std::string_view justify_in_force =
      justify ? *justify : (core.justify() ? std::string_view(convert::justify_name(*core.justify())) : "default");
  const vorn::Overflow overflow_in_force =
      overflow_arg ? *overflow_arg : core.overflow().value_or(vorn::Overflow::Fold);
  const bool nw = no_wrap ? *no_wrap : core.no_wrap().value_or(false);
  // Only the argument counts here. A text whose own overflow is Ignore is still wrapped, unless
  // no_wrap is in force.
  const bool ignore_arg = overflow_arg == vorn::Overflow::Ignore;
  const bool wrapping = !nw && !ignore_arg;

  std::vector<vorn::Text> result;
  for (vorn::Text& line : ops::split(core, "\n", false, true)) {
    // Tabs become spaces before the breaks are sought, so that the break positions and cell counts
    // refer to the text that is finally shown.
    if (line.plain().find('\t') != std::string::npos) line.expand_tabs(tabs);
    std::vector<vorn::Text> pieces;
    if (wrapping) {
      // The last argument is true for Fold only. In the other modes, a piece left wider than width
      // is cut by the truncate at the end.
      std::vector<std::size_t> breaks =
          vorn::wrap::divide_line(line.plain(), width, overflow_in_force == vorn::Overflow::Fold);
      std::vector<int64_t> offsets(breaks.begin(), breaks.end());
      pieces = ops::divide(line, offsets);
      // The white space at the end that overflows goes, counted in cells, as
      // the engine's layout cuts it.
      for (vorn::Text& piece : pieces) {
        const std::size_t trailing = ops::trailing_spaces(piece.plain());
        if (trailing == 0) continue;
        const std::size_t cells = vorn::cells::cell_len(piece.plain());
        // Bounded by the trailing count so that no visible character is lost here. With width 5,
        // "hello  " is 2 cells over and loses both spaces; "abcdefg " is 3 over but loses only its
        // one space.
        if (cells > width) ops::right_crop(piece, std::min(cells - width, trailing));
      }
    } else if (ignore_arg) {
      // An Ignore argument sends the line out as it is, with neither justification nor truncation.
      result.push_back(std::move(line));
      continue;
    } else {
      // Without wrapping the line is a single piece, yet it is still justified and truncated.
      // Under "full" it is also the last piece, so its spacing stays.
      pieces.push_back(std::move(line));
    }
    // Called once for each source line rather than once for the whole text, so "full" leaves the
    // end of every paragraph unstretched.
    Result<Unit> j = justify_lines(console, pieces, width, justify_in_force, overflow_in_force);
    if (!j) return err(std::move(j).error());
    for (vorn::Text& piece : pieces) {
      // Needed because justify_lines does not truncate for "default" or "full".
      piece.truncate(width, overflow_in_force, false);
      result.push_back(std::move(piece));
    }
  }
  return make_lines(std::move(result));
}

// ---- splitting, dividing and joining

Result<Ref> split(const Text& self, std::string_view separator, bool include_separator, bool allow_blank) {
  if (separator.empty()) return err(py::Error(assertion_error_type, "separator must not be empty"));
  // Text without the separator comes back as one line that keeps its own end. Once it is split,
  // the pieces take the default end, a newline.
  if (self.core().plain().find(separator) == std::string::npos) return make_lines({self.core()}, self.end);
  return make_lines(ops::split(self.core(), separator, include_separator, allow_blank));
}

Result<Ref> divide(const Text& self, Borrowed offsets) {
  std::vector<int64_t> list;
  // All offsets are converted before the text is divided, so one bad item fails the whole call.
  Result<Unit> iterated = py::for_each(offsets, [&](Borrowed item) -> Result<Unit> {
    Result<int64_t> v = convert::index(item);
    if (!v) return err(std::move(v).error());
    list.push_back(*v);
    return Unit{};
  });
  if (!iterated) return err(std::move(iterated).error());
  // With no offsets there is one undivided piece, and it keeps the text's own end.
  if (list.empty()) return make_lines({self.core()}, self.end);
  return make_lines(ops::divide(self.core(), list));
}

Result<Text> join(const Text& self, Borrowed lines) {
  std::vector<vorn::Text> items;
  Result<Unit> iterated = py::for_each(lines, [&](Borrowed item) -> Result<Unit> {
    Result<std::optional<vorn::Text>> t = as_text(item);
    if (!t) return err(std::move(t).error());
    // as_text reports two outcomes: an error, or an empty optional for an object that is not a
    // text. The latter becomes the TypeError here.
    if (!*t) return err(py::type_error("can only join Text instances"));
    items.push_back(std::move(**t));
    return Unit{};
  });
  if (!iterated) return err(std::move(iterated).error());
  // The result takes its end from the joining text, not from the items.
  return Text(self.core().join(items), self.end);
}

// ---- padding, alignment, cropping and truncation

enum class PadSide { Both, Left, Right };

// Does the work of pad, pad_left and pad_right. The character is checked before the count, so if
// both are bad the character's error is raised.
Result<Unit> pad_common(Text& self, convert::Index count, std::string_view character, PadSide side) {
  Result<char32_t> ch = pad_character(character);
  if (!ch) return err(std::move(ch).error());
  if (count.value == INDEX_MAX) return err(index_overflow());
  const std::size_t n = non_negative(count.value);
  if (auto r = check_length("count", n); !r) return r;
  switch (side) {
    case PadSide::Both: self.edit().pad(n, *ch); break;
    case PadSide::Left: self.edit().pad_left(n, *ch); break;
    case PadSide::Right: self.edit().pad_right(n, *ch); break;
  }
  return Unit{};
}

Result<Unit> pad(Text& self, convert::Index count, std::string_view character) {
  return pad_common(self, count, character, PadSide::Both);
}
Result<Unit> pad_left(Text& self, convert::Index count, std::string_view character) {
  return pad_common(self, count, character, PadSide::Left);
}
Result<Unit> pad_right(Text& self, convert::Index count, std::string_view character) {
  return pad_common(self, count, character, PadSide::Right);
}

Result<Unit> align(Text& self, std::string_view align, convert::Index width_arg, std::string_view character) {
  Result<char32_t> ch = pad_character(character);
  if (!ch) return err(std::move(ch).error());
  const std::size_t width = non_negative(width_arg.value);
  if (auto r = check_length("width", width); !r) return r;
  vorn::Text& t = self.edit();
  // Shortened first, so that the padding below is worked out from what remains.
  t.truncate(width, std::nullopt, false);
  const std::size_t cells = t.cell_len();
  // Guards the subtraction: if the text is still as wide as width or wider, nothing is padded.
  if (cells < width) {
    const std::size_t excess = width - cells;
    if (align == "left") {
      t.pad_right(excess, *ch);
    } else if (align == "center") {
      // An excess of 5 puts 2 on the left and 3 on the right.
      t.pad_left(excess / 2, *ch);
      t.pad_right(excess - excess / 2, *ch);
    } else {
      // Any name other than "left" and "center" is handled as right alignment.
      t.pad_left(excess, *ch);
    }
  }
  return Unit{};
}

Result<Unit> truncate(Text& self, convert::Index max_width, std::optional<std::string_view> overflow, bool pad) {
  std::optional<vorn::Overflow> o;
  if (overflow) {
    Result<vorn::Overflow> v = convert::overflow(*overflow);
    if (!v) return err(std::move(v).error());
    o = *v;
  }
  const std::size_t width = non_negative(max_width.value);
  // Only padding can make the text grow to max_width, so the limit is not applied to plain
  // truncation, where a huge width is acceptable.
  if (pad) {
    if (auto r = check_length("max_width", width); !r) return r;
  }
  const vorn::Overflow mode = o ? *o : self.core().overflow().value_or(vorn::Overflow::Fold);
  // Without padding, a text that already fits is left alone whatever the width.
  if (!pad && (mode == vorn::Overflow::Ignore || self.core().cell_len() <= width)) return Unit{};
  self.edit().truncate(width, o, pad);
  return Unit{};
}

Result<Ref> fit(const Text& self, convert::Index width_arg) {
  const std::size_t width = non_negative(width_arg.value);
  if (auto r = check_length("width", width); !r) return err(std::move(r).error());
  std::vector<vorn::Text> lines = ops::split(self.core(), "\n", false, false);
  for (vorn::Text& line : lines) {
    // Lines are fitted by characters, not cells, so a double-width character counts as one. With
    // width 6, "abcd" gains 2 spaces and "abcdefgh" loses 2 characters.
    const std::size_t n = ops::char_count(line.plain());
    if (n < width)
      line.pad_right(width - n);
    else if (n > width)
      ops::right_crop(line, n - width);
  }
  return make_lines(std::move(lines));
}

Result<Unit> set_length(Text& self, convert::Index new_length) {
  const std::size_t length = non_negative(new_length.value);
  if (auto r = check_length("new_length", length); !r) return r;
  // Counted in characters. If the length already matches, neither branch runs and edit() is not
  // called.
  const std::size_t n = self.chars();
  if (n < length)
    self.edit().pad_right(length - n);
  else if (n > length)
    ops::right_crop(self.edit(), n - length);
  return Unit{};
}

Result<Unit> right_crop(Text& self, Borrowed amount) {
  // An omitted amount crops one character; a negative one becomes 0 below.
  int64_t a = 1;
  if (amount) {
    Result<int64_t> v = convert::index(amount);
    if (!v) return err(std::move(v).error().while_processing("amount"));
    a = *v;
  }
  ops::right_crop(self.edit(), non_negative(a));
  return Unit{};
}

void rstrip(Text& self) {
  // The test keeps edit() from being called when there is nothing to strip.
  if (ops::trailing_spaces(self.core().plain()) > 0) ops::rstrip(self.edit());
}

void rstrip_end(Text& self, convert::Index size_arg) {
  const std::size_t size = non_negative(size_arg.value);
  const std::size_t n = self.chars();
  if (n <= size) return;
  const std::size_t trailing = ops::trailing_spaces(self.core().plain());
  // Removes only white space past size, so the text may stay longer than size. With size 5, "hello
  // " loses all 3 spaces, but "hello w " is 3 over and loses just its single trailing space.
  if (trailing > 0) ops::right_crop(self.edit(), std::min(n - size, trailing));
}

void remove_suffix(Text& self, std::string_view suffix) {
  const std::string& plain = self.core().plain();
  // The length test must come before the subtraction below, which would wrap round for a suffix
  // longer than the text.
  if (suffix.empty() || plain.size() < suffix.size()) return;
  if (std::string_view(plain).substr(plain.size() - suffix.size()) != suffix) return;
  // The comparison works on bytes, but the crop takes characters: a suffix of one two-byte letter
  // crops 1, not 2.
  ops::right_crop(self.edit(), ops::char_count(suffix));
}

Result<Unit> extend_style(Text& self, convert::Index spaces_arg) {
  if (spaces_arg.value == INDEX_MAX) return err(index_overflow());
  const std::size_t spaces = non_negative(spaces_arg.value);
  if (auto r = check_length("spaces", spaces); !r) return r;
  if (spaces == 0) return Unit{};
  const std::size_t n = self.chars();
  std::vector<ops::CharSpan> list = ops::char_spans(self.core());
  for (ops::CharSpan& s : list) {
    // Only spans that reach the old end grow with the text. In a text of 5 characters extended by
    // 4, a span from 3 to 5 becomes 3 to 9, and one from 0 to 2 stays.
    if (s.end >= n) s.end += spaces;
  }
  std::string plain = self.core().plain();
  plain.append(spaces, ' ');
  self.replace(ops::rebuild(self.core(), plain, list));
  return Unit{};
}

Result<Unit> expand_tabs(Text& self, std::optional<convert::Index> tab_size) {
  // Text without a tab returns before the size is looked at, so even a tab size of 0 raises
  // nothing.
  if (self.core().plain().find('\t') == std::string::npos) return Unit{};
  // The argument comes first, then the text's own tab size, then 8.
  int64_t size = tab_size ? tab_size->value : static_cast<int64_t>(self.core().tab_size().value_or(8));
  if (size <= 0) return err(py::Error(zero_division_error_type, "integer modulo by zero"));
  if (size == INDEX_MAX) return err(index_overflow());
  if (auto r = limits::check_size("tab_size", static_cast<uint64_t>(size), limits::MAX_DIMENSION); !r) return r;
  self.edit().expand_tabs(static_cast<std::size_t>(size));
  return Unit{};
}

// ---- highlighting and indentation

// (start, end) of a match.span(...) result.
Result<std::pair<int64_t, int64_t>> span_pair(Borrowed obj) {
  if (!PyTuple_Check(obj.get()) || PyTuple_Size(obj.get()) != 2) return err(py::not_an_instance(obj, "tuple"));
  Result<int64_t> a = convert::index(PyTuple_GetItem(obj.get(), 0));
  if (!a) return err(std::move(a).error());
  Result<int64_t> b = convert::index(PyTuple_GetItem(obj.get(), 1));
  if (!b) return err(std::move(b).error());
  return std::pair<int64_t, int64_t>(*a, *b);
}

Result<std::size_t> highlight_regex(Text& self, Borrowed re_highlight, Borrowed style, std::string_view prefix) {
  // A str is compiled below; any other object is used as it is and has to offer finditer.
  Ref pattern = Ref::borrow(re_highlight);
  if (PyUnicode_Check(re_highlight.get())) {
    Result<Ref> re = py::import("re");
    if (!re) return err(std::move(re).error());
    Result<Ref> compiled = py::call_method(*re, "compile", re_highlight);
    if (!compiled) return err(std::move(compiled).error());
    pattern = std::move(*compiled);
  }
  Borrowed use_style;
  if (style && !style.is_none()) {
    int t = PyObject_IsTrue(style.get());
    // A style whose truth test raises is handled like a false one, such as an empty str: the
    // exception is dropped and whole matches get no style. Named groups are still styled.
    if (t < 0) PyErr_Clear();
    if (t == 1) use_style = style;
  }
  const bool callable = use_style && PyCallable_Check(use_style.get());
  // The search runs on a Python str, whose indices count code points, so match positions can serve
  // directly as character spans.
  Result<Ref> plain = py::new_str(self.core().plain());
  if (!plain) return err(std::move(plain).error());
  Result<Ref> matches = py::call_method(pattern, "finditer", *plain);
  if (!matches) return err(std::move(matches).error());
  Result<Ref> it = checked(PyObject_GetIter(matches->get()));
  if (!it) return err(std::move(it).error());
  Result<Ref> zero = checked(PyLong_FromLong(0));
  if (!zero) return err(std::move(zero).error());

  // Spans are gathered here and added only after the last match, so a failure midway leaves the
  // text's spans unchanged.
  std::vector<ops::CharSpan> spans;
  std::size_t count = 0;
  while (Ref match = Ref::steal(PyIter_Next(it->get()))) {
    if (use_style) {
      Result<Ref> sp = py::call_method(match, "span");
      if (!sp) return err(std::move(sp).error());
      Result<std::pair<int64_t, int64_t>> range = span_pair(*sp);
      if (!range) return err(std::move(range).error());
      Ref match_style = Ref::borrow(use_style);
      if (callable) {
        Result<Ref> group = py::call_method(match, "group", *zero);
        if (!group) return err(std::move(group).error());
        // The callable receives the matched string and returns the style for that match; None
        // means no span. It is called for empty matches too, since the range is tested afterwards.
        Result<Ref> s = checked(PyObject_CallFunctionObjArgs(use_style.get(), group->get(), nullptr));
        if (!s) return err(std::move(s).error());
        match_style = std::move(*s);
      }
      if (range->first >= 0 && range->first < range->second && !match_style.is_none()) {
        Result<vorn::StyleType> st = span_style(match_style);
        if (!st) return err(std::move(st).error());
        spans.push_back({static_cast<std::size_t>(range->first), static_cast<std::size_t>(range->second),
                         std::move(*st)});
      }
    }
    Result<Ref> groups = py::call_method(match, "groupdict");
    if (!groups) return err(std::move(groups).error());
    if (!PyDict_Check(groups->get())) return err(py::not_an_instance(*groups, "dict"));
    // Counts matches, not spans: a match that yields no span still counts.
    ++count;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(groups->get(), &pos, &key, &value)) {
      // PyDict_Next lends the key, so a reference is held while the calls below run Python code.
      Ref k = Ref::borrow(key);
      Result<Ref> sp = py::call_method(match, "span", k);
      if (!sp) return err(std::move(sp).error());
      Result<std::pair<int64_t, int64_t>> range = span_pair(*sp);
      if (!range) return err(std::move(range).error());
      // A group that took no part in the match has the span (-1, -1). It is skipped, and so is an
      // empty group.
      if (range->first == -1 || range->first >= range->second) continue;
      Result<Ref> key_text = checked(PyObject_Str(k.get()));
      if (!key_text) return err(std::move(key_text).error());
      Result<std::string_view> name = py::from_python<std::string_view>(*key_text);
      if (!name) return err(std::move(name).error());
      // The style is a name made of prefix and group name: prefix "repr." and group "number" give
      // "repr.number".
      ops::CharSpan group{static_cast<std::size_t>(std::max<int64_t>(range->first, 0)),
                          static_cast<std::size_t>(range->second), vorn::StyleType(fmt::format("{}{}", prefix, *name))};
      spans.push_back(std::move(group));
    }
  }
  // PyIter_Next returns null both at the end and on an exception, so only this test tells the two
  // apart.
  if (PyErr_Occurred()) return err(py::Error::fetch());
  ops::push_spans(self.edit_spans(), spans);
  return count;
}

// A str word as a pattern matching it literally: a backslash before each
// character the re module's escape() escapes.
void append_escaped(std::string& pattern, std::string_view word) {
  constexpr std::string_view special = "()[]{}?*+-|^$\\.&~# \t\n\r\v\f";
  // Going byte by byte is enough, because the special characters are all ASCII and no byte of a
  // multi-byte UTF-8 character can equal one. In "a.b" only the dot gets a backslash.
  for (char ch : word) {
    if (special.find(ch) != std::string_view::npos) pattern += '\\';
    pattern += ch;
  }
}

Result<std::size_t> highlight_words(Text& self, Borrowed words, Borrowed style, bool case_sensitive) {
  Result<Ref> re = py::held_module<"re">();
  if (!re) return err(std::move(re).error());
  std::string pattern;
  bool first = true;
  Result<Unit> iterated = py::for_each(words, [&](Borrowed word) -> Result<Unit> {
    // The words become alternatives of one pattern, in the given order. The re module takes the
    // first alternative that fits, so "in" listed before "int" matches only the first two letters
    // of "int".
    if (!first) pattern += '|';
    first = false;
    // A str is escaped here (each call of re.escape cost a Python call a
    // word, on every record a logging handler styles keywords of).
    if (PyUnicode_CheckExact(word.get())) {
      Result<std::string_view> text = py::from_python<std::string_view>(word);
      if (!text) return err(std::move(text).error());
      append_escaped(pattern, *text);
      return Unit{};
    }
    // Objects that are not exactly str, subclasses included, go through the module's own escape.
    Result<Ref> escaped = py::call_method(*re, "escape", word);
    if (!escaped) return err(std::move(escaped).error());
    Result<std::string_view> text = py::from_python<std::string_view>(*escaped);
    if (!text) return err(std::move(text).error());
    pattern += *text;
    return Unit{};
  });
  if (!iterated) return err(std::move(iterated).error());
  Ref flags;
  if (case_sensitive) {
    Result<Ref> z = checked(PyLong_FromLong(0));
    if (!z) return err(std::move(z).error());
    flags = std::move(*z);
  } else {
    Result<Ref> f = py::getattr(*re, "IGNORECASE");
    if (!f) return err(std::move(f).error());
    // IGNORECASE is an enum member in Python's re module; it is turned into a plain int before
    // being passed as flags.
    Result<int64_t> v = convert::index(*f);
    if (!v) return err(std::move(v).error());
    Result<Ref> n = checked(PyLong_FromLongLong(*v));
    if (!n) return err(std::move(n).error());
    flags = std::move(*n);
  }
  // Converted once, ahead of the search, so a bad style is an error even when no word occurs in
  // the text.
  Result<vorn::StyleType> st = span_style(style);
  if (!st) return err(std::move(st).error());
  Result<Ref> pat = py::new_str(pattern);
  if (!pat) return err(std::move(pat).error());
  Result<Ref> plain = py::new_str(self.core().plain());
  if (!plain) return err(std::move(plain).error());
  Result<Ref> matches = py::call_method(*re, "finditer", *pat, *plain, flags);
  if (!matches) return err(std::move(matches).error());
  Result<Ref> mit = checked(PyObject_GetIter(matches->get()));
  if (!mit) return err(std::move(mit).error());
  Result<Ref> zero = checked(PyLong_FromLong(0));
  if (!zero) return err(std::move(zero).error());
  std::vector<ops::CharSpan> spans;
  std::size_t count = 0;
  while (Ref match = Ref::steal(PyIter_Next(mit->get()))) {
    Result<Ref> sp = py::call_method(match, "span", *zero);
    if (!sp) return err(std::move(sp).error());
    Result<std::pair<int64_t, int64_t>> range = span_pair(*sp);
    if (!range) return err(std::move(range).error());
    // The style is copied into each span, since later matches need it again.
    spans.push_back({non_negative(range->first), non_negative(range->second), *st});
    ++count;
  }
  // As in highlight_regex, a null match may mean an exception, and the spans are added only if
  // there was none.
  if (PyErr_Occurred()) return err(py::Error::fetch());
  ops::push_spans(self.edit_spans(), spans);
  return count;
}

std::size_t detect_indentation(const Text& self) { return self.core().detect_indentation(); }

Result<Text> with_indent_guides(const Text& self, std::optional<convert::Index> indent_size,
                                std::string_view character, Borrowed style) {
  // Stays in force when style is omitted or None.
  vorn::StyleType guide_style("dim green");
  if (style && !style.is_none()) {
    Result<vorn::StyleType> st = span_style(style);
    if (!st) return err(std::move(st).error());
    guide_style = std::move(*st);
  }
  // Without an argument, the indentation is detected from the text itself. Zero or a negative size
  // is refused below, before it is cast to an unsigned type.
  int64_t size =
      indent_size ? indent_size->value : static_cast<int64_t>(self.core().detect_indentation());
  if (size <= 0) return err(py::Error(zero_division_error_type, "integer division or modulo by zero"));
  if (size == INDEX_MAX) return err(index_overflow());
  if (auto r = check_length("indent_size", static_cast<std::size_t>(size)); !r) return err(std::move(r).error());
  // The guides go into a new Text that takes over this one's end; self is not changed.
  return Text(self.core().with_indent_guides(static_cast<std::size_t>(size), character, guide_style), self.end);
}

}  // namespace layout

}  // namespace pyvorn_native::text
