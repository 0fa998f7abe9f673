#include "vorn/export.h"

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

Result<std::string, ExportFormatError> format_template(std::string_view tmpl,
                                                       std::span<const TemplateField> fields) {
  std::string out;
  out.reserve(tmpl.size());
  std::size_t i = 0;
  while (i < tmpl.size()) {
    const char c = tmpl[i];
    if (c == '{') {
      if (i + 1 < tmpl.size() && tmpl[i + 1] == '{') {
        out.push_back('{');
        i += 2;
        continue;
      }
      const std::size_t close = tmpl.find('}', i + 1);
      if (close == std::string_view::npos) return err(fail("expected '}' before end of string"));
      const std::string_view name = tmpl.substr(i + 1, close - i - 1);
      if (name.empty() || name.find_first_of("!.:[{") != std::string_view::npos) {
        return err(fail("unsupported replacement field {" + std::string(name) + "}"));
      }
      const TemplateField* found = nullptr;
      for (const TemplateField& field : fields) {
        if (field.first == name) {
          found = &field;
          break;
        }
      }
      if (found == nullptr) return err(fail("unknown field " + protocol::quote_literal(name)));
      out.append(found->second);
      i = close + 1;
    } else if (c == '}') {
      if (i + 1 < tmpl.size() && tmpl[i + 1] == '}') {
        out.push_back('}');
        i += 2;
        continue;
      }
      return err(fail("Single '}' encountered in format string"));
    } else {
      const std::size_t next = tmpl.find_first_of("{}", i);
      const std::size_t end = next == std::string_view::npos ? tmpl.size() : next;
      out.append(tmpl.substr(i, end - i));
      i = end;
    }
  }
  return out;
}

std::size_t class_number(std::vector<std::pair<std::string, std::size_t>>& table,
                         const std::string& rule) {
  for (const auto& [text, number] : table) {
    if (text == rule) return number;
  }
  table.emplace_back(rule, table.size() + 1);
  return table.size();
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#x27;"; break;
      default: out.push_back(c);
    }
  }
  return out;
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
  if (contrast_ratio(front, back) >= MIN_TEXT_CONTRAST) return std::nullopt;
  ColorTriplet better = relative_luminance(back) > 0.18 ? ColorTriplet{0, 0, 0} : ColorTriplet{255, 255, 255};
  if (auto found = suggest_color(front, back, MIN_TEXT_CONTRAST)) better = *found;
  Style out = style;
  out.set_color(Color::from_rgb(better.red, better.green, better.blue));
  if (dim) out.set_attr(Attr::Dim, std::nullopt);
  return out;
}

const Style& ReadableStyles::of(const Style& style, std::string_view text) {
  if (!has_ink(text)) return style;
  auto it = known_.find(style);
  if (it == known_.end()) it = known_.emplace(style, readable_style(style, theme_, page_)).first;
  return it->second ? *it->second : style;
}

Result<std::string, ExportFormatError> export_html_with(
    std::span<const Segment> segments, const TerminalTheme& theme,
    std::optional<std::string_view> code_format, bool inline_styles) {
  const std::vector<Segment> simple = Segment::simplify(segments);
  std::vector<std::pair<std::string, std::size_t>> classes;
  std::string code;
  export_::ReadableStyles readable(theme, export_::Page::Html);
  for (const Segment& segment : simple) {
    if (segment.control) continue;
    std::string text = escape_html(segment.text);
    if (!segment.style || segment.style->is_null()) {
      code += text;
      continue;
    }
    const Style& style = readable.of(*segment.style, segment.text);
    const std::string rule = style.get_html_style(theme);
    const std::string* link = style.link();
    if (link != nullptr && !is_safe_link(*link)) link = nullptr;
    if (inline_styles) {
      if (link != nullptr) {
        text = "<a href=\"" + escape_html(*link) + "\">" + text + "</a>";
      }
      if (!rule.empty()) text = "<span style=\"" + rule + "\">" + text + "</span>";
      code += text;
    } else {
      const std::string number = std::to_string(class_number(classes, rule));
      if (link == nullptr) {
        code += "<span class=\"r" + number + "\">" + text + "</span>";
      } else {
        code += "<a class=\"r" + number + "\" href=\"" + escape_html(*link) + "\">" + text + "</a>";
      }
    }
  }
  std::string stylesheet;
  if (!inline_styles) {
    for (const auto& [rule, number] : classes) {
      if (rule.empty()) continue;
      if (!stylesheet.empty()) stylesheet.push_back('\n');
      stylesheet += ".r" + std::to_string(number) + " {" + rule + "}";
    }
  }
  const std::string foreground = theme.foreground_color.hex();
  const std::string background = theme.background_color.hex();
  const TemplateField fields[] = {
      {"code", code}, {"stylesheet", stylesheet}, {"foreground", foreground}, {"background", background}};
  return format_template(code_format ? *code_format : HTML_TEMPLATE, fields);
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
