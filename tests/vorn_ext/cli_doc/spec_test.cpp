/*
 * Covers what can be derived from the plain data of a command description. ArgSpec yields its
 * spellings, its value placeholder and its value kind; CommandSpec combines the arguments and
 * subcommands into usage lines, heading groups and name lists. Setters such as value_name and
 * value influence each other, so several cases check the state after a chain of calls. Hidden
 * entries are left out of usage and name lists but can still be looked up.
 */
#include "vorn_ext/cli_doc/spec.h"

#include <gtest/gtest.h>

namespace vorn_ext::cli_doc {
namespace {

using Strings = std::vector<std::string>;

TEST(ArgSpec, DerivedSpellings) {
  ArgSpec verbose = ArgSpec::flag("verbose");
  EXPECT_EQ(verbose.primary(), "--verbose");
  EXPECT_EQ(verbose.metavar(), std::nullopt);
  EXPECT_EQ(verbose.names(), "--verbose");
  EXPECT_EQ(verbose.switches(), Strings{"--verbose"});

  ArgSpec dry = ArgSpec::option("dry-run");
  // Without an explicit value name the id supplies one, in upper case and with dashes turned into
  // underscores.
  EXPECT_EQ(dry.value_name_, "DRY_RUN");
  EXPECT_EQ(dry.metavar(), "<DRY_RUN>");
  EXPECT_EQ(dry.names(), "--dry-run <DRY_RUN>");
  dry.short_ = U'n';
  dry.multiple = true;
  // Repetition is marked by an ellipsis after the placeholder.
  EXPECT_EQ(dry.names(), "-n, --dry-run <DRY_RUN>...");

  ArgSpec path = ArgSpec::positional("path");
  // For a positional the brackets show whether it is required: square when optional, angle when
  // required. It has no switch, so primary falls back to the bare id.
  EXPECT_EQ(path.metavar(), "[PATH]");
  EXPECT_EQ(path.names(), "[PATH]");
  EXPECT_EQ(path.primary(), "path");
  path.required = true;
  EXPECT_EQ(path.metavar(), "<PATH>");
  EXPECT_EQ(path.names(), "<PATH>");

  ArgSpec width = ArgSpec::option("width").short_alias(U'W').alias("cols");
  width.short_ = U'w';
  // Short spellings come before long ones, and within each kind the main name comes before its
  // aliases.
  EXPECT_EQ(width.names(), "-w, -W, --width, --cols <WIDTH>");
  EXPECT_EQ(width.primary(), "--width");
}

// Brackets already present in a value name are kept, so "<FILE>" stays in angle brackets even for
// an optional positional. A bare name is wrapped according to the argument: "FILE" becomes
// "<FILE>" for an option and "[FILE]" for an optional positional. An empty name still gives "<>".
TEST(ArgSpec, ValueNames) {
  const struct {
    std::string value_name;
    bool positional;
    std::string metavar;
  } cases[] = {
      {"<FILE>", false, "<FILE>"}, {"[FILE]", false, "[FILE]"}, {"FILE", false, "<FILE>"},
      {"", false, "<>"},           {"FILE", true, "[FILE]"},     {"<FILE>", true, "<FILE>"},
  };
  for (const auto& c : cases) {
    ArgSpec a = c.positional ? ArgSpec::positional("x") : ArgSpec::option("x");
    a = std::move(a).value_name(c.value_name);
    EXPECT_EQ(a.metavar(), c.metavar) << c.value_name;
  }
  // Upper-casing follows full Unicode rules and can lengthen the name: "ß" becomes "SS".
  EXPECT_EQ(ArgSpec::option("straße").value_name_, "STRASSE");
  EXPECT_EQ(value_name_of("a-b-c"), "A_B_C");

  // Naming the value turns a flag into an argument that takes one, so its kind becomes Any.
  ArgSpec flag = ArgSpec::flag("n").value_name("N");
  EXPECT_EQ(flag.value_.kind, ValueHint::Kind::Any);
  // The reverse also holds: giving a bare argument a value kind fills in a name from its id.
  // ValueHint::none() does not do this, but neither does it remove a name that option() has set,
  // as the next cases show.
  ArgSpec file = ArgSpec("input").value(ValueHint::file());
  EXPECT_EQ(file.value_name_, "INPUT");
  EXPECT_EQ(file.value_.kind, ValueHint::Kind::File);
  ArgSpec mode = ArgSpec::option("mode").value(ValueHint::none());
  EXPECT_EQ(mode.value_name_, "MODE");
  EXPECT_EQ(mode.value_.kind, ValueHint::Kind::None);
  ArgSpec none = ArgSpec("x").value(ValueHint::none());
  EXPECT_EQ(none.value_name_, std::nullopt);
  // A later kind drops an earlier choice list.
  ArgSpec c = ArgSpec::option("c").value(ValueHint::of_choices({"a"})).value(ValueHint::dir());
  EXPECT_TRUE(c.value_.choices.empty());
}

TEST(CommandSpec, UsageLines) {
  ArgSpec hidden = ArgSpec::flag("secret");
  hidden.hidden = true;
  CommandSpec tool = CommandSpec::new_("tool").arg(ArgSpec::flag("a")).arg(hidden);
  EXPECT_EQ(tool.usage_lines(), Strings{"tool [OPTIONS]"});
  ArgSpec out = ArgSpec::option("out").value_name("PATH");
  out.required = true;
  tool = std::move(tool).arg(out);
  // A required option is spelled out after [OPTIONS], since a user cannot leave it out. The hidden
  // flag is not shown.
  EXPECT_EQ(tool.usage_lines(), Strings{"tool [OPTIONS] --out <PATH>"});

  ArgSpec files = ArgSpec::positional("file");
  files.multiple = true;
  files.required = true;
  CommandSpec only = CommandSpec::new_("x").arg(ArgSpec::positional("resource")).arg(files);
  // bin_name takes the place of the name at the start of the line, and the argument of
  // usage_lines_as takes the place of both. With positionals alone there is no [OPTIONS].
  only.bin_name = "vorn";
  EXPECT_EQ(only.usage_lines(), Strings{"vorn [RESOURCE] <FILE>..."});
  EXPECT_EQ(only.usage_lines_as("vorn sub"), Strings{"vorn sub [RESOURCE] <FILE>..."});

  CommandSpec sub = CommandSpec::new_("s");
  sub.hidden = true;
  CommandSpec required = CommandSpec::new_("r").subcommand(sub);
  required.subcommand_required = true;
  // A hidden subcommand gives no placeholder, even when a subcommand is required.
  EXPECT_EQ(required.usage_lines(), Strings{"r"});
  // The command holds its own copy of the subcommand, so the change has to go through
  // subcommands[0]; editing sub would have no effect.
  required.subcommands[0].hidden = false;
  EXPECT_EQ(required.usage_lines(), Strings{"r <COMMAND>"});
  required.subcommand_required = false;
  EXPECT_EQ(required.usage_lines(), Strings{"r [COMMAND]"});
}

// Custom lines replace the generated one. The new name is substituted where the command's name is
// the whole first word: "list" changes, while "listing" merely starts with the same letters and is
// kept.
TEST(CommandSpec, CustomUsageLines) {
  CommandSpec list = CommandSpec::new_("list").usage("list [--layer LAYER]").usage("listing").usage("list");
  EXPECT_EQ(list.usage_lines_as("vorn micro list"),
            (Strings{"vorn micro list [--layer LAYER]", "listing", "vorn micro list"}));
  EXPECT_EQ(list.usage_lines(), (Strings{"list [--layer LAYER]", "listing", "list"}));
}

TEST(CommandSpec, LookupsAndGroups) {
  CommandSpec hidden = CommandSpec::new_("debug");
  hidden.hidden = true;
  hidden.aliases = {"dbg"};
  CommandSpec shown = CommandSpec::new_("show");
  shown.aliases = {"s"};
  CommandSpec root = CommandSpec::new_("root").subcommand(hidden).subcommand(shown);
  // Lookup reaches hidden commands, also by alias, but is case-sensitive and returns null on a
  // miss. The name list leaves out "debug" together with its alias "dbg".
  ASSERT_NE(root.find_subcommand("dbg"), nullptr);
  EXPECT_EQ(root.find_subcommand("dbg")->name, "debug");
  EXPECT_EQ(root.find_subcommand("s")->name, "show");
  EXPECT_EQ(root.find_subcommand("S"), nullptr);
  EXPECT_EQ(root.subcommand_names(), (Strings{"show", "s"}));

  // Switches without a heading go to "Options" and positionals to "Arguments", but an explicit
  // heading wins, so dst joins the options. "Arguments" comes last although src was added before b
  // opened "Input".
  CommandSpec g = CommandSpec::new_("g")
                      .arg(ArgSpec::flag("a"))
                      .arg(ArgSpec::positional("src"))
                      .arg(ArgSpec::flag("b").heading("Input"))
                      .arg(ArgSpec::flag("c"))
                      .arg(ArgSpec::positional("dst").heading("Options"));
  std::vector<std::pair<std::string, Strings>> got;
  for (const auto& [heading, args] : g.groups()) {
    Strings ids;
    // Groups hold pointers to arguments, so the ids are copied out to compare by value.
    for (const ArgSpec* a : args) ids.push_back(a->id);
    got.emplace_back(heading, ids);
  }
  EXPECT_EQ(got, (std::vector<std::pair<std::string, Strings>>{
                     {"Options", {"a", "c", "dst"}}, {"Input", {"b"}}, {"Arguments", {"src"}}}));
  EXPECT_EQ(g.switch_names(), (Strings{"--a", "--b", "--c"}));
  EXPECT_TRUE(CommandSpec::new_("e").groups().empty());
}

}  // namespace
}  // namespace vorn_ext::cli_doc
