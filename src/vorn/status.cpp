/*
 * Builds a status whose "dots" spinner carries its message and its style.
 */
#include "vorn/status.h"

namespace vorn {

Status Status::create(std::string_view message) {
  Status s;
  s.status = std::string(message);
  s.spinner = Spinner::create("dots").text(message);
  s.spinner.style = s.spinner_style;
  return s;
}

}  // namespace vorn
