/*
 * Carries text transforms, highlighters, source renderers and fence renderers across the border
 * between Python and the engine, in both directions. On the way in, a `*_arg` converter either
 * takes the engine pointer out of a native handle or wraps the Python object in a bridge class
 * whose virtual method calls back into Python. On the way out, a `*_to_py` function puts an engine
 * pointer into a handle whose Python methods run it. A handle made by Python code itself has a
 * null engine pointer, and that null is what separates a Python subclass from a registered
 * capability throughout. Fence rendering takes a longer path: the fence is wrapped as a
 * renderable, drawn by the Python console, and reports a refusal through a shared flag.
 */
#include "pyvorn_native/plugins/adapters.h"

#include <atomic>

#include <fmt/format.h>

#include "pyvorn_native/plugins/common.h"
#include "pyvorn_native/plugins/errors.h"
#include "pyvorn_native/plugins/held.h"
#include "pyvorn_native/protocol/options.h"
#include "pyvorn_native/renderable/cast.h"
#include "pyvorn_native/renderable/object.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/renderable/state.h"
#include "pyvorn_native/segment/segment.h"
#include "pyvorn_native/text/text.h"
#include "vorn/console.h"
#include "vorn/release_flat.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::plugins::adapters {

namespace {

using py::Borrowed;
using py::Ref;
using vorn_plugin_api::PluginError;
using vorn_plugin_api::PluginResult;

// The engine text of a Text object (copied); TypeError otherwise.
py::Result<vorn::Text> text_of(Borrowed obj, const char* name) {
  // The result has three outcomes: a failed lookup, success with an empty optional (not a Text),
  // and success with a value. Hence the two separate tests before the double dereference.
  py::Result<std::optional<vorn::Text>> t = text::as_text(obj);
  if (!t) return py::err(std::move(t).error());
  if (!*t) return py::err(py::not_an_instance(obj, "Text").while_processing(name));
  return std::move(**t);
}

// Calls `obj.<method>(args)` when it has that attribute, else `obj(args)`.
template <typename... A>
py::Result<Ref> call_method_or_self(Borrowed obj, const char* method, const A&... args) {
  // The named method wins over the object's own call, so an object that has both is used through
  // its method.
  py::Result<Ref> fn = py::optional_attr(obj, method);
  if (!fn) return fn;
  if (*fn) return py::call(*fn, args...);
  return py::call(obj, args...);
}

// A callable attribute `name`, or null (a lookup error other than
// AttributeError is returned).
py::Result<bool> has_callable(Borrowed obj, const char* name) {
  py::Result<Ref> a = py::optional_attr(obj, name);
  if (!a) return py::err(std::move(a).error());
  // An attribute that exists but cannot be called gives false, not an error.
  return *a && PyCallable_Check(a->get());
}

// TypeError "{message}{repr(obj)}", or the error repr() raised.
py::Error refused(Borrowed obj, std::string_view message) {
  py::Result<std::string> text = py::repr_of(obj);
  if (!text) return std::move(text).error();
  return py::type_error(std::string(message) + *text);
}

// ---- bridges

class Inert final : public vorn::Highlighter {
 public:
  // Leaves the text as it is. It stands in when a highlighter class cannot be instantiated, so the
  // factory still returns a usable, non-null highlighter.
  void highlight(vorn::Text&) const override {}
};

// Holds its object by shared pointer because a factory over an existing object gives the same one
// to every highlighter it makes, while a factory over a class gives each highlighter its own. The
// interface returns nothing, so a failure is reported through `callback_failed` and not to the
// caller.
class PyHighlighter final : public vorn::Highlighter {
 public:
  explicit PyHighlighter(std::shared_ptr<const Held> object) : object_(std::move(object)) {}

