#include "vorn/markup.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vorn/emoji.h"
#include "vorn/style.h"

namespace vorn::markup {

namespace {

bool is_tag_start(char c) { return (c >= 'a' && c <= 'z') || c == '#' || c == '/' || c == '@'; }

bool is_removed_control(char c) { return c == 7 || c == 8 || c == 11 || c == 12 || c == 13; }

// Unicode White_Space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The character that starts at `i` and its byte length (valid UTF-8 assumed).
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 1;
  if (i + len > s.size()) return {b0, 1};
  char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {c, len};
}

std::string_view trim_white_space(std::string_view s) {
  while (!s.empty()) {
    const auto [c, len] = decode_at(s, 0);
    if (!is_white_space(c)) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    if (!is_white_space(decode_at(s, start).first)) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

// Characters (not bytes) of `markup` before byte offset `offset`.
std::size_t char_position(std::string_view markup, std::size_t offset) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < offset && i < markup.size(); ++i) {
    if ((static_cast<unsigned char>(markup[i]) & 0xC0) != 0x80) ++count;
  }
  return count;
}

struct OpenTag {
  std::string name;
  std::optional<std::string> parameters;
  std::size_t start = 0;
  bool closed = false;
};

struct ClosedTag {
  std::string name;
  std::optional<std::string> parameters;
  std::size_t start = 0;
  std::size_t end = 0;
};

// The open-tag stack. Closing by name finds the innermost entry of that name
// through an index, so closing tags deep in the stack costs no scan.
class TagStack {
 public:
  void push(std::string name, std::optional<std::string> parameters, std::size_t start) {
    by_name_[name].push_back(entries_.size());
    entries_.push_back({std::move(name), std::move(parameters), start, false});
    ++live_;
  }

  bool empty() const { return live_ == 0; }
  std::size_t live() const { return live_; }

  // Removes the innermost entry.
  OpenTag pop() {
    while (entries_.back().closed) entries_.pop_back();
    OpenTag top = std::move(entries_.back());
    entries_.pop_back();
    auto it = by_name_.find(top.name);
    it->second.pop_back();
    if (it->second.empty()) by_name_.erase(it);
    --live_;
    return top;
  }

  // Removes the innermost entry named exactly `name`, if there is one.
  std::optional<OpenTag> remove(const std::string& name) {
    auto it = by_name_.find(name);
    if (it == by_name_.end()) return std::nullopt;
    const std::size_t index = it->second.back();
    it->second.pop_back();
    if (it->second.empty()) by_name_.erase(it);
    OpenTag& entry = entries_[index];
    OpenTag out{std::move(entry.name), std::move(entry.parameters), entry.start, false};
    entry.closed = true;
    --live_;
    while (!entries_.empty() && entries_.back().closed) entries_.pop_back();
    return out;
  }

 private:
  std::vector<OpenTag> entries_;
  std::unordered_map<std::string, std::vector<std::size_t>> by_name_;
  std::size_t live_ = 0;
};

class Builder {
 public:
  explicit Builder(std::string_view markup, bool emoji) : markup_(markup), emoji_(emoji) {}

  void text(std::string_view piece) {
    if (emoji_) {
      push_plain(plain_, emoji::replace_with_variant(piece, std::nullopt));
    } else {
      push_plain(plain_, piece);
    }
  }

  // Unescapes "\[" in the piece first.
  void escaped_text(std::string_view piece) {
    if (piece.find("\\[") == std::string_view::npos) {
      text(piece);
    } else {
      text(unescape_brackets(piece));
    }
  }

  std::optional<VornError> tag(std::string_view name, std::optional<std::string_view> parameters,
                               std::size_t position) {
    if (!name.empty() && name.front() == '/') {
      const std::string_view closing = trim_white_space(name.substr(1));
      if (closing.empty()) {
        if (stack_.empty()) {
          return VornError::markup(
              fmt::format("closing tag '[/]' at position {} has nothing to close",
                          char_position(markup_, position)));
        }
        close(stack_.pop());
        return std::nullopt;
      }
      std::optional<OpenTag> found = stack_.remove(normalized(closing));
      if (!found) {
        return VornError::markup(
            fmt::format("closing tag '[/{}]' at position {} doesn't match any open tag", closing,
                        char_position(markup_, position)));
      }
      close(std::move(*found));
      return std::nullopt;
    }
    std::optional<std::string> params;
    if (parameters) params.emplace(*parameters);
    stack_.push(normalized(name), std::move(params), plain_.size());
    return std::nullopt;
  }

