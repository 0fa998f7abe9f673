// vorn_ext::diff::test_report::junit: the JUnit XML reader and writer.
//
// `parse` reads a report in one streaming pass over XML events (the shared
// event reader, data/xml_events.h), without a document tree: memory grows
// with the result, and character data is only kept inside the five capturing
// elements (failure, error, skipped, system-out, system-err). Only the five
// predefined entities and character references are expanded; a document type
// declaration is skipped and no external entity is ever read. At most 512
// elements nest.
//
// `write` builds the document text itself, with fixed indentation and
// attribute order, and always reads back with `parse`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vorn/result.h"
#include "vorn_ext/diff/test_report/model.h"

namespace vorn_ext::diff::test_report::junit {

inline constexpr std::size_t MAX_NESTING = 512;

// The run, or a TestFormatError of format "junit" with one of the messages
// "at byte {}: {}" (an XML syntax error where its markup begins, or nesting
// deeper than MAX_NESTING), an attribute error's own text, "truncated: the
// file ends inside <{}> ({} element{} left open)", or "no <testsuites> or
// <testsuite> element". Never a partial run.
vorn::Result<TestRun, TestFormatError> parse(std::string_view text);

// The (expected, actual) values a failure text states: the "left:"/"right:"
// lines of libtest::left_right, then "expected:<E> but was:<A>", then lines
// "Expected: E" and "Received: A".
std::optional<std::pair<std::string, std::string>> expected_actual(std::string_view text);

// The duration a `time` attribute value gives: trimmed; "," removed when the
// value holds a ".", else read as the decimal point; then a decimal number of
// seconds, 0 <= t < 10^9, rounded to the nanosecond (halves away from zero).
std::optional<Duration> time_value(std::string_view value);

// The whole document, every line ending in a line feed.
std::string write(const TestRun& run);

// Tab, line feed and carriage return as character references, the XML
// specials as entities, other C0 controls and U+FFFE, U+FFFF dropped, a
// malformed UTF-8 byte written as U+FFFD.
std::string escape(std::string_view text);

// Whole seconds, ".", nine digits of nanoseconds with trailing zeros removed
// while more than three digits remain ("1.500", "0.000123"); exact.
std::string exact_seconds(Duration d);

}  // namespace vorn_ext::diff::test_report::junit
