/*
 * Builds linked errors from lists of messages, walks them through source_error() and hands one to
 * Diagnostic::from_error. The head owns the rest of the chain, so the raw pointers used for
 * walking are valid only while it lives.
 */
#include "vorn_ext/diagnostic/chain_error.h"

#include "vorn_ext/diagnostic/diagnostic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn_ext::diagnostic {
namespace {

TEST(ChainError, LinksMessagesHeadFirst) {
  // No messages means no head at all, not an error with empty text.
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
  // Releases the chain inside the test body, after the count has shown that all links exist.
  head.reset();
}

TEST(ChainError, IsTheErrorThatFromErrorReads) {
  std::vector<std::string> messages{"outer"};
  for (int i = 1; i <= 20; ++i) messages.push_back("m" + std::to_string(i));
  std::unique_ptr<ChainError> head = ChainError::from_messages(messages);
  Diagnostic d = Diagnostic::from_error(*head, 16);
  EXPECT_EQ(d.message(), "outer");
  // Of the 20 causes the limit keeps 16, and a marker is added as the 17th entry. The head's own
  // text is the message and does not count as a cause.
  ASSERT_EQ(d.causes().size(), 17u);
  EXPECT_EQ(d.causes()[0], "m1");
  EXPECT_EQ(d.causes()[15], "m16");
  EXPECT_EQ(d.causes()[16], "[truncated]");
  EXPECT_EQ(Diagnostic::from_error(ChainError("alone"), 16).causes(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vorn_ext::diagnostic