  Text finish() && {
    // The tags left open are closed in a room made for them all, and the
    // stack that held them is let go before the spans are made.
    closed_.reserve(closed_.size() + stack_.live());
    while (!stack_.empty()) close(stack_.pop());
    stack_ = TagStack();
    // Reverse closing order, then stably by start: of spans that start
    // together, the one closed last (the outer one) comes first.
    const std::size_t n = closed_.size();
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = n - 1 - i;
    std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
      return closed_[a].start < closed_[b].start;
    });
    std::vector<Span> spans;
    spans.reserve(n);
    for (const std::size_t index : order) {
      ClosedTag& tag = closed_[index];
      StyleType style;
      if (tag.name.empty() || tag.name.front() != '@') {
        if (tag.parameters) {
          tag.name += ' ';
          tag.name += *tag.parameters;
        }
        style = StyleType(std::move(tag.name));
      }
      spans.push_back(Span{tag.start, tag.end, std::move(style)});
    }
    Text result(std::move(plain_));
    result.set_spans(std::move(spans));
    return result;
  }

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  // Style::normalize, remembered per markup string: tag names repeat, and every
  // named closing tag repeats the name of the tag it closes.
  const std::string& normalized(std::string_view name) {
    auto it = normalized_.find(name);
    if (it == normalized_.end()) {
      it = normalized_.emplace(std::string(name), Style::normalize(name)).first;
    }
    return it->second;
  }

  void close(OpenTag entry) {
    closed_.push_back(
        {std::move(entry.name), std::move(entry.parameters), entry.start, plain_.size()});
  }

  std::string_view markup_;
  bool emoji_;
  std::string plain_;
  TagStack stack_;
  std::vector<ClosedTag> closed_;
  std::unordered_map<std::string, std::string, NameHash, std::equal_to<>> normalized_;
};

}  // namespace

namespace detail {

TagMatch find_tag(std::string_view markup, std::size_t from) {
  const TagMatch none{markup.size() + 1, markup.size() + 1, 0};
  std::size_t p = from;
  while (p < markup.size()) {
    p = markup.find('[', p);
    if (p == std::string_view::npos) return none;
    if (p + 1 < markup.size() && is_tag_start(markup[p + 1])) {
      const std::size_t q = markup.find_first_of("[]", p + 2);
      if (q == std::string_view::npos) return none;
      if (markup[q] == ']') {
        std::size_t s = p;
        while (s > from && markup[s - 1] == '\\') --s;
        return {s, q + 1, p - s};
      }
      p = q;  // another "[": the tag text may not contain one
    } else {
      ++p;
    }
  }
  return none;
}

}  // namespace detail

VornResult<Text> render_inner(std::string_view markup, bool emoji) {
  Builder builder(markup, emoji);
  std::size_t position = 0;
  while (true) {
    const detail::TagMatch m = detail::find_tag(markup, position);
    if (m.start > markup.size()) break;
    if (m.start > position) builder.escaped_text(markup.substr(position, m.start - position));
    const std::size_t n = m.backslashes;
    const std::size_t bracket = m.start + n;
    const std::size_t tag_position = m.start + (n & ~std::size_t{1});
    if (n >= 2) builder.text(std::string(n / 2, '\\'));
    position = m.end;
    if (n % 2 == 1) {
      builder.text(markup.substr(bracket, m.end - bracket));
      continue;
    }
    const std::string_view tag_text = markup.substr(bracket + 1, m.end - bracket - 2);
    const std::size_t equals = tag_text.find('=');
    std::optional<VornError> failure;
    if (equals == std::string_view::npos) {
      failure = builder.tag(tag_text, std::nullopt, tag_position);
    } else {
      failure = builder.tag(tag_text.substr(0, equals), tag_text.substr(equals + 1), tag_position);
    }
    if (failure) return err(std::move(*failure));
  }
  if (position < markup.size()) builder.escaped_text(markup.substr(position));
  return std::move(builder).finish();
}

VornResult<Text> render(std::string_view markup) { return render_inner(markup, false); }

VornResult<Text> render_emoji(std::string_view markup) { return render_inner(markup, true); }

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t k = 0;
    while (i + k < text.size() && text[i + k] == '\\') ++k;
    if (i + k == text.size()) {
      // Before the tag that follows, 2k backslashes read back as k.
      out.append(2 * k, '\\');
      break;
    }
    const char c = text[i + k];
    if (c != '[') {
      out.append(k, '\\');
    } else if (i + k + 1 < text.size() && is_tag_start(text[i + k + 1])) {
      // A "[" that would read as a tag (a "]" comes before any other "[") is
      // escaped by an odd run; any other one is plain text, where one backslash
      // before it is taken away.
      const std::size_t q = text.find_first_of("[]", i + k + 2);
      const bool tag = q != std::string_view::npos && text[q] == ']';
      out.append(tag ? 2 * k + 1 : k + 1, '\\');
    } else {
      out.append(k == 0 ? 0 : k + 1, '\\');
    }
    out.push_back(c);
    i += k + 1;
  }
  return out;
}

std::string unescape_brackets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t found = text.find("\\[", pos);
    if (found == std::string_view::npos) {
      out.append(text.substr(pos));
      return out;
    }
    out.append(text.substr(pos, found - pos));
    out.push_back('[');
    pos = found + 2;
  }
}

void push_plain(std::string& buffer, std::string_view text) {
  const auto first = std::find_if(text.begin(), text.end(), is_removed_control);
  if (first == text.end()) {
    buffer.append(text);
    return;
  }
  buffer.append(text.begin(), first);
  for (auto it = first; it != text.end(); ++it) {
    if (!is_removed_control(*it)) buffer.push_back(*it);
  }
}

}  // namespace vorn::markup
