/*
 * Checks the explainer of terminal escape sequences from input to display. The lexer tests split
 * text into tokens that carry their raw text, position and meaning; the word tests call the
 * functions behind those meanings directly with parameters or string data. The view tests render
 * an Explanation or a TokenList as a table or inline, and require both sources to give the same
 * output. Across these run two rules: the tokens cover the input without gaps, and nothing shown
 * may carry a live control character from the input, apart from line feeds.
 */
#include "vorn_ext/ansi_explain.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vorn/utf8.h"
#include "vorn_ext/capabilities.h"

#include "test_support.h"

namespace vorn_ext::ansi_explain {
namespace {

// "␛" stands for ESC and "␇" for BEL, so the cases read like the sequences.
std::string x(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s.substr(i, 3) == "␛") {
      out += '\x1b';
      i += 3;
    } else if (s.substr(i, 3) == "␇") {
      out += '\x07';
      i += 3;
    } else {
      out += s[i++];
    }
  }
  return out;
}

// Each case is a CSI's parameters and final character, with its meaning.
void expect_csi_meanings(const std::vector<std::pair<std::string, std::string>>& cases) {
  for (const auto& [params, want] : cases) {
    // The last byte is the final character and the rest are the parameters: "3;4f" splits into
    // "3;4" and 'f'. A case must not be empty.
    const std::string p = params.substr(0, params.size() - 1);
    EXPECT_EQ(csi_meaning(p, "", static_cast<char32_t>(params.back())), want) << params;
  }
}

struct Tok {
  std::string kind;
  std::string raw;
  std::string meaning;
};

// Copies kind, raw text and meaning out of the tokens, so the result does not depend on the
// explanation made here.
std::vector<Tok> lex(std::string_view text) {
  std::vector<Tok> out;
  for (const Spanned& s : explain(text).tokens) {
    out.push_back({std::string(s.token.kind_name()), s.token.raw(), s.token.meaning()});
  }
  return out;
}

TEST(Lexer, TokensRawTextsAndMessages) {
  struct Case {
    std::string input;
    std::vector<Tok> want;
  };
  // A character that cannot continue a sequence ends it as invalid and is then read afresh: after
  // "ESC [1$" the 2 is not allowed, so "2p" becomes text. BEL ends an OSC, but inside DCS, APC, PM
  // and SOS it is ordinary data and counts towards the bytes. In the tmux case the doubled ESC
  // belongs to the data as well. The 8-bit introducers arrive as two bytes of UTF-8, C2 9B for
  // CSI, and their raw text keeps that form.
  const std::vector<Case> cases = {
      {"", {}},
      {x("␛"), {{"invalid", x("␛"), "truncated escape sequence at end of input"}}},
      {x("␛[1;"), {{"invalid", x("␛[1;"), "truncated control sequence (CSI) at end of input"}}},
      {x("␛[1␇"),
       {{"invalid", x("␛[1"), "control sequence (CSI) interrupted by BEL"},
        {"control", "\x07", "bell"}}},
      {x("␛[1$2p"),
       {{"invalid", x("␛[1$"), "control sequence (CSI) interrupted by '2'"},
        {"text", "2p", "2 characters"}}},
      {x("␛␛7"),
       {{"invalid", x("␛"), "escape sequence interrupted by ESC"},
        {"ESC", x("␛7"), "save cursor (DECSC)"}}},
      {x("␛]0;t"), {{"invalid", x("␛]0;t"), "unterminated OSC at end of input"}}},
      {x("␛]0;t␛[m"),
       {{"invalid", x("␛]0;t"), "OSC interrupted by ESC without ST"},
        {"SGR", x("␛[m"), "reset"}}},
      {x("␛]2;a␇"), {{"OSC", x("␛]2;a␇"), "set window title to \"a\" (BEL-terminated)"}}},
      {x("␛]2;a␛\\"), {{"OSC", x("␛]2;a␛\\"), "set window title to \"a\" (ST-terminated)"}}},
      {x("␛]2;a\xc2\x9c"),
       {{"OSC", x("␛]2;a\xc2\x9c"), "set window title to \"a\" (ST-terminated)"}}},
      {x("␛Ptmux;␛␛[1m␛\\"), {{"DCS", x("␛Ptmux;␛␛[1m␛\\"), "tmux passthrough, 5 bytes"}}},
      {x("␛]0;a␛␛[1m␇"),
       {{"invalid", x("␛]0;a"), "OSC interrupted by ESC without ST"},
        {"invalid", x("␛"), "escape sequence interrupted by ESC"},
        {"SGR", x("␛[1m"), "bold on"},
        {"control", "\x07", "bell"}}},
      {x("␛Pab␇c␛\\"), {{"DCS", x("␛Pab␇c␛\\"), "device control string (final a), 3 bytes"}}},
      {x("␛_x␇␛\\"), {{"APC", x("␛_x␇␛\\"), "application program command, 2 bytes"}}},
      {x("␛^x␇␛\\"), {{"PM", x("␛^x␇␛\\"), "privacy message, 2 bytes"}}},
      {x("␛Xx␇␛\\"), {{"SOS", x("␛Xx␇␛\\"), "start of string, 2 bytes"}}},
      {x("␛P123456789012"),
       {{"invalid", x("␛P123456789012"), "unterminated DCS at end of input (12 bytes)"}}},
      {x("␛Pab␛[m"),
       {{"invalid", x("␛Pab"), "unterminated DCS interrupted by ESC (2 bytes)"},
        {"SGR", x("␛[m"), "reset"}}},
      {x("␛[>4;1m"), {{"CSI", x("␛[>4;1m"), "set key modifier options (4;1)"}}},
      {x("␛[1$m"), {{"CSI", x("␛[1$m"), "unrecognised control sequence (CSI 1$m)"}}},
      {"\xc2\x9b" "31m", {{"SGR", "\xc2\x9b" "31m", "fg red"}}},
      {"\xc2\x9d" "0;t\x07",
       {{"OSC", "\xc2\x9d" "0;t\x07", "set window and icon title to \"t\" (BEL-terminated)"}}},
      {"\xc2\x9c", {{"control", "\xc2\x9c", "string terminator with no string (8-bit)"}}},
      {x("␛(0"), {{"ESC", x("␛(0"), "G0 character set: DEC special graphics (line drawing)"}}},
      {x("␛ é"), {{"invalid", x("␛ "), "escape sequence interrupted by 'é'"},
                  {"text", "é", "1 character"}}},
  };
  for (const Case& c : cases) {
    const std::vector<Tok> got = lex(c.input);
    // A difference in count has to stop the test here, because the loop below indexes both lists
    // by the same number.
    ASSERT_EQ(got.size(), c.want.size()) << c.input;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].kind, c.want[i].kind) << c.input << " #" << i;
      EXPECT_EQ(got[i].raw, c.want[i].raw) << c.input << " #" << i;
      EXPECT_EQ(got[i].meaning, c.want[i].meaning) << c.input << " #" << i;
    }
  }
}

