// The inspectors of the extension layer: source views ("pyvorn.ext.source_view"),
// hex dumps ("pyvorn.ext.hex"), Unicode views ("pyvorn.ext.unicode_inspect"),
// environment and PATH views ("pyvorn.ext.env_inspect") and records
// ("pyvorn.ext.derive"), with the functions behind them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pyvorn_native/py/py.h"
#include "vorn_ext/derive.h"
#include "vorn_ext/diagnostic/source_view.h"
#include "vorn_ext/env_inspect.h"
#include "vorn_ext/hex.h"
#include "vorn_ext/unicode_inspect.h"

namespace pyvorn_native::plugins {
class Held;
}

namespace pyvorn_native::ext::inspect {

struct PySourceView {
  vorn_ext::diagnostic::SourceView core;
};
struct PyHexView {
  vorn_ext::hex::HexView core;
  std::string data;  // the dumped bytes, for the `data` property
};
struct PyGraphemeCluster {
  vorn_ext::unicode_inspect::Cluster core;
};
struct PyUnicodeView {
  vorn_ext::unicode_inspect::UnicodeView core;
};
struct PyEnvView {
  vorn_ext::env_inspect::EnvView core;
};
struct PyPathView {
  std::string name, value;
  char32_t separator = ':';
  std::optional<bool> case_insensitive;
  std::shared_ptr<const plugins::Held> probe;  // null: the real file system

  int traverse(visitproc visit, void* arg) const;  // the probe, while the view alone holds it
  void clear() { probe.reset(); }
};
struct PyRecordField {
  vorn_ext::derive::Field core;
};
struct PyRecord {
  vorn_ext::derive::CoreRecord core;
};
struct PyRecordsTable {
  std::vector<vorn_ext::derive::CoreRecord> records;
};

const py::Class<PySourceView>& source_view_class();
const py::Class<PyHexView>& hex_view_class();
const py::Class<PyGraphemeCluster>& grapheme_cluster_class();
const py::Class<PyUnicodeView>& unicode_view_class();
const py::Class<PyEnvView>& env_view_class();
const py::Class<PyPathView>& path_view_class();
const py::Class<PyRecordField>& record_field_class();
const py::Class<PyRecord>& record_class();
const py::Class<PyRecordsTable>& records_table_class();

// find_all, byte_class.
const py::Functions& hex_functions();
// classify_cluster, control_picture.
const py::Functions& unicode_functions();
// is_secret_name, redact_value, name_matches, is_path_like.
const py::Functions& env_functions();
// records_table.
const py::Functions& record_functions();

std::unique_ptr<vorn::Renderable> source_view_renderable(const PySourceView& v);
std::unique_ptr<vorn::Renderable> hex_view_renderable(const PyHexView& v);
std::unique_ptr<vorn::Renderable> unicode_view_renderable(const PyUnicodeView& v);
std::unique_ptr<vorn::Renderable> env_view_renderable(const PyEnvView& v);
std::unique_ptr<vorn::Renderable> path_view_renderable(const PyPathView& v);
std::unique_ptr<vorn::Renderable> record_renderable(const PyRecord& r);
std::unique_ptr<vorn::Renderable> records_table_renderable(const PyRecordsTable& r);

// Adds the inspectors, functions and constants in their fixed order.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::ext::inspect
