// Scaling of the engine's paths over untrusted text: each shape is timed at
// 10 KB, 100 KB and 1 MB of input and the growth per 10x is printed. Linear
// paths grow near 10x (n log n a little more); anything near 100x is quadratic.
//
//   cmake -B build-bench -G Ninja -DVORN_BUILD_BENCH=ON && ninja -C build-bench scaling_bench
//   build-bench/scaling_bench [shape...]
//
// It has its own main: no Google Benchmark loop, one timed run per size (the best
// of three below 100 KB). Times are the process's CPU time (user and system, all
// threads), so a machine shared with other work does not bend the growth figures.
//
// The memory column is the peak of the bytes held through operator new during
// the 1 MB run (above what was held when it started), and that peak as a
// multiple of the input: proportional paths stay at a small constant.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "heap_counter.h"
#include "vorn/ansi.h"
#include "vorn/cells.h"
#include "vorn/unicode_graphemes.h"
#include "vorn/console.h"
#include "vorn/json_render.h"
#include "vorn/markdown.h"
#include "vorn/markup.h"
#include "test_support.h"
#include "vorn/svg.h"
#include "vorn/syntax.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/terminal_theme.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn/verbatim.h"
#include "vorn_cli/config.h"
#include "vorn_cli/controls.h"
#include "vorn_cli/parser.h"
#include "vorn_cli/words.h"
#include "vorn_cli/text_diff.h"
#include "vorn_cli/tools.h"
#include "vorn_ext/ansi_explain.h"
#include "vorn_ext/unicode_inspect.h"
#include "vorn_ext/diagnostic/stacktrace.h"
#include "vorn_ext/diagnostic/trace_view.h"
#include "vorn_ext/diff/test_report/junit.h"
#include "vorn_ext/diff/test_report/report.h"

namespace {

using vorn_bench::heap::held;
using vorn_bench::heap::peak;

}  // namespace

