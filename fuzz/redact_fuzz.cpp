// Redaction: the secrets of a line come back sorted, disjoint and on character
// boundaries, alone and carried through a text (private-key blocks); chunk
// redaction keeps the number of chunks and masks as the joined text does;
// plain text masks alike on the plain and the ANSI road; masking ANSI text
// never adds or removes an escape or breaks a sequence; masked segments keep
// the width of every line; a value after any assignment operator, header
// scheme or escaped JSON key is masked and the operator kept, while a
// comparison is left as it is; so is a value in the contexts of code and
// configuration (subscripts, XML, SQL, connection strings, block scalars)
// and a vendor token; a styled text masked before layout keeps its width.
#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn/utf8.h"
#include "vorn_ext/redact.h"

namespace {

namespace rd = vorn_ext::redact;

bool boundary(std::string_view s, std::size_t i) {
  return i == s.size() || (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80);
}

std::size_t count(std::string_view s, char c) {
  std::size_t n = 0;
  for (char x : s) n += x == c;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  const std::uint8_t mode = in.byte();
  const std::size_t cut = in.byte();
  const std::string_view raw = in.rest();
  const std::string text = vorn::fuzz::lossy_utf8(raw);
  static const rd::Redactor secrets = rd::Redactor::secrets();
  rd::Redactor r = secrets;
  r.preserve_width = (mode & 1) != 0;
  if (mode & 2) r.mask = "{kind}";

  std::string_view rest(text);
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    std::size_t last = 0;
    for (const rd::Match& m : r.find(line)) {
      FUZZ_CHECK(m.start < m.end && m.end <= line.size());
      FUZZ_CHECK(m.start >= last);
      FUZZ_CHECK(boundary(line, m.start) && boundary(line, m.end));
      last = m.end;
    }
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }

