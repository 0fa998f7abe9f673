// What a browser shows of an HTML block: its text with the tags dropped.
//
// Block-level tags (paragraphs, divisions, headings, list items, details and
// summaries, ...) and <br> break the line; a list item starts with a bullet;
// an image shows as its alt text; a <table> whose rows and cells read becomes
// a table of cell texts. Character references are decoded, white space runs
// collapse to one blank (kept as written inside <pre>), and the content of
// <script>, <style>, <template> and comments is never shown. An unclosed tag
// or comment ends the text there. Linear in the input.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn::markdown::detail {

struct HtmlPart {
  enum class Kind { Text, Table };
  Kind kind = Kind::Text;
  // Text: the lines, joined by line feeds; never empty.
  std::string text;
  // Table: the rows of cell texts, the first one the header when `header`.
  std::vector<std::vector<std::string>> rows;
  bool header = false;
};

std::vector<HtmlPart> html_visible_parts(std::string_view html);

}  // namespace vorn::markdown::detail
