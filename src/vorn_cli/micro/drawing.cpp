// Placeholder definitions, replaced by the drawing of micro assets in output.
#include "vorn_cli/micro/micro.h"

namespace vorn_cli::micro {

void clear_loaded() {}

}  // namespace vorn_cli::micro
