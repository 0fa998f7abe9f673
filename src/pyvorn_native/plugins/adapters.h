// Python adapters for highlighters, transforms, source renderers and fence
// renderers ("pyvorn.plugins").
//
// The argument converters turn a Python argument into an engine capability: a
// native object that wraps a registered capability is unwrapped; any other
// suitable object is wrapped in a bridge that calls it back. Bridges take the
// interpreter lock themselves, so engine code may call them from any thread;
// a Python exception raised inside one never reaches engine code (see
// errors.h), and the Python object they hold is released under the lock.
//
// The Python classes TextTransform, TextPipeline, SourceRenderer and
// FenceRenderer run registered capabilities; TextTransform, SourceRenderer and
// FenceRenderer are also base classes for Python implementations.
#pragma once

#include <memory>

#include "pyvorn_native/py/py.h"
#include "vorn_ext/transform.h"
#include "vorn_plugin_api/plugin.h"

namespace pyvorn_native::plugins::adapters {

// A class (called for a new instance each time) or an object with a callable
// `highlight` (the same object each time).
py::Result<vorn_plugin_api::HighlighterFactory> highlighter_factory_arg(py::Borrowed obj);
py::Result<std::shared_ptr<const vorn_plugin_api::TextTransform>> transform_arg(py::Borrowed obj);
py::Result<std::shared_ptr<const vorn_plugin_api::SourceRenderer>> renderer_arg(py::Borrowed obj);
py::Result<std::shared_ptr<const vorn::FenceRenderer>> fence_renderer_arg(py::Borrowed obj);

// New handles over registered capabilities.
py::Result<py::Ref> transform_to_py(std::shared_ptr<const vorn_plugin_api::TextTransform> transform);
py::Result<py::Ref> pipeline_to_py(std::shared_ptr<const vorn_ext::transform::TextPipeline> pipeline);
py::Result<py::Ref> renderer_to_py(std::shared_ptr<const vorn_plugin_api::SourceRenderer> renderer);
py::Result<py::Ref> fence_renderer_to_py(std::shared_ptr<const vorn::FenceRenderer> renderer);

// TextTransform, TextPipeline, SourceRenderer, FenceRenderer, then Rendered
// (added and registered as renderable) and Fence (registered only).
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::plugins::adapters
