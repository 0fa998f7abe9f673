/*
 * Checks how settings from several layers are merged and shown. Layers are added from lowest to
 * highest precedence, resolve works out the winning value per key along with the values it
 * overrides, and explain does so for one key. view and explain both return something that can be
 * drawn, which is compared with golden files or searched for fragments and control characters.
 */
#include "vorn_ext/cli_doc/precedence.h"

#include <gtest/gtest.h>

#include "sample.h"
#include "vorn/console.h"

#include "test_support.h"

namespace vorn_ext::cli_doc::precedence {
namespace {

using cli_doc::testing::column_text;
using cli_doc::testing::expect_golden;

// Three layers in rising precedence. Neither key is set in all of them, so each has one winner and
// one overridden value.
Precedence example() {
  return Precedence()
      .layer(Layer("defaults").value("color", "auto").value("width", "80"))
      .layer(Layer("environment", "VORN_*").value("color", "never"))
      .layer(Layer("command line", "argv").value("width", "100"));
}

// A template because the table of all keys and the explanation of one key are different types;
// both go through the shared render_text.
template <typename R>
std::string render(const R& r, std::size_t width, bool ascii = false) {
  return cli_doc::testing::render_text(r, width, std::nullopt, ascii);
}

TEST(Precedence, Resolve) {
  std::vector<Resolved> r = example().resolve();
  ASSERT_EQ(r.size(), 2u);
  // Layers are identified by index. color is set by layers 0 and 1, so "never" wins with index 1
  // and {0, "auto"} is kept as overridden; layer 2 does not set it and leaves no trace.
  EXPECT_EQ(r[0], (Resolved{"color", "never", {{0, "auto"}}, 1}));
  EXPECT_EQ(r[1], (Resolved{"width", "100", {{0, "80"}}, 2}));
  // Within one layer the later value wins, and the earlier one is recorded as overridden under the
  // same index, 0.
  Precedence twice = Precedence().layer(Layer("env").value("a", "1").value("a", "2"));
  EXPECT_EQ(twice.resolve(), (std::vector<Resolved>{{"a", "2", {{0, "1"}}, 0}}));
  EXPECT_TRUE(Precedence().resolve().empty());
  // Keys are case-sensitive, and an unknown key gives an empty result rather than an error.
  EXPECT_FALSE(example().explain("Color"));
  EXPECT_FALSE(example().explain("missing"));
  EXPECT_EQ(example().explain("width")->resolved.winner, 2u);
}

TEST(Precedence, Goldens) {
  expect_golden("precedence_80.txt", render(example().view(), 80));
  expect_golden("precedence_ascii_80.txt", render(example().view(), 80, true));
  expect_golden("explain_width_80.txt", render(*example().explain("width"), 80));
  // A layer without an origin must not leave a line with its name and nothing after the colon.
  Precedence no_origin = Precedence().layer(Layer("a").value("k", "v"));
  const std::string table = render(no_origin.view(), 40);
  EXPECT_EQ(table.find("a: "), std::string::npos) << table;
  expect_golden("precedence_empty.txt", render(Precedence().view(), 40));
}

// A table narrower than its keys and values folds them onto more lines; it
// cut them with an ellipsis ("log_presentat…" in vorn config explain at 80).
TEST(Precedence, NarrowTablesFoldInsteadOfCutting) {
  const std::string key = "log_presentation_of_every_record";
  const std::string value = "/usr/share/vorn/themes/solarized_dark_high_contrast.toml";
  Precedence p = Precedence().layer(Layer("defaults").value(key, value)).layer(Layer("file").value(key, "x"));
  const std::string out = render(p.view(), 40);
  EXPECT_EQ(out.find("…"), std::string::npos) << out;
  // The key has 32 characters and the value 56, far more than 40 cells can hold side by side.
  // column_text trims and joins the fragments of a column, which restores the original because
  // neither text contains a space. Column 1 is the "defaults" layer; its value carries the ✗ mark
  // because "file" overrides it.
  EXPECT_EQ(column_text(out, 0), key) << out;
  EXPECT_EQ(column_text(out, 1), "✗" + value) << out;
}

TEST(Precedence, NoControlCharacterReachesTheTerminal) {
  Precedence p = Precedence()
                     .layer(Layer("l\x1b[1m", "o\x1b]0;t\x07").value("k\x1b[2J", "v\u009b" "6n"))
                     .layer(Layer("m").value("k\x1b[2J", "w\x1b"));
  // explain is given the key with its raw escape byte, so lookup uses the stored text and the
  // escaping happens when drawing. Layer name, origin, key and value each carry a control
  // character.
  for (const std::string& out : {render(p.view(), 100), render(*p.explain("k\x1b[2J"), 100)}) {
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
    EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos) << out;
    EXPECT_NE(out.find("k\\u{1b}[2J"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace vorn_ext::cli_doc::precedence
