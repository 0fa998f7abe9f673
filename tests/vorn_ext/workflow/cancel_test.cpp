// Cancel tokens: sharing between copies, the parent chain, independence of
// children, threads, and dropping very deep chains.

#include "vorn_ext/workflow/cancel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace vorn_ext::workflow::cancel {
namespace {

TEST(CancelToken, CopiesShareOneFlag) {
  CancelToken token;
  EXPECT_FALSE(token.is_cancelled());
  CancelToken copy = token;
  EXPECT_TRUE(copy.same_flag(token));
  copy.cancel();
  EXPECT_TRUE(token.is_cancelled());
  EXPECT_TRUE(copy.is_cancelled());
  token.cancel();  // a second cancel changes nothing
  EXPECT_TRUE(token.is_cancelled());
  EXPECT_FALSE(CancelToken().is_cancelled());  // a fresh root has its own flag
}

TEST(CancelToken, ParentChain) {
  CancelToken root;
  CancelToken a = root.child();
  CancelToken b = root.child();
  CancelToken grandchild = a.child();
  EXPECT_FALSE(a.same_flag(b));

  a.cancel();
  EXPECT_TRUE(a.is_cancelled());
  EXPECT_TRUE(grandchild.is_cancelled());
  EXPECT_FALSE(root.is_cancelled());  // cancelling a child leaves parent and siblings
  EXPECT_FALSE(b.is_cancelled());

  root.cancel();
  EXPECT_TRUE(b.is_cancelled());
  EXPECT_TRUE(root.child().is_cancelled());  // also children made afterwards
  EXPECT_TRUE(b.child().child().is_cancelled());
}

TEST(CancelToken, ChildOutlivesItsParentsHolders) {
  CancelToken child;
  {
    CancelToken parent;
    child = parent.child();
    parent.cancel();
  }
  EXPECT_TRUE(child.is_cancelled());
  CancelToken later;
  {
    CancelToken parent;
    later = parent.child().child();
  }
  EXPECT_FALSE(later.is_cancelled());
}

TEST(CancelToken, MovedFromTokenIsInert) {
  CancelToken token;
  CancelToken taken = std::move(token);
  token.cancel();  // NOLINT(bugprone-use-after-move): documented as inert
  EXPECT_FALSE(token.is_cancelled());
  EXPECT_FALSE(taken.is_cancelled());
  EXPECT_FALSE(token.child().is_cancelled());
  token = taken;
  taken.cancel();
  EXPECT_TRUE(token.is_cancelled());
  token = token;  // self-assignment keeps the flag
  EXPECT_TRUE(token.is_cancelled());
}

TEST(CancelToken, SeenAcrossThreads) {
  CancelToken root;
  CancelToken child = root.child();
  std::atomic<bool> saw{false};
  std::thread worker([child, &saw] {
    while (!child.is_cancelled()) std::this_thread::yield();
    saw = true;
  });
  root.cancel();
  worker.join();
  EXPECT_TRUE(saw);
}

TEST(CancelToken, DeepChainsDropWithoutRecursion) {
  constexpr int DEPTH = 100'000;
  {
    // Only the deepest is held: dropping it frees the whole chain.
    CancelToken deepest;
    for (int i = 0; i < DEPTH; ++i) deepest = deepest.child();
    EXPECT_FALSE(deepest.is_cancelled());
  }
  {
    // Every level held, dropped one after another from the root down.
    std::vector<CancelToken> chain;
    chain.reserve(DEPTH);
    chain.emplace_back();
    for (int i = 1; i < DEPTH; ++i) chain.push_back(chain.back().child());
    chain.front().cancel();
    EXPECT_TRUE(chain.back().is_cancelled());
    for (auto& token : chain) token = CancelToken();
  }
}

}  // namespace
}  // namespace vorn_ext::workflow::cancel
