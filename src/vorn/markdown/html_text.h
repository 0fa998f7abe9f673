// What a browser shows of an HTML block: its text with the tags dropped.
//
// Block-level tags (paragraphs, divisions, headings, list items, details and
// summaries, ...) and <br> break the line; a list item starts with a bullet;
// an image shows as its alt text (or title, or file name); a <table> whose rows and cells read becomes
// a table of cell texts. Character references are decoded, white space runs
// collapse to one blank (kept as written inside <pre>), and the content of
// <script>, <style>, <template> and comments is never shown. An unclosed tag
// or comment ends the text there. Linear in the input.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::markdown::detail {

struct HtmlPart {
  enum class Kind { Text, Table };
  Kind kind = Kind::Text;
  // Text: the lines, joined by line feeds; never empty.
  std::string text;
  // Text, without `addresses`: each link's text (byte offsets into `text`,
  // end exclusive, in order) and its address as written.
  struct Link {
    std::size_t start = 0, end = 0;
    std::string href;
  };
  std::vector<Link> links;
  // Table: the rows of cell texts, the first one the header when `header`.
  std::vector<std::vector<std::string>> rows;
  bool header = false;
};

// With `addresses`, each link's address follows its text, "text (url)",
// unless the text is the address (for output without terminal hyperlinks);
// without, the parts say where their links' texts lie (links in tables
// are text).
std::vector<HtmlPart> html_visible_parts(std::string_view html, bool addresses = false);

// One tag of inline HTML (a whole "<...>" as the Markdown parser hands it
// on): its name in lower case (empty for a comment, a declaration or what
// is no tag), whether it closes or closes itself, a link's address and
// what an image shows (its alt text, title or file name).
struct InlineTag {
  std::string name;
  bool closing = false;
  bool self_closing = false;
  std::optional<std::string> href;
  std::string image;
};
InlineTag read_inline_tag(std::string_view html);

// Whether an element of `name` (lower case) is a block of its own, which
// separates what is before it from what is after it.
bool is_block_tag(std::string_view name);

}  // namespace vorn::markdown::detail
