// Link providers for the patch view: the URLs of whole files and of new-side
// lines, from URL templates or from a diagnostics hyperlinker, and
// `inert_url`, through which every URL passes before it is put into a style.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "vorn_ext/diagnostic/hyperlink.h"

namespace vorn_ext::diff {

class LinkProvider {
 public:
  virtual ~LinkProvider() = default;
  virtual std::optional<std::string> file_url(std::string_view path) const = 0;
  virtual std::optional<std::string> line_url(std::string_view path, uint64_t line) const = 0;
};

// URL templates with "{path}" (percent-encoded), "{line}" and "{name}" for
// every name of `vars` (filled unencoded, in ascending name order).
class TemplateLinks final : public LinkProvider {
 public:
  std::string line_template;
  std::optional<std::string> file_template;  // absent: no file links
  std::map<std::string, std::string> vars;

  // The template filled with the encoded path, the line when given ("{line}"
  // stays without one), then each variable in turn.
  std::string fill(std::string_view tmpl, std::string_view path, std::optional<uint64_t> line) const;

  std::optional<std::string> file_url(std::string_view path) const override;
  std::optional<std::string> line_url(std::string_view path, uint64_t line) const override;
};

// A diagnostics hyperlinker's file links as a link provider.
class HyperlinkerLinks final : public LinkProvider {
 public:
  explicit HyperlinkerLinks(diagnostic::hyperlink::Hyperlinker h) : hyperlinker_(std::move(h)) {}
  std::optional<std::string> file_url(std::string_view path) const override;
  std::optional<std::string> line_url(std::string_view path, uint64_t line) const override;

 private:
  diagnostic::hyperlink::Hyperlinker hyperlinker_;
};

// The URL with every C0 control, DEL and C1 control written as the percent
// escapes of its UTF-8 bytes; unchanged when it has none.
std::string inert_url(std::string_view url);

}  // namespace vorn_ext::diff
