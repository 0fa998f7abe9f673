#include "vorn/markup.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vorn/emoji.h"
#include "vorn/style.h"
#include "vorn/varint.h"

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

// An open tag: its name and style as numbers (see Builder), and where its
// text starts.
struct OpenTag {
  std::uint32_t name = 0;
  std::uint32_t style = 0;
  std::size_t start = 0;
  bool closed = false;
};

// The open-tag stack. Closing by name finds the innermost entry of that name
// through an index, so closing tags deep in the stack costs no scan.
class TagStack {
 public:
  void push(std::uint32_t name, std::uint32_t style, std::size_t start) {
    if (by_name_.size() <= name) by_name_.resize(std::size_t{name} + 1);
    by_name_[name].push_back(entries_.size());
    entries_.push_back({name, style, start, false});
    ++live_;
  }

  bool empty() const { return live_ == 0; }
  std::size_t live() const { return live_; }

  // Removes the innermost entry.
  OpenTag pop() {
    while (entries_.back().closed) entries_.pop_back();
    const OpenTag top = entries_.back();
    entries_.pop_back();
    by_name_[top.name].pop_back();
    --live_;
    return top;
  }

  // Removes the innermost entry named `name`, if there is one.
  std::optional<OpenTag> remove(std::uint32_t name) {
    if (name >= by_name_.size() || by_name_[name].empty()) return std::nullopt;
    const std::size_t index = by_name_[name].back();
    by_name_[name].pop_back();
    OpenTag& entry = entries_[index];
    const OpenTag out = entry;
    entry.closed = true;
    --live_;
    while (!entries_.empty() && entries_.back().closed) entries_.pop_back();
    return out;
  }

 private:
  std::vector<OpenTag> entries_;
  std::vector<std::vector<std::size_t>> by_name_;
  std::size_t live_ = 0;
};

class Builder {
 public:
  explicit Builder(std::string_view markup, bool emoji) : markup_(markup), emoji_(emoji) {}

  void text(std::string_view piece) {
    if (emoji_) {
      push_plain(tags_.plain, emoji::replace_with_variant(piece, std::nullopt));
    } else {
      push_plain(tags_.plain, piece);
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
      std::optional<OpenTag> found = stack_.remove(name_id(closing));
      if (!found) {
        return VornError::markup(
            fmt::format("closing tag '[/{}]' at position {} doesn't match any open tag", closing,
                        char_position(markup_, position)));
      }
      close(*found);
      return std::nullopt;
    }
    const std::uint32_t name_number = name_id(name);
    stack_.push(name_number, style_id(name_number, parameters), tags_.plain.size());
    return std::nullopt;
  }

  Tags finish() && {
    // The tags left open are closed, and the stack that held them is let go.
    while (!stack_.empty()) close(stack_.pop());
    stack_ = TagStack();
    return std::move(tags_);
  }

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Numbers = std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>>;

  // The number of a tag name, shared by the names that normalise alike
  // (Style::normalize, remembered per markup string: tag names repeat, and
  // every named closing tag repeats the name of the tag it closes).
  std::uint32_t name_id(std::string_view name) {
    auto it = raw_names_.find(name);
    if (it == raw_names_.end()) {
      std::string normal = Style::normalize(name);
      auto known = names_.find(normal);
      if (known == names_.end()) {
        known = names_.emplace(normal, static_cast<std::uint32_t>(name_texts_.size())).first;
        name_texts_.push_back(std::move(normal));
      }
      it = raw_names_.emplace(std::string(name), known->second).first;
    }
    return it->second;
  }

  // The number of the style a tag's span carries: its normalised name, and
  // its parameters after a space when it has them; the null style for a
  // name starting with "@".
  std::uint32_t style_id(std::uint32_t name, std::optional<std::string_view> parameters) {
    const std::string& text = name_texts_[name];
    if (!text.empty() && text.front() == '@') {
      if (!null_style_) {
        null_style_ = static_cast<std::uint32_t>(tags_.styles.size());
        tags_.styles.emplace_back();
      }
      return *null_style_;
    }
    std::string key = text;
    if (parameters) {
      key += ' ';
      key += *parameters;
    }
    auto it = styles_.find(key);
    if (it == styles_.end()) {
      it = styles_.emplace(key, static_cast<std::uint32_t>(tags_.styles.size())).first;
      tags_.styles.emplace_back(std::move(key));
    }
    return it->second;
  }

  void close(const OpenTag& entry) {
    const std::size_t end = tags_.plain.size();
    varint::put(tags_.closed, end - last_end_);
    varint::put(tags_.closed, end - entry.start);
    varint::put(tags_.closed, entry.style);
    last_end_ = end;
    ++tags_.count;
  }

  std::string_view markup_;
  bool emoji_;
  Tags tags_;
  std::size_t last_end_ = 0;
  TagStack stack_;
  Numbers raw_names_;
  Numbers names_;
  std::vector<std::string> name_texts_;
  Numbers styles_;
  std::optional<std::uint32_t> null_style_;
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

VornResult<Tags> read_tags(std::string_view markup, bool emoji) {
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

Tags::Reader::Reader(const Tags& tags) : tags_(&tags) {}

bool Tags::Reader::next() {
  if (at_ >= tags_->closed.size()) return false;
  end_ += varint::take(tags_->closed, at_);
  start_ = end_ - varint::take(tags_->closed, at_);
  style_ = static_cast<std::uint32_t>(varint::take(tags_->closed, at_));
  return true;
}

VornResult<Text> render_inner(std::string_view markup, bool emoji) {
  VornResult<Tags> read = read_tags(markup, emoji);
  if (!read.ok()) return err(std::move(read).error());
  Tags tags = std::move(read).value();
  struct Closed {
    std::size_t start;
    std::size_t end;
    std::uint32_t style;
  };
  std::vector<Closed> closed;
  closed.reserve(tags.count);
  for (Tags::Reader reader(tags); reader.next();) closed.push_back({reader.start(), reader.end(), reader.style()});
  std::vector<std::uint8_t>().swap(tags.closed);
  // Reverse closing order, then stably by start: of spans that start
  // together, the one closed last (the outer one) comes first.
  const std::size_t n = closed.size();
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = n - 1 - i;
  std::stable_sort(order.begin(), order.end(),
                   [&closed](std::size_t a, std::size_t b) { return closed[a].start < closed[b].start; });
  std::vector<Span> spans;
  spans.reserve(n);
  for (const std::size_t index : order)
    spans.push_back(Span{closed[index].start, closed[index].end, tags.styles[closed[index].style]});
  Text result(std::move(tags.plain));
  result.set_spans(std::move(spans));
  return result;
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
