// The words of `vorn micro`: each input line is one word after "micro". Reading
// them never crashes and gives the same answer twice. A request names one of
// the nine subcommands and holds only the options its subcommand accepts; a
// failure is one of the four parse messages, and those that show a value show
// it quoted, so they hold no control character.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn_cli/micro/micro.h"

namespace {

constexpr std::string_view COMMANDS = "list, show, preview, add, remove, create, install, uninstall, packs";

bool one_of(std::string_view word, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names)
    if (word == name) return true;
  return false;
}

bool no_controls(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// Whether `message` is one of the parser's forms.
bool known_message(std::string_view message) {
  if (message.starts_with("unknown option ") && message.ends_with(" for `vorn micro`")) return true;
  if (message.starts_with("--") && message.ends_with(" requires a value")) return true;
  if (message.starts_with("unknown micro command \"") &&
      message.ends_with(std::string("\"; use one of: ") + std::string(COMMANDS)))
    return no_controls(message);
  if (message.starts_with("unknown report format \"") && message.ends_with("\" (human, json)"))
    return no_controls(message);
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words{"micro"};
  for (std::size_t start = 0; start < text.size() && words.size() < 64;) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    words.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  const auto first = vorn_cli::micro::read_words(words);
  const auto again = vorn_cli::micro::read_words(words);
  FUZZ_CHECK(static_cast<bool>(first) == static_cast<bool>(again));
  if (!first) {
    FUZZ_CHECK(first.error() == again.error());
    FUZZ_CHECK(known_message(first.error()));
    return 0;
  }
  const vorn_cli::micro::Request& r = *first;
  FUZZ_CHECK(r.command == again->command && r.args == again->args && r.flags == again->flags &&
             r.options == again->options && r.json == again->json && r.project == again->project);
  FUZZ_CHECK(one_of(r.command, {"list", "show", "preview", "add", "remove", "create", "install", "uninstall", "packs"}));
  const bool images = r.command == "create" || r.command == "preview";
  for (const std::string& flag : r.flags) FUZZ_CHECK(images && one_of(flag, {"--add", "--archive", "--grayscale"}));
  for (const auto& [name, value] : r.options)
    FUZZ_CHECK(name == "--layer" || (images && name.starts_with("--") && name != "--report"));
  FUZZ_CHECK(r.args.size() < words.size());
  return 0;
}
