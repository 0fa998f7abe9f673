// The check functions over the QA engines: highlighter_conformance,
// qa_screenshot, qa_stress, qa_lint, qa_explain, qa_profile, qa_fuzz,
// qa_matrix and qa_bench.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "pyvorn_native/code/syntax.h"
#include "pyvorn_native/ext/qa/functions.h"
#include "pyvorn_native/ext/qa/shared.h"
#include "pyvorn_native/ext/terminal/target.h"
#include "vorn_ext/capabilities.h"

namespace pyvorn_native::ext::qa {

using py::Borrowed;
using py::Ref;

namespace {

py::Error noted(py::Error e, const char* name) {
  e.while_processing(name);
  return e;
}

// None (or absent) gives none; else every item of the sequence read as T.
template <typename T>
py::Result<std::optional<std::vector<T>>> list_arg(Borrowed obj, const char* name) {
  if (!obj || obj.is_none()) return std::optional<std::vector<T>>();
  if (PyUnicode_Check(obj.get()) || PyBytes_Check(obj.get()))
    return py::err(noted(py::not_an_instance(obj, "sequence"), name));
  std::vector<T> out;
  py::Result<py::Unit> r = py::for_each(obj, [&](Borrowed item) -> py::Result<py::Unit> {
    py::Result<T> v = py::from_python<T>(item);
    if (!v) return py::err(std::move(v).error());
    out.push_back(std::move(*v));
    return py::Unit{};
  });
  if (!r) return py::err(noted(std::move(r).error(), name));
  return std::optional<std::vector<T>>(std::move(out));
}

// The colour depths of a list of names, each read by `depth`.
py::Result<std::optional<std::vector<vorn_ext::capabilities::ColorDepth>>> depth_list(Borrowed obj) {
  py::Result<std::optional<std::vector<std::string>>> names = list_arg<std::string>(obj, "color");
  if (!names) return py::err(std::move(names).error());
  if (!*names) return std::optional<std::vector<vorn_ext::capabilities::ColorDepth>>();
  std::vector<vorn_ext::capabilities::ColorDepth> out;
  for (const std::string& name : **names) {
    py::Result<vorn_ext::capabilities::ColorDepth> d = depth(name);
    if (!d) return py::err(std::move(d).error());
    out.push_back(*d);
  }
  return std::optional<std::vector<vorn_ext::capabilities::ColorDepth>>(std::move(out));
}

// ---- highlighter conformance

py::Result<py::Unit> highlighter_conformance(Borrowed highlighter, bool all_themes, bool scaling) {
  (void)all_themes;
  (void)scaling;
  if (!highlighter || highlighter.is_none()) return py::err(py::value_error("a code highlighter is required"));
  auto resolved = code::syntax::code_highlighter_value(highlighter);
  if (!resolved) return py::err(std::move(resolved).error());
  return py::err(lacking("qa-conformance"));
}

// ---- screenshots

py::Result<Ref> qa_screenshot(std::string_view name, Borrowed obj, Borrowed widths, Borrowed color, Borrowed unicode,
                              bool hyperlinks, std::optional<std::size_t> height, Borrowed approvals,
                              std::optional<bool> approve) {
  (void)name, (void)obj, (void)hyperlinks, (void)height, (void)approvals, (void)approve;
  auto w = list_arg<std::size_t>(widths, "widths");
  if (!w) return py::err(std::move(w).error());
  auto c = depth_list(color);
  if (!c) return py::err(std::move(c).error());
  auto u = list_arg<bool>(unicode, "unicode");
  if (!u) return py::err(std::move(u).error());
  return py::err(lacking("qa-screenshots"));
}

// ---- stress

py::Result<Ref> qa_stress(Borrowed obj, Borrowed widths, Borrowed heights, bool unicode, std::size_t line_tolerance,
                          bool strict_minimum) {
  (void)obj, (void)unicode, (void)line_tolerance, (void)strict_minimum;
  auto w = list_arg<std::size_t>(widths, "widths");
  if (!w) return py::err(std::move(w).error());
  auto h = list_arg<std::size_t>(heights, "heights");
  if (!h) return py::err(std::move(h).error());
  return py::err(lacking("qa-stress"));
}

// ---- lint

py::Result<Ref> qa_lint(Borrowed obj, Borrowed widths, std::string_view color, bool unicode, bool hyperlinks,
                        bool layout) {
  (void)obj, (void)unicode, (void)hyperlinks, (void)layout;
  py::Result<vorn_ext::capabilities::ColorDepth> d = depth(color);
  if (!d) return py::err(std::move(d).error());
  auto w = list_arg<std::size_t>(widths, "widths");
  if (!w) return py::err(std::move(w).error());
  return py::err(lacking("qa-lint"));
}

// ---- explain

py::Result<Ref> qa_explain(Borrowed obj, Borrowed target, std::size_t width) {
  (void)obj, (void)width;
  if (target && !target.is_none() && !terminal::as_render_target(target))
    return py::err(noted(py::not_an_instance(target, "RenderTarget"), "target"));
  return py::err(lacking("qa-explain"));
}

// ---- profile

py::Result<Ref> qa_profile(Borrowed obj, std::size_t width, std::size_t iterations, std::size_t warmup,
                           Borrowed frame) {
  (void)obj, (void)width, (void)iterations, (void)warmup, (void)frame;
  return py::err(lacking("qa-profile"));
}

// ---- fuzz

py::Result<Ref> qa_fuzz(uint64_t seed, uint64_t cases) {
  (void)seed, (void)cases;
  return py::err(lacking("qa-fuzz"));
}

// ---- matrix

py::Result<Ref> qa_matrix(Borrowed fixtures, Borrowed profiles, std::size_t width) {
  (void)width;
  if (!PyDict_Check(fixtures.get())) return py::err(noted(py::not_an_instance(fixtures, "dict"), "fixtures"));
  auto p = list_arg<std::string>(profiles, "profiles");
  if (!p) return py::err(std::move(p).error());
  return py::err(lacking("qa-matrix"));
}

// ---- bench

py::Result<Ref> qa_bench(std::string_view name, Borrowed obj, std::size_t width, double warmup, double target_time,
                         std::size_t min_samples, std::size_t max_samples) {
  (void)name, (void)obj, (void)width, (void)warmup, (void)target_time, (void)min_samples, (void)max_samples;
  return py::err(lacking("qa-bench"));
}

}  // namespace

const py::Functions& check_functions() {
  static const py::Functions fns{{
      py::function<&highlighter_conformance>(
          "highlighter_conformance", "highlighter_conformance(highlighter, *, all_themes=False, scaling=True)",
          "`highlighter_conformance(highlighter, *, all_themes=False, scaling=True)`:\nvorn-ext's code-highlighter "
          "conformance checks (a name, a plugin handle\nor a Python code highlighter). Raises `AssertionError` listing "
          "every\nfailure."),
      py::function<&qa_screenshot>(
          "qa_screenshot",
          "qa_screenshot(name, renderable, *, widths=None, color=None, unicode=None, hyperlinks=False, height=None, "
          "approvals=None, approve=None)",
          "`screenshot(name, renderable, *, widths=(40, 80, 120),\ncolor=(\"truecolor\", \"none\"), unicode=(True, "
          "False), hyperlinks=False, height=None,\napprovals=None, approve=None)`: render every configuration. Returns "
          "the\nshots (`key`, `name`, `width`, `color`, `unicode`, `text`, `contents`);\nwith an `approvals` "
          "directory, checks them against the approved files\n(writing `.new` files, or approving with `approve=True` "
          "or\n`VORN_APPROVE=1`) and raises `AssertionError` on a difference."),
      py::function<&qa_stress>(
          "qa_stress",
          "qa_stress(renderable, *, widths=None, heights=None, unicode=True, line_tolerance=1, strict_minimum=False)",
          "`stress(renderable, *, widths=None, heights=None, unicode=True,\nline_tolerance=1, strict_minimum=False)`: "
          "render at many sizes and report\noverflow, clipping, unstable wrapping, panics and measure mismatches."),
      py::function<&qa_lint>(
          "qa_lint", "qa_lint(renderable, *, widths=None, color=\"16\", unicode=True, hyperlinks=False, layout=True)",
          "`lint(renderable, *, widths=(20, 40, 80), color=\"16\", unicode=True,\nhyperlinks=False, layout=True)`: "
          "render and markup lints. A `str` is\nlinted as console markup."),
      py::function<&qa_explain>(
          "qa_explain", "qa_explain(renderable, target=None, *, width=80)",
          "`explain(renderable, target=None, *, width=80)`: why the output looks the\nway it does on `target` "
          "(wrapping, truncation, colour downgrades,\nfidelity, unicode fallback)."),
      py::function<&qa_profile>(
          "qa_profile", "qa_profile(renderable, *, width=80, iterations=20, warmup=2, frame=None)",
          "`profile(renderable, *, width=80, iterations=20, warmup=2, frame=None)`:\nthe measure and render timings, "
          "the output size and, with `frame` as a\n`(width, height)` pair, the cost of one frame."),
      py::function<&qa_fuzz>(
          "qa_fuzz", "qa_fuzz(seed=0, cases=100)",
          "`fuzz(seed=0, cases=100)`: render seeded random text, tables, columns and\ntrees and check that none "
          "panics, overflows, renders differently twice\nor breaks its measurement. Failures carry a minimised "
          "reproduction."),
      py::function<&qa_matrix>(
          "qa_matrix", "qa_matrix(fixtures, *, profiles=None, width=80)",
          "`matrix(fixtures, *, profiles=None, width=80)`: render each fixture (a\n`{name: renderable or "
          "zero-argument callable}` dict) under capability\nprofiles (names; default all the standard ones) and check "
          "the structure\n(no colour codes where there is no colour, no links where there are\nnone, ASCII where "
          "there is no unicode)."),
      py::function<&qa_bench>(
          "qa_bench",
          "qa_bench(name, renderable, *, width=80, warmup=0.1, target_time=1.0, min_samples=10, max_samples=10000)",
          "`bench(name, renderable, *, width=80, warmup=0.1, target_time=1.0,\nmin_samples=10, max_samples=10000)`: "
          "time rendering (segments and ANSI\nencoding). Returns the measurement (nanoseconds per render)."),
  }};
  return fns;
}

}  // namespace pyvorn_native::ext::qa
