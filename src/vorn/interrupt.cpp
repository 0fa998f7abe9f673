#include "vorn/interrupt.h"

namespace vorn::interrupt {

namespace detail {

thread_local Scope* current = nullptr;

void poll_slow() {
  Scope* s = current;
  if (!s->stopped_) s->stopped_ = s->check_(s->context_);
  if (s->stopped_) throw Interrupted();
}

}  // namespace detail

Scope::Scope(Check check, void* context) : check_(check), context_(context), outer_(detail::current) {
  detail::current = this;
}

Scope::~Scope() { detail::current = outer_; }

}  // namespace vorn::interrupt
