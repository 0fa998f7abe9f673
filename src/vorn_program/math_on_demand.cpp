// The C math library for the vorn program, loaded on the first call instead
// of at start-up.
//
// Only a few paths compute with it (the contrast of a highlighter's colours,
// charts, images, some layouts), and most runs (a diff, --version, a table,
// plain output) never call it; but a library the program needs at start is
// mapped and relocated before main runs, every time, which costs about as
// much as the rest of a short run's loading. The program therefore links the
// functions below instead of libm's: each one opens the library on its first
// use (once, thread-safe) and calls the library's own function, so every
// result is the library's, to the bit.
//
// Everything here is hidden: code loaded later (the Python runtime, a
// plugin) binds its own references to the library, never to these.
//
// The list is every function of libm the program's code and the archives it
// links refer to; one added elsewhere brings the library back as needed at
// start, which tests/python/test_cli_native_start.py notices.
#include <unistd.h>

#include <string>

#include "vorn_ext/loaded_library.h"
#include "vorn_program/loaded_once.h"

#define VORN_HIDDEN __attribute__((visibility("hidden")))

namespace {

struct MathLibrary {
  double (*cbrt)(double) = nullptr;
  float (*cbrtf)(float) = nullptr;
  double (*cos)(double) = nullptr;
  double (*exp)(double) = nullptr;
  double (*floor)(double) = nullptr;
  double (*fmod)(double, double) = nullptr;
  double (*frexp)(double, int*) = nullptr;
  double (*ldexp)(double, int) = nullptr;
  long long (*llround)(double) = nullptr;
  double (*log)(double) = nullptr;
  double (*log10)(double) = nullptr;
  long (*lround)(double) = nullptr;
  long (*lroundf)(float) = nullptr;
  double (*modf)(double, double*) = nullptr;
  double (*pow)(double, double) = nullptr;
  float (*powf)(float, float) = nullptr;
  double (*round)(double) = nullptr;
  double (*sin)(double) = nullptr;
  double (*sqrt)(double) = nullptr;
  float (*sqrtf)(float) = nullptr;

  MathLibrary() {
    vorn_ext::LoadedLibrary library("libm.so.6");
    library.find(cbrt, "cbrt");
    library.find(cbrtf, "cbrtf");
    library.find(cos, "cos");
    library.find(exp, "exp");
    library.find(floor, "floor");
    library.find(fmod, "fmod");
    library.find(frexp, "frexp");
    library.find(ldexp, "ldexp");
    library.find(llround, "llround");
    library.find(log, "log");
    library.find(log10, "log10");
    library.find(lround, "lround");
    library.find(lroundf, "lroundf");
    library.find(modf, "modf");
    library.find(pow, "pow");
    library.find(powf, "powf");
    library.find(round, "round");
    library.find(sin, "sin");
    library.find(sqrt, "sqrt");
    library.find(sqrtf, "sqrtf");
    if (!library.error().empty()) {
      // No result to give without it: the run ends as it would have ended
      // at start had the library been linked (the loader's status).
      const std::string message = "vorn: error while loading shared libraries: " + library.error() + "\n";
      [[maybe_unused]] const ssize_t written = ::write(2, message.data(), message.size());
      ::_exit(127);
    }
  }
};

inline const MathLibrary& libm() { return vorn_program::LoadedOnce<MathLibrary>::get(); }

}  // namespace

// Declared as the C library's headers declare them (which this file does not
// include, so that the compiler takes none of them for its builtins here).
extern "C" {
VORN_HIDDEN double cbrt(double x) noexcept { return libm().cbrt(x); }
VORN_HIDDEN float cbrtf(float x) noexcept { return libm().cbrtf(x); }
VORN_HIDDEN double cos(double x) noexcept { return libm().cos(x); }
VORN_HIDDEN double exp(double x) noexcept { return libm().exp(x); }
VORN_HIDDEN double floor(double x) noexcept { return libm().floor(x); }
VORN_HIDDEN double fmod(double x, double y) noexcept { return libm().fmod(x, y); }
VORN_HIDDEN double frexp(double x, int* e) noexcept { return libm().frexp(x, e); }
VORN_HIDDEN double ldexp(double x, int e) noexcept { return libm().ldexp(x, e); }
VORN_HIDDEN long long llround(double x) noexcept { return libm().llround(x); }
VORN_HIDDEN double log(double x) noexcept { return libm().log(x); }
VORN_HIDDEN double log10(double x) noexcept { return libm().log10(x); }
VORN_HIDDEN long lround(double x) noexcept { return libm().lround(x); }
VORN_HIDDEN long lroundf(float x) noexcept { return libm().lroundf(x); }
VORN_HIDDEN double modf(double x, double* whole) noexcept { return libm().modf(x, whole); }
VORN_HIDDEN double pow(double x, double y) noexcept { return libm().pow(x, y); }
VORN_HIDDEN float powf(float x, float y) noexcept { return libm().powf(x, y); }
VORN_HIDDEN double round(double x) noexcept { return libm().round(x); }
VORN_HIDDEN double sin(double x) noexcept { return libm().sin(x); }
VORN_HIDDEN double sqrt(double x) noexcept { return libm().sqrt(x); }
VORN_HIDDEN float sqrtf(float x) noexcept { return libm().sqrtf(x); }
}
