// Scaling of the reStructuredText reader and renderer over hostile and real
// documents, and a side-by-side run against docutils.
//
//   cmake -B build-bench -G Ninja -DVORN_BUILD_BENCH=ON && ninja -C build-bench rst_scaling_bench
//   build-bench/rst_scaling_bench [shape...]      ("docutils" for the comparison only)
//
// Each shape is parsed and rendered (80 cells, truecolor, plain-text console)
// at 1x, 10x and 100x of its base size (10 KB, 100 KB, 1 MB); the growth per 10x
// is printed: near 10x is linear, near 100x would be quadratic. Times are the
// process's CPU time (best of three, one run at 100x) beside the wall time; the
// memory column is the peak of the bytes held through operator new during the
// 100x run, and that peak as a multiple of the input.
//
// The comparison concatenates the reStructuredText sources of Debian's
// docutils-doc (/usr/share/doc/docutils-doc) to about 1 MB and 10 MB (docutils
// is run on the first two sizes; 100x would take it minutes) and parses the
// same text with docutils' null writer in a child python3 that reports its own
// CPU and wall time around the parse (its start-up and import are left out).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "heap_counter.h"
#include "bench_timing.h"
#include "test_support.h"
#include "vorn_ext/rst/nested_tables.h"
#include "vorn/console.h"
#include "vorn_ext/rst/inline_markup.h"
#include "vorn_ext/rst/parse.h"
#include "vorn_ext/rst/render.h"

extern char** environ;

namespace {

using vorn_bench::heap::held;
using vorn_bench::heap::peak;

}  // namespace

namespace {

const vorn::Console& console() {
  static const vorn::Console c = vorn::testing::detached_console(80, vorn::ColorSystem::Truecolor);
  return c;
}

std::string repeat(std::string_view unit, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  return out;
}

// Paragraphs of `unit` repeated, each about 2 KB, blank lines between.
std::string paragraphs(std::string_view unit, std::size_t bytes) {
  const std::string paragraph = repeat(unit, 2000) + "\n\n";
  return repeat(paragraph, bytes);
}

std::string docutils_sources() {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/doc/docutils-doc", error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    if (it->path().extension() == ".txt") files.push_back(it->path());
  std::sort(files.begin(), files.end());
  std::string all;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    all += text.str();
    all += "\n\n";
  }
  return all;
}

const std::string& docutils_text() {
  static const std::string text = docutils_sources();
  return text;
}

// A 1 MB document of docutils' own sources, cut at a line end (without the
// package: a document of every construct written by hand instead).
std::string real_documents(std::size_t bytes) {
  const std::string& base = docutils_text();
  if (base.empty()) {
    return repeat("Title\n=====\n\nText with *emphasis*, ``code`` and a link_.\n\n- item\n- item\n\n"
                  ".. _link: https://example.org/\n\n::\n\n    code\n\n", bytes);
  }
  std::string out;
  while (out.size() < bytes) out += base.substr(0, std::min(base.size(), bytes - out.size()));
  return out.substr(0, out.rfind('\n') + 1);
}

std::string nested_quotes(std::size_t bytes) {
  std::string staircase;
  for (int d = 0; d < 260; ++d) staircase += std::string(static_cast<std::size_t>(d), ' ') + "q\n\n";
  return repeat(staircase + "end\n\n", bytes);
}

// One list nested 210 deep over a body that holds nearly all the bytes: every
// level dedents the body again until the work budget stops the nesting.
std::string deep_list_over_body(std::size_t bytes) {
  std::string out;
  for (int d = 0; d < 210; ++d) out += std::string(static_cast<std::size_t>(2 * d), ' ') + "- x\n\n";
  const std::string line = std::string(420, ' ') + "body text line\n";
  return out + repeat(line, bytes);
}

// Containers inside containers, each holding blocks: a list item over a
// code block and an admonition, which holds a list whose item holds a
// definition over a link, bold text, a table, a doctest block and a nested
// list followed by a paragraph; a footnote and a field over code.
std::string nested_containers(std::size_t bytes) {
  const std::string unit =
      "- Item text::\n\n      code line 1\n      code line 2\n\n"
      "  .. note::\n\n"
      "     * Inner item with `link <https://example.org/>`_\n\n"
      "       term\n"
      "           Definition with **bold** text.\n\n"
      "           =====  =====\n           a      b\n           =====  =====\n\n"
      "           >>> x = 1\n           >>> y = 2\n\n"
      "           #. first\n           #. second\n\n"
      "           After the list.\n\n"
      ":field:\n    Run::\n\n        make\n        make install\n\n"
      ".. [#] Note with code::\n\n       x = 1\n       y = 2\n\n";
  return repeat(unit, bytes);
}

