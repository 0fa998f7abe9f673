/*
 * Checks a type that holds either a value or an error: reading, copying, moving, assigning and
 * throwing on the wrong side. R uses one type for both sides, so only the side a Result was built
 * on tells the two apart. The tests that check the live count at the end put their objects in an
 * inner block and read the shared counter after it closes, when the destructors have run. The last
 * test changes to move-only values and to Results kept in a vector.
 */
#include "vorn/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace vorn::result_test {
namespace {

// Counts the live objects of its kind, so a test sees every value built and
// destroyed exactly once.
struct Counted {
  // The count is shared by the whole program, so a test that leaves an object alive would upset
  // the exact counts expected by the tests after it.
  static inline int live = 0;
  std::string text;
  explicit Counted(std::string t) : text(std::move(t)) { ++live; }
  Counted(const Counted& o) : text(o.text) { ++live; }
  // A moved-from object still exists and will be destroyed, so moving counts as one more live
  // object.
  Counted(Counted&& o) noexcept : text(std::move(o.text)) { ++live; }
  // Assignment replaces the content of an object that already exists, so the count stays as it is.
  Counted& operator=(const Counted&) = default;
  Counted& operator=(Counted&&) = default;
  ~Counted() { --live; }
};

using R = Result<Counted, Counted>;

R value(const char* t) { return Counted(t); }
// err() marks the error side; a bare Counted, as in value(), becomes the value side.
R error(const char* t) { return err(Counted(t)); }

TEST(Result, HoldsOneSideAndDestroysItOnce) {
  {
    R v = value("v");
    R e = error("e");
    EXPECT_TRUE(v.ok());
    EXPECT_TRUE(static_cast<bool>(v));
    EXPECT_FALSE(e.ok());
    EXPECT_EQ(v.value().text, "v");
    EXPECT_EQ(v->text, "v");
    EXPECT_EQ((*v).text, "v");
    EXPECT_EQ(e.error().text, "e");
    EXPECT_EQ(Counted::live, 2);
  }
  EXPECT_EQ(Counted::live, 0);
}

TEST(Result, CopiesAndMovesKeepTheSide) {
  {
    R v = value("v");
    R e = error("e");
    R v2 = v;
    R e2 = e;
    EXPECT_EQ(v2.value().text, "v");
    EXPECT_EQ(e2.error().text, "e");
    R v3 = std::move(v2);
    R e3 = std::move(e2);
    EXPECT_TRUE(v3.ok());
    EXPECT_EQ(v3.value().text, "v");
    EXPECT_FALSE(e3.ok());
    EXPECT_EQ(e3.error().text, "e");
    Counted taken = std::move(v3).value();
    EXPECT_EQ(taken.text, "v");
    EXPECT_EQ(std::move(e3).error().text, "e");
  }
  EXPECT_EQ(Counted::live, 0);
}

// Each assignment between every pair of sides, by copy and by move.
TEST(Result, AssignsAcrossSides) {
  struct Case {
    bool from_ok, to_ok;
  };
  for (Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
    for (bool by_move : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.from_ok << c.to_ok << by_move);
      {
        R target = c.to_ok ? value("old") : error("old");
        R source = c.from_ok ? value("new") : error("new");
        if (by_move) target = std::move(source);
        else target = source;
        EXPECT_EQ(target.ok(), c.from_ok);
        EXPECT_EQ(c.from_ok ? target.value().text : target.error().text, "new");
        if (!by_move) {
          EXPECT_EQ(c.from_ok ? source.value().text : source.error().text, "new");
        }
        R& same = target;
        target = same;  // self-assignment keeps the value
        EXPECT_EQ(c.from_ok ? target.value().text : target.error().text, "new");
      }
      EXPECT_EQ(Counted::live, 0);
    }
  }
}

TEST(Result, TheWrongSideThrowsInsteadOfReadingOtherMemory) {
  R v = value("v");
  R e = error("e");
  EXPECT_THROW((void)v.error(), std::bad_variant_access);
  EXPECT_THROW((void)e.value(), std::bad_variant_access);
  EXPECT_THROW((void)e->text, std::bad_variant_access);
  // The throw comes before anything is moved out, so v still holds "v" for value_or() below.
  EXPECT_THROW((void)std::move(v).error(), std::bad_variant_access);
  const R& ce = e;
  EXPECT_THROW((void)ce.value(), std::bad_variant_access);
  EXPECT_EQ(e.value_or(Counted("fallback")).text, "fallback");
  EXPECT_EQ(v.value_or(Counted("fallback")).text, "v");
}

TEST(Result, MoveOnlyValuesAndVectorsOfResults) {
  Result<std::unique_ptr<int>, std::string> p = std::make_unique<int>(7);
  Result<std::unique_ptr<int>, std::string> q = std::move(p);
  EXPECT_EQ(*q.value(), 7);
  static_assert(!std::is_copy_constructible_v<Result<std::unique_ptr<int>, std::string>>);
  static_assert(std::is_nothrow_move_constructible_v<Result<std::string, std::string>>);

  // Growing a vector moves its Results (nothrow moves: no copies).
  std::vector<Result<std::unique_ptr<int>, std::string>> all;
  // Multiples of 3 from 0 to 99 become errors, 34 in all, and the other 66 become values.
  for (int i = 0; i < 100; ++i) {
    if (i % 3) all.emplace_back(std::make_unique<int>(i));
    else all.emplace_back(err(std::to_string(i)));
  }
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(all[i].ok(), i % 3 != 0);
    if (i % 3) EXPECT_EQ(*all[i].value(), i);
    else EXPECT_EQ(all[i].error(), std::to_string(i));
  }
}

}  // namespace
}  // namespace vorn::result_test
