#include "vorn/markdown/html_text.h"

#include <algorithm>
#include <optional>

#include "vorn/markdown/scanners.h"

namespace vorn::markdown::detail {

namespace {

bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_html_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char html_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The tags that start and end a block of their own.
constexpr std::string_view HTML_BLOCK_TAGS[] = {
    "address", "article", "aside",  "blockquote", "body",   "center", "dd",     "details", "dialog",
    "dir",     "div",     "dl",     "dt",         "fieldset", "figcaption", "figure", "footer", "form",
    "h1",      "h2",      "h3",     "h4",         "h5",     "h6",     "header", "hgroup",  "html",
    "legend",  "main",    "menu",   "nav",        "ol",     "p",      "section", "summary", "ul",
    "caption", "thead",   "tbody",  "tfoot",      "option", "optgroup", "select"};
// Elements whose content is never shown.
constexpr std::string_view HTML_HIDDEN_TAGS[] = {"script", "style", "template", "head", "title"};

template <std::size_t N>
bool html_one_of(std::string_view word, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

struct HtmlTag {
  std::string name;  // lower case
  bool closing = false;
  std::size_t end = 0;  // the position after ">"
  std::string_view attributes;
};

class HtmlReader {
 public:
  HtmlReader(std::string_view html, bool addresses) : s_(html), addresses_(addresses) {}

  std::vector<HtmlPart> run() {
    std::size_t i = 0;
    while (i < s_.size()) {
      const char c = s_[i];
      if (c == '<') {
        const std::optional<std::size_t> next = markup(i);
        if (!next) break;  // unclosed: the text ends here
        i = *next;
        continue;
      }
      if (c == '&') {
        std::string decoded;
        if (const std::size_t n = match_entity(s_, i, decoded)) {
          add_text(decoded);
          i += n;
          continue;
        }
      }
      add_char(c);
      ++i;
    }
    finish_table();
    flush_text();
    return std::move(parts_);
  }

 private:
  // ---- Markup ----

  // The position after the markup at `i` (a "<" that starts no tag is
  // text); none when it is never closed.
  std::optional<std::size_t> markup(std::size_t i) {
    if (s_.substr(i, 4) == "<!--") {
      const std::size_t close = s_.find("-->", i + 4);
      if (close == std::string_view::npos) return std::nullopt;
      return close + 3;
    }
    if (s_.substr(i, 2) == "<!" || s_.substr(i, 2) == "<?") {
      const std::size_t close = s_.find('>', i + 2);
      if (close == std::string_view::npos) return std::nullopt;
      return close + 1;
    }
    const bool closing = i + 1 < s_.size() && s_[i + 1] == '/';
    std::size_t j = i + (closing ? 2 : 1);
    if (j >= s_.size() || !is_html_alpha(s_[j])) {
      add_char('<');
      return i + 1;
    }
    HtmlTag tag;
    tag.closing = closing;
    while (j < s_.size() && (is_html_alpha(s_[j]) || (s_[j] >= '0' && s_[j] <= '9') || s_[j] == '-'))
      tag.name += html_lower(s_[j++]);
    const std::size_t attributes = j;
    // The tag ends at the first ">" outside a quoted attribute value.
    char quote = 0;
    char last = 0;
    for (; j < s_.size(); ++j) {
      const char c = s_[j];
      if (quote) {
        if (c == quote) quote = 0;
        continue;
      }
      if (c == '>') break;
      if ((c == '"' || c == '\'') && last == '=') quote = c;
      if (!is_html_space(c)) last = c;
    }
    if (j >= s_.size()) return std::nullopt;
    tag.attributes = s_.substr(attributes, j - attributes);
    tag.end = j + 1;
    return element(tag);
  }

  // The value of attribute `name` of a tag, references decoded.
 public:
  static std::optional<std::string> attribute(std::string_view attributes, std::string_view name) {
    std::size_t i = 0;
    while (i < attributes.size()) {
      while (i < attributes.size() && (is_html_space(attributes[i]) || attributes[i] == '/')) ++i;
      const std::size_t from = i;
      while (i < attributes.size() && !is_html_space(attributes[i]) && attributes[i] != '=' && attributes[i] != '/') ++i;
      std::string key;
      for (std::size_t k = from; k < i; ++k) key += html_lower(attributes[k]);
      while (i < attributes.size() && is_html_space(attributes[i])) ++i;
      std::string_view value;
      if (i < attributes.size() && attributes[i] == '=') {
        ++i;
        while (i < attributes.size() && is_html_space(attributes[i])) ++i;
        if (i < attributes.size() && (attributes[i] == '"' || attributes[i] == '\'')) {
          const char q = attributes[i++];
          const std::size_t close = attributes.find(q, i);
          const std::size_t end = close == std::string_view::npos ? attributes.size() : close;
          value = attributes.substr(i, end - i);
          i = end == attributes.size() ? end : end + 1;
        } else {
          const std::size_t start = i;
          while (i < attributes.size() && !is_html_space(attributes[i])) ++i;
          value = attributes.substr(start, i - start);
        }
      }
      if (key == name) return decode(value);
      if (i == from) ++i;
    }
    return std::nullopt;
  }

  // What an image tag shows: its alt text; without one, its title, else the
  // file name of its source. An empty alt text marks an image that says
  // nothing: it shows nothing.
  static std::string image_text(std::string_view attributes) {
    if (std::optional<std::string> alt = attribute(attributes, "alt")) return *alt;
    if (std::optional<std::string> title = attribute(attributes, "title"); title && !title->empty()) return *title;
    std::optional<std::string> src = attribute(attributes, "src");
    if (!src) return {};
    std::string_view d = *src;
    d = d.substr(0, std::min(d.find('?'), d.find('#')));
    while (!d.empty() && d.back() == '/') d.remove_suffix(1);
    if (const std::size_t slash = d.rfind('/'); slash != std::string_view::npos) d = d.substr(slash + 1);
    return std::string(d);
  }

 private:
  static std::string decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
      if (text[i] == '&')
        if (const std::size_t n = match_entity(text, i, out)) {
          i += n;
          continue;
        }
      out += text[i++];
    }
    return out;
  }

