/*
 * Turns a command description into completion data: a flat catalogue that renders as a table, and
 * completion scripts for bash, fish and PowerShell. For scripts, nodes() first numbers each
 * visible command and records which words lead from one to another; each generator then writes a
 * small state machine that starts at n0, follows the words typed before the cursor and offers what
 * the reached node accepts. Nodes point into the description, so it must outlive them. Text from
 * the description passes through the quoting routine of the target shell, and names built into
 * shell functions pass through ident.
 */
#include "vorn_ext/cli_doc/completion.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "vorn/console.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/utf8.h"
#include "vorn_ext/capabilities.h"
#include "vorn_ext/cli_doc.h"
#include "vorn_ext/cli_doc/chars.h"

namespace vorn_ext::cli_doc::completion {

namespace {

using cli_doc::detail::join;
using cli_doc::detail::each_char;
using cli_doc::detail::first_paragraph;

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// A node's visible subcommands, as its transitions were made from them.
std::vector<const CommandSpec*> subcommands_of(const Node& node) { return node.spec->visible_subcommands(); }

// The value name decides, not the hint: an option without one gets no value branch in the bash and
// PowerShell scripts, even if it carries choices.
bool takes_value(const ArgSpec& a) { return a.value_name_.has_value(); }

}  // namespace

// ---- names

std::string_view shell_name(Shell shell) {
  switch (shell) {
    case Shell::Bash: return "bash";
    case Shell::Zsh: return "zsh";
    case Shell::Fish: return "fish";
    case Shell::Powershell: return "powershell";
  }
  return "bash";
}

// Folds ASCII capitals only, so "PowerShell" and "PWSH" are accepted; the error message repeats
// the caller's own spelling.
vorn::Result<Shell, std::string> shell_from_str(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "bash") return Shell::Bash;
  if (lower == "zsh") return Shell::Zsh;
  if (lower == "fish") return Shell::Fish;
  if (lower == "powershell" || lower == "pwsh") return Shell::Powershell;
  return vorn::err("unknown shell '" + std::string(text) + "' (expected bash, zsh, fish, powershell or pwsh)");
}

std::string_view kind_name(CompletionKind kind) {
  switch (kind) {
    case CompletionKind::Subcommand: return "subcommand";
    case CompletionKind::Option: return "option";
    case CompletionKind::Value: return "value";
  }
  return "option";
}

// ---- text routines

std::string one_line(std::string_view text) {
  std::string out;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += ' ';
    out += word;
    word.clear();
  };
  each_char(text, [&](char32_t c, std::string_view bytes) {
    if (cli_doc::detail::is_white(c)) {
      flush();
    } else {
      word.append(bytes);
    }
  });
  flush();
  return out;
}

// Nothing can be escaped inside POSIX single quotes, so each quote closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'. Line breaks are kept as they are.
std::string sh_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

// Dropping line breaks keeps the name inside the one-line comment that opens each script, and
// dropping white space keeps it a single word for the shell's registration command.
std::string command_word(std::string_view text) {
  std::string out;
  each_char(text, [&](char32_t c, std::string_view bytes) {
    if (!cli_doc::detail::is_white(c) && !is_control(c)) out.append(bytes);
  });
  return out;
}

// Writes one underscore per character, not per byte, so "my-tool" becomes "my_tool" and a two-byte
// letter becomes a single "_". The size test confines the result to ASCII, which shell function
// names need.
std::string ident(std::string_view text) {
  std::string out;
  each_char(text, [&](char32_t c, std::string_view bytes) {
    const bool alnum =
        bytes.size() == 1 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    out += alnum ? static_cast<char>(c) : '_';
  });
  return out;
}

// The backslash is escaped whatever `special` holds; otherwise one in the text would join with the
// character after it.
std::string backslashed(std::string_view text, std::string_view special) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || special.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// Inside fish single quotes only the backslash and the quote need escaping. Folding to one line
// first also removes tabs, which fish reads as the boundary between a candidate and its
// description.
std::string fish_quote(std::string_view text) { return "'" + backslashed(one_line(text), "'") + "'"; }

std::string ps_quote(std::string_view text) {
  std::string out = "'";
  each_char(one_line(text), [&](char32_t c, std::string_view bytes) {
    out.append(bytes);
    // PowerShell accepts the typographic single quotes as string delimiters too, so each of them
    // is doubled just like the ASCII one.
    if (c == 0x27 || c == 0x2018 || c == 0x2019 || c == 0x201A || c == 0x201B) out.append(bytes);
  });
  out += '\'';
  return out;
}

