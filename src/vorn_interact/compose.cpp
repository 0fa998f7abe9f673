#include "vorn_interact/compose.h"

namespace vorn_interact::compose {

View label_view(const std::string& markup, const Context& context) {
  View view;
  view.lines = context.markup(markup);
  return view;
}

}  // namespace vorn_interact::compose