  std::optional<std::size_t> element(const HtmlTag& tag) {
    const std::string_view name = tag.name;
    if (html_one_of(name, HTML_HIDDEN_TAGS) && !tag.closing) {
      // Skipped to its end tag; never closed, nothing after it shows.
      const std::size_t close = find_end_tag(tag.end, name);
      if (close == std::string_view::npos) return std::nullopt;
      const std::size_t gt = s_.find('>', close);
      if (gt == std::string_view::npos) return std::nullopt;
      return gt + 1;
    }
    if (name == "a") {
      link(tag);
    } else if (name == "br") {
      line_feed(true);
    } else if (name == "hr") {
      line_feed(false);
    } else if (name == "img") {
      if (const std::string shown = image_text(tag.attributes); !shown.empty())
        add_text("\xF0\x9F\x8C\x86 " + shown + " ");
    } else if (name == "li") {
      line_feed(false);
      if (!tag.closing) add_text("\xE2\x80\xA2 ");
    } else if (name == "pre") {
      line_feed(false);
      pre_ = tag.closing ? (pre_ > 0 ? pre_ - 1 : 0) : pre_ + 1;
    } else if (name == "table") {
      table_tag(tag.closing);
    } else if (name == "tr") {
      if (tables_ == 1) end_row();
      else line_feed(false);
    } else if (name == "td" || name == "th") {
      if (tables_ == 1) {
        end_cell();
        if (!tag.closing) start_cell(name == "th");
      } else {
        space_ = true;
      }
    } else if (html_one_of(name, HTML_BLOCK_TAGS)) {
      line_feed(false);
    }
    return tag.end;
  }