namespace {

const vorn::Console& console() {
  static const vorn::Console c = vorn::testing::detached_console(80, vorn::ColorSystem::Truecolor);
  return c;
}

// `unit` repeated to about `bytes` bytes.
std::string repeat(std::string_view unit, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  return out;
}

// About `bytes` bytes of lines of `unit` repeated, each line at most 19,000
// bytes long (under the tokenizer's cap on scanned lines).
std::string long_lines(std::string_view unit, std::size_t bytes) {
  const std::string line = repeat(unit, std::min<std::size_t>(bytes, 19000) - 1) + "\n";
  return repeat(line, bytes);
}

std::size_t json_render(std::string text) {
  vorn::VornResult<vorn::json::Json> json = vorn::json::Json::from_source(std::move(text), vorn::json::JsonOptions());
  if (!json) return 0;
  vorn::SegmentCollector collected;
  json->vorn_render_stream(console(), console().options(), collected);
  return collected.take().size();
}

std::size_t render_text(vorn::Text text) {
  const vorn::TextRenderable r(std::move(text));
  return r.vorn_render(console(), console().options()).size();
}

vorn::Text markup_text(const std::string& markup) {
  vorn::VornResult<vorn::Text> t = vorn::markup::render(markup);
  return t ? std::move(t).value() : vorn::Text(markup);
}

std::size_t markdown(std::string source, std::size_t width = 80) {
  const vorn::markdown::Markdown document(std::move(source));
  return document.vorn_render(console(), console().options().update_width(width)).size();
}

// The Markdown document streamed as the command line writes it: one line held
// at a time.
class CountingSink final : public vorn::SegmentSink {
 public:
  void write(std::span<vorn::Segment> segments) override { count += segments.size(); }
  std::size_t count = 0;
};

std::size_t markdown_streamed(std::string source) {
  const vorn::markdown::Markdown document(std::move(source));
  CountingSink sink;
  document.vorn_render_stream(console(), console().options(), sink);
  return sink.count;
}

// The explanation as the command line shows it: over the compact token list,
// streamed.
std::size_t ansi_explain(const std::string& text) {
  const vorn_ext::ansi_explain::TokenList tokens(text);
  const vorn_ext::ansi_explain::ExplanationView view(tokens);
  CountingSink sink;
  view.vorn_render_stream(console(), console().options(), sink);
  return sink.count;
}

// `vorn diff PATCH` of a git patch of many small files, drawn as the
// command line writes it.
std::size_t patch_diff(std::size_t bytes) {
  std::string patch;
  for (std::size_t i = 0; patch.size() < bytes; ++i) {
    const std::string path = "p" + std::to_string(i % 97) + "/f" + std::to_string(i) + ".py", n = std::to_string(i);
    patch += "diff --git a/" + path + " b/" + path + "\nindex 0000000..1111111 100644\n--- a/" + path + "\n+++ b/" +
             path + "\n@@ -1,2 +1,2 @@\n x = " + n + "\n-y = " + n + "\n+y = " + n + "1\n";
  }
  auto diff = vorn_cli::tools::text_diff(vorn_cli::tools::ToolOptions(), {"p.patch"}, {std::move(patch)},
                                         std::nullopt, true);
  if (!diff) return 0;
  CountingSink sink;
  diff->renderable->vorn_render_stream(console(), console().options(), sink);
  return sink.count;
}

// A JUnit report of failing cases read and its failure report drawn.
std::size_t junit_report(std::size_t bytes) {
  std::string xml = "<testsuites><testsuite name=\"s\">\n";
  for (std::size_t i = 0; xml.size() < bytes; ++i) {
    const std::string n = std::to_string(i);
    xml += "<testcase classname=\"pkg.mod\" name=\"test_" + n + "\" time=\"0.01\"><failure message=\"assert " + n +
           " == 1\">Traceback (most recent call last):\n  File \"t.py\", line 3\nAssertionError</failure></testcase>\n";
  }
  xml += "</testsuite></testsuites>\n";
  auto run = vorn_ext::diff::test_report::junit::parse(xml);
  if (!run) return 0;
  const vorn_ext::diff::test_report::TestReport report(std::move(run).value());
  CountingSink sink;
  report.vorn_render_stream(console(), console().options(), sink);
  return sink.count;
}

// A Python traceback of a deep recursion parsed and drawn.
std::size_t python_trace(std::size_t bytes) {
  std::string text = "Traceback (most recent call last):\n";
  for (std::size_t i = 0; text.size() < bytes; ++i)
    text += "  File \"/srv/app/module_" + std::to_string(i % 37) + ".py\", line " + std::to_string(i % 500 + 1) +
            ", in handler\n    return handler(request, depth + 1)\n";
  text += "RecursionError: maximum recursion depth exceeded\n";
  const std::optional<vorn_ext::diagnostic::StackTrace> trace = vorn_ext::diagnostic::parse(text);
  if (!trace) return 0;
  CountingSink sink;
  vorn_ext::diagnostic::StackTraceView(*trace).vorn_render_stream(console(), console().options(), sink);
  return sink.count;
}

std::string table_rows(std::size_t bytes) {
  std::string out = "| a | b | c |\n|---|---|---|\n";
  for (std::size_t i = 0; out.size() < bytes; ++i)
    out += "| cell " + std::to_string(i) + " | value " + std::to_string(i * 7) + " | text " + std::to_string(i) + " |\n";
  return out;
}

std::size_t highlight(const std::string& code, const char* language) {
  const vorn::syntax::Syntax syntax(code, language);
  return syntax.vorn_render(console(), console().options()).size();
}

// An SVG export of the text cut into lines of 60 bytes, one segment each.
std::size_t svg_export(const std::string& text) {
  std::vector<vorn::Segment> segments;
  for (std::size_t at = 0; at < text.size(); at += 60) {
    segments.emplace_back(text.substr(at, 60));
    segments.push_back(vorn::Segment::line());
  }
  auto svg = vorn::svg::export_svg(segments, vorn::terminal_theme::SVG_EXPORT_THEME, "t", "u", 80);
  return svg ? svg->size() : 0;
}

struct Shape {
  const char* name;
  std::function<std::size_t(std::size_t bytes)> run;
};

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {
      {"cell widths of code points, emoji joined and widened",
       [](std::size_t n) {
         // Four bytes a code point; joiners and selectors take the general way.
         std::u32string t;
         while (t.size() * 4 < n) t += U"\U0001F468\u200D\U0001F469\u200D\u2764\uFE0F\u00E9";
         return vorn::cells::cell_len(std::u32string_view(t));
       }},
      {"ansi unterminated OSC",
       [](std::size_t n) { return vorn::from_ansi("\x1b]8;;" + repeat("x", n)).plain().size(); }},
      {"ansi many ESC ]",
       [](std::size_t n) { return vorn::from_ansi(repeat("\x1b]x", n)).plain().size(); }},
      {"markup unclosed tags", [](std::size_t n) { return render_text(markup_text(repeat("[b]x ", n))); }},
      {"overlapping spans",
       [](std::size_t n) {
         vorn::Text t(repeat("abcdefgh", n));
         const std::size_t len = t.plain().size();
         for (std::size_t at = 0; at < len; at += 8) t.stylize("bold", at, std::min(len, at + len / 2));
         return render_text(std::move(t));
       }},
      {"markup unclosed tags in a table cell",
       [](std::size_t n) {
         vorn::Table table;
         table.add_column_justify("a", vorn::Justify::Left);
         std::vector<vorn::Text> row;
         row.push_back(markup_text(repeat("[b]x ", n)));
         table.add_row_text(std::move(row));
         return table.vorn_render(console(), console().options().update_width(40)).size();
       }},
      {"indent guides",
       [](std::size_t n) {
         const vorn::Text t(repeat("a\n    b\n        c\n            d\n\n", n));
         return t.with_indent_guides(4, "\xe2\x94\x82", vorn::StyleType("dim")).plain().size();
       }},
      {"indent guides, blank run before a deep line",
       [](std::size_t n) {
         const vorn::Text t(std::string(n / 2, '\n') + std::string(n / 2, ' ') + "x");
         return t.with_indent_guides(4, "\xe2\x94\x82", vorn::StyleType("dim")).plain().size();
       }},
      {"indent guides, tab-indented lines",
       [](std::size_t n) {
         const vorn::Text t(repeat("a\n\tb\n\t\tc\n\t\t\td\n\n", n));
         return t.with_indent_guides(4, "\xe2\x94\x82", vorn::StyleType("dim")).plain().size();
       }},
      {"indent guides, styled lines, detected step",
       [](std::size_t n) {
         vorn::Text t(repeat("a\n  b\n    c\n      d\n\n", n));
         const std::size_t len = t.plain().size();
         for (std::size_t at = 0; at + 3 < len; at += 3) t.stylize("bold", at, at + 2);
         return t.with_indent_guides(std::nullopt, "\xe2\x94\x82", vorn::StyleType("dim")).plain().size();
       }},
      {"python code with indent guides",
       [](std::size_t n) {
         vorn::syntax::Syntax syntax(repeat("def f():\n    if x:\n        y = [1,\n            2]\n\n", n), "python");
         syntax.indent_guides = true;
         syntax.line_numbers = true;
         return syntax.vorn_render(console(), console().options()).size();
       }},
      {"python code wrapped over a theme background",
       [](std::size_t n) {
         vorn::syntax::Syntax syntax(repeat("def f(x):\n    return [x, 'a long string that wraps at the width'] * 2\n\n", n),
                                     "python");
         syntax.word_wrap = true;
         return syntax.vorn_render(console(), console().options()).size();
       }},
      // Paths that grew quadratically once: appending spans, converting range
      // offsets, re-parsing cell markup.
      {"join of styled items",
       [](std::size_t n) {
         std::vector<vorn::Text> items(n / 8, vorn::Text::styled("abcdefg", vorn::StyleType("bold")));
         return vorn::Text::styled(" ", vorn::StyleType("dim")).join(items).spans().size();
       }},
      {"from_ansi of coloured lines",
       [](std::size_t n) { return vorn::from_ansi(repeat("\x1b[1;31mred\x1b[0m \x1b[32mgreen\x1b[0m\n", n)).spans().size(); }},
      {"colours kept of listed names",
       [](std::size_t n) {
         const std::string listing = repeat("\x1b[01;34mdocs\x1b[0m \x1b[2Jx\x07 \x1b[1 \x1b]0;t\x07\n", n);
         return vorn::from_ansi(vorn_cli::controls::keep_colors(listing)).spans().size();
       }},
      {"escapes kept of a pager's input",
       [](std::size_t n) {
         const std::string text = repeat("see \x1b]8;;https://x.example\x1b\\link\x1b]8;;\x1b\\ \x1b[2Jx\x07 \x1b]0;t\n", n);
         return vorn::from_ansi(vorn_cli::controls::keep_escapes(text)).spans().size();
       }},
      {"expand_tabs of styled words",
       [](std::size_t n) {
         vorn::Text t(repeat("word\t", n));
         const std::size_t len = t.plain().size();
         for (std::size_t at = 0; at + 4 <= len; at += 5) t.stylize("bold", at, at + 4);
         t.expand_tabs(8);
         return t.spans().size();
       }},
      {"syntax stylized ranges",
       [](std::size_t n) {
         vorn::syntax::Syntax syntax(repeat("x = 1 \xc3\xa9\n", n), "text");
         const auto lines = static_cast<std::int64_t>(n / 9);
         for (std::int64_t line = 1; line <= lines; ++line) {
           vorn::syntax::StylizedRange r;
           r.style = vorn::StyleType("bold");
           r.start = {line, 0};
           r.end = {line, 3};
           r.style_before = line % 2 == 0;
           syntax.stylized_ranges.push_back(r);
         }
         return syntax.vorn_render(console(), console().options()).size();
       }},
      {"table of markup cells",
       [](std::size_t n) {
         vorn::Table table;
         table.add_column_justify("a", vorn::Justify::Left);
         table.add_column_justify("b", vorn::Justify::Right);
         for (std::size_t at = 0; at < n; at += 40) table.add_row({"[bold]name[/bold] one", "[red]12,345[/]"});
         return table.vorn_render(console(), console().options()).size();
       }},
      // Markdown drawn where it is tight: quotes nested deeper than their bars
      // fit, images joined onto shared lines, wide code and tables.
      {"markdown quotes 40 deep at 40 cells",
       [](std::size_t n) { return markdown(repeat(std::string(40, '>') + " deep words\n", n), 40); }},
      {"markdown images on one line", [](std::size_t n) { return markdown(repeat("![a](b.png)", n)); }},
      // HTML blocks read for their visible text: tags, tables, hidden content.
      {"markdown HTML blocks",
       [](std::size_t n) {
         return markdown(repeat("<div><p>a <b>b</b> <img alt=\"c\"></p><script>x</script><table><tr><td>d<td>e</table>"
                                "</div>\n\n", n));
       }},
      {"markdown HTML block, one unclosed tag per line",
       [](std::size_t n) { return markdown("<div>\n" + repeat("a <b c=\"\n", n)); }},
      {"markdown lists 6 deep at 12 cells",
       [](std::size_t n) { return markdown(repeat("- a\n  - b\n    - c\n      - d\n        - e\n          - f\n", n), 12); }},
      // A list nested by indentation as deep as the size allows (each level
      // two spaces deeper): every open item checks the line's indentation.
      {"markdown list nested by indentation",
       [](std::size_t n) {
         std::string doc;
         for (std::size_t depth = 0; doc.size() < n; ++depth) doc += std::string(2 * depth, ' ') + "- item\n";
         return markdown(doc);
       }},
      // A whole line scanned by the test of a plain print (as wide as the line).
      {"plain print test of one long line",
       [](std::size_t n) {
         const std::string line = repeat("one: colon ] and more ", n);
         return static_cast<std::size_t>(vorn::prints_verbatim(line, line.size(), true, true));
       }},
      // The terminal-safe part of mixed text, up to a DEL at its very end.
      {"terminal controls scan of mixed text",
       [](std::size_t n) { return vorn::utf8::terminal_safe_prefix(repeat("word \xc3\xa9t\xc3\xa9\t\xf0\x9f\x98\x80 ", n) + "\x7f"); }},
      {"markdown code block of long lines",
       [](std::size_t n) { return markdown("```\n" + long_lines("x\t", n) + "```\n", 30); }},
      {"markdown unclosed link destinations", [](std::size_t n) { return markdown_streamed(repeat("[a](<", n)); }},
      {"markdown emphasis runs", [](std::size_t n) { return markdown_streamed(repeat("*a **b ", n)); }},
      {"markdown brackets no \"]\" follows", [](std::size_t n) { return markdown_streamed(repeat("[", n)); }},
      {"markdown lists of fifty markers a line",
       [](std::size_t n) { return markdown_streamed(repeat(repeat("- ", 100) + "a\n", n)); }},
      {"markdown table rows", [](std::size_t n) { return markdown_streamed(table_rows(n)); }},
      {"markdown sections",
       [](std::size_t n) {
         return markdown_streamed(repeat("## Title\n\nSome *text* with `code` and a [link](https://e.com).\n\n"
                                         "- one\n- **two**\n\n```python\nx = 1\n```\n\n",
                                         n));
       }},
      {"svg export of lines with controls",
       [](std::size_t n) { return svg_export(repeat("ab\x1b[1mc\x07 d\x00e\xef\xbf\xbe ", n)); }},
      {"svg export of plain lines", [](std::size_t n) { return svg_export(repeat("abcdef ghij ", n)); }},
      {"ansi explain of text lines", [](std::size_t n) { return ansi_explain(repeat("a line of plain text\n", n)); }},
      {"ansi explain of SGR and OSC 8",
       [](std::size_t n) { return ansi_explain(repeat("\x1b[31mred\x1b[0m \x1b]8;;http://e.com/\x1b\\link\x1b]8;;\x1b\\ ", n)); }},
      {"grapheme clusters of flags, ZWJ and marks",
       [](std::size_t n) {
         return vorn::unicode_graphemes::grapheme_count(
             repeat("e\xcc\x81\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9" "a\r\n", n));
       }},
      {"unicode inspector of flags, ZWJ and marks",
       [](std::size_t n) {
         return vorn_ext::unicode_inspect::UnicodeView::from_bytes(
                    repeat("e\xcc\x81\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9" "a\r\n", n))
             .size();
       }},
      {"unicode inspector drawn row by row",
       [](std::size_t n) {
         const auto view = vorn_ext::unicode_inspect::UnicodeView::from_bytes(
             repeat("e\xcc\x81\xf0\x9f\x87\xa9\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9" "ab\xff\x1b\n", n));
         CountingSink sink;
         view.vorn_render_stream(console(), console().options(), sink);
         return sink.count;
       }},
      // One sequence of n / 2 parameters, explained in bounded form.
      {"ansi explain of one SGR of many params",
       [](std::size_t n) { return ansi_explain("\x1b[" + repeat("1;", n) + "1m"); }},
      {"ansi explain of one DECSET of many modes",
       [](std::size_t n) { return ansi_explain("\x1b[?" + repeat("25;", n) + "1h"); }},
      {"markdown table of 6 columns at 4 cells",
       [](std::size_t n) { return markdown("|a|b|c|d|e|f|\n|-|-|-|-|-|-|\n" + repeat("|1|2|3|4|5|6|\n", n), 4); }},
      // Lines as long as the tokenizer scans (up to 19,000 bytes), as many as fit.
      {"python lines of quotes", [](std::size_t n) { return highlight(long_lines("\"", n), "python"); }},
      {"python lines of backslashes", [](std::size_t n) { return highlight(long_lines("'\\", n), "python"); }},
      {"javascript lines of quotes", [](std::size_t n) { return highlight(long_lines("\"'`", n), "javascript"); }},
      {"javascript lines of backslashes",
       [](std::size_t n) { return highlight(long_lines("/\\", n), "javascript"); }},
      {"command words read, layered and parsed",
       [](std::size_t n) {
         std::vector<std::string> words;
         for (std::size_t bytes = 0; bytes < n;)
           for (std::string_view w : {"--title", "t", "--no-color", "--width", "80", "--emoji"}) {
             words.emplace_back(w);
             bytes += w.size() + 1;
           }
         words.emplace_back("x.md");
         const vorn_cli::CommandWords line(words);
         auto split = vorn_cli::config::arguments(line);
         const std::size_t layer = split ? vorn_cli::config::overrides(split->line).size() : 0;
         return layer + vorn_cli::parse_inner(line).cli.worker_args.size();
       }},
      // JSON written straight from its text (no tree), many keys in one
      // object and deep nesting, rendered a piece at a time.
      {"json from source, one object of many keys",
       [](std::size_t n) {
         std::string text = "{";
         for (std::size_t i = 0; text.size() < n; ++i) text += "\"key" + std::to_string(i) + "\": [1.25, \"v\"], ";
         text += "\"end\": null}";
         return json_render(std::move(text));
       }},
      {"vorn diff of a patch of small files", patch_diff},
      {"junit report of failing cases", junit_report},
      {"python trace of a deep recursion", python_trace},
      {"json from source, nested arrays",
       [](std::size_t n) { return json_render("[" + repeat("[[[[[[[[[[\"x\", -0.5e-7]]]]]]]]]], ", n) + "0]"); }},
  };
  return all;
}