TEST(Lexer, OffsetsCoverTheTextAndVisibleTextKeepsTabAndNewline) {
  const std::string text = x("a␛[1mb\r\n\tc");
  const Explanation e = explain(text);
  // The carriage return is left out of the visible text, while tab and line feed stay.
  EXPECT_EQ(e.visible_text, "ab\n\tc");
  std::size_t at = 0;
  for (const Spanned& s : e.tokens) {
    // Each token must start where the one before it ended. Together with the check after the loop
    // this proves that the tokens cover the whole input, with no gap or overlap.
    EXPECT_EQ(s.start, at);
    EXPECT_EQ(text.substr(s.start, s.len), s.token.raw());
    at += s.len;
  }
  EXPECT_EQ(at, text.size());
  EXPECT_EQ(e.escapes().size(), 4u);  // SGR, CR, LF, TAB
  // Offsets count bytes: "é" takes two, so the token after it starts at 2.
  EXPECT_EQ(explain(x("é␛[m")).tokens[1].start, 2u);

  // The first invalid token is four bytes, ESC [ 1 $, and the text "2p" takes two, so the lone ESC
  // at the end starts at byte 6.
  const Explanation bad = explain(x("␛[1$2p␛"));
  ASSERT_EQ(bad.invalid().size(), 2u);
  EXPECT_EQ(bad.invalid()[1]->start, 6u);
}

TEST(Lexer, SgrTokensKeepParametersAndEffects) {
  const Explanation e = explain(x("␛[1;31m"));
  // Reading the value as Sgr also checks the kind, since std::get throws when the variant holds
  // another alternative.
  const auto& sgr = std::get<Sgr>(e.tokens.at(0).token.value);
  EXPECT_EQ(sgr.params, "1;31");
  EXPECT_EQ(sgr.effects, (std::vector<Effect>{{"1", "bold on"}, {"31", "fg red"}}));
  const Explanation link = explain(x("␛]8;;u␛\\"));
  const auto& osc = std::get<Osc>(link.tokens.at(0).token.value);
  EXPECT_EQ(osc.code, 8u);
  EXPECT_EQ(osc.terminator, Terminator::St);
  const Explanation cursor = explain(x("␛[?25l"));
  const auto& csi = std::get<Csi>(cursor.tokens.at(0).token.value);
  // The private marker stays part of the parameters; it is not split off.
  EXPECT_EQ(csi.params, "?25");
  EXPECT_EQ(csi.final_byte, U'l');
  const Explanation graphics = explain(x("␛_Gf=100;AAAA␛\\"));
  const auto& str = std::get<Str>(graphics.tokens.at(0).token.value);
  // Just the data after the semicolon counts as payload, not the "Gf=100;" before it.
  EXPECT_EQ(str.payload_bytes, 4u);
}

TEST(DecodeBytes, MaximalSubpartsAndC1Bytes) {
  struct Case {
    std::string bytes;
    std::string want;
  };
  // A byte from 80 to 9F outside a complete character becomes the C1 control of that number, so 9B
  // turns into C2 9B and can still open a sequence. Bytes such as E2 or FF that cannot stand alone
  // become U+FFFD. This holds for continuation bytes after a broken lead byte too: E2 9B before
  // "A" gives U+FFFD and then CSI. F4 90 would lie beyond U+10FFFF, so it does not begin a
  // character either. The literals are split where the next letter would be read as a hex digit.
  const std::vector<Case> cases = {
      {"\x9b", "\xc2\x9b"},
      {"\xe2\x9b" "A", "\xef\xbf\xbd\xc2\x9b" "A"},
      {"\xff", "\xef\xbf\xbd"},
      {"\xf0\x9f\x98", "\xef\xbf\xbd\xc2\x9f\xc2\x98"},  // cut short: all three bytes
      {"\xe0\x80", "\xef\xbf\xbd\xc2\x80"},  // E0 80 is no prefix: two subparts
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xc2\x90\xc2\x80\xc2\x80"},
      {"ok \xc3\xa9", "ok \xc3\xa9"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_bytes(c.bytes), c.want);

  // Decoding comes before lexing, so a bare 9B byte is explained as a real control sequence.
  const Explanation csi = explain_bytes("\x9b" "0m");
  ASSERT_EQ(csi.tokens.size(), 1u);
  EXPECT_EQ(csi.tokens[0].token.kind_name(), "SGR");
  const Explanation ff = explain_bytes("\xff");
  ASSERT_EQ(ff.tokens.size(), 1u);
  EXPECT_EQ(std::get<TextRun>(ff.tokens[0].token.value).text, "\xef\xbf\xbd");
}

TEST(Words, CsiMeanings) {
  // A missing count reads as 1 but an explicit 0 stays 0, and the noun follows the number. An
  // empty row in ";5H" also reads as 1. A leading ?, >, = or < selects another meaning for the
  // same final letter: "u" restores the cursor while "?u" queries keyboard flags. A number too
  // large to hold, as in the last case, is treated as missing. Plain "m" is unrecognised here
  // because colour and attribute sequences get their words from sgr_effects.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"A", "cursor up 1"},
      {"0A", "cursor up 0"},
      {";5H", "cursor to row 1, column 5"},
      {"3;4f", "cursor to row 3, column 4"},
      {"2@", "insert 2 blank characters"},
      {"1L", "insert 1 line"},
      {"M", "delete 1 line"},
      {"0P", "delete 0 characters"},
      {"2S", "scroll up 2 lines"},
      {"T", "scroll down 1 line"},
      {"X", "erase 1 character"},
      {"Z", "cursor back 1 tab stop"},
      {"3I", "cursor forward 3 tab stops"},
      {"E", "cursor to start of line 1 down"},
      {"2F", "cursor to start of line 2 up"},
      {"7G", "cursor to column 7"},
      {"5r", "scrolling region rows 5 to 0"},
      {"r", "reset scrolling region"},
      {"s", "save cursor position"},
      {"1s", "unrecognised control sequence (CSI 1s)"},
      {"u", "restore cursor position"},
      {"J", "erase from cursor to end of screen"},
      {"2J", "erase entire screen"},
      {"3J", "erase scrollback"},
      {"9J", "erase in display (9)"},
      {"1K", "erase from start of line to cursor"},
      {"5K", "erase in line (5)"},
      {"?J", "erase from cursor to end of screen"},
      {">J", "unrecognised control sequence (CSI >J)"},
      {"?6n", "request cursor position"},
      {"5n", "request device status"},
      {"n", "device status report (0)"},
      {"3g", "clear all tab stops"},
      {"g", "clear tab stop at cursor"},
      {"4b", "repeat previous character 4 times"},
      {"c", "request primary device attributes (DA1)"},
      {">c", "request secondary device attributes (DA2)"},
      {"=c", "request tertiary device attributes (DA3)"},
      {"d", "cursor to row 1"},
      {"8;24;80t", "resize window to 24 rows, 80 columns"},
      {"14t", "report window size in pixels"},
      {"16t", "report cell size in pixels"},
      {"22t", "push window title"},
      {"t", "window manipulation (0)"},
      {">4;2m", "set key modifier options (4;2)"},
      {">4n", "reset key modifier options (4)"},
      {">q", "request terminal name and version (XTVERSION)"},
      {">1u", "push keyboard enhancement flags 1"},
      {"=3u", "set keyboard enhancement flags 3"},
      {"<u", "pop keyboard enhancement flags"},
      {"?u", "query keyboard enhancement flags"},
      {"m", "unrecognised control sequence (CSI m)"},
      {"?1x", "unrecognised control sequence (CSI ?1x)"},
      {"99999999999A", "cursor up 1"},
  };
  expect_csi_meanings(cases);
  // The fields are parameters, intermediates, final character and meaning. The intermediate is
  // part of the match: "?2026" with "$" and 'p' is a request, while the same with "#" is unknown.
  const std::vector<std::tuple<std::string, std::string, char32_t, std::string>> inter = {
      {"3", " ", U'q', "cursor style: blinking underline"},
      {"9", " ", U'q', "cursor style 9"},
      {"", " ", U'q', "cursor style: blinking block"},
      {"6", " ", U'q', "cursor style: steady bar"},
      {"", "!", U'p', "soft terminal reset (DECSTR)"},
      {"?2026", "$", U'p', "request private mode 2026 (DECRQM)"},
      {"?2026", "#", U'p', "unrecognised control sequence (CSI ?2026#p)"},
      {"1", "$", U'm', "unrecognised control sequence (CSI 1$m)"},
  };
  for (const auto& [p, i, f, want] : inter) EXPECT_EQ(csi_meaning(p, i, f), want) << p << i;
}

