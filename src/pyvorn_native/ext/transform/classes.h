// The native values of the transform module's Python classes
// ("pyvorn.ext.transform").
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pyvorn_native/py/py.h"
#include "vorn_ext/transform.h"

namespace pyvorn_native::ext::transform {

struct PyKeepLines {
  std::string pattern;
  std::shared_ptr<const vorn_ext::transform::KeepLines> core;
};
struct PyHighlightMatches {
  std::string pattern;
  std::shared_ptr<const vorn_ext::transform::HighlightMatches> core;
};
// Named stages, each any Python object; takes part in garbage collection.
struct PyPipeline {
  std::vector<std::pair<std::string, py::Ref>> stages;

  int traverse(visitproc visit, void* arg) const {
    for (const auto& [name, stage] : stages) {
      if (int r = stage.visit(visit, arg)) return r;
    }
    return 0;
  }
  void clear() { std::vector<std::pair<std::string, py::Ref>>().swap(stages); }
};

const py::Class<PyKeepLines>& keep_lines_class();
const py::Class<PyHighlightMatches>& highlight_matches_class();
const py::Class<PyPipeline>& pipeline_class();

// TransformError carrying `message`.
py::Error transform_error(std::string message);

}  // namespace pyvorn_native::ext::transform
