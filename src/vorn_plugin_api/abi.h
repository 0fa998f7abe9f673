// vorn_plugin_api::abi: what a plug-in file declares about itself.
//
// A plug-in file (a native library or a WebAssembly module) declares a name,
// a version, a description and a list of capabilities; the host reads the
// declaration, checks it and adapts each capability (vorn_ext/plugin_loading.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn_plugin_api::abi {

// The major version of the plug-in file interface this host supports.
inline constexpr std::uint32_t ABI_MAJOR = 1;

enum class CapabilityKind : std::uint8_t { Transform, Highlighter, FenceMarkup, FenceAnsi };

// "transform", "highlighter", "fence-markup" or "fence-ansi".
std::string_view kind_name(CapabilityKind kind);

struct AbiCapability {
  std::string name;
  CapabilityKind kind = CapabilityKind::Transform;
  bool operator==(const AbiCapability&) const = default;
};

struct PluginAbi {
  std::string name;
  std::string version;
  std::string description;
  std::vector<AbiCapability> capabilities;
  bool operator==(const PluginAbi&) const = default;
};

// A declaration the host refuses: a version mismatch or a free message.
class AbiError {
 public:
  static AbiError version_mismatch(std::uint32_t major, std::uint32_t minor) {
    return AbiError(true, major, minor, {});
  }
  static AbiError message(std::string text) { return AbiError(false, 0, 0, std::move(text)); }

  bool is_version_mismatch() const { return mismatch_; }
  // "built for plugin ABI {major}.{minor}, but this host supports ABI 1.x;
  // rebuild it against pyvorn-plugin-api with ABI 1", or the free message.
  std::string display() const;

 private:
  AbiError(bool mismatch, std::uint32_t major, std::uint32_t minor, std::string text)
      : mismatch_(mismatch), major_(major), minor_(minor), text_(std::move(text)) {}
  bool mismatch_;
  std::uint32_t major_, minor_;
  std::string text_;
};

}  // namespace vorn_plugin_api::abi
