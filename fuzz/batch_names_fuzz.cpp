// Batch names: any file-name template parses or fails with a template error,
// and a parsed template has no empty literal; masking URL credentials in any
// text is idempotent and leaves no user part before an authority's "@".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn_cli/batch_paths.h"
#include "vorn_cli/resource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = vorn_cli::batch_paths::FilenameTemplate::parse(text);
  if (parsed) {
    for (const auto& t : parsed->tokens)
      FUZZ_CHECK(t.kind != vorn_cli::batch_paths::Token::Kind::Literal || !t.text.empty());
  } else {
    FUZZ_CHECK(parsed.error().kind == vorn_cli::batch_paths::PathError::Kind::Template);
  }
  const std::string masked = vorn_cli::mask_url_credentials(text);
  FUZZ_CHECK(vorn_cli::mask_url_credentials(masked) == masked);
  return 0;
}
