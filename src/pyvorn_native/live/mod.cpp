/*
 * Registers the live area's names on the native module and builds the part written in Python on
 * demand. register_ walks a fixed table of steps and stops at the first that fails. TaskID and the
 * glue classes are only declared there; their objects come from lazy_attr when a name is asked
 * for. For a glue class the path runs through lazy_attr, glue_attr, glue_module and compile_glue,
 * which executes the embedded source as the module pyvorn._live_glue. Once cells hold that module
 * and TaskID, so later lookups share the same objects.
 */
#include "pyvorn_native/live/mod.h"

#include "pyvorn_native/live/live_display.h"
#include "pyvorn_native/live/live_render.h"
#include "pyvorn_native/live/logging.h"
#include "pyvorn_native/live/prompt.h"
#include "pyvorn_native/live/screen.h"
#include "pyvorn_native/live/status.h"
#include "pyvorn_native/live/util.h"
#include "pyvorn_native/py/once.h"

namespace pyvorn_native::live {

namespace {

// Imports of pyvorn stay inside methods, so executing this source needs only the standard library.
// In emit the Traceback lookup sits before the try, so its NotImplementedError reaches the logging
// caller instead of handleError. With a traceback the message is rebuilt through formatMessage,
// because format() would also append the exception text that the traceback draws; message and
// asctime are set by hand since formatMessage reads them. _Reader advances by the bytes read,
// while seek sets an absolute position: after read(10), seek(4) puts completed at 4.
constexpr const char* GLUE_SOURCE = R"glue("""What of the live area has to be Python: the logging handler, the prompt
exceptions and the reader of bytes that progress file wrapping returns.
Everything these classes show is drawn by the native module."""
import io
import logging
from io import RawIOBase, UnsupportedOperation
from typing import Any, BinaryIO, ClassVar, Iterable, List, Optional


class PromptError(Exception):
    """Exception base class for prompt related errors."""


class InvalidResponse(PromptError):
    """Raised by `process_response` for an invalid response; its message is
    shown to the user."""

    def __init__(self, message: Any) -> None:
        self.message = message

    def __vorn__(self) -> Any:
        return self.message


class VornHandler(logging.Handler):
    """`pyvorn.logging.VornHandler`: a logging handler that renders records
    with pyvorn.

