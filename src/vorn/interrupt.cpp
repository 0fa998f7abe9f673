/*
 * Keeps a per-thread chain of scopes, linked through outer_, whose innermost check decides whether
 * poll_slow throws.
 */
#include "vorn/interrupt.h"

namespace vorn::interrupt {

namespace detail {

thread_local Scope* current = nullptr;

void poll_slow() {
  if (requested()) throw Interrupted();
}

}  // namespace detail

bool requested() {
  Scope* s = detail::current;
  if (s == nullptr) return false;
  if (!s->stopped_) s->stopped_ = s->check_(s->context_);
  return s->stopped_;
}

Scope::Scope(Check check, void* context) : check_(check), context_(context), outer_(detail::current) {
  detail::current = this;
}

// Scopes must end in reverse order, or current could point at a destroyed one.
Scope::~Scope() { detail::current = outer_; }

}  // namespace vorn::interrupt
