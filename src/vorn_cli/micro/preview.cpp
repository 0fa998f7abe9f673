// Placeholder definitions, replaced by preview and the pipeline options.
#include "vorn_cli/micro/micro.h"

#include "vorn_micro/pipeline.h"

namespace vorn_cli::micro {

Outcome preview(const Context&, const Request&) { return vorn::Unit{}; }
vorn::Result<vorn_micro::pipeline::Pipeline, Failure> pipeline(const Request&) {
  return vorn_micro::pipeline::Pipeline{};
}

}  // namespace vorn_cli::micro
