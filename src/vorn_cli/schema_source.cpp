/*
 * Turns one or two schema paths into something to show: a tree for one, a comparison for two. Each
 * path is fetched or read, then parsed, and the first failure ends the command with its exit class
 * and message, so a renderable exists only when every schema given has parsed.
 */
#include <fmt/format.h>

#include "vorn_cli/sources.h"
#include "vorn_ext/schema.h"

namespace vorn_cli::sources {

namespace {

vorn::Result<vorn_ext::schema::Value, SchemaFailure> schema_file(const EncodingChoice& encoding,
                                                                 const std::string& path) {
  std::string text;
  if (is_url(path)) {
    auto fetched = fetch_url(path, encoding);
    if (!fetched) return vorn::err(SchemaFailure{3, fetched.error()});
    text = std::move(fetched->body);
  } else {
    // Any size: a file as large as it is, standard input up to a share of
    // the memory.
    auto read = read_resource_limited(path, encoding, stream_read_limit(path));
    if (!read) return vorn::err(SchemaFailure{3, fmt::format("cannot read {}: {}", resource_name(path), read.error())});
    text = std::move(read).value();
  }
  auto value = vorn_ext::schema::parse(text);
  if (!value) return vorn::err(SchemaFailure{4, fmt::format("{}: {}", path, value.error().to_string())});
  return std::move(value).value();
}

}  // namespace

std::string shown_name(std::string_view path) {
  if (path == "-") return "<stdin>";
  // The later of the two separators counts: "old/api.json" gives "api.json", a name with neither
  // stays whole, and one that ends in a separator gives an empty name.
  const std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

vorn::Result<std::unique_ptr<vorn::Renderable>, SchemaFailure> schema(const std::vector<std::string>& paths,
                                                                      const EncodingChoice& encoding) {
  const std::vector<std::string> words = paths.empty() ? std::vector<std::string>{"-"} : paths;
  // Standard input can be read through only once, so a second "-" would have nothing left to read.
  // Three or more words get the next message, even if all are "-".
  if (words.size() == 2 && words[0] == "-" && words[1] == "-")
    return vorn::err(SchemaFailure{2, "only one schema can come from stdin"});
  if (words.size() > 2)
    return vorn::err(SchemaFailure{2, "schema takes one schema, or two to compare: vorn schema OLD NEW"});
  auto first = schema_file(encoding, words[0]);
  if (!first) return vorn::err(std::move(first).error());
  if (words.size() == 1)
    return std::unique_ptr<vorn::Renderable>(
        std::make_unique<vorn_ext::schema::SchemaTree>(std::move(first).value(), std::nullopt, 32));
  // Read only after the first schema has parsed, so when both are bad the failure of the first is
  // the one reported.
  auto second = schema_file(encoding, words[1]);
  if (!second) return vorn::err(std::move(second).error());
  auto diff = std::make_unique<vorn_ext::schema::SchemaDiff>(vorn_ext::schema::SchemaDiff::create(*first, *second));
  diff->old_name = shown_name(words[0]);
  diff->new_name = shown_name(words[1]);
  return std::unique_ptr<vorn::Renderable>(std::move(diff));
}

}  // namespace vorn_cli::sources
