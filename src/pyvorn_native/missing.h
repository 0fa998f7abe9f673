#pragma once
// What this build of the extension lacks: parts of Python classes whose
// machinery is not part of the build yet. Asking for one fails with a message
// naming what is missing ("this build lacks {feature}"). All of it is one
// table (missing.cpp); a row goes when its feature is built.

#include <optional>
#include <string>
#include <string_view>

namespace pyvorn_native::missing {

// "this build lacks {feature}" for a feature key of the table; none for a key
// without a row.
std::optional<std::string> for_feature(std::string_view key);

}  // namespace pyvorn_native::missing
