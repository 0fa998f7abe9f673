// vorn_ext::diagnostic, ChainError: a chain of exception messages as one error
// value for Diagnostic::from_error, each link's text its `message` and its
// source the next link. The Python Diagnostic class builds one from an
// exception's __cause__/__context__ chain.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vorn_ext/diagnostic/error_value.h"

namespace vorn_ext::diagnostic {

struct ChainError final : ErrorValue {
  std::string message;
  std::unique_ptr<ChainError> source;  // the next link, owned

  ChainError() = default;
  explicit ChainError(std::string text) : message(std::move(text)) {}
  ChainError(ChainError&&) noexcept = default;
  ChainError& operator=(ChainError&&) noexcept = default;
  // Releases the links in a loop, so a chain of any length never recurses.
  ~ChainError() override {
    std::unique_ptr<ChainError> next = std::move(source);
    while (next) next = std::move(next->source);
  }

  // As an error value: its display text and its source error (null at the end).
  const std::string& text() const { return message; }
  std::string display() const override { return message; }
  const ChainError* source_error() const override { return source.get(); }

  // The messages linked in order, the first as the head; none when empty.
  static std::unique_ptr<ChainError> from_messages(std::vector<std::string> messages) {
    std::unique_ptr<ChainError> head;
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
      auto link = std::make_unique<ChainError>(std::move(*it));
      link->source = std::move(head);
      head = std::move(link);
    }
    return head;
  }
};

}  // namespace vorn_ext::diagnostic
