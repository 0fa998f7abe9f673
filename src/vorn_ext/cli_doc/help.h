// vorn_ext::cli_doc::help: the help screen of one command.
//
// A HelpView owns a copy of a command spec and renders its usage lines,
// description, argument groups, subcommands, examples and sections. Entries
// are laid out in two columns (names left, description and hints right) that
// stack below HELP_STACK_BELOW cells when the natural width does not fit. The
// long form shows long help texts and separates entries by blank lines.
// Rendering and measuring never fail.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn/text.h"
#include "vorn_ext/cli_doc/spec.h"

namespace vorn_ext::cli_doc::help {

// One row of a group: left names, right description and hints, extra lines.
struct Entry {
  vorn::Text left;
  vorn::Text right;
  std::vector<vorn::Text> extra;
};

struct Group {
  std::string heading;
  std::optional<std::string> note;
  std::vector<Entry> entries;
};

class HelpView final : public vorn::Renderable {
 public:
  CommandSpec spec;
  // The command line shown in the usage lines (absent: the command spec's display name).
  std::optional<std::string> shown_name;
  bool long_form = false;

  HelpView() = default;
  explicit HelpView(CommandSpec spec_) : spec(std::move(spec_)) {}
  static HelpView new_(const CommandSpec& spec) { return HelpView(spec); }

  // The view of the subcommand the path names (names or aliases, hidden ones
  // too), its shown name the root's display name and the canonical names on
  // the path; none when an element matches nothing.
  static std::optional<HelpView> for_path(const CommandSpec& root, const std::vector<std::string>& path);

  // `shown_name`, else the command spec's display name.
  const std::string& name() const { return shown_name ? *shown_name : spec.display_name(); }

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console,
                            const vorn::ConsoleOptions& options) const override;

  // The groups shown: argument groups by heading, then the subcommands.
  std::vector<Group> groups(const vorn::Console& console) const;
  Entry arg_entry(const vorn::Console& console, const ArgSpec& arg, bool short_column) const;
  Entry command_entry(const vorn::Console& console, const CommandSpec& sub) const;
};

}  // namespace vorn_ext::cli_doc::help
