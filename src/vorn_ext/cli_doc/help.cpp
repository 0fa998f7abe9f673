/*
 * Builds the help screen of a command as lines of styled segments. Rendering and measuring both
 * begin by turning the spec into groups of entries, whose widest names and descriptions give the
 * natural column widths. Rendering then picks one layout for all groups, so their description
 * columns line up, and appends usage, description, groups, examples and sections to a single list
 * of lines. Measuring lays nothing out: it repeats the indents used by rendering as numbers, so a
 * changed indent has to be changed in both places.
 */
#include "vorn_ext/cli_doc/help.h"

#include <algorithm>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/text_render.h"
#include "vorn_ext/cli_doc.h"

namespace vorn_ext::cli_doc::help {

namespace {

using cli_doc::detail::inert;
using cli_doc::detail::join;

using vorn::Line;
using vorn::Lines;
using vorn::Segment;
using vorn::Text;


// The comparison is exact, and the first note with this heading wins over later ones.
std::optional<std::string> note_for(const CommandSpec& spec, const std::string& heading) {
  for (const HeadingNote& n : spec.heading_notes) {
    if (n.heading == heading) return n.text;
  }
  return std::nullopt;
}

// Every text of the command reaches the screen through these two, made inert.
void add(Text& out, std::string_view text, const vorn::Style& s) { append_styled(out, inert(text), s); }
Text inert_text(std::string_view text) { return Text(inert(text)); }

// Adds the colon unless the text already ends in one: "Options" and "Options:" both give
// "Options:", and an empty heading gives ":". Measuring calls this too, so the colon is counted in
// the width.
std::string heading_text(std::string_view text) {
  std::string t = inert(text);
  if (t.empty() || t.back() != ':') t += ':';
  return t;
}

// A heading in "help.heading", wrapped like every other text of the screen
// so that one wider than the screen is not cut off.
Lines heading_lines(const vorn::Console& console, std::string_view text, std::size_t width) {
  Text t;
  append_styled(t, heading_text(text), style(console, "help.heading"));
  return wrap_indented(console, t, 0, width);
}

void append_lines(Lines& out, Lines more) {
  for (Line& l : more) out.push_back(std::move(l));
}

// How entries are laid out at a width.
struct Layout {
  // Names stand on their own lines with descriptions below at a fixed indent; left_width then has
  // no effect.
  bool stacked = false;
  // Cells reserved for names, without the two cells before them and the two after; descriptions
  // start at left_width + 4.
  std::size_t left_width = 0;
};

struct Natural {
  // The four cells are the indent of two before the names and the gap of two after them.
  std::size_t total = 4;
  std::size_t left = 0;
};

// Finds the width at which names and descriptions would stand side by side unwrapped. With a
// widest name of 12 cells and a widest description of 30, left is 12 and total is 12 + 4 + 30 =
// 46. Extra lines count as right-hand text because they start in the same column.
Natural natural_columns(const std::vector<Group>& groups) {
  std::size_t left = 0;
  std::size_t right = 0;
  for (const Group& g : groups) {
    for (const Entry& e : g.entries) {
      left = std::max(left, e.left.cell_len());
      right = std::max(right, e.right.measurement().maximum);
      for (const Text& x : e.extra) right = std::max(right, x.measurement().maximum);
    }
  }
  return {left + 4 + right, left};
}

// Draws one entry. The right-hand lines are built first, complete with indent, and then either
// merged with the name on one line or placed below it.
void layout_entry(const vorn::Console& console, const Entry& e, const Layout& layout, std::size_t width,
                  Lines& out) {
  const std::size_t indent = layout.stacked ? 6 : layout.left_width + 4;
  const std::size_t left_cells = e.left.cell_len();
  // A name wider than its column does not push the description aside: it gets lines of its own and
  // the description starts below, still at the common indent.
  const bool shares = !layout.stacked && left_cells <= layout.left_width;
  Lines right;
  if (!e.right.plain().empty()) right = wrap_indented(console, e.right, indent, width);
  const vorn::StyleResolver resolve = vorn::text_render::resolver(console);
  // Continuation lines of an extra are indented two cells deeper than its first line, so that room
  // is taken off beforehand. On a very narrow screen the width falls back to 1 rather than
  // wrapping around below zero, as the type is unsigned.
  const std::size_t extra_width = width > indent + 2 ? width - indent - 2 : 1;
  for (const Text& x : e.extra) {
    Lines rendered = x.render_lines(resolve, vorn::Style(), extra_width);
    for (std::size_t i = 0; i < rendered.size(); ++i) {
      rendered[i].insert(rendered[i].begin(), Segment(std::string(i == 0 ? indent : indent + 2, ' ')));
      right.push_back(std::move(rendered[i]));
    }
  }
  if (shares && !right.empty()) {
    Line first;
    first.push_back(Segment("  "));
    for (Segment& s : e.left.render(resolve, vorn::Style())) first.push_back(std::move(s));
    Line& r0 = right.front();
    // The gap fills the line from the end of the name to the description column. With a left_width
    // of 10 and a name of 6 cells, indent is 14 and the gap is 14 - 2 - 6 = 6.
    const std::size_t gap = indent >= 2 + left_cells ? indent - 2 - left_cells : 0;
    // The first segment of a right-hand line is its indent. It is replaced by the gap, since the
    // name now takes up part of that space; keeping it would shift the text to the right.
    if (!r0.empty()) r0.front() = Segment(std::string(gap, ' '));
    for (Segment& s : r0) first.push_back(std::move(s));
    out.push_back(std::move(first));
    for (std::size_t i = 1; i < right.size(); ++i) out.push_back(std::move(right[i]));
    return;
  }
  // Reached when stacked, when the name is too wide, or when there is nothing on the right.
  append_lines(out, wrap_indented(console, e.left, 2, width));
  append_lines(out, std::move(right));
}

// The long text needs both the long form and a value in the spec; otherwise the short one is used,
// also in the long form.
const std::string& description_of(const HelpView& view) {
  if (view.long_form && view.spec.long_about_) return *view.spec.long_about_;
  return view.spec.about_;
}

}  // namespace

// Walks down from the root one word at a time, and an empty path gives the root itself. The
// canonical name is appended even if the word was an alias, so the usage lines show the full name.
// The view copies the spec it lands on and does not depend on `root` afterwards.
std::optional<HelpView> HelpView::for_path(const CommandSpec& root, const std::vector<std::string>& path) {
  std::string shown = root.display_name();
  const CommandSpec* current = &root;
  for (const std::string& word : path) {
    if (current->subcommands.empty()) return std::nullopt;
    const CommandSpec* found = current->find_subcommand(word);
    if (found == nullptr) return std::nullopt;
    shown += ' ';
    shown += found->name;
    current = found;
  }
  HelpView view(*current);
  view.shown_name = std::move(shown);
  return view;
}

// Builds the row of one argument: names and metavar on the left, help followed by bracketed hints
// on the right. The caller decides `short_column` for the whole command, because a single argument
// cannot tell whether its neighbours have short switches.
Entry HelpView::arg_entry(const vorn::Console& console, const ArgSpec& arg, bool short_column) const {
  Entry e;
  const vorn::Style metavar_style = style(console, "help.metavar");
  if (arg.positional_) {
    add(e.left, arg.names(), metavar_style);
  } else {
    // Four spaces are as wide as "-v, ", so "--all" lines up with the long name in "-v,
    // --verbose".
    if (short_column && !arg.short_) e.left.append("    ");
    const vorn::Style option_style = style(console, "help.option");
    bool first = true;
    for (const std::string& s : arg.switches()) {
      if (!first) e.left.append(", ");
      first = false;
      add(e.left, s, option_style);
    }
    if (std::optional<std::string> m = arg.metavar()) {
      e.left.append(" ");
      add(e.left, *m, metavar_style);
    }
  }
  const std::string& help = long_form && arg.long_help ? *arg.long_help : arg.help;
  const vorn::Style description_style = style(console, "help.description");
  add(e.right, detail::trim_end(help), description_style);
  std::vector<std::string> hints;
  if (arg.default_) hints.push_back("[default: " + *arg.default_ + "]");
  if (arg.env_) hints.push_back("[env: " + *arg.env_ + "]");
  if (arg.config_key_) hints.push_back("[config: " + *arg.config_key_ + "]");
  const std::vector<Choice>& choices = arg.value_.choices;
  // One choice with help is enough to move all choices from the inline hint to a list below the
  // entry, so the values are not shown twice.
  const bool choices_have_help =
      std::any_of(choices.begin(), choices.end(), [](const Choice& c) { return !c.help.empty(); });
  if (arg.value_.is_choices() && !choices.empty() && !choices_have_help) {
    std::vector<std::string> values;
    for (const Choice& c : choices) values.push_back(c.value);
    hints.push_back("[possible values: " + join(values, ", ") + "]");
  }
  const vorn::Style hint_style = style(console, "help.hint");
  for (const std::string& h : hints) {
    // The separating space is left out when there is no help text, so that the first hint starts
    // flush with the column.
    if (!e.right.plain().empty()) e.right.append(" ");
    add(e.right, h, hint_style);
  }
  if (arg.value_.is_choices() && choices_have_help) {
    Text head;
    append_styled(head, "Possible values:", hint_style);
    e.extra.push_back(std::move(head));
    // A choice with help reads "- fast: skips checks"; one without is just "- fast".
    for (const Choice& c : choices) {
      Text line;
      line.append("- ");
      add(line, c.value, metavar_style);
      if (!c.help.empty()) {
        line.append(": ");
        add(line, c.help, description_style);
      }
      e.extra.push_back(std::move(line));
    }
  }
  return e;
}

// Takes the first paragraph of the short description, whatever the form of the view, so a list of
// subcommands stays compact.
Entry HelpView::command_entry(const vorn::Console& console, const CommandSpec& sub) const {
  Entry e;
  add(e.left, sub.name, style(console, "help.command"));
  std::vector<std::string> paras = paragraphs(sub.about_);
  if (!paras.empty()) add(e.right, paras.front(), style(console, "help.description"));
  if (!sub.aliases.empty()) {
    if (!e.right.plain().empty()) e.right.append(" ");
    add(e.right, "[aliases: " + join(sub.aliases, ", ") + "]", style(console, "help.hint"));
  }
  return e;
}

// Arguments come first and subcommands last. The entries hold finished texts, which lets rendering
// and measuring work from the same data.
std::vector<Group> HelpView::groups(const vorn::Console& console) const {
  bool short_column = false;
  for (const ArgSpec& a : spec.args_) {
    // Hidden and positional arguments are left out here: a hidden short switch would otherwise
    // indent the visible long ones for no visible reason.
    if (!a.hidden && !a.positional_ && a.short_) short_column = true;
  }
  std::vector<Group> out;
  for (auto& [heading, args] : spec.groups()) {
    Group g{heading, note_for(spec, heading), {}};
    for (const ArgSpec* a : args) g.entries.push_back(arg_entry(console, *a, short_column));
    out.push_back(std::move(g));
  }
  std::vector<const CommandSpec*> subs = spec.visible_subcommands();
  if (!subs.empty()) {
    Group g;
    g.heading = spec.subcommand_heading ? *spec.subcommand_heading : "Commands";
    // Looked up after the heading is settled, so a note can be attached to a custom heading as
    // well as to "Commands".
    g.note = note_for(spec, g.heading);
    for (const CommandSpec* s : subs) g.entries.push_back(command_entry(console, *s));
    out.push_back(std::move(g));
  }
  return out;
}

// Blocks put a blank line before themselves rather than after, which lets missing blocks leave no
// gap; a blank line left at the top is removed at the end.
std::vector<Segment> HelpView::vorn_render(const vorn::Console& console,
                                           const vorn::ConsoleOptions& options) const {
  const std::size_t width = options.max_width;
  if (width == 0) return {};
  Lines lines;
  const std::string& shown = name();

  // Usage.
  const vorn::Style usage_style = style(console, "help.usage");
  const vorn::Style heading_style = style(console, "help.heading");
  bool first_usage = true;
  for (const std::string& u : spec.usage_lines_as(shown)) {
    Text t;
    // Only a line that begins with the shown name gets that part styled. For "app run [FILE]"
    // shown as "app run", the rest " [FILE]" is appended plain.
    if (std::string_view(u).substr(0, shown.size()) == shown) {
      add(t, shown, usage_style);
      t.append(inert(std::string_view(u).substr(shown.size())));
    } else {
      t.append(inert(u));
    }
    // Seven cells are the width of "Usage: ", so wrapped parts and further usage lines align under
    // the first.
    Lines wrapped = wrap_indented(console, t, 7, width);
    if (first_usage && !wrapped.empty() && !wrapped.front().empty()) {
      Line& l = wrapped.front();
      // The indent segment gives way to the label and a space, which together fill the same seven
      // cells.
      l.front() = Segment("Usage:", heading_style.is_null() ? std::nullopt
                                                           : std::optional<vorn::Style>(heading_style));
      l.insert(l.begin() + 1, Segment(" "));
    }
    first_usage = false;
    append_lines(lines, std::move(wrapped));
  }

  // Description.
  for (const std::string& p : paragraphs(description_of(*this))) {
    lines.emplace_back();
    append_lines(lines, wrap_indented(console, inert_text(p), 0, width));
  }

  // Groups.
  std::vector<Group> gs = groups(console);
  const Natural natural = natural_columns(gs);
  Layout layout;
  // With enough room the names get their natural width. Otherwise the column is capped at two
  // fifths of the screen: at width 60, if that is not below HELP_STACK_BELOW, a natural left of 30
  // becomes 24 and wider names go on their own lines.
  if (width >= natural.total) {
    layout.left_width = natural.left;
  } else if (width < HELP_STACK_BELOW) {
    layout.stacked = true;
  } else {
    layout.left_width = std::min(width * 2 / 5, natural.left);
  }
  for (const Group& g : gs) {
    lines.emplace_back();
    append_lines(lines, heading_lines(console, g.heading, width));
    if (g.note) append_lines(lines, wrap_indented(console, inert_text(*g.note), 2, width));
    for (std::size_t i = 0; i < g.entries.size(); ++i) {
      if (i > 0 && long_form) lines.emplace_back();
      layout_entry(console, g.entries[i], layout, width, lines);
    }
  }

  // Examples.
  if (!spec.examples.empty()) {
    lines.emplace_back();
    append_lines(lines, heading_lines(console, "Examples", width));
    const vorn::Style example_style = style(console, "help.example");
    for (const Example& ex : spec.examples) {
      Text cmd;
      add(cmd, "$ " + ex.command, example_style);
      // A description comes first with its command two cells deeper; a command alone takes the
      // description's place at indent 2.
      if (!ex.description.empty()) {
        append_lines(lines, wrap_indented(console, inert_text(ex.description), 2, width));
        append_lines(lines, wrap_indented(console, cmd, 4, width));
      } else {
        append_lines(lines, wrap_indented(console, cmd, 2, width));
      }
    }
  }

  // Sections.
  for (const Section& s : spec.sections) {
    std::size_t indent = 0;
    lines.emplace_back();
    if (!s.title.empty()) {
      append_lines(lines, heading_lines(console, s.title, width));
      indent = 2;
    }
    bool first = true;
    for (const std::string& p : paragraphs(s.body)) {
      if (!first) lines.emplace_back();
      first = false;
      append_lines(lines, wrap_indented(console, inert_text(p), indent, width));
    }
  }

  // Without usage lines the first block's blank line would open the screen. Removing it before the
  // height cut keeps it from using up a row.
  std::size_t lead = 0;
  while (lead < lines.size() && lines[lead].empty()) ++lead;
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(lead));
  if (options.height && lines.size() > *options.height) lines.resize(*options.height);
  return join_lines(lines);
}

