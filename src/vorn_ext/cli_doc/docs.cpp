/*
 * Writes a command spec as roff man pages and as Markdown. Both writers read the same parts of the
 * spec (usage lines, argument groups, subcommands, examples, extra sections) and append to one
 * output string. On the man side a recursion makes a separate page for each visible subcommand,
 * and the roff helpers escape text line by line. On the Markdown side the recursion stays in one
 * document and deepens the headings. Text for a Markdown table goes through `prose` or `code_span`
 * first and `cell` last, an order the escaping depends on.
 */
#include "vorn_ext/cli_doc/docs.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "vorn/markdown.h"
#include "vorn/protocol.h"
#include "vorn/text_case.h"
#include "vorn/utf8.h"
#include "vorn_ext/cli_doc.h"
#include "vorn_ext/cli_doc/chars.h"

namespace vorn_ext::cli_doc::docs {

namespace {

using cli_doc::detail::join;
using cli_doc::detail::first_paragraph;

using detail::trim;

// Calls `f` with each character of `text`; a malformed byte has no character
// to show and is dropped, like a control.
template <typename F>
void for_each_char(std::string_view text, F&& f) {
  cli_doc::detail::each_char(text, [&](char32_t c, std::string_view) {
    if (!cli_doc::detail::is_malformed(c)) f(c);
  });
}

// `text` with every occurrence of `from` replaced by `to`, left to right, in
// one pass (replacing in place moved the rest of the text at each one).
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // `from` must not be empty, or the search would never move on. Replaced text is not searched
  // again.
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
    out.append(text.substr(start, at - start));
    out.append(to);
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}


// A colon or closing parenthesis counts as an ending too, so "Mode (optional)" gets no full stop
// added.
bool ends_sentence(std::string_view text) {
  if (text.empty()) return false;
  const char c = text.back();
  return c == '.' || c == '!' || c == '?' || c == ':' || c == ')';
}

// The result begins with a font escape, so a line starting with it cannot be taken for a roff
// request.
std::string bold(std::string_view text) { return "\\fB" + roff(text) + "\\fR"; }

// The choices of an argument (empty unless its kind is choices).
const std::vector<Choice>& choices_of(const ArgSpec& a) {
  // The static empty vector gives the returned reference something to point to that outlives the
  // call.
  static const std::vector<Choice> none;
  return a.value_.is_choices() ? a.value_.choices : none;
}

// `.TP` takes the next input line as its tag, so the whole term is written on one line; what
// follows is the indented body.
void man_argument(std::string& out, const ArgSpec& a) {
  out += ".TP\n";
  std::string value_text;
  if (a.value_name_) {
    std::string_view name = *a.value_name_;
    // Brackets are stripped from both ends because the italic font already marks a placeholder:
    // "<FILE>" becomes "\fIFILE\fR".
    auto strip = [](char c) { return c == '<' || c == '>' || c == '[' || c == ']'; };
    while (!name.empty() && strip(name.front())) name.remove_prefix(1);
    while (!name.empty() && strip(name.back())) name.remove_suffix(1);
    value_text = "\\fI" + roff(name) + "\\fR";
    if (a.multiple) value_text += "...";
  }
  if (a.positional_) {
    out += value_text.empty() ? roff(a.id) : value_text;
  } else {
    std::vector<std::string> terms;
    for (const std::string& s : a.switches()) terms.push_back(bold(s));
    out += join(terms, ", ");
    if (!value_text.empty()) out += " " + value_text;
  }
  out += "\n";
  const std::string& help = a.long_help ? *a.long_help : a.help;
  roff_paragraphs_with(out, help, ".IP");
  const std::vector<Choice>& choices = choices_of(a);
  // One choice with help is enough to list all choices as nested entries below; otherwise their
  // values go into the bracketed facts.
  const bool choice_help = std::any_of(choices.begin(), choices.end(),
                                       [](const Choice& c) { return !trim(c.help).empty(); });
  std::vector<std::string> facts;
  if (a.default_) facts.push_back("[default: " + *a.default_ + "]");
  if (a.env_) facts.push_back("[env: " + *a.env_ + "]");
  if (a.config_key_) facts.push_back("[config: " + *a.config_key_ + "]");
  if (!choices.empty() && !choice_help) {
    std::vector<std::string> values;
    for (const Choice& c : choices) values.push_back(c.value);
    facts.push_back("[possible values: " + join(values, ", ") + "]");
  }
  if (!facts.empty()) {
    // Puts the facts on a line of their own after the help. Without help they are the first body
    // text and need no break.
    if (!paragraphs(help).empty()) out += ".br\n";
    out += roff(join(facts, " ")) + "\n";
  }
  if (choice_help) {
    // `.RS` and `.RE` must stay paired, or the arguments after this one would remain indented.
    out += ".RS\n";
    for (const Choice& c : choices) {
      out += ".TP\n";
      out += bold(c.value) + "\n";
      roff_paragraphs_with(out, c.help, ".IP");
    }
    out += ".RE\n";
  }
}

// Ends as a sentence because the COMMANDS section puts a "See ..." sentence straight after it.
std::string summary(const CommandSpec& sub) {
  std::string s(trim(first_paragraph(sub.about_)));
  if (!s.empty() && !ends_sentence(s)) s += ".";
  return s;
}

// A command's page comes before those of its subcommands. The path "tool add" in section "1" gives
// the file name "tool-add.1", and the path of each command is handed down as the parent of the
// next level.
void collect_pages(std::vector<std::pair<std::string, std::string>>& out, const CommandSpec& spec,
                   const std::string& path, const std::optional<std::string>& parent, std::string_view section,
                   const std::optional<std::string>& date) {
  out.emplace_back(page_name(path) + "." + std::string(section), man_page(spec, path, parent, section, date));
  for (const CommandSpec* sub : spec.visible_subcommands()) {
    collect_pages(out, *sub, path + " " + sub->name, path, section, date);
  }
}

// Both kinds of slash count on every platform, and ".." counts anywhere in the name, so "a..b"
// matches too.
bool names_other_path(std::string_view file_name) {
  return file_name.find('/') != std::string_view::npos || file_name.find('\\') != std::string_view::npos ||
         file_name.find("..") != std::string_view::npos;
}

}  // namespace

