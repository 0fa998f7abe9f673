// Placeholder table until tools/gen_micro_packs.py writes this file.
#include "vorn_micro/builtin_data.h"

namespace vorn_micro::builtin {

std::span<const EmbeddedFile> builtin_files() { return {}; }

}  // namespace vorn_micro::builtin
