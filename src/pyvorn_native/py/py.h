// The Python boundary layer: include this one header in a class file.
//
// ref.h      Ref (owned) and Borrowed references
// error.h    Error and Result<T>: Python errors as values; os_error; the
//            builtin exception helpers
// value.h    From<T> / To<T> conversions of arguments and results
// args.h     Signature: parameters bound from a text signature
// class.h    Class<T> and its table rows (method, getter, property, slots)
// module.h   add(): names added to the module and its __all__
// gil.h      AllowThreads: the interpreter lock released around native work;
//            Gil: the lock taken for native code on any thread
// object.h   import, getattr, optional_attr (no error for a missing one), call,
//            for_each
// once.h     OnceCell: one Python object made once per process
// pending.h  PendingErrorScope: callback errors carried across native code
#pragma once

#include "pyvorn_native/py/args.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/py/error.h"
#include "pyvorn_native/py/gil.h"
#include "pyvorn_native/py/module.h"
#include "pyvorn_native/py/object.h"
#include "pyvorn_native/py/once.h"
#include "pyvorn_native/py/pending.h"
#include "pyvorn_native/py/ref.h"
#include "pyvorn_native/py/value.h"
