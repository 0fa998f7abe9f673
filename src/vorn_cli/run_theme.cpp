/*
 * Puts together what a run needs for its colours: a theme built from layers of styles, and an
 * extension registry on which a code highlighter is chosen. Theme file text is checked for size
 * and encoding before it is parsed, and a failed parse can lead to a second scan that finds the
 * line to name. The registry functions nest: the built-in contributions come first, then those of
 * plugins::add_to. Failures to read a theme file or choose a highlighter come back as message
 * strings.
 */
#include "vorn_cli/run_theme.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <algorithm>
#include <vector>

#include "vorn/syntax/grammar_adapter.h"
#include "vorn/utf8.h"
#include "vorn_cli/args.h"
#include "vorn_cli/controls.h"
#include "vorn_cli/family.h"
#include "vorn_cli/options.h"
#include "vorn_cli/plugins.h"
#include "vorn_diagram/plugin.h"
#include "vorn_mermaid/mermaid.h"

namespace vorn_cli {

namespace {

constexpr std::size_t THEME_FILE_LIMIT = 1024 * 1024;

// The 1-based number of the first line of the styles section whose style does
// not parse, or none.
std::optional<std::size_t> offending_line(std::string_view text) {
  // True only between a "[styles]" header and the next line that starts with "[", so entries of
  // other sections are not tried as styles.
  bool in_styles = false;
  std::size_t number = 0;
  std::size_t start = 0;
  // Still runs when start equals the size, for the empty last line after a trailing line feed; the
  // break below ends the loop once no line feed is left.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    ++number;
    const std::string line = trim_ascii(raw);
    if (ascii_lower(line) == "[styles]") {
      in_styles = true;
    } else if (!line.empty() && line.front() == '[') {
      in_styles = false;
    } else if (in_styles && !line.empty() && line.front() != '#' && line.front() != ';' &&
               raw.front() != ' ' && raw.front() != '\t') {
      // The name ends at the first "=" or ":", whichever comes earlier: "a: b=c" gives the style
      // text "b=c". A line with neither is passed over.
      const std::size_t sep = line.find_first_of("=:");
      if (sep != std::string::npos && !vorn::Style::parse(trim_ascii(std::string_view(line).substr(sep + 1))))
        return number;
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

vorn::Result<ThemeStyles, std::string> read_theme_file(std::string_view path, std::string_view label) {
  const std::string fs = fs_path(path);
  // c_str() would end at an inner NUL, so stat and open would be given a shorter, different path.
  if (fs.find('\0') != std::string::npos) return vorn::err(fmt::format("{}: the path holds a NUL character", label));
  struct stat st {};
  if (::stat(fs.c_str(), &st) != 0) return vorn::err(fmt::format("{}: {}", label, std::strerror(errno)));
  // Tested before open, since opening a FIFO for reading can wait for a writer and a device may
  // never reach an end.
  if (!S_ISREG(st.st_mode)) return vorn::err(fmt::format("{}: not a regular file", label));
  const std::string too_large =
      fmt::format("{}: larger than {}, the most read from a theme file", label, controls::size(THEME_FILE_LIMIT));
  // Refuses by the reported size without reading; the loop below counts the bytes as well, because
  // a file can grow after stat.
  if (static_cast<std::uint64_t>(st.st_size) > THEME_FILE_LIMIT) return vorn::err(too_large);
  const int fd = ::open(fs.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return vorn::err(fmt::format("{}: {}", label, std::strerror(errno)));
  std::string bytes;
  char buffer[65536];
  // A file of exactly the limit passes this test and gets one more read, which finds its end. With
  // the 65,536-byte buffer, at most 1,114,112 bytes are held before the size check refuses them.
  while (bytes.size() <= THEME_FILE_LIMIT) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before close, which may set errno itself.
      const int e = errno;
      ::close(fd);
      return vorn::err(fmt::format("{}: {}", label, std::strerror(e)));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (bytes.size() > THEME_FILE_LIMIT) return vorn::err(too_large);
  if (!vorn::utf8::is_valid(bytes)) return vorn::err(fmt::format("{}: stream did not contain valid UTF-8", label));
  vorn::VornResult<vorn::Theme> theme = vorn::Theme::from_file(bytes, false);
  if (!theme) {
    const vorn::VornError& e = theme.error();
    // A ThemeConfig error is reported without looking for a line. For other kinds the styles are
    // scanned again, and when no bad one is found the message below goes out without a line
    // number.
    if (e.kind() != vorn::VornError::Kind::ThemeConfig)
      if (std::optional<std::size_t> line = offending_line(bytes))
        return vorn::err(fmt::format("{}: line {}: {}", label, *line, e.to_string()));
    return vorn::err(fmt::format("{}: {}", label, e.to_string()));
  }
  ThemeStyles styles;
  for (const auto& [name, style] : theme->styles()) styles[name] = style;
  return styles;
}

vorn::Theme cli_theme(const Cli& cli) {
  vorn::Theme theme = vorn::Theme::default_theme();
  // The order decides which layer wins: a name in both maps ends with the style from theme_styles,
  // inserted last.
  for (const ThemeStyles* layer : {&cli.theme_file_styles, &cli.theme_styles})
    for (const auto& [name, style] : *layer) theme.insert(name, style);
  return theme;
}

vorn_ext::registry::ExtensionRegistry builtin_registry(std::optional<MermaidBackend> mermaid, bool dot,
                                                       std::optional<std::uint64_t> label_width) {
  const std::size_t wrap = static_cast<std::size_t>(label_width.value_or(vorn_diagram::graph::DEFAULT_LABEL_WIDTH));
  // The built-in plug-in (the "grammars" highlighter and the number
  // highlighter), then the DOT and Mermaid diagram plug-ins. Their
  // registrations cannot fail: each only records its renderers.
  vorn_ext::registry::ExtensionRegistry registry = vorn_ext::registry::ExtensionRegistry::with_defaults();
  if (dot) (void)registry.add_plugin(vorn_diagram::plugin::DotPlugin(std::nullopt, wrap));
  // No value and Off both leave Mermaid out.
  if (mermaid && *mermaid != MermaidBackend::Off) {
    const auto backend =
        *mermaid == MermaidBackend::Mmdc ? vorn_mermaid::DrawBackend::Mmdc : vorn_mermaid::DrawBackend::AsText;
    (void)registry.add_plugin(vorn_mermaid::MermaidPlugin(backend, std::nullopt, wrap));
  }
  return registry;
}

vorn_ext::registry::ExtensionRegistry plugin_registry_with(std::optional<MermaidBackend> mermaid, bool dot,
                                                           std::optional<std::uint64_t> label_width) {
  vorn_ext::registry::ExtensionRegistry registry = builtin_registry(mermaid, dot, label_width);
  plugins::add_to(registry);
  return registry;
}

vorn_ext::registry::ExtensionRegistry plugin_registry(std::optional<MermaidBackend> mermaid) {
  return plugin_registry_with(mermaid, true);
}

vorn::Result<std::optional<vorn::CodeHighlighting>, std::string> code_highlighting(
    const std::optional<std::string>& highlighter, const std::optional<std::string>& theme) {
  if (!highlighter && !theme) return std::optional<vorn::CodeHighlighting>();
  vorn_ext::registry::ExtensionRegistry registry = plugin_registry_with(std::nullopt, true);
  const std::string name = highlighter.value_or("grammars");
  auto chosen = registry.set_default_code_highlighter(name, theme);
  if (!chosen) {
    const vorn_ext::registry::HighlighterChoiceError& e = chosen.error();
    if (e.kind == vorn_ext::registry::HighlighterChoiceError::Kind::NoSuchTheme) {
      std::vector<std::string> themes;
      if (auto found = registry.code_highlighter(name)) themes = found->themes();
      // Long lists are shortened: 41 themes give the count and the first 12 names, while 40 are
      // all listed. The threshold also keeps begin() + 12 inside the vector.
      if (themes.size() > 40)
        return vorn::err(fmt::format("{}; it has {} themes, such as {}; `vorn doctor --report json` lists them all",
                                     e.message(), themes.size(),
                                     fmt::join(themes.begin(), themes.begin() + 12, ", ")));
      return vorn::err(fmt::format("{}; its themes: {}", e.message(), fmt::join(themes, ", ")));
    }
    return vorn::err(e.message());
  }
  return registry.code_highlighting();
}

}  // namespace vorn_cli
