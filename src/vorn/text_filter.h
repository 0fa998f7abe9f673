// vorn::text_filter: a change made to every text just before layout.
#pragma once

#include <optional>

#include "vorn/text.h"

namespace vorn {

// A change made to every text as it is laid out on this thread while a
// TextFilterScope lives. A redacting view masks secrets there, before
// wrapping or truncation could cut one into pieces that no later pass
// recognises. `apply` returns the changed text, or none to keep it.
class TextFilter {
 public:
  virtual ~TextFilter() = default;
  virtual std::optional<Text> apply(const Text& text) const = 0;
};

// Puts a filter in force for the renders run on this thread until it ends.
// Scopes nest; an inner filter applies first, then the outer ones.
class TextFilterScope {
 public:
  explicit TextFilterScope(const TextFilter& filter);
  ~TextFilterScope();
  TextFilterScope(const TextFilterScope&) = delete;
  TextFilterScope& operator=(const TextFilterScope&) = delete;

 private:
  friend std::optional<Text> filtered_for_layout(const Text& text);
  friend bool text_filter_active();
  const TextFilter& filter_;
  const TextFilterScope* outer_;
};

// Whether a text filter is in force on this thread.
bool text_filter_active();
// `text` after every filter in force on this thread, or none when none
// changed it.
std::optional<Text> filtered_for_layout(const Text& text);

}  // namespace vorn
