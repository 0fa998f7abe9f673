// vorn_ext::theme: the default styles of the extension groups.
//
// `extended_theme` is the engine's default theme completed with the styles
// that extension output uses (status words, help screens, diffs and test
// reports, workflows, transfers, countdowns, notifications, tables, badges,
// size bars and charts), for consoles that print such output.
#pragma once

#include <span>
#include <string_view>

#include "vorn/theme.h"

namespace vorn_ext::theme {

struct StylePair {
  std::string_view name;
  std::string_view definition;  // engine style text; "none" is the empty style
};

struct StyleGroup {
  std::string_view name;
  std::span<const StylePair> pairs;
};

// The eleven groups in order (136 pairs in all).
std::span<const StyleGroup> extension_style_groups();

// A new copy of the default theme with every group's styles inserted in order
// (a definition that does not parse is skipped).
vorn::Theme extended_theme();

}  // namespace vorn_ext::theme
