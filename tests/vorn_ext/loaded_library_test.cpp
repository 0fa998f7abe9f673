/*
 * Looks up functions in the real maths library and in one whose name matches nothing. A lookup
 * reports failure only by nulling the caller's pointer; the reason is read later from the object's
 * single error string.
 */
#include "vorn_ext/loaded_library.h"

#include <gtest/gtest.h>

namespace vorn_ext::loaded_library_test {
namespace {

TEST(LoadedLibrary, FindsFunctionsOfALibraryThatLoads) {
  LoadedLibrary libm("libm.so.6");
  double (*cosine)(double) = nullptr;
  libm.find(cosine, "cos");
  ASSERT_NE(cosine, nullptr);
  EXPECT_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(libm.error(), "");
}

TEST(LoadedLibrary, TheFirstMissingFunctionIsTheError) {
  LoadedLibrary libm("libm.so.6");
  double (*cosine)(double) = nullptr;
  // Starts non-null, so the check below proves that a failed find writes null instead of leaving
  // the pointer as it was.
  void (*missing)() = reinterpret_cast<void (*)()>(1);
  void (*other)() = nullptr;
  libm.find(missing, "vorn_no_such_function");
  libm.find(other, "vorn_another_missing_one");
  libm.find(cosine, "cos");
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(other, nullptr);
  EXPECT_NE(cosine, nullptr);
  EXPECT_EQ(libm.error(), "libm.so.6 lacks vorn_no_such_function");
}

TEST(LoadedLibrary, AMissingLibraryGivesTheLoadersMessageAndNoFunctions) {
  LoadedLibrary gone("libvorn-no-such-library.so.0");
  void (*fn)() = reinterpret_cast<void (*)()>(1);
  gone.find(fn, "anything");
  EXPECT_EQ(fn, nullptr);
  EXPECT_NE(gone.error().find("libvorn-no-such-library.so.0"), std::string::npos) << gone.error();
  // The find above failed too, yet it must not replace the loader's message.
  EXPECT_EQ(gone.error().find("lacks"), std::string::npos) << gone.error();
}

}  // namespace
}  // namespace vorn_ext::loaded_library_test
