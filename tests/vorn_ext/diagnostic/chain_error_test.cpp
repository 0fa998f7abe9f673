#include "vorn_ext/diagnostic/chain_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn_ext::diagnostic {
namespace {

TEST(ChainError, LinksMessagesHeadFirst) {
  EXPECT_EQ(ChainError::from_messages({}), nullptr);
  std::unique_ptr<ChainError> head = ChainError::from_messages({"outer", "middle", "inner"});
  std::vector<std::string> seen;
  for (const ChainError* e = head.get(); e; e = e->source_error()) seen.push_back(e->text());
  EXPECT_EQ(seen, (std::vector<std::string>{"outer", "middle", "inner"}));
}

TEST(ChainError, ReleasesLongChainsWithoutRecursion) {
  // Deep enough that releasing one link per stack frame would overflow.
  std::unique_ptr<ChainError> head = ChainError::from_messages(std::vector<std::string>(500'000, "m"));
  std::size_t n = 0;
  for (const ChainError* e = head.get(); e; e = e->source_error()) ++n;
  EXPECT_EQ(n, 500'000u);
  head.reset();
}

}  // namespace
}  // namespace vorn_ext::diagnostic
