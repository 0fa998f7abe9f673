#pragma once
// What the planning and the execution of a batch share.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vorn_cli {

struct Cli;

namespace batch {

// Whether the progress line is printed: progress on, no dry run, no JSON
// report, standard error a terminal.
bool progress_shown(const Cli& cli);
// "Batch: {} completed, {} failed, {} total" and a line break on standard error.
void write_progress(std::size_t completed, std::size_t failed, std::size_t total);

// The directory for the batch's temporary files: TMPDIR, else /tmp.
std::string temp_dir();

// A text as reports show it: a recorded non-UTF-8 name decoded with U+FFFD,
// URL credentials masked, NUL characters removed and controls made inert.
std::string shown(std::string_view text);

// The file identity (device, file number) of an existing path, following
// symbolic links.
std::optional<std::pair<dev_t, ino_t>> file_id(std::string_view text);

// The batch inputs as the planning and the engine compare destinations with
// them: their destination keys and file identities, gathered once.
class InputGuard {
 public:
  explicit InputGuard(std::span<const std::string> inputs);
  bool is_input_key(const std::string& key) const { return keys_.count(key) != 0; }
  bool is_input_file(std::string_view destination) const;
  // Either of the two.
  bool overwrites_input(std::string_view destination) const;

 private:
  std::set<std::string> keys_;
  std::set<std::pair<dev_t, ino_t>> files_;
};

}  // namespace batch
}  // namespace vorn_cli
