// Console.log: objects printed as a row with the time and the caller's file
// and line, optionally with the caller's local variables.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pyvorn_native/code/traceback/traceback.h"
#include "pyvorn_native/console/print.h"
#include "pyvorn_native/convert.h"
#include "pyvorn_native/style/convert.h"
#include "pyvorn_native/text/text.h"
#include "vorn/styled.h"
#include "vorn/text_render.h"
#include "vorn_ext/sanitize.h"
#include "vorn/log_render.h"
#include "vorn/table.h"

namespace pyvorn_native::console {

namespace {

// What a log row needs to know of its call site. `path` is the short name to show, `link_path` is
// the full path and stays unset for names such as "<stdin>", and `frame` is kept so that log can
// read the local variables later.
struct Caller {
  std::string path;
  uint32_t line = 0;
  std::optional<std::string> link_path;
  py::Ref frame;
};

// Finds the calling frame through sys._getframe and reads file and line from it. An offset deeper
// than the stack comes back as the error _getframe raises.
py::Result<Caller> find_caller(uint64_t stack_offset) {
  auto sys = py::held_module<"sys">();
  if (!sys) return py::err(std::move(sys).error());
  // Offsets count from 1 and frame depths from 0: 1 gives depth 0 and 3 gives depth 2. An offset
  // of 0 is treated like 1, which also keeps the unsigned subtraction from wrapping.
  long long depth = stack_offset == 0 ? 0 : static_cast<long long>(stack_offset - 1);
  auto frame = py::checked(PyObject_CallMethod(sys->get(), "_getframe", "L", depth));
  if (!frame) return py::err(std::move(frame).error());
  auto code = py::getattr(*frame, "f_code");
  if (!code) return py::err(std::move(code).error());
  auto fname = py::getattr(*code, "co_filename");
  if (!fname) return py::err(std::move(fname).error());
  // A file name may hold any character (undecodable bytes as surrogates).
  auto file_name = py::utf8_escaping_surrogates(*fname);
  if (!file_name) return py::err(std::move(file_name).error());
  auto lineno = py::getattr(*frame, "f_lineno");
  if (!lineno) return py::err(std::move(lineno).error());
  auto line = py::from_python<uint32_t>(*lineno);
  if (!line) return py::err(std::move(line).error());
  auto os = py::held_module<"os">();
  if (!os) return py::err(std::move(os).error());
  auto sep_obj = py::getattr(*os, "sep");
  if (!sep_obj) return py::err(std::move(sep_obj).error());
  auto sep = py::from_python<std::string>(*sep_obj);
  if (!sep) return py::err(std::move(sep).error());
  Caller c;
  // Keeps the part after the last separator: in "/srv/app/main.py" it is found at 8, so the name
  // starts at 9 and reads "main.py". Without a separator the whole name is shown.
  std::size_t at = sep->empty() ? std::string::npos : file_name->rfind(*sep);
  // Shown on one line with its controls made visible.
  c.path = vorn_ext::sanitize::sanitize_single_line(at == std::string::npos ? *file_name
                                                                           : file_name->substr(at + sep->size()));
  c.line = *line;
  if (file_name->empty() || (*file_name)[0] != '<') {
    auto ospath = py::getattr(*os, "path");
    if (!ospath) return py::err(std::move(ospath).error());
    // Works on the original `fname`, not the escaped copy: the surrogates have to survive for the
    // encoding below to turn them back into the file's real bytes.
    auto abs = py::checked(PyObject_CallMethod(ospath->get(), "abspath", "O", fname->get()));
    if (!abs) return py::err(std::move(abs).error());
    // The link names the file by its own bytes (as os.fsencode gives them).
    auto bytes = py::checked(PyUnicode_EncodeFSDefault(abs->get()));
    if (!bytes) return py::err(std::move(bytes).error());
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(bytes->get(), &data, &size) < 0) return py::err(py::Error::fetch());
    // `data` points into the bytes object, so the content is copied out before that object goes.
    // The explicit size means the copy does not depend on a terminator.
    c.link_path = std::string(data, static_cast<std::size_t>(size));
  }
  c.frame = std::move(*frame);
  return c;
}

// Builds the time shown in the row, with the console's own clock and format where they are set.
// Both may be Python callables, and an error from either one is returned.
py::Result<vorn::Text> log_time_text(PyConsole& c) {
  py::Ref get_datetime, format;
  {
    // The lock covers just the copying of the two references. The calls below run arbitrary Python
    // code, which may use this console again; with the non-recursive mutex still held, that could
    // deadlock.
    std::lock_guard<std::mutex> lock(c.core->state_mutex);
    get_datetime = c.core->state.get_datetime;
    format = c.core->state.log_time_format;
  }
  py::Ref moment;
  if (get_datetime) {
    auto m = py::checked(PyObject_CallNoArgs(get_datetime.get()));
    if (!m) return py::err(std::move(m).error());
    moment = std::move(*m);
  } else {
    auto dt = py::held_module<"datetime">();
    if (!dt) return py::err(std::move(dt).error());
    auto cls = py::getattr(*dt, "datetime");
    if (!cls) return py::err(std::move(cls).error());
    auto m = py::checked(PyObject_CallMethod(cls->get(), "now", nullptr));
    if (!m) return py::err(std::move(m).error());
    moment = std::move(*m);
  }
  // A callable format receives the moment itself. A Text it returns keeps its styles, and anything
  // else is shown through str().
  if (format && PyCallable_Check(format.get())) {
    auto r = py::checked(PyObject_CallFunctionObjArgs(format.get(), moment.get(), nullptr));
    if (!r) return py::err(std::move(r).error());
    auto t = text::as_text(*r);
    if (!t) return py::err(std::move(t).error());
    if (*t) return std::move(**t);
    return str_text(*r);
  }
  // A format that is not callable goes to strftime. The default puts the locale's time in
  // brackets, such as "[14:05:09]".
  py::Ref fmt_obj = format ? format : py::Ref::steal(py::str_from_utf8("[%X]"));
  auto r = py::checked(PyObject_CallMethod(moment.get(), "strftime", "O", fmt_obj.get()));
  if (!r) return py::err(std::move(r).error());
  return str_text(*r);
}

}  // namespace