  void highlight(vorn::Text& text) const override {
    plugins::Gil gil;
    // The fallible steps run inside a lambda with one exit, and `text` is assigned only after they
    // succeed. A highlighter that raises halfway through its edits therefore leaves the engine's
    // text unchanged.
    py::Result<vorn::Text> out = [&]() -> py::Result<vorn::Text> {
      py::Result<Ref> t = text::from_core(text);
      if (!t) return py::err(std::move(t).error());
      py::Result<Ref> r = py::call_method(object_->get(), "highlight", *t);
      if (!r) return py::err(std::move(r).error());
      py::Result<std::optional<vorn::Text>> returned = text::as_text(*r);
      if (!returned) return py::err(std::move(returned).error());
      // A returned Text takes precedence over edits made to the argument.
      if (*returned) return std::move(**returned);
      // Any other return value, None included, means the highlighter edited its argument in place,
      // so the Python Text that was passed in is read back.
      py::Result<std::optional<vorn::Text>> edited = text::as_text(*t);
      if (!edited) return py::err(std::move(edited).error());
      return edited->has_value() ? std::move(**edited) : text;
    }();
    if (!out) {
      errors::callback_failed(std::move(out).error());
      return;
    }
    text = std::move(out).value();
  }

 private:
  std::shared_ptr<const Held> object_;
};

// Unlike a highlighter, a transform can hand its failure to the engine, so errors become a
// PluginError here instead of leaving the text as it was.
class PyTextTransform final : public vorn_plugin_api::TextTransform {
 public:
  explicit PyTextTransform(Held object) : object_(std::move(object)) {}

  PluginResult<vorn::Text> transform(vorn::Text text) const override {
    plugins::Gil gil;
    py::Result<vorn::Text> out = [&]() -> py::Result<vorn::Text> {
      py::Result<Ref> t = text::from_core(std::move(text));
      if (!t) return py::err(std::move(t).error());
      py::Result<Ref> r = call_method_or_self(object_.get(), "transform", *t);
      if (!r) return py::err(std::move(r).error());
      // None means "edited in place", and the argument `t` is read back. Anything else must be a
      // Text: returning the str "abc" ends in the TypeError below, where a highlighter's non-Text
      // result would be ignored.
      const bool none = r->is_none();
      py::Result<std::optional<vorn::Text>> value = text::as_text(none ? Borrowed(*t) : Borrowed(*r));
      if (!value) return py::err(std::move(value).error());
      if (!*value)
        return py::err(py::type_error(fmt::format("a transform must return a Text (or None), not {}", type_name(*r))));
      return std::move(**value);
    }();
    if (!out) return vorn::err(PluginError::other(errors::callback_failed(std::move(out).error())));
    return std::move(out).value();
  }

 private:
  Held object_;
};

using SharedPipeline = std::shared_ptr<const vorn_ext::transform::TextPipeline>;

// Stack a nested pipeline run keeps free for the stages below it, which may
// call into Python or run a regular expression.
constexpr std::size_t PIPELINE_STACK_NEEDED = 0x8000;

// Pipelines running inside each other on this thread.
thread_local std::size_t pipeline_depth = 0;

// Lets a whole pipeline act as a single stage of another. It takes no interpreter lock itself;
// stages that are Python bridges take it when they run.
class PipelineTransform final : public vorn_plugin_api::TextTransform {
 public:
  explicit PipelineTransform(SharedPipeline p) : pipeline_(std::move(p)) {}
  // Pipelines nested in each other, thousands deep, are let go one after
  // another rather than one native frame per level.
  ~PipelineTransform() override { vorn::release_flat(std::move(pipeline_)); }

  PluginResult<vorn::Text> transform(vorn::Text text) const override {
    // A pipeline may be a stage of another, as deep as registrations go; a
    // nested run that would leave too little stack fails instead of
    // overflowing it. The outermost run is never refused, whatever the
    // thread's stack size.
    if (std::optional<std::size_t> left = renderable::stack_left();
        pipeline_depth > 0 && left && *left < PIPELINE_STACK_NEEDED)
      return vorn::err(PluginError::other(fmt::format(
          "maximum recursion depth exceeded: {} pipelines inside each other fill this thread's stack",
          pipeline_depth)));
    // Counts this run only once it has passed the check above, and uncounts it on every way out,
    // early error returns included. The outermost run sees depth 0 and skips the check; a pipeline
    // inside it sees 1 and is checked. Only runs through this class are counted, so
    // `apply_pipeline` calling a pipeline directly leaves the depth alone.
    struct Nested {
      Nested() { ++pipeline_depth; }
      ~Nested() { --pipeline_depth; }
    } nested;
    auto r = pipeline_->apply(std::move(text));
    // Only the message survives: the outer pipeline gets an ordinary PluginError, without the
    // inner stage name as a field of its own.
    if (!r) return vorn::err(PluginError::other(r.error().message()));
    return std::move(r).value();
  }

