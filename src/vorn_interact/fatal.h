#pragma once
// vorn_interact::fatal: what happens when the runtime meets an error that
// cannot happen (a built-in key list or style that does not parse). The hooks
// run first (the terminal session installs one that restores the terminal),
// then the report goes to standard error. The process is never ended here: the
// caller goes on with a safe value.

#include <functional>
#include <string_view>

namespace vorn_interact::fatal {

using Hook = std::function<void(std::string_view message)>;

// Replaces the hook; the new hook receives the one it replaced so that it can
// chain to it. Returns nothing; thread-safe.
void install_hook(const std::function<Hook(Hook previous)>& make);

// Runs the hook with "internal error: {message}" and writes "vorn: internal
// error: {message}" and a line break to standard error.
void internal_error(std::string_view message);

}  // namespace vorn_interact::fatal
