// `vorn micro create` and `vorn micro add`: a new package made from an image,
// and an existing package copied into a layer.
#include <sys/stat.h>

#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn/json.h"
#include "vorn/table.h"
#include "vorn_cli/args.h"
#include "vorn_cli/cli_spec.h"
#include "vorn_cli/micro/install.h"
#include "vorn_cli/micro/micro.h"
#include "vorn_cli/micro/preview.h"
#include "vorn_cli/resource.h"
#include "vorn_micro/create.h"
#include "vorn_micro/error.h"
#include "vorn_micro/model.h"
#include "vorn_micro/package.h"
#include "vorn_micro/pipeline.h"
#include "vorn_micro/registry.h"

namespace vorn_cli::micro {

namespace {

using vorn::json::Node;
using vorn_micro::shown;

// Turns the pointer lookup into an owned optional: a null pointer, meaning the option was not
// given, becomes nullopt, while an option given with an empty value stays a present, empty string.
std::optional<std::string> optional_option(const Request& request, std::string_view name) {
  if (const std::string* value = request.option(name)) return *value;
  return std::nullopt;
}

}  // namespace

// Settles every word of the command and the destination before the image is read, so a usage error
// costs no decoding and writes nothing. After that it runs in one line: read the bytes, process
// them into frames, write the package, report.
Outcome create(const Context& context, const Request& request) {
  if (request.args.empty()) return vorn::err(requires_word(request.command, "an IMAGE"));
  if (request.args.size() > 1) return vorn::err(extra_words(request.command, "an IMAGE"));
  const std::string image = fs_path(request.args.front());
  const std::string* name = request.option("--name");
  if (name == nullptr) return usage("micro create requires --name NAME");
  const std::string* alt = request.option("--alt");
  if (alt == nullptr) return usage("micro create requires --alt TEXT (alt text is mandatory)");
  // Builds the pipeline settings from the same request; a bad value among them ends the command
  // here, before any path is worked out.
  auto settings = pipeline(request);
  if (!settings) return vorn::err(std::move(settings).error());

  // Name and alt text are constructor arguments because both are mandatory. The fields below stay
  // nullopt when their option is missing, so the writer can tell "not given" from "given".
  vorn_micro::create::PackageSpec spec(*name, *alt);
  spec.emoji = optional_option(request, "--emoji");
  spec.text = optional_option(request, "--text");
  spec.license = optional_option(request, "--license");
  spec.author = optional_option(request, "--author");
  spec.version = optional_option(request, "--version");

  const bool archive = request.has_flag("--archive");
  const std::string* output = request.option("--output");
  std::string destination;
  // Set only with --add. It doubles as the mark, further down, that a layer was written to: it
  // decides the clear_loaded call, the JSON "layer" member and the wording of the note.
  std::optional<vorn_micro::Layer> layer;
  if (request.has_flag("--add")) {
    // Both options name a place to write, so giving the two together is refused instead of letting
    // one win.
    if (output != nullptr) return usage("--output and --add are exclusive");
    // Here --project picks which layer is meant; in the other two branches the destination does
    // not depend on it.
    auto target = context.layer_dir(request.project);
    if (!target) return vorn::err(std::move(target).error());
    layer = target->first;
    destination = vorn_micro::create::package_path(target->second, *name, archive);
  } else if (output != nullptr) {
    // An explicit path is used as it was given: --archive changes what is written there, not the
    // path itself.
    destination = fs_path(*output);
  } else {
    destination = vorn_micro::create::package_path(context.cwd, *name, archive);
  }

  auto bytes = read_source(image);
  if (!bytes) return vorn::err(std::move(bytes).error());
  // The frames stay in this function after the write, because the frame count and the filmstrip
  // are taken from them and not from the finished package.
  vorn_micro::MicroResult<vorn_micro::pipeline::Processed> processed = settings->process_bytes(*bytes);
  if (!processed) return vorn::err(data(processed.error()));
  vorn_micro::MicroResult<vorn_micro::MicroAsset> written =
      vorn_micro::create::write_package(destination, spec, *processed, archive);
  // A folder that takes no file is an input failure, as `micro add` has it;
  // a name that is taken stays a data failure.
  struct stat taken {};
  // lstat does not follow links, so even a dangling link counts as a taken name. An Io error with
  // nothing at the destination, say because its parent folder is missing, becomes an Input
  // failure; with something there it falls through to the data failure below.
  if (!written && written.error().kind == vorn_micro::MicroErrorKind::Io && ::lstat(destination.c_str(), &taken) != 0)
    return vorn::err(Failure{ExitClass::Input, written.error().message()});
  if (!written) return vorn::err(data(written.error()));
  // Reached only once the package is written, and needed only with --add, since that is when a
  // layer's contents have changed.
  if (layer) clear_loaded();

  const vorn_micro::MicroAsset& asset = *written;
  const std::string kind(vorn_micro::kind_display(asset.kind()));
  const std::size_t frames = processed->frames.size();
  if (context.json) {
    Node::Object made;
    made.emplace_back("name", Node::string(asset.name()));
    made.emplace_back("size", Node::string(asset.size().display()));
    made.emplace_back("kind", Node::string(kind));
    made.emplace_back("frames", Node::number(std::to_string(frames)));
    Node::Object members;
    members.emplace_back("path", Node::string(displayed(destination)));
    // The member is present in either case, with null for a package written outside --add, so a
    // reader of the JSON can rely on the key.
    members.emplace_back("layer",
                         layer ? Node::string(std::string(vorn_micro::layer_display(*layer))) : Node::null());
    members.emplace_back("asset", Node::object(std::move(made)));
    return context.out_json(Node::object(std::move(members)));
  }
  note(fmt::format("created {} ({} {}, {} frame(s)){}: {}", asset.name(), asset.size().display(), kind, frames,
                   layer ? fmt::format(" in the {} layer", vorn_micro::layer_display(*layer)) : std::string(),
                   vorn_micro::shown(displayed(destination))));
  const vorn::Console console = cli_spec::console(context.no_color);
  // Drawn for the text form only, as the JSON form has returned by now. The package is already on
  // disk, so a failure here concerns the printing and does not undo the write.
  if (std::optional<Failure> failed = print_checked(console, filmstrip(processed->frames, frames, console.width())))
    return vorn::err(std::move(*failed));
  return vorn::Unit{};
}

// Checks the source fully, then the layer, and copies last, so a refusal in any of the checks
// leaves the layer's directory as it was.
Outcome add(const Context& context, const Request& request) {
  if (request.args.empty()) return vorn::err(requires_word(request.command, "a PACKAGE"));
  if (request.args.size() > 1) return vorn::err(extra_words(request.command, "a PACKAGE"));
  const std::string source = fs_path(request.args.front());
  auto target = context.layer_dir(request.project);
  if (!target) return vorn::err(std::move(target).error());
  const vorn_micro::Layer layer = target->first;
  const std::string& directory = target->second;
  const std::string_view layer_name = vorn_micro::layer_display(layer);
  // One set of limits serves the source, its images, the layer's registry and the finished copy,
  // so the copy is judged by the same bounds as the package it came from.
  const vorn_micro::package::PackageLimits limits;

  vorn_micro::MicroResult<vorn_micro::package::Loaded> loaded = vorn_micro::package::load(source, layer, limits);
  if (!loaded) {
    // The load error stays the main message; the hint is appended to it only when the source looks
    // like an image.
    Failure failure = data(loaded.error());
    // A picture is what a package is made from, not a package.
    if (looks_like_image(source))
      failure.message += fmt::format("; {} is a picture: make a package of it with `vorn micro create`",
                                     shown(displayed(source)));
    return vorn::err(std::move(failure));
  }
  if (const auto* pack = std::get_if<vorn_micro::package::Pack>(&*loaded))
    return usage(fmt::format("{} is a pack ({}); use `vorn micro install`", shown(displayed(source)),
                             shown(pack->name)));
  // Packs have returned above, so the variant holds an asset here; std::get would throw otherwise.
  const std::string name = std::get<vorn_micro::MicroAsset>(*loaded).name();
  // Loading alone is not taken as proof that the pictures are good: they are decoded here, before
  // anything is copied.
  if (vorn_micro::MicroStatus decoded = vorn_micro::package::decode_images(std::get<vorn_micro::MicroAsset>(*loaded), limits);
      !decoded)
    return vorn::err(data(decoded.error()));

  // A fresh registry filled from this one layer answers whether the asset's name is taken. The
  // lstat check below compares file names instead, so a package stored under another file name but
  // holding the same asset is caught only here.
  vorn_micro::registry::MicroRegistry held;
  vorn_micro::registry::LoadReport report;
  held.load_dir(layer, directory, limits, report);
  if (vorn_micro::SharedAsset there = held.get(layer, name))
    return usage(
        fmt::format("{} is already in the {} layer ({}); remove it first", name, layer_name, there->origin().display()));

  const std::string entry = layer_entry(name, source, "vornmicro");
  // Joins with exactly one slash: "/a/micro" and "/a/micro/" with entry "x" both give
  // "/a/micro/x".
  const std::string destination = directory + (directory.ends_with('/') ? "" : "/") + entry;
  // Built once because it is used twice: for the check just below and in the failure handed to
  // place.
  const std::string exists = fmt::format("{} already exists", shown(displayed(destination)));
  struct stat st{};
  if (::lstat(destination.c_str(), &st) == 0) return usage(exists);

  // Copied and loaded beside the destination, then moved to its name: a
  // failed copy leaves nothing that would block a retry.
  const auto loads = [&](const std::string& copy) -> Outcome {
    // Loads the copy from its temporary path with the target layer and limits; only success or
    // failure matters, so the loaded package is dropped.
    if (auto back = vorn_micro::package::load_package(copy, layer, limits); !back) return vorn::err(data(back.error()));
    return vorn::Unit{};
  };
  if (Outcome placed = place(source, directory, entry, destination, loads, Failure{ExitClass::Usage, exists}); !placed)
    return placed;
  // Must follow a successful place, since only then does the layer hold the new package.
  clear_loaded();

  Node::Object members;
  members.emplace_back("name", Node::string(name));
  members.emplace_back("layer", Node::string(std::string(layer_name)));
  members.emplace_back("path", Node::string(displayed(destination)));
  done(context.json, Node::object(std::move(members)),
       fmt::format("added {} to the {} layer: {}", name, layer_name, vorn_micro::shown(displayed(destination))));
  return vorn::Unit{};
}

}  // namespace vorn_cli::micro