 private:
  SharedPipeline pipeline_;
};

class PySourceRenderer final : public vorn_plugin_api::SourceRenderer {
 public:
  explicit PySourceRenderer(Held object) : object_(std::move(object)) {}

  PluginResult<std::unique_ptr<vorn::Renderable>> render(std::string_view source) const override {
    plugins::Gil gil;
    py::Result<std::unique_ptr<vorn::Renderable>> out = [&]() -> py::Result<std::unique_ptr<vorn::Renderable>> {
      py::Result<Ref> s = py::new_str(source);
      if (!s) return py::err(std::move(s).error());
      py::Result<Ref> r = call_method_or_self(object_.get(), "render", *s);
      if (!r) return py::err(std::move(r).error());
      // Checked here so that a wrong return value is reported as this renderer's error, with the
      // repr of the object, before it is wrapped as a renderable.
      py::Result<bool> ok = renderable::is_renderable(*r);
      if (!ok) return py::err(std::move(ok).error());
      if (!*ok) {
        return py::err(refused(*r, "a renderer must return a renderable, not "));
      }
      // Wraps the Python object without drawing it; the segments come later, when the engine
      // renders the wrapper.
      return std::unique_ptr<vorn::Renderable>(std::make_unique<renderable::PyRenderable>(*r, std::nullopt));
    }();
    if (!out) return vorn::err(PluginError::other(errors::callback_failed(std::move(out).error())));
    return std::move(out).value();
  }

 private:
  Held object_;
};

// Keeps three results apart: segments for a drawn fence, an empty optional for a declined one, and
// an engaged but empty vector for a failed one.
class PyFenceRenderer final : public vorn::FenceRenderer, public Visits {
 public:
  explicit PyFenceRenderer(Held object) : object_(std::move(object)) {}
  // Shows the held object to Python's cyclic garbage collector, so that a reference cycle running
  // through this bridge can be found. A nonzero result from the visitor must be passed back, since
  // it ends the traversal.
  int visit(visitproc visit, void* arg) const override { return object_.visit(visit, arg); }

  std::optional<std::vector<vorn::Segment>> render_fence(std::string_view language, std::string_view code,
                                                         const vorn::Console& console,
                                                         const vorn::ConsoleOptions& options) const override {
    plugins::Gil gil;
    py::Result<std::optional<std::vector<vorn::Segment>>> out =
        [&]() -> py::Result<std::optional<std::vector<vorn::Segment>>> {
      py::Result<Ref> lang = py::new_str(language);
      if (!lang) return py::err(std::move(lang).error());
      py::Result<Ref> src = py::new_str(code);
      if (!src) return py::err(std::move(src).error());
      // Decides the calling convention. An object with `render_fence` gets four arguments,
      // language, code, console and options; a plain callable gets just language and code.
      py::Result<Ref> fn = py::optional_attr(object_.get(), "render_fence");
      if (!fn) return py::err(std::move(fn).error());
      py::Result<Ref> r = Ref();
      if (*fn) {
        // The Python side receives the ambient console object, and the engine options are
        // converted against that same ambient state. The engine `console` parameter is used only
        // when the result has to be rendered below.
        py::Result<renderable::AmbientRef> amb = renderable::ambient();
        if (!amb) return py::err(std::move(amb).error());
        py::Result<Ref> opts = protocol::options_to_python(options, **amb);
        if (!opts) return py::err(std::move(opts).error());
        r = py::call(*fn, *lang, *src, (*amb)->console, *opts);
      } else {
        r = py::call(object_.get(), *lang, *src);
      }
      if (!r) return py::err(std::move(r).error());
      // None declines the fence, which is not the same as drawing nothing: an empty list goes on
      // and gives an engaged, empty vector.
      if (r->is_none()) return std::optional<std::vector<vorn::Segment>>();
      std::vector<vorn::Segment> segments;
      // A list made up solely of Segment objects is converted directly, without a render pass.
      // Everything else is treated as one renderable.
      bool all_segments = PyList_Check(r->get());
      if (all_segments) {
        const Py_ssize_t n = PyList_Size(r->get());
        for (Py_ssize_t i = 0; i < n; ++i) {
          const segment::PySegment* s = segment::as_segment(PyList_GetItem(r->get(), i));
          if (!s) {
            // One foreign item spoils the shortcut for the whole list. For [Segment, "x"] the
            // first item is converted, the second fails, the collected segment is dropped and the
            // full list goes to `render_object`. Without the clear, stale segments would remain
            // beside a result that replaces them.
            all_segments = false;
            segments.clear();
            break;
          }
          segments.push_back(s->to_core());
        }
      }
      if (!all_segments) {
        py::Result<renderable::Segments> rendered = renderable::render_object(*r, console, options);
        if (!rendered) return py::err(std::move(rendered).error());
        segments = std::move(*rendered);
      }
      return std::optional<std::vector<vorn::Segment>>(renderable::unterminated(std::move(segments)));
    }();
    if (!out) {
      errors::callback_failed(std::move(out).error());
      // Engaged on purpose: an empty optional would tell the caller that the renderer declined,
      // while here it tried and failed.
      return std::vector<vorn::Segment>();
    }
    return std::move(out).value();
  }