TEST(Words, ModeLists) {
  // 'h' switches on and 'l' switches off, and the modes are named in order, joined by commas.
  // Private modes, marked by "?", say enable or disable and end with DECSET or DECRST; the others
  // say set or reset without an ending. An unknown mode keeps its number. An empty list gives no
  // names, so "?h" leaves the ending alone, while "?;h" holds two empty items and reports both as
  // missing.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"?25;2004l", "hide cursor, disable bracketed paste (DECRST)"},
      {"?25h", "show cursor (DECSET)"},
      {"?1049h", "enable alternate screen with saved cursor (DECSET)"},
      {"?1;3;5;6;7;9;12l",
       "disable application cursor keys, disable 132-column mode, disable reverse video, "
       "disable origin mode, disable auto-wrap, disable X10 mouse reporting, disable cursor "
       "blinking (DECRST)"},
      {"?47;1047;1048h",
       "enable alternate screen, enable alternate screen, enable saved cursor (DECSET)"},
      {"?1000;1002;1003;1004;1005;1006;1007;1015h",
       "enable mouse click tracking, enable mouse drag tracking, enable mouse motion tracking, "
       "enable focus reporting, enable UTF-8 mouse encoding, enable SGR mouse encoding, enable "
       "alternate scroll, enable urxvt mouse encoding (DECSET)"},
      {"?2026;2027;4242h",
       "enable synchronized output, enable grapheme clustering, enable private mode 4242 "
       "(DECSET)"},
      {"?h", " (DECSET)"},
      {"?;h", "missing mode, missing mode (DECSET)"},
      {"4;12h", "set insert mode, set mode 12"},
      {"20l", "reset automatic newline"},
      {"h", ""},
  };
  expect_csi_meanings(cases);
}

TEST(Words, ControlsAndEscapes) {
  EXPECT_EQ(control_name(0x09), "TAB");
  EXPECT_EQ(control_name(0x1B), "ESC");
  EXPECT_EQ(control_name(0x7F), "DEL");
  EXPECT_EQ(control_name(0x9B), "CSI");
  EXPECT_EQ(control_name(0x99), "SGCI");
  // A character that is not a control has no name and gives "?".
  EXPECT_EQ(control_name(U'a'), "?");
  EXPECT_EQ(describe_char(0x9B), "CSI");
  EXPECT_EQ(describe_char(0x7F), "DEL");
  EXPECT_EQ(describe_char(U'x'), "'x'");
  EXPECT_EQ(describe_char(U'\''), "'\\''");
  EXPECT_EQ(describe_char(U'\\'), "'\\\\'");
  // A combining accent would attach itself to the quote before it, and a bidirectional override
  // would reorder the message, so both are written as code points.
  EXPECT_EQ(describe_char(0x0301), "'\\u{301}'");
  EXPECT_EQ(describe_char(0x202E), "'\\u{202e}'");
  // A control name without a meaning of its own gets the general words.
  EXPECT_EQ(control_meaning("DC1"), "control character");
  EXPECT_EQ(control_meaning("TAB"), "horizontal tab");
  EXPECT_EQ(control_meaning("ST"), "string terminator with no string (8-bit)");

  // The fields are intermediates, final character and meaning. The intermediates (, ), * and +
  // stand for G0 to G3, and an unknown set is still reported for its slot. Two intermediates match
  // nothing.
  const std::vector<std::tuple<std::string, char32_t, std::string>> esc = {
      {"", U'7', "save cursor (DECSC)"},
      {"", U'\\', "string terminator with no string (ST)"},
      {"", U'c', "full reset (RIS)"},
      {"", U'F', "unrecognised escape sequence (ESC F)"},
      {" ", U'G', "8-bit controls (S8C1T)"},
      {"#", U'8', "screen alignment test (DECALN)"},
      {"#", U'7', "unrecognised escape sequence (ESC #7)"},
      {"%", U'G', "select UTF-8 character set"},
      {"(", U'0', "G0 character set: DEC special graphics (line drawing)"},
      {")", U'Z', "G1 character set: another character set"},
      {"*", U'A', "G2 character set: UK"},
      {"+", U'B', "G3 character set: US ASCII"},
      {"((", U'B', "unrecognised escape sequence (ESC ((B)"},
  };
  for (const auto& [i, f, want] : esc) EXPECT_EQ(esc_meaning(i, f), want) << i;
}

