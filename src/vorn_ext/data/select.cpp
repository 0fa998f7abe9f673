/*
 * Turns an expression text into a ready selector by finding the language's back end by name and
 * handing it the text. The registry starts with the JSONPath back end, which wraps its parser's
 * result in the general interface, and a back end registered under a taken name replaces the
 * earlier one. Failures travel back as error values.
 */
#include "vorn_ext/data/select.h"

#include <fmt/format.h>

#include "vorn_ext/data/select/jsonpath.h"

namespace vorn_ext::data::select {

std::string SelectError::fmt() const {
  return column ? fmt::format("{} at column {}", message, *column) : message;
}

vorn::Result<std::unique_ptr<Selector>, SelectError> JsonPath::compile(std::string_view expression) const {
  auto parsed = jsonpath::JsonPathSelector::parse(expression);
  if (!parsed) return vorn::err(std::move(parsed).error());
  return std::unique_ptr<Selector>(std::make_unique<jsonpath::JsonPathSelector>(std::move(parsed).value()));
}

Selectors::Selectors() { backends_.push_back(std::make_unique<JsonPath>()); }

Selectors Selectors::none() { return Selectors(Empty{}); }

Selectors& Selectors::register_backend(std::unique_ptr<SelectorBackend> backend) & {
  // Read before the pointer is moved away, and through it, so backend must not be null.
  const std::string name = backend->name();
  std::erase_if(backends_, [&](const std::unique_ptr<SelectorBackend>& b) { return b->name() == name; });
  backends_.push_back(std::move(backend));
  return *this;
}

Selectors&& Selectors::register_backend(std::unique_ptr<SelectorBackend> backend) && {
  // Inside a member, *this is an lvalue, so this picks the & overload and does not recurse.
  register_backend(std::move(backend));
  return std::move(*this);
}

std::vector<std::string> Selectors::names() const {
  std::vector<std::string> out;
  for (const auto& b : backends_) out.push_back(b->name());
  return out;
}

vorn::Result<std::unique_ptr<Selector>, SelectError> Selectors::compile(std::string_view name,
                                                                      std::string_view expression) const {
  for (const auto& b : backends_) {
    if (b->name() == name) return b->compile(expression);
  }
  return vorn::err(SelectError{std::nullopt, fmt::format("no selector backend named `{}`", name)});
}

}  // namespace vorn_ext::data::select