 private:
  Held object_;
};

// A shared engine renderable, forwarded.
class Shared final : public vorn::Renderable {
 public:
  explicit Shared(std::shared_ptr<const vorn::Renderable> inner) : inner_(std::move(inner)) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& c, const vorn::ConsoleOptions& o) const override {
    return inner_->vorn_render(c, o);
  }
  // Forwarded as well, so that layout uses the inner renderable's own measurement and not the base
  // class behaviour.
  vorn::Measurement measure(const vorn::Console& c, const vorn::ConsoleOptions& o) const override {
    return inner_->measure(c, o);
  }

 private:
  std::shared_ptr<const vorn::Renderable> inner_;
};

using Flag = std::shared_ptr<std::atomic<bool>>;

// One render of a fence through an engine fence renderer.
class FenceNow final : public vorn::Renderable {
 public:
  FenceNow(std::string language, std::string code, std::shared_ptr<const vorn::FenceRenderer> renderer, Flag declined)
      : language_(std::move(language)), code_(std::move(code)), renderer_(std::move(renderer)),
        declined_(std::move(declined)) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& c, const vorn::ConsoleOptions& o) const override {
    std::optional<std::vector<vorn::Segment>> r = renderer_->render_fence(language_, code_, c, o);
    if (!r) {
      // An empty segment list alone could not tell a declined fence from one that drew nothing.
      // The flag carries that difference back to `render_fence_method`, which holds the other
      // reference to it.
      declined_->exchange(true);
      return {};
    }
    return std::move(*r);
  }

 private:
  std::string language_, code_;
  std::shared_ptr<const vorn::FenceRenderer> renderer_;
  Flag declined_;
};

// ---- Python classes

struct Transform {
  // Null in objects constructed from Python, including subclass instances; set only by
  // `transform_to_py`. Test it before use. The same holds for the engine pointers of Renderer and
  // Fences.
  std::shared_ptr<const vorn_plugin_api::TextTransform> engine;
};
struct PipelineValue {
  // Must not be null: the pipeline methods dereference it without a test.
  std::shared_ptr<const vorn_ext::transform::TextPipeline> pipeline;
};
struct Renderer {
  std::shared_ptr<const vorn_plugin_api::SourceRenderer> engine;
};
struct Fences {
  std::shared_ptr<const vorn::FenceRenderer> engine;
};
// Shares ownership so that one Rendered can be drawn repeatedly; each draw gets a new Shared over
// the same engine object.
struct Rendered {
  std::shared_ptr<const vorn::Renderable> renderable;
};
// Packs everything one render needs into a single Python object, because the request passes
// through the Python console's `render` before `fence_to_renderable` gets it back in native form.
struct Fence {
  std::string language, code;
  std::shared_ptr<const vorn::FenceRenderer> renderer;
  Flag declined;
};