// ---- roff escaping

std::string roff_keep(std::string_view text) {
  // Keeps blanks at the ends, which `roff` trims, and does not guard a leading dot, so use it only
  // for text that continues a line. Tabs and line breaks become spaces, so the result is always a
  // single line.
  std::string out;
  for_each_char(text, [&](char32_t c) {
    if (c == '\t' || c == '\n' || c == '\r') {
      out += ' ';
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      // Other controls are dropped.
    } else if (c == '-') {
      // Roff may typeset a bare "-" as a hyphen, and a switch copied from the page would then not
      // work; "\-" is the minus sign.
      out += "\\-";
    } else if (c == '\\') {
      // A bare backslash would start a roff escape; "\e" prints one.
      out += "\\e";
    } else if (c < 0x7F) {
      out += static_cast<char>(c);
    } else if (c == 0x2013) {
      out += "\\(en";
    } else if (c == 0x2014) {
      out += "\\(em";
    } else if (c == 0x2018) {
      out += "\\(oq";
    } else if (c == 0x2019) {
      out += "\\(cq";
    } else if (c == 0x201C) {
      out += "\\(lq";
    } else if (c == 0x201D) {
      out += "\\(rq";
    } else {
      // At least four upper-case hex digits, as groff names code points: U+00E9 becomes
      // "\[u00E9]". This keeps the page pure ASCII.
      out += fmt::format("\\[u{:04X}]", static_cast<std::uint32_t>(c));
    }
  });
  return out;
}

