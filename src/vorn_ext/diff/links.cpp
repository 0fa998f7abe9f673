/*
 * Builds file and line URLs, either by filling templates or by asking a diagnostics hyperlinker.
 * Template URLs get their path percent-encoded byte by byte before the placeholders are replaced.
 * Neither provider calls inert_url itself: callers run it on the finished URL.
 */
#include "vorn_ext/diff/links.h"

#include <fmt/format.h>

#include "vorn/utf8.h"

namespace vorn_ext::diff {

namespace {

// "%", "{" and "}" are not kept, so an encoded path cannot form a placeholder that the later
// replacements in fill would match.
bool kept_in_path(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!$&'()*+,-./:;=@_~").find(char(c)) != std::string_view::npos;
}

// Inserted text is not searched again, so a `to` that contains `from` cannot loop. As `from` is
// not empty, `start` is still 0 only when nothing matched.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
    out.append(text, start, at - start).append(to);
    start = at + from.size();
  }
  if (start == 0) return;
  out.append(text, start, std::string::npos);
  text = std::move(out);
}

}  // namespace

std::string TemplateLinks::fill(std::string_view tmpl, std::string_view path, std::optional<uint64_t> line) const {
  std::string encoded;
  // Bytes are taken unsigned so that those above 0x7F format as two digits: U+00E9 becomes
  // "%C3%A9".
  for (unsigned char c : path) {
    if (kept_in_path(c)) {
      encoded.push_back(char(c));
    } else {
      encoded += fmt::format("%{:02X}", unsigned(c));
    }
  }
  std::string out(tmpl);
  replace_all(out, "{path}", encoded);
  if (line) replace_all(out, "{line}", std::to_string(*line));
  // Runs on the text filled so far, so a value holding the placeholder of a later name has that
  // filled too.
  for (const auto& [name, value] : vars) replace_all(out, "{" + name + "}", value);
  return out;
}

std::optional<std::string> TemplateLinks::file_url(std::string_view path) const {
  if (!file_template) return std::nullopt;
  return fill(*file_template, path, std::nullopt);
}

std::optional<std::string> TemplateLinks::line_url(std::string_view path, uint64_t line) const {
  return fill(line_template, path, line);
}

std::optional<std::string> HyperlinkerLinks::file_url(std::string_view path) const {
  return hyperlinker_.file_url(path, std::nullopt, std::nullopt);
}

std::optional<std::string> HyperlinkerLinks::line_url(std::string_view path, uint64_t line) const {
  return hyperlinker_.file_url(path, line, std::nullopt);
}

std::string inert_url(std::string_view url) {
  auto control = [](char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); };
  bool any = false;
  char32_t c = 0;
  for (std::size_t i = 0; i < url.size();) {
    const std::size_t n = vorn::utf8::decode(url, i, c);
    if (control(c) && vorn::utf8::scan(url, i, c) == n) any = true;
    i += n;
  }
  if (!any) return std::string(url);
  std::string out;
  for (std::size_t i = 0; i < url.size();) {
    const std::size_t n = vorn::utf8::scan(url, i, c);
    if (n != 0 && control(c)) {
      // U+0085, bytes C2 85, becomes "%C2%85".
      for (std::size_t k = 0; k < n; ++k) out += fmt::format("%{:02X}", unsigned(static_cast<unsigned char>(url[i + k])));
      i += n;
    } else {
      // A zero length still copies one byte unchanged, which keeps the loop advancing.
      const std::size_t step = n == 0 ? 1 : n;
      out.append(url.substr(i, step));
      i += step;
    }
  }
  return out;
}

}  // namespace vorn_ext::diff
