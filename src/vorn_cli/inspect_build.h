#pragma once
// The data inspector of --inspect: one data document read, run through the
// document pipeline of the data options and shown as a tree, a table, its
// flattened leaves, the hits of a text search, a configuration table or its
// differences from a second document.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/protocol/renderable.h"
#include "vorn/result.h"
#include "vorn_cli/resource.h"

namespace vorn::json {
class KeepRule;  // vorn/json.h
}  // namespace vorn::json

namespace vorn_ext::data {
class Format;
struct Node;
namespace transform {
struct Document;
}
}  // namespace vorn_ext::data

namespace vorn_ext::transform {
template <typename T>
class Pipeline;
}

namespace vorn_cli::inspect {

struct DataOptions;

// The label of a document: the last component of its name (split at "/" and
// "\"), "<stdin>" for none or "-".
std::string document_label(const std::optional<std::string>& name);

// Reads `text` in `format` ("auto" or none: detected from the content and the
// label), the root node; the messages carry the label and, when the reader
// knows it, the line and column ("{label}:{line}:{column}: invalid json: ...",
// "... json too deeply nested to read", "cannot detect the format of {label};
// pass --format json, yaml, toml, xml, ini or env").
// With `keep`, a JSON document keeps only what the rule keeps (the same
// errors all the same).
struct ParsedDocument;
vorn::Result<std::unique_ptr<ParsedDocument>, std::string> parse_document(const std::optional<std::string>& format,
                                                                        std::string_view text,
                                                                        const std::optional<std::string>& name,
                                                                        const vorn::json::KeepRule* keep = nullptr);

// The document pipeline of the options, stage by stage: "--redact",
// "--select", "--filter", "--highlight"; "invalid --select expression: {}"
// and the like for an expression that does not compile.
vorn::Result<std::unique_ptr<vorn_ext::transform::Pipeline<vorn_ext::data::transform::Document>>, std::string>
document_pipeline(const DataOptions& options);

// The inspector's renderable for the resource's text; every failure is a
// message (the driver reports it as a data error).
vorn::Result<std::unique_ptr<vorn::Renderable>, std::string> build(const DataOptions& options, std::string_view text,
                                                                   const std::optional<std::string>& name,
                                                                   EncodingChoice encoding);

}  // namespace vorn_cli::inspect
