// The pager for checking it in a real terminal: the text of the file named by
// the first argument, paged; how the run ended is printed on standard output.
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn_interact/components/pager.h"
#include "vorn_interact/event_loop.h"

int main(int argc, char** argv) {
  using namespace vorn_interact;
  if (argc < 2) {
    std::fprintf(stderr, "usage: pager_driver FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string content = text.str();
  // The line feed that ends the last line starts no line of its own.
  if (!content.empty() && content.back() == '\n') content.pop_back();
  components::pager::Pager pager(std::make_shared<vorn::TextRenderable>(vorn::Text(content)));
  event_loop::RunOptions options;
  options.interactive = policy::Interactive::On;
  options.fallback = event_loop::Fallback::Error;
  const auto outcome = event_loop::run_drawing(pager, options);
  if (!outcome.ok()) {
    std::fprintf(stderr, "pager_driver: %s\n", outcome.error().text().c_str());
    return 1;
  }
  std::printf("%s\n", std::string(outcome.value().kind_name()).c_str());
  return 0;
}