// Effects pair the parameters they used with a description. With semicolons, an extended colour
// takes several parameters: in "58;2;1;2;3;1" the first five make one effect and the last 1 is
// bold. After an unknown form such as "38;7" reading goes on with the next parameter, and an
// incomplete colour takes what is left. An empty parameter is a reset, even between two others.
TEST(Words, SgrEffects) {
  using E = std::vector<Effect>;
  // With colons, all values belong to one parameter, and the empty field in "58:2::10:20:30" may
  // be left out: both forms give 10, 20, 30, which is 0a, 14, 1e. Palette entries from 16 to 231
  // form a colour cube with red counting 36 and blue 1, so 196 = 16 + 5 * 36 is full red and 21 =
  // 16 + 5 full blue. Values above 255 are shown as written and marked out of range.
  const std::vector<std::pair<std::string, E>> cases = {
      {"", {{"", "reset"}}},
      {"1;;4", {{"1", "bold on"}, {"", "reset"}, {"4", "underline on"}}},
      {"38;2;255;128;0", {{"38;2;255;128;0", "fg #ff8000"}}},
      {"48;2;300;0;0", {{"48;2;300;0;0", "bg rgb(300,0,0) (out of range)"}}},
      {"38;5;196", {{"38;5;196", "fg 256-colour 196 (#ff0000)"}}},
      {"38;5;9", {{"38;5;9", "fg 256-colour 9 (bright red)"}}},
      {"48;5;2", {{"48;5;2", "bg 256-colour 2 (green)"}}},
      {"38;5;300", {{"38;5;300", "fg 256-colour 300 (out of range)"}}},
      {"38", {{"38", "incomplete 38 (expected ;5 or ;2 colour form)"}}},
      {"38;7;1", {{"38;7", "incomplete 38 (expected ;5 or ;2 colour form)"}, {"1", "bold on"}}},
      {"48;5", {{"48;5", "incomplete 48 (expected 48;5;n)"}}},
      {"38;2;1;2", {{"38;2;1;2", "incomplete 38 (expected 38;2;r;g;b)"}}},
      {"58;2;1;2;3;1", {{"58;2;1;2;3", "underline colour #010203"}, {"1", "bold on"}}},
      {"58:2::10:20:30", {{"58:2::10:20:30", "underline colour #0a141e"}}},
      {"58:2:10:20:30", {{"58:2:10:20:30", "underline colour #0a141e"}}},
      {"38:2:1:2", {{"38:2:1:2", "incomplete 38 (expected 38:2::r:g:b)"}}},
      {"38:5:21", {{"38:5:21", "fg 256-colour 21 (#0000ff)"}}},
      {"48:5", {{"48:5", "incomplete 48 (expected 48:5:n)"}}},
      {"38:9", {{"38:9", "unknown colour form 38:9"}}},
      {"4:3", {{"4:3", "underline on (curly)"}}},
      {"4:0", {{"4:0", "underline off"}}},
      {"4:9", {{"4:9", "unknown underline style 4:9"}}},
      {"1:2", {{"1:2", "bold on (sub-parameters ignored)"}}},
      {":1", {{":1", "reset (sub-parameters ignored)"}}},
      {"x:1", {{"x:1", "invalid parameter \"x:1\""}}},
      {"x", {{"x", "invalid parameter \"x\""}}},
      {"+", {{"+", "invalid parameter \"+\""}}},
      {"+1", {{"+1", "bold on"}}},
      {"56", {{"56", "unknown SGR 56"}}},
      {"97", {{"97", "fg bright white"}}},
      {"107", {{"107", "bg bright white"}}},
      {"15", {{"15", "alternative font 5"}}},
      {"62", {{"62", "ideogram attribute 62"}}},
      {"22;54;59;75", {{"22", "bold and dim off"}, {"54", "framed and encircled off"},
                       {"59", "underline colour default"},
                       {"75", "superscript and subscript off"}}},
  };
  for (const auto& [params, want] : cases) EXPECT_EQ(sgr_effects(params), want) << params;
}

TEST(Words, OscMeanings) {
  // The number before the first semicolon selects the meaning, and data without a usable number,
  // such as "+" or one that is too large, has none. An empty link target closes the link. An empty
  // clipboard selection is reported as "c", and the size given is the length of the base64 text,
  // not of what it decodes to. Palette data is read as pairs of index and value, so "4;3" lacks a
  // value. The 61 letters of the long title are cut to 60 and an ellipsis.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2;build", "set window title to \"build\""},
      {"0;" + std::string(61, 'a'), "set window and icon title to \"" + std::string(60, 'a') + "…\""},
      {"1;a\"b", "set icon name to \"a\\\"b\""},
      {"8;;u", "open hyperlink to u"},
      {"8;id=1;u", "open hyperlink to u (id=1)"},
      {"8;;", "close hyperlink"},
      {"8", "close hyperlink"},
      {"52;c;SGVsbG8=", "set clipboard (c) to 8 bytes of base64"},
      {"52;;?", "query clipboard (c)"},
      {"52", "clear clipboard (c)"},
      {"52;p;", "clear clipboard (p)"},
      {"52;s", "clear clipboard (s)"},
      {"4;1;?;2;red", "query palette colour 1, set palette colour 2 to red"},
      {"4;3", "palette colour 3 (missing value)"},
      {"10;?", "query default foreground colour"},
      {"11;#000000", "set default background colour to #000000"},
      {"12;red", "set cursor colour to red"},
      {"22;hand", "set pointer shape to hand"},
      {"104", "reset all palette colours"},
      {"104;1;2", "reset palette colours 1;2"},
      {"110", "reset default foreground colour"},
      {"111", "reset default background colour"},
      {"112", "reset cursor colour"},
      {"7;file:///tmp", "report working directory file:///tmp"},
      {"133;D;1", "shell integration: command finished (exit status 1)"},
      {"133;D", "shell integration: command finished"},
      {"633;A", "VS Code shell integration: prompt start"},
      {"633;P;Cwd=/x", "VS Code shell integration: property Cwd=/x"},
      {"133;X", "shell integration: mark X"},
      {"133;BB", "shell integration: mark BB"},
      {"9;4;1;50", "progress indicator (1;50)"},
      {"9;hello", "notification: \"hello\""},
      {"777;notify;T;B", "desktop notification (notify;T;B)"},
      {"1337;File=name=a.png:AAAA", "iTerm2 inline file (name=a.png), 4 bytes of base64"},
      {"1337;File=x", "iTerm2 inline file (x), 0 bytes of base64"},
      {"1337;SetMark", "iTerm2 command SetMark"},
      {"3;x", "unrecognised OSC 3"},
      {"", "OSC with no numeric code"},
      {"x;y", "OSC with no numeric code"},
      {"+", "OSC with no numeric code"},
      {"99999999999", "OSC with no numeric code"},
  };
  for (const auto& [data, want] : cases) EXPECT_EQ(osc_meaning(data), want) << data;
  EXPECT_EQ(truncate("abc", 3), "abc");
  // The limit counts characters, not bytes: each "é" takes two bytes, yet two of them fit. Text of
  // exactly the limit, as above, gets no ellipsis.
  EXPECT_EQ(truncate("ééé", 2), "éé…");
}