    Arguments:
      level=0                      the least level handled.
      console=None                 the console to write to, or None for the
                                   global one.
      show_time=True               show the time column.
      omit_repeated_times=True     leave out a time equal to the one above.
      show_level=True              show the level column.
      show_path=True               show the file and line column.
      enable_link_path=True        make the path a terminal hyperlink.
      highlighter=None             the highlighter of messages, or None for
                                   HIGHLIGHTER_CLASS (the repr highlighter).
      markup=False                 read messages as console markup.
      vorn_tracebacks=False        render exceptions as tracebacks.
      tracebacks_width=None        the width of tracebacks, or None.
      tracebacks_code_width=88     the width of their code.
      tracebacks_extra_lines=3     source lines around each failing line.
      tracebacks_theme=None        the code theme of tracebacks, or None.
      tracebacks_word_wrap=True    wrap long source lines in tracebacks.
      tracebacks_show_locals=False show local variables in tracebacks.
      tracebacks_suppress=()       modules or paths whose frames show no
                                   source.
      tracebacks_max_frames=100    frames drawn per stack; 0 for all.
      locals_max_length=10         the most elements of a container shown in
                                   locals.
      locals_max_string=80         the most characters of a string shown in
                                   locals.
      log_time_format="[%x %X]"    a strftime format or a callable formatting
                                   the time.
      keywords=None                words highlighted in messages, or None for
                                   KEYWORDS.
    """

    KEYWORDS: ClassVar[Optional[List[str]]] = [
        "GET", "POST", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE", "PATCH",
    ]
    HIGHLIGHTER_CLASS: ClassVar[Optional[type]] = None

    def __init__(
        self,
        level: Any = logging.NOTSET,
        console: Any = None,
        *,
        show_time: bool = True,
        omit_repeated_times: bool = True,
        show_level: bool = True,
        show_path: bool = True,
        enable_link_path: bool = True,
        highlighter: Any = None,
        markup: bool = False,
        vorn_tracebacks: bool = False,
        tracebacks_width: Optional[int] = None,
        tracebacks_code_width: int = 88,
        tracebacks_extra_lines: int = 3,
        tracebacks_theme: Optional[str] = None,
        tracebacks_word_wrap: bool = True,
        tracebacks_show_locals: bool = False,
        tracebacks_suppress: Iterable[Any] = (),
        tracebacks_max_frames: int = 100,
        locals_max_length: int = 10,
        locals_max_string: int = 80,
        log_time_format: Any = "[%x %X]",
        keywords: Optional[List[str]] = None,
    ) -> None:
        from pyvorn import _native, get_console

        super().__init__(level=level)
        self.console = console if console else get_console()
        if highlighter is None:
            cls = self.HIGHLIGHTER_CLASS
            highlighter = (cls if cls is not None else _native._ReprHighlighter)()
        self.highlighter = highlighter
        self._log_render = _native._LogRender(
            show_time=show_time,
            show_level=show_level,
            show_path=show_path,
            time_format=log_time_format,
            omit_repeated_times=omit_repeated_times,
            level_width=None,
        )
        self.enable_link_path = enable_link_path
        self.markup = markup
        self.vorn_tracebacks = vorn_tracebacks
        self.tracebacks_width = tracebacks_width
        self.tracebacks_code_width = tracebacks_code_width
        self.tracebacks_extra_lines = tracebacks_extra_lines
        self.tracebacks_theme = tracebacks_theme
        self.tracebacks_word_wrap = tracebacks_word_wrap
        self.tracebacks_show_locals = tracebacks_show_locals
        self.tracebacks_suppress = tracebacks_suppress
        self.tracebacks_max_frames = tracebacks_max_frames
        self.locals_max_length = locals_max_length
        self.locals_max_string = locals_max_string
        self.keywords = keywords

    def get_level_text(self, record: logging.LogRecord) -> Any:
        """The level name, padded and styled with the style
        `logging.level.<name>`.

        Arguments:
          record  the LogRecord.
        """
        from pyvorn import _native

        return _native._vorn_handler_level_text(record)

    def emit(self, record: logging.LogRecord) -> None:
        """Invoked by logging: render the record and print it.

        Arguments:
          record  the LogRecord.
        """
        Traceback = None
        if self.vorn_tracebacks and record.exc_info and record.exc_info != (None, None, None):
            from pyvorn import _native

            Traceback = getattr(_native, "Traceback", None)
            if Traceback is None:
                raise NotImplementedError(
                    "VornHandler(vorn_tracebacks=True) needs pyvorn.traceback.Traceback"
                )
        try:
            message = self.format(record)
            traceback = None
            if Traceback is not None:
                exc_type, exc_value, exc_traceback = record.exc_info
                traceback = Traceback.from_exception(
                    exc_type,
                    exc_value,
                    exc_traceback,
                    width=self.tracebacks_width,
                    code_width=self.tracebacks_code_width,
                    extra_lines=self.tracebacks_extra_lines,
                    theme=self.tracebacks_theme,
                    word_wrap=self.tracebacks_word_wrap,
                    show_locals=self.tracebacks_show_locals,
                    locals_max_length=self.locals_max_length,
                    locals_max_string=self.locals_max_string,
                    suppress=self.tracebacks_suppress,
                    max_frames=self.tracebacks_max_frames,
                )
                message = record.getMessage()
                if self.formatter:
                    record.message = record.getMessage()
                    formatter = self.formatter
                    if hasattr(formatter, "usesTime") and formatter.usesTime():
                        record.asctime = formatter.formatTime(record, formatter.datefmt)
                    message = formatter.formatMessage(record)
            message_renderable = self.render_message(record, message)
            if traceback is not None and record.stack_info:
                # The message above stands without the text format() adds;
                # the stack is added back as logging prints it, as plain text.
                # Its source lines are any file's text: their controls are
                # shown, never sent.
                from pyvorn import _native

                formatter = self.formatter if self.formatter else logging.Formatter()
                stack = formatter.formatStack(record.stack_info)
                message_renderable.append("\n")
                message_renderable.append(_native.sanitize_terminal_and_bidi_controls(stack))
            log_renderable = self.render(
                record=record, traceback=traceback, message_renderable=message_renderable
            )
            self.console.print(log_renderable)
        except Exception:
            self.handleError(record)

    def render_message(self, record: logging.LogRecord, message: str) -> Any:
        """The message as `Text`: markup (if enabled), highlighted, keywords
        styled.

