// The plug-in path words of a run (from the command line or a configuration
// file): each input line is one word. The words that remain after the
// one-file-per-key pass are a subsequence of the words; loading never
// crashes, fails at the first of them with one of the loader's three
// messages about that path, and gives the same answer twice. The message as
// the driver shows it holds no control character but tab and line feed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn/utf8_text.h"
#include "vorn_cli/controls.h"
#include "vorn_cli/plugins.h"

namespace {

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words;
  for (std::size_t start = 0; start < text.size() && words.size() < 16;) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    // Paths hold no NUL byte; a word with one stops at it, as the system would.
    std::string word(text.substr(start, end - start));
    if (const std::size_t nul = word.find('\0'); nul != std::string::npos) word.resize(nul);
    words.push_back(std::move(word));
    start = end + 1;
  }
  const std::vector<std::string> paths = vorn_cli::plugins::unique_paths(words);
  FUZZ_CHECK(paths.size() <= words.size());
  std::size_t at = 0;
  for (const std::string& p : paths) {
    while (at < words.size() && words[at] != p) ++at;
    FUZZ_CHECK(at < words.size());
    ++at;
  }
  auto loaded = vorn_cli::plugins::load(words);
  FUZZ_CHECK(!loaded == !paths.empty());
  if (loaded) {
    FUZZ_CHECK(loaded->empty());
    return 0;
  }
  const std::string& message = loaded.error().message;
  // (The path as messages name it: on one line, its tab a visible symbol.)
  FUZZ_CHECK(message.rfind("plugin " + vorn_cli::controls::name(vorn::utf8::lossy(paths.front())) + ": ", 0) == 0);
  FUZZ_CHECK(ends_with(message, "; expected .wasm, or a native library (.so, .dylib, .dll)") ||
             ends_with(message, "it needs the dylib-plugins feature") ||
             ends_with(message, "it needs the wasm-plugins feature"));
  auto again = vorn_cli::plugins::load(words);
  FUZZ_CHECK(!again && again.error().message == message && again.error().cls == loaded.error().cls);
  for (char c : vorn_cli::controls::shown(message)) {
    const auto b = static_cast<unsigned char>(c);
    FUZZ_CHECK(b >= 0x20 || c == '\n' || c == '\t');
    FUZZ_CHECK(b != 0x7f);
  }
  return 0;
}