TEST(Words, StringMeanings) {
  using R = std::pair<std::string, std::size_t>;
  // The expected pair holds the words and the payload size. The size leaves out whatever selects
  // the meaning: the prefix "tmux;", the parameters and final of a sixel image, or the kitty keys
  // before the semicolon. "1$" ends before a final character, so it counts as empty. In "1$rabc"
  // the intermediate is named with the final and three bytes remain.
  const std::vector<std::tuple<StringKind, std::string, R>> cases = {
      {StringKind::Dcs, "=1s", {"begin synchronized update", 0}},
      {StringKind::Dcs, "=2s", {"end synchronized update", 0}},
      {StringKind::Dcs, "$qm", {"request setting \"m\" (DECRQSS)", 1}},
      {StringKind::Dcs, "+q544e", {"request terminfo capabilities 544e (XTGETTCAP)", 4}},
      {StringKind::Dcs, "q" + std::string(100, '#'), {"sixel image, 100 bytes of data", 100}},
      {StringKind::Dcs, "0;1q" + std::string(10, '#'),
       {"sixel image, 10 bytes of data (params 0;1)", 10}},
      {StringKind::Dcs, "", {"empty device control string", 0}},
      {StringKind::Dcs, "1$", {"empty device control string", 0}},
      {StringKind::Dcs, "1$rabc", {"device control string (final $r), 3 bytes", 3}},
      {StringKind::Dcs, "tmux;abc", {"tmux passthrough, 3 bytes", 3}},
      {StringKind::Apc, "Gf=100;AAAA", {"kitty graphics command (f=100), 4 bytes of payload", 4}},
      {StringKind::Apc, "Ga=d", {"kitty graphics command (a=d), 0 bytes of payload", 0}},
      {StringKind::Apc, "hello", {"application program command, 5 bytes", 5}},
      {StringKind::Pm, "abc", {"privacy message, 3 bytes", 3}},
      {StringKind::Sos, "", {"start of string, 0 bytes", 0}},
  };
  for (const auto& [kind, data, want] : cases) EXPECT_EQ(string_meaning(kind, data), want) << data;
}

// Data that reaches a meaning never carries a control character: each case
// embeds BEL, CSI (U+009B), ESC or a bidirectional override in the data.
TEST(Safety, DataInMeaningsIsEscaped) {
  // One C1 control and one right-to-left override, both in UTF-8. A terminal could act on either
  // without any ESC in the text.
  const std::string csi = "\xc2\x9b";
  const std::string rlo = "\xe2\x80\xae";
  // The character is placed in every kind of field that is echoed: titles, addresses, parameters,
  // numbers that are not numbers, and names. A byte that is not valid UTF-8 comes out as U+FFFD.
  const std::vector<std::pair<std::string, std::string>> osc = {
      {"7;/tmp/" + csi + "2J", "report working directory /tmp/\\u{9b}2J"},
      {"8;;http://x/" + csi + "31m", "open hyperlink to http://x/\\u{9b}31m"},
      {"8;id=" + rlo + ";u", "open hyperlink to u (id=\\u{202e})"},
      {"4;1;" + csi + "m", "set palette colour 1 to \\u{9b}m"},
      {"4;\x07", "palette colour \\u{7} (missing value)"},
      {"10;\x07", "set default foreground colour to \\u{7}"},
      {"22;" + csi, "set pointer shape to \\u{9b}"},
      {"104;" + csi, "reset palette colours \\u{9b}"},
      {"133;" + csi, "shell integration: mark \\u{9b}"},
      {"633;P;" + csi, "VS Code shell integration: property \\u{9b}"},
      {"133;D;\x1b", "shell integration: command finished (exit status \\u{1b})"},
      {"777;" + csi + "x", "desktop notification (\\u{9b}x)"},
      {"1337;File=" + csi + ":AA", "iTerm2 inline file (\\u{9b}), 2 bytes of base64"},
      {"1337;" + csi, "iTerm2 command \\u{9b}"},
      {"2;" + csi + "t", "set window title to \"\\u{9b}t\""},
      {"9;4;" + csi, "progress indicator (\\u{9b})"},
      {"52;" + csi + ";?", "query clipboard (\\u{9b})"},
      {"7;\xff", "report working directory \xef\xbf\xbd"},
  };
  for (const auto& [data, want] : osc) EXPECT_EQ(osc_meaning(data), want) << data;
  EXPECT_EQ(string_meaning(StringKind::Dcs, "+q" + csi).first,
            "request terminfo capabilities \\u{9b} (XTGETTCAP)");
  EXPECT_EQ(string_meaning(StringKind::Dcs, "$q" + csi).first,
            "request setting \"\\u{9b}\" (DECRQSS)");
  // The final character is echoed as well and needs the same treatment as the data.
  EXPECT_EQ(string_meaning(StringKind::Dcs, "1\x07x").first,
            "device control string (final \\u{7}), 1 bytes");
  EXPECT_EQ(string_meaning(StringKind::Apc, "G" + csi + ";").first,
            "kitty graphics command (\\u{9b}), 0 bytes of payload");
  // These calls bypass the lexer, which would have ended the sequence at such a character, so the
  // word functions have to escape on their own.
  EXPECT_EQ(csi_meaning("1", "", 0x9B), "unrecognised control sequence (CSI 1\\u{9b})");
  EXPECT_EQ(csi_meaning(">\x07", "", U'm'), "set key modifier options (\\u{7})");
  EXPECT_EQ(esc_meaning("", 0x07), "unrecognised escape sequence (ESC \\u{7})");
  EXPECT_EQ(sgr_effects("4:\x07")[0].description, "unknown underline style 4:\\u{7}");
  EXPECT_EQ(sgr_effects("\x07")[0].description, "invalid parameter \"\\u{7}\"");
}