  // The start of "</name" (ASCII case ignored) at or after `from`.
  std::size_t find_end_tag(std::size_t from, std::string_view name) const {
    for (std::size_t at = s_.find("</", from); at != std::string_view::npos; at = s_.find("</", at + 2)) {
      bool same = at + 2 + name.size() <= s_.size();
      for (std::size_t k = 0; same && k < name.size(); ++k) same = html_lower(s_[at + 2 + k]) == name[k];
      if (same) return at;
    }
    return std::string_view::npos;
  }

  // With `addresses_`, a link's address after its text, "text (url)",
  // unless the text is the address; without, where its text lies, but in a
  // table, whose cells hold plain text, the address is shown. A link inside
  // a link is text.
  void link(const HtmlTag& tag) {
    if (!tag.closing) {
      if (href_) return;
      href_ = attribute(tag.attributes, "href");
      if (href_ && href_->empty()) href_.reset();
      href_shown_ = addresses_ || tables_ > 0;
      link_text_.clear();
      link_start_.reset();
      return;
    }
    if (!href_) return;
    std::string href = std::move(*href_);
    href_.reset();
    if (!href_shown_) {
      if (link_start_ && *link_start_ < text_.size())
        links_.push_back(HtmlPart::Link{*link_start_, text_.size(), std::move(href)});
      link_start_.reset();
      return;
    }
    std::string bare = href;
    if (bare.starts_with("mailto:")) bare.erase(0, 7);
    if (link_text_ == href || link_text_ == bare) return;
    add_text(" (" + href + ")");
  }

  // ---- Text ----

  std::string& target() {
    if (tables_ > 0) return cell_ ? *cell_ : outside_;
    return text_;
  }

  void add_text(std::string_view piece) {
    for (char c : piece) add_char(c);
  }

  void add_char(char c) {
    if (href_ && !is_html_space(c)) link_text_ += c;
    std::string& out = target();
    if (pre_ > 0 && tables_ == 0) {
      if (c != '\r') {
        start_link_text(c);
        out += c;
      }
      return;
    }
    if (is_html_space(c)) {
      space_ = true;
      return;
    }
    if (space_ && !out.empty() && out.back() != '\n') out += ' ';
    space_ = false;
    start_link_text(c);
    out += c;
  }

  // A link being read (for its place) starts at its first shown character
  // outside tables.
  void start_link_text(char c) {
    if (href_ && !href_shown_ && !link_start_ && tables_ == 0 && !is_html_space(c)) link_start_ = text_.size();
  }

  // A line break; `always` (a <br>) breaks an empty line too.
  void line_feed(bool always) {
    space_ = false;
    std::string& out = target();
    if (tables_ > 0) {
      // Cells keep one line; text beside the table keeps its breaks.
      if (cell_) {
        if (!out.empty()) space_ = true;
        return;
      }
    }
    if (out.empty()) return;
    if (always || out.back() != '\n') out += '\n';
  }

  // Blank lines at both ends and blanks at the end go; a line's leading
  // blanks are those of preformatted text, which keeps them. The number of
  // bytes taken from the front.
  static std::size_t trim(std::string& text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    std::size_t start = 0;
    for (std::size_t k = 0; k < text.size() && (text[k] == '\n' || text[k] == ' '); ++k)
      if (text[k] == '\n') start = k + 1;
    text.erase(0, start);
    return start;
  }

  void flush(std::string& text) {
    const std::size_t front = trim(text);
    if (!text.empty()) {
      HtmlPart part;
      if (&text == &text_) {
        // The links' places move with the front taken away; what the end
        // lost they lose too.
        for (HtmlPart::Link& l : links_) {
          const std::size_t start = l.start > front ? l.start - front : 0;
          const std::size_t end = std::min(l.end > front ? l.end - front : 0, text.size());
          if (start < end) part.links.push_back(HtmlPart::Link{start, end, std::move(l.href)});
        }
      }
      part.text = std::move(text);
      parts_.push_back(std::move(part));
    }
    if (&text == &text_) {
      links_.clear();
      link_start_.reset();
    }
    text.clear();
  }
  void flush_text() { flush(text_); }

