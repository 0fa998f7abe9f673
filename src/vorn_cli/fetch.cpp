// URL resources through libcurl.
//
// libcurl is loaded on the first fetch rather than linked: linked, it and the
// thirty libraries behind it would be loaded (and relocated) by every process
// that loads the engine, the Python module's import included, fetching or not.
#include <curl/curl.h>
#include <zlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <type_traits>

#include "vorn/interrupt.h"
#include "vorn_cli/controls.h"
#include "vorn_cli/output.h"
#include "vorn_cli/resource.h"
#include "vorn_cli/run.h"
#include "vorn_ext/loaded_library.h"

namespace vorn_cli {

namespace {

// The libcurl functions in use, from the library loaded once (and initialised)
// for the process; `error` says why it could not be, when it could not.
struct Curl {
  CURLcode (*global_init)(long) = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  const char* (*easy_strerror)(CURLcode) = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  std::string error;
};

const Curl& curl() {
  static const Curl api = [] {
    Curl c;
    ready_locale();
    vorn_ext::LoadedLibrary lib("libcurl.so.4");
    lib.find(c.global_init, "curl_global_init");
    lib.find(c.easy_init, "curl_easy_init");
    lib.find(c.easy_setopt, "curl_easy_setopt");
    lib.find(c.easy_perform, "curl_easy_perform");
    lib.find(c.easy_getinfo, "curl_easy_getinfo");
    lib.find(c.easy_strerror, "curl_easy_strerror");
    lib.find(c.easy_cleanup, "curl_easy_cleanup");
    c.error = lib.error();
    if (c.error.empty() && c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) c.error = "libcurl did not initialise";
    return c;
  }();
  return api;
}

// The gzip or deflate stream of a body, inflated here rather than by libcurl,
// which takes a stream that stops before its end for a whole one.
struct Inflater {
  z_stream z{};
  bool open = false;
  bool ended = false;     // the stream (or its last gzip member so far) is whole
  bool finished = false;  // nothing after the end is part of the body
  std::uint64_t fed = 0;
  Inflater() = default;
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() { close(); }
  void close() {
    if (open) inflateEnd(&z);
    open = false;
  }
  // windowBits: 15 + 16 gzip, 15 zlib, -15 raw deflate.
  bool start(int bits) {
    close();
    z = z_stream{};
    open = inflateInit2(&z, bits) == Z_OK;
    return open;
  }
};

// What the headers of the response being read said: the status line's
// reason phrase and the content coding, both of the last response (a
// redirect's own are replaced by the next one's).
struct Headers {
  std::string reason;
  std::string coding;
};

struct Body {
  std::string bytes;
  std::uint64_t limit = URL_LIMIT;
  bool over = false;
  const Headers* headers = nullptr;
  Inflater inflater;
  std::string error;  // why the body could not be decoded
};

bool keep(Body& body, const char* data, std::size_t n) {
  if (body.bytes.size() + n > body.limit) {
    body.over = true;
    return false;
  }
  body.bytes.append(data, n);
  return true;
}

// Inflates one piece of a gzip or deflate body into the text; false stops
// the transfer (over the limit, or data that does not inflate).
bool inflate_piece(Body& body, std::string_view coding, const char* data, std::size_t n) {
  Inflater& in = body.inflater;
  const bool deflate = coding == "deflate";
  // After a whole gzip member another may follow (RFC 1952); anything else
  // after the end is not part of the body.
  const auto member_follows = [](const unsigned char* p, std::size_t left) {
    return left >= 1 && p[0] == 0x1f && (left < 2 || p[1] == 0x8b);
  };
  if (in.finished) return true;
  if (in.ended) {
    if (deflate || !member_follows(reinterpret_cast<const unsigned char*>(data), n)) {
      in.finished = true;
      return true;
    }
    inflateReset(&in.z);
    in.ended = false;
  }
  if (!in.open && in.fed == 0 && !in.start(deflate ? 15 : 15 + 16)) {
    body.error = "Error while processing content unencoding: out of memory";
    return false;
  }
  const bool first = in.fed == 0;
  bool raw = false;
  in.fed += n;
  in.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  in.z.avail_in = static_cast<uInt>(n);
  char out[16384];
  for (;;) {
    in.z.next_out = reinterpret_cast<Bytef*>(out);
    in.z.avail_out = sizeof out;
    int r = inflate(&in.z, Z_NO_FLUSH);
    // "deflate" is meant to be a zlib stream; some servers send raw deflate.
    if (r == Z_DATA_ERROR && deflate && first && !raw && in.z.total_out == 0) {
      raw = true;
      if (!in.start(-15)) break;
      in.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
      in.z.avail_in = static_cast<uInt>(n);
      continue;
    }
    const std::size_t got = sizeof out - in.z.avail_out;
    if (got > 0 && !keep(body, out, got)) return false;
    if (r == Z_STREAM_END) {
      in.ended = true;
      if (in.z.avail_in == 0) return true;
      if (deflate || !member_follows(in.z.next_in, in.z.avail_in)) {
        in.finished = true;
        return true;
      }
      inflateReset(&in.z);
      in.ended = false;
      continue;
    }
    if (r == Z_BUF_ERROR || (r == Z_OK && in.z.avail_in == 0 && in.z.avail_out > 0)) return true;
    if (r != Z_OK) {
      body.error = fmt::format("Error while processing content unencoding: {}", in.z.msg ? in.z.msg : "invalid data");
      return false;
    }
  }
  body.error = "Error while processing content unencoding: out of memory";
  return false;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  Body& body = *static_cast<Body*>(user);
  const std::size_t n = size * count;
  const std::string_view coding = body.headers ? std::string_view(body.headers->coding) : std::string_view();
  if (coding.empty() || coding == "identity") return keep(body, data, n) ? n : 0;
  if (coding == "gzip" || coding == "x-gzip" || coding == "deflate") return inflate_piece(body, coding, data, n) ? n : 0;
  body.error = fmt::format("Unrecognized content encoding type: {}", coding);
  return 0;  // stops the transfer
}

// The status line of each response, the last one kept: "HTTP/1.1 404 Not
// Found" gives its reason phrase (HTTP/2 has none). A Content-Encoding
// header gives the coding, ASCII lower case.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  Headers& headers = *static_cast<Headers*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  constexpr std::string_view CODING = "content-encoding:";
  if (line.size() >= CODING.size() &&
      std::equal(CODING.begin(), CODING.end(), line.begin(), [](char a, char b) {
        return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
      })) {
    // A list of codings, "identity" (no coding) left out.
    std::string_view value = line.substr(CODING.size());
    headers.coding.clear();
    while (!value.empty()) {
      const std::size_t comma = value.find(',');
      std::string_view item = value.substr(0, comma);
      value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      std::string lower(item);
      for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (lower.empty() || lower == "identity") continue;
      if (!headers.coding.empty()) headers.coding += ", ";
      headers.coding += lower;
    }
    return n;
  }
  if (!line.starts_with("HTTP/")) return n;
  headers.reason.clear();
  headers.coding.clear();
  const std::size_t code = line.find(' ');
  if (code == std::string_view::npos) return n;
  const std::size_t phrase = line.find(' ', code + 1);
  if (phrase != std::string_view::npos) headers.reason = std::string(line.substr(phrase + 1));
  return n;
}

// The reason phrases of the error statuses.
std::string_view standard_reason(long status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return {};
  }
}

