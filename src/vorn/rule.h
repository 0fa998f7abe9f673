// vorn::rule: a horizontal line across the width, optionally with a title set
// into it on the left, in the middle or on the right.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vorn/measure.h"
#include "vorn/protocol/renderable.h"
#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn/text.h"

namespace vorn {

class Rule final : public Renderable {
 public:
  // A rule without a title.
  Rule() = default;
  static Rule line() { return Rule(); }
  // A rule titled with console markup.
  explicit Rule(std::string title_markup) : title(std::move(title_markup)) {}
  static Rule create(std::string title_markup) { return Rule(std::move(title_markup)); }
  static Rule with_title_text(Text text) {
    Rule r;
    r.title_text = std::move(text);
    return r;
  }

  // Builder steps.
  Rule& with_characters(std::string pattern) {
    characters = std::move(pattern);
    return *this;
  }
  Rule& with_style(Style s) {
    style = StyleType(std::move(s));
    return *this;
  }

  // The title's plain text (title_text, else the markup title built as the
  // console builds printed text, else empty).
  std::string title_plain(const Console& console) const;
  // The rule's segments at the options' max_width.
  std::vector<Segment> render_rule(const Console& console, const ConsoleOptions& options) const;
  // render_rule inside a rule region labelled with the title.
  std::vector<Segment> vorn_render(const Console& console,
                                   const ConsoleOptions& options) const override;
  // Always (1, 1).
  Measurement measure(const Console& console, const ConsoleOptions& options) const override;

  std::optional<std::string> title;
  std::optional<Text> title_text;
  std::string characters = "─";
  StyleType style = StyleType("rule.line");
  std::string end = "\n";
  HorizontalAlign align = HorizontalAlign::Center;
};

namespace rule {

using vorn::Rule;

// Exactly `width` cells of `pattern` repeated and cut (padded with spaces
// when the pattern's cells do not divide evenly).
std::string fill(std::string_view pattern, std::size_t width);

}  // namespace rule

}  // namespace vorn
