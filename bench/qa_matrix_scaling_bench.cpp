// Scaling of the capability matrix check: 10, 100 and 1000 fixtures (a table,
// a styled and linked text, a panel) under the sixteen standard profiles, at
// width 80, without and with an approval store (a scratch directory: the
// first run writes the pending files, the timed runs compare against the
// approved ones). Then the render lint of a text holding 1x, 10x and 100x
// links and markers (each distinct URL is checked once), the reading of
// escaped approval files and the markup lint at 10 KB, 100 KB and 1 MB, and
// the conformance checks of the built-in code highlighter with their own
// ten-times scaling check. The growth per 10x is printed beside each step:
// near 10x is linear. CPU time is shown beside wall time.
//
//   cmake -B build -G Ninja -DVORN_BUILD_BENCH=ON && ninja -C build qa_matrix_scaling_bench
//   build/qa_matrix_scaling_bench
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "vorn/panel.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/syntax/grammar_adapter.h"
#include "vorn_ext/qa/conformance.h"
#include "vorn_ext/qa/lint.h"
#include "vorn_ext/qa/matrix.h"
#include "vorn_ext/qa/screenshot.h"

namespace {

namespace qa = vorn_ext::qa;

using vorn_bench::best_of;
using vorn_bench::clock_of;
using vorn_bench::Timing;

std::shared_ptr<const vorn::Renderable> make_fixture(std::size_t i) {
  switch (i % 3) {
    case 0: {
      auto t = std::make_shared<vorn::Table>();
      t->add_column_justify("name", vorn::Justify::Left);
      t->add_column_justify("value", vorn::Justify::Right);
      for (int r = 0; r < 4; ++r) {
        t->add_row_text({vorn::Text("row " + std::to_string(r)), vorn::Text(std::to_string(i * r))});
      }
      return t;
    }
    case 1: {
      vorn::Text text("status ");
      text.append("ok", vorn::StyleType("bold green"));
      text.append(" see ");
      text.append("docs", vorn::StyleType("link https://example.org/" + std::to_string(i)));
      text.append(" café ✓");
      return std::make_shared<vorn::TextRenderable>(std::move(text));
    }
    default:
      return std::make_shared<vorn::Panel>(vorn::Panel::fit(
          std::make_unique<vorn::TextRenderable>(vorn::Text("panel " + std::to_string(i)))));
  }
}

std::vector<qa::matrix::Fixture> fixtures(std::size_t n) {
  std::vector<qa::matrix::Fixture> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back({"f" + std::to_string(i), [i] { return make_fixture(i); }});
  }
  return out;
}

void series(const char* name, const std::vector<std::size_t>& sizes, const char* unit,
            const std::function<std::function<void()>(std::size_t)>& prepare) {
  std::printf("%-28s", name);
  double previous = 0;
  for (const std::size_t n : sizes) {
    const std::function<void()> work = prepare(n);
    const Timing t = best_of(n >= 1000 ? 5 : 3, work);
    std::printf("  %5zu %s %9.1f ms cpu %9.1f ms wall", n, unit, t.cpu * 1e3, t.wall * 1e3);
    if (previous > 0) std::printf(" (x%.1f)", t.cpu / previous);
    previous = t.cpu;
  }
  std::printf("\n");
}

}  // namespace

int main() {
  const std::vector<qa::matrix::CapabilityProfile> profiles =
      qa::matrix::CapabilityProfile::standard();
  series("matrix, 16 profiles", {10, 100, 1000}, "fixtures", [&](std::size_t n) {
    return [&profiles, all = fixtures(n)] {
      const qa::matrix::MatrixReport r = qa::matrix::regression(all, profiles, 80);
      if (r.cells.size() != all.size() * profiles.size()) std::abort();
    };
  });

  const std::filesystem::path store =
      std::filesystem::temp_directory_path() / "vorn_qa_matrix_scaling_bench";
  series("matrix with approvals", {10, 100, 1000}, "fixtures", [&](std::size_t n) {
    std::filesystem::remove_all(store);
    std::vector<qa::matrix::Fixture> all = fixtures(n);
    const qa::screenshot::Approvals approve{store, true};
    if (!qa::matrix::run(all, profiles, 80, &approve).ok()) std::abort();
    return [&profiles, &store, all = std::move(all)] {
      const qa::screenshot::Approvals check{store, false};
      auto r = qa::matrix::run(all, profiles, 80, &check);
      if (!r.ok() || !r->approvals || !r->approvals->mismatched.empty() ||
          !r->approvals->missing.empty()) {
        std::abort();
      }
    };
  });
  std::filesystem::remove_all(store);

  const qa::lint::LintOptions options;
  series("lint, links and markers", {100, 1000, 10000}, "runs", [&](std::size_t n) {
    auto text = std::make_shared<vorn::Text>();
    for (std::size_t i = 0; i < n; ++i) {
      text->append(i % 2 ? "✓ pass " : "✓ fail ", vorn::StyleType(i % 2 ? "green" : "red"));
      text->append("doc", vorn::StyleType("link https://example.org/" + std::to_string(i % 50)));
      text->append(" ");
    }
    return [text, &options] {
      const vorn::TextRenderable r(*text);
      (void)qa::lint::lint(r, options);
    };
  });

  // Approval files as read back, and markup as linted: 10 KB, 100 KB, 1 MB.
  series("approval file decode", {10'000, 100'000, 1'000'000}, "bytes", [](std::size_t n) {
    std::string contents;
    while (contents.size() < n) contents += "\\e[1;31mred\\e[0m \\x09tab \\\\ \\xzz\r\n";
    return [contents] {
      (void)qa::screenshot::decode(qa::screenshot::Encoding::Escaped, contents);
    };
  });
  series("markup lint", {10'000, 100'000, 1'000'000}, "bytes", [&](std::size_t n) {
    std::string markup;
    while (markup.size() < n) {
      markup += "[bold]ok[/] [link=https://example.org/x]doc[/] [blink]b[/] [bld]x[/bld] ";
    }
    return [markup, &options] { (void)qa::lint::lint_markup(markup, options.theme); };
  });

  // The conformance checks of the built-in grammar highlighter, scaling
  // included (1,000 against 10,000 lines, each the shortest of three).
  {
    const Timing t = best_of(1, [] {
      auto r = qa::conformance::check_with(vorn::syntax::GrammarHighlighter::shared(), false, true);
      std::printf("grammar highlighter conformance: %s\n",
                  r.ok() ? "passes" : r.error().message().c_str());
    });
    std::printf("%-28s  %9.1f ms cpu %9.1f ms wall\n", "conformance, with scaling", t.cpu * 1e3,
                t.wall * 1e3);
  }
  return 0;
}