// Called through the transfer, at least about once a second while the server
// is silent (a signal also wakes the wait at once): a Ctrl+C of the run ends it.
int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return vorn::interrupt::requested() ? 1 : 0;
}

// A header value of horizontal tabs and visible ASCII only.
bool clean_header_value(std::string_view v) {
  for (unsigned char c : v)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

struct Easy {
  const Curl& api;
  CURL* handle = api.error.empty() ? api.easy_init() : nullptr;
  ~Easy() {
    if (handle) api.easy_cleanup(handle);
  }
};

}  // namespace

std::string shown_url(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const std::size_t authority = scheme + 3;
  const std::size_t end = url.find_first_of("/?#", authority);
  const std::string_view host_part = url.substr(authority, end == std::string_view::npos ? url.npos : end - authority);
  const std::size_t at = host_part.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, authority));
  out += "***";
  out += url.substr(authority + at);
  return out;
}

std::string mask_url_credentials(std::string_view text) {
  std::string out;
  std::size_t from = 0;
  while (true) {
    const std::size_t scheme = text.find("://", from);
    if (scheme == std::string_view::npos) break;
    const std::size_t authority = scheme + 3;
    // The authority ends at a path, query or fragment, or where the text
    // leaves the URL (white space, quotes).
    std::size_t end = text.find_first_of("/?#\"' \t\r\n<>", authority);
    if (end == std::string_view::npos) end = text.size();
    const std::size_t at = text.substr(authority, end - authority).rfind('@');
    out += text.substr(from, authority - from);
    if (at != std::string_view::npos) {
      out += "***";
      out += text.substr(authority + at, end - authority - at);
    } else {
      out += text.substr(authority, end - authority);
    }
    from = end;
  }
  out += text.substr(from);
  return out;
}