// Reports the range of widths the screen can use, with the maximum limited by the available width
// and the minimum limited by the maximum.
vorn::Measurement HelpView::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  std::vector<Group> gs = groups(console);
  const Natural natural = natural_columns(gs);
  std::size_t prose = 0;
  for (const std::string& u : spec.usage_lines_as(name())) prose = std::max(prose, 7 + detail::widest_line(inert(u)));
  const std::string description = inert(description_of(*this));
  prose = std::max(prose, detail::widest_line(description));
  for (const Group& g : gs) {
    prose = std::max(prose, vorn::cells::cell_len(heading_text(g.heading)));
    if (g.note) prose = std::max(prose, 2 + detail::widest_line(inert(*g.note)));
  }
  for (const Example& ex : spec.examples) {
    prose = std::max(prose, 2 + detail::widest_line(inert(ex.description)));
    // The six cells are the indent of 4 below a description and the "$ " prompt.
    prose = std::max(prose, 6 + detail::widest_line(inert(ex.command)));
  }
  for (const Section& s : spec.sections) {
    if (!s.title.empty()) prose = std::max(prose, vorn::cells::cell_len(heading_text(s.title)));
    prose = std::max(prose, detail::widest_line(inert(s.body)) + (s.title.empty() ? 0 : 2));
  }
  // The longest unbreakable piece of the description or of a right-hand text sets how narrow the
  // prose can get.
  std::size_t word = Text(description).measurement().minimum;
  for (const Group& g : gs) {
    for (const Entry& e : g.entries) word = std::max(word, e.right.measurement().minimum);
  }
  const std::size_t width = options.max_width;
  const std::size_t maximum = std::min(std::max(natural.total, prose), width);
  // Either the names with their indent of 2 or the longest word at the stacked indent of 6
  // decides. With names of 20 cells and a word of 12, the minimum is max(22, 18) = 22.
  const std::size_t minimum = std::min(std::max(natural.left + 2, word + 6), maximum);
  return {minimum, maximum};
}

}  // namespace vorn_ext::cli_doc::help
