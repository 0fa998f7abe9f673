// FilePicker, AssetPicker, ColorPicker and TextArea: immutable descriptions of
// the engine's pickers. A run takes a snapshot of the settings and builds a
// fresh engine component from it; the file picker answers a pathlib.Path made
// from the file-system bytes (surrogateescape, so any name round-trips).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/interact/common.h"
#include "pyvorn_native/interact/frame.h"
#include "pyvorn_native/interact/parts.h"
#include "pyvorn_native/interact/tree.h"
#include "pyvorn_native/interact/widgets.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/py/object.h"
#include "pyvorn_native/py/once.h"
#include "vorn_interact/components/asset_picker.h"
#include "vorn_interact/components/color_picker.h"
#include "vorn_interact/components/file_picker.h"
#include "vorn_interact/components/text_area.h"

namespace pyvorn_native::interact {

namespace fp = vorn_interact::components::file;
namespace ap = vorn_interact::components::asset;
namespace cp = vorn_interact::components::color;
namespace ta = vorn_interact::components::textarea;
using vorn_interact::event::Key;

namespace {

// ---- argument conversion

// `obj` as T, or `fallback` when it was not passed; a failure names `name`.
template <typename T>
py::Result<T> arg_or(py::Borrowed obj, std::string_view name, T fallback) {
  // Null means the argument was not passed, and only then is the fallback used. A None that was
  // passed goes through the conversion like any other value, so T decides whether it is accepted.
  if (!obj) return fallback;
  return arg_as<T>(obj, name);
}

// ValueError "{name} must be at least 1".
py::Result<std::size_t> positive(std::size_t n, std::string_view name) {
  // `n` is unsigned, so 0 is the one value refused here; 1 is the smallest accepted.
  if (n < 1) return py::err(py::value_error(fmt::format("{} must be at least 1", name)));
  return n;
}

// A str, or an object whose __fspath__ gives a str, as the file-system bytes
// (os.fsencode: surrogate escapes become the bytes they stand for). A NUL
// is refused as os refuses it: the system would read the path only up to it
// and browse another directory.
py::Result<std::string> fs_path(py::Borrowed obj, std::string_view name) {
  // `text` starts as the argument and is replaced by the `__fspath__` result when there is one. It
  // owns a reference, so the str stays alive while it is being encoded.
  py::Ref text = py::Ref::borrow(obj);
  if (!PyUnicode_Check(obj.get())) {
    // Asking for the attribute first lets an unsuitable object, say the number 3, fail with a type
    // error that names the argument instead of an AttributeError about `__fspath__`.
    py::Result<bool> has = py::has_attr(obj, "__fspath__");
    if (!has) return py::err(std::move(has).error());
    if (!*has) return py::err(py::not_an_instance(obj, "str").while_processing(name));
    py::Result<py::Ref> got = py::call_method_no_args(obj, "__fspath__");
    if (!got) return py::err(std::move(got).error());
    // os.PathLike also allows `__fspath__` to return bytes; that result is refused here, since the
    // encoding step below needs a str.
    if (!PyUnicode_Check(got->get())) return py::err(py::not_an_instance(*got, "str").while_processing(name));
    text = std::move(*got);
  }
  py::Ref bytes = py::Ref::steal(PyUnicode_EncodeFSDefault(text.get()));
  if (!bytes) return py::err(py::Error::fetch());
  char* data = nullptr;
  Py_ssize_t size = 0;
  // `data` points into the bytes object, so it is copied into `path` before `bytes` goes out of
  // scope. Because a length is requested, Python accepts embedded NULs here, and the search below
  // has to find them.
  if (PyBytes_AsStringAndSize(bytes.get(), &data, &size) < 0) return py::err(py::Error::fetch());
  std::string path(data, static_cast<std::size_t>(size));
  if (path.find('\0') != std::string::npos)
    return py::err(py::value_error("embedded null byte").while_processing(name));
  return path;
}

// A new pathlib.Path from file-system bytes (os.fsdecode).
py::Result<py::Ref> new_path(const std::string& bytes) {
  // The cell is static, so the Path class is looked up once and then reused by later calls,
  // including the getters and each file answer.
  static py::OnceCell path_class;
  py::Result<py::Borrowed> cls = path_class.get([] { return py::import_attr("pathlib", "Path"); });
  if (!cls) return py::err(std::move(cls).error());
  // The reverse of the encoding in fs_path. On a UTF-8 system the byte 0xff, which is not valid
  // text, becomes the lone surrogate U+DCFF, and encoding that gives 0xff again.
  py::Ref text = py::Ref::steal(PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
  if (!text) return py::err(py::Error::fetch());
  return py::call(*cls, text);
}

// A list or tuple of str; a str itself is refused.
py::Result<std::vector<std::string>> extension_list(py::Borrowed obj) {
  // A str would also fail the list and tuple test below; testing it first gives the likely slip
  // extensions=".py" a message that says what to pass instead.
  if (PyUnicode_Check(obj.get()))
    return py::err(py::type_error("extensions must be a list or tuple of str, not a str"));
  // Other iterables, such as a set or a generator, are refused too, so the order of the stored
  // extensions is the order the caller wrote.
  if (!PyList_Check(obj.get()) && !PyTuple_Check(obj.get()))
    return py::err(py::not_an_instance(obj, "list").while_processing("extensions"));
  std::vector<std::string> out;
  // Each text is stored exactly as given: no dot is added and no case is changed on this side, and
  // the getter returns the same texts.
  py::Result<py::Unit> r = py::for_each(obj, [&](py::Borrowed item) -> py::Result<py::Unit> {
    py::Result<std::string> s = arg_as<std::string>(item, "extensions");
    if (!s) return py::err(std::move(s).error());
    out.push_back(std::move(*s));
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return out;
}

// ---- the snapshots

struct FileBuild {
  // The fields are plain C++ values with no Python reference, so prepare can copy the whole struct
  // into a builder that outlives the Python object and can run more than once.
  std::string root, prompt;
  std::vector<std::string> extensions;
  std::string query;
  // An absent default is a nullopt, while an absent `query` is the empty string; build() tests
  // each in its own way.
  std::optional<std::string> default_;
  std::size_t height = 10;
  bool hidden = false, jail = false, mouse = false;
  fp::FileMode mode = fp::FileMode::File;

  // Makes a new engine picker on each call and leaves the snapshot unchanged, so what one run does
  // to its picker cannot leak into the next.
  std::unique_ptr<fp::FilePicker> build() const {
    // An omitted root has already become "." in make_file_picker; this covers a root passed as "",
    // which is stored empty and browsed as the current directory. Both branches are string_view so
    // that the conditional has a single type.
    auto picker = std::make_unique<fp::FilePicker>(root.empty() ? std::string_view(".") : std::string_view(root),
                                                   prompt);
    picker->with_mode(mode);
    picker->with_extensions(extensions);
    picker->with_show_hidden(hidden);
    picker->with_jail(jail);
    picker->with_height(height);
    picker->select.mouse_ = mouse;
    // The default path and the query are applied last, when mode, extensions, hidden files, jail
    // and height are already set, so whatever they consult of those settings is in place. An empty
    // query is not sent at all.
    if (default_) picker->with_default_path(*default_);
    if (!query.empty()) picker->select.query(query);
    return picker;
  }
};

// The same kind of snapshot as FileBuild. `prompt` is already resolved here: make_asset_picker
// fills in the default text for the kind, so build() has no case without a prompt.
struct AssetBuild {
  std::string prompt, query;
  std::optional<std::string> default_;
  std::size_t height = 10;
  bool mouse = false;
  ap::AssetPickerKind kind = ap::AssetPickerKind::Emoji;

  // Micro assets come from the built-in registry.
  std::unique_ptr<comp::Component<std::string>> build() const {
    // create returns the picker by value and make_unique moves it to the heap. `kind` is given at
    // creation, while the remaining settings are applied afterwards, with the default before the
    // query.
    auto picker = std::make_unique<ap::AssetPicker>(ap::AssetPicker::create(prompt, kind));
    picker->with_height(height);
    picker->select.mouse_ = mouse;
    if (default_) picker->with_default(*default_);
    if (!query.empty()) picker->query(query);
    return picker;
  }
};

// Snapshot of a color picker. `default_` was checked to be a color in make_color_picker, so
// build() can hand it on without an error path.
struct ColorBuild {
  std::string prompt, value;
  std::optional<std::string> default_;
  std::size_t height = 10;
  bool palette = false, mouse = false;
  cp::Format format = cp::Format::Hex;

  std::unique_ptr<cp::ColorPicker> build() const {
    auto picker = std::make_unique<cp::ColorPicker>(prompt);
    picker->with_format(format);
    // Unlike the query of the other pickers, the value is set without a test, so an empty text is
    // passed on as well. The format has been set by then.
    picker->value(value);
    picker->with_height(height);
    picker->with_grid(palette);
    picker->with_mouse(mouse);
    if (default_) picker->with_default(*default_);
    return picker;
  }
};

// Snapshot of a text area. `submit` holds no chosen key until make_text_area has parsed one, so a
// TextBuild made elsewhere must set it before build().
struct TextBuild {
  std::optional<std::size_t> char_limit;
  std::string prompt, value;
  std::optional<std::string> placeholder;
  std::size_t height = 5;
  Key submit;
  bool line_numbers = false;

  std::unique_ptr<ta::TextArea> build() const {
    auto area = std::make_unique<ta::TextArea>(prompt);
    area->with_height(height);
    area->with_submit_key(submit);
    area->with_line_numbers(line_numbers);
    if (char_limit) area->with_char_limit(*char_limit);
    if (placeholder) area->with_placeholder(*placeholder);
    // The starting text is set last, after the character limit and the other settings, so the
    // limit is already known when the text arrives.
    area->value(value);
    return area;
  }
};

// ---- FilePicker

struct PyFilePicker {
  // The mode is held twice: `b.mode` as the engine's enum and `mode` as the text the getter
  // returns. make_file_picker sets both, and a change to one needs the other.
  FileBuild b;
  std::string mode;
};

// Works in two passes: first each argument is converted to its type, then the mode and the height
// are checked. With mode="x" and height=0 the error is about the mode. Nothing here looks at the
// disk, so a root that does not exist is accepted at this point.
py::Result<PyFilePicker> make_file_picker(py::Borrowed root, py::Borrowed prompt, py::Borrowed mode,
                                          py::Borrowed extensions, py::Borrowed hidden, py::Borrowed jail,
                                          py::Borrowed default_, py::Borrowed query, py::Borrowed height,
                                          py::Borrowed mouse) {
  PyFilePicker p;
  FileBuild& b = p.b;
  // Only an omitted root becomes ".". A root of None is passed to fs_path, which refuses it
  // because None is neither a str nor has `__fspath__`.
  if (root) {
    py::Result<std::string> r = fs_path(root, "root");
    if (!r) return py::err(std::move(r).error());
    b.root = std::move(*r);
  } else {
    b.root = ".";
  }
  py::Result<std::string> pr = arg_or<std::string>(prompt, "prompt", "File");
  if (!pr) return py::err(std::move(pr).error());
  b.prompt = std::move(*pr);
  py::Result<std::string> m = arg_or<std::string>(mode, "mode", "file");
  if (!m) return py::err(std::move(m).error());
  p.mode = std::move(*m);
  if (extensions) {
    py::Result<std::vector<std::string>> e = extension_list(extensions);
    if (!e) return py::err(std::move(e).error());
    b.extensions = std::move(*e);
  }
  py::Result<bool> h = arg_or<bool>(hidden, "hidden", false);
  if (!h) return py::err(std::move(h).error());
  py::Result<bool> j = arg_or<bool>(jail, "jail", false);
  if (!j) return py::err(std::move(j).error());
  b.hidden = *h;
  b.jail = *j;
  // Here None and an omitted argument mean the same, no default path, which matches the None that
  // the `default` getter returns in that case.
  if (default_ && !default_.is_none()) {
    py::Result<std::string> d = fs_path(default_, "default");
    if (!d) return py::err(std::move(d).error());
    b.default_ = std::move(*d);
  }
  py::Result<std::string> q = arg_or<std::string>(query, "query", "");
  if (!q) return py::err(std::move(q).error());
  b.query = std::move(*q);
  py::Result<std::size_t> n = arg_or<std::size_t>(height, "height", 10);
  if (!n) return py::err(std::move(n).error());
  py::Result<bool> mo = arg_or<bool>(mouse, "mouse", false);
  if (!mo) return py::err(std::move(mo).error());
  b.mouse = *mo;
  // The names are matched exactly, so "File" is refused. A new mode needs a branch here, its name
  // in the error text and an entry in the class documentation.
  if (p.mode == "file") b.mode = fp::FileMode::File;
  else if (p.mode == "directory") b.mode = fp::FileMode::Directory;
  else if (p.mode == "both") b.mode = fp::FileMode::Both;
  else return py::err(py::value_error(fmt::format("invalid mode {}; expected file, directory or both", quoted(p.mode))));
  py::Result<std::size_t> rows = positive(*n, "height");
  if (!rows) return py::err(std::move(rows).error());
  b.height = *rows;
  return p;
}

// The root is stored as bytes and read back as a new pathlib.Path each time, so
// FilePicker("src").root is Path("src") and not the str that was passed.
py::Result<py::Ref> file_root(const PyFilePicker& self) { return new_path(self.b.root); }
std::string file_prompt(const PyFilePicker& self) { return self.b.prompt; }
std::string file_mode(const PyFilePicker& self) { return self.mode; }
py::Result<py::Ref> file_extensions(const PyFilePicker& self) { return py::new_str_list(self.b.extensions); }
bool file_hidden(const PyFilePicker& self) { return self.b.hidden; }
bool file_jail(const PyFilePicker& self) { return self.b.jail; }
// new_path is called only when a default is stored; an empty path text would otherwise turn into a
// Path for the current directory.
py::Result<py::Ref> file_default(const PyFilePicker& self) {
  if (!self.b.default_) return py::Ref::none();
  return new_path(*self.b.default_);
}
std::string file_query(const PyFilePicker& self) { return self.b.query; }
std::size_t file_height(const PyFilePicker& self) { return self.b.height; }
bool file_mouse(const PyFilePicker& self) { return self.b.mouse; }

// Each constructor argument has a getter of the same name, and what the getter returns is accepted
// by the constructor again: root gives a Path, extensions a list, default a Path or None. Keep
// that pairing when adding an argument.
const py::Class<PyFilePicker>& file_class() {
  static const py::Class<PyFilePicker> cls(
      "pyvorn.interact.FilePicker",
      "`FilePicker(root=\".\", *, prompt=\"File\", mode=\"file\", extensions=(),\nhidden=False, jail=False, "
      "default=None, query=\"\", height=10,\nmouse=False)`: browse from `root` and pick a path. Typing filters,\n"
      "Right opens a directory, Left goes up, Ctrl+T shows hidden files.\n`mode` is what may be picked (`file`, "
      "`directory` or `both`); with\n`jail`, nothing outside `root` is listed, opened or read. The answer is\nthe "
      "path (a `pathlib.Path`); without a terminal, `default`."
      "\n"
      "\n"
      "Arguments:\n"
      "  root=\".\"       the folder to start in.\n"
      "  prompt=\"File\"  the question shown above the list.\n"
      "  mode=\"file\"    what may be chosen: \"file\", \"directory\" or \"both\".\n"
      "  extensions=()  the file extensions listed, or None for all.\n"
      "  hidden=False   list hidden files.\n"
      "  jail=False     keep the browsing inside `root`.\n"
      "  default=None   the path chosen at first, or None.\n"
      "  query=\"\"       the search text to start with.\n"
      "  height=10      the rows of the list.\n"
      "  mouse=False    take mouse clicks and the wheel.",
      {
          py::init<&make_file_picker>("FilePicker(root=\".\", *, prompt=\"File\", mode=\"file\", extensions=(), "
                                      "hidden=False, jail=False, default=None, query=\"\", height=10, mouse=False)"),
          py::getter<&file_root>("root", ""),
          py::getter<&file_prompt>("prompt", ""),
          py::getter<&file_mode>("mode", ""),
          py::getter<&file_extensions>("extensions", ""),
          py::getter<&file_hidden>("hidden", ""),
          py::getter<&file_jail>("jail", ""),
          py::getter<&file_default>("default", ""),
          py::getter<&file_query>("query", ""),
          py::getter<&file_height>("height", ""),
          py::getter<&file_mouse>("mouse", ""),
          py::method<&widget_ask>("ask", "ask($self, **options)", "Run the widget on the terminal and return the answer; `options` (its\n" "constructor's keywords) change its settings for this run."),
          py::method<&widget_headless>("headless", "headless($self, script=None, *, width=80, height=24)", WIDGET_HEADLESS_DOC),
      });
  return cls;
}

// ---- AssetPicker

struct PyAssetPicker {
  // The prompt is held twice with different meanings: `prompt` is what the caller passed, None
  // included, and `b.prompt` is the text that is shown. `kind` likewise keeps the text beside the
  // enum in `b`.
  AssetBuild b;
  std::string kind;
  std::optional<std::string> prompt;
};

// Micro leaves the switch and shares the final return, so the function has a result on every path.
// The views point at string literals and stay valid after the call.
std::string_view default_prompt(ap::AssetPickerKind kind) {
  switch (kind) {
    case ap::AssetPickerKind::Emoji: return "Emoji";
    case ap::AssetPickerKind::Box: return "Box style";
    case ap::AssetPickerKind::Spinner: return "Spinner";
    case ap::AssetPickerKind::Micro: break;
  }
  return "Micro asset";
}

// Converts all arguments first, then checks the kind and the height, and resolves the prompt at
// the end. An error of type is therefore reported before an unknown kind, and an unknown kind
// before a height of 0.
py::Result<PyAssetPicker> make_asset_picker(py::Borrowed kind, py::Borrowed prompt, py::Borrowed query,
                                            py::Borrowed default_, py::Borrowed height, py::Borrowed mouse) {
  PyAssetPicker p;
  AssetBuild& b = p.b;
  py::Result<std::string> k = arg_or<std::string>(kind, "kind", "emoji");
  if (!k) return py::err(std::move(k).error());
  p.kind = std::move(*k);
  py::Result<std::optional<std::string>> pr = arg_or<std::optional<std::string>>(prompt, "prompt", std::nullopt);
  if (!pr) return py::err(std::move(pr).error());
  p.prompt = std::move(*pr);
  py::Result<std::string> q = arg_or<std::string>(query, "query", "");
  if (!q) return py::err(std::move(q).error());
  b.query = std::move(*q);
  py::Result<std::optional<std::string>> d = arg_or<std::optional<std::string>>(default_, "default", std::nullopt);
  if (!d) return py::err(std::move(d).error());
  b.default_ = std::move(*d);
  py::Result<std::size_t> n = arg_or<std::size_t>(height, "height", 10);
  if (!n) return py::err(std::move(n).error());
  py::Result<bool> mo = arg_or<bool>(mouse, "mouse", false);
  if (!mo) return py::err(std::move(mo).error());
  b.mouse = *mo;
  if (p.kind == "emoji") b.kind = ap::AssetPickerKind::Emoji;
  else if (p.kind == "box") b.kind = ap::AssetPickerKind::Box;
  else if (p.kind == "spinner") b.kind = ap::AssetPickerKind::Spinner;
  else if (p.kind == "micro") b.kind = ap::AssetPickerKind::Micro;
  else
    return py::err(
        py::value_error(fmt::format("invalid kind {}; expected emoji, box, spinner or micro", quoted(p.kind))));
  py::Result<std::size_t> rows = positive(*n, "height");
  if (!rows) return py::err(std::move(rows).error());
  b.height = *rows;
  // This has to follow the choice of kind, because the fallback text depends on it: kind="box"
  // without a prompt shows "Box style". A prompt passed as "" counts as given and stays empty.
  b.prompt = p.prompt ? *p.prompt : std::string(default_prompt(b.kind));
  return p;
}

std::string asset_kind(const PyAssetPicker& self) { return self.kind; }
// Returns the prompt as passed, so None stays None. A picker built again from the getters with
// another kind then takes that kind's own prompt instead of the old one's.
std::optional<std::string> asset_prompt(const PyAssetPicker& self) { return self.prompt; }
std::string asset_query(const PyAssetPicker& self) { return self.b.query; }
std::optional<std::string> asset_default(const PyAssetPicker& self) { return self.b.default_; }
std::size_t asset_height(const PyAssetPicker& self) { return self.b.height; }
bool asset_mouse(const PyAssetPicker& self) { return self.b.mouse; }

const py::Class<PyAssetPicker>& asset_class() {
  static const py::Class<PyAssetPicker> cls(
      "pyvorn.interact.AssetPicker",
      "`AssetPicker(kind=\"emoji\", *, prompt=None, query=\"\", default=None,\nheight=10, mouse=False)`: an emoji "
      "(by its shortcode name), a box\nstyle or a spinner, with a preview. The answer is the emoji itself, or\nthe "
      "box style's or spinner's name (`\"rounded\"`, `\"dots\"`)."
      "\n"
      "\n"
      "Arguments:\n"
      "  kind=\"emoji\"  the kind of asset listed.\n"
      "  prompt=None   the question shown above the list.\n"
      "  query=\"\"      the search text to start with.\n"
      "  default=None  the asset chosen at first, or None.\n"
      "  height=10     the rows of the list.\n"
      "  mouse=False   take mouse clicks and the wheel.",
      {
          py::init<&make_asset_picker>(
              "AssetPicker(kind=\"emoji\", *, prompt=None, query=\"\", default=None, height=10, mouse=False)"),
          py::getter<&asset_kind>("kind", ""),
          py::getter<&asset_prompt>("prompt", ""),
          py::getter<&asset_query>("query", ""),
          py::getter<&asset_default>("default", ""),
          py::getter<&asset_height>("height", ""),
          py::getter<&asset_mouse>("mouse", ""),
          py::method<&widget_ask>("ask", "ask($self, **options)", "Run the widget on the terminal and return the answer; `options` (its\n" "constructor's keywords) change its settings for this run."),
          py::method<&widget_headless>("headless", "headless($self, script=None, *, width=80, height=24)", WIDGET_HEADLESS_DOC),
      });
  return cls;
}

// ---- ColorPicker

struct PyColorPicker {
  // `b.format` is the enum the engine uses, and `format` the text for the getter; both come from
  // the same argument in make_color_picker.
  ColorBuild b;
  std::string format;
};

// The arguments are converted first; then come the format, the default color and the height, in
// that order. The first check that fails decides the error.
py::Result<PyColorPicker> make_color_picker(py::Borrowed prompt, py::Borrowed format, py::Borrowed value,
                                            py::Borrowed default_, py::Borrowed height, py::Borrowed palette,
                                            py::Borrowed mouse) {
  PyColorPicker p;
  ColorBuild& b = p.b;
  py::Result<std::string> pr = arg_or<std::string>(prompt, "prompt", "Colour");
  if (!pr) return py::err(std::move(pr).error());
  b.prompt = std::move(*pr);
  py::Result<std::string> f = arg_or<std::string>(format, "format", "hex");
  if (!f) return py::err(std::move(f).error());
  p.format = std::move(*f);
  py::Result<std::string> v = arg_or<std::string>(value, "value", "");
  if (!v) return py::err(std::move(v).error());
  b.value = std::move(*v);
  py::Result<std::optional<std::string>> d = arg_or<std::optional<std::string>>(default_, "default", std::nullopt);
  if (!d) return py::err(std::move(d).error());
  b.default_ = std::move(*d);
  py::Result<std::size_t> n = arg_or<std::size_t>(height, "height", 10);
  if (!n) return py::err(std::move(n).error());
  py::Result<bool> pa = arg_or<bool>(palette, "palette", false);
  if (!pa) return py::err(std::move(pa).error());
  py::Result<bool> mo = arg_or<bool>(mouse, "mouse", false);
  if (!mo) return py::err(std::move(mo).error());
  b.palette = *pa;
  b.mouse = *mo;
  if (p.format == "hex") b.format = cp::Format::Hex;
  else if (p.format == "name") b.format = cp::Format::Name;
  else if (p.format == "rgb") b.format = cp::Format::Rgb;
  else return py::err(py::value_error(fmt::format("invalid format {}; expected hex, name or rgb", quoted(p.format))));
  // A default that is not a color is refused at construction, before any run starts. None skips
  // the test, but an empty text does not, because only a nullopt counts as having no default.
  // `value` is stored as given, without this test.
  if (b.default_ && !cp::ColorPicker::is_color(*b.default_))
    return py::err(py::value_error(fmt::format("invalid default {}; expected a colour", quoted(*b.default_))));
  py::Result<std::size_t> rows = positive(*n, "height");
  if (!rows) return py::err(std::move(rows).error());
  b.height = *rows;
  return p;
}

std::string color_prompt(const PyColorPicker& self) { return self.b.prompt; }
std::string color_format(const PyColorPicker& self) { return self.format; }
std::string color_value(const PyColorPicker& self) { return self.b.value; }
std::optional<std::string> color_default(const PyColorPicker& self) { return self.b.default_; }
std::size_t color_height(const PyColorPicker& self) { return self.b.height; }
bool color_palette(const PyColorPicker& self) { return self.b.palette; }
bool color_mouse(const PyColorPicker& self) { return self.b.mouse; }

const py::Class<PyColorPicker>& color_class() {
  static const py::Class<PyColorPicker> cls(
      "pyvorn.interact.ColorPicker",
      "`ColorPicker(prompt=\"Colour\", *, format=\"hex\", value=\"\", default=None,\nheight=10, palette=False, "
      "mouse=False)`: vorn's named colours, the 256\npalette (Tab) or a colour typed as hex or `rgb(r,g,b)`, with a "
      "live\nswatch. The answer is a colour string vorn parses: `#rrggbb` (`hex`), a\nname (`name`, falling back to "
      "`color(N)` or hex) or `rgb(r,g,b)`."
      "\n"
      "\n"
      "Arguments:\n"
      "  prompt=\"Colour\"  the question shown above the picker.\n"
      "  format=\"hex\"     the form of the answer: a hex text, a colour name or an rgb\n"
      "                   text.\n"
      "  value=\"\"         the colour to start at, or None.\n"
      "  default=None     the answer when nothing is chosen, or None.\n"
      "  height=10        the rows of the picker.\n"
      "  palette=False    start on the 256-colour grid.\n"
      "  mouse=False      take mouse clicks and the wheel.",
      {
          py::init<&make_color_picker>(
              "ColorPicker(prompt=\"Colour\", *, format=\"hex\", value=\"\", default=None, height=10, palette=False, "
              "mouse=False)"),
          py::getter<&color_prompt>("prompt", ""),
          py::getter<&color_format>("format", ""),
          py::getter<&color_value>("value", ""),
          py::getter<&color_default>("default", ""),
          py::getter<&color_height>("height", ""),
          py::getter<&color_palette>("palette", ""),
          py::getter<&color_mouse>("mouse", ""),
          py::method<&widget_ask>("ask", "ask($self, **options)", "Run the widget on the terminal and return the answer; `options` (its\n" "constructor's keywords) change its settings for this run."),
          py::method<&widget_headless>("headless", "headless($self, script=None, *, width=80, height=24)", WIDGET_HEADLESS_DOC),
      });
  return cls;
}

// ---- TextArea

struct PyTextArea {
  // `submit` keeps the key name as it was passed, for the getter, while `b.submit` holds the
  // parsed key that build() hands to the engine.
  TextBuild b;
  std::string submit;
};

// Types are converted first, then the character limit, the height and the submit key are checked
// in that order. An unknown submit key is thus reported only when the other arguments are good.
py::Result<PyTextArea> make_text_area(py::Borrowed prompt, py::Borrowed value, py::Borrowed placeholder,
                                      py::Borrowed char_limit, py::Borrowed height, py::Borrowed line_numbers,
                                      py::Borrowed submit) {
  PyTextArea t;
  TextBuild& b = t.b;
  py::Result<std::string> pr = arg_or<std::string>(prompt, "prompt", "Write");
  if (!pr) return py::err(std::move(pr).error());
  b.prompt = std::move(*pr);
  py::Result<std::string> v = arg_or<std::string>(value, "value", "");
  if (!v) return py::err(std::move(v).error());
  b.value = std::move(*v);
  py::Result<std::optional<std::string>> ph =
      arg_or<std::optional<std::string>>(placeholder, "placeholder", std::nullopt);
  if (!ph) return py::err(std::move(ph).error());
  b.placeholder = std::move(*ph);
  py::Result<std::optional<std::size_t>> cl =
      arg_or<std::optional<std::size_t>>(char_limit, "char_limit", std::nullopt);
  if (!cl) return py::err(std::move(cl).error());
  py::Result<std::size_t> n = arg_or<std::size_t>(height, "height", 5);
  if (!n) return py::err(std::move(n).error());
  py::Result<bool> ln = arg_or<bool>(line_numbers, "line_numbers", false);
  if (!ln) return py::err(std::move(ln).error());
  b.line_numbers = *ln;
  py::Result<std::string> s = arg_or<std::string>(submit, "submit", "ctrl+d");
  if (!s) return py::err(std::move(s).error());
  t.submit = std::move(*s);
  // `cl` is a Result around an optional: `*cl` asks whether a limit was given and `**cl` is its
  // number. None means no limit, but 0 does not; it is refused with "char_limit must be at least
  // 1".
  if (*cl) {
    py::Result<std::size_t> limit = positive(**cl, "char_limit");
    if (!limit) return py::err(std::move(limit).error());
    b.char_limit = *limit;
  }
  py::Result<std::size_t> rows = positive(*n, "height");
  if (!rows) return py::err(std::move(rows).error());
  b.height = *rows;
  // The default "ctrl+d" takes the same path as a name passed by the caller. Parsing it here means
  // build() receives a ready key and cannot fail on it.
  std::optional<Key> key = Key::parse(t.submit);
  if (!key) return py::err(unknown_key(t.submit));
  b.submit = *key;
  return t;
}

std::string text_prompt(const PyTextArea& self) { return self.b.prompt; }
std::string text_value(const PyTextArea& self) { return self.b.value; }
std::optional<std::string> text_placeholder(const PyTextArea& self) { return self.b.placeholder; }
std::optional<std::size_t> text_char_limit(const PyTextArea& self) { return self.b.char_limit; }
std::size_t text_height(const PyTextArea& self) { return self.b.height; }
bool text_line_numbers(const PyTextArea& self) { return self.b.line_numbers; }
// Returns the name as passed, not the engine's spelling of the key, so the text reads back
// unchanged.
std::string text_submit(const PyTextArea& self) { return self.submit; }

const py::Class<PyTextArea>& text_class() {
  static const py::Class<PyTextArea> cls(
      "pyvorn.interact.TextArea",
      "`TextArea(prompt=\"Write\", *, value=\"\", placeholder=None, char_limit=None,\nheight=5, line_numbers=False, "
      "submit=\"ctrl+d\")`: several lines of text.\nEnter starts a line, `submit` finishes, Escape cancels. The "
      "answer is\nthe text, lines joined with `\"\\n\"`. Without a terminal, every line of\ninput up to its end is "
      "the text.",
      {
          py::init<&make_text_area>("TextArea(prompt=\"Write\", *, value=\"\", placeholder=None, char_limit=None, "
                                    "height=5, line_numbers=False, submit=\"ctrl+d\")"),
          py::getter<&text_prompt>("prompt", ""),
          py::getter<&text_value>("value", ""),
          py::getter<&text_placeholder>("placeholder", ""),
          py::getter<&text_char_limit>("char_limit", ""),
          py::getter<&text_height>("height", ""),
          py::getter<&text_line_numbers>("line_numbers", ""),
          py::getter<&text_submit>("submit", ""),
          py::method<&widget_ask>("ask", "ask($self, **options)", "Run the widget on the terminal and return the answer; `options` (its\n" "constructor's keywords) change its settings for this run."),
          py::method<&widget_headless>("headless", "headless($self, script=None, *, width=80, height=24)", WIDGET_HEADLESS_DOC),
      });
  return cls;
}

// ---- snapshots, answers and runs

// The picker's engine builder and its answer conversion; none for another object.
struct Prepared {
  // The builder makes a new component each time it is called, and all four pickers fit one type
  // because their engine answers are std::string.
  Builder<std::string> build;
  bool path = false;  // the answer is a file-system path
};

// Tries the four picker types in turn. Each builder captures a copy of the snapshot, so it stays
// valid after the Python object is gone. The written-out return type of the lambdas turns the
// pointer to the concrete picker into the component pointer that the builder answers with.
std::optional<Prepared> prepare(py::Borrowed obj) {
  if (const PyTextArea* t = is_instance<PyTextArea>(obj) ? py::instance_value<PyTextArea>(obj) : nullptr)
    return Prepared{[b = t->b]() -> std::unique_ptr<comp::Component<std::string>> { return b.build(); }, false};
  // Only the file picker sets the path flag: its answer is file-system bytes, which need not be
  // valid UTF-8, and so has to be decoded by new_path and not by new_str.
  if (const PyFilePicker* f = is_instance<PyFilePicker>(obj) ? py::instance_value<PyFilePicker>(obj) : nullptr)
    return Prepared{[b = f->b]() -> std::unique_ptr<comp::Component<std::string>> { return b.build(); }, true};
  if (const PyColorPicker* c = is_instance<PyColorPicker>(obj) ? py::instance_value<PyColorPicker>(obj) : nullptr)
    return Prepared{[b = c->b]() -> std::unique_ptr<comp::Component<std::string>> { return b.build(); }, false};
  if (const PyAssetPicker* a = is_instance<PyAssetPicker>(obj) ? py::instance_value<PyAssetPicker>(obj) : nullptr)
    return Prepared{[b = a->b]() -> std::unique_ptr<comp::Component<std::string>> { return b.build(); }, false};
  // An empty optional means the object is none of these pickers. It is not an error, and the three
  // functions below pass it on as such.
  return std::nullopt;
}

// Runs once the engine has answered. Either branch creates a Python object and can fail, so the
// error travels in the Result.
py::Result<py::Ref> answer_of(const std::string& text, bool path) {
  return path ? new_path(text) : py::new_str(text);
}

}  // namespace

// Has three outcomes: nullopt when `obj` is not one of these pickers, an engaged optional holding
// an error when the run failed, and one holding the record when it succeeded.
Driven drive_picker(py::Borrowed obj, Mode& mode) {
  std::optional<Prepared> p = prepare(obj);
  if (!p) return std::nullopt;
  // `mode` is moved from only after the object has been recognised. When this function returns
  // nullopt the caller still has its mode untouched and can offer it elsewhere.
  py::Result<Ran<std::string>> ran = execute<std::string>(std::move(p->build), std::move(mode));
  if (!ran) return py::Result<RecordData>(py::err(std::move(ran).error()));
  // `p->build` has been moved away by now, but `path` is a separate member and still valid. The
  // lambda copies it, so it does not depend on the local `p`.
  return record(std::move(*ran), [path = p->path](std::string text) { return answer_of(text, path); });
}

// Packs the builder and the answer conversion into a tree node without starting a run here. Both
// are held by value, since the node outlives this call.
Leaf picker_leaf(py::Borrowed obj) {
  std::optional<Prepared> p = prepare(obj);
  if (!p) return std::nullopt;
  return py::Result<Node>(
      leaf<std::string>(std::move(p->build), [path = p->path](std::string text) { return answer_of(text, path); }));
}

std::optional<py::Result<KeymapOf>> picker_keymap(py::Borrowed obj) {
  std::optional<Prepared> p = prepare(obj);
  if (!p) return std::nullopt;
  // Nothing is built until the returned function is called. It then makes a component just to read
  // its keymap; the component is destroyed at the end of that statement, and the lambda returns
  // the keymap by value, so the result does not refer to it.
  return py::Result<KeymapOf>(KeymapOf([b = std::move(p->build)]() { return b()->keymap(); }));
}

// Adds the classes in a fixed order, text area, file, color and asset, and stops at the first
// failure; the classes after it are then not added.
py::Result<py::Unit> add_picker_classes(PyObject* module) {
  py::Result<py::Unit> r = add_as_later<&text_class>(module, "InteractTextArea");
  if (!r) return r;
  r = add_as_later<&file_class>(module, "InteractFilePicker");
  if (!r) return r;
  r = add_as_later<&color_class>(module, "InteractColorPicker");
  if (!r) return r;
  return add_as_later<&asset_class>(module, "InteractAssetPicker");
}

}  // namespace pyvorn_native::interact
