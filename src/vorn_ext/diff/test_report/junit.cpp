/*
 * Reads a JUnit XML report into a TestRun and writes a TestRun back out as JUnit XML. Reading is
 * one pass over parser events with no tree: a start tag opens a suite or case and turns text
 * collection on, text events add to one shared buffer, and an end tag takes that buffer and files
 * the finished piece into its parent. A failing case that lacks an expected or actual value gets
 * the pair from its message and details when they hold a known wording. Writing goes straight from
 * the run to one string, with the values escaped so that the XML stays well formed.
 */
#include "vorn_ext/diff/test_report/junit.h"

#include <charconv>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "vorn/utf8.h"
#include "vorn_ext/data/text_scan.h"
#include "vorn_ext/data/xml_events.h"
#include "vorn_ext/diff/test_report/libtest.h"

namespace vorn_ext::diff::test_report::junit {

namespace {

namespace xe = data::xml_events;
using data::text_scan::trim;

TestFormatError junit_error(std::string message) { return TestFormatError{std::move(message), "junit"}; }

// Drops a namespace prefix, so "ju:testcase" is handled as "testcase". Attribute names do not pass
// through here and have to match in full.
std::string_view local_name(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The pointer leads into `attrs` and is good only as long as that vector is. Null means the
// attribute is absent, which callers keep apart from one that is present but empty.
const std::string* attr(const std::vector<xe::Attribute>& attrs, std::string_view name) {
  for (const xe::Attribute& a : attrs)
    if (a.name == name) return &a.value;
  return nullptr;
}

std::optional<std::string> attr_or_none(const std::vector<xe::Attribute>& attrs, std::string_view name) {
  const std::string* v = attr(attrs, name);
  return v ? std::optional<std::string>(*v) : std::nullopt;
}

// None both for a missing attribute and for one that time_value cannot read, so a bad time does
// not fail the whole report.
std::optional<Duration> time_attr(const std::vector<xe::Attribute>& attrs) {
  const std::string* v = attr(attrs, "time");
  return v ? time_value(*v) : std::nullopt;
}

// Exactly: digits with an optional fraction, no sign but "+", no exponent.
std::optional<std::optional<Duration>> plain_decimal(std::string_view v) {
  // The two optionals say different things. An empty outer one means the text has another form and
  // time_value should try its floating-point path; an empty inner one means the form was right but
  // the value is too large, which is final.
  if (v.starts_with('+')) v.remove_prefix(1);
  const std::size_t point = v.find('.');
  const std::string_view whole = v.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : v.substr(point + 1);
  // A lone "." or an empty string has no digits at all; "5." and ".5" are both accepted.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  for (std::string_view part : {whole, fraction})
    for (char c : part)
      if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t seconds = 0;
  for (char c : whole) {
    seconds = seconds * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so `seconds` cannot overflow however long the digit string is, and
    // leading zeros do no harm.
    if (seconds >= 1'000'000'000) return std::optional<Duration>();
  }
  std::uint64_t nanos = 0;
  // Pads or cuts the fraction to nine digits: for "1.25" the loop gives 250000000.
  for (std::size_t i = 0; i < 9; ++i) nanos = nanos * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  // The tenth digit rounds half up. "0.9999999995" makes `nanos` 1000000000, a full second, which
  // is why seconds and nanos are added into one number before from_nanos instead of being passed
  // on apart.
  if (fraction.size() > 9 && fraction[9] >= '5') ++nanos;
  return std::optional<Duration>(from_nanos(seconds * 1'000'000'000 + nanos));
}

// Text is collected whenever this is not Off. Where the text then goes is decided by the name of
// the ending element, in end_element.
enum class Capture : std::uint8_t { Off, Failure, SystemOut, SystemErr, Skipped };

std::string first_nonblank_line(std::string_view text) {
  for (std::string_view line : libtest::split_lines(text)) {
    const std::string_view t = trim(line);
    if (!t.empty()) return std::string(t);
  }
  return std::string();
}

// State machine for one report. `run` moves its result out at the end, so a reader serves one text
// only. `suites_` is a stack of the open suites with `seen_` kept parallel to it: both are pushed
// and popped together.
class JunitReader {
 public:
  vorn::Result<TestRun, TestFormatError> run(std::string_view text) {
    xe::Reader reader(text);
    for (;;) {
      vorn::Result<xe::Event, xe::ReaderError> next = reader.next();
      if (!next) return vorn::err(junit_error(fmt::format("at byte {}: {}", next.error().offset, next.error().message)));
      const xe::Event& e = *next;
      switch (e.kind) {
        case xe::Event::Kind::StartTag:
        case xe::Event::Kind::EmptyTag: {
          // Only start tags count towards the limit, as an empty tag never stays open.
          if (e.kind == xe::Event::Kind::StartTag && open_.size() >= MAX_NESTING)
            return vorn::err(junit_error(fmt::format("at byte {}: nesting deeper than {} levels", e.offset, MAX_NESTING)));
          vorn::Result<std::vector<xe::Attribute>, std::string> attrs = xe::attributes(e.content, e.name.size());
          if (!attrs) return vorn::err(junit_error(std::move(attrs).error()));
          const std::string_view name = local_name(e.name);
          // `open_` keeps views past the life of the event they came from, so the names have to
          // point into the input text, which must outlive the reading.
          if (e.kind == xe::Event::Kind::StartTag) open_.push_back(name);
          start_element(name, *attrs);
          if (name == "testsuites" || name == "testsuite") root_seen_ = true;
          // An empty tag has no end event of its own, so its end is handled here. Without this a
          // self-closed testcase would never be filed into its suite.
          if (e.kind == xe::Event::Kind::EmptyTag) end_element(name);
          break;
        }
        case xe::Event::Kind::EndTag: {
          if (!open_.empty()) open_.pop_back();
          end_element(local_name(e.name));
          break;
        }
        case xe::Event::Kind::Text:
        case xe::Event::Kind::CData:
          // Appends, because one element's text can come in several pieces: plain text, CDATA
          // sections and references in turn.
          if (capture_ != Capture::Off) text_ += xe::normalize_line_ends(e.content);
          break;
        case xe::Event::Kind::Reference:
          if (capture_ != Capture::Off) reference(e.name);
          break;
        case xe::Event::Kind::Comment:
        case xe::Event::Kind::Decl:
        case xe::Event::Kind::PI:
        case xe::Event::Kind::DocType: break;
        case xe::Event::Kind::Eof: return finish();
      }
    }
  }

 private:
  // A reference that is neither a readable character reference nor a predefined entity adds
  // nothing, and reading goes on.
  void reference(std::string_view body) {
    if (body.starts_with('#')) {
      vorn::Result<std::string, std::string> c = xe::char_reference(body);
      if (c) text_ += *c;
    } else if (std::optional<char> c = xe::predefined(body)) {
      text_.push_back(*c);
    }
  }

  vorn::Result<TestRun, TestFormatError> finish() {
    if (!root_seen_) return vorn::err(junit_error("no <testsuites> or <testsuite> element"));
    // Elements still open at the end of the input mean a cut-off report. It is refused as a whole,
    // so that a partial run is not taken for a complete one.
    if (!open_.empty()) {
      const std::size_t n = open_.size();
      return vorn::err(junit_error(fmt::format("truncated: the file ends inside <{}> ({} element{} left open)",
                                               open_.back(), n, n == 1 ? "" : "s")));
    }
    for (Suite& s : suites_) run_.suites.push_back(std::move(s));
    suites_.clear();
    seen_.clear();
    return std::move(run_);
  }

  void start_element(std::string_view name, const std::vector<xe::Attribute>& attrs) {
    if (name == "testsuites") {
      run_.duration = time_attr(attrs);
    } else if (name == "testsuite") {
      Suite s;
      if (const std::string* n = attr(attrs, "name")) s.name = *n;
      s.duration = time_attr(attrs);
      suites_.push_back(std::move(s));
      // Keeps `seen_` in step with `suites_`; end_element uses the back of both for the same
      // suite.
      seen_.emplace_back(0, 0);
    } else if (name == "testcase") {
      Case c;
      if (const std::string* n = attr(attrs, "name")) c.name = *n;
      if (const std::string* cls = attr(attrs, "classname")) {
        c.classname = *cls;
      } else if (const std::string* cls2 = attr(attrs, "class")) {
        c.classname = *cls2;
      }
      c.duration = time_attr(attrs);
      // A case the runner left out (GoogleTest's disabled tests are written
      // with status "notrun" and no element inside) did not pass.
      if (const std::string* status = attr(attrs, "status"); status && *status == "notrun")
        c.status = CaseStatus::Skipped;
      // The case stays here until its end tag, as the elements inside it still change its status,
      // message and output.
      case_ = std::move(c);
    } else if (name == "failure" || name == "error") {
      // Outside a case there is nothing to mark. Within one, a later failure or error replaces the
      // status and message of an earlier one.
      if (case_) {
        case_->status = name == "failure" ? CaseStatus::Failed : CaseStatus::Errored;
        case_->message = attr_or_none(attrs, "message");
      }
      text_.clear();
      capture_ = Capture::Failure;
    } else if (name == "skipped") {
      if (case_) {
        case_->status = CaseStatus::Skipped;
        case_->message = attr_or_none(attrs, "message");
      }
      text_.clear();
      capture_ = Capture::Skipped;
    } else if (name == "property") {
      // Properties of a suite are passed over; only those within a case can hold its expected and
      // actual values, in the form that `write` gives them.
      if (!case_) return;
      const std::string* n = attr(attrs, "name");
      if (!n) return;
      if (*n == "expected") case_->expected = attr_or_none(attrs, "value");
      if (*n == "actual") case_->actual = attr_or_none(attrs, "value");
    } else if (name == "system-out" || name == "system-err") {
      text_.clear();
      capture_ = name == "system-out" ? Capture::SystemOut : Capture::SystemErr;
    }
  }

  // The collected text, emptied, without line feeds at its ends; none when
  // blank.
  std::optional<std::string> take_text() {
    // A moved-from string has no specified content, so it is cleared before the next element
    // collects into it.
    std::string taken = std::move(text_);
    text_.clear();
    std::string_view t = taken;
    while (t.starts_with('\n')) t.remove_prefix(1);
    while (t.ends_with('\n')) t.remove_suffix(1);
    if (trim(t).empty()) return std::nullopt;
    return std::string(t);
  }

  void end_element(std::string_view name) {
    // Taken at every end tag, whatever the element, so the buffer is empty afterwards even where
    // the text is not used.
    std::optional<std::string> text = take_text();
    if (name == "failure" || name == "error") {
      if (case_) {
        // A message attribute counts as given even when empty. Without one, the first nonblank
        // line serves as the message and the details still keep the whole text: "boom\n at x"
        // gives the message "boom" and both lines as details.
        if (!text || case_->message) {
          case_->details = std::move(text);
        } else {
          case_->message = first_nonblank_line(*text);
          case_->details = std::move(text);
        }
      }
      capture_ = Capture::Off;
    } else if (name == "skipped") {
      // The text of a skipped element is used only when it has no message attribute.
      if (case_ && !case_->message) case_->message = std::move(text);
      capture_ = Capture::Off;
    } else if (name == "testcase") {
      if (!case_) return;
      Case c = std::move(*case_);
      case_.reset();
      // Explicit properties win when both are there. If either is missing, a pair found in the
      // text replaces both, so the two values always come from the same source.
      if (is_failure(c.status) && (!c.expected || !c.actual)) {
        // The line feed keeps the end of the message and the start of the details on separate
        // lines, which the line-by-line search in expected_received relies on.
        const std::string joined = c.message.value_or("") + "\n" + c.details.value_or("");
        if (auto pair = expected_actual(joined)) {
          c.expected = std::move(pair->first);
          c.actual = std::move(pair->second);
        }
      }
      if (!suites_.empty()) {
        suites_.back().cases.push_back(std::move(c));
      } else {
        // A case outside any suite gets a nameless suite to itself, so it still shows up in the
        // run.
        Suite s;
        s.cases.push_back(std::move(c));
        run_.suites.push_back(std::move(s));
      }
    } else if (name == "testsuite") {
      if (suites_.empty()) return;
      // A suite is filed when it ends, so a nested suite comes before the one around it in the
      // run, and its cases are not repeated in the outer one.
      run_.suites.push_back(std::move(suites_.back()));
      suites_.pop_back();
      seen_.pop_back();
    } else if (name == "system-out" || name == "system-err") {
      const bool out = name == "system-out";
      if (case_) {
        (out ? case_->stdout_text : case_->stderr_text) = std::move(text);
      } else if (text && !suites_.empty()) {
        // The cases before the mark were looked at by an earlier suite-level
        // output of this kind: each has its text or passed, and stays so.
        std::vector<Case>& cases = suites_.back().cases;
        // Output and errors have separate marks, as each fills its own slot. With three cases
        // before the first suite-level system-out the mark becomes 3; after two more cases, a
        // second one looks at indices 3 and 4 only. Cases that start after the last such element
        // get nothing from it.
        std::size_t& seen = out ? seen_.back().first : seen_.back().second;
        for (std::size_t i = seen; i < cases.size(); ++i) {
          Case& c = cases[i];
          std::optional<std::string>& slot = out ? c.stdout_text : c.stderr_text;
          if (c.status != CaseStatus::Passed && !slot) slot = *text;
        }
        seen = cases.size();
      }
      capture_ = Capture::Off;
    }
  }

  TestRun run_;
  std::vector<Suite> suites_;
  // Per open suite: how many of its cases a suite-level system-out and
  // system-err have been handed to.
  std::vector<std::pair<std::size_t, std::size_t>> seen_;
  std::optional<Case> case_;
  Capture capture_ = Capture::Off;
  std::string text_;
  std::vector<std::string_view> open_;
  bool root_seen_ = false;
};

// Finds the wording "expected:<1> but was:<2>", giving "1" and "2".
std::optional<std::pair<std::string, std::string>> but_was(std::string_view text) {
  constexpr std::string_view OPEN = "expected:<", MIDDLE = "> but was:<";
  const std::size_t first = text.find(OPEN);
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view piece = text.substr(first + OPEN.size());
  // The message is often repeated in the details, and end_element joins the two. Cutting at the
  // second opening keeps the search for the last ">" below within the first occurrence.
  if (const std::size_t again = piece.find(OPEN); again != std::string_view::npos) piece = piece.substr(0, again);
  const std::size_t middle = piece.find(MIDDLE);
  if (middle == std::string_view::npos) return std::nullopt;
  const std::string_view after = piece.substr(middle + MIDDLE.size());
  // The last ">" is taken so that a value may hold one itself: "but was:<list<int>>" gives
  // "list<int>".
  const std::size_t close = after.rfind('>');
  if (close == std::string_view::npos) return std::nullopt;
  return std::make_pair(std::string(piece.substr(0, middle)), std::string(after.substr(0, close)));
}

std::optional<std::pair<std::string, std::string>> expected_received(std::string_view text) {
  std::optional<std::string> expected, received;
  for (std::string_view line : libtest::split_lines(text)) {
    const std::string_view t = trim(line);
    // Nine is the length of both labels, so the `substr(9)` below starts right after the colon.
    // The first line with each label wins, and they may come in either order.
    if (t.size() < 9) continue;
    if (!expected && t.starts_with("Expected:")) expected = std::string(trim(t.substr(9)));
    if (!received && t.starts_with("Received:")) received = std::string(trim(t.substr(9)));
  }
  if (!expected || !received) return std::nullopt;
  return std::make_pair(std::move(*expected), std::move(*received));
}

// Escapes into `out`; in element text line feeds and tabs stay as they are.
void escape_into(std::string& out, std::string_view text, bool element_text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      // The `continue` statements go on with the loop over the bytes, while `default` leaves the
      // switch for the checks below. In an attribute a literal tab or line feed would be read back
      // as a space, hence the character references.
      case '\t': out += element_text ? "\t" : "&#9;"; continue;
      case '\n': out += element_text ? "\n" : "&#10;"; continue;
      // Escaped in element text too, since an XML parser turns a literal carriage return into a
      // line feed.
      case '\r': out += "&#13;"; continue;
      case '"': out += "&quot;"; continue;
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      default: break;
    }
    const auto u = static_cast<unsigned char>(c);
    // The other control characters are not allowed in XML 1.0, not even as character references,
    // so they are dropped.
    if (u < 0x20) continue;
    if (u < 0x80) {
      out.push_back(c);
      continue;
    }
    // A malformed byte becomes U+FFFD, so the document is UTF-8 as it says;
    // U+FFFE and U+FFFF are not XML characters and are dropped like the
    // controls.
    char32_t cp;
    const std::size_t n = vorn::utf8::decode(text, i, cp);
    if (cp != 0xFFFE && cp != 0xFFFF) {
      // A genuine U+FFFD in the text is three bytes long, so the length tells it from a malformed
      // byte and it is copied as it stands.
      if (cp == vorn::utf8::REPLACEMENT && n == 1) {
        vorn::utf8::append(out, cp);
      } else {
        out.append(text.substr(i, n));
      }
    }
    // The loop adds the last one, so `i` moves past the whole character.
    i += n - 1;
  }
}

void counts(std::string& out, const Totals& t) {
  out += fmt::format(" tests=\"{}\" failures=\"{}\" errors=\"{}\" skipped=\"{}\"", t.total(), t.failed, t.errored,
                     t.skipped);
}

void time_attribute(std::string& out, const std::optional<Duration>& d) {
  if (d) out += fmt::format(" time=\"{}\"", exact_seconds(*d));
}

void element_line(std::string& out, std::string_view name, std::string_view text) {
  out += "      <";
  out += name;
  out += ">";
  escape_into(out, text, true);
  out += "</";
  out += name;
  out += ">\n";
}

// The document's size when little needs escaping: reserved at once, so that
// a large run is not copied through ever larger buffers.
std::size_t estimated_size(const TestRun& run) {
  std::size_t n = 128;
  for (const Suite& suite : run.suites) {
    n += 128 + suite.name.size();
    for (const Case& c : suite.cases) {
      n += 96 + c.name.size() + c.classname.size();
      for (const std::optional<std::string>* s :
           {&c.message, &c.details, &c.stdout_text, &c.stderr_text, &c.expected, &c.actual})
        if (*s) n += 64 + (*s)->size();
    }
  }
  // The extra sixteenth leaves some room for escapes. This is only a reservation: the string still
  // grows if the guess is too low.
  return n + n / 16;
}

}  // namespace

vorn::Result<TestRun, TestFormatError> parse(std::string_view text) {
  return JunitReader().run(data::text_scan::skip_bom(text));
}

std::optional<Duration> time_value(std::string_view value) {
  std::string v(trim(value));
  // With a point present, commas are thousands separators: "1,234.5" becomes "1234.5". Without
  // one, a comma is the decimal mark: "0,25" becomes "0.25".
  if (v.find('.') != std::string::npos) {
    std::erase(v, ',');
  } else {
    for (char& c : v)
      if (c == ',') c = '.';
  }
  // Plain decimals are read with integers, so the times that exact_seconds writes come back to the
  // same nanosecond; only other forms, such as "1.5e-3", go through a double.
  if (auto exact = plain_decimal(v)) return *exact;
  std::string_view number = v;
  // from_chars takes no leading "+", so one is removed, but not before another sign: "+-1" has to
  // stay invalid instead of becoming "-1".
  if (number.starts_with('+') && number.size() > 1 && number[1] != '-' && number[1] != '+') number.remove_prefix(1);
  double t = 0;
  const auto r = std::from_chars(number.data(), number.data() + number.size(), t);
  if (r.ptr != number.data() + number.size() || number.empty()) return std::nullopt;
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the double range: too large gives nothing, too small is zero.
    const std::size_t e = number.find_first_of("eE");
    // The sign of the exponent tells the two cases apart: "1e400" gives none, "1e-400" gives zero.
    if (e == std::string_view::npos || e + 1 >= number.size() || number[e + 1] != '-') return std::nullopt;
    t = 0;
  } else if (r.ec != std::errc()) {
    return std::nullopt;
  }
  // Written as negated comparisons so that NaN, for which every comparison is false, is refused
  // along with negative and infinite values. The upper bound also keeps the nanoseconds within 64
  // bits.
  if (!(t >= 0) || !(t < 1e9)) return std::nullopt;
  return from_nanos(static_cast<std::uint64_t>(std::round(t * 1e9)));
}

// The first wording that matches wins, and the first value of the pair is taken as the expected
// one.
std::optional<std::pair<std::string, std::string>> expected_actual(std::string_view text) {
  if (auto lr = libtest::left_right(text)) return lr;
  if (auto bw = but_was(text)) return bw;
  return expected_received(text);
}

// Escapes for an attribute value, so tabs and line feeds become character references too.
std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  escape_into(out, text, false);
  return out;
}

std::string exact_seconds(Duration d) {
  // The nanoseconds are zero-padded to nine digits, as 5 ns has to read ".000000005". Trailing
  // zeros then go, down to three decimals: 1.5 s gives "1.500" and 1.234567 s stays "1.234567".
  std::string out = fmt::format("{}.{:09}", d.seconds, d.nanos);
  const std::size_t point = out.find('.');
  while (out.size() - point - 1 > 3 && out.back() == '0') out.pop_back();
  return out;
}

std::string write(const TestRun& run) {
  std::string out;
  out.reserve(estimated_size(run));
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites";
  counts(out, run.totals());
  time_attribute(out, run.duration);
  out += ">\n";
  for (const Suite& suite : run.suites) {
    out += "  <testsuite name=\"";
    escape_into(out, suite.name, false);
    out += "\"";
    counts(out, totals_of(suite.cases));
    time_attribute(out, suite.duration);
    out += ">\n";
    for (const Case& c : suite.cases) {
      out += "    <testcase name=\"";
      escape_into(out, c.name, false);
      out += "\" classname=\"";
      escape_into(out, c.classname, false);
      out += "\"";
      time_attribute(out, c.duration);
      out += ">\n";
      // Written as properties so that parse gets the values back directly, without searching the
      // message for them. The element is left out when neither value is there, and a single one is
      // written alone.
      if (c.expected || c.actual) {
        out += "      <properties>\n";
        for (const auto& [label, value] : {std::pair{"expected", &c.expected}, std::pair{"actual", &c.actual}}) {
          if (!*value) continue;
          out += fmt::format("        <property name=\"{}\" value=\"", label);
          escape_into(out, **value, false);
          out += "\"/>\n";
        }
        out += "      </properties>\n";
      }
      if (c.status != CaseStatus::Passed) {
        const std::string_view element =
            c.status == CaseStatus::Failed ? "failure" : c.status == CaseStatus::Skipped ? "skipped" : "error";
        out += "      <";
        out += element;
        if (c.message) {
          out += " message=\"";
          escape_into(out, *c.message, false);
          out += "\"";
        }
        // Without details the element closes itself; an empty details string still gives a start
        // and an end tag.
        if (c.details) {
          out += ">";
          escape_into(out, *c.details, true);
          out += "</";
          out += element;
          out += ">\n";
        } else {
          out += "/>\n";
        }
      }
      if (c.stdout_text) element_line(out, "system-out", *c.stdout_text);
      if (c.stderr_text) element_line(out, "system-err", *c.stderr_text);
      out += "    </testcase>\n";
    }
    out += "  </testsuite>\n";
  }
  out += "</testsuites>\n";
  return out;
}

}  // namespace vorn_ext::diff::test_report::junit