  // ---- Tables ----

  void table_tag(bool closing) {
    if (!closing) {
      if (tables_++ == 0) {
        flush_text();
        rows_.clear();
        header_ = true;
      } else if (cell_) {
        space_ = true;
      }
      return;
    }
    if (tables_ == 0) return;
    if (--tables_ == 0) finish_table(true);
  }

  void start_cell(bool th) {
    if (!row_) {
      row_.emplace();
      row_th_ = true;
    }
    row_th_ = row_th_ && th;
    cell_.emplace();
    space_ = false;
  }
  void end_cell() {
    if (!cell_) return;
    trim(*cell_);
    row_->push_back(std::move(*cell_));
    cell_.reset();
    space_ = false;
  }
  void end_row() {
    end_cell();
    if (!row_) return;
    if (rows_.empty()) header_ = row_th_;
    if (!row_->empty()) rows_.push_back(std::move(*row_));
    row_.reset();
  }

  // The table read so far as a part, the text met beside its cells first.
  // `closed`: its end tag was read; else the input ended inside it.
  void finish_table(bool closed = false) {
    if (!closed && tables_ == 0) return;
    end_row();
    tables_ = 0;
    flush(outside_);
    if (!rows_.empty()) {
      HtmlPart part;
      part.kind = HtmlPart::Kind::Table;
      part.rows = std::move(rows_);
      part.header = header_ && part.rows.size() > 1;
      parts_.push_back(std::move(part));
    }
    rows_.clear();
  }

  std::string_view s_;
  bool addresses_ = false;
  // The address of the link being read, and its text without blanks.
  std::optional<std::string> href_;
  std::string link_text_;
  // The open link's address is to be shown after its text.
  bool href_shown_ = false;
  // Without `addresses_`: where the open link's text starts in `text_`, and
  // the links of `text_` read so far.
  std::optional<std::size_t> link_start_;
  std::vector<HtmlPart::Link> links_;
  std::vector<HtmlPart> parts_;
  std::string text_;
  bool space_ = false;
  std::size_t pre_ = 0;
  // Tables: how deep, the text beside the cells, the rows read, the row and
  // cell being read.
  std::size_t tables_ = 0;
  std::string outside_;
  std::vector<std::vector<std::string>> rows_;
  std::optional<std::vector<std::string>> row_;
  std::optional<std::string> cell_;
  bool row_th_ = false;
  bool header_ = false;
};

}  // namespace

std::vector<HtmlPart> html_visible_parts(std::string_view html, bool addresses) {
  return HtmlReader(html, addresses).run();
}

InlineTag read_inline_tag(std::string_view html) {
  InlineTag tag;
  if (html.size() < 3 || html[0] != '<' || html.back() != '>') return tag;
  std::size_t j = 1;
  if (html[j] == '/') {
    tag.closing = true;
    ++j;
  }
  while (j < html.size() && (is_html_alpha(html[j]) || (html[j] >= '0' && html[j] <= '9') || html[j] == '-'))
    tag.name += html_lower(html[j++]);
  if (tag.name.empty()) return tag;
  const std::string_view attributes = html.substr(j, html.size() - 1 - j);
  if (!tag.closing && tag.name == "a") tag.href = HtmlReader::attribute(attributes, "href");
  if (!tag.closing && tag.name == "img") tag.image = HtmlReader::image_text(attributes);
  tag.self_closing = attributes.ends_with("/");
  return tag;
}

bool is_block_tag(std::string_view name) {
  return html_one_of(name, HTML_BLOCK_TAGS) || name == "li" || name == "tr" || name == "table" || name == "hr" ||
         name == "pre";
}

}  // namespace vorn::markdown::detail
