// vorn::markdown event preparation: the parser's events reworked before the
// Markdown builder walks them.
//
// Three passes, each giving a new event list whose ranges stay byte offsets
// into the source: tables at the top level whose header and delimiter rows are
// not well formed are parsed again without extensions; links and images whose
// destination is refused by the link policy (vorn/markdown_url.h) become their
// source text; pairs of "~~" in plain text become Strikethrough start and end
// events, matched by flanking, with no match across emphasis, link or block
// boundaries. None of them fails.
#pragma once

#include <string_view>
#include <vector>

#include "vorn/markdown/parser.h"

namespace vorn::markdown {

// The parse of `source` with tables on, through all three passes.
std::vector<Event> prepare_events(std::string_view source);
// The same events handed to `sink` as they come out of the last pass: the
// passes run as stages one after another, so the whole list is never held.
void prepare_events(std::string_view source, EventSink& sink);

// Pass 1: every table at depth 0 (outside block quotes and lists) whose header
// line and delimiter row fail the table check is replaced by the events of its
// slice parsed alone with no extension (ranges shifted back into `source`).
std::vector<Event> reject_invalid_tables(std::vector<Event> events, std::string_view source);

// Pass 2: links and images with a refused destination become Text events of
// their source: "[" (or "![") before the content and the closing part from
// "](" on after it; a refused autolink becomes its whole source, its content
// dropped.
std::vector<Event> check_links(std::vector<Event> events, std::string_view source);

// Pass 3: "~~" delimiter pairs in Text events that equal their source slice
// (outside code blocks, autolinks and image descriptions) matched into
// Strikethrough start and end events; adjacent Text events merged.
// The events are handed on as soon as no "~~" before them may still open a
// pair.
std::vector<Event> mark_strikethrough(std::vector<Event> events, std::string_view source);
// The same with every event held to the end, as one pass over the whole list
// (what the stage must give however early it hands events on).
std::vector<Event> mark_strikethrough_whole(std::vector<Event> events, std::string_view source);

// ASCII punctuation; for other characters: not alphabetic, numeric, white
// space or a control character.
bool is_punct_char(char32_t c);

}  // namespace vorn::markdown