vorn::Result<Fetched, std::string> fetch_bytes(std::string_view url, const FetchSettings& settings) {
  const Curl& api = curl();
  const std::string shown = controls::name(shown_url(url));
  if (!api.error.empty())
    return vorn::err(fmt::format("cannot fetch {}: the HTTP client could not start ({})", shown, api.error));
  Easy easy{api};
  if (!easy.handle) return vorn::err(fmt::format("cannot fetch {}: the HTTP client could not start", shown));
  CURL* h = easy.handle;
  const std::string target(url);
  char error[CURL_ERROR_SIZE] = {0};
  Body body;
  body.limit = settings.limit;
  api.easy_setopt(h, CURLOPT_URL, target.c_str());
  api.easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  api.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(h, CURLOPT_HTTPGET, 1L);
  api.easy_setopt(h, CURLOPT_TIMEOUT_MS, settings.timeout_ms);
  api.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  api.easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  api.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  api.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // The content codings asked for are removed here (on_body), not by libcurl.
  api.easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  api.easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  api.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  api.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  api.easy_setopt(h, CURLOPT_USERAGENT, "vorn (pyvorn)");
  if (settings.ca_file) api.easy_setopt(h, CURLOPT_CAINFO, settings.ca_file->c_str());
  api.easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  api.easy_setopt(h, CURLOPT_WRITEDATA, &body);
  Headers headers;
  body.headers = &headers;
  api.easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  api.easy_setopt(h, CURLOPT_HEADERDATA, &headers);
  api.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
  api.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  const CURLcode code = api.easy_perform(h);
  // Stopped by Ctrl+C: the run ends as an interrupted one, never as a fetch
  // failure or with what had arrived.
  if (code == CURLE_ABORTED_BY_CALLBACK && vorn::interrupt::requested()) throw vorn::interrupt::Interrupted();
  if (body.over) return vorn::err(fmt::format("{} exceeds the {} MiB limit", shown, settings.limit / (1024 * 1024)));
  // A compressed body that stops before its stream's end was cut short.
  if (code == CURLE_OK && body.inflater.fed > 0 && !body.inflater.ended && body.error.empty())
    body.error = fmt::format("the {}-encoded body was cut short before its end", headers.coding);
  if (code != CURLE_OK || !body.error.empty()) {
    std::string text = !body.error.empty() ? body.error
                       : error[0]          ? std::string(error)
                                           : std::string(api.easy_strerror(code));
    // The error text may quote the URL; never with its credentials.
    const std::size_t at = text.find(target);
    if (at != std::string::npos) text.replace(at, target.size(), shown);
    long status = 0;
    api.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status > 0 && !body.bytes.empty()) return vorn::err(fmt::format("cannot read {}: {}", shown, text));
    return vorn::err(fmt::format("cannot fetch {}: {}", shown, text));
  }
  Fetched out;
  out.body = std::move(body.bytes);
  api.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &out.status);
  // The phrase is the server's text: kept only when it is plain.
  if (!headers.reason.empty() && clean_header_value(headers.reason) && headers.reason.find('\t') == std::string::npos)
    out.reason = std::move(headers.reason);
  char* type = nullptr;
  if (api.easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type && clean_header_value(type))
    out.content_type = std::string(type);
  return out;
}

void warn_http_status(std::string_view url, const Fetched& fetched) {
  if (fetched.status < 400) return;
  const std::string_view reason = !fetched.reason.empty() ? std::string_view(fetched.reason) : standard_reason(fetched.status);
  write_stderr(fmt::format("vorn: warning: {}: HTTP {}{}{}\n", controls::name(shown_url(url)), fetched.status,
                           reason.empty() ? "" : " ", reason));
}

vorn::Result<Fetched, std::string> fetch_url_with(std::string_view url, EncodingChoice encoding,
                                                  const FetchSettings& settings, LineEnds line_ends) {
  vorn::Result<Fetched, std::string> fetched = fetch_bytes(url, settings);
  if (!fetched) return fetched;
  vorn::Result<std::string, std::string> text = decode_strict(fetched->body, encoding);
  if (!text) return vorn::err(fmt::format("cannot decode {}: {}", controls::name(shown_url(url)), text.error()));
  std::string decoded = std::move(text).value();
  // A fetched text is read like a file: no leading BOM, line feeds only.
  if (decoded.size() >= 3 && decoded.compare(0, 3, "\xEF\xBB\xBF") == 0) decoded.erase(0, 3);
  fetched->body = line_ends == LineEnds::Kept ? std::move(decoded) : normalize_newlines(std::move(decoded));
  return fetched;
}

vorn::Result<Fetched, std::string> fetch_url(std::string_view url, EncodingChoice encoding, LineEnds line_ends) {
  return fetch_url_with(url, encoding, FetchSettings{}, line_ends);
}

vorn::Result<Fetched, std::string> fetch_as_written(std::string_view url, EncodingChoice encoding) {
  if (encoding) return fetch_url(url, encoding, LineEnds::Kept);
  return fetch_bytes(url, FetchSettings{});
}

}  // namespace vorn_cli