std::string roff(std::string_view text) {
  // Trimmed again after escaping, because dropping a control character can bare a blank: a control
  // followed by " .x" leaves " .x", then ".x". Only then is the first character final and the test
  // for a leading dot or quote, which roff would read as a request, reliable.
  std::string out(trim(roff_keep(trim(text))));
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

// Quotes are replaced after escaping; done before, the backslash of "\(dq" would itself be
// escaped. Empty text gives a pair of quotes, which holds its place among a macro's arguments.
std::string roff_arg(std::string_view text) { return "\"" + replace_all(roff(text), "\"", "\\(dq") + "\""; }

// `macro` goes only between paragraphs, so the caller has to open the first one. ".PP" suits
// running text; ".IP" keeps further paragraphs inside the indentation of a `.TP` entry.
void roff_paragraphs_with(std::string& out, std::string_view text, std::string_view macro) {
  bool first = true;
  for (const std::string& p : paragraphs(text)) {
    if (!first) {
      out += macro;
      out += "\n";
    }
    first = false;
    std::size_t start = 0;
    while (start <= p.size()) {
      std::size_t nl = p.find('\n', start);
      std::string_view line = nl == std::string::npos ? std::string_view(p).substr(start)
                                                      : std::string_view(p).substr(start, nl - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // Each line is escaped on its own, so that a line in the middle of a paragraph that starts
      // with a dot is guarded too.
      out += roff(line) + "\n";
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  }
}

namespace {

// A section's body: a paragraph whose every line is a "- " item is a list,
// each item a paragraph of its own ("- NAME: text" a tagged one, with NAME
// in bold), so that roff does not run the items together; other
// paragraphs as `roff_paragraphs_with` writes them.
void roff_section_body(std::string& out, std::string_view text) {
  bool first = true;
  for (const std::string& p : paragraphs(text)) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start <= p.size();) {
      const std::size_t nl = p.find('\n', start);
      std::string_view line = nl == std::string::npos ? std::string_view(p).substr(start)
                                                      : std::string_view(p).substr(start, nl - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines.push_back(line);
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    const bool list = std::all_of(lines.begin(), lines.end(), [](std::string_view l) { return l.starts_with("- "); });
    if (!list) {
      // Besides separating paragraphs, `.PP` ends the indentation that a list before this one has
      // set.
      if (!first) out += ".PP\n";
      for (std::string_view line : lines) out += roff(line) + "\n";
    } else {
      for (std::string_view line : lines) {
        const std::string_view item = line.substr(2);
        const std::size_t colon = item.find(": ");
        // "- HOME: base directory" gives the tag HOME with "base directory" as its body. An item
        // starting with the colon has no name to tag and becomes a bullet.
        if (colon != std::string_view::npos && colon > 0) {
          out += ".TP\n" + bold(item.substr(0, colon)) + "\n" + roff(item.substr(colon + 2)) + "\n";
        } else {
          out += ".IP \\(bu 2\n" + roff(item) + "\n";
        }
      }
    }
    first = false;
  }
}

bool is_environment(const Section& s) { return vorn::text_case::upper(s.title) == "ENVIRONMENT"; }

}  // namespace

// The result is placed between quotes in the `.TH` line without further escaping, so quotes and
// backslashes are removed here, along with non-ASCII characters. Controls become blanks, and runs
// of blanks collapse to one.
std::string roff_date(std::string_view text) {
  std::string cleaned;
  for_each_char(text, [&](char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      cleaned += ' ';
    } else if (c != '"' && c != '\\' && c <= 0x7F) {
      cleaned += static_cast<char>(c);
    }
  });
  std::string out;
  bool space = false;
  for (char c : cleaned) {
    if (c == ' ') {
      space = true;
      continue;
    }
    // A blank is written only once a character follows it, which drops blanks at both ends.
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

std::string civil_date(long long days) {
  // Days since 1970-01-01 to a proleptic Gregorian date (eras of 400 years).
  const long long z = days + 719468;
  // The shift makes the division round down for negative values: z = -1 gives era -1, and the day
  // of the era is then 146096 instead of negative.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400;
  // Years are counted from 1 March here, so the leap day falls at the very end. For day 0, `doy`
  // is 306 and `mp` is 10, which gives d = 1 and m = 1.
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they belong to the next calendar year: day
  // 0 has 1969 up to here and becomes 1970.
  if (m <= 2) ++y;
  return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

// A given date is returned as it stands, even when empty. Otherwise SOURCE_DATE_EPOCH decides, and
// a missing or unusable value gives an empty date; the clock is not consulted, so the same input
// gives the same page.
std::string man_date(const std::optional<std::string>& date) {
  if (date) return *date;
  const char* raw = std::getenv("SOURCE_DATE_EPOCH");
  if (raw == nullptr) return "";
  std::string_view value(raw);
  if (!vorn::utf8::is_valid(value)) return "";
  value = trim(value);
  bool negative = false;
  if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
    negative = value.front() == '-';
    value.remove_prefix(1);
  }
  if (value.empty()) return "";
  // Accumulated negatively so that the most negative value fits.
  long long seconds = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return "";
    const int digit = c - '0';
    // Tests before multiplying, so the arithmetic cannot overflow. With -922337203685477580
    // accumulated, a further 8 just reaches the minimum and passes, while a 9 is refused.
    if (seconds < (std::numeric_limits<long long>::min() + digit) / 10) return "";
    seconds = seconds * 10 - digit;
  }
  if (!negative) {
    // The minimum has no positive counterpart, so negating it would overflow.
    if (seconds == std::numeric_limits<long long>::min()) return "";
    seconds = -seconds;
  }
  long long days = seconds / 86400;
  // Division truncates toward zero, but a time before the epoch belongs to the earlier day: -1
  // second is day -1, not day 0.
  if (seconds % 86400 != 0 && seconds < 0) --days;
  return civil_date(days);
}

std::string page_name(std::string_view path) { return replace_all(path, " ", "-"); }

// `path` holds the command words from the root, separated by spaces, and `parent` is the path one
// level up, used only for SEE ALSO. Options, commands, environment and examples get a heading only
// when there is something to put under it.
std::string man_page(const CommandSpec& spec, std::string_view path, const std::optional<std::string>& parent,
                     std::string_view section, const std::optional<std::string>& date) {
  const std::string name = page_name(path);
  std::string out;
  std::string source(path);
  if (spec.version_) source += " " + *spec.version_;
  const bool user = !section.empty() && section.front() == '1';
  // The arguments of `.TH` are positional: title, section, date, source, manual. Empty ones are
  // therefore still written, as a pair of quotes.
  out += ".TH " + roff_arg(vorn::text_case::upper(name)) + " " + roff_arg(section) + " \"" + roff_date(man_date(date)) + "\" " +
         roff_arg(source) + " " + roff_arg(user ? "User Commands" : "") + "\n";

  out += ".SH NAME\n";
  std::vector<std::string> about = paragraphs(spec.about_);
  out += roff(name);
  // Tools that index man pages expect "name \- summary" on one line, so line breaks in the first
  // paragraph become blanks.
  if (!about.empty()) out += " \\- " + roff(replace_all(about.front(), "\n", " "));
  out += "\n";

  out += ".SH SYNOPSIS\n.nf\n";
  for (const std::string& line : spec.usage_lines_as(path)) {
    if (std::string_view(line).substr(0, path.size()) == path) {
      // The rest of the line goes through `roff_keep`, because `roff` would trim the blank that
      // separates it from the path: for "tool [OPTIONS]" the rest is " [OPTIONS]".
      out += "\\fB" + roff(path) + "\\fR" + roff_keep(std::string_view(line).substr(path.size())) + "\n";
    } else {
      out += roff(line) + "\n";
    }
  }
  out += ".fi\n";

  const std::string& description = spec.long_about_ ? *spec.long_about_ : spec.about_;
  if (!paragraphs(description).empty()) {
    out += ".SH DESCRIPTION\n";
    roff_paragraphs_with(out, description, ".PP");
  }

  auto groups = spec.groups();
  if (!groups.empty()) {
    out += ".SH OPTIONS\n";
    // A lone group called "Options" would only repeat the section heading, so its subheading is
    // left out.
    const bool single_options = groups.size() == 1 && groups.front().first == "Options";
    for (const auto& [heading, args] : groups) {
      if (!single_options) out += ".SS " + roff_arg(heading) + "\n";
      for (const HeadingNote& n : spec.heading_notes) {
        if (n.heading == heading) {
          roff_paragraphs_with(out, n.text, ".PP");
          break;
        }
      }
      for (const ArgSpec* a : args) man_argument(out, *a);
    }
  }

  const std::vector<const CommandSpec*> subs = spec.visible_subcommands();
  if (!subs.empty()) {
    out += ".SH COMMANDS\n";
    for (const CommandSpec* sub : subs) {
      out += ".TP\n";
      out += bold(sub->name);
      for (const std::string& alias : sub->aliases) out += ", " + bold(alias);
      out += "\n";
      roff_paragraphs_with(out, summary(*sub), ".IP");
      // The name is built the same way as in `collect_pages`, so the reference matches the page
      // made for that subcommand.
      out += "See \\fB" + roff(page_name(std::string(path) + " " + sub->name)) + "\\fR(" + roff(section) + ").\n";
    }
  }

  // One ENVIRONMENT section: the variables of the arguments, then the text
  // of an extra section of that title.
  const Section* env_section = nullptr;
  // Takes the first such section that has text. Only this one is merged here; it is later skipped
  // by address, so another with the same title is still written as a section of its own.
  for (const Section& sec : spec.sections)
    if (!env_section && is_environment(sec) && !paragraphs(sec.body).empty()) env_section = &sec;
  bool env_header = false;
  for (const ArgSpec& a : spec.args_) {
    if (a.hidden || !a.env_) continue;
    // Written at the first variable found; the flag then tells the extra section below whether the
    // heading is already there.
    if (!env_header) out += ".SH ENVIRONMENT\n";
    env_header = true;
    out += ".TP\n";
    out += bold(*a.env_) + "\n";
    std::string target;
    if (a.positional_) {
      target = "\\fI" + roff(a.value_name_ ? *a.value_name_ : a.id) + "\\fR";
    } else {
      std::string sw;
      if (a.long_) {
        sw = "--" + *a.long_;
      } else if (a.short_) {
        sw = "-";
        vorn::utf8::append(sw, *a.short_);
      } else {
        sw = a.id;
      }
      target = bold(sw);
    }
    out += "Sets " + target + ".\n";
  }
  if (env_section) {
    if (!env_header) out += ".SH ENVIRONMENT\n";
    roff_section_body(out, env_section->body);
  }

  if (!spec.examples.empty()) {
    out += ".SH EXAMPLES\n";
    for (const Example& ex : spec.examples) {
      if (!trim(ex.description).empty()) {
        out += ".TP\n" + bold(ex.command) + "\n";
        roff_paragraphs_with(out, ex.description, ".IP");
      } else {
        out += ".PP\n" + bold(ex.command) + "\n";
      }
    }
  }

  for (const Section& s : spec.sections) {
    if (&s == env_section) continue;
    out += ".SH " + roff_arg(s.title.empty() ? std::string("NOTES") : vorn::text_case::upper(s.title)) + "\n";
    roff_section_body(out, s.body);
  }

  std::vector<std::string> see;
  // The parent comes first, then the subcommands. The root page has no parent, and a page with
  // neither gets no SEE ALSO.
  if (parent) see.push_back("\\fB" + roff(page_name(*parent)) + "\\fR(" + roff(section) + ")");
  for (const CommandSpec* sub : subs) {
    see.push_back("\\fB" + roff(page_name(std::string(path) + " " + sub->name)) + "\\fR(" + roff(section) + ")");
  }
  if (!see.empty()) out += ".SH \"SEE ALSO\"\n" + join(see, ",\n") + "\n";
  return out;
}

// Makes the root command's page alone; its references to subcommand pages are written all the
// same.
std::string to_man(const CommandSpec& spec, std::string_view section, const std::optional<std::string>& date) {
  return man_page(spec, spec.display_name(), std::nullopt, section, date);
}

vorn::Result<std::vector<std::pair<std::string, std::string>>, std::string> to_man_pages(
    const CommandSpec& spec, std::string_view section, const std::optional<std::string>& date) {
  std::vector<std::pair<std::string, std::string>> pages;
  collect_pages(pages, spec, spec.display_name(), std::nullopt, section, date);
  // Command names and the section end up in file names, so they are checked before being handed
  // out. One bad name refuses the whole set, and the caller gets no partial list.
  for (const auto& page : pages) {
    if (names_other_path(page.first)) {
      return vorn::err("man page file name " + vorn::protocol::quote_literal(page.first) +
                       " holds a path separator or \"..\"");
    }
  }
  return pages;
}

// ---- Markdown

namespace {

// The length of the longest run of backticks in `text` (0 when none).
std::size_t longest_backtick_run(std::string_view text) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

}  // namespace

std::string code_span(std::string_view text) {
  // No code span is empty: two bare backticks would open one that a later
  // span of the same cell closes. They are shown as two backticks instead.
  if (text.empty()) return "\\`\\`";
  // The fence is one backtick longer than any run inside, so nothing in the text can close it:
  // "a`b" becomes "`` a`b ``".
  const std::size_t longest = longest_backtick_run(text);
  const std::string fence(longest + 1, '`');
  const bool all_spaces = std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
  // Padding keeps a backtick at the edge from merging with the fence. Markdown also strips one
  // blank from each end when both ends have one, so " x " needs an extra pair to keep its own.
  const bool pad = longest > 0 || (text.size() >= 2 && text.front() == ' ' && text.back() == ' ' && !all_spaces);
  const std::string space = pad ? " " : "";
  return fence + space + std::string(text) + space + fence;
}

// Leaves Markdown in the text working and escapes only what would open something unintended. The
// first pass finds the backtick runs and pairs them; the second copies the text using those pairs.
std::string prose(std::string_view text) {
  if (text.find_first_of("<`\\") == std::string_view::npos) return std::string(text);
  // The backtick runs (start, length), and for each the next run of the same
  // length: a run opens a code span only when such a run closes it.
  struct Run {
    std::size_t at, length, closer;
  };
  std::vector<Run> runs;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '`') {
      // A backslash hides the next character, so an escaped backtick starts no run. The step may
      // pass the end of the text, which the loop condition allows for.
      i += text[i] == '\\' ? 2 : 1;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && text[i] == '`') ++i;
    runs.push_back({start, i - start, 0});
  }
  // Indexed by run length; the value `runs.size()` means no closing run. Filling from the back
  // gives each run its nearest later partner in one pass: lengths 1, 2, 1 get the closers 2, 3, 3,
  // where 3 is none.
  std::vector<std::size_t> last_of_length(text.size() + 1, runs.size());
  for (std::size_t r = runs.size(); r-- > 0;) {
    runs[r].closer = last_of_length[runs[r].length];
    last_of_length[runs[r].length] = r;
  }
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t next_run = 0;
  for (std::size_t i = 0; i < text.size();) {
    while (next_run < runs.size() && runs[next_run].at < i) ++next_run;
    if (next_run < runs.size() && runs[next_run].at == i) {
      const Run& run = runs[next_run];
      if (run.closer < runs.size()) {
        const std::size_t end = runs[run.closer].at + run.length;
        // The span is copied unchanged, since escapes have no effect inside code, and runs of
        // other lengths within it are stepped over.
        out.append(text.substr(i, end - i));
        next_run = run.closer + 1;
        i = end;
      } else {
        // Unclosed, it shows as it is here, but written into a table cell
        // or a line before a code span it would pair with that span's
        // backticks: each is escaped.
        for (std::size_t k = 0; k < run.length; ++k) out += "\\`";
        ++next_run;
        i += run.length;
      }
      continue;
    }
    const char c = text[i];
    if (c == '\\') {
      // A backslash ending the text would escape what is written after it
      // (the full stop of a table cell): it is doubled.
      out.append(i + 1 < text.size() ? text.substr(i, 2) : std::string_view("\\\\"));
      i += 2;
      continue;
    }
    if (c == '<' && i + 1 < text.size()) {
      const char n = text[i + 1];
      const bool letter = (n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z');
      // Only a "<" that could begin a tag is escaped: "<FILE>" becomes "\<FILE>", while "a < b"
      // stays as it is.
      if (letter || n == '/' || n == '!' || n == '?') out += '\\';
    }
    out += c;
    ++i;
  }
  return out;
}

// Must come after `prose`, which would escape the "<" of the breaks added here. "\r\n" is folded
// first so that a blank line is recognised in either style; the line breaks then left over become
// blanks.
std::string cell(std::string_view text) {
  std::string s(trim(text));
  s = replace_all(s, "|", "\\|");
  s = replace_all(s, "\r\n", "\n");
  s = replace_all(s, "\n\n", "<br><br>");
  std::replace(s.begin(), s.end(), '\n', ' ');
  return s;
}

// Each part is a sentence of its own, so the result can read "Write to a file. Default: `-`." An
// argument with nothing to tell gives an empty text.
std::string arg_description(const ArgSpec& a) {
  std::vector<std::string> parts;
  std::string help = prose(trim(a.long_help ? *a.long_help : a.help));
  if (!help.empty()) {
    if (!ends_sentence(help)) help += ".";
    parts.push_back(std::move(help));
  }
  if (a.default_) parts.push_back("Default: " + code_span(*a.default_) + ".");
  if (a.env_) parts.push_back("Environment: " + code_span(*a.env_) + ".");
  if (a.config_key_) parts.push_back("Config: " + code_span(*a.config_key_) + ".");
  const std::vector<Choice>& choices = choices_of(a);
  if (!choices.empty()) {
    std::vector<std::string> values;
    for (const Choice& c : choices) {
      const std::string_view h = trim(c.help);
      values.push_back(h.empty() ? code_span(c.value) : code_span(c.value) + " (" + prose(h) + ")");
    }
    parts.push_back("Possible values: " + join(values, ", ") + ".");
  }
  return join(parts, " ");
}

namespace {

// A fenced code block of `code` (lines, each ending in "\n"): three backticks,
// or one more than the longest backtick run inside, so that a line of
// backticks in an example does not close the block early.
std::string fenced(std::string_view info, std::string_view code) {
  const std::string fence(std::max<std::size_t>(3, longest_backtick_run(code) + 1), '`');
  return fence + std::string(info) + "\n" + std::string(code) + fence + "\n\n";
}

}  // namespace

// `level` is the depth of the command's own heading; its sections sit one deeper. Both stop at 6,
// the deepest heading Markdown has, so below that point nested commands share a level.
void markdown_command(std::string& out, const CommandSpec& spec, std::string_view path, std::size_t level) {
  const std::string h(std::min<std::size_t>(level, 6), '#');
  const std::string s(std::min<std::size_t>(level + 1, 6), '#');
  out += h + " " + std::string(path) + "\n\n";
  const std::string& description = spec.long_about_ ? *spec.long_about_ : spec.about_;
  for (const std::string& p : paragraphs(description)) out += prose(p) + "\n\n";
  out += s + " Usage\n\n";
  std::string usage;
  for (const std::string& line : spec.usage_lines_as(path)) usage += line + "\n";
  out += fenced("text", usage);
  for (const auto& [heading, args] : spec.groups()) {
    out += s + " " + prose(heading) + "\n\n";
    for (const HeadingNote& n : spec.heading_notes) {
      if (n.heading == heading) {
        out += prose(trim(n.text)) + "\n\n";
        break;
      }
    }
    const bool any_option = std::any_of(args.begin(), args.end(), [](const ArgSpec* a) { return !a->positional_; });
    out += std::string("| ") + (any_option ? "Option" : "Argument") + " | Description |\n| --- | --- |\n";
    for (const ArgSpec* a : args) {
      std::string first;
      if (a->positional_) {
        first = code_span(a->names());
      } else {
        std::vector<std::string> sw = a->switches();
        if (!sw.empty()) {
          // The value is shown once, on the last switch: "-o" and "--output" with "<FILE>" give
          // "`-o`, `--output <FILE>`".
          if (std::optional<std::string> m = a->metavar()) sw.back() += " " + *m;
        }
        std::vector<std::string> spans;
        for (const std::string& x : sw) spans.push_back(code_span(x));
        first = join(spans, ", ");
      }
      out += "| " + cell(first) + " | " + cell(arg_description(*a)) + " |\n";
    }
    out += "\n";
  }
  const std::vector<const CommandSpec*> subs = spec.visible_subcommands();
  if (!subs.empty()) {
    out += s + " " + (spec.subcommand_heading ? prose(*spec.subcommand_heading) : std::string("Commands")) +
           "\n\n| Command | Description |\n| --- | --- |\n";
    for (const CommandSpec* sub : subs) {
      std::string names = code_span(sub->name);
      for (const std::string& alias : sub->aliases) names += ", " + code_span(alias);
      out += "| " + cell(names) + " | " + cell(prose(first_paragraph(sub->about_))) + " |\n";
    }
    out += "\n";
  }
  if (!spec.examples.empty()) {
    out += s + " Examples\n\n";
    for (const Example& ex : spec.examples) {
      const std::string_view d = trim(ex.description);
      if (!d.empty()) out += prose(d) + "\n\n";
      out += fenced("sh", ex.command + "\n");
    }
  }
  for (const Section& sec : spec.sections) {
    // A section without a title adds its text with no heading, where the man page writes NOTES.
    if (!sec.title.empty()) out += s + " " + prose(sec.title) + "\n\n";
    for (const std::string& p : paragraphs(sec.body)) out += prose(p) + "\n\n";
  }
  // Subcommands follow after everything of their parent, so the text of one command is never split
  // by another's.
  for (const CommandSpec* sub : subs) markdown_command(out, *sub, std::string(path) + " " + sub->name, level + 1);
}

// The root starts at heading level 1 under its display name. The blank line left by the last block
// is trimmed so that the text ends in one line feed.
std::string to_markdown(const CommandSpec& spec) {
  std::string out;
  markdown_command(out, spec, spec.display_name(), 1);
  out = std::string(detail::trim_end(out));
  out += "\n";
  return out;
}

std::unique_ptr<vorn::markdown::Markdown> markdown_view(const CommandSpec& spec) {
  // Printed on a terminal: the command's texts with their controls shown, as on its help screen.
  return std::make_unique<vorn::markdown::Markdown>(detail::inert(to_markdown(spec)));
}

}  // namespace vorn_ext::cli_doc::docs
