#pragma once
// vorn_ext::env_inspect: environment variables and PATH-like lists shown
// safely. EnvView is a table of (name, value) pairs with a name filter and
// secret-looking values masked; PathView checks each entry of a list (ok,
// missing, not a directory, duplicate, empty) through a replaceable file-system
// probe. Control and bidirectional characters are always shown in a visible
// form; nothing here fails.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"

namespace vorn_ext::env_inspect {

// Whether `name` matches `pattern`, both lower-cased: as a substring when the
// pattern has no "*" or "?", else as a glob over the whole name.
bool name_matches(std::string_view pattern, std::string_view name);
// Whether a variable's name looks like it holds a secret.
bool is_secret_name(std::string_view name);
// Whether a variable holds a list of paths split by `separator`.
bool is_path_like(std::string_view name, std::string_view value, char32_t separator);
// The value with the secrets the built-in detectors find masked.
std::string redact_value(std::string_view value);
// Controls as pictures (caret notation in ASCII mode), C1 and bidirectional
// characters as "\u{...}"; everything else unchanged.
std::string visible(std::string_view text, bool ascii);

class EnvView final : public vorn::Renderable {
 public:
  using Pair = std::pair<std::string, std::string>;

  // The process's variables, sorted by name then value (bytes); ':', masked.
  static EnvView from_process();

  std::vector<Pair> pairs;
  std::optional<std::string> filter;
  char32_t separator = ':';
  bool redact = true;

  // The pairs that pass the filter, in order.
  std::vector<const Pair*> vars() const;
  std::size_t len() const { return vars().size(); }
  bool is_redacted(std::string_view name) const { return redact && is_secret_name(name); }

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
};

// ---- PATH view ----

enum class FsKind : std::uint8_t { Directory, File, Missing };

// What kind of thing a path is; replaceable so that tests and callers need not
// touch the real file system.
class FsProbe {
 public:
  virtual ~FsProbe() = default;
  virtual FsKind kind(std::string_view path) const = 0;
};

// The real file system: metadata following symbolic links; any error is Missing.
class RealFs final : public FsProbe {
 public:
  FsKind kind(std::string_view path) const override;
};

struct PathStatus {
  enum class Kind : std::uint8_t { Ok, Missing, NotADirectory, Duplicate, Empty };
  Kind kind = Kind::Ok;
  std::size_t first = 0;  // Duplicate: the index of the first entry with the same key
  // "ok", "missing", "not a directory", "duplicate of #N", "empty".
  std::string label() const;
  bool operator==(const PathStatus&) const = default;
};

struct PathEntry {
  std::size_t index = 0;  // from 1
  std::string entry;
  PathStatus status;
  bool operator==(const PathEntry&) const = default;
};

class PathView final : public vorn::Renderable {
 public:
  PathView(std::string name, std::string value, char32_t separator, bool case_insensitive,
           std::shared_ptr<const FsProbe> probe = std::make_shared<RealFs>())
      : name_(std::move(name)), value_(std::move(value)), separator_(separator),
        case_insensitive_(case_insensitive), probe_(std::move(probe)) {}

  // Each entry with its status; the probe is asked once per distinct entry.
  std::vector<PathEntry> entries() const;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;

 private:
  std::string name_;
  std::string value_;
  char32_t separator_;
  bool case_insensitive_;
  std::shared_ptr<const FsProbe> probe_;
};

}  // namespace vorn_ext::env_inspect
