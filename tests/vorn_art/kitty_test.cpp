/*
 * Compares the image escape sequences as text, so no terminal is needed. The command function
 * wraps a payload as base64 chunks, and the transmit, delete and animation results use the same
 * framing with their own keys. Input that cannot be expressed, such as an animation without frames
 * or a column past the last diacritic, gives an empty optional.
 */
#include "vorn_art/kitty.h"

#include <gtest/gtest.h>

#include "vorn_art/iterm.h"
#include "vorn_art_support.h"

namespace vorn_art::kitty_test {
using namespace vorn_art::kitty;
using std::chrono::milliseconds;

TEST(Kitty, PayloadsAreChunkedAt4096Characters) {
  EXPECT_EQ(command("a=d", {}), "\x1b_Ga=d\x1b\\");
  // Base64 turns 3 bytes into 4 characters, so 3072 bytes exactly fill one chunk and 3073 spill 4
  // characters into a second.
  const std::vector<std::uint8_t> exact(3072, 7);  // 4096 base64 characters
  const std::string one = command("k", exact);
  EXPECT_EQ(one.rfind("\x1b_Gk,m=0;", 0), 0u);
  EXPECT_EQ(one.find("\x1b_Gm="), std::string::npos);
  const std::vector<std::uint8_t> more(3073, 7);  // 4100 characters
  const std::string two = command("k", more);
  EXPECT_EQ(two.rfind("\x1b_Gk,m=1;", 0), 0u);
  const std::size_t second = two.find("\x1b_Gm=0;");
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(two.substr(second), "\x1b_Gm=0;" + graphics::base64(more).substr(4096) + "\x1b\\");
  EXPECT_EQ(transmit(7, std::vector<std::uint8_t>{1}, 3, 2), "\x1b_Ga=T,U=1,f=100,t=d,i=7,c=3,r=2,q=2,m=0;AQ==\x1b\\");
  EXPECT_EQ(delete_image(7), "\x1b_Ga=d,d=I,i=7,q=2\x1b\\");
}

TEST(Kitty, AnimationFramesCarryTheirGaps) {
  EXPECT_FALSE(transmit_animation(1, {}, 1, 1));
  // Gaps are clamped: the first frame's 0 ms becomes z=1, and 5000000000 ms becomes the 32-bit
  // maximum.
  const std::vector<graphics::AnimationFrame> frames = {
      {test::solid(1, 1, {1, 2, 3, 255}), milliseconds(0)},
      {test::solid(1, 1, {3, 2, 1, 255}), milliseconds(10)},
      {test::solid(1, 1, {3, 2, 1, 255}), milliseconds(5000000000LL)}};
  const auto text = transmit_animation(9, frames, 2, 1);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("a=f,f=100,t=d,i=9,z=10,q=2"), std::string::npos);
  EXPECT_NE(text->find("a=f,f=100,t=d,i=9,z=4294967295,q=2"), std::string::npos);
  EXPECT_NE(text->find("\x1b_Ga=a,i=9,r=1,z=1,q=2\x1b\\"), std::string::npos);
  // Playback starts only after the frames are sent, so this 24-character command must come last.
  EXPECT_EQ(text->substr(text->size() - 24), "\x1b_Ga=a,i=9,s=3,v=1,q=2\x1b\\");
  const auto single = transmit_animation(9, {frames[0]}, 2, 1);
  EXPECT_EQ(single->find("a=a"), std::string::npos);
}

TEST(Kitty, IdColoursAndPlaceholders) {
  // Without true colour an id must fit the 256-colour palette; with it, 24 bits.
  EXPECT_FALSE(id_color(300, false));
  EXPECT_FALSE(id_color(0, true));
  EXPECT_FALSE(id_color(0x1000000, true));
  EXPECT_EQ(id_color(0x010203, true), vorn::Color::from_rgb(1, 2, 3));
  EXPECT_EQ(id_color(200, false), vorn::Color::from_ansi(200));
  EXPECT_EQ(placeholder_cell(0, 0), "\U0010EEEE\u0305\u0305");
  // The row mark precedes the column mark; 296 is the last index.
  EXPECT_EQ(placeholder_cell(1, 296), "\U0010EEEE\u030D\U0001D244");
  EXPECT_FALSE(placeholder_cell(297, 0));
  EXPECT_EQ(placeholder_row(0, 0), "");
  EXPECT_EQ(placeholder_row(2, 2), "\U0010EEEE\u030E\u0305\U0010EEEE\u030E\u030D");
  EXPECT_FALSE(placeholder_row(0, 298));
  EXPECT_EQ(ROW_COLUMN_DIACRITICS[DIACRITIC_COUNT - 1], U'\U0001D244');
}

TEST(Iterm, InlineImage) {
  EXPECT_EQ(iterm::inline_image(std::vector<std::uint8_t>{'a', 'b', 'c'}, 4, 2),
            "\x1b]1337;File=inline=1;size=3;width=4;height=2;preserveAspectRatio=1:YWJj\x07");
}

}  // namespace vorn_art::kitty_test
