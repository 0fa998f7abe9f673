// vorn::status: a message with a spinner in front of it.
#pragma once

#include <string>
#include <string_view>

#include "vorn/spinner.h"
#include "vorn/style.h"

namespace vorn {

struct Status {
  std::string status;
  StyleType spinner_style = StyleType("status.spinner");
  // A "dots" spinner whose text is the message and whose style is
  // spinner_style.
  Spinner spinner;
  double speed = 1.0;

  static Status create(std::string_view message);
};

namespace status {
using vorn::Status;
}  // namespace status

}  // namespace vorn
