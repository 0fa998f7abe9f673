#include "vorn_ext/transform.h"

#include <fmt/format.h>

#include <algorithm>

#include "vorn/utf8.h"

namespace vorn_ext::transform {

namespace {

using vorn_plugin_api::PluginError;

vorn::Result<vorn::Regex, std::string> compile(std::string_view pattern) {
  vorn::VornResult<vorn::Regex> re = vorn::Regex::compile(pattern);
  if (!re) return vorn::err(fmt::format("invalid pattern {}: {}", vorn_plugin_api::quoted(pattern), re.error().message()));
  return std::move(re).value();
}

vorn::Result<vorn::Text, TransformError> as_stage(vorn_plugin_api::PluginResult<vorn::Text> r) {
  if (!r) return vorn::err(TransformError{r.error().message()});
  return std::move(r).value();
}

}  // namespace

vorn::Result<vorn::Text, TransformError> PluginStage::apply(vorn::Text text) const {
  return as_stage(transform_->transform(std::move(text)));
}

vorn::Result<KeepLines, std::string> KeepLines::make(std::string_view pattern) {
  auto re = compile(pattern);
  if (!re) return vorn::err(std::move(re).error());
  return KeepLines(std::move(re).value());
}

vorn::Result<bool, std::string> KeepLines::keeps(std::string_view line) const {
  vorn::MatchIter it(pattern_, line);
  const bool found = it.next();
  if (it.failed()) return vorn::err(it.error());
  return found != invert;
}

namespace {

// Whether each span starts and ends no earlier than the one before: then the
// spans over any line are one run of them, found by moving on two places.
bool spans_in_order(const std::vector<vorn::Span>& spans) {
  for (std::size_t k = 1; k < spans.size(); ++k)
    if (spans[k].start < spans[k - 1].start || spans[k].end < spans[k - 1].end) return false;
  return true;
}

// The kept lines as a text of the source's settings; without the line feed the
// source did not end with, the spans cut to what is left.
vorn::Text kept_text(const vorn::Text& source, std::string plain, std::vector<vorn::Span> spans) {
  if (source.plain().back() != '\n' && !plain.empty() && plain.back() == '\n') {
    plain.pop_back();
    for (vorn::Span& s : spans) {
      s.start = std::min(s.start, plain.size());
      s.end = std::min(s.end, plain.size());
    }
  }
  vorn::Text out = source.blank_copy();
  out.set_plain(std::move(plain));
  out.set_spans(std::move(spans));
  return out;
}

}  // namespace

vorn_plugin_api::PluginResult<vorn::Text> KeepLines::transform(vorn::Text text) const {
  const std::string& plain = text.plain();
  if (plain.empty()) return text;
  if (plain.find('\n') != std::string::npos && spans_in_order(text.spans()) && vorn::utf8::is_valid(plain)) {
    // The kept lines copied straight from the text, each with the parts of
    // the spans over it in their order, as splitting the text into lines and
    // joining those kept gives them, without a text for each line.
    const std::vector<vorn::Span>& spans = text.spans();
    std::string out_plain;
    std::vector<vorn::Span> out_spans;
    std::size_t first = 0, past = 0;  // the spans that end after the line's start / start before its end
    for (std::size_t a = 0; a < plain.size();) {
      const std::size_t nl = plain.find('\n', a);
      const std::size_t b = nl == std::string::npos ? plain.size() : nl + 1;
      std::string_view line(plain.data() + a, b - a);
      if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
      const vorn::Result<bool, std::string> kept = keeps(line);
      if (!kept) return vorn::err(PluginError::other("filter failed: " + kept.error()));
      while (first < spans.size() && spans[first].end <= a) ++first;
      while (past < spans.size() && spans[past].start < b) ++past;
      if (*kept) {
        const std::size_t offset = out_plain.size();
        out_plain.append(plain, a, b - a);
        for (std::size_t k = first; k < past; ++k) {
          const vorn::Span& s = spans[k];
          const std::size_t start = std::max(s.start, a), end = std::min(s.end, b);
          if (start < end) out_spans.push_back(vorn::Span{start - a + offset, end - a + offset, s.style});
        }
      }
      a = b;
    }
    return kept_text(text, std::move(out_plain), std::move(out_spans));
  }
  auto parts = text.split("\n", /*include_separator=*/true, /*allow_blank=*/false);
  if (!parts) return vorn::err(PluginError::other("filter failed: " + parts.error().message));
  std::string out_plain;
  std::vector<vorn::Span> out_spans;
  for (const vorn::Text& part : *parts) {
    std::string_view line = part.plain();
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    const vorn::Result<bool, std::string> kept = keeps(line);
    if (!kept) return vorn::err(PluginError::other("filter failed: " + kept.error()));
    if (!*kept) continue;
    const std::size_t offset = out_plain.size();
    out_plain += part.plain();
    for (const vorn::Span& s : part.spans()) out_spans.push_back(vorn::Span{s.start + offset, s.end + offset, s.style});
  }
  return kept_text(text, std::move(out_plain), std::move(out_spans));
}

vorn::Result<vorn::Text, TransformError> KeepLines::apply(vorn::Text text) const {
  return as_stage(transform(std::move(text)));
}

vorn::Result<HighlightMatches, std::string> HighlightMatches::make(std::string_view pattern, vorn::Style style) {
  auto re = compile(pattern);
  if (!re) return vorn::err(std::move(re).error());
  return HighlightMatches(std::move(re).value(), std::move(style));
}

vorn_plugin_api::PluginResult<vorn::Text> HighlightMatches::transform(vorn::Text text) const {
  std::vector<vorn::ByteRange> ranges;
  {
    vorn::MatchIter it(pattern_, text.plain());
    while (it.next()) ranges.push_back(it.range());
    if (it.failed()) return vorn::err(PluginError::other("highlight failed: " + it.error()));
  }
  const vorn::StyleType style(style_);
  for (const vorn::ByteRange& r : ranges) text.stylize(style, r.start, r.end);
  return text;
}

vorn::Result<vorn::Text, TransformError> HighlightMatches::apply(vorn::Text text) const {
  return as_stage(transform(std::move(text)));
}

}  // namespace vorn_ext::transform