  // The same over the whole text, a private-key block carried from line to
  // line.
  rd::Redactor::LineState state;
  rest = text;
  while (true) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    std::size_t last = 0;
    for (const rd::Match& m : r.find(line, state)) {
      FUZZ_CHECK(m.start < m.end && m.end <= line.size() && m.start >= last);
      FUZZ_CHECK(boundary(line, m.start) && boundary(line, m.end));
      last = m.end;
    }
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }

  // Every escape starts a sequence and none is in a secret, so masks keep them
  // all (a bell outside a sequence is visible text and may be masked).
  const std::string masked = r.redact_ansi(text);
  // Without escapes the two roads mask alike.
  if (text.find('\x1b') == std::string::npos) FUZZ_CHECK(masked == r.redact_str(text));
  FUZZ_CHECK(count(masked, '\x1b') == count(text, '\x1b'));
  FUZZ_CHECK(count(masked, '\n') == count(text, '\n'));
  FUZZ_CHECK(vorn::utf8::is_valid(masked));

  const std::size_t at = vorn::utf8::floor_boundary(text, std::min(cut, text.size()));
  const std::vector<std::string> chunks = {text.substr(0, at), text.substr(at)};
  const std::vector<std::string> pieces = r.redact_chunks(chunks);
  FUZZ_CHECK(pieces.size() == 2);
  // Cut anywhere, a stream masks as the whole text does (a secret or a key
  // block across the cut included).
  FUZZ_CHECK(pieces.size() == 2 && pieces[0] + pieces[1] == masked);
  const std::size_t byte_at = std::min(cut, raw.size());
  const std::vector<std::string_view> bytes = {raw.substr(0, byte_at), std::string_view(), raw.substr(byte_at)};
  const std::vector<std::string> out = r.redact_byte_chunks(bytes);
  FUZZ_CHECK(out.size() == 3 && out[1].empty());

  const std::vector<vorn::Segment> segs = {vorn::Segment(text.substr(0, at)), vorn::Segment(text.substr(at))};
  const std::vector<vorn::Segment> red = r.redact_segments(segs);
  const auto before = vorn::Segment::split_lines(segs);
  const auto after = vorn::Segment::split_lines(red);
  FUZZ_CHECK(before.size() == after.size());
  for (std::size_t i = 0; i < before.size() && i < after.size(); ++i)
    FUZZ_CHECK(vorn::line_cell_length(before[i]) == vorn::line_cell_length(after[i]));

  // Masking a styled text before layout keeps its width in cells and its
  // spans inside the text.
  {
    vorn::Text styled(text);
    styled.set_spans({{0, at, vorn::StyleType("bold")}, {at / 2, text.size(), vorn::StyleType("red")}});
    if (const std::optional<vorn::Text> t = r.redact_text(styled)) {
      FUZZ_CHECK(t->cell_len() == styled.cell_len());
      for (const vorn::Span& span : t->spans()) FUZZ_CHECK(span.start <= span.end && span.end <= t->plain().size());
      FUZZ_CHECK(t->plain().find('\n') == std::string::npos || count(t->plain(), '\n') == count(text, '\n'));
    }
  }

  const std::vector<std::string> args = {text.substr(0, at), text.substr(at)};
  FUZZ_CHECK(r.redact_args(args).size() == 2);

  // Separators: a secret key, an assignment operator or a comparison, a
  // header scheme, an escaped JSON key, and a value of letters and digits
  // taken from the input (at least five, so that it cannot hide inside the
  // rest of the line).
  std::string value;
  for (char c : raw)
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) value += c;
  if (value.size() >= 5) {
    static constexpr std::array<std::string_view, 8> ASSIGN = {"=", ":", ":=", "::=", ":::=", "=>", "?=", "+="};
    static constexpr std::array<std::string_view, 3> COMPARE = {"==", "!=", "==="};
    static constexpr std::array<std::string_view, 4> SCHEMES = {"Api-Token", "Bot", "SSWS", "AWS4-HMAC-SHA256"};
    const std::string_view assign = ASSIGN[mode % ASSIGN.size()];
    const std::string_view compare = COMPARE[cut % COMPARE.size()];
    const std::string_view blank = (mode & 4) ? " " : "";
    const std::string v = "Q" + value;  // never a key of its own before the operator
    const struct {
      std::string line, kept;
    } secret_lines[] = {
        {fmt::format("client_secret{}{}{}{}", blank, assign, blank, v), fmt::format("client_secret{}{}", blank, assign)},
        {fmt::format("Authorization: {} {}", SCHEMES[cut % SCHEMES.size()], v),
         fmt::format("Authorization: {} ", SCHEMES[cut % SCHEMES.size()])},
        {fmt::format("{{\\\"token\\\":\\\"{}\\\"}}", v), "{\\\"token\\\":\\\""},
    };
    // The contexts of code and configuration, and a token kind built from
    // the value (its letters and digits fill the vendor's shape).
    const std::string hex = [&] {
      std::string h;
      for (char c : value) h += "0123456789abcdef"[static_cast<unsigned char>(c) % 16];
      while (h.size() < 64) h += h;
      return h;
    }();
    const std::string letters = [&] {
      std::string l = v;
      while (l.size() < 40) l += v;
      return l;
    }();
    const struct {
      std::string line, kept;
    } contexts[] = {
        {fmt::format("cfg[\"password\"] = \"{}\"", v), "cfg[\"password\"] = \""},
        {fmt::format("<password>{}</password>", v), "</password>"},
        {fmt::format("CREATE USER u WITH PASSWORD '{}';", v), "CREATE USER u WITH PASSWORD '"},
        {fmt::format("Server=x;Password={};Database=y", v), ";Database=y"},
        {fmt::format("DB_PASSWORD=abc;{}", v), "DB_PASSWORD="},
        {fmt::format("password: >-\n  {}\nuser: ann", v), "\nuser: ann"},
        {fmt::format("key shpat_{} end", hex.substr(0, 32)), " end"},
        {fmt::format("key dop_v1_{} end", hex.substr(0, 64)), " end"},
        {fmt::format("key lin_api_{} end", letters.substr(0, 40)), " end"},
    };
    for (const auto& c : contexts) {
      const std::string masked_line = secrets.redact_str(c.line);
      FUZZ_CHECK(masked_line.find(c.kept) != std::string::npos);
      FUZZ_CHECK(masked_line.find("********") != std::string::npos);
    }
    for (const auto& c : secret_lines) {
      const std::string masked_line = secrets.redact_str(c.line);
      FUZZ_CHECK(masked_line.find(v) == std::string::npos);
      FUZZ_CHECK(masked_line.starts_with(c.kept));
    }
    const std::string comparison = fmt::format("if (password {} {}) x", compare, v);
    FUZZ_CHECK(secrets.redact_str(comparison) == comparison);
  }
  return 0;
}