TEST(View, RawWidthAndEscapeVisible) {
  Explanation e;
  ExplanationView view(e);
  // Widths below 8 are raised to 8. The call with no argument reads the value back.
  EXPECT_EQ(view.raw_width(5).raw_width(), 8u);
  EXPECT_EQ(view.raw_width(40).raw_width(), 40u);
  // ESC is written as a bare name because it opens most sequences; other controls get angle
  // brackets.
  EXPECT_EQ(escape_visible(x("␛[31m")), "ESC[31m");
  EXPECT_EQ(escape_visible("\xc2\x9b" "31m"), "<CSI>31m");
  EXPECT_EQ(escape_visible("\x7f"), "<DEL>");
  EXPECT_EQ(escape_visible(x("␛]0;t␇")), "ESC]0;t<BEL>");
}

TEST(View, InlineText) {
  auto console = testing::make_console(80);
  // The third argument makes this console ASCII, and the view then picks plain angle brackets by
  // itself. Calling inline_text directly selects them with true.
  auto ascii = testing::make_console(80, 25, true);
  const Explanation e = explain(x("a␛[1mb␇"));
  ExplanationView view(e);
  view.mode(ExplanationView::Mode::Inline);
  EXPECT_EQ(view.inline_text(false), "a⟨bold on⟩b⟨BEL⟩");
  EXPECT_EQ(testing::plain(view.vorn_render(console, console.options())), "a⟨bold on⟩b⟨BEL⟩");
  EXPECT_EQ(testing::plain(view.vorn_render(ascii, ascii.options())), "a<bold on>b<BEL>");

  const Explanation esc = explain(x("␛"));
  EXPECT_EQ(ExplanationView(esc).inline_text(false),
            "⟨invalid: truncated escape sequence at end of input⟩");
  const Explanation tabs = explain(x("a\tb\nc\r"));
  ExplanationView tv(tabs);
  // These two options shape the table. The inline form still shows all of the text, with tab and
  // line feed as themselves and the carriage return by name.
  tv.escapes_only(true).show_visible(false);
  EXPECT_EQ(tv.inline_text(true), "a\tb\nc<CR>");
}

TEST(View, TableGoldens) {
  auto console = testing::make_console(80);
  const auto render = [&](const ExplanationView& v) {
    return testing::plain(v.vorn_render(console, console.options()));
  };
  const Explanation mixed = explain(x("a␛[1;31mred␛[0m\t␛]8;;http://x␛\\link␛]8;;␛\\␇\n"));
  testing::expect_golden("explain_table", render(ExplanationView(mixed)));
  ExplanationView escapes(mixed);
  escapes.escapes_only(true).show_visible(false);
  testing::expect_golden("explain_escapes_only", render(escapes));

  // A sequence with no visible text still gets the label line, with nothing after it.
  const Explanation only_sgr = explain(x("␛[1m"));
  const std::string out = render(ExplanationView(only_sgr));
  EXPECT_TRUE(out.ends_with("Visible text:\n")) << out;

  // Text alone under escapes_only leaves the table without a single row.
  const Explanation text = explain("just text");
  ExplanationView tv(text);
  tv.escapes_only(true);
  testing::expect_golden("explain_no_rows", render(tv));
}

TEST(View, LongRawCellsAreShortened) {
  // The console is wide enough that any shortening comes from raw_width and not from the table
  // running out of room.
  auto console = testing::make_console(400);
  // ESC [ 3 8 ; 5 ; ... m with a visible form of 50 characters.
  std::string params = "38;5;10";
  while (params.size() < 45) params += ";1";
  const std::string raw = "\x1b[" + params + "m";
  ASSERT_EQ(escape_visible(raw).size(), 50u);
  const Explanation e = explain(raw);
  const std::string at40 = testing::plain(ExplanationView(e).vorn_render(console, console.options()));
  // The default width of 40 cuts the visible form, but the size in the note is that of the raw
  // bytes, 48.
  EXPECT_NE(at40.find(escape_visible(raw).substr(0, 40) + "… (" + std::to_string(raw.size()) +
                      " bytes)"),
            std::string::npos)
      << at40;
  ExplanationView wide(e);
  // At exactly the length of the visible form nothing is cut, and the byte note must disappear
  // too.
  wide.raw_width(50);
  const std::string at50 = testing::plain(wide.vorn_render(console, console.options()));
  EXPECT_NE(at50.find(escape_visible(raw) + " "), std::string::npos) << at50;
  EXPECT_EQ(at50.find("bytes)"), std::string::npos);
}

// A bidirectional override in the input (the reversed-text trick) reaches the
// terminal as the text \u{202E}, in the Raw column, the visible text line and
// the inline form alike, never as the character itself.
TEST(View, BidiControlsAreShownNotObeyed) {
  auto console = testing::make_console(100);
  // The override, the character that ends it, and an isolate, which is a second kind of direction
  // control.
  const std::string rlo = "\xe2\x80\xae", pdf = "\xe2\x80\xac", lri = "\xe2\x81\xa6";
  const std::string input = x("safe ") + rlo + "txt.exe" + pdf + x(" ␛[1m") + lri + "b" + x("␛[0m\n");
  const Explanation e = explain(input);
  ExplanationView table(e);
  ExplanationView inl(e);
  inl.mode(ExplanationView::Mode::Inline);
  // Takes the string with its styling, as a terminal would receive it, because plain text would
  // not show everything that is sent.
  const std::string shown = console.segments_to_string(table.vorn_render(console, console.options()));
  const std::string inline_shown = console.segments_to_string(inl.vorn_render(console, console.options()));
  for (const std::string* out : {&shown, &inline_shown}) {
    for (const std::string& c : {rlo, pdf, lri}) EXPECT_EQ(out->find(c), std::string::npos) << *out;
  }
  // The Raw cell of the first text run, and the visible text line.
  EXPECT_NE(shown.find("safe \\u{202E}txt.exe\\u{202C}"), std::string::npos) << shown;
  // The views write code points in capital hex, {202E}, where the meanings use small letters,
  // {202e}. The bold sequence is gone from this line, but the isolate inside it is still shown.
  EXPECT_NE(shown.find("Visible text:\nsafe \\u{202E}txt.exe\\u{202C} \\u{2066}b\n"), std::string::npos) << shown;
  EXPECT_EQ(inl.inline_text(false), "safe \\u{202E}txt.exe\\u{202C} \u27e8bold on\u27e9\\u{2066}b\u27e8reset\u27e9\n");
}

