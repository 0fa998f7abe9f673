// vorn_ext::diff::test_report::libtest: the reader of test-runner output
// written as one JSON event object per line (the libtest event format: the
// members `type`, `event`, `name`, `stdout`, `exec_time`, `message` and
// `reason`), mixed with other console lines. A console line beginning
// "Running " names the next suite; any other line that does not begin with
// "{" is ignored.
//
// One pass over the text: each test event costs one lookup by name, and the
// captured output is scanned only for failed tests. Each JSON line is read by
// the engine's JSON reader, whose depth limit keeps a deep line from costing
// more than its length.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vorn/result.h"
#include "vorn_ext/diff/test_report/model.h"

namespace vorn_ext::diff::test_report::libtest {

// The run, or a TestFormatError of format "libtest": "line {}: {}" for a line
// beginning with "{" that is not one JSON value, "no libtest JSON events" when
// no test or suite event was seen. Never a partial run.
vorn::Result<TestRun, TestFormatError> parse(std::string_view text);

// The (expected, actual) values of a failed equality assertion in captured
// output: the "right:" side is expected, the "left:" side actual. Nothing
// when there is no "left:" line followed by a "right:" line.
std::optional<std::pair<std::string, std::string>> left_right(std::string_view text);

// The text cut into lines at each line feed, a carriage return before it
// dropped; no empty last line after a final line feed.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace vorn_ext::diff::test_report::libtest
