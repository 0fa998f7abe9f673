#include "vorn_cli/missing.h"

#include <fmt/format.h>

#include <array>

namespace vorn_cli::missing {

namespace {

enum class Kind { Mode, Command, Option, Feature };

struct Row {
  Kind kind;
  std::string_view key;  // mode name, command word, option word or feature key
  std::string_view what;
};

// One row per missing piece; delete the row when the piece is built.
constexpr std::array<Row, 0> ROWS{};

std::optional<std::string> find(Kind kind, std::string_view key) {
  for (const Row& r : ROWS)
    if (r.kind == kind && r.key == key) return fmt::format("this build lacks {}", r.what);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> for_mode(RenderMode mode) { return find(Kind::Mode, mode_name(mode)); }
namespace {

std::string message(Kind kind, std::string_view key) {
  return find(kind, key).value_or(fmt::format("this build lacks {}", key));
}

}  // namespace

std::string for_command(std::string_view word) { return message(Kind::Command, word); }
std::string for_option(std::string_view word) { return message(Kind::Option, word); }
std::string for_feature(std::string_view key) { return message(Kind::Feature, key); }

}  // namespace vorn_cli::missing
