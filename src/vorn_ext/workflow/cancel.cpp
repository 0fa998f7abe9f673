#include "vorn_ext/workflow/cancel.h"

#include <atomic>
#include <utility>

namespace vorn_ext::workflow::cancel {

// One flag of the tree, owned jointly by the tokens that share it and by the
// nodes of its children (each holds one count on its parent).
struct CancelToken::Node {
  std::atomic<std::size_t> holders{1};
  Node* parent = nullptr;
  std::atomic<bool> cancelled{false};
};

// A node whose last hold goes is freed and hands its hold on the parent on,
// in a loop rather than by recursion.
void CancelToken::release(Node* node) noexcept {
  while (node != nullptr) {
    if (node->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    Node* parent = node->parent;
    delete node;
    node = parent;
  }
}

void CancelToken::retain(Node* node) noexcept {
  if (node != nullptr) node->holders.fetch_add(1, std::memory_order_relaxed);
}

CancelToken::CancelToken() : node_(new Node) {}

CancelToken::CancelToken(const CancelToken& other) noexcept : node_(other.node_) { retain(node_); }

CancelToken& CancelToken::operator=(const CancelToken& other) noexcept {
  if (node_ != other.node_) {
    retain(other.node_);
    release(node_);
    node_ = other.node_;
  }
  return *this;
}

CancelToken::CancelToken(CancelToken&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}

CancelToken& CancelToken::operator=(CancelToken&& other) noexcept {
  if (this != &other) {
    release(node_);
    node_ = std::exchange(other.node_, nullptr);
  }
  return *this;
}

CancelToken::~CancelToken() { release(node_); }

CancelToken CancelToken::child() const {
  Node* node = new Node;
  retain(node_);
  node->parent = node_;
  return CancelToken(node);
}

void CancelToken::cancel() const noexcept {
  if (node_ != nullptr) node_->cancelled.exchange(true);
}

bool CancelToken::is_cancelled() const noexcept {
  for (const Node* n = node_; n != nullptr; n = n->parent) {
    if (n->cancelled.load()) return true;
  }
  return false;
}

bool CancelToken::is_cancelled_itself() const noexcept { return node_ != nullptr && node_->cancelled.load(); }

}  // namespace vorn_ext::workflow::cancel
