// The descriptions of the extension options, as help, completion and
// references show them.
#include "vorn_ext/cli.h"

#include <gtest/gtest.h>

#include "vorn/console.h"
#include "vorn_ext/cli_doc/help.h"

#include "test_support.h"

namespace vorn_ext::cli {
namespace {

TEST(CliExtensions, ArgSpecs) {
  std::vector<cli_doc::ArgSpec> specs = arg_specs();
  // Ends the test on a wrong count, because the indexing of specs[0] and specs[1] below would
  // otherwise read past the end.
  ASSERT_EQ(specs.size(), 2u);
  EXPECT_EQ(specs[0].id, "gif-mode");
  EXPECT_EQ(specs[0].names(), "--gif-mode <M>");
  EXPECT_EQ(specs[1].names(), "--encoding <E>");
  EXPECT_EQ(specs[1].value_.choices.size(), 4u);
  for (const cli_doc::ArgSpec& a : specs) {
    // Holds for both options: they are reachable by their long name alone, with no environment
    // variable or config key as a second source of the value.
    EXPECT_FALSE(a.short_ || a.heading_ || a.env_ || a.config_key_);
    EXPECT_TRUE(a.aliases.empty());
  }
  cli_doc::help::HelpView view(cli_doc::CommandSpec::new_("vorn").args(specs));
  // At 300 cells the longest option row fits on one line; a wrapped row would break up the
  // sentences that the searches below look for in one piece.
  vorn::Console console = vorn_ext::testing::make_console(300);
  const std::string out = vorn_ext::testing::plain(view.vorn_render(console, vorn_ext::testing::options_at(console, 300)));
  EXPECT_NE(out.find("--gif-mode <M>  With --gif: ascii or blocks (half-block pixels). Blocks fall back to ASCII "
                     "without color or when piped. [default: ascii] [possible values: ascii, blocks]"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("[possible values: utf-8, utf-16, utf-16le, utf-16be]"), std::string::npos) << out;
}

}  // namespace
}  // namespace vorn_ext::cli