double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double seconds(const Shape& shape, std::size_t bytes) {
  const int runs = bytes < 100000 ? 3 : 1;
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const double start = cpu_seconds();
    volatile std::size_t sink = shape.run(bytes);
    (void)sink;
    best = std::min(best, cpu_seconds() - start);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> wanted(argv + 1, argv + argc);
  std::printf("%-38s %10s %10s %10s %9s %9s %10s %8s\n", "shape", "10 KB", "100 KB", "1 MB", "100K/10K", "1M/100K",
              "peak 1 MB", "x input");
  for (const Shape& shape : shapes()) {
    if (!wanted.empty() &&
        std::none_of(wanted.begin(), wanted.end(),
                     [&](std::string_view w) { return std::string_view(shape.name).find(w) != std::string_view::npos; })) {
      continue;
    }
    shape.run(1000);  // load grammars and themes
    const double a = seconds(shape, 10000), b = seconds(shape, 100000);
    const std::size_t before = held.load();
    peak.store(before);
    const double c = seconds(shape, 1000000);
    const double most = static_cast<double>(peak.load() - before);
    std::printf("%-38s %9.4fs %9.4fs %9.4fs %8.1fx %8.1fx %8.1fMB %7.1fx\n", shape.name, a, b, c, b / a, c / b,
                most / 1e6, most / 1e6);
    std::fflush(stdout);
  }
  return 0;
}