// Ignores its arguments, so a Python subclass may give its constructor any signature, and leaves
// the engine pointer null. The two functions below do the same.
Transform make_transform(Borrowed, Borrowed) { return {}; }
Renderer make_renderer(Borrowed, Borrowed) { return {}; }
Fences make_fences(Borrowed, Borrowed) { return {}; }

py::Result<Ref> transform_method(const Transform& self, Borrowed text) {
  py::Result<vorn::Text> t = text_of(text, "text");
  if (!t) return py::err(std::move(t).error());
  // Reached when a subclass does not override `transform` and the inherited native method runs on
  // a null engine. The argument is checked first, so passing a non-Text gives TypeError even here.
  if (!self.engine) return py::err(py::not_implemented_error("a TextTransform subclass must implement transform(text)"));
  auto r = errors::direct([&] { return self.engine->transform(std::move(*t)); });
  if (!r) return py::err(errors::plugin_error(r.error()));
  return text::from_core(std::move(r).value());
}

// Looks the method up by name instead of calling `transform_method`, so that calling an instance
// of a Python subclass runs its override.
py::Result<Ref> transform_call(Borrowed self, Borrowed text) { return py::call_method(self, "transform", text); }

// Runs a pipeline on a copy of `text`; a failing stage raises PluginError of
// kind "pipeline" naming the stage.
py::Result<Ref> apply_pipeline(const PipelineValue& self, Borrowed text) {
  py::Result<vorn::Text> t = text_of(text, "text");
  if (!t) return py::err(std::move(t).error());
  auto r = errors::direct([&] { return self.pipeline->apply(std::move(*t)); });
  if (r) return text::from_core(std::move(r).value());
  // The exception text is the pipeline error's full message, while the `message` attribute set
  // below is the failing stage's own. For a failing stage named "links", `kind` is "pipeline" and
  // `stage` is "links".
  py::Error e = errors::plugin_error(PluginError::other(r.error().message()));
  for (auto [name, value] : {std::pair<const char*, std::string>{"kind", "pipeline"},
                             {"stage", r.error().stage},
                             {"message", r.error().error.message}}) {
    py::Result<Ref> v = py::new_str(value);
    if (!v) return py::err(std::move(v).error());
    // Setting an attribute needs a real exception object, so each pass turns the error into one,
    // sets the attribute and turns it back. If that fails, the new error is returned in place of
    // the pipeline's.
    errors::Exception ex = errors::Exception::from(e);
    if (PyObject_SetAttrString(ex.value.get().get(), name, v->get()) < 0) return py::err(py::Error::fetch());
    e = std::move(ex).error();
  }
  return py::err(std::move(e));
}

// Calls the function directly, with no lookup by name: the class is not marked subclassable, so
// there is no override to honour.
py::Result<Ref> call_pipeline(const PipelineValue& self, Borrowed text) { return apply_pipeline(self, text); }

py::Result<Ref> pipeline_names(const PipelineValue& self) { return py::new_str_list(self.pipeline->names()); }
std::size_t pipeline_len(const PipelineValue& self) { return self.pipeline->size(); }
std::string pipeline_repr(const PipelineValue& self) {
  std::vector<std::string> names;
  for (const std::string& n : self.pipeline->names()) names.push_back(vorn_plugin_api::quoted(n));
  // A pipeline without stages prints as <TextPipeline []>.
  return fmt::format("<TextPipeline [{}]>", fmt::join(names, ", "));
}

// Declared ahead because the class table below needs its address, while its body needs
// `rendered_class`, which is defined after that table. `render_fence_method` is declared early for
// the same reason with `fence_class`.
py::Result<Ref> render_method(const Renderer& self, std::string source);

py::Result<Ref> renderer_call(Borrowed self, Borrowed source) { return py::call_method(self, "render", source); }

py::Result<Ref> render_fence_method(const Fences& self, Borrowed language, Borrowed code, Borrowed console,
                                    Borrowed options);