// Whatever the input, the explanation shown on a terminal holds no ESC, no C1
// control and no other control character than the line feed.
TEST(Safety, RandomBytesNeverReachTheTerminal) {
  auto console = testing::make_console(100);
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(20261215);
  // Bytes biased towards the ones that start or end sequences.
  const std::string interesting = "\x1b\x07\x9b\x9c\x9d\x90\x9f\xc2[];PX^_\\m0123456789?:$ \t\r\n";
  // Decodes whole characters, because bytes from 80 to 9F are normal inside them: the bracket ⟨ is
  // E2 9F A8 and would fail a test made byte by byte.
  const auto clean = [](const std::string& out) {
    for (std::size_t i = 0; i < out.size();) {
      char32_t c;
      const std::size_t n = vorn::utf8::decode(out, i, c);
      if ((c < 0x20 && c != '\n') || (c >= 0x7F && c <= 0x9F)) return false;
      i += n;
    }
    return true;
  };
  for (int round = 0; round < 400; ++round) {
    // Lengths run from 0 to 63, so empty input is covered too.
    std::string bytes(rng() % 64, '\0');
    for (char& b : bytes) {
      // A third of the bytes can be anything; the rest come from the list above, which makes
      // complete and broken sequences frequent.
      b = rng() % 3 == 0 ? static_cast<char>(rng() % 256)
                         : interesting[rng() % interesting.size()];
    }
    const Explanation e = explain_bytes(bytes);
    ExplanationView table(e);
    ExplanationView inl(e);
    inl.mode(ExplanationView::Mode::Inline);
    for (const ExplanationView* v : {&table, &inl}) {
      const std::string out = console.segments_to_string(v->vorn_render(console, console.options()));
      // The input is escaped for the failure message, so that printing it does not send its
      // control characters to the terminal.
      ASSERT_TRUE(clean(out)) << "input: " << capabilities::escape_controls(bytes);
    }
    // Meanings are checked on their own as well, so that nothing a view does to its text can hide
    // a control character in them.
    for (const Spanned& s : e.tokens) {
      ASSERT_TRUE(clean(s.token.meaning())) << s.token.meaning();
    }
  }
}


TEST(View, TokenListReadsAsTheExplanation) {
  auto console = testing::make_console(50);
  // Covers no tokens, text alone, a mix of kinds, strings with a lone ESC at the end, bytes that
  // are not valid UTF-8, and a title that never ends.
  const std::vector<std::string> texts = {
      "",
      "just text",
      x("a␛[1;31mred␛[0m\t␛]8;;http://x␛\\link␛]8;;␛\\␇\nb"),
      x("␛P1$qm␛\\␛_apc␛\\␛^pm␛\\␛Xsos␛\\␛(B␛[?25l␛"),
      "bad \xff\xfe bytes \x9b" "31m and \xc2\x9b" "1m \x90" "dcs\x9c",
      x("unterminated ␛]0;title"),
  };
  for (const std::string& text : texts) {
    const Explanation e = explain(text);
    const TokenList list(text);
    // The same count is required before the loop indexes both sides.
    ASSERT_EQ(list.size(), e.tokens.size()) << text;
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list.at(i), e.tokens[i]) << text << " #" << i;
      EXPECT_EQ(list.is_text(i), e.tokens[i].token.is_text());
    }
    EXPECT_EQ(list.visible_text(), e.visible_text);
    // Every combination of the two settings is rendered from both sources. The small raw width
    // brings shortened cells into it, and comparing the segments themselves covers more than the
    // plain text would.
    for (const bool escapes : {false, true}) {
      for (const auto mode : {ExplanationView::Mode::Table, ExplanationView::Mode::Inline}) {
        ExplanationView from_list(list), from_explanation(e);
        from_list.escapes_only(escapes).mode(mode).raw_width(10);
        from_explanation.escapes_only(escapes).mode(mode).raw_width(10);
        EXPECT_EQ(from_list.vorn_render(console, console.options()),
                  from_explanation.vorn_render(console, console.options()))
            << text;
      }
    }
  }
}

// The escapes-only table is the whole table without its text rows, over many
// escapes (past the ones its rows are found from), next to one another or
// between text runs, from the token list and from the explanation.
TEST(View, EscapesOnlyRowsAreTheTableWithoutTextRows) {
  auto console = testing::make_console(200);
  std::string text;
  // Gives 150 SGR, 50 BEL and 150 tab or line feed tokens. Every fourth round has no text, so its
  // SGR directly follows the token before it.
  for (int i = 0; i < 150; ++i) {
    if (i % 4 != 0) text += "w" + std::to_string(i);
    text += x("␛[1m");
    if (i % 3 == 0) text += x("␇");
    text += i % 5 == 0 ? "\t" : "\n";
  }
  const auto lines = [&](const ExplanationView& view) {
    std::vector<std::string> out;
    const std::string shown = testing::plain(view.vorn_render(console, console.options()));
    for (std::size_t at = 0; at < shown.size();) {
      // The last line may lack a line feed; find then gives npos, and min brings it back to the
      // end of the string.
      const std::size_t end = std::min(shown.find('\n', at), shown.size());
      out.push_back(shown.substr(at, end - at));
      at = end + 1;
    }
    return out;
  };
  const Explanation e = explain(text);
  const TokenList list(text);
  ExplanationView whole(e);
  whole.show_visible(false);
  std::vector<std::string> expected;
  // Borders and header remain in the expected lines. As whole lines are compared, the column
  // widths must also be the same as when the text rows are present.
  for (const std::string& line : lines(whole))
    if (line.find("│ text ") == std::string::npos) expected.push_back(line);
  // Guards against a filter that removed too much, which would leave little to compare.
  ASSERT_GT(expected.size(), 300u);
  for (ExplanationView view : {ExplanationView(e), ExplanationView(list)}) {
    view.escapes_only(true).show_visible(false);
    EXPECT_EQ(lines(view), expected);
  }
}