std::string ps_result(std::string_view word, std::string_view type, std::string_view tooltip) {
  const std::string q = ps_quote(word);
  // The CompletionResult constructor throws on an empty tooltip, so a word without help text shows
  // itself instead.
  const std::string tip = one_line(tooltip).empty() ? q : ps_quote(tooltip);
  return "[CompletionResult]::new(" + q + ", " + q + ", [CompletionResultType]::" + std::string(type) + ", " +
         tip + ")";
}

// Returns a shell command that fills COMPREPLY, or ":" when the hint has nothing to offer. The
// bash generator compares against that exact ":" to leave out useless alternatives.
std::string bash_value(const ValueHint& value, std::string_view function) {
  const std::string f(function);
  switch (value.kind) {
    case ValueHint::Kind::File:
    case ValueHint::Kind::Path: return f + "__compgen -f \"$cur\"";
    case ValueHint::Kind::Dir: return f + "__compgen -d \"$cur\"";
    case ValueHint::Kind::Command: return f + "__compgen -c \"$cur\"";
    case ValueHint::Kind::Choices: {
      std::string out = f + "__match \"$cur\"";
      for (const Choice& c : value.choices) out += " " + sh_quote(c.value);
      return out;
    }
    case ValueHint::Kind::None:
    case ValueHint::Kind::Any:
    case ValueHint::Kind::Url: break;
  }
  return ":";
}

// ---- catalogue

void collect(const CommandSpec& spec, std::vector<std::string>& path, std::vector<CompletionItem>& items) {
  for (const ArgSpec& a : spec.args_) {
    if (a.hidden) continue;
    if (!a.positional_) {
      for (std::string& s : a.switches()) {
        items.push_back({path, std::move(s), one_line(a.help), a.heading_ ? *a.heading_ : "Options",
                         CompletionKind::Option});
      }
    }
    // Reached by positionals as well, which have no switches to list but may have choices.
    if (a.value_.is_choices()) {
      const std::string group = a.names();
      for (const Choice& c : a.value_.choices) {
        items.push_back({path, c.value, one_line(c.help), group, CompletionKind::Value});
      }
    }
  }
  const std::string group = spec.subcommand_heading ? *spec.subcommand_heading : "Commands";
  std::vector<const CommandSpec*> subs = spec.visible_subcommands();
  for (const CommandSpec* s : subs) {
    const std::string description = one_line(first_paragraph(s->about_));
    items.push_back({path, s->name, description, group, CompletionKind::Subcommand});
    for (const std::string& alias : s->aliases) {
      items.push_back({path, alias, description, group, CompletionKind::Subcommand});
    }
  }
  // A second pass over the same commands, so that all words of one level are listed before the
  // items of any deeper level.
  for (const CommandSpec* s : subs) {
    path.push_back(s->name);
    collect(*s, path, items);
    path.pop_back();
  }
}

CompletionCatalog CompletionCatalog::from_spec(const CommandSpec& spec) {
  CompletionCatalog c;
  c.command = spec.display_name();
  std::vector<std::string> path;
  collect(spec, path, c.items);
  return c;
}

// Builds one row per item, with the root command put back in front of the path, and picks the
// word's style by its kind. join_lines then strips the unstyled padding at the line ends.
std::vector<vorn::Segment> CompletionCatalog::vorn_render(const vorn::Console& console,
                                                          const vorn::ConsoleOptions& options) const {
  using capabilities::escape_controls;
  vorn::Table table;
  for (std::string_view h : {"Command", "Word", "Kind", "Group", "Description"}) {
    table.add_column_justify(h, vorn::Justify::Left);
  }
  for (const CompletionItem& item : items) {
    std::string where = command;
    for (const std::string& p : item.path) where += " " + p;
    std::string_view style_name = item.kind == CompletionKind::Subcommand ? "help.command"
                                  : item.kind == CompletionKind::Option   ? "help.option"
                                                                          : "help.metavar";
    std::vector<vorn::Text> row;
    row.emplace_back(escape_controls(where));
    row.push_back(vorn::Text::styled(escape_controls(item.word), vorn::StyleType(style(console, style_name))));
    row.emplace_back(std::string(kind_name(item.kind)));
    row.emplace_back(escape_controls(item.group));
    row.emplace_back(escape_controls(item.description));
    table.add_row_text(std::move(row));
  }
  return join_lines(console.render_lines(table, options, false));
}