// The local static is built on the first call and shared from then on. Code that creates instances
// asks for `type()` first, and takes a null type as a pending Python error to fetch.
const py::Class<Transform>& transform_class() {
  static const py::Class<Transform> cls(
      "pyvorn.plugins.TextTransform",
      "A text transform: the base class of Python transforms, and the handle of registered ones.",
      {
          py::init<&make_transform>("TextTransform(*_args, **_kwargs)"),
          py::method<&transform_method>("transform", "transform($self, text)",
                                        "The transformed copy of `text` (a Text); `text` is not changed."),
          py::call<&transform_call>("__call__($self, text)"),
      },
      py::ClassOptions{.subclassable = true});
  return cls;
}

// Has no init entry and no subclassable option, unlike the three capability classes.
const py::Class<PipelineValue>& pipeline_class() {
  static const py::Class<PipelineValue> cls(
      "pyvorn.plugins.TextPipeline", "Named text transforms run in order.",
      {
          py::method<&apply_pipeline>("apply", "apply($self, text)", "Runs every stage on a copy of `text`."),
          py::call<&call_pipeline>("__call__($self, text)"),
          py::method<&pipeline_names>("names", "names($self)", "The stage names, in order."),
          py::len<&pipeline_len>(),
          py::repr<&pipeline_repr>(),
      });
  return cls;
}

const py::Class<Renderer>& renderer_class() {
  static const py::Class<Renderer> cls(
      "pyvorn.plugins.SourceRenderer",
      "A source renderer: the base class of Python renderers, and the handle of registered ones.",
      {
          py::init<&make_renderer>("SourceRenderer(*_args, **_kwargs)"),
          py::method<&render_method>("render", "render($self, source)", "A renderable drawn from `source`."),
          py::call<&renderer_call>("__call__($self, source)"),
      },
      py::ClassOptions{.subclassable = true});
  return cls;
}

// Has no `__call__`, unlike transforms and source renderers; a handle is used through
// `render_fence`.
const py::Class<Fences>& fences_class() {
  static const py::Class<Fences> cls(
      "pyvorn.plugins.FenceRenderer",
      "A Markdown fence renderer: the base class of Python ones, and the handle of registered ones.",
      {
          py::init<&make_fences>("FenceRenderer(*_args, **_kwargs)"),
          py::method<&render_fence_method>("render_fence",
                                           "render_fence($self, language, code, console, options=None)",
                                           "The fence's segments, or None when the renderer declines it."
                                           "\n"
                                           "\n"
                                           "Arguments:\n"
                                           "  language      the fence's language.\n"
                                           "  code          the fence's text.\n"
                                           "  console       the console.\n"
                                           "  options=None  the render options."),
      },
      py::ClassOptions{.subclassable = true});
  return cls;
}

std::string rendered_repr(const Rendered&) { return "<Rendered>"; }

const py::Class<Rendered>& rendered_class() {
  static const py::Class<Rendered> cls("pyvorn.plugins.Rendered", "A renderable made by a source renderer.",
                                       {py::repr<&rendered_repr>()});
  return cls;
}

const py::Class<Fence>& fence_class() {
  static const py::Class<Fence> cls("pyvorn.plugins.Fence", "One fenced code block drawn by a fence renderer.", {});
  return cls;
}

std::unique_ptr<vorn::Renderable> rendered_to_renderable(const Rendered& r) {
  return std::make_unique<Shared>(r.renderable);
}

// Copies the strings, so the Fence keeps its own, but shares the flag; a copied flag would never
// reach the waiting `render_fence_method`.
std::unique_ptr<vorn::Renderable> fence_to_renderable(const Fence& f) {
  return std::make_unique<FenceNow>(f.language, f.code, f.renderer, f.declined);
}

py::Result<Ref> render_method(const Renderer& self, std::string source) {
  if (!self.engine) return py::err(py::not_implemented_error("a SourceRenderer subclass must implement render(source)"));
  auto r = errors::direct([&] { return self.engine->render(source); });
  if (!r) return py::err(errors::plugin_error(r.error()));
  // Turns the sole ownership the engine returns into shared ownership, which Rendered needs to be
  // drawn more than once.
  std::shared_ptr<const vorn::Renderable> shared(std::move(r).value());
  if (!rendered_class().type()) return py::err(py::Error::fetch());
  return py::checked(py::to_python(Rendered{std::move(shared)}));
}