// The starts of a text's tokens are kept in blocks of 65,536, in groups of 64
// held near their first start unless they span 32 KiB or more: texts of that
// many tokens, one more, several blocks and a part, groups that span just
// under and just 32 KiB, and near groups between wide ones read as the
// explanation.
TEST(View, TokenListReadsAsTheExplanationAcrossItsBlocks) {
  const std::string pair = "a\n";
  // Four tokens: SGR, "b", tab and hyperlink. Repeated 70,000 times that is 280,000 tokens, or
  // four full blocks of 65,536 and 17,856 more.
  const std::string mixed = x("␛[1mb\t␛]8;;u␛\\");
  std::string many;
  for (int i = 0; i < 70000; ++i) many += mixed;
  // A text run, then 63 line feeds: the group's last token starts at the
  // run's length + 62.
  const auto spanning = [](std::size_t span) {
    // For a span of 32,767 the run is 32,705 bytes, and the last of the 63 line feeds starts at
    // 32,705 + 62 = 32,767. The tail opens the next group.
    return std::string(span - 62, 'x') + std::string(63, '\n') + "tail" + x("␛[1m");
  };
  std::string turns;
  // Fifty pairs of a 1,100-byte run and a 4-byte SGR alternate with fifty pairs of 1 and 4 bytes,
  // three times over, so token starts lie far apart and close together in turn.
  for (int i = 0; i < 300; ++i) turns += i % 100 < 50 ? std::string(1100, 'w') + x("␛[1m") : x("a␛[2m");
  // The pairs "a\n" are two tokens each, so 32,768 of them fill one block exactly, and the extra
  // "x" opens a second.
  const std::vector<std::string> texts = {
      spanning(32767),
      spanning(32768),
      turns,
      [&] { std::string t; for (int i = 0; i < 32768; ++i) t += pair; return t; }(),
      [&] { std::string t; for (int i = 0; i < 32768; ++i) t += pair; return t + "x"; }(),
      many,
  };
  for (const std::string& text : texts) {
    const Explanation e = explain(text);
    const TokenList list(text);
    ASSERT_EQ(list.size(), e.tokens.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      // Stops at the first mismatch; otherwise one wrong block could print a failure for tens of
      // thousands of tokens.
      ASSERT_EQ(list.at(i), e.tokens[i]) << " #" << i;
      ASSERT_EQ(list.is_text(i), e.tokens[i].token.is_text()) << " #" << i;
    }
    EXPECT_EQ(list.visible_text(), e.visible_text);
  }
}

}  // namespace
}  // namespace vorn_ext::ansi_explain

namespace vorn_ext::ansi_explain {
namespace {

// Repeats the unit and adds the ending once: "1;" three times with "31" gives "1;1;1;31".
std::string numbered(std::string_view unit, std::size_t count, std::string_view last) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out + std::string(last);
}

// A long parameter list is explained by its first 16 and last 16 items and
// the number of parameters between them; up to 32 items it is explained whole.
TEST(Words, LongParameterListsAreBounded) {
  // 99 times "1" then an extended colour (5 parameters) and "31".
  const std::vector<Effect> effects = sgr_effects(numbered("1;", 99, "38;2;1;2;3;31"));
  // The list has 101 items but 105 parameters, as the colour uses five. The first 16 items use 16
  // parameters and the last 16 use 14 + 5 + 1 = 20, which leaves 105 - 36 = 69 for the marker at
  // index 16.
  ASSERT_EQ(effects.size(), 33u);
  EXPECT_EQ(effects[0], (Effect{"1", "bold on"}));
  EXPECT_EQ(effects[16], (Effect{"\u2026", "\u2026 69 more parameters"}));
  EXPECT_EQ(effects[31], (Effect{"38;2;1;2;3", "fg #010203"}));
  EXPECT_EQ(effects[32], (Effect{"31", "fg red"}));
  // Exactly 32 items: all are kept and there is no marker.
  EXPECT_EQ(sgr_effects(numbered("1;", 31, "31")).size(), 32u);

  // Forty times 25 and a final 1 make 41 modes, so 41 - 32 = 9 are left out. The final 1 shows
  // that the end of the list survives.
  const std::string modes = csi_meaning(numbered("25;", 40, "1").insert(0, "?"), "", U'h');
  EXPECT_TRUE(modes.starts_with("show cursor, show cursor")) << modes;
  EXPECT_NE(modes.find(", \u2026 9 more parameters, show cursor"), std::string::npos) << modes;
  EXPECT_TRUE(modes.ends_with("show cursor, enable application cursor keys (DECSET)")) << modes;

  // An unknown sequence echoes its parameters, so that echo is bounded too: of 100 parameters 16
  // come before the marker and 16 after it, leaving 68.
  const std::string unknown = csi_meaning(numbered("7;", 99, "8"), "", U'y');
  EXPECT_EQ(unknown, "unrecognised control sequence (CSI " + numbered("7;", 16, "\u2026 68 more parameters") +
                         numbered(";7", 15, ";8") + "y)");
  EXPECT_EQ(csi_meaning("1;2", "", U'H'), "cursor to row 1, column 2");

  // An item here is a pair of index and colour. Of 40 pairs 32 are shown, and the 8 left out count
  // as 16 parameters.
  const std::string palette = osc_meaning("4" + numbered(";1;red", 40, ""));
  EXPECT_NE(palette.find("\u2026 16 more parameters"), std::string::npos) << palette;
}

// One sequence of 200,000 parameters: a meaning of a few hundred bytes and a
// table of a few lines, not one line per parameter.
TEST(View, OneHugeSequenceIsShownInBrief) {
  auto console = testing::make_console(80);
  const std::string input = "\x1b[" + numbered("1;", 200000, "31m");
  const TokenList tokens(input);
  // However long, the sequence is one token, so the size of its meaning depends on the bounded
  // list and not on the input.
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_LT(tokens.at(0).token.meaning().size(), 400u);
  const std::string out = testing::plain(ExplanationView(tokens).vorn_render(console, console.options()));
  EXPECT_LT(out.size(), 4000u) << out;
  // The 31 is the very last parameter, so finding its meaning proves that the table still shows
  // the end of the list.
  EXPECT_NE(out.find("fg red"), std::string::npos);
}

}  // namespace
}  // namespace vorn_ext::ansi_explain