// ---- nodes

namespace {
std::vector<const ArgSpec*> args_where(const std::vector<const ArgSpec*>& args, bool positional) {
  std::vector<const ArgSpec*> out;
  for (const ArgSpec* a : args) {
    if (a->positional_ == positional) out.push_back(a);
  }
  return out;
}
}  // namespace

std::vector<const ArgSpec*> Node::options() const { return args_where(args, false); }

std::vector<const ArgSpec*> Node::positionals() const { return args_where(args, true); }

namespace {
std::string label_of(const ArgSpec& a) {
  if (a.heading_) return *a.heading_;
  return a.positional_ ? "Arguments" : "Options";
}
}  // namespace

namespace detail {

// Positionals are ignored and no options at all counts as a single label. The generators use the
// answer to drop a heading that would be the same on every option.
bool single_label(const std::vector<const ArgSpec*>& args) {
  std::optional<std::string> first;
  for (const ArgSpec* a : args) {
    if (a->positional_) continue;
    std::string label = label_of(*a);
    if (!first) {
      first = std::move(label);
    } else if (label != *first) {
      return false;
    }
  }
  return true;
}

// With several headings, an option under "Output" with the help "Write a file" reads "Output:
// Write a file"; with one, just "Write a file". An option without help shows its heading alone.
std::string describe_labelled(bool single, const ArgSpec& arg) {
  std::string help = one_line(arg.help);
  if (single) return help;
  const std::string label = label_of(arg);
  return help.empty() ? label : label + ": " + help;
}

}  // namespace detail

std::string Node::describe(const std::vector<const ArgSpec*>& args, const ArgSpec& arg) {
  // Scans all of `args` on each call. The generators call the two detail functions directly, so
  // that the scan runs once per node and not once per option.
  return detail::describe_labelled(detail::single_label(args), arg);
}

std::vector<Node> nodes(const CommandSpec& spec) {
  std::vector<Node> list;
  list.push_back({"n0", {}, {}, spec.visible_args(), &spec});
  // The list is its own work queue: children are appended while the loop runs, giving
  // breadth-first numbering with n0 as the root. Elements are reached by index because push_back
  // may move them, which would invalidate a reference or iterator held across it.
  for (std::size_t index = 0; index < list.size(); ++index) {
    std::vector<const ArgSpec*> inheritable;
    for (const ArgSpec* a : list[index].args) {
      if (!a->positional_ && a->global) inheritable.push_back(a);
    }
    for (const CommandSpec* sub : list[index].spec->visible_subcommands()) {
      // The id is the position the child is about to take, so each pass must append exactly one
      // node. A root with "add" and "remove" (alias "rm") gets add -> n1, remove -> n2 and rm ->
      // n2.
      const std::string id = "n" + std::to_string(list.size());
      list[index].transitions.emplace_back(sub->name, id);
      for (const std::string& alias : sub->aliases) list[index].transitions.emplace_back(alias, id);
      Node child{id, list[index].path, {}, sub->visible_args(), sub};
      child.path.push_back(sub->name);
      if (!inheritable.empty()) {
        // The ids the subcommand declares itself, hidden arguments included.
        std::unordered_set<std::string_view> own;
        for (const ArgSpec& a : sub->args_) own.insert(a.id);
        // Inherited options join the child's own args, so they are inheritable again when the
        // child's turn comes and reach every depth. One the child redeclares is left out, even if
        // the redeclaration is hidden, which lets a subcommand suppress it.
        for (const ArgSpec* a : inheritable) {
          if (!own.count(a->id)) child.args.push_back(a);
        }
      }
      list.push_back(std::move(child));
    }
  }
  return list;
}

std::string generate(const CommandSpec& spec, Shell shell) {
  // Built once and handed to the generator, whose state names, transitions and word lists all rely
  // on the same numbering.
  const std::vector<Node> list = nodes(spec);
  switch (shell) {
    case Shell::Bash: return bash(spec, list);
    case Shell::Zsh: return zsh(spec, list);
    case Shell::Fish: return fish(spec, list);
    case Shell::Powershell: return powershell(spec, list);
  }
  return bash(spec, list);
}

// ---- bash

