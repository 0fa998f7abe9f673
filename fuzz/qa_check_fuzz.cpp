// QA check inputs that come from outside: approval-file contents, names made
// into file names, terminal text scanned for colour codes and stray controls,
// console markup and link URLs linted. Escaped shot texts read back exactly;
// reading a file never grows it; safe names hold only safe characters and are
// never "", "." or ".."; the lints report and never throw.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn_ext/qa/conformance.h"
#include "vorn_ext/qa/lint.h"
#include "vorn_ext/qa/matrix.h"
#include "vorn_ext/qa/screenshot.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  const std::uint8_t mode = in.byte();
  const std::string_view text = in.rest();
  namespace sc = vorn_ext::qa::screenshot;
  namespace qa = vorn_ext::qa;

  const std::string escaped = sc::encode(sc::Encoding::Escaped, text);
  FUZZ_CHECK(sc::decode(sc::Encoding::Escaped, escaped) == text);
  // A plain file cannot tell CR LF (or a final CR) from LF; the check reads
  // both sides alike instead.
  if (text.find("\r\n") == std::string_view::npos && (text.empty() || text.back() != '\r')) {
    FUZZ_CHECK(sc::decode(sc::Encoding::Plain, sc::encode(sc::Encoding::Plain, text)) == text);
  }
  FUZZ_CHECK(sc::decode(sc::Encoding::Escaped, text).size() <= text.size());
  FUZZ_CHECK(sc::decode(sc::Encoding::Plain, text).size() <= text.size());

  const std::string safe = sc::safe_name(text);
  FUZZ_CHECK(!safe.empty() && safe != "." && safe != "..");
  for (const char c : safe) {
    FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == '@' || c == '_');
  }

  (void)qa::matrix::has_color_codes(text);
  (void)qa::conformance::stray_control(text);
  if (mode & 1) {
    static const vorn::Theme theme = qa::lint::LintOptions().theme;
    for (const qa::lint::LintFinding& f : qa::lint::lint_markup(text, theme)) {
      FUZZ_CHECK(!f.message.empty() && !f.width && !f.line);
    }
  } else if (auto problem = qa::lint::check_url(text)) {
    FUZZ_CHECK(!problem->second.empty());
  }
  return 0;
}