py::Result<Ref> render_fence_method(const Fences& self, Borrowed language, Borrowed code, Borrowed console,
                                    Borrowed options) {
  py::Result<std::string> lang = py::from_python<std::string>(language);
  if (!lang) return py::err(std::move(lang).error().while_processing("language"));
  py::Result<std::string> src = py::from_python<std::string>(code);
  if (!src) return py::err(std::move(src).error().while_processing("code"));
  if (!self.engine)
    return py::err(py::not_implemented_error(
        "a FenceRenderer subclass must implement render_fence(language, code, console, options)"));
  // One new flag per call, so that calls running at the same time on one renderer cannot see each
  // other's refusals.
  Flag declined = std::make_shared<std::atomic<bool>>(false);
  if (!fence_class().type()) return py::err(py::Error::fetch());
  py::Result<Ref> fence = py::checked(py::to_python(Fence{std::move(*lang), std::move(*src), self.engine, declined}));
  if (!fence) return fence;
  // Drawing goes out through the Python console and comes back: `console.render` gets the Fence,
  // which becomes a FenceNow, which calls the engine renderer. A null `options` is passed on as
  // None.
  py::Result<Ref> rendered = errors::direct([&] {
    return py::call_method(console, "render", *fence, options ? options : Borrowed(Py_None));
  });
  if (!rendered) return rendered;
  // The list must be complete before the flag is read. If `render` returns a lazy iterable, the
  // fence is drawn only while it is consumed, and an earlier test would still find false.
  py::Result<Ref> list = py::checked(PySequence_List(rendered->get()));
  if (!list) return list;
  // A refusal discards whatever the console produced and returns None.
  if (declined->load()) return Ref::none();
  return list;
}

}  // namespace

// ---- converters

py::Result<vorn_plugin_api::HighlighterFactory> highlighter_factory_arg(Borrowed obj) {
  // Classes must be tested first: a class that defines `highlight` also has a callable attribute
  // of that name, and would otherwise be used as if it were an instance.
  if (PyType_Check(obj.get())) {
    auto cls = std::make_shared<const Held>(Held::borrow(obj));
    return vorn_plugin_api::HighlighterFactory([cls]() -> std::unique_ptr<vorn::Highlighter> {
      // The factory may run long after this converter has returned and on another thread, so it
      // takes the lock before calling the class.
      plugins::Gil gil;
      py::Result<Ref> made = py::call(cls->get());
      if (!made) {
        errors::callback_failed(std::move(made).error());
        return std::make_unique<Inert>();
      }
      // The new instance is not checked for a `highlight` method. If it lacks one, each highlight
      // call reports the failure and leaves the text unchanged.
      return std::make_unique<PyHighlighter>(std::make_shared<const Held>(std::move(*made)));
    });
  }
  py::Result<bool> callable = has_callable(obj, "highlight");
  if (!callable) return py::err(std::move(callable).error());
  if (*callable) {
    // Every highlighter from this factory shares the object, so state it keeps carries over from
    // one to the next.
    auto object = std::make_shared<const Held>(Held::borrow(obj));
    return vorn_plugin_api::HighlighterFactory(
        [object]() -> std::unique_ptr<vorn::Highlighter> { return std::make_unique<PyHighlighter>(object); });
  }
  return py::err(refused(obj, "a highlighter needs a highlight(text) method; got "));
}

py::Result<std::shared_ptr<const vorn_plugin_api::TextTransform>> transform_arg(Borrowed obj) {
  // A registered transform is handed back as it is, avoiding a detour through Python. A Python
  // subclass instance has a null engine and falls through to the bridge, where its inherited or
  // overridden `transform` satisfies the attribute test.
  if (const Transform* t = py::instance_value<Transform>(obj); t && t->engine) return t->engine;
  // Has to precede the callable test: a TextPipeline is callable, so it would otherwise be
  // accepted as a plain Python function and lose the nesting check in PipelineTransform.
  if (const PipelineValue* p = py::instance_value<PipelineValue>(obj))
    return std::shared_ptr<const vorn_plugin_api::TextTransform>(std::make_shared<const PipelineTransform>(p->pipeline));
  py::Result<bool> callable = has_callable(obj, "transform");
  if (!callable) return py::err(std::move(callable).error());
  if (*callable || PyCallable_Check(obj.get()))
    return std::shared_ptr<const vorn_plugin_api::TextTransform>(std::make_shared<const PyTextTransform>(Held::borrow(obj)));
  return py::err(refused(obj, "a transform must be callable or have a transform(text) method; got "));
}

