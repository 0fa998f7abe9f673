// vorn::textmate::bundle: the grammar and theme bundle embedded in the library.
//
// The bundle is built from the grammar and theme data packages at build time. Its
// index is read once per process, on first use; the grammar payloads (in the
// compact form of json.h, read where they lie) and the theme payloads (JSON
// text) stay in the embedded bytes until a grammar or theme is first needed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vorn/result.h"

namespace vorn::textmate {

struct BundleGrammar {
  std::string name;     // short language name, e.g. "python"
  std::string scope;    // root scope, e.g. "source.python"
  std::string display;  // e.g. "Python"
  std::vector<std::string> aliases;
  std::vector<std::string> extensions;  // file extensions and whole file names
  std::string_view payload;             // the grammar in the compact form (json::Compact)
};

struct BundleTheme {
  std::string name;
  std::string_view payload;  // theme JSON (bundle form, see Theme::from_bundle_json)
};

struct Bundle {
  std::vector<BundleGrammar> grammars;
  std::vector<BundleTheme> themes;
};

// Reads a bundle from its bytes; the payload views point into `bytes`.
Result<Bundle, std::string> read_bundle(std::string_view bytes);

// The embedded bundle, read on first call (empty when it cannot be read).
const Bundle& embedded_bundle();

// Whether `bytes` lie within the embedded bundle.
bool in_embedded_bundle(std::string_view bytes);

}  // namespace vorn::textmate
