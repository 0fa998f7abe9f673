// The `vorn` program: the command line without an interpreter in front of it.
//
// `python -m pyvorn` starts the same run through the extension's cli_main; this
// program prepares the process as the interpreter does before that call, so
// that both give the same output, the same messages and the same status:
//
// - SIGPIPE and SIGXFSZ are ignored, so that a closed pipe or a full disk is
//   a failed write the run reports (and children inherit the same);
// - the LC_CTYPE locale comes from the environment, and a C or POSIX one is
//   replaced with a UTF-8 one, which is also written into LC_CTYPE for the
//   run's child processes (with LC_ALL unset); an installed C.UTF-8 named by
//   the environment is set only when something that reads it is loaded
//   (see deferred_locale);
// - Ctrl+C outside the run (before it starts or once it ended) ends the program
//   with "vorn: interrupted" and status 130, and a failed allocation with
//   "vorn: out of memory" and status 3; during the run the run's own route
//   handles both.
//
// The run hands no program words: the child processes it starts (batch
// workers, the demo's watch) run this executable, whose path it reads from
// /proc/self/exe when it starts one, not at every start.
#include <langinfo.h>
#include <locale.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "vorn/once.h"
#include "vorn/prefault.h"
#include "vorn/textmate/grammar.h"
#include "vorn/textmate/tokenizer.h"
#include "vorn/threads.h"
#include "vorn_cli/run.h"

#if defined(VORN_PROGRAM_NAMES_DT_RELR)
#include "vorn_program/dt_relr_version.h"
#endif

#if defined(VORN_PROGRAM_ICU_DATA_OPENED)
#include <dlfcn.h>
#include <unicode/udata.h>
#include <unicode/utypes.h>
#include <unicode/uversion.h>

