// Exact message texts that several Python classes share, made in one place.
//
//   tuple_length(want, have)  ValueError "expected tuple of length {want}, but
//                             got tuple of length {have}" (a pair argument of
//                             the wrong size)
//   integer_out_of_range()    OverflowError "out of range integral type
//                             conversion attempted" (value.h)
//   unflatten_error(e)        ValueError carrying the debug form of a failed
//                             rebuild: Empty, Duplicate(Path([Key("a")])),
//                             SparseIndex { path: Path([...]), missing: 0 }
#pragma once

#include <cstddef>

#include "pyvorn_native/py/error.h"
#include "pyvorn_native/py/value.h"

namespace vorn_ext::data::flatten {
struct UnflattenError;
}  // namespace vorn_ext::data::flatten

namespace pyvorn_native::py {

Error tuple_length(std::size_t want, std::size_t have);
Error unflatten_error(const vorn_ext::data::flatten::UnflattenError& error);

}  // namespace pyvorn_native::py
