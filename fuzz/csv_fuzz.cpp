// CSV read in pieces: the row reader fed the text cut at points the input
// chooses finds the rows of the whole text; a file's bytes decoded in pieces
// give the text of the whole file (UTF-8 repair, byte-order mark, line ends,
// sanitising); and the CSV table of a text handed over in pieces draws as the
// table of the whole text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn/utf8_text.h"
#include "vorn_cli/csv.h"
#include "vorn_cli/resource.h"
#include "vorn_cli/text_source.h"
#include "vorn_ext/sanitize.h"

namespace {

// The text handed over in pieces of one size.
class PiecesSource final : public vorn_cli::TextSource {
 public:
  PiecesSource(std::string text, std::size_t size) : text_(std::move(text)), size_(size) {}
  std::optional<std::string> replay(const vorn_cli::TextPiece& piece) const override {
    for (std::size_t at = 0; at < text_.size(); at += size_)
      if (!piece(std::string_view(text_).substr(at, size_))) break;
    return std::nullopt;
  }

 private:
  std::string text_;
  std::size_t size_;
};

// The text cut at the given points (taken in order, modulo its length).
std::vector<std::string_view> cut(std::string_view text, const std::vector<std::size_t>& points) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  for (std::size_t p : points) {
    const std::size_t to = text.empty() ? 0 : at + p % (text.size() - at + 1);
    parts.push_back(text.substr(at, to - at));
    at = to;
  }
  parts.push_back(text.substr(at));
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  const std::uint8_t shape = in.byte();
  std::vector<std::size_t> points;
  for (int i = 0; i < 4; ++i) points.push_back(in.byte());
  const std::string_view bytes = in.rest().substr(0, 4096);
  const std::vector<std::string_view> parts = cut(bytes, points);

  // The row reader.
  static const char32_t DELIMITERS[] = {U',', U';', U'\t', U'|', U'\u00B7', U'\u20AC'};
  const vorn_cli::CsvDialect dialect{DELIMITERS[shape % 6], (shape & 0x08) ? U'\'' : U'"', (shape & 0x10) == 0,
                                     (shape & 0x20) != 0};
  std::vector<vorn_cli::CsvRow> rows;
  vorn_cli::CsvScanner scanner(dialect, [&](vorn_cli::CsvRow& row) {
    rows.push_back(row);
    return true;
  });
  for (std::string_view part : parts) scanner.feed(part);
  scanner.finish();
  FUZZ_CHECK(rows == vorn_cli::read_csv_rows(bytes, dialect));
  // Kept to its first fields, each row is the start of the whole one.
  const std::size_t max_fields = 1 + points[3] % 4;
  std::vector<vorn_cli::CsvRow> capped;
  vorn_cli::CsvScanner capper(dialect, [&](vorn_cli::CsvRow& row) {
    capped.push_back(row);
    return true;
  }, max_fields);
  for (std::string_view part : parts) capper.feed(part);
  capper.finish();
  FUZZ_CHECK(capped.size() == rows.size());
  for (std::size_t i = 0; i < rows.size() && i < capped.size(); ++i)
    FUZZ_CHECK(capped[i] == vorn_cli::CsvRow(rows[i].begin(), rows[i].begin() + std::min(rows[i].size(), max_fields)));

  // The file decoder against reading the whole file.
  const bool sanitize = (shape & 0x40) != 0;
  std::string whole = vorn::utf8::lossy(bytes);
  if (whole.starts_with("\xEF\xBB\xBF")) whole.erase(0, 3);
  whole = vorn_cli::normalize_newlines(std::move(whole));
  if (sanitize) whole = vorn_ext::sanitize::sanitize_terminal_controls(whole);
  vorn_cli::FileTextDecoder decoder(sanitize);
  std::string pieced;
  for (std::string_view part : parts) decoder.feed(part, pieced);
  decoder.finish(pieced);
  FUZZ_CHECK(pieced == whole);

  // The table of the text handed over in pieces.
  if (shape & 0x80) {
    const std::size_t piece = 1 + points[0] % 64;
    const vorn_cli::CsvWindow window = (points[1] & 3) == 1   ? vorn_cli::CsvWindow{static_cast<std::int64_t>(1 + points[2] % 8), std::nullopt}
                                       : (points[1] & 3) == 2 ? vorn_cli::CsvWindow{std::nullopt, static_cast<std::int64_t>(1 + points[2] % 8)}
                                                              : vorn_cli::CsvWindow{};
    const auto expected = vorn_cli::build_csv_table(whole, U',', std::nullopt, std::nullopt, window);
    auto streamed = vorn_cli::build_csv_table(std::make_shared<const PiecesSource>(whole, piece), U',', std::nullopt,
                                              std::nullopt, window);
    FUZZ_CHECK(streamed && *streamed && expected);
    const vorn::Console& console = vorn::fuzz::console();
    const vorn::ConsoleOptions options = console.options().update_width(1 + points[3] % 60);
    FUZZ_CHECK(console.segments_to_string((*streamed)->vorn_render(console, options)) ==
               console.segments_to_string(expected->vorn_render(console, options)));
    FUZZ_CHECK(!(*streamed)->read_error());
    // A sizing budget the text fits in changes nothing; a smaller one draws
    // every row still, from the columns of the first ones.
    auto budgeted = vorn_cli::build_csv_table(std::make_shared<const PiecesSource>(whole, piece), U',', std::nullopt,
                                              std::nullopt, window, vorn_cli::CsvLimits{whole.size()});
    FUZZ_CHECK(budgeted && *budgeted);
    FUZZ_CHECK(console.segments_to_string((*budgeted)->vorn_render(console, options)) ==
               console.segments_to_string(expected->vorn_render(console, options)));
    auto cut_short = vorn_cli::build_csv_table(std::make_shared<const PiecesSource>(whole, piece), U',', std::nullopt,
                                               std::nullopt, window, vorn_cli::CsvLimits{points[2] % 16});
    FUZZ_CHECK(cut_short && *cut_short);
    (void)(*cut_short)->vorn_render(console, options);
    FUZZ_CHECK(!(*cut_short)->read_error());
    FUZZ_CHECK((*cut_short)->rows() == expected->rows());
  }
  return 0;
}
