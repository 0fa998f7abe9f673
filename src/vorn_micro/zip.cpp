#include "vorn_micro/zip.h"

#include <unistd.h>

#include <algorithm>
#include <zip.h>

namespace vorn_micro::zip {

namespace {

std::string error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

void Reader::Close::operator()(::zip* archive) const { zip_discard(archive); }

std::optional<Reader> Reader::open(int fd, std::string& error) {
  int code = 0;
  ::zip* archive = zip_fdopen(fd, ZIP_RDONLY, &code);
  if (archive == nullptr) {
    // zip_fdopen closes the descriptor only when it succeeds.
    ::close(fd);
    error = error_text(code);
    return std::nullopt;
  }
  Reader reader;
  reader.archive_.reset(archive);
  return reader;
}

std::uint64_t Reader::count() const {
  const zip_int64_t n = zip_get_num_entries(archive_.get(), 0);
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

bool Reader::entry(std::uint64_t index, Entry& out, std::string& error) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_.get(), index, 0, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0) {
    error = zip_strerror(archive_.get());
    return false;
  }
  out.name = st.name;
  out.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
  out.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
  out.mtime = (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0;
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  out.unix_mode = 0;
  if (zip_file_get_external_attributes(archive_.get(), index, 0, &opsys, &attributes) == 0)
    out.unix_mode = attributes >> 16;
  return true;
}

bool Reader::read(std::uint64_t index, std::uint64_t max, std::uint64_t expected, std::vector<std::uint8_t>& out,
                  std::string& error) const {
  out.clear();
  zip_file_t* file = zip_fopen_index(archive_.get(), index, 0);
  if (file == nullptr) {
    error = zip_strerror(archive_.get());
    return false;
  }
  // The declared size may lie: it sizes the first buffer only, never the read.
  out.resize(static_cast<std::size_t>(std::clamp<std::uint64_t>(expected + 1, 1, std::min<std::uint64_t>(max, 1 << 20))));
  std::size_t filled = 0;
  bool ok = true;
  while (filled < max) {
    if (filled == out.size()) out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(max, std::uint64_t(out.size()) * 2)));
    const zip_int64_t got = zip_fread(file, out.data() + filled, out.size() - filled);
    if (got < 0) {
      error = zip_file_strerror(file);
      ok = false;
      break;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  zip_fclose(file);
  out.resize(ok ? filled : 0);
  return ok;
}

std::optional<std::vector<std::uint8_t>> write(
    std::span<const std::pair<std::string, std::vector<std::uint8_t>>> files, std::time_t mtime,
    std::string& error) {
  zip_error_t zerror;
  zip_error_init(&zerror);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &zerror);
  if (buffer == nullptr) {
    error = zip_error_strerror(&zerror);
    zip_error_fini(&zerror);
    return std::nullopt;
  }
  ::zip* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &zerror);
  if (archive == nullptr) {
    error = zip_error_strerror(&zerror);
    zip_error_fini(&zerror);
    zip_source_free(buffer);
    return std::nullopt;
  }
  zip_error_fini(&zerror);
  zip_source_keep(buffer);  // read back after the archive is closed
  auto fail = [&](std::string message) -> std::optional<std::vector<std::uint8_t>> {
    error = std::move(message);
    if (archive != nullptr) zip_discard(archive);
    zip_source_free(buffer);
    return std::nullopt;
  };
  for (const auto& [name, bytes] : files) {
    zip_source_t* data = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (data == nullptr) return fail(zip_strerror(archive));
    const zip_int64_t index = zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(data);
      return fail(zip_strerror(archive));
    }
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), mtime, 0) != 0)
      return fail(zip_strerror(archive));
  }
  if (zip_close(archive) != 0) return fail(zip_strerror(archive));
  archive = nullptr;
  std::vector<std::uint8_t> out;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(buffer, &st) != 0 || zip_source_open(buffer) != 0)
    return fail(zip_error_strerror(zip_source_error(buffer)));
  out.resize(static_cast<std::size_t>(st.size));
  const zip_int64_t got = zip_source_read(buffer, out.data(), st.size);
  zip_source_close(buffer);
  if (got < 0 || static_cast<zip_uint64_t>(got) != st.size)
    return fail(zip_error_strerror(zip_source_error(buffer)));
  zip_source_free(buffer);
  return out;
}

std::time_t dos_epoch() {
  std::tm tm{};
  tm.tm_year = 80;
  tm.tm_mon = 0;
  tm.tm_mday = 1;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

}  // namespace vorn_micro::zip