// Grid tables 22 deep, each the one cell of the one around it, and field
// lists 14 deep: each level draws what it holds to measure it and again to
// show it (the measuring has a budget of cells per document).
std::string nested_grid_tables(std::size_t bytes) {
  return repeat(vorn_ext::rst::testing::nested_grid_table(22) + "\n", bytes);
}

std::string nested_field_lists(std::size_t bytes) {
  std::string fields;
  for (std::size_t d = 0; d < 14; ++d) fields += std::string(2 * d, ' ') + ":f" + std::to_string(d) + ": v\n\n";
  return repeat(fields + "end\n\n", bytes);
}

// A staircase of list items 24 deep, each over a code block: deeper than
// bodies are drawn as blocks, so the deepest fall back to text.
std::string nested_items(std::size_t bytes) {
  std::string staircase;
  for (std::size_t d = 0; d < 24; ++d)
    staircase += std::string(2 * d, ' ') + "- item " + std::to_string(d) + "::\n\n" + std::string(2 * d + 6, ' ') +
                 "code " + std::to_string(d) + "\n\n";
  return repeat(staircase + "end\n\n", bytes);
}

std::string grid_table(std::size_t bytes) {
  std::string out = "+--------+--------+--------+\n";
  const std::string row = "| cell a | cell b | cell c |\n+--------+--------+--------+\n";
  return out + repeat(row, bytes);
}

std::string wide_grid_table(std::size_t bytes) {
  const std::size_t columns = std::max<std::size_t>(2, bytes / 20000);
  std::string border = "+", row = "|";
  for (std::size_t c = 0; c < columns; ++c) {
    border += "---+";
    row += " x |";
  }
  return border + "\n" + repeat(row + "\n" + border + "\n", bytes);
}

std::string simple_table(std::size_t bytes) {
  return "=====  =====\n" + repeat("a      b\n", bytes) + "=====  =====\n";
}

std::string csv_table(std::size_t bytes) {
  return ".. csv-table:: Pairs\n   :header: \"Key\", \"Value\"\n\n" + repeat("   k1, \"v, \"\"1\"\"\"\n", bytes);
}

std::string list_table(std::size_t bytes) {
  return ".. list-table:: Rows\n   :header-rows: 1\n\n" + repeat("   * - a *b*\n     - c\n", bytes);
}

// Directives no block stands for, each shown with its content.
std::string unknown_directives(std::size_t bytes) {
  return repeat(".. function:: f(x)\n\n   Does *f* to x.\n\n   .. note:: Mind it.\n\n", bytes);
}

// Substitutions that expand into others, used everywhere: the expansion
// stays within a multiple of the document.
std::string substitutions(std::size_t bytes) {
  std::string defs;
  for (char c = 'a'; c < 'j'; ++c)
    defs += std::string(".. |") + c + "| replace:: |" + char(c + 1) + "| |" + char(c + 1) + "| |" + char(c + 1) + "|\n";
  defs += ".. |j| replace:: word\n\n";
  return defs + paragraphs("|a| ", bytes);
}

// Simple tables never closed, each after a blank line: every start looks
// ahead to the end of the document.
std::string unclosed_simple_tables(std::size_t bytes) { return repeat("===  ===\nx\n\n", bytes) + "y\n"; }

// A simple table of many columns, a few rows: only the columns the width
// can show are laid out.
std::string wide_simple_table(std::size_t bytes) {
  const std::size_t columns = std::max<std::size_t>(2, bytes / 12);
  std::string border, row;
  for (std::size_t c = 0; c < columns; ++c) {
    border += c ? " =" : "=";
    row += c ? " x" : "x";
  }
  return border + "\n" + row + "\n" + border + "\n" + row + "\n" + row + "\n" + border + "\n";
}

// Sphinx's roles, references resolved in any order, anonymous ones taking
// their targets in turn.
std::string sphinx_roles_and_links(std::size_t bytes) {
  return repeat(":func:`~a.b.c` :ref:`title <x>` :menuselection:`A --> B` `one`__ two_ and `Docs <https://d/>`_\n\n"
                "__ https://a/\n\n.. _two: three_\n.. _three: https://t/\n\n", bytes);
}

// A chain of indirect targets, each naming the next.
std::string target_chain(std::size_t bytes) {
  std::string out = "start a0_\n\n";
  for (std::size_t k = 0; out.size() < bytes; ++k)
    out += ".. _a" + std::to_string(k) + ": a" + std::to_string(k + 1) + "_\n";
  return out + ".. _end: https://e/\n";
}

// Directives whose arguments and options are read as inline markup, and
// ".. only::" expressions nested deep.
std::string sphinx_directives(std::size_t bytes) {
  return repeat(".. versionchanged:: 6.1 ``x`` is *new*\n\n   More.\n\n.. confval:: n\n   :type: ``str``\n   :default: 1\n\n"
                ".. only:: " + repeat("(not ", 200) + "html" + repeat(")", 200) + "\n\n   Body.\n\n.. toctree::\n\n   A <a>\n\n", bytes);
}

