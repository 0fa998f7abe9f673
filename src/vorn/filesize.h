// vorn::filesize: byte counts as short human-readable sizes ("1 byte",
// "512 bytes", "1.5 kB", "123.5 MB"), in decimal units (powers of 1000).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vorn::filesize {

// "1 byte"; "{n} bytes" below 1000; otherwise the size in kB, MB, GB, TB, PB
// or EB with one decimal (ties to even), e.g. "1.5 kB". Sizes from 10^18 up
// are given in "EB".
std::string decimal(std::uint64_t size);

// decimal for sizes of 0 or more; a negative size is "-" and its magnitude
// with "," between groups of three digits, then " bytes" ("-1,234 bytes").
std::string decimal_signed(std::int64_t size);

// The unit (a power of `base`) and suffix for `size`: suffix i with unit
// base^i for the first i whose base^(i+1) exceeds the size or does not fit in
// 64 bits; the last suffix when the list ends first. An empty list gives
// (1, "").
std::pair<std::uint64_t, std::string_view> pick_unit_and_suffix(
    std::uint64_t size, std::span<const std::string_view> suffixes, std::uint64_t base);

}  // namespace vorn::filesize
