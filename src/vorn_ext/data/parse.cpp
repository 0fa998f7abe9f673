/*
 * Hands a text to the reader of a given format, and finds a format from the file name or, failing
 * that, from the content, where the first test to accept decides.
 */
#include "vorn_ext/data/parse.h"

#include "vorn_ext/data/dotenv.h"
#include "vorn_ext/data/ini.h"
#include "vorn_ext/data/json.h"
#include "vorn_ext/data/text_scan.h"
#include "vorn_ext/data/toml_doc.h"
#include "vorn_ext/data/xml.h"
#include "vorn_ext/data/yaml.h"

namespace vorn_ext::data {

DataResult<Node> parse(Format format, std::string_view content) {
  switch (format) {
    case Format::Json: return json::parse(content);
    case Format::Yaml: return yaml::parse(content);
    case Format::Toml: return toml_doc::parse(content);
    case Format::Xml: return xml::parse(content);
    case Format::Ini: return ini::parse(content);
    case Format::Dotenv: return dotenv::parse_with(content, false);
  }
  return json::parse(content);
}

std::optional<Format> Format::detect(std::string_view content, std::optional<std::string_view> file_name) {
  if (file_name) {
    if (auto by_name = from_file_name(*file_name)) return by_name;
  }
  // Only the JSON and XML tests look at the trimmed view; the later ones get the content as it
  // came, leading marks and blanks included.
  std::string_view trimmed = content;
  while (trimmed.starts_with(text_scan::BOM)) trimmed.remove_prefix(3);
  trimmed = text_scan::trim(trimmed);
  if (trimmed.empty()) return std::nullopt;
  if ((trimmed[0] == '{' || trimmed[0] == '[') && json::is_document(trimmed)) return Format(Json);
  // The look alone does not settle it: a text that resembles XML but fails to parse falls through
  // to the tests below.
  if (xml::looks_like(trimmed) && xml::parse(content).ok()) return Format(Xml);
  if (toml_doc::looks_like(content)) return Format(Toml);
  if (dotenv::looks_like(content)) return Format(Dotenv);
  if (ini::looks_like(content)) return Format(Ini);
  if (yaml::looks_like(content)) return Format(Yaml);
  return std::nullopt;
}

}  // namespace vorn_ext::data
