// The prompt commands' text paths: the input's first byte picks a command and
// its lines are the words. Reading the words ends in settings or a usage
// message, never a crash; a message that shows a value shows it quoted, so it
// holds no control character. The same bytes as standard input split into at
// most the limit of items, none longer than the input; as a preview's output
// they become at most 1,000 lines of at most 1 MiB, with no line feed in front.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn_cli/command_preview.h"
#include "vorn_cli/interactive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::string_view NAMES[] = {"choose", "filter", "input", "confirm", "pager",
                                               "write",  "file",   "color", "asset",   "explore"};
  const std::string_view name = NAMES[data[0] % 10];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> words;
  for (std::size_t start = 0; start <= text.size() && words.size() < 64;) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    words.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  auto parsed = vorn_cli::interactive::parse(name, words);
  if (parsed) {
    FUZZ_CHECK(parsed->name == name);
    FUZZ_CHECK(!parsed->height || *parsed->height > 0);
    FUZZ_CHECK(!parsed->char_limit || *parsed->char_limit > 0);
    for (const std::string& e : parsed->extensions) FUZZ_CHECK(!e.empty() && e.front() != '.');
  } else {
    FUZZ_CHECK(!parsed.error().empty());
    for (char c : parsed.error()) FUZZ_CHECK(c != '\n' && c != '\r' && c != '\x1b' && c != '\0');
  }
  const std::string shown = vorn_cli::interactive::quoted(text);
  FUZZ_CHECK(shown.size() >= 2 && shown.front() == '"' && shown.back() == '"');

  const auto items = vorn_cli::interactive::split_items(text, 100);
  if (items) {
    FUZZ_CHECK(items->size() <= 100);
    for (const std::string& item : *items) FUZZ_CHECK(item.size() <= text.size() && item.find('\n') == std::string::npos);
  }
  const bool ok = (data[0] & 0x10) != 0, timed_out = (data[0] & 0x20) != 0;
  const std::string out = vorn_cli::interactive::CommandPreview::shown_output(std::string(text), std::string(text),
                                                                              ok, timed_out);
  FUZZ_CHECK(out.empty() || out.front() != '\n');
  FUZZ_CHECK(out.size() <= (1u << 20) * 3 + 64);
  std::size_t lines = 1;
  for (char c : out) lines += c == '\n';
  FUZZ_CHECK(lines <= 1001);
  return 0;
}
