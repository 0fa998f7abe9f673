#include "vorn_cli/sources.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include <fmt/format.h>

#include "vorn_cli/args.h"
#include "vorn_cli/output.h"
#include "vorn_diagram/dot.h"
#include "vorn_diagram/graphviz.h"

namespace vorn_cli::sources {

vorn::Result<DotBackend, std::string> DotBackendParse::parse(std::string_view text) {
  if (text == "text") return DotBackend::Text;
  if (text == "graphviz") return DotBackend::Graphviz;
  if (text == "off") return DotBackend::Off;
  return vorn::err(fmt::format("unknown DOT backend {} (text, graphviz, off)", quoted(text)));
}

OptionOutcome GraphSourceOptions::parse_option(std::string_view word, const std::string* next) {
  if (word == "--metadata" || word == "--why") {
    if (!next) return OptionOutcome::failed(word == "--metadata" ? "--metadata requires a FILE" : "--why requires a CRATE");
    (word == "--metadata" ? metadata : why) = *next;
    return OptionOutcome::taken(2);
  }
  if (word == "--depth") {
    if (!next) return OptionOutcome::failed("--depth requires a number");
    const std::optional<std::uint64_t> n = parse_unsigned(*next);
    if (!n) return OptionOutcome::failed(fmt::format("--depth requires a number, got {}", *next));
    depth = *n;
    return OptionOutcome::taken(2);
  }
  bool* flag = word == "--graph" ? &graph : word == "--duplicates" ? &duplicates : word == "--no-dev" ? &no_dev : nullptr;
  if (!flag) return OptionOutcome::not_ours();
  *flag = true;
  return OptionOutcome::taken(1);
}

std::optional<std::string_view> GraphSourceOptions::first_given() const {
  if (metadata) return "--metadata";
  if (why) return "--why";
  if (graph) return "--graph";
  if (depth) return "--depth";
  if (duplicates) return "--duplicates";
  if (no_dev) return "--no-dev";
  return std::nullopt;
}

namespace {

std::optional<std::string> write_svg_file(const std::string& word, std::string_view text) {
  const std::string path = fs_path(word);
  if (path.find('\0') != std::string::npos) return std::string("the path holds a NUL character");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fmt::format("{} (os error {})", std::strerror(errno), errno);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return fmt::format("{} (os error {})", std::strerror(e), e);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return fmt::format("{} (os error {})", std::strerror(errno), errno);
  return std::nullopt;
}

}  // namespace

vorn::Result<std::unique_ptr<vorn_diagram::dot::Dot>, std::string> dot(std::string_view text,
                                                                       const std::optional<std::string>& resource) {
  auto renderable = std::make_unique<vorn_diagram::dot::Dot>(std::string(text));
  const auto& parsed = renderable->parsed();
  if (!parsed) {
    const std::string name = !resource || *resource == "-" ? "<stdin>" : *resource;
    return vorn::err(fmt::format("{}: {}", name, parsed.error().display()));
  }
  return renderable;
}

bool graphviz_svg(std::string_view text, const std::string& path) {
  auto svg = vorn_diagram::graphviz::render_svg(text);
  if (!svg) {
    write_stderr(fmt::format("vorn: warning: {}; exporting the text drawing as SVG\n", svg.error().message()));
    return false;
  }
  if (auto e = write_svg_file(path, svg.value())) {
    write_stderr(fmt::format("vorn: warning: cannot write {}: {}; exporting the text drawing\n", path, *e));
    return false;
  }
  return true;
}

}  // namespace vorn_cli::sources
