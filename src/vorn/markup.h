// vorn::markup: console markup, "[bold red]Warning[/] see [link=x.html]docs[/link]".
//
// A tag is "[", one of a-z # / @, then anything but "[" up to the first "]";
// backslashes right before a tag escape it in pairs ("\[b]" is literal text,
// "\\[b]" a literal backslash and a tag). "[/name]" closes the innermost open tag
// of that (normalised) name, "[/]" the innermost tag of all; tags left open run to
// the end. Tag names are not resolved here: each span carries the normalised tag
// text as a style name ("name" or "name parameters"), except tags starting with
// "@", whose spans carry the null style.
//
// Errors are VornError::Kind::Markup. Positions in messages count characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/errors.h"
#include "vorn/text.h"

namespace vorn::markup {

// The tag pattern: group 1 the tag with the backslashes before it, group 2 the
// backslashes, group 3 the text between the brackets.
inline constexpr std::string_view RE_TAGS = R"(((\\*)\[([a-z#/@][^\[]*?)\]))";

// The text of `markup` with the tags removed and a span per tag (in order of
// start; tags that start together outermost first), no emoji replacement.
// Fails with "closing tag '[/]' at position {} has nothing to close" or
// "closing tag '[/{}]' at position {} doesn't match any open tag".
VornResult<Text> render(std::string_view markup);
// As render, with emoji codes (":smile:") in the text between tags replaced.
VornResult<Text> render_emoji(std::string_view markup);
// The worker behind both.
VornResult<Text> render_inner(std::string_view markup, bool emoji);

// Markup read into its text and its tags, a few bytes a tag: what render
// makes its spans of, for callers that lay the tags out themselves.
struct Tags {
  // The text with the tags removed, emoji replaced when asked for.
  std::string plain;
  // The distinct styles the tags carry (as render's spans carry them).
  std::vector<StyleType> styles;
  // Each tag in the order it was closed (the tags left open closed at the
  // end, innermost first): the gap from the last tag's end to its end, its
  // length and its style's index, as varints. Ends never go back.
  std::vector<std::uint8_t> closed;
  std::size_t count = 0;

  // The tags in the order closed.
  class Reader {
   public:
    explicit Reader(const Tags& tags);
    // Moves to the next tag; false past the last.
    bool next();
    std::size_t start() const { return start_; }
    std::size_t end() const { return end_; }
    std::uint32_t style() const { return style_; }

   private:
    const Tags* tags_;
    std::size_t at_ = 0;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    std::uint32_t style_ = 0;
  };
};
// As render_inner, the tags kept as Tags; the same errors.
VornResult<Tags> read_tags(std::string_view markup, bool emoji);

// A copy that reads back as exactly `text` when embedded in markup before a tag
// ("[b]" + escape(s) + "[/b]" is s in bold): a "[" that would open a tag gets an
// odd run of backslashes (those already before it doubled), a backslash run
// before any other "[" gets one more (unescaping takes one away), a "[" followed
// by a-z, "#", "/" or "@" is escaped even when it never closes, and the final run
// of backslashes is doubled so that it does not escape the tag that follows.
// Where nothing follows, the caller drops as many backslashes from the end as
// `text` ends with.
std::string escape(std::string_view text);

// A copy with every backslash followed by "[" replaced by "[".
std::string unescape_brackets(std::string_view text);

// Appends `text` to `buffer` without BEL, backspace, vertical tab, form feed and
// carriage return.
void push_plain(std::string& buffer, std::string_view text);

namespace detail {

// One match of RE_TAGS, as byte offsets into the markup.
struct TagMatch {
  std::size_t start = 0;        // first backslash, or the "[" when there is none
  std::size_t end = 0;          // just after the "]"
  std::size_t backslashes = 0;  // length of the backslash run
};

// The first tag that RE_TAGS would match in `markup` searching from `from`
// (backslashes before `from` do not count), or a match with start == end ==
// markup.size() + 1 when there is none. Linear in the bytes it inspects.
TagMatch find_tag(std::string_view markup, std::size_t from);

}  // namespace detail

}  // namespace vorn::markup
