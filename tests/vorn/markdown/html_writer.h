/*
 * Walks a flat list of parser events once and appends the matching markup to one string, with no
 * tree built. Nesting comes from the order of Start and End events, so the little state kept
 * between events covers what a single event can't tell: whether an image description is open,
 * which table section and column is current, and what the last byte written was. Text and
 * attribute values go through the escaper, and link and image targets are percent-encoded before
 * that. The result is compared byte for byte with expected strings in the parser tests, so each
 * newline written here matters.
 */
#pragma once

// Test-only HTML writer: turns parser events into HTML following the reference
// output conventions of the CommonMark examples (and the usual pipe-table form).

#include <string>
#include <string_view>
#include <vector>

#include "vorn/markdown/parser.h"

namespace vorn::markdown::testing {

// Appends to `out` in one pass, so the "&" of an entity just written is not escaped again. The
// double quote is replaced as well because the same function fills attribute values; an apostrophe
// stays as it is, since attributes here are written in double quotes.
inline void escape_html(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

// Percent-encodes what may not stand in a URL, keeping existing %XX escapes.
inline std::string normalize_url(std::string_view s) {
  // "&" counts as safe here and turns into "&amp;" only when the caller escapes the result.
  static constexpr std::string_view safe = ";/?:@&=+$,-_.!~*'()#";
  auto hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    // Setting bit 0x20 folds ASCII capitals onto small letters; bytes from 0x80 up stay above 'z'
    // and so never count as letters.
    bool alnum = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    if (alnum || (c < 0x80 && safe.find(static_cast<char>(c)) != std::string_view::npos)) {
      out += static_cast<char>(c);
    } else if (c == '%' && i + 2 < s.size() && hex(s[i + 1]) && hex(s[i + 2])) {
      // Just the "%" is copied; the two hex digits pass as alphanumerics on the next turns. A "%"
      // without two hex digits after it falls to the branch below and becomes "%25".
      out += '%';
    } else {
      // Works on bytes, so a two-byte character gives two escapes: C3 A9 becomes "%C3%A9".
      static constexpr char digits[] = "0123456789ABCDEF";
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

// Expects balanced events, with the End of a heading or list carrying the same level or ordered
// flag as its Start, because closing tags are built from the End event alone.
inline std::string to_html(const std::vector<Event>& events) {
  std::string out;
  // Starts a new line unless the output is empty or already at one. This gives "<li>a" followed by
  // a nested list its line break, while a tight item's text stays right after "<li>".
  auto cr = [&] {
    if (!out.empty() && out.back() != '\n') out += '\n';
  };
  int alt_depth = 0;  // inside an image description only plain text is written
  std::vector<ColumnAlign> aligns;
  std::size_t column = 0;
  bool in_head = false, body_open = false;
  // Holds the title from an outermost image's Start until its End, as the title attribute is
  // written after the alt text.
  std::vector<std::string> image_titles;
  for (const Event& e : events) {
    if (alt_depth > 0) {
      switch (e.kind) {
        case EventKind::Text:
        case EventKind::Code:
          escape_html(out, e.text);
          break;
        case EventKind::SoftBreak:
        case EventKind::HardBreak:
          out += '\n';
          break;
        case EventKind::Start:
          if (e.tag == Tag::Image) {
            ++alt_depth;
          }
          break;
        case EventKind::End:
          // Only the outermost image closes the tag. For an image inside another's description the
          // depth goes 1, 2, 1, 0, and the inner one adds nothing but its text.
          if (e.tag == Tag::Image && --alt_depth == 0) {
            out += '"';
            if (!image_titles.back().empty()) {
              out += " title=\"";
              escape_html(out, image_titles.back());
              out += '"';
            }
            image_titles.pop_back();
            out += " />";
          }
          break;
        // Raw inline HTML is dropped from a description.
        default:
          break;
      }
      continue;
    }
    switch (e.kind) {
      case EventKind::Text:
        escape_html(out, e.text);
        break;
      case EventKind::Code:
        out += "<code>";
        escape_html(out, e.text);
        out += "</code>";
        break;
      case EventKind::Html:
      case EventKind::InlineHtml:
        out += e.text;
        break;
      case EventKind::SoftBreak:
        out += '\n';
        break;
      case EventKind::HardBreak:
        out += "<br />\n";
        break;
      case EventKind::Rule:
        cr();
        out += "<hr />\n";
        break;
      case EventKind::Start:
        switch (e.tag) {
          case Tag::Paragraph: cr(); out += "<p>"; break;
          case Tag::Heading: cr(); out += "<h" + std::to_string(e.level) + ">"; break;
          case Tag::BlockQuote: cr(); out += "<blockquote>\n"; break;
          case Tag::CodeBlock: {
            cr();
            out += "<pre><code";
            std::string_view info = e.text;
            // Only the first word of the info string names the language: "py  x" gives
            // "language-py". Without a space or tab `sp` is npos and the whole string is taken.
            std::size_t sp = info.find_first_of(" \t");
            std::string_view lang = info.substr(0, sp);
            if (!lang.empty()) {
              out += " class=\"language-";
              escape_html(out, lang);
              out += '"';
            }
            out += '>';
            break;
          }
          case Tag::HtmlBlock: cr(); break;
          case Tag::List:
            cr();
            if (e.ordered) {
              // A start of 1 is left implicit; a list starting at 7 gets start="7".
              out += e.list_start() == 1 ? "<ol>\n" : "<ol start=\"" + std::to_string(e.list_start()) + "\">\n";
            } else {
              out += "<ul>\n";
            }
            break;
          case Tag::Item: cr(); out += "<li>"; break;
          case Tag::Table:
            cr();
            out += "<table>\n";
            aligns = e.alignments();
            // The body opens with the first row, so a table with only a header gets no tbody
            // element at all.
            body_open = false;
            break;
          case Tag::TableHead: out += "<thead>\n<tr>\n"; in_head = true; column = 0; break;
          case Tag::TableRow:
            if (!body_open) out += "<tbody>\n";
            body_open = true;
            out += "<tr>\n";
            column = 0;
            break;
          case Tag::TableCell: {
            out += in_head ? "<th" : "<td";
            // `column` counts the cells already closed in this row; a cell beyond the alignment
            // list gets no align attribute.
            ColumnAlign a = column < aligns.size() ? aligns[column] : ColumnAlign::None;
            if (a == ColumnAlign::Left) out += " align=\"left\"";
            if (a == ColumnAlign::Center) out += " align=\"center\"";
            if (a == ColumnAlign::Right) out += " align=\"right\"";
            out += '>';
            break;
          }
          case Tag::Emphasis: out += "<em>"; break;
          case Tag::Strong: out += "<strong>"; break;
          case Tag::Strikethrough: out += "<del>"; break;
          case Tag::Link:
            out += "<a href=\"";
            // Encoding comes before escaping: a double quote in the target becomes "%22", whereas
            // the other order would leave it as "&quot;". The email scheme is added here because
            // the event's target is the bare address.
            escape_html(out, normalize_url(e.link_type == LinkType::Email ? "mailto:" + e.dest() : e.dest()));
            out += '"';
            if (!e.title().empty()) {
              out += " title=\"";
              escape_html(out, e.title());
              out += '"';
            }
            out += '>';
            break;
          case Tag::Image:
            out += "<img src=\"";
            escape_html(out, normalize_url(e.dest()));
            // The alt attribute is left open; the events that follow fill it through the branch at
            // the top of the loop, until the matching End closes the quote and the tag.
            out += "\" alt=\"";
            image_titles.push_back(e.title());
            alt_depth = 1;
            break;
        }
        break;
      case EventKind::End:
        switch (e.tag) {
          case Tag::Paragraph: out += "</p>\n"; break;
          case Tag::Heading: out += "</h" + std::to_string(e.level) + ">\n"; break;
          case Tag::BlockQuote: cr(); out += "</blockquote>\n"; break;
          case Tag::CodeBlock: out += "</code></pre>\n"; break;
          case Tag::HtmlBlock: cr(); break;
          case Tag::List: cr(); out += e.ordered ? "</ol>\n" : "</ul>\n"; break;
          case Tag::Item: out += "</li>\n"; break;
          case Tag::Table:
            if (body_open) out += "</tbody>\n";
            out += "</table>\n";
            break;
          case Tag::TableHead: out += "</tr>\n</thead>\n"; in_head = false; break;
          case Tag::TableRow: out += "</tr>\n"; break;
          case Tag::TableCell:
            out += in_head ? "</th>\n" : "</td>\n";
            ++column;
            break;
          case Tag::Emphasis: out += "</em>"; break;
          case Tag::Strong: out += "</strong>"; break;
          case Tag::Strikethrough: out += "</del>"; break;
          case Tag::Link: out += "</a>"; break;
          // Image ends are handled in the description branch above, since the depth is at least 1
          // from an image's Start to its End.
          case Tag::Image: break;
        }
        break;
    }
  }
  return out;
}

}  // namespace vorn::markdown::testing
