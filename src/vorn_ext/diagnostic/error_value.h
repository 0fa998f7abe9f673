// vorn_ext::diagnostic, the error interface that Diagnostic::from_error reads:
// an error's display text and the next error of its chain. Two errors are the
// same when they are the same object.
#pragma once

#include <string>

namespace vorn_ext::diagnostic {

class ErrorValue {
 public:
  virtual ~ErrorValue() = default;
  virtual std::string display() const = 0;
  // The next error of the chain; null at its end.
  virtual const ErrorValue* source_error() const = 0;
};

}  // namespace vorn_ext::diagnostic
