#pragma once
// vorn_ext::workflow::cancel: cancellation flags shared between holders and
// threads, arranged in a tree. A token counts as cancelled when it or any of
// its ancestors has been cancelled; cancelling a child leaves its parent and
// siblings untouched. Copies share one flag. A token keeps its chain of
// ancestors alive, and releasing a long chain runs in a loop, one level per
// step, so any depth of nesting is safe to drop. Every operation is lock-free
// and may run on any thread; nothing here fails.

#include <cstddef>

namespace vorn_ext::workflow::cancel {

class CancelToken {
 public:
  // A root token: a fresh flag, clear, with no parent.
  CancelToken();
  // Another holder of the same flag.
  CancelToken(const CancelToken& other) noexcept;
  CancelToken& operator=(const CancelToken& other) noexcept;
  // Takes over the other's flag; the moved-from token is then empty: never
  // cancelled, cancel does nothing, child gives a fresh root.
  CancelToken(CancelToken&& other) noexcept;
  CancelToken& operator=(CancelToken&& other) noexcept;
  ~CancelToken();

  // A new token on a fresh flag below this one: cancelled when this one (or
  // any ancestor) is, and cancellable alone. Each call makes a separate child.
  CancelToken child() const;
  // Sets this token's own flag (shared by its copies); parent and children's
  // flags are untouched, children see it through their parent chain. Cannot
  // be undone; cancelling twice is the same as once.
  void cancel() const noexcept;
  // True when this token's flag or an ancestor's is set: one atomic load per
  // level, no lock, no allocation.
  bool is_cancelled() const noexcept;
  // True when this token's own flag is set, ancestors not looked at (so that
  // a walk over a whole tree of tokens can be linear).
  bool is_cancelled_itself() const noexcept;
  // Whether the two share one flag.
  bool same_flag(const CancelToken& other) const noexcept { return node_ == other.node_; }

 private:
  struct Node;
  explicit CancelToken(Node* node) noexcept : node_(node) {}
  static void retain(Node* node) noexcept;
  // Drops one hold on `node`, freeing each node whose last hold goes.
  static void release(Node* node) noexcept;
  Node* node_;
};

}  // namespace vorn_ext::workflow::cancel