std::string bash(const CommandSpec& spec, const std::vector<Node>& list) {
  const std::string w = command_word(spec.display_name());
  // The leading underscore follows the custom for completion functions and keeps a digit from
  // coming first. The helpers share the prefix, for example _my_tool__match, so scripts of
  // different commands can be loaded together.
  const std::string f = "_" + ident(w);
  std::string s;
  s += "# bash completion for " + w + "\n";
  s += "# Generated by vorn_ext::cli_doc; source it or install it under\n";
  s += "# ~/.local/share/bash-completion/completions/.\n";
  s += "\n";
  s += f + "__match() {\n";
  s += "    # Add the words that start with the current word.\n";
  s += "    local cur=\"$1\" word\n";
  s += "    shift\n";
  s += "    for word in \"$@\"; do\n";
  // "$cur" is quoted in the pattern, so glob characters the user typed compare literally and only
  // the trailing * is a wildcard.
  s += "        if [[ \"$word\" == \"$cur\"* ]]; then COMPREPLY+=(\"$word\"); fi\n";
  s += "    done\n";
  s += "}\n";
  s += "\n";
  s += f + "__compgen() {\n";
  s += "    # Add compgen's matches, one per line, so names with spaces survive.\n";
  s += "    local line\n";
  // Makes readline treat the matches as file names, for instance by escaping spaces when inserting
  // them; the error text is discarded where compopt cannot be used.
  s += "    compopt -o filenames 2>/dev/null\n";
  // Process substitution keeps the loop in the current shell. With a pipe into `while`, the
  // additions to COMPREPLY would be lost in a subshell.
  s += "    while IFS= read -r line; do COMPREPLY+=(\"$line\"); done < <(compgen \"$1\" -- \"$2\")\n";
  s += "}\n";
  s += "\n";
  s += f + "() {\n";
  s += "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"\" node=n0 prefix=\"\" i\n";
  s += "    COMPREPLY=()\n";
  s += "    if (( COMP_CWORD > 0 )); then prev=\"${COMP_WORDS[COMP_CWORD-1]}\"; fi\n";
  s += "    # `--option=value`: bash splits at `=` when it is in COMP_WORDBREAKS...\n";
  // For "--out=" bash passes the words --out and =, so prev is right already and only cur needs
  // emptying. For "--out=va" it passes --out, = and va, so the next line fetches prev from two
  // words back.
  s += "    if [[ \"$cur\" == \"=\" ]]; then cur=\"\"; fi\n";
  s += "    if [[ \"$prev\" == \"=\" ]] && (( COMP_CWORD > 1 )); then prev=\"${COMP_WORDS[COMP_CWORD-2]}\"; fi\n";
  s += "    # ...and keeps the word whole when it is not.\n";
  // Splits an unbroken "--out=va" into prev "--out", cur "va" and prefix "--out=". The prefix is
  // put back on every candidate at the end, because readline replaces the whole word.
  s += "    if [[ \"$cur\" == --*=* ]]; then prev=\"${cur%%=*}\"; prefix=\"$prev=\"; cur=\"${cur#*=}\"; fi\n";
  // Stops before the word under the cursor: while "remote" is still being typed it is completed as
  // a word of the parent and does not yet move to the subcommand's node.
  s += "    for (( i = 1; i < COMP_CWORD; i++ )); do\n";
  s += "        case \"$node:${COMP_WORDS[i]}\" in\n";
  for (const Node& n : list) {
    for (const auto& [word, target] : n.transitions) {
      // The pattern combines the node and the word, as in 'n0:remote', so the same word can lead
      // elsewhere from another node. Quoting it makes the match literal; a word without a pattern
      // leaves the node alone.
      s += "            " + sh_quote(n.id + ":" + word) + ") node=" + target + " ;;\n";
    }
  }
  s += "        esac\n";
  s += "    done\n";
  s += "    case \"$node\" in\n";
  for (const Node& n : list) {
    s += "        " + n.id + ")\n";
    s += "            case \"$prev\" in\n";
    std::vector<std::string> all_switches;
    for (const ArgSpec* a : n.options()) {
      std::vector<std::string> sw = a->switches();
      for (const std::string& x : sw) all_switches.push_back(sh_quote(x));
      // An argument without a switch spelling has no pattern to write.
      if (!takes_value(*a) || sw.empty()) continue;
      std::vector<std::string> quoted;
      for (const std::string& x : sw) quoted.push_back(sh_quote(x));
      // An option whose value has no candidates still gets its branch, with ":" as the body;
      // otherwise the default branch would offer subcommands where a value belongs.
      s += "                " + join(quoted, "|") + ") " + bash_value(a->value_, f) + " ;;\n";
    }
    s += "                *)\n";
    s += "                    if [[ \"$cur\" == -* ]]; then\n";
    // Bash rejects an empty `then` body, hence ":" when the node has no switches.
    s += "                        " + (all_switches.empty() ? std::string(":") : f + "__match \"$cur\" " + join(all_switches, " ")) + "\n";
    s += "                    else\n";
    std::vector<std::string> alts;
    if (!n.transitions.empty()) {
      std::string m = f + "__match \"$cur\"";
      for (const auto& t : n.transitions) m += " " + sh_quote(t.first);
      alts.push_back(std::move(m));
    }
    for (const ArgSpec* a : n.positionals()) {
      std::string v = bash_value(a->value_, f);
      // The script does not track which positional is being typed, so the candidates of all of
      // them are offered. Equal commands are written once, or two file arguments would list every
      // file twice.
      if (v == ":" || std::find(alts.begin(), alts.end(), v) != alts.end()) continue;
      alts.push_back(std::move(v));
    }
    if (alts.empty()) alts.push_back(":");
    for (const std::string& alt : alts) s += "                        " + alt + "\n";
    s += "                    fi ;;\n";
    s += "            esac ;;\n";
  }
  s += "    esac\n";
  s += "    if [[ -n \"$prefix\" ]]; then\n";
  s += "        for i in \"${!COMPREPLY[@]}\"; do COMPREPLY[i]=\"$prefix${COMPREPLY[i]}\"; done\n";
  s += "    fi\n";
  s += "    return 0\n";
  s += "}\n";
  s += "\n";
  // The two -o options make bash fall back to its own completion, then to file names, whenever
  // COMPREPLY stays empty, which includes the ":" branches.
  s += "complete -F " + f + " -o bashdefault -o default " + sh_quote(w) + "\n";
  return s;
}

