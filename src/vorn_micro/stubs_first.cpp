// Interfaces declared, bodies to come.
#include <fmt/format.h>

#include "vorn_micro/builtin.h"
#include "vorn_micro/create.h"
#include "vorn_micro/image.h"
#include "vorn_micro/package.h"
#include "vorn_micro/pipeline.h"
#include "vorn_micro/registry.h"
#include "vorn/json.h"
#include "vorn/measure.h"
#include "vorn/segment.h"

namespace vorn_micro {
namespace {
// The Io error shared by the calls below that refuse their work. It travels as a result value, so
// callers handle it like any other failure and nothing is thrown.
MicroError not_yet() { return MicroError(MicroErrorKind::Io, "not built yet"); }
}  // namespace

namespace image {
MicroResult<Sniffed> sniff(std::span<const std::uint8_t>, std::uint32_t) { return vorn::err(not_yet()); }
}  // namespace image

namespace pipeline {
// Succeeds for every setting, so a success here says nothing about the values held.
MicroStatus Pipeline::validate() const { return vorn::Unit{}; }
// Depends only on the pipeline's own cell and size, not on any image.
std::pair<std::uint32_t, std::uint32_t> Pipeline::canvas() const { return cell.span(size.cols, size.rows); }
MicroResult<Processed> Pipeline::process_bytes(std::span<const std::uint8_t>) const { return vorn::err(not_yet()); }
MicroResult<Processed> Pipeline::process_file(const std::string&) const { return vorn::err(not_yet()); }
// The return type has no room for an error: whatever the frames, the caller gets a
// value-initialized Processed.
Processed Pipeline::process_frames(const std::vector<vorn_art::graphics::AnimationFrame>&) const { return {}; }
// Hands back a copy of the image with its size and pixels unchanged.
vorn_art::DecodedImage Pipeline::frame(const vorn_art::DecodedImage& image) const { return image; }
std::vector<vorn::Segment> Magnified::vorn_render(const vorn::Console&, const vorn::ConsoleOptions&) const { return {}; }
vorn::Measurement Magnified::measure(const vorn::Console&, const vorn::ConsoleOptions&) const { return {}; }
}  // namespace pipeline

namespace package {
// The loaders from here to read_file ignore their arguments and touch no file, so the same Io
// error comes back for a good path and a bad one.
MicroResult<Loaded> load(const std::string&, Layer, const PackageLimits&) { return vorn::err(not_yet()); }
MicroResult<MicroAsset> load_package(const std::string&, Layer, const PackageLimits&) { return vorn::err(not_yet()); }
MicroResult<Pack> load_pack(const std::string&, Layer, const PackageLimits&) { return vorn::err(not_yet()); }
MicroResult<Pack> load_embedded_pack(std::string_view, Layer, const PackageLimits&) { return vorn::err(not_yet()); }
MicroResult<Pack> load_embedded_pack(std::span<const builtin::EmbeddedFile>, std::string_view, Layer, const PackageLimits&) { return vorn::err(not_yet()); }
MicroResult<std::vector<std::uint8_t>> read_file(const PackageLocation&, std::string_view, const PackageLimits&) { return vorn::err(not_yet()); }
MicroResult<std::vector<std::uint8_t>> read_file(std::span<const builtin::EmbeddedFile>, const PackageLocation&, std::string_view, const PackageLimits&) { return vorn::err(not_yet()); }
// Refuses every path, so a caller never gets a relative path to go on with.
MicroResult<std::string> safe_relative(std::string_view) { return vorn::err(not_yet()); }
}  // namespace package

namespace builtin {
// An empty list rather than a list holding an error: a loop over it meets neither a pack nor a
// failure.
std::vector<MicroResult<package::Pack>> packs(Layer) { return {}; }
std::vector<MicroResult<package::Pack>> packs(Layer, std::span<const EmbeddedFile>) { return {}; }
bool is_dir(std::string_view) { return false; }
bool is_dir(std::span<const EmbeddedFile>, std::string_view) { return false; }
// Null means not found and is the answer for every path, in step with is_dir, so callers must test
// the pointer before using it.
const EmbeddedFile* find(std::span<const EmbeddedFile>, std::string_view) { return nullptr; }
}  // namespace builtin

namespace registry {
// Plain joining, with no look at the disk: "/h" gives "/h/.config/vorn/micro", "/h/" gives a
// double slash, and an empty home gives a path from the root directory.
std::string MicroRoots::user_dir(const std::string& home) { return home + "/.config/vorn/micro"; }
// Joined the same way, so "/work" gives "/work/.vorn/micro".
std::string MicroRoots::project_dir(const std::string& root) { return root + "/.vorn/micro"; }
std::string Rejected::display() const { return {}; }
std::string Collision::display() const { return {}; }
MicroRegistry::MicroRegistry() = default;
// Neither the roots nor the limits are consulted: the result is a default registry beside a
// default report.
std::pair<MicroRegistry, LoadReport> MicroRegistry::load(const MicroRoots&, const package::PackageLimits&) { return {MicroRegistry(), LoadReport()}; }
MicroRegistry MicroRegistry::builtin() { return MicroRegistry(); }
// The report is left exactly as the caller passed it, in this overload, the next one and load_dir.
void MicroRegistry::load_builtin_set(LoadReport&) {}
void MicroRegistry::load_builtin_set(LoadReport&, std::span<const builtin::EmbeddedFile>) {}
void MicroRegistry::load_dir(Layer, const std::string&, const package::PackageLimits&, LoadReport&) {}
std::vector<Collision> MicroRegistry::insert(Layer, MicroAsset) { return {}; }
// Reports success with no collisions, but the asset, taken by value, is dropped on return: get and
// resolve still answer null for its name.
MicroResult<std::vector<Collision>> MicroRegistry::add(Layer, MicroAsset) { return std::vector<Collision>{}; }
SharedAsset MicroRegistry::get(Layer, std::string_view) const { return nullptr; }
SharedAsset MicroRegistry::resolve(std::string_view) const { return nullptr; }
// Fails for every name without calling resolve. It is the one error here that does not come from
// not_yet: its kind is UnknownAsset and it carries the name asked for.
MicroResult<SharedAsset> MicroRegistry::require(std::string_view name) const { return vorn::err(MicroError(MicroErrorKind::UnknownAsset, std::string(name))); }
std::vector<SharedAsset> MicroRegistry::shadowed(std::string_view) const { return {}; }
std::vector<std::string> MicroRegistry::names() const { return {}; }
std::vector<SharedAsset> MicroRegistry::assets() const { return {}; }
vorn_ext::cli_doc::precedence::Precedence MicroRegistry::precedence() const { return {}; }
std::optional<vorn_ext::cli_doc::precedence::Explanation> MicroRegistry::explain(std::string_view) const { return std::nullopt; }
}  // namespace registry

namespace create {
vorn::json::Node PackageSpec::manifest(const pipeline::Processed&) const { return vorn::json::Node(); }
MicroResult<std::vector<PackageFile>> package_files(const PackageSpec&, const pipeline::Processed&) { return vorn::err(not_yet()); }
// The folder comes back unchanged; the name and the flag have no influence.
std::string package_path(const std::string& folder, std::string_view, bool) { return folder; }
// Nothing is written to disk before the error is returned.
MicroResult<MicroAsset> write_package(const std::string&, const PackageSpec&, const pipeline::Processed&, bool) { return vorn::err(not_yet()); }
}  // namespace create

}  // namespace vorn_micro
