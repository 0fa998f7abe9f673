#include "vorn/export.h"

#include <algorithm>
#include <vector>

#include "vorn/protocol.h"

namespace vorn {

std::string ExportFormatError::to_string() const { return "invalid code_format: " + message; }

namespace export_ {

namespace {

constexpr std::string_view HTML_TEMPLATE =
    "<!DOCTYPE html>\n"
    "<html>\n"
    "<head>\n"
    "<meta charset=\"UTF-8\">\n"
    "<style>\n"
    "{stylesheet}\n"
    "body {{\n"
    "    color: {foreground};\n"
    "    background-color: {background};\n"
    "}}\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "    <pre style=\"font-family:Menlo,'DejaVu Sans Mono',consolas,'Courier New',monospace\">"
    "<code style=\"font-family:inherit\">{code}</code></pre>\n"
    "</body>\n"
    "</html>\n";

ExportFormatError fail(std::string message) { return ExportFormatError{std::move(message)}; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string_view html_template() { return HTML_TEMPLATE; }

Result<std::vector<TemplatePart>, ExportFormatError> parse_template(std::string_view tmpl,
                                                                   std::span<const std::string_view> names) {
  std::vector<TemplatePart> parts;
  std::size_t i = 0;
  while (i < tmpl.size()) {
    const char c = tmpl[i];
    if (c == '{') {
      if (i + 1 < tmpl.size() && tmpl[i + 1] == '{') {
        parts.push_back({tmpl.substr(i, 1)});
        i += 2;
        continue;
      }
      const std::size_t close = tmpl.find('}', i + 1);
      if (close == std::string_view::npos) return err(fail("expected '}' before end of string"));
      const std::string_view name = tmpl.substr(i + 1, close - i - 1);
      if (name.empty() || name.find_first_of("!.:[{") != std::string_view::npos) {
        return err(fail("unsupported replacement field {" + std::string(name) + "}"));
      }
      std::size_t found = TemplatePart::LITERAL;
      for (std::size_t k = 0; k < names.size(); ++k) {
        if (names[k] == name) {
          found = k;
          break;
        }
      }
      if (found == TemplatePart::LITERAL) return err(fail("unknown field " + protocol::quote_literal(name)));
      parts.push_back({{}, found});
      i = close + 1;
    } else if (c == '}') {
      if (i + 1 < tmpl.size() && tmpl[i + 1] == '}') {
        parts.push_back({tmpl.substr(i, 1)});
        i += 2;
        continue;
      }
      return err(fail("Single '}' encountered in format string"));
    } else {
      const std::size_t next = tmpl.find_first_of("{}", i);
      const std::size_t end = next == std::string_view::npos ? tmpl.size() : next;
      parts.push_back({tmpl.substr(i, end - i)});
      i = end;
    }
  }
  return parts;
}

Result<std::string, ExportFormatError> format_template(std::string_view tmpl,
                                                       std::span<const TemplateField> fields) {
  std::vector<std::string_view> names;
  names.reserve(fields.size());
  for (const TemplateField& field : fields) names.push_back(field.first);
  auto parts = parse_template(tmpl, names);
  if (!parts) return err(std::move(parts).error());
  std::string out;
  out.reserve(tmpl.size());
  for (const TemplatePart& part : *parts) {
    out.append(part.field == TemplatePart::LITERAL ? part.literal : fields[part.field].second);
  }
  return out;
}

std::size_t ClassTable::number(const std::string& rule) {
  auto [it, added] = numbers_.try_emplace(rule, rules_.size() + 1);
  if (added) rules_.push_back(rule);
  return it->second;
}

namespace {

// `text` with the replacements of escape_html, appended to `out`.
void append_escaped(std::string& out, std::string_view text) {
  std::size_t start = 0;
  while (true) {
    const std::size_t special = text.find_first_of("&<>\"'", start);
    out.append(text.substr(start, special - start));
    if (special == std::string_view::npos) return;
    switch (text[special]) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += "&#x27;"; break;
    }
    start = special + 1;
  }
}

}  // namespace

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
}

void PageWriter::put_spaces(std::size_t count) {
  while (count > 0) {
    const std::size_t room = PIECE > buffer_.size() ? PIECE - buffer_.size() : 1;
    const std::size_t n = std::min(count, room);
    buffer_.append(n, ' ');
    count -= n;
    if (buffer_.size() >= PIECE) flush();
  }
}

void PageWriter::put_escaped(std::string_view text) {
  // Long text goes in parts, so that the buffer stays near its size.
  while (!text.empty()) {
    const std::size_t n = std::min(text.size(), PIECE);
    append_escaped(buffer_, text.substr(0, n));
    text.remove_prefix(n);
    if (buffer_.size() >= PIECE) flush();
  }
}

void PageWriter::flush() {
  if (buffer_.empty()) return;
  sink_.write(buffer_);
  buffer_.clear();
}

// ---- Record ----

namespace {

// The shortest run of spaces held by its length.
constexpr std::string_view SPACE_RUN = "        ";
constexpr std::size_t BLOCK = 1u << 16;
constexpr std::string_view LINE_FEED = "\n";

void put_varint(char*& out, std::uint64_t value) {
  while (value >= 0x80) {
    *out++ = static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  *out++ = static_cast<char>(value);
}

std::uint64_t get_varint(std::string_view in, std::size_t& at) {
  std::uint64_t value = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(in[at++]);
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return value;
  }
}

// The block of `blocks` that takes `size` more bytes: the last one while
// they fit in what it has room for, else a new one.
std::string& block_for(std::vector<std::string>& blocks, std::size_t size) {
  if (blocks.empty() || blocks.back().size() + size > blocks.back().capacity()) {
    blocks.emplace_back().reserve(std::max(BLOCK, size));
  }
  return blocks.back();
}

}  // namespace

Record::Record() { styles_.emplace_back(); }

std::uint32_t Record::number_of(const Style& style) {
  for (const auto& [seen, number] : recent_) {
    if (number != 0 && seen.same_parts(style)) return number;
  }
  auto [it, added] = numbers_.try_emplace(style, static_cast<std::uint32_t>(styles_.size()));
  if (added) styles_.push_back(style);
  recent_[next_recent_] = {style, it->second};
  next_recent_ = (next_recent_ + 1) % recent_.size();
  return it->second;
}

void Record::close_open() {
  if (!has_open_) return;
  char code[24];
  char* end = code;
  const std::uint64_t bits = (open_.newline ? 4 : 0) + (open_.kind == Kind::Spaces ? 2 : 0) + (open_.starts ? 0 : 1);
  put_varint(end, static_cast<std::uint64_t>(open_.length) * 8 + bits);
  if (open_.starts) put_varint(end, open_.kind == Kind::Control ? 0 : std::uint64_t{open_.style} + 1);
  const auto size = static_cast<std::size_t>(end - code);
  block_for(codes_, size).append(code, size);
  has_open_ = false;
}

void Record::start(Kind kind, std::uint32_t style) {
  close_open();
  open_ = Open{kind, true, false, style, 0};
  has_open_ = true;
}

void Record::go_on(Kind kind) {
  // An empty first piece takes the kind of what it is given.
  if (open_.starts && open_.length == 0) {
    open_.kind = kind;
    return;
  }
  const std::uint32_t style = open_.style;
  close_open();
  open_ = Open{kind, false, false, style, 0};
  has_open_ = true;
}

void Record::put_text(std::string_view text) {
  if (text.empty()) return;
  std::string& block = block_for(text_, text.size());
  // The open piece's text ends its block; text in another block is a piece
  // of its own.
  if (open_.kind != Kind::Text || (open_.length > 0 && block.empty())) go_on(Kind::Text);
  block.append(text);
  open_.length += text.size();
  last_ = text.back();
}

void Record::put_spaces(std::size_t count) {
  if (open_.kind != Kind::Spaces) go_on(Kind::Spaces);
  open_.length += count;
  last_ = ' ';
}

void Record::open_newline() {
  newline_pending_ = false;
  start(Kind::Text, 0);
  put_text(LINE_FEED);
}

void Record::add(std::string_view text, const Style* style) {
  const std::uint32_t number = style == nullptr || style->is_null() ? 0 : number_of(*style);
  if (newline_pending_) {
    // Unstyled text goes on the line feed's segment; anything else leaves it
    // a mark.
    if (number == 0) {
      open_newline();
    } else {
      open_.newline = true;
      newline_pending_ = false;
      in_segment_ = false;
    }
  }
  const bool joins = in_segment_ && number == open_.style &&
                     (segment_empty_ || text.empty() || last_ == '\n' || text.front() == '\n');
  if (joins) {
    if (text.empty()) return;
  } else if (number == 0 && text == LINE_FEED && has_open_ && open_.kind != Kind::Control) {
    newline_pending_ = true;
    in_segment_ = true;
    segment_empty_ = false;
    last_ = '\n';
    return;
  } else {
    start(Kind::Text, number);
    in_segment_ = true;
    segment_empty_ = true;
    if (text.empty()) return;
  }
  segment_empty_ = false;
  // Runs of spaces (a line's padding) are kept by their length.
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t run = text.find(SPACE_RUN, at);
    if (run == std::string_view::npos) {
      put_text(text.substr(at));
      break;
    }
    put_text(text.substr(at, run - at));
    std::size_t end = run + SPACE_RUN.size();
    while (end < text.size() && text[end] == ' ') ++end;
    put_spaces(end - run);
    at = end;
  }
}

void Record::add_control() {
  if (newline_pending_) {
    open_.newline = true;
    newline_pending_ = false;
  }
  in_segment_ = false;
  if (has_open_ && open_.kind == Kind::Control) return;
  start(Kind::Control, 0);
}

void Record::add(std::span<const Segment> segments) {
  for (const Segment& segment : segments) {
    if (segment.control) add_control();
    else add(segment.text, segment.style ? &*segment.style : nullptr);
  }
}

bool Record::Reader::next(Piece& piece) {
  const Record& r = *record_;
  if (newline_next_) {
    newline_next_ = false;
    style_ = 0;
    piece = Piece{Kind::Text, true, 0, LINE_FEED, 0};
    return true;
  }
  if (code_block_ < r.codes_.size() && code_ == r.codes_[code_block_].size()) {
    ++code_block_;
    code_ = 0;
  }
  Open open;
  if (code_block_ < r.codes_.size()) {
    const std::string_view codes = r.codes_[code_block_];
    const std::uint64_t head = get_varint(codes, code_);
    open.length = static_cast<std::size_t>(head >> 3);
    open.newline = (head & 4) != 0;
    open.kind = (head & 2) != 0 ? Kind::Spaces : Kind::Text;
    open.starts = (head & 1) == 0;
    if (open.starts) {
      const std::uint64_t number = get_varint(codes, code_);
      if (number == 0) open.kind = Kind::Control;
      else style_ = static_cast<std::uint32_t>(number - 1);
    }
  } else if (r.has_open_ && !open_read_) {
    open_read_ = true;
    open = r.open_;
    open.newline = r.newline_pending_;
    if (open.starts && open.kind != Kind::Control) style_ = open.style;
  } else {
    return false;
  }
  newline_next_ = open.newline;
  piece.kind = open.kind;
  piece.starts = open.starts;
  piece.style = open.kind == Kind::Control ? 0 : style_;
  piece.text = {};
  piece.spaces = 0;
  if (open.kind == Kind::Spaces) {
    piece.spaces = open.length;
  } else if (open.kind == Kind::Text && open.length > 0) {
    // A text that does not fit in what is left of its block starts the next.
    if (text_ + open.length > r.text_[text_block_].size()) {
      ++text_block_;
      text_ = 0;
    }
    piece.text = std::string_view(r.text_[text_block_]).substr(text_, open.length);
    text_ += open.length;
  }
  return true;
}

bool is_safe_link(std::string_view link) {
  const std::size_t colon = link.find(':');
  // Without any colon there is no scheme: a relative reference.
  if (colon == std::string_view::npos) return true;
  const std::string_view scheme = link.substr(0, colon);
  return iequals(scheme, "http") || iequals(scheme, "https") || iequals(scheme, "file") ||
         iequals(scheme, "mailto");
}

bool has_ink(std::string_view text) { return text.find_first_not_of(" \n") != std::string_view::npos; }

namespace {

// `style` with its text in a colour that can be read on `back` when `front`
// (as drawn, dim blend included) cannot: black or white, or the nearest
// readable colour; the dim attribute then goes, its blend being in the
// colour. None when `front` can be read as it is.
std::optional<Style> with_readable_text(Style style, ColorTriplet front, ColorTriplet back, bool dim) {
  if (contrast_ratio(front, back) >= MIN_TEXT_CONTRAST) return std::nullopt;
  ColorTriplet better = relative_luminance(back) > 0.18 ? ColorTriplet{0, 0, 0} : ColorTriplet{255, 255, 255};
  if (auto found = suggest_color(front, back, MIN_TEXT_CONTRAST)) better = *found;
  style.set_color(Color::from_rgb(better.red, better.green, better.blue));
  if (dim) style.set_attr(Attr::Dim, std::nullopt);
  return style;
}

}  // namespace

std::optional<Style> readable_style(const Style& style, const TerminalTheme& theme, Page page) {
  if (style.is_on(Attr::Reverse)) return std::nullopt;
  const Color* fg = style.color();
  const Color* bg = style.bgcolor();
  if (fg != nullptr && fg->kind == ColorType::Truecolor) return std::nullopt;
  if (bg != nullptr && (bg->kind == ColorType::Truecolor || bg->kind == ColorType::EightBit)) return std::nullopt;
  const bool dim = style.is_on(Attr::Dim);
  // Unstyled text in the page's own colours is the theme's business.
  if (fg == nullptr && bg == nullptr && !dim) return std::nullopt;
  const ColorTriplet back = bg != nullptr ? theme.resolve(*bg, false) : theme.background_color;
  ColorTriplet front = fg != nullptr ? theme.resolve(*fg, true) : theme.foreground_color;
  // As the exports draw dim text.
  if (dim) front = page == Page::Html ? blend_rgb(front, theme.background_color, 0.5) : blend_rgb(front, back, 0.4);
  return with_readable_text(style, front, back, dim);
}

std::optional<Style> html_reverse_style(const Style& style, const TerminalTheme& theme) {
  if (!style.is_on(Attr::Reverse)) return std::nullopt;
  const ColorTriplet front = style.color() != nullptr ? theme.resolve(*style.color(), true) : theme.foreground_color;
  const ColorTriplet back = style.bgcolor() != nullptr ? theme.resolve(*style.bgcolor(), false) : theme.background_color;
  Style out = style;
  out.set_attr(Attr::Reverse, std::nullopt);
  out.set_color(Color::from_rgb(back.red, back.green, back.blue));
  out.set_bgcolor(Color::from_rgb(front.red, front.green, front.blue));
  return out;
}

namespace {

// The reversed style with text that can be read on its background, as
// readable_style gives other text: the text is the style's background colour
// and stands on its foreground colour, and it keeps them when the one is
// truecolor or the other truecolor or 8-bit (a panel chosen by hand).
Style readable_reverse(const Style& style, Style reversed, const TerminalTheme& theme) {
  const Color* text = style.bgcolor();
  const Color* under = style.color();
  if ((text != nullptr && text->kind == ColorType::Truecolor) ||
      (under != nullptr && (under->kind == ColorType::Truecolor || under->kind == ColorType::EightBit))) {
    return reversed;
  }
  const ColorTriplet back = *reversed.bgcolor()->triplet;
  ColorTriplet front = *reversed.color()->triplet;
  const bool dim = reversed.is_on(Attr::Dim);
  if (dim) front = blend_rgb(front, theme.background_color, 0.5);
  std::optional<Style> readable = with_readable_text(reversed, front, back, dim);
  return readable ? std::move(*readable) : reversed;
}

}  // namespace

namespace {

// How the HTML export draws a style over text with ink or without: the
// declarations of the readable style, its link when one may be live, and the
// number of its class once it has one.
struct HtmlLook {
  bool known = false;
  std::string rule;
  std::optional<std::string> link;
  std::size_t number = 0;
};

class HtmlLooks {
 public:
  HtmlLooks(const Record& record, const TerminalTheme& theme, bool classes)
      : record_(record), theme_(theme), classes_(classes), looks_(record.style_count()) {}