// ---- fish

namespace {

// In fish, -r demands a value, -F allows files even where -f has turned them off, and -x combines
// -r with -f. `list_function` goes inside single quotes unescaped, so it must be a plain
// identifier, as the ident-based prefix makes it.
std::string fish_flags(const ValueHint& value, const std::string& list_function) {
  switch (value.kind) {
    case ValueHint::Kind::None: return "";
    case ValueHint::Kind::Any: return " -r";
    case ValueHint::Kind::File:
    case ValueHint::Kind::Path: return " -r -F";
    case ValueHint::Kind::Dir: return " -x -a '(__fish_complete_directories)'";
    case ValueHint::Kind::Command: return " -x -a '(__fish_complete_command)'";
    case ValueHint::Kind::Url: return " -x";
    case ValueHint::Kind::Choices:
      // No list function is written for an empty choice list: offer nothing.
      if (value.choices.empty()) return " -x";
      return " -x -a '(" + list_function + ")'";
  }
  return "";
}

std::string remove_all(std::string text, std::string_view what) {
  // Searches again from the place just erased, so the text that closes up there is examined too.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
    text.erase(at, what.size());
  }
  return text;
}

}  // namespace

std::string fish(const CommandSpec& spec, const std::vector<Node>& list) {
  const std::string w = command_word(spec.display_name());
  const std::string p = "__fish_" + ident(w);
  std::string s;
  s += "# fish completion for " + w + "\n";
  s += "# Generated by vorn_ext::cli_doc; install it under\n";
  s += "# ~/.config/fish/completions/.\n";
  s += "\n";
  s += "function " + p + "_node\n";
  s += "    # The subcommand node the command line is in.\n";
  // Gives the finished tokens before the cursor, without the one being typed; the next line
  // removes the command name.
  s += "    set -l tokens (commandline -opc)\n";
  s += "    set -e tokens[1]\n";
  s += "    set -l node n0\n";
  s += "    for token in $tokens\n";
  // Shared by all nodes, so the transitions form one if / else if chain and a token makes at most
  // one move. It also says whether the chain was opened and needs its "end".
  bool any_transition = false;
  for (const Node& n : list) {
    for (const auto& [word, target] : n.transitions) {
      s += std::string("        ") + (any_transition ? "else if" : "if") + " test \"$node:$token\" = " +
           fish_quote(n.id + ":" + word) + "\n";
      s += "            set node " + target + "\n";
      any_transition = true;
    }
  }
  if (any_transition) s += "        end\n";
  s += "    end\n";
  s += "    echo $node\n";
  s += "end\n";
  s += "\n";
  s += "function " + p + "_at\n";
  s += "    test (" + p + "_node) = \"$argv[1]\"\n";
  s += "end\n";
  // fish's printf repeats the format for every two arguments, so each word must come with a
  // description, even an empty '', or the later pairs would shift.
  auto function = [&](const std::string& name, const std::vector<std::string>& pairs) {
    s += "\n";
    s += "function " + name + "\n";
    s += "    printf '%s\\t%s\\n' " + join(pairs, " ") + "\n";
    s += "end\n";
  };
  for (const Node& n : list) {
    std::vector<const CommandSpec*> subs = subcommands_of(n);
    if (!subs.empty()) {
      std::vector<std::string> pairs;
      for (const CommandSpec* sub : subs) {
        const std::string about = fish_quote(first_paragraph(sub->about_));
        pairs.push_back(fish_quote(sub->name) + " " + about);
        for (const std::string& alias : sub->aliases) pairs.push_back(fish_quote(alias) + " " + about);
      }
      function(p + "_" + n.id + "_commands", pairs);
    }
    // The index counts every argument, including those skipped here, because the loop below
    // rebuilds the function name from the same index over the same args.
    for (std::size_t i = 0; i < n.args.size(); ++i) {
      const ArgSpec& a = *n.args[i];
      if (!a.value_.is_choices() || a.value_.choices.empty()) continue;
      std::vector<std::string> pairs;
      for (const Choice& c : a.value_.choices) pairs.push_back(fish_quote(c.value) + " " + fish_quote(c.help));
      function(p + "_" + n.id + "_" + std::to_string(i), pairs);
    }
  }
  for (const Node& n : list) {
    // Every rule of the node begins with this condition, for example -n '__fish_tool_at n1', so it
    // applies only while the command line is in that node.
    const std::string b = "complete -c " + fish_quote(w) + " -n " + fish_quote(p + "_at " + n.id);
    s += "\n";
    bool files = false;
    for (const ArgSpec* a : n.positionals()) {
      const ValueHint::Kind k = a->value_.kind;
      if (k == ValueHint::Kind::Any || k == ValueHint::Kind::File || k == ValueHint::Kind::Path) files = true;
    }
    // File names are fish's default, so they are turned off unless some positional may take one.
    // That is why File, Path and Any positionals need no rule of their own further down.
    if (!files) s += b + " -f\n";
    const bool single = detail::single_label(n.args);
    for (std::size_t i = 0; i < n.args.size(); ++i) {
      const ArgSpec& a = *n.args[i];
      const std::string x = fish_flags(a.value_, p + "_" + n.id + "_" + std::to_string(i));
      if (!a.positional_) {
        std::string sw;
        auto short_switch = [&](char32_t letter) {
          std::string c;
          vorn::utf8::append(c, letter);
          sw += " -s " + fish_quote(c);
        };
        if (a.short_) short_switch(*a.short_);
        for (char32_t alias : a.short_aliases) short_switch(alias);
        if (a.long_) sw += " -l " + fish_quote(*a.long_);
        for (const std::string& alias : a.aliases) sw += " -l " + fish_quote(alias);
        // Without a switch spelling there is nothing to attach a value to.
        if (sw.empty()) continue;
        s += b + sw + x + " -d " + fish_quote(detail::describe_labelled(single, a)) + "\n";
        continue;
      }
      const ValueHint::Kind k = a.value_.kind;
      if (k == ValueHint::Kind::Choices && a.value_.choices.empty()) continue;
      if (k == ValueHint::Kind::Dir || k == ValueHint::Kind::Command || k == ValueHint::Kind::Choices) {
        // A positional has no switch for -x to demand a value for, so only the candidate part is
        // kept: " -x -a '(list)'" becomes " -a '(list)'".
        s += b + remove_all(x, " -x") + " -d " + fish_quote(detail::describe_labelled(single, a)) + "\n";
      }
    }
    if (!subcommands_of(n).empty()) s += b + " -a '(" + p + "_" + n.id + "_commands)'\n";
  }
  return s;
}

