/*
 * Checks how a CommandSpec becomes shell completions, stage by stage: the flattened list of nodes,
 * the catalogue of words, the quoting helpers and the finished scripts for bash, zsh, fish and
 * PowerShell. Whole outputs are compared with golden files, and smaller specs are searched for a
 * fragment that must or must not appear. The bash, zsh and fish scripts also go through the syntax
 * check of the real shell, and that test skips itself where the shell is not installed. The tests
 * share no state, as each builds its own spec or takes a fresh one from the sample and hostile
 * helpers.
 */
#include "vorn_ext/cli_doc/completion.h"

#include <gtest/gtest.h>
#include <cstdlib>

#include "sample.h"
#include "vorn/console.h"

#include "test_support.h"

namespace vorn_ext::cli_doc::completion {
namespace {

using cli_doc::testing::expect_golden;
using cli_doc::testing::hostile;
using cli_doc::testing::sample;
using Strings = std::vector<std::string>;

// The lookup is left to the shell's own `command -v`, which exits with 0 when the name resolves.
// The name goes into the command line unquoted, so it must be a plain word.
bool has_program(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs `shell -n` over the script; returns the exit status and fills `errors`.
int syntax_check(const std::string& shell, const std::string& script, std::string& errors) {
  // With -n the shell parses the commands without running them, so a script made from hostile
  // names is only read.
  return cli_doc::testing::run_on_file(shell + " -n", script, errors);
}

// The tree is r with children a and b, where a holds x and b holds y. Nodes are numbered level by
// level: a is n1, b is n2, and only then come x as n3 and y as n4. A depth-first walk would give
// n2 to x.
TEST(Completion, Nodes) {
  CommandSpec x = CommandSpec::new_("x");
  CommandSpec a = CommandSpec::new_("a").subcommand(x);
  CommandSpec b = CommandSpec::new_("b");
  ArgSpec own_quiet = ArgSpec::flag("quiet");
  // Hidden but declared: b's own quiet still shadows the global one of the root, which is why b
  // ends up with no argument at all.
  own_quiet.hidden = true;
  b = std::move(b).arg(own_quiet).subcommand(CommandSpec::new_("y"));
  ArgSpec quiet = ArgSpec::flag("quiet");
  quiet.global = true;
  ArgSpec file = ArgSpec::positional("file");
  file.global = true;  // positionals are never inherited
  CommandSpec root = CommandSpec::new_("r").arg(quiet).arg(file).subcommand(a).subcommand(b);
  std::vector<Node> list = nodes(root);
  // Fatal on a wrong size, because the checks below index the list directly.
  ASSERT_EQ(list.size(), 5u);
  Strings ids;
  // The root has an empty path, so back() is called only after the empty test.
  for (const Node& n : list) ids.push_back(n.id + ":" + (n.path.empty() ? "" : n.path.back()));
  EXPECT_EQ(ids, (Strings{"n0:", "n1:a", "n2:b", "n3:x", "n4:y"}));
  EXPECT_EQ(list[0].transitions, (std::vector<std::pair<std::string, std::string>>{{"a", "n1"}, {"b", "n2"}}));
  EXPECT_EQ(list[1].transitions, (std::vector<std::pair<std::string, std::string>>{{"x", "n3"}}));
  EXPECT_EQ(list[3].path, (Strings{"a", "x"}));
  ASSERT_EQ(list[1].args.size(), 1u);
  // Compares addresses, not values: a node points at the argument inside the spec it was built
  // from. The spec must therefore outlive the nodes.
  EXPECT_EQ(list[1].args[0], &root.args_[0]);
  EXPECT_EQ(list[3].args.size(), 1u);  // carried down through a
  EXPECT_TRUE(list[2].args.empty());   // b declares its own (hidden) quiet
  EXPECT_TRUE(list[4].args.empty());   // and its descendants inherit only what b holds
}

// Each spelling of an option is an item of its own with the same description, and the values of an
// option follow its last spelling, grouped under its full label. The items of the root come first,
// then those of the nested commands. The row "config/show/width|value|[KEY]|" reads as path
// config, show; word width; group [KEY]; no description.
TEST(Completion, CatalogueItems) {
  CompletionCatalog c = CompletionCatalog::from_spec(sample());
  EXPECT_EQ(c.command, "mytool");
  Strings words;
  for (const CompletionItem& item : c.items) {
    std::string path;
    for (const std::string& p : item.path) path += p + "/";
    words.push_back(path + item.word + "|" + std::string(kind_name(item.kind)) + "|" + item.group + "|" +
                    item.description);
  }
  EXPECT_EQ(words, (Strings{
                       "-v|option|Options|Say more",
                       "--verbose|option|Options|Say more",
                       "-q|option|Options|Say less",
                       "--quiet|option|Options|Say less",
                       "-c|option|Options|When to use colour",
                       "-C|option|Options|When to use colour",
                       "--color|option|Options|When to use colour",
                       "--colour|option|Options|When to use colour",
                       "auto|value|-c, -C, --color, --colour <COLOR>|",
                       "always|value|-c, -C, --color, --colour <COLOR>|",
                       "never|value|-c, -C, --color, --colour <COLOR>|",
                       "-o|option|Output|Write the result to a file",
                       "--out|option|Output|Write the result to a file",
                       "--mode|option|Output|How hard to work",
                       "fast|value|--mode <MODE>|Quick pass",
                       "slow|value|--mode <MODE>|Careful pass, it's slower",
                       "render|subcommand|Commands|Render a file",
                       "r|subcommand|Commands|Render a file",
                       "config|subcommand|Commands|Manage configuration",
                       "render/--width|option|Options|Width in cells",
                       "config/show|subcommand|Commands|Show the configuration.",
                       "config/show/width|value|[KEY]|",
                       "config/show/color|value|[KEY]|",
                   }));
}

TEST(Completion, CatalogueRender) {
  CompletionCatalog c = CompletionCatalog::from_spec(sample());
  expect_golden("catalog_100.txt", cli_doc::testing::render_text(c, 100));
  // No control character of a word or description reaches the terminal.
  CommandSpec evil = CommandSpec::new_("t\x1b]0;x\x07").arg(ArgSpec::flag("a\x1b[2J").help_text("b\u009b" "31m\u0085"));
  // The spec carries escape sequences in a command name, a flag name and a help text, so both the
  // word and the description columns are covered.
  CompletionCatalog e = CompletionCatalog::from_spec(evil);
  const std::string out = cli_doc::testing::render_text(e, 100);
  for (char ch : out) EXPECT_NE(ch, '\x1b');
  // U+009B is the single-character form of ESC [ and is the bytes C2 9B in UTF-8, so a search for
  // ESC alone would miss it. U+0085, a line break, is C2 85.
  EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos);
  EXPECT_EQ(out.find("\xc2\x85"), std::string::npos);
  // Control characters are written out as visible text instead of being dropped, so a reader can
  // see that the name held one.
  EXPECT_NE(out.find("\\u{1b}"), std::string::npos);
  EXPECT_NE(out.find("\\u{9b}"), std::string::npos);
}

// The group is put before the help only when the list mixes groups. Alone, the flag reads "Plain";
// beside arguments under "Output" it reads "Options: Plain", as an argument without a heading
// counts as "Options". An argument with no help shows its group alone.
TEST(Completion, DescribeAndShells) {
  ArgSpec plain_arg = ArgSpec::flag("a").help_text("Plain");
  ArgSpec out = ArgSpec::flag("o").help_text("Write to a file").heading("Output");
  ArgSpec bare = ArgSpec::flag("b").heading("Output");
  std::vector<const ArgSpec*> one{&plain_arg};
  EXPECT_EQ(Node::describe(one, plain_arg), "Plain");
  std::vector<const ArgSpec*> two{&plain_arg, &out, &bare};
  EXPECT_EQ(Node::describe(two, out), "Output: Write to a file");
  EXPECT_EQ(Node::describe(two, bare), "Output");
  EXPECT_EQ(Node::describe(two, plain_arg), "Options: Plain");

  // Names match in any letter case, and pwsh is a second name for powershell. Surrounding spaces
  // are not trimmed, so " bash" below is an error.
  EXPECT_EQ(shell_from_str("PWSH").value(), Shell::Powershell);
  EXPECT_EQ(shell_from_str("Bash").value(), Shell::Bash);
  EXPECT_EQ(shell_from_str("").error(), "unknown shell '' (expected bash, zsh, fish, powershell or pwsh)");
  EXPECT_FALSE(shell_from_str(" bash").ok());
  EXPECT_EQ(shell_name(Shell::Powershell), "powershell");
}

TEST(Completion, TextRoutines) {
  // Each run of spaces, tabs and line breaks becomes one space, and the ends are trimmed.
  EXPECT_EQ(one_line("  a \n\t b  "), "a b");
  // A POSIX single-quoted string cannot hold a single quote, so the string is closed, an escaped
  // quote is added and a new string is opened.
  EXPECT_EQ(sh_quote("it's"), "'it'\\''s'");
  // A space or control character is dropped here, not escaped, so the result is a single word.
  EXPECT_EQ(command_word("my tool\x01"), "mytool");
  EXPECT_EQ(ident("my-tool"), "my_tool");
  // The replacement works on characters, not bytes: the two bytes of é give one underscore.
  EXPECT_EQ(ident("café"), "caf_");
  // Inside fish single quotes a backslash does escape a quote or another backslash, unlike in
  // POSIX shells. The line break becomes a space.
  EXPECT_EQ(fish_quote("Don't\nstop"), "'Don\\'t stop'");
  EXPECT_EQ(fish_quote("a\\b"), "'a\\\\b'");
  EXPECT_EQ(fish_quote(""), "''");
  // PowerShell also accepts U+2019 as a single quote, so it would end the string unless doubled
  // like the plain one.
  EXPECT_EQ(ps_quote("Don't\nstop \u2019"), "'Don''t stop \u2019\u2019'");
  // CompletionResult throws on an empty tooltip, so a blank help text falls back to the word
  // itself.
  EXPECT_EQ(ps_result("x", "ParameterValue", "  "),
            "[CompletionResult]::new('x', 'x', [CompletionResultType]::ParameterValue, 'x')");
  // In a zsh argument spec the brackets and the colon delimit fields, while $, the backtick and
  // the backslash are special to the shell, so each of them gets a backslash.
  EXPECT_EQ(zsh_help("[x]: $HOME `a` \\"), "\\[x\\]\\: \\$HOME \\`a\\` \\\\");
  EXPECT_EQ(zsh_value("a b"), "a\\ b");
  EXPECT_EQ(zsh_value("é,x"), "é,x");
  // The first bare colon parts the word from its description. A colon within the word is escaped
  // for that reason, as in the a:b case below.
  EXPECT_EQ(zsh_describe_entry("--color", "Color mode"), "'--color:Color mode'");
  EXPECT_EQ(zsh_describe_entry("a:b", ""), "'a\\:b'");
  // Choices with help use the double-parenthesis form, word and description joined by an escaped
  // colon. Choices without any help use a plain list in single parentheses, as in the next check.
  EXPECT_EQ(zsh_action(ValueHint::of_choices({{"auto", "Detect"}, {"never", "Off"}})),
            "((auto\\:\"Detect\" never\\:\"Off\"))");
  EXPECT_EQ(zsh_action(ValueHint::of_choices({"a b", "c"})), "(a\\ b c)");
  EXPECT_EQ(zsh_action(ValueHint::of_choices({{"low", "Level: quiet"}, {"x", "$a:b"}})),
            "((low\\:\"Level\\: quiet\" x\\:\"\\$a\\:b\"))");
  EXPECT_EQ(zsh_statement(ValueHint::any(), "x"), "");
  // The match function carries the prefix passed in, so "_t" gives "_t__match". Each choice is
  // quoted on its own.
  EXPECT_EQ(bash_value(ValueHint::of_choices({"a", "b'c"}), "_t"), "_t__match \"$cur\" 'a' 'b'\\''c'");
  // A colon is the shell's no-op, so a value with nothing to offer still yields a valid command.
  EXPECT_EQ(bash_value(ValueHint::url(), "_t"), ":");
}

// The sample and the hostile spec go through the same four generators, so a change of quoting
// shows up in the hostile files even when the sample's stay the same.
TEST(Completion, Goldens) {
  const CommandSpec spec = sample();
  expect_golden("mytool.bash", generate(spec, Shell::Bash));
  expect_golden("mytool.zsh", generate(spec, Shell::Zsh));
  expect_golden("mytool.fish", generate(spec, Shell::Fish));
  expect_golden("mytool.ps1", generate(spec, Shell::Powershell));
  const CommandSpec evil = hostile();
  expect_golden("hostile.bash", generate(evil, Shell::Bash));
  expect_golden("hostile.zsh", generate(evil, Shell::Zsh));
  expect_golden("hostile.fish", generate(evil, Shell::Fish));
  expect_golden("hostile.ps1", generate(evil, Shell::Powershell));
}

// Every script of the sample, the hostile spec and two bare commands parses.
void expect_scripts_parse(const std::string& shell, Shell kind) {
  // The skip returns from this helper, so nothing is generated or checked without the shell.
  if (!has_program(shell)) GTEST_SKIP() << shell << " is not installed (scripts/setup.sh installs it)";
  // The bare command has no arguments or subcommands, and the last one has an empty name as well,
  // which covers scripts whose lists are all empty.
  const CommandSpec specs[] = {sample(), hostile(), CommandSpec::new_("bare"), CommandSpec::new_("")};
  for (const CommandSpec& spec : specs) {
    std::string errors;
    EXPECT_EQ(syntax_check(shell, generate(spec, kind), errors), 0)
        << shell << " rejects the script of '" << spec.name << "':\n" << errors;
  }
}

TEST(Completion, BashScriptsParse) { expect_scripts_parse("bash", Shell::Bash); }
TEST(Completion, ZshScriptsParse) { expect_scripts_parse("zsh", Shell::Zsh); }
TEST(Completion, FishScriptsParse) { expect_scripts_parse("fish", Shell::Fish); }

TEST(Completion, SwitchlessValueArgumentsWriteNoPattern) {
  // An argument that takes a value but has no switch used to give the bash
  // pattern ") ... ;;" and the PowerShell test "if () {", neither of which parses.
  CommandSpec spec = CommandSpec::new_("t").arg(ArgSpec("bare").value(ValueHint::file()));
  const std::string b = generate(spec, Shell::Bash);
  // A case arm without a pattern would show as its indentation followed directly by the closing
  // parenthesis.
  EXPECT_EQ(b.find("                ) "), std::string::npos) << b;
  const std::string ps = generate(spec, Shell::Powershell);
  EXPECT_EQ(ps.find("if ()"), std::string::npos) << ps;
  // The option list must still be declared, as an empty array, when no argument has a switch.
  const std::string z = generate(spec, Shell::Zsh);
  EXPECT_NE(z.find("local -a value_options=()"), std::string::npos) << z;
}

// The names searched for end in the node id and the index of the argument: n0_0 is the option e
// and n0_1 the positional p. With no choices to list, neither name may appear in the script.
TEST(Completion, FishEmptyChoicesCallNoMissingFunction) {
  CommandSpec spec = CommandSpec::new_("t")
                         .arg(ArgSpec::option("e").value(ValueHint::of_choices({})))
                         .arg(ArgSpec::positional("p").value(ValueHint::of_choices({})));
  const std::string f = generate(spec, Shell::Fish);
  EXPECT_EQ(f.find("__fish_t_n0_0"), std::string::npos) << f;
  EXPECT_EQ(f.find("__fish_t_n0_1"), std::string::npos) << f;
  // The option itself is still offered. Here -x tells fish that it needs a value and that file
  // names are not to be suggested.
  EXPECT_NE(f.find("complete -c 't' -n '__fish_t_at n0' -l 'e' -x -d ''"), std::string::npos) << f;
}

// Each spelling gets a comparison of its own, joined by -or. -ceq compares with case, which keeps
// switches such as -c and -C apart.
TEST(Completion, PowershellTestsPrevAgainstEachSwitch) {
  ArgSpec color = ArgSpec::option("color");
  color.short_ = U'c';
  const std::string ps = generate(CommandSpec::new_("t").arg(color), Shell::Powershell);
  EXPECT_NE(ps.find("            if ($prev -ceq '-c' -or $prev -ceq '--color') {\n                return\n"),
            std::string::npos)
      << ps;
}

}  // namespace
}  // namespace vorn_ext::cli_doc::completion
