#pragma once
// `vorn doctor`: what this build and this process would use, gathered
// without changing anything: the optional parts compiled in, the terminal as
// the engine console sees it and where each answer came from, images and
// micro assets, the configuration in effect, the pager that would be chosen,
// the plug-ins and the code highlighters. It never queries the terminal,
// never looks the pager up or starts it, and writes no file.
//
// The doctor document is an ordered JSON object; `--report json` writes it
// indented to standard output, otherwise ten human lines and the capability
// table follow. Every failure is a usage failure "doctor: {message}" (exit 2).
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "vorn/result.h"

namespace vorn::json {
class Node;
}
namespace vorn_ext::capabilities {
struct Report;
}

namespace vorn_cli::doctor {

struct Gathered {
  std::shared_ptr<vorn::json::Node> document;
  std::shared_ptr<vorn_ext::capabilities::Report> capabilities;
  bool no_color = false;
};

// Reads the words (all words of the run, `doctor` among them) and gathers the
// document; the failure message otherwise (without "doctor: ").
vorn::Result<Gathered, std::string> report(std::span<const std::string> words);

// The ten human lines of a document, each followed by a line break.
std::string human_lines(const vorn::json::Node& document);

// The whole command: help, or the document in the chosen form; 0 or 2.
std::uint8_t dispatch(std::span<const std::string> words);

}  // namespace vorn_cli::doctor
