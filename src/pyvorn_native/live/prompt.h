// The line prompts ("pyvorn.prompt"): `PromptBase` holds the question-and-answer
// loop, each step an ordinary method looked up by name so that subclasses may
// replace it; `Prompt`, `IntPrompt`, `FloatPrompt` and `Confirm` differ in
// class attributes (and, for `Confirm`, two methods).
#pragma once

#include "pyvorn_native/py/py.h"

namespace pyvorn_native::live::prompt {

py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::live::prompt