  const HtmlLook& of(std::uint32_t style, bool ink) {
    HtmlLook& look = looks_[style][ink ? 1 : 0];
    if (look.known) return look;
    look.known = true;
    const Style& base = record_.style(style);
    // Reverse video has its colours made concrete; other text of the
    // theme's colours a readable one.
    std::optional<Style> shown = html_reverse_style(base, theme_);
    if (shown && ink) shown = readable_reverse(base, std::move(*shown), theme_);
    else if (ink) shown = readable_style(base, theme_, Page::Html);
    const Style& drawn = shown ? *shown : base;
    look.rule = drawn.get_html_style(theme_);
    if (const std::string* link = drawn.written_link(); link != nullptr && is_safe_link(*link))
      look.link = escape_html(*link);
    if (classes_) look.number = table_.number(look.rule);
    return look;
  }
  const ClassTable& table() const { return table_; }

 private:
  const Record& record_;
  const TerminalTheme& theme_;
  bool classes_;
  std::vector<std::array<HtmlLook, 2>> looks_;
  ClassTable table_;
};

void put_piece(PageWriter& out, const Record::Piece& piece) {
  if (piece.kind == Record::Kind::Text) out.put_escaped(piece.text);
  else out.put_spaces(piece.spaces);
}

bool in_run(const Record::Piece& piece, std::uint32_t style) {
  return piece.kind != Record::Kind::Control && piece.style == style;
}

// The code of the page: the record's text in runs of one style, as
// Segment::simplify merges them (control places part them and are not
// drawn); unstyled text as it is. Without `out` only the looks are worked
// out, which numbers the classes in the order the page uses them.
void draw_code(const Record& record, HtmlLooks& looks, bool inline_styles, PageWriter* out) {
  Record::Reader reader(record);
  Record::Piece piece;
  bool have = reader.next(piece);
  while (have) {
    if (piece.kind == Record::Kind::Control) {
      have = reader.next(piece);
      continue;
    }
    const std::uint32_t style = piece.style;
    if (style == 0) {
      for (; have && in_run(piece, 0); have = reader.next(piece))
        if (out != nullptr) put_piece(*out, piece);
      continue;
    }
    // The run is read twice: for its ink, which decides its look, then to
    // write it.
    const Record::Reader after_first = reader;
    const Record::Piece first = piece;
    bool ink = false;
    for (; have && in_run(piece, style); have = reader.next(piece))
      ink = ink || (piece.kind == Record::Kind::Text && has_ink(piece.text));
    const HtmlLook& look = looks.of(style, ink);
    if (out == nullptr) continue;
    std::string number;
    if (inline_styles) {
      if (!look.rule.empty()) {
        out->put("<span style=\"");
        out->put(look.rule);
        out->put("\">");
      }
      if (look.link) {
        out->put("<a href=\"");
        out->put(*look.link);
        out->put("\">");
      }
    } else {
      number = std::to_string(look.number);
      out->put(look.link ? "<a class=\"r" : "<span class=\"r");
      out->put(number);
      if (look.link) {
        out->put("\" href=\"");
        out->put(*look.link);
      }
      out->put("\">");
    }
    Record::Reader again = after_first;
    Record::Piece p = first;
    do put_piece(*out, p);
    while (again.next(p) && in_run(p, style));
    if (inline_styles) {
      if (look.link) out->put("</a>");
      if (!look.rule.empty()) out->put("</span>");
    } else {
      out->put(look.link ? "</a>" : "</span>");
    }
  }
}

constexpr std::string_view HTML_FIELDS[] = {"code", "stylesheet", "foreground", "background"};

}  // namespace

Result<Unit, ExportFormatError> write_html(const Record& record, const TerminalTheme& theme,
                                           std::optional<std::string_view> code_format, bool inline_styles,
                                           PageSink& sink) {
  auto parts = parse_template(code_format ? *code_format : HTML_TEMPLATE, HTML_FIELDS);
  if (!parts) return err(std::move(parts).error());
  HtmlLooks looks(record, theme, !inline_styles);
  std::string stylesheet;
  if (!inline_styles) {
    // The classes are numbered in the order the code uses them, before the
    // code is written.
    draw_code(record, looks, inline_styles, nullptr);
    const std::vector<std::string>& rules = looks.table().rules();
    for (std::size_t i = 0; i < rules.size(); ++i) {
      if (rules[i].empty()) continue;
      if (!stylesheet.empty()) stylesheet.push_back('\n');
      stylesheet += ".r" + std::to_string(i + 1) + " {" + rules[i] + "}";
    }
  }
  const std::string foreground = theme.foreground_color.hex();
  const std::string background = theme.background_color.hex();
  PageWriter out(sink);
  for (const TemplatePart& part : *parts) {
    switch (part.field) {
      case TemplatePart::LITERAL: out.put(part.literal); break;
      case 0: draw_code(record, looks, inline_styles, &out); break;
      case 1: out.put(stylesheet); break;
      case 2: out.put(foreground); break;
      default: out.put(background); break;
    }
  }
  out.flush();
  return Unit{};
}

Result<std::string, ExportFormatError> export_html_with(
    std::span<const Segment> segments, const TerminalTheme& theme,
    std::optional<std::string_view> code_format, bool inline_styles) {
  Record record;
  record.add(segments);
  std::string page;
  StringPageSink sink(page);
  auto written = write_html(record, theme, code_format, inline_styles, sink);
  if (!written) return err(std::move(written).error());
  return page;
}

std::string export_html_inline(std::span<const Segment> segments, const TerminalTheme& theme) {
  // The built-in template always fills.
  return export_html_with(segments, theme, std::nullopt, true).value_or(std::string());
}

std::string export_html_classes(std::span<const Segment> segments, const TerminalTheme& theme) {
  return export_html_with(segments, theme, std::nullopt, false).value_or(std::string());
}

}  // namespace export_

}  // namespace vorn
