#include "vorn_micro/model.h"

#include <gtest/gtest.h>

#include "vorn_micro/name.h"

namespace vorn_micro::model_test {

TEST(MicroName, Grammar) {
  EXPECT_TRUE(is_valid_name("dev/branch"));
  EXPECT_FALSE(is_valid_name(""));
}

}  // namespace vorn_micro::model_test