namespace logging {

// Gathers the settings, the call site, the time and the locals first, then builds one table row
// inside the ambient scope, and emits it after the scope has ended. An error before that last step
// returns without emitting the row.
py::Result<py::Unit> log(py::Borrowed self, py::Borrowed objects, std::string sep, std::string end,
                         py::Borrowed style, std::optional<std::string> justify, std::optional<bool> emoji,
                         std::optional<bool> markup, std::optional<bool> highlight, bool log_locals,
                         uint64_t stack_offset) {
  const vorn::cells::ProfileScope widths(widths_of(self));
  auto nesting = renderable::PrintNesting::enter();
  if (!nesting) return py::err(std::move(nesting).error());
  PyConsole& c = self_of(self);
  Snapshot snap = snapshot(c);
  // Kept in a local until the function returns, so the hold spans both the running of the hooks
  // and the final emit.
  auto hook_locks = hold_hook_locks(c, snap);
  if (!hook_locks) return py::err(std::move(hook_locks).error());
  PrintArgs pa;
  pa.emoji = emoji;
  pa.markup = markup;
  pa.highlight = highlight;
  Switches sw = switches_of(snap, pa);
  auto st = style::style_type(style);
  if (!st) return py::err(std::move(st).error());
  std::optional<std::string_view> jt;
  if (justify) jt = *justify;
  auto just = convert::justify(jt);
  if (!just) return py::err(std::move(just).error());
  auto caller = find_caller(stack_offset);
  if (!caller) return py::err(std::move(caller).error());
  std::optional<vorn::Text> time;
  if (snap.settings.log_time) {
    auto t = log_time_text(c);
    if (!t) return py::err(std::move(t).error());
    time = std::move(*t);
  }
  py::Ref locals;
  if (log_locals) {
    auto f_locals = py::getattr(caller->frame, "f_locals");
    if (!f_locals) return py::err(std::move(f_locals).error());
    locals = py::Ref::steal(PyDict_New());
    if (!locals) return py::err(py::Error::fetch());
    // Copies into a new dict, so the frame's own variables are not touched. Names that start with
    // two underscores are left out: `__name__` is skipped, `_x` is kept.
    auto copied = py::for_each(*f_locals, [&](py::Borrowed key) -> py::Result<py::Unit> {
      auto name = py::str_of(key);
      if (!name) return py::err(std::move(name).error());
      if (name->starts_with("__")) return py::Unit{};
      auto value = py::checked(PyObject_GetItem(f_locals->get(), key.get()));
      if (!value) return py::err(std::move(value).error());
      if (PyDict_SetItem(locals.get(), key.get(), value->get()) < 0) return py::err(py::Error::fetch());
      return py::Unit{};
    });
    if (!copied) return py::err(std::move(copied).error());
  }
  vorn::Console engine = snap.core(sw.emoji, sw.highlight);
  // These are bare pointers into `engine`, so the engine has to stay alive and unchanged for as
  // long as `sw` is used, which includes the whole scope below.
  for (const auto& h : engine.highlighters()) sw.installed.push_back(h.get());
  auto encoding = snap.encoding();
  if (!encoding) return py::err(std::move(encoding).error());
  renderable::Ambient amb = base_ambient(self, snap, std::move(*encoding));
  auto out = renderable::scope(std::move(amb), [&]() -> py::Result<Segments> {
    std::vector<py::Ref> objs = tuple_items(objects);
    // True when the message can be one text cell: no style, no locals, and nothing but strings and
    // Text objects. One other object is enough to choose the general layout.
    bool single = !*st && !locals;
    for (const py::Ref& o : objs) {
      if (!single) break;
      if (!PyUnicode_Check(o.get()) && !text::core_of(o)) single = false;
    }
    // In the single case the justify is set on the finished message below, so collect gets none.
    // Otherwise collect applies it to text runs and also aligns the other items.
    std::optional<std::string> collect_justify = single ? std::nullopt : justify;
    auto collected = collect(objs, sep, end, collect_justify, sw, !single);
    if (!collected) return py::err(std::move(collected).error());
    auto resolved = resolve_style(engine, *st);
    if (!resolved) return py::err(std::move(resolved).error());
    std::optional<std::string_view> path;
    if (!caller->path.empty()) path = caller->path;
    std::optional<std::string_view> link;
    if (caller->link_path) link = *caller->link_path;
    std::optional<vorn::Table> row;
    // With texts alone, collect returns at most one run. A call without objects has none and gets
    // an empty message, so the row still shows its time and call site. Just the text is taken from
    // the item; its `end` is not used in the row.
    if (single && (collected->empty() || (collected->size() == 1 && (*collected)[0].kind == Item::Kind::TextRun))) {
      vorn::Text message = collected->empty() ? vorn::Text() : std::move((*collected)[0].text);
      if (*just != vorn::Justify::Default) message.set_justify(*just);
      row.emplace(c.core->log_render.render(engine, vorn::Cell(std::move(message)), time, vorn::Text(), path,
                                            caller->line, link));
    } else {
      std::vector<std::shared_ptr<const vorn::Renderable>> parts;
      for (Item& it : *collected) {
        auto boxed = into_box(std::move(it));
        if (!boxed) return py::err(std::move(boxed).error());
        // The style is wrapped around each part separately. The locals are appended after this
        // loop, so they come last and do not take the style.
        if (*resolved) parts.push_back(std::make_shared<vorn::Styled>(std::move(*boxed), **resolved));
        else parts.push_back(std::shared_ptr<const vorn::Renderable>(std::move(*boxed)));
      }
      if (locals) {
        auto scope = code::traceback::render_scope(locals, std::string("[i]locals"), false, {}, std::nullopt);
        if (!scope) return py::err(std::move(scope).error());
        parts.push_back(std::move(*scope));
      }
      row.emplace(
          c.core->log_render.render_renderables(engine, std::move(parts), time, vorn::Text(), path, caller->line, link));
    }
    Item item;
    item.kind = Item::Kind::BoxedBlock;
    item.boxed = std::make_unique<vorn::LogRow>(std::move(*row));
    std::vector<Item> items;
    items.push_back(std::move(item));
    // The hooks receive the finished row as a single item, not the objects that were logged, and
    // what they return is what gets rendered.
    auto shared = apply_hooks(snap.render_hooks, std::move(items), sw);
    if (!shared) return py::err(std::move(shared).error());
    auto output = render_items(*shared, engine, engine.options(), std::nullopt, std::nullopt);
    if (!output) return py::err(std::move(output).error());
    // Cropping comes after the hooks, so it also limits items they added or replaced to the
    // console width.
    return vorn::Segment::crop_lines(std::move(*output), engine.width());
  });
  if (!out) return py::err(std::move(out).error());
  return emit(c, snap, std::move(*out));
}

}  // namespace logging

}  // namespace pyvorn_native::console