// Tables of contents: many of one entry, and one of many entries.
std::string toctrees(std::size_t bytes) { return repeat(".. toctree::\n\n  a\n", bytes); }
std::string long_toctree(std::size_t bytes) { return ".. toctree::\n   :maxdepth: 2\n\n" + repeat("   a\n", bytes); }

struct Shape {
  const char* name;
  std::function<std::string(std::size_t)> make;
};

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {
      {"unclosed *", [](std::size_t n) { return paragraphs("*a ", n); }},
      {"unclosed **", [](std::size_t n) { return paragraphs("**a ", n); }},
      {"unclosed ``", [](std::size_t n) { return paragraphs("``a ", n); }},
      {"unclosed `", [](std::size_t n) { return paragraphs("`a ", n); }},
      {"unclosed |", [](std::size_t n) { return paragraphs("|a ", n); }},
      {"unclosed _`", [](std::size_t n) { return paragraphs("_`a ", n); }},
      {"unclosed [", [](std::size_t n) { return paragraphs("[a ", n); }},
      {"unclosed :role:`", [](std::size_t n) { return paragraphs(":r:`a ", n); }},
      {"name runs a-a-a", [](std::size_t n) { return paragraphs("a-", n); }},
      {"URI runs http:((", [](std::size_t n) { return paragraphs("http:((", n); }},
      {"mail runs x@", [](std::size_t n) { return paragraphs("x@", n); }},
      {"one long paragraph of *", [](std::size_t n) { return repeat("*a ", n); }},
      {"nested quotes 260 deep", nested_quotes},
      {"deep list over a body", deep_list_over_body},
      {"containers in containers", nested_containers},
      {"list items 24 deep over code", nested_items},
      {"grid tables 22 deep", nested_grid_tables},
      {"field lists 14 deep", nested_field_lists},
      {"grid table, many rows", grid_table},
      {"grid table, wide", wide_grid_table},
      {"simple table, many rows", simple_table},
      {"simple table, many columns", wide_simple_table},
      {"Sphinx roles and links", sphinx_roles_and_links},
      {"chained targets", target_chain},
      {"Sphinx directives", sphinx_directives},
      {"unclosed simple tables", unclosed_simple_tables},
      {"csv-table, many rows", csv_table},
      {"list-table, many rows", list_table},
      {"toctrees, many", toctrees},
      {"toctree, many entries", long_toctree},
      {"unknown directives", unknown_directives},
      {"nested substitutions", substitutions},
      {"docutils-doc sources", real_documents},
  };
  return all;
}

using vorn_bench::best_of;
using vorn_bench::clock_of;
using vorn_bench::Timing;

std::size_t parse_and_render(const std::string& text) {
  const vorn_ext::rst::render::RestructuredText document(text);
  return document.vorn_render(console(), console().options()).size();
}

void scaling(const std::vector<std::string_view>& wanted) {
  std::printf("%-28s %21s %21s %21s %8s %8s %10s\n", "shape (cpu / wall)", "1x (10 KB)", "10x (100 KB)",
              "100x (1 MB)", "10x/1x", "100x/10x", "peak mem");
  for (const Shape& shape : shapes()) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), shape.name) == wanted.end()) continue;
    Timing t[3];
    const std::size_t sizes[3] = {10000, 100000, 1000000};
    std::size_t peak_bytes = 0;
    std::size_t input = 0;
    for (int k = 0; k < 3; ++k) {
      const std::string text = shape.make(sizes[k]);
      if (k == 2) {
        input = text.size();
        peak.store(held.load());
      }
      const std::size_t base = held.load();
      t[k] = best_of(k == 2 ? 1 : 3, [&] { return parse_and_render(text); });
      if (k == 2) peak_bytes = peak.load() - base;
    }
    std::printf("%-28s %9.4fs/%9.4fs %9.4fs/%9.4fs %9.4fs/%9.4fs %7.1fx %7.1fx %6.1f MB %4.0fx\n", shape.name,
                t[0].cpu, t[0].wall, t[1].cpu, t[1].wall, t[2].cpu, t[2].wall, t[1].cpu / t[0].cpu,
                t[2].cpu / t[1].cpu, static_cast<double>(peak_bytes) / 1e6,
                static_cast<double>(peak_bytes) / static_cast<double>(std::max<std::size_t>(input, 1)));
  }
}