// ICU's code is linked in, its data is not (CMakeLists.txt): the data's
// shared library is opened when ICU first opens an item of data, and handed
// to ICU as its common data. ICU opens its data by two functions only, which
// the link wraps (--wrap, CMakeLists.txt): each opens the library first
// (once), so that a run that needs none of ICU's data (its character
// properties are in its code) maps no 30 MB library. The symbol ICU's code
// names for its linked data is defined here as an empty package, so that the
// link copies nothing; ICU reads it only after the real data, as one more
// package without the items looked for. Without the shared library ICU finds
// no data, as if none were installed.
namespace {

struct EmptyCommonData {
  uint16_t header_size;
  uint8_t magic1, magic2;
  UDataInfo info;
  uint8_t padding[8];
  uint32_t count;
  uint32_t reserved;
};

#define VORN_WORDS_OF(x) #x
#define VORN_WORDS(x) VORN_WORDS_OF(x)

void open_icu_data() {
  void* library = ::dlopen("libicudata.so." VORN_WORDS(U_ICU_VERSION_MAJOR_NUM), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return;
  const void* data = ::dlsym(library, VORN_WORDS(U_ICUDATA_ENTRY_POINT));
  if (data == nullptr) return;
  UErrorCode status = U_ZERO_ERROR;
  udata_setCommonData(data, &status);
}

void open_icu_data_once() {
  static vorn::OnceFlag once;
  vorn::call_once(once, open_icu_data);
}

}  // namespace

extern "C" {
UDataMemory* U_ICU_ENTRY_POINT_RENAME(__real_udata_open)(const char* path, const char* type, const char* name,
                                                        UErrorCode* error);
UDataMemory* U_ICU_ENTRY_POINT_RENAME(__real_udata_openChoice)(const char* path, const char* type, const char* name,
                                                              UDataMemoryIsAcceptable* acceptable, void* context,
                                                              UErrorCode* error);

UDataMemory* U_ICU_ENTRY_POINT_RENAME(__wrap_udata_open)(const char* path, const char* type, const char* name,
                                                        UErrorCode* error) {
  open_icu_data_once();
  return U_ICU_ENTRY_POINT_RENAME(__real_udata_open)(path, type, name, error);
}

UDataMemory* U_ICU_ENTRY_POINT_RENAME(__wrap_udata_openChoice)(const char* path, const char* type, const char* name,
                                                              UDataMemoryIsAcceptable* acceptable, void* context,
                                                              UErrorCode* error) {
  open_icu_data_once();
  return U_ICU_ENTRY_POINT_RENAME(__real_udata_openChoice)(path, type, name, acceptable, context, error);
}

// ICU's default locale. In the program its one asker is ICU's case mapping
// when no locale is named, and the program names the root locale to every
// mapping (vorn/text_case.h). Defined here, as the root locale too, it keeps
// ICU's locale code out of the link, whose tables the loader would otherwise
// relocate at every start. (Should other ICU code the program comes to use
// need that code, the link fails on this name given twice.)
const char* uloc_getDefault() { return ""; }

extern const EmptyCommonData U_ICUDATA_ENTRY_POINT;
// The header of a common data package ("CmnD", format 1) with no items.
const EmptyCommonData U_ICUDATA_ENTRY_POINT = {
    32,   0xda, 0x27, {sizeof(UDataInfo), 0, U_IS_BIG_ENDIAN, U_CHARSET_FAMILY, U_SIZEOF_UCHAR, 0,
                       {0x43, 0x6d, 0x6e, 0x44}, {1, 0, 0, 0}, {0, 0, 0, 0}},
    {0},  0,    0};
}
#endif

namespace {

// What a highlighter's memo of lines may hold in the program (see main).
constexpr std::size_t PROGRAM_LINE_MEMO_BYTES = 4 << 20;

// The heap takes at least HEAP_STEP more from the system when it grows, and
// keeps as much when it shrinks: a run that frees and allocates again and
// again (a patch's hunks one after another) reuses the pages it has instead
// of handing them back and faulting them in anew.
constexpr int HEAP_STEP = 4 << 20;
// The heap's first HEAP_RESERVED bytes are taken at the start, in huge pages
// once the run highlights (see prepare_memory).
constexpr std::size_t HEAP_RESERVED = 32 << 20;

// The reserve, advised once.
char* reserve_start = nullptr;
std::size_t reserve_bytes = 0;
vorn::OnceFlag reserve_advised;

// Asks for the reserve in huge pages, at the first grammar's compile. A
// highlighting run builds tens of thousands of small blocks (a grammar's
// rules, its scan caches and line memos: 15-25 MB for a document's code
// blocks or a patch), and every 4 KiB page of them first touched costs a
// fault, a few microseconds each under a hypervisor (3,500 faults, a tenth of
// the run, for 1 MB of Markdown with code); in huge pages it is one fault per
// 2 MiB. Only the pages touched are taken, in 2 MiB steps (those of a 2 MiB
// range touched before stay as they are). Asked at the start, it costs a run
// that highlights nothing (a diff of two small files) a few hundredths of a
// millisecond.
void advise_huge_heap() {
  vorn::call_once(reserve_advised, [] {
    vorn::advise_large_pages(reserve_start, reserve_bytes);
  });
}

// The stack's room taken at the start under a bound on the address space: a
// stack that must grow once the heap has taken the rest cannot, and the run
// then ends with a fault (reading a deep pattern, 1 MB of Markdown under 33-35
// MB) where it would end with "out of memory". A highlighting run's stack
// reaches some 270 KB. Only where the stack may grow to several times that.
constexpr std::size_t STACK_AHEAD = 1 << 20;

[[gnu::noinline]] void take_stack_ahead() {
  struct rlimit stack {};
  if (::getrlimit(RLIMIT_STACK, &stack) != 0 ||
      (stack.rlim_cur != RLIM_INFINITY && stack.rlim_cur < 4 * STACK_AHEAD))
    return;
  // Its lowest byte written: the stack's mapping grows down to it at once.
  char room[STACK_AHEAD];
  *static_cast<volatile char*>(room) = 0;
  asm volatile("" : : "r"(room) : "memory");
}

// The math library, which the program loads on its first call, loaded at
// the start under a bound on the address space: loaded later, once the heap
// has taken the rest, it could not be mapped, and a run half drawn would end
// with the loader's message where it ends with "out of memory".
void load_math_library() {
  volatile double x = 2.0;
  x = std::cbrt(x);
}

// Readies the process's memory for the run. Without a bound on the address
// space: takes HEAP_RESERVED of heap from the system at once, in address
// space only (no page is touched), for advise_huge_heap. Where the system
// gives no huge pages on request, or the heap is not grown by brk, the heap
// is as it would be. The heap is trimmed only once the reserve lies free at
// its top, so that it is kept. Under a bound nothing is reserved (the
// reserve would leave the heap room while the stack could no longer grow: a
// deep pattern's reading then ended the run with a fault), and the stack's
// room and the math library are taken instead.
void prepare_memory() {
  // (Under a bound the heap also grows in the allocator's own small steps:
  // one of HEAP_STEP needs that much address space at once.)
  if (vorn::memory_bounded()) {
    take_stack_ahead();
    load_math_library();
    return;
  }
  ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(HEAP_RESERVED) + 2 * HEAP_STEP);
  ::mallopt(M_TOP_PAD, static_cast<int>(HEAP_RESERVED));
  // The heap grows by the reserve at its next growth: blocks are taken until
  // it does (a few at most; none where the heap is not grown by brk).
  void* const before = ::sbrk(0);
  void* taken[16] = {};
  std::size_t count = 0;
  while (count < 16 && ::sbrk(0) == before) {
    taken[count] = std::malloc(64 << 10);
    if (taken[count] == nullptr) break;
    ++count;
  }
  void* const after = ::sbrk(0);
  ::mallopt(M_TOP_PAD, HEAP_STEP);
  if (before != reinterpret_cast<void*>(-1) && after != reinterpret_cast<void*>(-1) && after > before) {
    reserve_start = static_cast<char*>(before);
    reserve_bytes = static_cast<std::size_t>(static_cast<char*>(after) - reserve_start);
    vorn::textmate::set_before_grammar_compile(advise_huge_heap);
  }
  for (std::size_t i = 0; i < count; ++i) std::free(taken[i]);
}

volatile sig_atomic_t interrupted = 0;

void note_sigint(int) { interrupted = 1; }

// "vorn: {message}{detail}" and a line feed on standard error, written without
// allocating (it also reports a failed allocation).
void report(const char* message, const char* detail = "") {
  char prefix[] = "vorn: ";
  char end[] = "\n";
  iovec parts[] = {{prefix, sizeof prefix - 1},
                   {const_cast<char*>(message), std::strlen(message)},
                   {const_cast<char*>(detail), std::strlen(detail)},
                   {end, 1}};
  (void)!::writev(STDERR_FILENO, parts, 4);
}

void set_signals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  // A SIGINT the caller ignores stays ignored outside the run (a job started
  // in the background by a shell without job control).
  struct sigaction current {};
  if (::sigaction(SIGINT, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
  struct sigaction action {};
  action.sa_handler = note_sigint;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
}

bool c_locale() {
  const char* name = ::setlocale(LC_CTYPE, nullptr);
  return name != nullptr && (std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0);
}

// The LC_CTYPE locale of the environment; a C or POSIX one, with LC_ALL unset
// or empty, becomes the first UTF-8 locale of the list that exists, and its
// name goes into LC_CTYPE, after which every category is read again from the
// environment.
void set_locale() {
  const char* all = std::getenv("LC_ALL");
  const bool all_set = all != nullptr && *all != '\0';
  ::setlocale(LC_CTYPE, "");
  // A locale of the environment that is kept is already in place: setting it
  // again would read its data over once more.
  if (all_set || !c_locale()) return;
  ::setlocale(LC_CTYPE, "C");
  bool coerced = false;
  for (const char* target : {"C.UTF-8", "C.utf8", "UTF-8"}) {
    if (::setlocale(LC_CTYPE, target) == nullptr) continue;
    const char* codeset = ::nl_langinfo(CODESET);
    if (codeset == nullptr || *codeset == '\0') {
      ::setlocale(LC_CTYPE, "");
      continue;
    }
    ::setlocale(LC_ALL, "");
    if (::setenv("LC_CTYPE", target, 1) == 0) ::setlocale(LC_ALL, "");
    coerced = true;
    break;
  }
  if (!coerced) ::setlocale(LC_CTYPE, "C");
  ::setlocale(LC_CTYPE, "");
}

// Whether the environment names C.UTF-8 for LC_CTYPE (LC_ALL unset or empty)
// and that locale is installed where the C library looks for it (no LOCPATH):
// its set-up then changes nothing a child process sees, and nothing the run
// does reads it, for C.UTF-8 classifies and cases bytes as C does (only the
// C library's multibyte functions tell them apart). Its set-up, which reads
// the C library's locale aliases and the locale's files (some 70
// microseconds, as long as a small diff takes), is left for a library that
// may read it (ready_locale). Any other locale is set up at the start.
bool deferred_locale() {
  auto named = [](const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : nullptr;
  };
  if (named("LC_ALL") != nullptr || named("LOCPATH") != nullptr) return false;
  const char* name = named("LC_CTYPE");
  if (name == nullptr) name = named("LANG");
  if (name == nullptr || (std::strcmp(name, "C.UTF-8") != 0 && std::strcmp(name, "C.utf8") != 0)) return false;
  struct stat st {};
  for (const char* file : {"/usr/lib/locale/C.utf8/LC_CTYPE", "/usr/lib/locale/C.UTF-8/LC_CTYPE"})
    if (::stat(file, &st) == 0 && S_ISREG(st.st_mode)) return true;
  return false;
}

int run(int argc, char** argv) {
  const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (interrupted) {
    report("interrupted");
    return 130;
  }
  const int status = vorn_cli::run_embedded({}, words);
  std::fflush(stdout);
  if (interrupted) {
    report("interrupted");
    return 130;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  prepare_memory();
  // The highlighters of one run may remember more of the lines they scanned
  // than those of a process that goes on (a patch's context lines come again
  // on its new side, and in the next hunks).
  vorn::textmate::set_line_memo_bytes(PROGRAM_LINE_MEMO_BYTES);
  set_signals();
  vorn::take_thread_state();
  if (deferred_locale()) vorn_cli::set_locale_setup(set_locale);
  else set_locale();
  try {
    const int status = run(argc, argv);
    // The run is over and its output written: the process ends without taking
    // apart what was kept for later runs (the thread's highlighters, their
    // memos and caches), which ending it frees at once.
    std::fflush(nullptr);
    ::_exit(status);
  } catch (const std::bad_alloc&) {
    report("out of memory");
    return 3;
  } catch (const std::exception& e) {
    report("internal error: ", e.what());
    return 1;
  } catch (...) {
    report("internal error");
    return 1;
  }
}
