/*
 * Reads ZIP archives from a descriptor and builds new ones in memory, with every libzip call going
 * through a table of function pointers filled on first use. Reader::open and write are the two
 * ways in, and both check the table's error text before calling through it. The other Reader
 * methods do not check again, since they work on an archive that open has already obtained.
 * Library messages are copied into the caller's string before the object that owns them is
 * released.
 */
#include "vorn_micro/zip.h"

// libzip is loaded on the first archive read or write rather than linked:
// linked, it and the cryptography library behind it would be loaded (and
// relocated) by every process that loads the engine, the Python module's
// import included, for a feature most runs never use.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <zip.h>

#include "vorn_ext/loaded_library.h"

namespace vorn_micro::zip {

namespace {

// The libzip functions in use, from the library loaded once for the process;
// `error` says why it could not be, when it could not.
struct Api {
  // Each pointer takes its type from the prototype in zip.h, so calls are type-checked as if
  // linked. A function newly needed wants both a field here and a matching find line in libzip().
  decltype(&::zip_close) zip_close = nullptr;
  decltype(&::zip_discard) zip_discard = nullptr;
  decltype(&::zip_error_fini) zip_error_fini = nullptr;
  decltype(&::zip_error_init) zip_error_init = nullptr;
  decltype(&::zip_error_init_with_code) zip_error_init_with_code = nullptr;
  decltype(&::zip_error_strerror) zip_error_strerror = nullptr;
  decltype(&::zip_fclose) zip_fclose = nullptr;
  decltype(&::zip_fdopen) zip_fdopen = nullptr;
  decltype(&::zip_file_add) zip_file_add = nullptr;
  decltype(&::zip_file_get_external_attributes) zip_file_get_external_attributes = nullptr;
  decltype(&::zip_file_set_mtime) zip_file_set_mtime = nullptr;
  decltype(&::zip_file_strerror) zip_file_strerror = nullptr;
  decltype(&::zip_fopen_index) zip_fopen_index = nullptr;
  decltype(&::zip_fread) zip_fread = nullptr;
  decltype(&::zip_get_num_entries) zip_get_num_entries = nullptr;
  decltype(&::zip_open_from_source) zip_open_from_source = nullptr;
  decltype(&::zip_set_file_compression) zip_set_file_compression = nullptr;
  decltype(&::zip_source_buffer) zip_source_buffer = nullptr;
  decltype(&::zip_source_buffer_create) zip_source_buffer_create = nullptr;
  decltype(&::zip_source_close) zip_source_close = nullptr;
  decltype(&::zip_source_error) zip_source_error = nullptr;
  decltype(&::zip_source_free) zip_source_free = nullptr;
  decltype(&::zip_source_keep) zip_source_keep = nullptr;
  decltype(&::zip_source_open) zip_source_open = nullptr;
  decltype(&::zip_source_read) zip_source_read = nullptr;
  decltype(&::zip_source_stat) zip_source_stat = nullptr;
  decltype(&::zip_stat_index) zip_stat_index = nullptr;
  decltype(&::zip_stat_init) zip_stat_init = nullptr;
  decltype(&::zip_strerror) zip_strerror = nullptr;
  // Empty means the table can be used; this is what open and write test.
  std::string error;
};

const Api& libzip() {
  // A function-local static is initialized once, even when several threads arrive together, and
  // later calls only return the reference. A failed load is therefore kept too and not tried
  // again.
  static const Api loaded = [] {
    Api a;
    // The types above come from the header at build time but the functions from this library at
    // run time, so the two must agree on the interface.
    vorn_ext::LoadedLibrary lib("libzip.so.4");
    lib.find(a.zip_close, "zip_close");
    lib.find(a.zip_discard, "zip_discard");
    lib.find(a.zip_error_fini, "zip_error_fini");
    lib.find(a.zip_error_init, "zip_error_init");
    lib.find(a.zip_error_init_with_code, "zip_error_init_with_code");
    lib.find(a.zip_error_strerror, "zip_error_strerror");
    lib.find(a.zip_fclose, "zip_fclose");
    lib.find(a.zip_fdopen, "zip_fdopen");
    lib.find(a.zip_file_add, "zip_file_add");
    lib.find(a.zip_file_get_external_attributes, "zip_file_get_external_attributes");
    lib.find(a.zip_file_set_mtime, "zip_file_set_mtime");
    lib.find(a.zip_file_strerror, "zip_file_strerror");
    lib.find(a.zip_fopen_index, "zip_fopen_index");
    lib.find(a.zip_fread, "zip_fread");
    lib.find(a.zip_get_num_entries, "zip_get_num_entries");
    lib.find(a.zip_open_from_source, "zip_open_from_source");
    lib.find(a.zip_set_file_compression, "zip_set_file_compression");
    lib.find(a.zip_source_buffer, "zip_source_buffer");
    lib.find(a.zip_source_buffer_create, "zip_source_buffer_create");
    lib.find(a.zip_source_close, "zip_source_close");
    lib.find(a.zip_source_error, "zip_source_error");
    lib.find(a.zip_source_free, "zip_source_free");
    lib.find(a.zip_source_keep, "zip_source_keep");
    lib.find(a.zip_source_open, "zip_source_open");
    lib.find(a.zip_source_read, "zip_source_read");
    lib.find(a.zip_source_stat, "zip_source_stat");
    lib.find(a.zip_stat_index, "zip_stat_index");
    lib.find(a.zip_stat_init, "zip_stat_init");
    lib.find(a.zip_strerror, "zip_strerror");
    // Copied after the last lookup, because lib ends with this lambda.
    a.error = lib.error();
    return a;
  }();
  return loaded;
}

// The text belongs to the error object, so it is copied into a string before zip_error_fini
// releases it.
std::string error_text(int code) {
  zip_error_t error;
  libzip().zip_error_init_with_code(&error, code);
  std::string text = libzip().zip_error_strerror(&error);
  libzip().zip_error_fini(&error);
  return text;
}

}  // namespace

// Discard closes the archive without trying to write anything, which suits one opened read-only.
// unique_ptr calls this only for a non-null pointer, so the function table is loaded by then.
void Reader::Close::operator()(::zip* archive) const { libzip().zip_discard(archive); }

std::optional<Reader> Reader::open(int fd, std::string& error) {
  // The descriptor is already ours at this point, so it is closed even when the library never
  // loaded.
  if (!libzip().error.empty()) {
    ::close(fd);
    error = libzip().error;
    return std::nullopt;
  }
  int code = 0;
  ::zip* archive = libzip().zip_fdopen(fd, ZIP_RDONLY, &code);
  if (archive == nullptr) {
    // zip_fdopen closes the descriptor only when it succeeds.
    ::close(fd);
    error = error_text(code);
    return std::nullopt;
  }
  Reader reader;
  // From here the Reader owns the archive, and the descriptor with it; both go when the Reader is
  // destroyed.
  reader.archive_.reset(archive);
  return reader;
}

std::uint64_t Reader::count() const {
  const zip_int64_t n = libzip().zip_get_num_entries(archive_.get(), 0);
  // libzip answers -1 when there is no archive; that counts as no entries, where a plain cast
  // would give a huge number.
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

// Asks for the entry twice, once for the converted name and once for the stored bytes. When it
// returns false, out may already be partly filled and should not be used.
bool Reader::entry(std::uint64_t index, Entry& out, std::string& error) const {
  zip_stat_t st;
  libzip().zip_stat_init(&st);
  // libzip marks the fields it filled in st.valid, so a successful call alone does not prove there
  // is a name.
  if (libzip().zip_stat_index(archive_.get(), index, 0, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0) {
    error = libzip().zip_strerror(archive_.get());
    return false;
  }
  out.name = st.name;
  zip_stat_t raw;
  libzip().zip_stat_init(&raw);
  if (libzip().zip_stat_index(archive_.get(), index, ZIP_FL_ENC_RAW, &raw) != 0 || (raw.valid & ZIP_STAT_NAME) == 0) {
    error = libzip().zip_strerror(archive_.get());
    return false;
  }
  out.raw_name = raw.name;
  // A size or time the archive does not supply becomes 0, so a 0 here may also mean unknown.
  out.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
  out.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
  out.mtime = (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0;
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  out.unix_mode = 0;
  // Attributes of 0x81A40000 give 0x81A4, octal 100644: a regular file with mode 644. If the call
  // fails the mode stays 0. The value of opsys plays no part.
  if (libzip().zip_file_get_external_attributes(archive_.get(), index, 0, &opsys, &attributes) == 0)
    out.unix_mode = attributes >> 16;
  return true;
}

bool Reader::read(std::uint64_t index, std::uint64_t max, std::uint64_t expected, std::vector<std::uint8_t>& out,
                  std::string& error) const {
  out.clear();
  zip_file_t* file = libzip().zip_fopen_index(archive_.get(), index, 0);
  if (file == nullptr) {
    error = libzip().zip_strerror(archive_.get());
    return false;
  }
  // The declared size may lie: it sizes the first buffer only, never the read.
  out.resize(static_cast<std::size_t>(std::clamp<std::uint64_t>(expected + 1, 1, std::min<std::uint64_t>(max, 1 << 20))));
  std::size_t filled = 0;
  bool ok = true;
  // With expected 10 and max 101 the first buffer is 11 bytes: the first read can fill 10, and the
  // spare byte lets the next one report the end without growing the buffer.
  while (filled < max) {
    // Doubles up to max. As filled is below max here, the buffer always gains room, so zip_fread
    // is never asked for 0 bytes, whose answer of 0 would look like the end of the entry.
    if (filled == out.size()) out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(max, std::uint64_t(out.size()) * 2)));
    const zip_int64_t got = libzip().zip_fread(file, out.data() + filled, out.size() - filled);
    if (got < 0) {
      // Taken before zip_fclose, which releases the file that owns the message.
      error = libzip().zip_file_strerror(file);
      ok = false;
      break;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  libzip().zip_fclose(file);
  // Trims the unused tail, or drops all partial data after a failure.
  out.resize(ok ? filled : 0);
  return ok;
}

std::optional<std::vector<std::uint8_t>> write(
    std::span<const std::pair<std::string, std::vector<std::uint8_t>>> files, std::time_t mtime,
    std::string& error) {
  if (!libzip().error.empty()) {
    error = libzip().error;
    return std::nullopt;
  }
  zip_error_t zerror;
  libzip().zip_error_init(&zerror);
  // A source with no starting data, which grows in memory as the archive is written to it.
  zip_source_t* buffer = libzip().zip_source_buffer_create(nullptr, 0, 0, &zerror);
  if (buffer == nullptr) {
    error = libzip().zip_error_strerror(&zerror);
    libzip().zip_error_fini(&zerror);
    return std::nullopt;
  }
  ::zip* archive = libzip().zip_open_from_source(buffer, ZIP_TRUNCATE, &zerror);
  if (archive == nullptr) {
    error = libzip().zip_error_strerror(&zerror);
    libzip().zip_error_fini(&zerror);
    // A failed open does not take over the source, so it is still ours to free.
    libzip().zip_source_free(buffer);
    return std::nullopt;
  }
  libzip().zip_error_fini(&zerror);
  // The archive owns the first reference and drops it on closing; this second one keeps the
  // finished bytes alive.
  libzip().zip_source_keep(buffer);  // read back after the archive is closed
  // The message arrives as a string of its own, so it outlives the discard. archive is captured by
  // reference, so once it is set to null after a successful close it is not discarded again.
  auto fail = [&](std::string message) -> std::optional<std::vector<std::uint8_t>> {
    error = std::move(message);
    if (archive != nullptr) libzip().zip_discard(archive);
    libzip().zip_source_free(buffer);
    return std::nullopt;
  };
  for (const auto& [name, bytes] : files) {
    // The last argument 0 means libzip neither copies nor frees the bytes. They are read only in
    // zip_close, so files must stay unchanged until then.
    zip_source_t* data = libzip().zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (data == nullptr) return fail(libzip().zip_strerror(archive));
    // On success the archive owns data; only a failed add leaves it to be freed here. Without the
    // overwrite flag, a name that occurs twice makes the add fail.
    const zip_int64_t index = libzip().zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      libzip().zip_source_free(data);
      return fail(libzip().zip_strerror(archive));
    }
    if (libzip().zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0 ||
        libzip().zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), mtime, 0) != 0)
      return fail(libzip().zip_strerror(archive));
  }
  // Compression and writing happen here, so this can fail even though every add succeeded. A
  // failed close leaves the archive open, and fail then discards it.
  if (libzip().zip_close(archive) != 0) return fail(libzip().zip_strerror(archive));
  archive = nullptr;
  std::vector<std::uint8_t> out;
  zip_stat_t st;
  libzip().zip_stat_init(&st);
  if (libzip().zip_source_stat(buffer, &st) != 0 || libzip().zip_source_open(buffer) != 0)
    return fail(libzip().zip_error_strerror(libzip().zip_source_error(buffer)));
  out.resize(static_cast<std::size_t>(st.size));
  const zip_int64_t got = libzip().zip_source_read(buffer, out.data(), st.size);
  // Closed before the result is checked, so the success and failure paths both release a closed
  // source.
  libzip().zip_source_close(buffer);
  // A short read counts as a failure too, so a truncated archive is never returned.
  if (got < 0 || static_cast<zip_uint64_t>(got) != st.size)
    return fail(libzip().zip_error_strerror(libzip().zip_source_error(buffer)));
  // Drops the last reference and with it libzip's copy; out has its own bytes.
  libzip().zip_source_free(buffer);
  return out;
}

std::time_t dos_epoch() {
  std::tm tm{};
  // Years count from 1900 and months from 0, so 80, 0 and 1 mean 1 January 1980.
  tm.tm_year = 80;
  tm.tm_mon = 0;
  tm.tm_mday = 1;
  // Lets mktime work out whether daylight saving applied. The result depends on the process's time
  // zone, as ZIP dates are written in local time.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

}  // namespace vorn_micro::zip