// docutils' parse of `path` in a child python3: its CPU and wall seconds
// around the parse, as it reports them; false when it cannot be run.
bool docutils_parse(const std::string& path, double& cpu, double& wall) {
  const std::string script =
      "import sys, time\n"
      "import docutils.core\n"
      "text = open(sys.argv[1], encoding='utf-8', errors='replace').read()\n"
      "c, w = time.process_time(), time.perf_counter()\n"
      "docutils.core.publish_string(text, writer_name='null', settings_overrides={'report_level': 5, "
      "'halt_level': 5, 'file_insertion_enabled': False, 'raw_enabled': True})\n"
      "print(time.process_time() - c, time.perf_counter() - w)\n";
  const std::string out_path = path + ".out";
  const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int null_fd = ::open("/dev/null", O_WRONLY);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, null_fd, 2);
  char* argv[] = {const_cast<char*>("python3"), const_cast<char*>("-c"), const_cast<char*>(script.c_str()),
                  const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  const bool spawned = posix_spawnp(&pid, "/usr/bin/python3", &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_fd);
  ::close(null_fd);
  int status = 0;
  if (spawned) waitpid(pid, &status, 0);
  std::ifstream in(out_path);
  const bool ok = spawned && WIFEXITED(status) && WEXITSTATUS(status) == 0 && (in >> cpu >> wall);
  ::unlink(out_path.c_str());
  return ok;
}

void against_docutils() {
  if (docutils_text().empty()) {
    std::printf("docutils: /usr/share/doc/docutils-doc not installed; no comparison\n");
    return;
  }
  std::printf("\nparse of concatenated docutils-doc sources, side by side (cpu / wall)\n");
  std::printf("%-8s %23s %23s %23s %12s\n", "size", "ours: parse", "ours: parse+render", "docutils: parse",
              "cpu ratio");
  const std::size_t sizes[3] = {1000000, 10000000, 100000000};
  for (int k = 0; k < 2; ++k) {
    const std::string text = real_documents(sizes[k]);
    const Timing parse = best_of(k == 0 ? 3 : 1, [&] { return vorn_ext::rst::parse::parse(text).size(); });
    const Timing both = best_of(1, [&] { return parse_and_render(text); });
    const std::string path = "/tmp/vorn_rst_bench_" + std::to_string(::getpid()) + ".rst";
    std::ofstream(path, std::ios::binary) << text;
    double cpu = 0, wall = 0;
    const bool ran = docutils_parse(path, cpu, wall);
    ::unlink(path.c_str());
    if (!ran) {
      std::printf("%-8s %10.3fs/%10.3fs %10.3fs/%10.3fs %23s\n", k == 0 ? "1 MB" : "10 MB", parse.cpu, parse.wall,
                  both.cpu, both.wall, "(docutils not runnable)");
      continue;
    }
    std::printf("%-8s %10.3fs/%10.3fs %10.3fs/%10.3fs %10.3fs/%10.3fs %11.1fx\n", k == 0 ? "1 MB" : "10 MB",
                parse.cpu, parse.wall, both.cpu, both.wall, cpu, wall, cpu / parse.cpu);
  }
}

struct Counts {
  std::size_t titles = 0, literals = 0, doctests = 0, items = 0, footnotes = 0;
};

void count(const std::vector<vorn_ext::rst::parse::Block>& blocks, Counts& c) {
  using K = vorn_ext::rst::parse::Block::Kind;
  for (const auto& b : blocks) {
    if (b.kind == K::Title) ++c.titles;
    if (b.kind == K::LiteralBlock) ++c.literals;
    if (b.kind == K::DoctestBlock) ++c.doctests;
    if (b.kind == K::Footnote) ++c.footnotes;
    if (b.kind == K::BulletList || b.kind == K::EnumeratedList) c.items += b.items().size();
    for (const auto& item : b.items()) count(item, c);
    for (const auto& d : b.definitions()) count(d.definition, c);
    for (const auto& f : b.fields()) count(f.body, c);
    for (const auto& o : b.options()) count(o.description, c);
    count(b.children(), c);
  }
}

// `counts FILE...`: one line per file of the blocks bench/rst_compare.py
// compares with docutils.
int print_counts(int argc, char** argv) {
  for (int k = 2; k < argc; ++k) {
    std::ifstream in(argv[k], std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    Counts c;
    count(vorn_ext::rst::parse::parse(text.str()), c);
    std::printf("%s\t%zu\t%zu\t%zu\t%zu\t%zu\n", argv[k], c.titles, c.literals, c.doctests, c.items, c.footnotes);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc >= 2 && std::string_view(argv[1]) == "counts") return print_counts(argc, argv);
  std::vector<std::string_view> wanted(argv + 1, argv + argc);
  const bool only_docutils = wanted.size() == 1 && wanted[0] == "docutils";
  (void)parse_and_render("warm *up* ``x``\n\n- a\n");
  if (!only_docutils) scaling(wanted);
  if (wanted.empty() || only_docutils) against_docutils();
  return 0;
}
