/*
 * Feeds printed traces of Python, the JVM, Node and Rust, from fixtures and inline text, to the
 * parse function and compares the results. Most are flattened to text first: one trace's frames, a
 * summary of the head, or an outline with causes, members and suppressed exceptions. The head of a
 * chain is the exception raised last, or printed last for separate traces, and frames run from the
 * outermost call to the innermost, whatever order the runtime prints. Later tests bound nesting
 * and chain length and compare coloured or full output with its plain or short form.
 */
#include "vorn_ext/diagnostic/trace_parsers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace vorn_ext::diagnostic {
namespace {

std::string fixture(const std::string& name) {
  return vorn::testing::read_file(vorn::testing::fixture_path("traces/" + name));
}

std::vector<const StackTrace*> chain(const StackTrace& head) {
  // Pointers into the chain, so the head must stay alive and unmoved while they are used.
  std::vector<const StackTrace*> out;
  for (const StackTrace* t = &head; t; t = t->cause.get()) out.push_back(t);
  return out;
}

// One line per frame: "function @ path:line:column [lib]".
std::string frames_of(const StackTrace& t) {
  // A missing function shows as a dash, and each other piece is written just when the frame has
  // it. Source text follows a bar and metadata stands in braces, which keeps a frame that stands
  // for omitted ones apart: - {elided=... 1 more} [lib].
  std::string out;
  for (const Frame& f : t.frames) {
    out += f.function.value_or("-");
    if (f.path) out += " @ " + *f.path;
    if (f.line) out += ":" + std::to_string(*f.line);
    if (f.column) out += ":" + std::to_string(*f.column);
    if (f.source) out += " | " + *f.source;
    for (const auto& [k, v] : f.metadata) out += " {" + k + "=" + v + "}";
    // The flag comes last so that a frame wrongly taken for application code shows as a one-word
    // difference.
    if (f.library) out += " [lib]";
    out += "\n";
  }
  return out;
}

TEST(TraceParsers, ReadRealTracesOfEachRuntime) {
  // A dash in kind or message stands for an absent value. The cause kind describes the link to the
  // next trace down; the last trace has no such link and reads caused_by in these cases.
  struct Expected {
    std::string kind, message, cause_kind, frames;
  };
  struct Case {
    std::string file, language;
    // From the head down to the root cause. Python prints the root first and Java the head first;
    // both end up in this order.
    std::vector<Expected> chain;
  };
  // Python prints the outermost call first and the others the innermost, so the Java, Node and
  // Rust expectations are the reverse of the printed order. An omission line at the end of a JVM
  // or Node cause therefore becomes the first frame, standing for the outer calls it shares with
  // its wrapper. For Python's repeated line the marker stays last, where it was printed.
  const Case cases[] = {
      {"python_chain.txt",
       "python",
       {{"KeyError", "'key'", "during_handling",
         "<module> @ /srv/app/main.py:16 | main()\nmain @ /srv/app/main.py:14 | x = {}[\"key\"]\n"},
        {"RuntimeError", "config missing: /nonexistent/app.json", "caused_by",
         "main @ /srv/app/main.py:12 | read_config(\"/nonexistent/app.json\")\n"
         "read_config @ /srv/app/main.py:9 | raise RuntimeError(\"config missing: \" + path) from e\n"},
        {"FileNotFoundError", "[Errno 2] No such file or directory: '/nonexistent/app.json'", "caused_by",
         "read_config @ /srv/app/main.py:7 | return load(path)\nload @ /srv/app/main.py:3 | with open(path) as f:\n"}}},
      {"java_chain.txt",
       "java",
       {{"java.lang.IllegalStateException", "could not start service", "caused_by",
         "com.example.app.Main.main @ Main.java:17\ncom.example.app.Service.start @ Service.java:42\n"},
        {"java.io.UncheckedIOException", "java.io.FileNotFoundException: app.conf", "caused_by",
         "- {elided=... 1 more} [lib]\ncom.example.app.Service.start @ Service.java:40\n"
         "com.example.app.Config.load @ Config.java:88\n"},
        {"java.io.FileNotFoundException", "app.conf", "caused_by",
         "- {elided=... 2 more} [lib]\ncom.example.app.Config.load @ Config.java:85\n"
         "java.io.FileInputStream.<init> @ FileInputStream.java:157 [lib]\n"
         "java.io.FileInputStream.open @ FileInputStream.java:216 [lib]\n"
         "java.io.FileInputStream.open0 {native=true} [lib]\n"}}},
      {"rust_panic.txt",
       "rust",
       {{"panic", "called `Result::unwrap()` on an `Err` value: Os { code: 2, kind: NotFound }", "caused_by",
         "core::ops::function::FnOnce::call_once @ "
         "/rustc/90b35a6239c3d8bdabc530a6a0816f7ff89a0aaf/library/core/src/ops/function.rs:250:5 [lib]\n"
         "app::main @ ./src/main.rs:8:5\n"
         "app::config::load @ ./src/config.rs:27:14\n"
         "core::result::unwrap_failed @ "
         "/rustc/90b35a6239c3d8bdabc530a6a0816f7ff89a0aaf/library/core/src/result.rs:1700:5 [lib]\n"
         "core::panicking::panic_fmt @ "
         "/rustc/90b35a6239c3d8bdabc530a6a0816f7ff89a0aaf/library/core/src/panicking.rs:74:14 [lib]\n"
         "rust_begin_unwind @ "
         "/rustc/90b35a6239c3d8bdabc530a6a0816f7ff89a0aaf/library/std/src/panicking.rs:665:5 [lib]\n"}}},
      {"python_multiline_notes.txt",
       "python",
       {{"ValueError", "bad value\nfirst note\nsecond note line", "during_handling",
         "<module> @ /tmp/app/multiline.py:13 | load()\nload @ /tmp/app/multiline.py:8 | raise e\n"},
        {"AssertionError", "line one\nline two\n  indented three", "caused_by",
         "<module> @ /tmp/app/multiline.py:11 | check()\n"
         "check @ /tmp/app/multiline.py:2 | raise AssertionError('line one\\nline two\\n  indented three')\n"}}},
      {"java_suppressed.txt",
       "java",
       {{"java.lang.Exception", "first line of message\nsecond line of message", "caused_by",
         "Supp.main @ Supp.java:20\nSupp.work @ Supp.java:9\nSupp.helper @ Supp.java:16\n"},
        {"java.lang.NumberFormatException", "For input string: \"x\"", "caused_by",
         "- {elided=... 2 more} [lib]\nSupp.helper @ Supp.java:14\n"
         "java.lang.Integer.parseInt @ Integer.java:786 [lib]\njava.lang.Integer.parseInt @ Integer.java:668 [lib]\n"
         "java.lang.NumberFormatException.forInputString @ NumberFormatException.java:67 [lib]\n"}}},
      {"python_recursion.txt",
       "python",
       {{"RecursionError", "maximum recursion depth exceeded", "caused_by",
         "<module> @ /tmp/trx/recurse.py:4 | walk(0)\nwalk @ /tmp/trx/recurse.py:2 | return walk(n + 1)\n"
         "walk @ /tmp/trx/recurse.py:2 | return walk(n + 1)\nwalk @ /tmp/trx/recurse.py:2 | return walk(n + 1)\n"
         "- {elided=[Previous line repeated 996 more times]}\n"}}},
      {"node_anonymous_first.txt",
       "javascript",
       {{"SyntaxError", "Expected property name or '}' in JSON at position 1", "caused_by",
         "- @ node:internal/main/run_main_module:28:49 [lib]\n"
         "Function.executeUserEntryPoint [as runMain] @ node:internal/modules/run_main:164:12 [lib]\n"
         "Module._load @ node:internal/modules/cjs/loader:1091:12 [lib]\n"
         "Module.load @ node:internal/modules/cjs/loader:1266:32 [lib]\n"
         "Module._extensions..js @ node:internal/modules/cjs/loader:1623:10 [lib]\n"
         "Module._compile @ node:internal/modules/cjs/loader:1521:14 [lib]\n"
         "Object.<anonymous> @ /tmp/app/json.js:5:1\nload @ /tmp/app/json.js:3:15\nJSON.parse [lib]\n"}}},
      {"node_anonymous_middle.txt",
       "javascript",
       {{"TypeError", "Cannot read properties of null (reading 'toUpperCase')", "caused_by",
         "Function.executeUserEntryPoint [as runMain] @ node:internal/modules/run_main:164:12 [lib]\n"
         "Module._load @ node:internal/modules/cjs/loader:1091:12 [lib]\n"
         "Module.load @ node:internal/modules/cjs/loader:1266:32 [lib]\n"
         "Module._extensions..js @ node:internal/modules/cjs/loader:1623:10 [lib]\n"
         "Module._compile @ node:internal/modules/cjs/loader:1521:14 [lib]\n"
         "Object.<anonymous> @ /tmp/app/map.js:7:1\nmain @ /tmp/app/map.js:5:3\nshout @ /tmp/app/map.js:2:16\n"
         "Array.map [lib]\n- @ /tmp/app/map.js:2:29\n"}}},
      {"javascript_chain.txt",
       "javascript",
       {{"Error", "request failed", "caused_by",
         "process.processTicksAndRejections @ node:internal/process/task_queues:95:5 [lib]\n"
         "Layer.handle @ /srv/app/node_modules/express/lib/router/layer.js:95:5 [lib]\n"
         "handler @ /srv/app/src/server.js:30:18\nfetchUser @ /srv/app/src/api.js:14:11\n"},
        {"TypeError", "Cannot read properties of undefined (reading 'id')", "caused_by",
         "- {elided=... 2 lines matching cause stack trace ...} [lib]\n"
         "fetchUser @ /srv/app/src/api.js:12:5\nparseUser @ /srv/app/src/user.js:7:20\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // No language is given: the parser set has to recognise the runtime from the text, which is
    // why the language is compared for each trace below.
    std::optional<StackTrace> head = parse(fixture(c.file));
    ASSERT_TRUE(head);
    const std::vector<const StackTrace*> traces = chain(*head);
    // Fatal, because the loop indexes the expected chain with the parsed one's positions.
    ASSERT_EQ(traces.size(), c.chain.size());
    for (std::size_t i = 0; i < traces.size(); ++i) {
      const StackTrace& t = *traces[i];
      EXPECT_EQ(t.language.name(), c.language);
      EXPECT_EQ(t.kind.value_or("-"), c.chain[i].kind);
      EXPECT_EQ(t.message.value_or("-"), c.chain[i].message);
      EXPECT_EQ(cause_kind_name(t.cause_kind), c.chain[i].cause_kind);
      // Compared as one block of text, so a failure prints the complete stack and not just the
      // differing frame.
      EXPECT_EQ(frames_of(t), c.chain[i].frames);
    }
  }
  // A panic also records where it was raised, apart from its frames. The path is spelled as the
  // panic line gives it, src/config.rs, while the frame for the same spot, 27:14, has a leading ./
  // from the backtrace.
  std::optional<StackTrace> rust = parse(fixture("rust_panic.txt"));
  ASSERT_TRUE(rust && rust->location);
  EXPECT_EQ(rust->location->path, "src/config.rs");
  EXPECT_EQ(rust->location->line, 27u);
  EXPECT_EQ(rust->location->column, 14u);
}

// The head of `text`'s parse: "kind|message|frames", or "none".
std::string summary(std::string_view text) {
  // Causes, members and suppressed exceptions are left out here; outline covers those.
  std::optional<StackTrace> t = parse(text);
  // No result is a word of its own, so a table can expect a text to be refused.
  if (!t) return "none";
  return t->language.name().data() + std::string("|") + t->kind.value_or("-") + "|" + t->message.value_or("-") +
         "|" + frames_of(*t);
}

// Loggers print a JVM trace with each frame's packaging data after it
// (" ~[spring-web-5.3.20.jar:5.3.20]", " [na:na]") and close a cause with
// "... N common frames omitted": the frames are read as without it.
TEST(TraceParsers, JvmFramesWithPackagingDataOfALogger) {
  std::optional<StackTrace> head = parse(fixture("java_logback_packaging.txt"));
  ASSERT_TRUE(head && head->cause);
  EXPECT_EQ(head->kind, "java.lang.IllegalStateException");
  EXPECT_EQ(head->message, "order 17 has no lines");
  // Library flags go by package: the java and jdk frames carry one, the Tomcat and Spring frames
  // here do not.
  EXPECT_EQ(frames_of(*head),
            "java.lang.Thread.run @ Thread.java:833 [lib]\n"
            "org.apache.tomcat.util.threads.TaskThread$WrappingRunnable.run @ TaskThread.java:61\n"
            "org.springframework.web.method.support.InvocableHandlerMethod.doInvoke @ InvocableHandlerMethod.java:205\n"
            "java.lang.reflect.Method.invoke @ Method.java:568 [lib]\n"
            "jdk.internal.reflect.NativeMethodAccessorImpl.invoke0 {native=true} [lib]\n"
            "com.example.shop.OrderController.show @ OrderController.java:31\n"
            "com.example.shop.OrderService.total @ OrderService.java:58\n");
  EXPECT_EQ(head->cause->kind, "java.lang.NullPointerException");
  // The omission line closes the printed cause and so leads its frames; its text is kept as one
  // frame, without the count being expanded.
  EXPECT_EQ(frames_of(*head->cause),
            "- {elided=... 6 common frames omitted} [lib]\n"
            "com.example.shop.OrderService.total @ OrderService.java:55\n"
            "com.example.shop.Order.lineCount @ Order.java:22\n");
  EXPECT_FALSE(head->cause->cause);
  // Packaging data is one bracketed piece; anything else after the frame
  // still keeps the line from being a frame.
  EXPECT_EQ(summary("java.lang.Error: e\n\tat a.B.c(B.java:1) [x.jar:1] [y.jar:2]\n"), "none");
}

TEST(TraceParsers, EdgeCases) {
  // Each case isolates one decision of a line reader: which line is the header, where a message
  // ends, what makes a frame a library frame. The strings are a label for failures, the input, and
  // the summary expected.
  struct Case {
    // The wanted text reads language|kind|message|frames with one line per frame, outermost first,
    // so the two Java frames of the thread case appear in the opposite order to their input.
    std::string name, text, want;
  };
  // Once a Python message has begun, what follows belongs to it, indented or shaped like a frame,
  // up to trailing blank lines. A value that can't be read is dropped while the rest of the frame
  // stays: a line number in other digits leaves the path alone, and B.java:x is kept as a path
  // because x is no number. For the Rust hash suffix the length decides: h and 16 hex digits go, h
  // and 15 stay.
  const Case cases[] = {
      {"python frozen and site-packages frames are library frames",
       "Traceback (most recent call last):\n  File \"<frozen runpy>\", line 198, in _run\n"
       "  File \"/venv/lib/python3.11/site-packages/x.py\", line 4\nE: m\n",
       "python|E|m|_run @ <frozen runpy>:198 [lib]\n- @ /venv/lib/python3.11/site-packages/x.py:4 [lib]\n"},
      {"python marker lines skipped, a second source line dropped",
       "Traceback (most recent call last):\n  File \"a.py\", line 2, in f\n    x = 1 +\n    ~~^~\n"
       "    more\nValueError: v\n",
       "python|ValueError|v|f @ a.py:2 | x = 1 +\n"},
      {"python bare message without frames gives nothing",
       "Traceback (most recent call last):\nsomething went very wrong\n", "none"},
      {"python bare message with frames is a message",
       "Traceback (most recent call last):\n  File \"a.py\", line 1\nsomething went wrong\n",
       "python|-|something went wrong|- @ a.py:1\n"},
      {"python a message's later lines stay with it",
       "Traceback (most recent call last):\n  File \"a.py\", line 1\nE: first\nsecond\n\n",
       "python|E|first\nsecond|- @ a.py:1\n"},
      {"python notes after a kind without a message",
       "Traceback (most recent call last):\n  File \"a.py\", line 1\nKeyError\nsee the docs: x\n",
       "python|KeyError|see the docs: x|- @ a.py:1\n"},
      {"python a log line before the traceback is not the message",
       "ERROR:root:failed\nTraceback (most recent call last):\n  File \"a.py\", line 1\nE: m\n", "python|E|m|- @ a.py:1\n"},
      {"python a line after the message that looks like a frame stays in the message",
       "Traceback (most recent call last):\n  File \"a.py\", line 1\nE: m\n  File \"b.py\", line 2\n",
       "python|E|m\n  File \"b.py\", line 2|- @ a.py:1\n"},
      {"python message keeps the indented lines after it",
       "Traceback (most recent call last):\n  File \"a.py\", line 1\nE: first\n  detail\n",
       "python|E|first\n  detail|- @ a.py:1\n"},
      {"python line number in other digits matches without a number",
       "Traceback (most recent call last):\n  File \"a.py\", line \u0661\nE: m\n", "python|E|m|- @ a.py\n"},
      {"java thread name dropped, module prefix dropped",
       "Exception in thread \"worker 1\" java.lang.Error: boom\n"
       "\tat java.base/java.util.HashMap.get(HashMap.java:833)\n\tat a.B.c(B.java:1)\n",
       "java|java.lang.Error|boom|a.B.c @ B.java:1\njava.util.HashMap.get @ HashMap.java:833 [lib]\n"},
      {"java locations", "E\n\tat a.B.c(Unknown Source)\n\tat a.B.d()\n\tat a.B.e(B.java:x)\n\tat a.B.f(B.java)\n",
       "java|E|-|a.B.f @ B.java\na.B.e @ B.java:x\na.B.d\na.B.c\n"},
      {"java frames all with a module prefix are not detected",
       "E: x\n\tat java.base/java.util.List.of(List.java:1)\n", "none"},
      {"javascript async and bare frames",
       "TypeError: t\n    at async run (/a/b.js:1:2)\n    at /a/c.js:3:4\n",
       "javascript|TypeError|t|- @ /a/c.js:3:4\nrun @ /a/b.js:1:2\n"},
      {"java a logger's lines above the exception are not its header",
       "Dec 17, 2026 10:00:00 AM org.apache.Valve invoke\nSEVERE: Servlet.service() threw exception\n"
       "java.lang.NullPointerException\n\tat a.B.c(B.java:1)\n",
       "java|java.lang.NullPointerException|-|a.B.c @ B.java:1\n"},
      {"javascript built-in frames without a position",
       "Error: e\n    at f (native)\n    at new Promise (<anonymous>)\n    at g (node:internal/x)\n"
       "    at h (/a.js:1:2)\n",
       "javascript|Error|e|h @ /a.js:1:2\ng [lib]\nnew Promise [lib]\nf {native=true} [lib]\n"},
      {"javascript frame of an awaited Promise.all element", fixture("node_promise_all.txt"),
       "javascript|Error|job 0|main @ /tmp/app/pall.js:2:25\nPromise.all [lib]\nwork @ /tmp/app/pall.js:1:44\n"},
      {"javascript source excerpt before the error is not the header",
       "/a.js:2\n  x.y();\n    ^\n\nTypeError: t\nsecond line\n    at f (/a.js:2:5)\n",
       "javascript|TypeError|t\nsecond line|f @ /a.js:2:5\n"},
      {"rust full backtrace names lose the address and crate hashes",
       "   5:     0x55c89e51f00a - core[c1f1a4ba060b9bfa]::fmt::write\n"
       "   6:     0x55c8 - <alloc[fdfd2bd8633a6659]::boxed::Box<dyn core[c1f1a4ba060b9bfa]::ops::FnOnce> as x>::f\n"
       "   7:     0x55c8 - app::main::h846a12f6415b6a22\n   8:                0x0 - <unknown>\n"
       "   9: 0x12 - app::run[short]\n",
       "rust|-|-|app::run[short]\n<unknown>\napp::main\n<alloc::boxed::Box<dyn core::ops::FnOnce> as x>::f [lib]\n"
       "core::fmt::write [lib]\n"},
      {"rust old panic with a quoted message",
       "thread 'main' panicked at 'index out of bounds', src/lib.rs:3:9\n",
       "rust|panic|index out of bounds|"},
      {"rust current panic with a two-line message",
       "thread 'main' panicked at src/main.rs:2:5:\nfirst line\nsecond line\nnote: run with RUST_BACKTRACE=1\n",
       "rust|panic|first line\nsecond line|"},
      {"rust hash suffix of 16 digits removed, of 15 kept",
       "   0: a::b::h0123456789ABCDEF\n   1: a::c::h0123456789abcde\n",
       "rust|-|-|a::c::h0123456789abcde\na::b\n"},
      {"rust library prefixes and registry paths",
       "   0: <std::x as y>::z\n   1: dep::f\n             at /home/u/.cargo/registry/src/dep/lib.rs:1\n   2: app::g\n",
       "rust|-|-|app::g\ndep::f @ /home/u/.cargo/registry/src/dep/lib.rs:1 [lib]\n<std::x as y>::z [lib]\n"},
      {"carriage returns dropped", "TypeError: t\r\n    at f (/a.js:1:2)\r\n",
       "javascript|TypeError|t|f @ /a.js:1:2\n"},
      {"nothing recognisable", "hello\nworld\n", "none"},
      {"malformed UTF-8 is read as replacement characters",
       "E: bad \xff byte\n    at f (/a.js:1:2)\n", "javascript|E|bad \uFFFD byte|f @ /a.js:1:2\n"},
  };
  // Each summary comes from a complete parse, so a case also fails when another language's parser
  // claims the text first.
  for (const Case& c : cases) EXPECT_EQ(summary(c.text), c.want) << c.name;
}

// The shape of a parse: each trace of a chain as "kind: message 'thread' [frames]"
// with the relation to the trace below it in angle brackets, and under it the
// members and suppressed exceptions it holds, further in.
std::string outline(const StackTrace& head, const std::string& indent = "") {
  // Recursion follows nesting, while causes are walked in the loop. A member with causes of its
  // own therefore lists them at its own indent, before the next member of the group.
  std::string out;
  for (const StackTrace* t = &head; t; t = t->cause.get()) {
    out += indent + t->kind.value_or("-") + ": " + t->message.value_or("-");
    if (t->thread) out += " '" + *t->thread + "'";
    out += " [" + std::to_string(t->frames.size()) + "]";
    // The relation is written just when there is a cause to relate to, since the last trace's
    // cause kind means nothing.
    if (t->cause) out += " <" + std::string(cause_kind_name(t->cause_kind)) + ">";
    out += "\n";
    // Numbered from 1, as Python labels the members of a group in its box.
    for (std::size_t k = 0; k < t->members.size(); ++k)
      out += indent + "  member " + std::to_string(k + 1) + ":\n" + outline(t->members[k], indent + "    ");
    // Suppressed exceptions come after the members and before the next cause, so they read as held
    // by this trace and not by the one it was caused by.
    for (const StackTrace& held : t->suppressed) out += indent + "  suppressed:\n" + outline(held, indent + "    ");
  }
  return out;
}

// Groups, suppressed exceptions and separate panics keep the relation the
// runtime printed: members under their group, numbered as printed, suppressed
// exceptions under the one that suppressed them, panics of other threads
// apart. Only the runtimes' own sentences and "Caused by" make causes.
TEST(TraceParsers, HeldExceptionsAndSeparateTracesKeepTheirRelation) {
  // Traces that share a text without being related are still linked, under the relation separate,
  // and the one printed last is the head: main's panic, printed after that of thread w, comes
  // first.
  struct Case {
    std::string name, text, want;
  };
  // The number in brackets is the frame count, and an omission line counts as one frame: the error
  // c in the suppressed case has just its "... 1 more" and reads [1]. In the same text indentation
  // decides ownership, so the tabbed Caused by belongs to the suppressed b and the unindented one
  // to a.
  const Case cases[] = {
      {"python group with a chained member and a nested group", fixture("python_group.txt"),
       "ExceptionGroup: many (3 sub-exceptions) [2]\n"
       "  member 1:\n    ValueError: one [2]\n"
       "  member 2:\n    KeyError: 'k' [2] <caused_by>\n    ValueError: one [2]\n"
       "  member 3:\n    ExceptionGroup: inner (1 sub-exception) [1]\n      member 1:\n        TypeError: t1 [0]\n"},
      {"java try-with-resources", fixture("java_suppressed.txt"),
       "java.lang.Exception: first line of message\nsecond line of message [3] <caused_by>\n"
       "  suppressed:\n    java.lang.IllegalStateException: close failed\nwhile flushing [3]\n"
       "java.lang.NumberFormatException: For input string: \"x\" [5]\n"},
      {"java suppressed exception with a cause of its own",
       "java.lang.Error: a\n\tat x.Y.a(Y.java:1)\n\tSuppressed: java.lang.Error: b\n\t\tat x.Y.b(Y.java:2)\n"
       "\tCaused by: java.lang.Error: c\n\t\t... 1 more\n\t\tSuppressed: java.lang.Error: e\n"
       "Caused by: java.lang.Error: d\n\tat x.Y.d(Y.java:4)\n",
       "java.lang.Error: a [1] <caused_by>\n  suppressed:\n    java.lang.Error: b [1] <caused_by>\n"
       "    java.lang.Error: c [1]\n      suppressed:\n        java.lang.Error: e [0]\njava.lang.Error: d [1]\n"},
      {"node AggregateError thrown", fixture("node_aggregate.txt"),
       "AggregateError: all checks failed [8]\n  member 1:\n    Error: a [8]\n"
       "  member 2:\n    TypeError: Cannot read properties of null (reading 'b') [8]\n"},
      {"node AggregateError of a rejected Promise.any", fixture("node_promise_any.txt"),
       "AggregateError: All promises were rejected [0]\n  member 1:\n    Error: a [8]\n  member 2:\n    TypeError: b [8]\n"},
      {"node error with a cause inside an AggregateError",
       "AggregateError: x\n    at f (/a.js:1:1) {\n  [errors]: [\n    Error: a\n        at g (/a.js:2:2) {\n"
       "      [cause]: Error: root\n          at h (/a.js:3:3)\n    },\n    Error: b\n        at k (/a.js:4:4)\n"
       "  ]\n}\n",
       "AggregateError: x [1]\n  member 1:\n    Error: a [1] <caused_by>\n    Error: root [1]\n"
       "  member 2:\n    Error: b [1]\n"},
      {"rust panics of two named threads", fixture("rust_thread_panics.txt"),
       "panic: index out of bounds: the len is 0 but the index is 3 'worker-a' [7] <separate>\n"
       "panic: no job queued 'worker-b' [6]\n"},
      {"rust panics without backtraces",
       "thread 'w' panicked at a.rs:1:1:\nfirst\nthread 'main' panicked at b.rs:2:2:\nsecond\nline\n"
       "note: run with `RUST_BACKTRACE=1`\n",
       "panic: second\nline 'main' [0] <separate>\npanic: first 'w' [0]\n"},
      {"rust old and current panics", "thread 'w' panicked at 'old', a.rs:1:1\nthread 'main' panicked at b.rs:2:2:\nnew\n",
       "panic: new 'main' [0] <separate>\npanic: old 'w' [0]\n"},
      {"python group whose members have no traceback, in a chain",
       "Traceback (most recent call last):\n  File \"a.py\", line 1\nKeyError: 'k'\n\n"
       "During handling of the above exception, another exception occurred:\n\n"
       "  + Exception Group Traceback (most recent call last):\n  |   File \"a.py\", line 3, in <module>\n"
       "  | ExceptionGroup: g (2 sub-exceptions)\n  +-+---------------- 1 ----------------\n"
       "    | ValueError: 1\n    | a note\n    +---------------- 2 ----------------\n    | TypeError: 2\n"
       "    +------------------------------------\n",
       "ExceptionGroup: g (2 sub-exceptions) [1] <during_handling>\n  member 1:\n    ValueError: 1\na note [0]\n"
       "  member 2:\n    TypeError: 2 [0]\nKeyError: 'k' [1]\n"},
      {"two JVM exceptions printed after one with a cause, with a logger's lines between them",
       fixture("java_two_printed.txt"),
       "java.lang.UnsupportedOperationException: last [1] <separate>\n"
       "java.lang.NumberFormatException: For input string: \"x\" [11] <separate>\n"
       "java.lang.RuntimeException: wrapped [9] <caused_by>\njava.lang.IllegalStateException: first [2]\n"},
      {"node error printed after one with a cause", fixture("node_plain_two_errors.txt"),
       "TypeError: second error [7] <separate>\nError: start failed [5] <caused_by>\n"
       "Error: ENOENT: no such file or directory, open '/nonexistent/app.json' [10]\n"},
      {"node errors after a source excerpt and the runtime's version line",
       "Error: a\n    at f (/a.js:1:1)\n/a.js:5\n    throw new Error(\"b\");\n    ^\n\nRangeError [ERR_X]: b\n"
       "    at g (/a.js:5:11)\n\nNode.js v20.20.2\n",
       "-: RangeError [ERR_X]: b [1] <separate>\nError: a [1]\n"},
      {"indented JVM traces", "  java.lang.Error: a\n  \tat x.Y.a(Y.java:1)\n  java.lang.Error: b\n  \tat x.Y.b(Y.java:2)\n",
       "java.lang.Error: b [1] <separate>\njava.lang.Error: a [1]\n"},
      {"two python tracebacks logged one after the other", fixture("python_two_logged.txt"),
       "TypeError: int() argument must be a string, a bytes-like object or a real number, not 'NoneType' [2] "
       "<separate>\nValueError: invalid literal for int() with base 10: 'x'\nERROR:root:could not parse None [2]\n"},
      {"python group left over by except*, printed without a traceback head", fixture("python_group_except_star.txt"),
       "ExceptionGroup:  (2 sub-exceptions) [0]\n"
       "  member 1:\n    KeyError: 'k' [1] <during_handling>\n    ExceptionGroup: checks (1 sub-exception) [1]\n"
       "      member 1:\n        TypeError: t [0]\n"
       "  member 2:\n    ExceptionGroup: checks (2 sub-exceptions) [1]\n      member 1:\n        ValueError: bad 0 [2]\n"
       "      member 2:\n        ExceptionGroup: inner (1 sub-exception) [0]\n          member 1:\n"
       "            ValueError: bad 1 [2]\n"},
      {"python group whose box is broken by a repeated-frames line printed without its bar",
       fixture("python_group_repeated_frames.txt"),
       "ExceptionGroup: g1 (1 sub-exception) [6] <during_handling>\n  member 1:\n    ValueError: leaf [2]\n"
       "ValueError: leaf [2]\n"},
      {"python group member whose box is broken the same way, two levels in",
       fixture("python_group_member_repeated_frames.txt"),
       "ExceptionGroup: outer (1 sub-exception) [1]\n  member 1:\n    ExceptionGroup: inner (1 sub-exception) [0]\n"
       "      member 1:\n        ValueError: leaf [6]\n"},
      {"a run of bar lines without members is text",
       "Traceback (most recent call last):\n  File \"a.py\", line 1, in f\nValueError: table\n  | a | b |\n  | 1 | 2 |\n",
       "ValueError: table\n  | a | b |\n  | 1 | 2 | [1]\n"},
      {"python group printed before a later exception",
       "  + Exception Group Traceback (most recent call last):\n  |   File \"a.py\", line 3, in <module>\n"
       "  | ExceptionGroup: g (1 sub-exception)\n  +-+---------------- 1 ----------------\n"
       "    | ValueError: 1\n    +------------------------------------\n\n"
       "The above exception was the direct cause of the following exception:\n\n"
       "Traceback (most recent call last):\n  File \"a.py\", line 5, in <module>\nRuntimeError: r\n",
       "RuntimeError: r [1] <caused_by>\nExceptionGroup: g (1 sub-exception) [1]\n  member 1:\n    ValueError: 1 [0]\n"},
  };
  for (const Case& c : cases) {
    std::optional<StackTrace> head = parse(c.text);
    ASSERT_TRUE(head) << c.name;
    // The outline leaves out paths and functions, so these cases pin the relations and frame
    // counts but not the frames themselves.
    EXPECT_EQ(outline(*head), c.want) << c.name;
  }
}

// The interpreter draws fifteen members of a group and ten levels of groups;
// its line in place of the rest was read as no member at all and dropped.
// It stays, as a line of the group's message. Fixtures captured from CPython
// 3.11.
TEST(TraceParsers, PythonGroupMembersLeftOutAreSaidSo) {
  std::optional<StackTrace> wide = parse(fixture("python_group_more_members.txt"));
  ASSERT_TRUE(wide);
  // Of the 17 members 15 are drawn, and the interpreter's line for the other 2 becomes the second
  // line of the message.
  EXPECT_EQ(wide->message, "wide (17 sub-exceptions)\nand 2 more exceptions");
  ASSERT_EQ(wide->members.size(), 15u);
  // Members are numbered from bad 0, so the fifteenth is bad 14.
  EXPECT_EQ(wide->members.back().message, "bad 14");

  std::optional<StackTrace> deep = parse(fixture("python_group_max_depth.txt"));
  ASSERT_TRUE(deep);
  // Follows the first member down to the innermost group that was drawn. The levels count down
  // from 11 to 2, ten in total, and the depth note belongs to the last of them.
  const StackTrace* level = &*deep;
  while (!level->members.empty()) level = &level->members.front();
  EXPECT_EQ(level->message, "level 2 (1 sub-exception)\n... (max_group_depth is 10)");
  EXPECT_EQ(deep->message, "level 11 (1 sub-exception)");
}

// A trace printed for a terminal, in colour, reads as the same trace printed
// plain: Python 3.13 colours its tracebacks, Node greys library frames (and
// the terminal adds carriage returns).
TEST(TraceParsers, ColouredTracesReadAsPlainOnes) {
  // Each pair has to parse to equal traces, so the escapes must vanish before lines are matched: a
  // colour code at the start of a line or inside a file name could otherwise hide a frame.
  const std::pair<std::string, std::string> captures[] = {
      {"python313_color.txt", "python313_plain.txt"},
      {"node_color_two_errors.txt", "node_plain_two_errors.txt"},
  };
  for (const auto& [coloured, plain] : captures) {
    SCOPED_TRACE(coloured);
    // Guards the fixture itself: without an escape in it the comparison would pass while showing
    // nothing.
    ASSERT_NE(fixture(coloured).find('\x1b'), std::string::npos);
    std::optional<StackTrace> a = parse(fixture(coloured));
    std::optional<StackTrace> b = parse(fixture(plain));
    ASSERT_TRUE(a && b);
    // The outline goes first for a readable difference; the full comparison after it also covers
    // the frames, which the outline merely counts.
    EXPECT_EQ(outline(*a), outline(*b));
    EXPECT_EQ(*a, *b);
  }
  const std::string plain =
      "Traceback (most recent call last):\n  File \"a.py\", line 3, in main\n    run()\nValueError: bad\n";
  const std::optional<StackTrace> want = parse(plain);
  ASSERT_TRUE(want);
  // Each text is the plain one with escapes added. A title or hyperlink runs up to BEL or to
  // escape and backslash, and the whole sequence goes, the link target included. In the character
  // set case the B belongs to the escape, leaving run(). An unended string is cut at its line's
  // end, so the ValueError line survives, and the lone escape at the very end disappears.
  const std::pair<std::string, std::string> escapes[] = {
      {"title ended by BEL", "\x1b]0;build\x07Traceback (most recent call last):\n  File \"a.py\", line 3, in main\n"
                             "    run()\nValueError: bad\n"},
      {"hyperlink ended by ST", "Traceback (most recent call last):\n  File \"\x1b]8;;file:///a.py\x1b\\a.py\x1b]8;;\x1b\\\", "
                                "line 3, in main\n    run()\nValueError: bad\n"},
      {"colours with parameters and a character set", "Traceback (most recent call last):\n  File \"a.py\", line "
                                                      "\x1b[38;5;13m3\x1b[m, in main\n    \x1b(Brun()\n"
                                                      "\x1b[1;35mValueError\x1b[0m: bad\n"},
      {"unended string stops at its line", "Traceback (most recent call last):\n  File \"a.py\", line 3, in main\n"
                                           "    run()\x1b]0;never ended\nValueError: bad\n\x1b"},
  };
  for (const auto& [name, text] : escapes) {
    std::optional<StackTrace> got = parse(text);
    ASSERT_TRUE(got) << name;
    // A failure shows the parsed outline and frames by name, not the raw text, whose escapes a
    // terminal would act on.
    EXPECT_EQ(*got, *want) << name << "\n" << outline(*got) << frames_of(*got);
  }
}

// Lists and suppressed exceptions nested without end are read no deeper than
// a bound, in time linear in the text.
TEST(TraceParsers, DeepNestingIsBounded) {
  // No list is closed, so the reader also meets the end of the text with its open levels pending.
  std::string js = "AggregateError: x\n    at f (/a.js:1:1) {\n";
  std::string java = "java.lang.Error: a\n\tat x.Y.a(Y.java:1)\n";
  // Each level is indented further than the one before, by four spaces for Node and one tab for
  // the JVM. The indentation makes the Node text grow with the square of the depth, to about 100
  // MB at 5000 levels, so a reader that went over the text once per level would take far too long.
  for (std::size_t d = 1; d <= 5000; ++d) {
    js += std::string(4 * d - 2, ' ') + "[errors]: [\n" + std::string(4 * d, ' ') + "Error: e\n";
    // The frame sits one tab deeper than its Suppressed line, as the JVM prints it, so it belongs
    // to that exception and not to the outer one.
    java += std::string(d, '\t') + "Suppressed: java.lang.Error: s\n" + std::string(d + 1, '\t') + "at x.Y.b(Y.java:2)\n";
  }
  for (const std::string& text : {js, java}) {
    std::optional<StackTrace> head = parse(text);
    ASSERT_TRUE(head);
    std::size_t depth = 0;
    for (const StackTrace* t = &*head; t;) {
      // The Node text nests through members and the JVM text through suppressed exceptions; taking
      // whichever is filled lets one walk serve both.
      const std::vector<StackTrace>& held = t->members.empty() ? t->suppressed : t->members;
      t = held.empty() ? nullptr : &held.front();
      ++depth;
    }
    // A range and not an exact depth: more than 10 shows that nesting is really read, at most 70
    // that it stops far short of 5000. The head counts as one.
    EXPECT_GT(depth, 10u);
    EXPECT_LE(depth, 70u);
  }
}

// A full backtrace names every frame as the short one does, with the same
// library flags, and has the same origin; two panics make two traces.
TEST(TraceParsers, RustFullBacktracesReadAsShortOnes) {
  std::optional<StackTrace> full = parse(fixture("rust_full_two_panics.txt"));
  std::optional<StackTrace> brief = parse(fixture("rust_short_two_panics.txt"));
  ASSERT_TRUE(full && brief);
  const std::vector<const StackTrace*> f = chain(*full), b = chain(*brief);
  ASSERT_EQ(f.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  // In chain order, so the origin of the panic printed last comes first.
  const char* origins[] = {"boom::main", "boom::parse_port"};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f[i]->message, b[i]->message);
    // origin gives null when there is no application frame, and the lines after this one
    // dereference it.
    ASSERT_TRUE(f[i]->origin() && b[i]->origin());
    EXPECT_EQ(f[i]->origin()->function, origins[i]);
    EXPECT_EQ(b[i]->origin()->function, origins[i]);
    // Checked in one direction: each short frame must be found in the full backtrace, which may
    // hold more, such as runtime frames that the short form leaves out.
    for (const Frame& short_frame : b[i]->frames) {
      // Function and line together identify a frame; the name alone could hit another call of the
      // same function.
      const auto same = std::find_if(f[i]->frames.begin(), f[i]->frames.end(), [&](const Frame& x) {
        return x.function == short_frame.function && x.line == short_frame.line;
      });
      ASSERT_NE(same, f[i]->frames.end()) << *short_frame.function;
      EXPECT_EQ(same->library, short_frame.library) << *short_frame.function;
    }
  }
  EXPECT_EQ(f[0]->message, "called `Result::unwrap()` on an `Err` value: Any { .. }");
  EXPECT_EQ(f[1]->location->line, 4u);
}

TEST(TraceParsers, PythonSeparatorsChooseTheCauseKind) {
  // The blank lines around the sentence are part of how Python prints a chain; first ends with one
  // and second starts with one.
  const std::string first = "Traceback (most recent call last):\n  File \"a.py\", line 1\nA: first\n\n";
  const std::string second = "\nTraceback (most recent call last):\n  File \"a.py\", line 2\nB: second\n";
  // Both sentences link the same two traces; just the wording chooses the kind.
  for (auto [sentence, kind] : {std::pair{"The above exception was the direct cause of the following exception:",
                                          CauseKind::CausedBy},
                                std::pair{"During handling of the above exception, another exception occurred:",
                                          CauseKind::DuringHandling}}) {
    std::optional<StackTrace> t = parse(first + sentence + "\n" + second);
    ASSERT_TRUE(t && t->cause);
    // The traceback printed second is the newer exception and becomes the head, with A as its
    // cause.
    EXPECT_EQ(t->kind, "B");
    EXPECT_EQ(t->cause_kind, kind);
    EXPECT_EQ(t->cause->kind, "A");
    EXPECT_FALSE(t->cause->cause);
  }
}

TEST(TraceParsers, LongCauseChainsAreCappedAtSixtyFiveTraces) {
  std::string java = "java.lang.Error: top\n\tat a.B.c(B.java:1)\n";
  // The top error and 70 causes make 71 traces; 65 are kept, so 6 are reported as omitted.
  for (int i = 0; i < 70; ++i) java += "Caused by: java.lang.Error: cause " + std::to_string(i) + "\n\tat a.B.c(B.java:1)\n";
  std::string python;
  // 100 tracebacks less the 65 kept leave 35. The separator goes before each one but the first,
  // since a sentence with no traceback above it would link nothing.
  for (int i = 0; i < 100; ++i) {
    if (i > 0) python += "\nDuring handling of the above exception, another exception occurred:\n\n";
    python += "Traceback (most recent call last):\n  File \"a.py\", line 1\nE: " + std::to_string(i) + "\n";
  }
  for (auto [text, omitted] : {std::pair{java, 6}, std::pair{python, 35}}) {
    std::optional<StackTrace> head = parse(text);
    ASSERT_TRUE(head);
    const std::vector<const StackTrace*> c = chain(*head);
    ASSERT_EQ(c.size(), 65u);
    // The count sits on the last kept trace, where the chain was cut. The cast avoids comparing a
    // signed with an unsigned value.
    EXPECT_EQ(c.back()->omitted_causes, static_cast<std::uint64_t>(omitted));
  }
}

}  // namespace
}  // namespace vorn_ext::diagnostic
