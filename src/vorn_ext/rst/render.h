// vorn_ext::rst::render: a reStructuredText document as a renderable.
//
// The source is parsed once, at construction (vorn_ext::rst::parse); each render
// walks the blocks into styled text lines, panels and rules drawn at the full
// width, one after another. Every title looks the same (a centred double-line
// panel), lists and quotes are indented text lines with hanging indents,
// literal and code blocks are highlighted code in a square panel (long lines
// wrap), tables are engine tables whose cells hold their blocks, admonitions,
// citations and sidebars are panels (unframed where the width leaves no room
// for a frame), a directive without a look of its own is its name and
// argument with its content indented under them, substitution references show
// their definitions, and footnotes are shown together, in document order and
// with their labels, in a panel at the end.
//
// A list item, block quote, definition, field body, option description,
// admonition or footnote whose body is paragraphs only shows them as one text
// beside its marker (or in its frame), the paragraphs joined; any other body
// is drawn as a document of its own, block by block in source order, indented
// under the marker or inside the frame. Bodies nested more than a dozen such
// documents deep are shown as their plain text.
//
// Colours and attributes come from the console theme under the keys
// "restructuredtext." + a short name (title, emphasis, reference, ...), each
// with a built-in fallback definition.
//
// Untrusted text stays inert: every control character of the source (C0 but
// tab and line feed, DEL, C1) is shown as a visible symbol, document text is
// never read as console markup, and links to javascript:, vbscript: or data:
// addresses, or holding a control character, are shown unlinked.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn_ext/rst/parse.h"

namespace vorn_ext::rst::render {

// What the whole document settles once it is read: footnote labels,
// substitution definitions, the footer text and the link targets.
struct Resolutions;

class RestructuredText final : public vorn::Renderable {
 public:
  // Parses `source`; the default lexer is "python". Never fails.
  explicit RestructuredText(std::string_view source);

  // The lexer of literal blocks that name no language and of the text of raw
  // HTML blocks (any name, the empty one meaning no highlighting).
  RestructuredText&& default_lexer(std::string name) &&;
  const std::string& default_lexer() const { return default_lexer_; }
  // Links as terminal hyperlinks (the default); off shows each address
  // after its text, "text (url)", unless the text is the address.
  RestructuredText&& hyperlinks(bool on) &&;
  bool hyperlinks() const { return hyperlinks_; }
  const parse::Document& blocks() const { return blocks_; }

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // The same segments handed to `sink` item by item as they are drawn.
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;

 private:
  parse::Document blocks_;
  std::shared_ptr<const Resolutions> resolved_;
  std::string default_lexer_ = "python";
  bool hyperlinks_ = true;
};

// The text of raw HTML: tags, comments, declarations and processing
// instructions removed, script and style text copied unchanged, character
// references decoded as the HTML standard describes. Never fails; malformed
// markup (an unclosed tag or comment) ends the text there.
std::string strip_tags(std::string_view content);

// The replacement text of a named character reference, the name given with
// its ";" when it has one ("amp;", "hellip;"; the legacy names also bare, as
// "amp"); none for an unknown name.
std::optional<std::string> entity(std::string_view name);

// Subscript and superscript forms of digits, letters and a few operators;
// characters without such a form are kept.
enum class Script { Sub, Super };
std::string translate(std::string_view text, Script script);

// Whether `uri` may become a terminal hyperlink: not a javascript:, vbscript:
// or data: address, and no control character in it.
bool is_safe_link(std::string_view uri);

}  // namespace vorn_ext::rst::render
