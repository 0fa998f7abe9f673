#include "vorn_ext/diagnostic/trace_parsers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace vorn_ext::diagnostic {
namespace {

std::string fixture(const std::string& name) {
  return vorn::testing::read_file(vorn::testing::fixture_path("traces/" + name));
}

std::vector<const StackTrace*> chain(const StackTrace& head) {
  std::vector<const StackTrace*> out;
  for (const StackTrace* t = &head; t; t = t->cause.get()) out.push_back(t);
  return out;
}

// One line per frame: "function @ path:line:column [lib]".
std::string frames_of(const StackTrace& t) {
  std::string out;
  for (const Frame& f : t.frames) {
    out += f.function.value_or("-");
    if (f.path) out += " @ " + *f.path;
    if (f.line) out += ":" + std::to_string(*f.line);
    if (f.column) out += ":" + std::to_string(*f.column);
    if (f.source) out += " | " + *f.source;
    for (const auto& [k, v] : f.metadata) out += " {" + k + "=" + v + "}";
    if (f.library) out += " [lib]";
    out += "\n";
  }
  return out;
}

TEST(TraceParsers, ReadRealTracesOfEachRuntime) {
  struct Expected {
    std::string kind, message, cause_kind, frames;
  };
  struct Case {
    std::string file, language;
    std::vector<Expected> chain;
  };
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
    std::optional<StackTrace> head = parse(fixture(c.file));
    ASSERT_TRUE(head);
    const std::vector<const StackTrace*> traces = chain(*head);
    ASSERT_EQ(traces.size(), c.chain.size());
    for (std::size_t i = 0; i < traces.size(); ++i) {
      const StackTrace& t = *traces[i];
      EXPECT_EQ(t.language.name(), c.language);
      EXPECT_EQ(t.kind.value_or("-"), c.chain[i].kind);
      EXPECT_EQ(t.message.value_or("-"), c.chain[i].message);
      EXPECT_EQ(cause_kind_name(t.cause_kind), c.chain[i].cause_kind);
      EXPECT_EQ(frames_of(t), c.chain[i].frames);
    }
  }
  std::optional<StackTrace> rust = parse(fixture("rust_panic.txt"));
  ASSERT_TRUE(rust && rust->location);
  EXPECT_EQ(rust->location->path, "src/config.rs");
  EXPECT_EQ(rust->location->line, 27u);
  EXPECT_EQ(rust->location->column, 14u);
}

// The head of `text`'s parse: "kind|message|frames", or "none".
std::string summary(std::string_view text) {
  std::optional<StackTrace> t = parse(text);
  if (!t) return "none";
  return t->language.name().data() + std::string("|") + t->kind.value_or("-") + "|" + t->message.value_or("-") +
         "|" + frames_of(*t);
}

TEST(TraceParsers, EdgeCases) {
  struct Case {
    std::string name, text, want;
  };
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
      {"python message starts at the last unindented line",
       "Traceback (most recent call last):\n  File \"a.py\", line 1\nE: first\nsecond\n",
       "python|second|-|- @ a.py:1\n"},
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
  for (const Case& c : cases) EXPECT_EQ(summary(c.text), c.want) << c.name;
}

TEST(TraceParsers, PythonSeparatorsChooseTheCauseKind) {
  const std::string first = "Traceback (most recent call last):\n  File \"a.py\", line 1\nA: first\n\n";
  const std::string second = "\nTraceback (most recent call last):\n  File \"a.py\", line 2\nB: second\n";
  for (auto [sentence, kind] : {std::pair{"The above exception was the direct cause of the following exception:",
                                          CauseKind::CausedBy},
                                std::pair{"During handling of the above exception, another exception occurred:",
                                          CauseKind::DuringHandling}}) {
    std::optional<StackTrace> t = parse(first + sentence + "\n" + second);
    ASSERT_TRUE(t && t->cause);
    EXPECT_EQ(t->kind, "B");
    EXPECT_EQ(t->cause_kind, kind);
    EXPECT_EQ(t->cause->kind, "A");
    EXPECT_FALSE(t->cause->cause);
  }
}

TEST(TraceParsers, LongCauseChainsAreCappedAtSixtyFiveTraces) {
  std::string java = "java.lang.Error: top\n\tat a.B.c(B.java:1)\n";
  for (int i = 0; i < 70; ++i) java += "Caused by: java.lang.Error: cause " + std::to_string(i) + "\n\tat a.B.c(B.java:1)\n";
  std::string python;
  for (int i = 0; i < 100; ++i) {
    if (i > 0) python += "\nDuring handling of the above exception, another exception occurred:\n\n";
    python += "Traceback (most recent call last):\n  File \"a.py\", line 1\nE: " + std::to_string(i) + "\n";
  }
  for (auto [text, omitted] : {std::pair{java, 6}, std::pair{python, 35}}) {
    std::optional<StackTrace> head = parse(text);
    ASSERT_TRUE(head);
    const std::vector<const StackTrace*> c = chain(*head);
    ASSERT_EQ(c.size(), 65u);
    EXPECT_EQ(c.back()->omitted_causes, static_cast<std::uint64_t>(omitted));
  }
}

}  // namespace
}  // namespace vorn_ext::diagnostic