        Arguments:
          record   the LogRecord.
          message  its formatted message.
        """
        from pyvorn import _native

        return _native._vorn_handler_render_message(self, record, message)

    def render(
        self,
        *,
        record: logging.LogRecord,
        traceback: Any,
        message_renderable: Any,
    ) -> Any:
        """The log row for a record.

        Arguments:
          record              the LogRecord.
          traceback           a Traceback to show under the message, or None.
          message_renderable  the message, as `render_message` made it.
        """
        from pyvorn import _native

        return _native._vorn_handler_render(self, record, traceback, message_renderable)


class _Reader(RawIOBase, BinaryIO):
    """A reader that advances a progress task as it is read."""

    def __init__(self, handle: BinaryIO, progress: Any, task: Any, close_handle: bool = True) -> None:
        self.handle = handle
        self.progress = progress
        self.task = task
        self.close_handle = close_handle
        self._closed = False

    def __enter__(self) -> "_Reader":
        self.handle.__enter__()
        return self

    def __exit__(self, exc_type: Any, exc_val: Any, exc_tb: Any) -> None:
        self.close()

    def __iter__(self) -> "_Reader":
        return self

    def __next__(self) -> bytes:
        line = next(self.handle)
        self.progress.advance(self.task, advance=len(line))
        return line

    @property
    def closed(self) -> bool:
        return self._closed

    def fileno(self) -> int:
        return self.handle.fileno()

    def isatty(self) -> bool:
        return self.handle.isatty()

    @property
    def mode(self) -> str:
        return self.handle.mode

    @property
    def name(self) -> str:
        return self.handle.name

    def readable(self) -> bool:
        return self.handle.readable()

    def seekable(self) -> bool:
        return self.handle.seekable()

    def writable(self) -> bool:
        return False

    def read(self, size: int = -1) -> bytes:
        block = self.handle.read(size)
        self.progress.advance(self.task, advance=len(block))
        return block

    def readinto(self, b: Any) -> int:
        n = self.handle.readinto(b)
        self.progress.advance(self.task, advance=n)
        return n

    def readline(self, size: int = -1) -> bytes:
        line = self.handle.readline(size)
        self.progress.advance(self.task, advance=len(line))
        return line

    def readlines(self, hint: int = -1) -> List[bytes]:
        lines = self.handle.readlines(hint)
        self.progress.advance(self.task, advance=sum(map(len, lines)))
        return lines

    def close(self) -> None:
        if self.close_handle:
            self.handle.close()
        self._closed = True

    def seek(self, offset: int, whence: int = 0) -> int:
        pos = self.handle.seek(offset, whence)
        self.progress.update(self.task, completed=pos)
        return pos

    def tell(self) -> int:
        return self.handle.tell()

    def write(self, s: Any) -> int:
        raise UnsupportedOperation("write")

    def writelines(self, lines: Iterable[Any]) -> None:
        raise UnsupportedOperation("writelines")


class _ReadContext:
    """Starts the progress and opens the reader together, for `wrap_file`
    and `open`."""

    def __init__(self, progress: Any, reader: Any) -> None:
        self.progress = progress
        self.reader = reader

    def __enter__(self) -> Any:
        self.progress.start()
        return self.reader.__enter__()

    def __exit__(self, exc_type: Any, exc_val: Any, exc_tb: Any) -> None:
        self.progress.stop()
        self.reader.__exit__(exc_type, exc_val, exc_tb)


PromptError.__module__ = "pyvorn.prompt"
InvalidResponse.__module__ = "pyvorn.prompt"
VornHandler.__module__ = "pyvorn.logging"
_Reader.__module__ = "pyvorn.progress"
_ReadContext.__module__ = "pyvorn.progress"
del io
)glue";

// Turns the literal into a live module. Running it a second time would execute the source afresh
// and make new class objects, and an except clause holding the earlier PromptError would no longer
// catch the new one; glue_module therefore goes through the cell.
py::Result<py::Ref> compile_glue() {
  // Py_file_input compiles the text as a whole module, a sequence of statements. The path is a
  // label that tracebacks show for glue code; compiling reads nothing from disk.
  py::Result<py::Ref> code =
      py::checked(Py_CompileString(GLUE_SOURCE, "pyvorn/_live_glue.py", Py_file_input));
  // A syntax error in the literal surfaces here, at run time, since to the C++ build the source is
  // just a string.
  if (!code) return code;
  // Executes the code in a module entered in sys.modules under the dotted name; the path becomes
  // its __file__. If a statement raises, the interpreter takes the entry out of sys.modules again,
  // so no half-built module is left to import.
  return py::checked(PyImport_ExecCodeModuleEx("pyvorn._live_glue", code->get(), "pyvorn/_live_glue.py"));
}

// A function-local static is constructed on the first call rather than at library load, and C++
// guarantees a single construction even when threads race for it.
py::OnceCell& glue_cell() {
  static py::OnceCell cell;
  return cell;
}

// TaskID: typing.NewType("TaskID", int), as the progress display's module
// shows it.
py::Result<py::Ref> make_task_id() {
  py::Result<py::Ref> new_type = py::import_attr("typing", "NewType");
  if (!new_type) return py::err(std::move(new_type).error());
  py::Result<py::Ref> name = py::new_str("TaskID");
  if (!name) return py::err(std::move(name).error());
  // The same as NewType("TaskID", int) in Python: a callable that returns its argument unchanged,
  // so TaskID(3) is the plain int 3. PyLong_Type is a static object that outlives this call, so it
  // can be passed borrowed.
  py::Result<py::Ref> task_id = py::call(*new_type, *name, py::Borrowed(reinterpret_cast<PyObject*>(&PyLong_Type)));
  if (!task_id) return py::err(std::move(task_id).error());
  py::Result<py::Ref> where = py::new_str("pyvorn.progress");
  if (!where) return py::err(std::move(where).error());
  // NewType takes __module__ from the calling Python frame, and native code has none of its own,
  // so without this line the value would depend on whichever Python code asked for TaskID first. A
  // negative return means a Python exception is set, which goes into the result.
  if (PyObject_SetAttrString(task_id->get(), "__module__", where->get()) < 0) return py::err(py::Error::fetch());
  return task_id;
}

}  // namespace

// Gives access to the one glue module; the first call pays for compiling and executing it, and can
// fail with whatever the source raises.
py::Result<py::Ref> glue_module() {
  py::Result<py::Borrowed> m = glue_cell().get(&compile_glue);
  // The cell's result holds a borrowed reference and this function's an owning one. The two types
  // differ, so the error is moved across by hand instead of returning m.
  if (!m) return py::err(std::move(m).error());
  // The caller gets a Ref of its own, while the cell goes on holding the module for later calls.
  return py::Ref::borrow(*m);
}

// Finds whatever stands at the top level of the glue, not just the names in GLUE_CLASSES, so
// _Reader and _ReadContext can be reached this way too. It fails with AttributeError for an
// unknown name, or with the error from building the module.
py::Result<py::Ref> glue_attr(const char* name) {
  py::Result<py::Ref> m = glue_module();
  if (!m) return m;
  return py::getattr(*m, name);
}

namespace {

// Read in two places: declare_glue_classes announces these names and lazy_attr resolves them. Each
// must be spelled like its class in GLUE_SOURCE; a name without a class there would fail only when
// it is first looked up.
constexpr const char* GLUE_CLASSES[] = {"VornHandler", "PromptError", "InvalidResponse"};

// Passes on the name alone and does not run make_task_id. The string has to equal the one
// lazy_attr compares with, or the declared name would have no object behind it.
py::Result<py::Unit> declare_task_id(PyObject* module) { return py::declare(module, "TaskID"); }

py::Result<py::Unit> declare_glue_classes(PyObject* module) {
  for (const char* name : GLUE_CLASSES) {
    // Nothing is undone on failure: if PromptError cannot be declared, VornHandler stays declared
    // and InvalidResponse is not reached.
    if (auto r = py::declare(module, name); !r) return r;
  }
  return py::Unit{};
}

}  // namespace

// Has three outcomes: nullopt when the name is not one of the lazy names here, a result with an
// error when it is but making the object failed, and otherwise the object. Callers must test the
// optional before the result, since treating an error like nullopt would lose the Python
// exception. "TaskID" gives the cached type, "PromptError" goes to the glue, and "_Reader" gives
// nullopt although the glue defines it.
std::optional<py::Result<py::Ref>> lazy_attr(std::string_view name) {
  if (name == "TaskID") {
    // Each call of NewType makes a distinct object, so the first is kept and two lookups of TaskID
    // give the identical one. The cell is separate from glue_cell, so asking for TaskID does not
    // compile the glue.
    static py::OnceCell cell;
    py::Result<py::Borrowed> t = cell.get(&make_task_id);
    if (!t) return py::Result<py::Ref>(py::err(std::move(t).error()));
    return py::Result<py::Ref>(py::Ref::borrow(*t));
  }
  // The comparison covers the whole text, so "Prompt" does not match "PromptError". The table's
  // literal is passed on rather than name, because a string_view need not end in a null byte and
  // glue_attr takes a C string.
  for (const char* glued : GLUE_CLASSES)
    if (name == glued) return glue_attr(glued);
  return std::nullopt;
}

// Runs the steps one after another on the same module. An error means a partly filled module, not
// an untouched one, because names added by earlier steps stay.
py::Result<py::Unit> register_(PyObject* module) {
  using Step = py::Result<py::Unit> (*)(PyObject*);
  // Array order is registration order, and the numbers beside the entries follow it. The namespace
  // prefixes are needed: a bare register_ here would name this very function and make it call
  // itself without end.
  static constexpr Step STEPS[] = {
      register_util,               //  1-4. _Renderables, _Control, _Group, _Renderable
      live_render::register_,      //  5. LiveRender
      live_display::register_,     //  6-8. Live, _FileProxy, _stop_live_threads
      // 9-28: the progress display registers its classes and functions here.
      declare_task_id,             // 29. TaskID (made on first use, see lazy_attr)
      status::register_,           // 30-31. _StatusSpinner, Status
      screen::register_,           // 32. the screen and pager classes
      prompt::register_,           // 33. the prompt classes
      logging::register_,          // 34. the log rendering classes and functions
      declare_glue_classes,        // 35. VornHandler, PromptError, InvalidResponse (the same)
  };
  for (Step step : STEPS) {
    // A failed step's result is returned as it is, so the caller sees the original Python error,
    // and the steps after it do not run.
    if (auto r = step(module); !r) return r;
  }
  return py::Unit{};
}

}  // namespace pyvorn_native::live