// ---- PowerShell

std::string powershell(const CommandSpec& spec, const std::vector<Node>& list) {
  const std::string w = command_word(spec.display_name());
  std::string s;
  s += "# PowerShell completion for " + w + "\n";
  s += "# Generated by vorn_ext::cli_doc; dot-source it from your $PROFILE.\n";
  s += "\n";
  // PowerShell requires `using` statements before any other statement in a script; only comments
  // may precede them.
  s += "using namespace System.Management.Automation\n";
  s += "using namespace System.Management.Automation.Language\n";
  s += "\n";
  s += "Register-ArgumentCompleter -Native -CommandName " + ps_quote(w) + " -ScriptBlock {\n";
  s += "    param($wordToComplete, $commandAst, $cursorPosition)\n";
  s += "\n";
  s += "    # Subcommand transitions, case-sensitive: 'node:word' -> node.\n";
  // A hashtable literal would ignore case, merging words such as "Add" and "add"; this dictionary
  // compares keys exactly.
  s += "    $transitions = [System.Collections.Generic.Dictionary[string, string]]::new()\n";
  for (const Node& n : list) {
    for (const auto& [word, target] : n.transitions) {
      s += "    $transitions[" + ps_quote(n.id + ":" + word) + "] = '" + target + "'\n";
    }
  }
  s += "    $node = 'n0'\n";
  s += "    $prev = ''\n";
  s += "    foreach ($element in @($commandAst.CommandElements | Select-Object -Skip 1)) {\n";
  // An element that ends at or beyond the cursor is the one being completed. With the cursor right
  // after "a" in "tool remote a", the loop stops with $node at remote's node and $prev at
  // "remote".
  s += "        if ($element.Extent.EndOffset -ge $cursorPosition) { break }\n";
  s += "        $text = $element.Extent.Text\n";
  // The braces are needed: in "$node:" PowerShell would read the colon as part of a scoped
  // variable name.
  s += "        if ($transitions.ContainsKey(\"${node}:$text\")) { $node = $transitions[\"${node}:$text\"] }\n";
  s += "        $prev = $text\n";
  s += "    }\n";
  s += "\n";
  s += "    $results = switch ($node) {\n";
  for (const Node& n : list) {
    s += "        '" + n.id + "' {\n";
    for (const ArgSpec* a : n.options()) {
      std::vector<std::string> sw = a->switches();
      if (!takes_value(*a) || sw.empty()) continue;
      std::vector<std::string> tests;
      // -ceq respects case, which keeps -o apart from -O.
      for (const std::string& x : sw) tests.push_back("$prev -ceq " + ps_quote(x));
      s += "            if (" + join(tests, " -or ") + ") {\n";
      if (a->value_.is_choices()) {
        for (const Choice& c : a->value_.choices) {
          s += "                " + ps_result(c.value, "ParameterValue", c.help) + "\n";
        }
        // Leaves the switch with only the choices in $results, so they still pass through the
        // prefix filter at the end and no subcommands are mixed in.
        s += "                break\n";
      } else {
        // Leaves the whole script block without a result, as there are no fixed words to offer for
        // this value.
        s += "                return\n";
      }
      s += "            }\n";
    }
    // Once a dash is typed only switches are offered, and the break below keeps subcommands and
    // positional choices out.
    s += "            if ($wordToComplete.StartsWith('-')) {\n";
    const bool single = detail::single_label(n.args);
    for (const ArgSpec* a : n.options()) {
      const std::string d = detail::describe_labelled(single, *a);
      for (const std::string& x : a->switches()) s += "                " + ps_result(x, "ParameterName", d) + "\n";
    }
    s += "                break\n";
    s += "            }\n";
    for (const CommandSpec* sub : subcommands_of(n)) {
      const std::string about = first_paragraph(sub->about_);
      s += "            " + ps_result(sub->name, "ParameterValue", about) + "\n";
      for (const std::string& alias : sub->aliases) s += "            " + ps_result(alias, "ParameterValue", about) + "\n";
    }
    for (const ArgSpec* a : n.positionals()) {
      if (!a->value_.is_choices()) continue;
      for (const Choice& c : a->value_.choices) {
        s += "            " + ps_result(c.value, "ParameterValue", c.help) + "\n";
      }
    }
    s += "            break\n";
    s += "        }\n";
  }
  s += "    }\n";
  // The one place where candidates are matched with the typed word; the branches above emit their
  // full lists. Ordinal comparison makes the prefix test case-sensitive, like the transitions.
  s += "    $results | Where-Object { $_.CompletionText.StartsWith($wordToComplete, [System.StringComparison]::Ordinal) }\n";
  s += "}\n";
  return s;
}

}  // namespace vorn_ext::cli_doc::completion