py::Result<std::shared_ptr<const vorn_plugin_api::SourceRenderer>> renderer_arg(Borrowed obj) {
  // As in `transform_arg`, only a handle with an engine is unwrapped. A subclass that forgets to
  // override `render` is still accepted here and raises NotImplementedError when it is run.
  if (const Renderer* r = py::instance_value<Renderer>(obj); r && r->engine) return r->engine;
  py::Result<bool> callable = has_callable(obj, "render");
  if (!callable) return py::err(std::move(callable).error());
  if (*callable || PyCallable_Check(obj.get()))
    return std::shared_ptr<const vorn_plugin_api::SourceRenderer>(
        std::make_shared<const PySourceRenderer>(Held::borrow(obj)));
  return py::err(refused(obj, "a renderer must be callable or have a render(source) method; got "));
}

py::Result<std::shared_ptr<const vorn::FenceRenderer>> fence_renderer_arg(Borrowed obj) {
  if (const Fences* f = py::instance_value<Fences>(obj); f && f->engine) return f->engine;
  py::Result<bool> callable = has_callable(obj, "render_fence");
  if (!callable) return py::err(std::move(callable).error());
  // Accepts both forms that PyFenceRenderer can call. The number of parameters is not examined, so
  // a mismatch appears only when a fence is rendered.
  if (*callable || PyCallable_Check(obj.get()))
    return std::shared_ptr<const vorn::FenceRenderer>(std::make_shared<const PyFenceRenderer>(Held::borrow(obj)));
  return py::err(refused(
      obj, "a fence renderer must be callable as f(language, code) or have render_fence(language, code, console, "
           "options); got "));
}

py::Result<Ref> transform_to_py(std::shared_ptr<const vorn_plugin_api::TextTransform> transform) {
  // The type has to exist before a value can be converted to it; the other `*_to_py` functions
  // follow the same order.
  if (!transform_class().type()) return py::err(py::Error::fetch());
  return py::checked(py::to_python(Transform{std::move(transform)}));
}

py::Result<Ref> pipeline_to_py(std::shared_ptr<const vorn_ext::transform::TextPipeline> pipeline) {
  if (!pipeline_class().type()) return py::err(py::Error::fetch());
  return py::checked(py::to_python(PipelineValue{std::move(pipeline)}));
}

py::Result<Ref> renderer_to_py(std::shared_ptr<const vorn_plugin_api::SourceRenderer> renderer) {
  if (!renderer_class().type()) return py::err(py::Error::fetch());
  return py::checked(py::to_python(Renderer{std::move(renderer)}));
}

py::Result<Ref> fence_renderer_to_py(std::shared_ptr<const vorn::FenceRenderer> renderer) {
  if (!fences_class().type()) return py::err(py::Error::fetch());
  return py::checked(py::to_python(Fences{std::move(renderer)}));
}

// Each step runs only if the one before it succeeded, and the first error is returned. Classes
// added before a failure stay in the module.
py::Result<py::Unit> register_(PyObject* module) {
  py::Result<py::Unit> r = py::add_class_later<&transform_class>(module, "TextTransform");
  if (r) r = py::add_class_later<&pipeline_class>(module, "TextPipeline");
  if (r) r = py::add_class_later<&renderer_class>(module, "SourceRenderer");
  if (r) r = py::add_class_later<&fences_class>(module, "FenceRenderer");
  if (r) r = renderable::add_renderable_class_later<&rendered_to_renderable, &rendered_class>(module, "Rendered");
  // Fence gets no module attribute, but it must be known as a renderable, or the console could not
  // draw the object that `render_fence_method` passes to it.
  if (r) r = renderable::register_renderable<&fence_to_renderable>(fence_class());
  return r;
}

}  // namespace pyvorn_native::plugins::adapters
