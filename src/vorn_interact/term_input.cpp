/*
 * Turns terminal bytes into queued inputs. `feed` appends to `buf_`, and `decode` walks it from
 * `pos_`, calling `paste` inside a bracketed paste and `one` elsewhere; `one` hands ESC to
 * `escape`, which hands CSI to `csi`. Each of these pushes what it recognises and returns the
 * bytes it used, where 0 means incomplete: the bytes stay held for the next `feed`. `expire` runs
 * the same walk with `force` set, so that held bytes are decided as they stand. The free functions
 * only map numbers and bytes to keys and mouse inputs and touch no decoder state.
 */
#include "vorn_interact/term_input.h"

#include <algorithm>
#include <array>

#include "vorn/utf8.h"
#include "vorn/utf8_text.h"

namespace vorn_interact::term_input {
namespace {

constexpr char ESC = '\x1b';
constexpr std::string_view PASTE_END = "\x1b[201~";
// A CSI longer than this without its final byte is dropped: no terminal sends one.
constexpr std::size_t MAX_CSI = 256;

KeyInput key(Code code, bool shift = false, bool ctrl = false, bool alt = false) {
  KeyInput k;
  k.code = code;
  k.shift = shift;
  k.ctrl = ctrl;
  k.alt = alt;
  return k;
}

KeyInput chr(char32_t c, bool ctrl = false, bool alt = false) {
  KeyInput k = key(Code::Char, false, ctrl, alt);
  k.character = c;
  return k;
}

KeyInput fkey(std::uint8_t n) {
  KeyInput k = key(Code::F);
  k.number = n;
  return k;
}

// The key of a C0 control byte or DEL.
KeyInput control(unsigned char b, bool alt) {
  // These bytes must be taken before the letter range below, which also covers 0x08, 0x09, 0x0a
  // and 0x0d: ctrl+h, ctrl+i, ctrl+j and ctrl+m therefore arrive as Backspace, Tab and Enter.
  switch (b) {
    case '\r':
    case '\n': return key(Code::Enter, false, false, alt);
    case '\t': return key(Code::Tab, false, false, alt);
    case 0x7f:
    case 0x08: return key(Code::Backspace, false, false, alt);
    case 0x00: return chr(U' ', true, alt);
    default: break;
  }
  // 0x03 gives U'a' + 2, which is ctrl+c.
  if (b >= 0x01 && b <= 0x1a) return chr(U'a' + (b - 1), true, alt);
  return chr(U'4' + (b - 0x1c), true, alt);  // 0x1c-0x1f: ctrl+4 to ctrl+7
}

// Bytes a UTF-8 sequence led by `b` needs; 0 for a byte that cannot lead one.
std::size_t utf8_length(unsigned char b) {
  // 0xC0 and 0xC1 could only lead overlong forms, and bytes above 0xF4 would pass U+10FFFF, so
  // none of them is worth waiting for.
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// Whether text[i..] is the start of a UTF-8 sequence cut short by the end.
bool utf8_incomplete(std::string_view text, std::size_t i) {
  const std::size_t need = utf8_length(static_cast<unsigned char>(text[i]));
  if (need == 0 || text.size() - i >= need) return false;
  for (std::size_t k = i + 1; k < text.size(); ++k) {
    // A byte that is no continuation settles the sequence as malformed, so it is not held: E2 82
    // waits for a third byte, E2 61 does not.
    if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) return false;
  }
  return true;
}

// Up to eight numeric parameters (the first number of each ':' group) and the
// second number of each group; absent numbers are -1.
struct Params {
  std::array<int, 8> value{};
  std::array<int, 8> sub{};
  std::size_t count = 0;

  explicit Params(std::string_view text) {
    value.fill(-1);
    sub.fill(-1);
    if (text.empty()) return;
    count = 1;
    std::size_t part = 0;  // position within the ':' group
    for (const char c : text) {
      if (c == ';') {
        if (count < value.size()) ++count;
        part = 0;
        continue;
      }
      if (c == ':') {
        ++part;
        continue;
      }
      if (c < '0' || c > '9') continue;
      if (count > value.size()) continue;
      int& slot = part == 0 ? value[count - 1] : sub[count - 1];
      if (part > 1) continue;
      // The inner max turns the absent mark -1 into 0 before the first digit. The cap keeps the
      // next multiplication by ten inside int however many digits arrive.
      slot = std::min(std::max(slot, 0) * 10 + (c - '0'), 1'000'000);
    }
  }
  int at(std::size_t i, int fallback) const { return i < count && value[i] >= 0 ? value[i] : fallback; }
};

// Applies an xterm modifier parameter (1 + shift 1, alt 2, ctrl 4, meta 8).
KeyInput with_modifiers(KeyInput k, int parameter) {
  // Parameter 6 gives bits 5: shift and ctrl. Absent or 1 changes nothing, and flags the key
  // already has are kept, such as the shift of BackTab.
  if (parameter > 1) {
    const int bits = parameter - 1;
    k.shift = k.shift || (bits & 1);
    k.alt = k.alt || (bits & 2) || (bits & 8);
    k.ctrl = k.ctrl || (bits & 4);
  }
  return k;
}

std::uint16_t coordinate(int one_based) {
  if (one_based <= 1) return 0;
  return static_cast<std::uint16_t>(std::min(one_based - 1, 65535));
}

// A mouse report's button byte (without the X10 offset) and 1-based position.
std::optional<MouseInput> mouse(int cb, int x, int y, bool release) {
  // An absent SGR button is -1, and an X10 or urxvt value below its offset is negative too; the
  // bit tests below would read such a number as nearly all flags set.
  if (cb < 0) return std::nullopt;
  MouseInput m;
  m.column = coordinate(x);
  m.row = coordinate(y);
  m.shift = cb & 4;
  m.alt = cb & 8;
  m.ctrl = cb & 16;
  const bool motion = cb & 32;
  const int low = cb & 3;
  if (cb & 128) return std::nullopt;  // buttons 8 to 11
  // Wheel reports return before the motion and release tests, so `button` keeps its default. For
  // example, 65 is 64 + 1: ScrollDown.
  if (cb & 64) {
    constexpr std::array<MouseAction, 4> wheel = {MouseAction::ScrollUp, MouseAction::ScrollDown,
                                                  MouseAction::ScrollLeft, MouseAction::ScrollRight};
    m.action = wheel[low];
    return m;
  }
  constexpr std::array<Button, 4> buttons = {Button::Left, Button::Middle, Button::Right, Button::Other};
  m.button = buttons[low];
  // With motion, low bits 3 mean that no button is held: 35 (32 + 3) is Moved, while 32 is a Drag
  // with the left button.
  if (motion) {
    m.action = low == 3 ? MouseAction::Moved : MouseAction::Drag;
    if (low == 3) m.button = Button::Left;
  } else if (release || low == 3) {
    m.action = MouseAction::Up;
    if (low == 3) m.button = Button::Left;  // X10 releases name no button
  } else {
    m.action = MouseAction::Down;
  }
  return m;
}

// The key of CSI n ~.
std::optional<KeyInput> tilde(int n) {
  switch (n) {
    case 1: case 7: return key(Code::Home);
    case 2: return key(Code::Insert);
    case 3: return key(Code::Delete);
    case 4: case 8: return key(Code::End);
    case 5: return key(Code::PageUp);
    case 6: return key(Code::PageDown);
    case 29: return key(Code::Menu);
    default: break;
  }
  constexpr std::array<std::pair<int, int>, 20> fkeys = {{
      {11, 1}, {12, 2}, {13, 3}, {14, 4}, {15, 5}, {17, 6}, {18, 7}, {19, 8}, {20, 9}, {21, 10},
      {23, 11}, {24, 12}, {25, 13}, {26, 14}, {28, 15}, {31, 17}, {32, 18}, {33, 19}, {34, 20}, {0, 0}}};
  for (const auto& [code, number] : fkeys) {
    // The {0, 0} entry only fills the array. CSI ~ without a number arrives here as n = 0 and must
    // not match it.
    if (code == n && code != 0) return fkey(static_cast<std::uint8_t>(number));
  }
  return std::nullopt;
}

// The key of a CSI-u code point.
KeyInput unicode_key(int code) {
  // 27 has to be caught here: `control` has no case for ESC and would compute a wrong character
  // from it.
  switch (code) {
    case 13: return key(Code::Enter);
    case 9: return key(Code::Tab);
    case 127: case 8: return key(Code::Backspace);
    case 27: return key(Code::Escape);
    default: break;
  }
  if (code >= 57358 && code <= 57363) return key(Code::CapsLock);  // lock and print keys
  if (code >= 57399 && code <= 57454) return key(Code::KeypadBegin);  // keypad
  if (code >= 57428 && code <= 57440) return key(Code::Media);
  if (code >= 57441 && code <= 57452) return key(Code::Modifier);
  // Surrogates and numbers beyond Unicode are no characters, so they become a Null key rather than
  // an invalid `character`.
  if (code < 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return key(Code::Null);
  if (code < 0x20) return control(static_cast<unsigned char>(code), false);
  return chr(static_cast<char32_t>(code));
}

}  // namespace

void Decoder::feed(std::string_view bytes, Clock::time_point now) {
  // An empty feed leaves `last_` alone, so it cannot postpone the decision on a held ESC.
  if (bytes.empty()) return;
  buf_.append(bytes);
  last_ = now;
  decode(false);
}

void Decoder::expire(Clock::time_point now) {
  // A paste is never forced: its text may pause longer than the time-out, and cutting it would
  // turn the remainder into typed keys.
  if (held() == 0 || in_paste_) return;
  if (now - last_ < escape_timeout_) return;
  decode(true);
}

std::optional<Decoder::Clock::duration> Decoder::time_left(Clock::time_point now) const {
  if (held() == 0 || in_paste_) return std::nullopt;
  const Clock::time_point deadline = last_ + escape_timeout_;
  // Zero is returned from the very instant at which `expire` starts to act, so a caller that waits
  // this long and then calls it gets a decision.
  return deadline > now ? deadline - now : Clock::duration::zero();
}

std::optional<Input> Decoder::next() {
  if (queue_.empty()) return std::nullopt;
  Input front = std::move(queue_.front());
  queue_.pop_front();
  return front;
}

std::optional<CursorReport> Decoder::take_cursor_report() {
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (const auto* report = std::get_if<CursorReport>(&*it)) {
      // Copied first, because erasing the element ends the life of what `report` points to.
      const CursorReport found = *report;
      queue_.erase(it);
      return found;
    }
  }
  return std::nullopt;
}

void Decoder::compact() {
  if (pos_ == buf_.size()) {
    buf_.clear();
    paste_scan_ = 0;
    pos_ = 0;
  } else if (pos_ > 4096 && pos_ * 2 > buf_.size()) {
    // Erasing moves the unread tail to the front, so it waits until the read part is over 4096
    // bytes and larger than that tail; the cost then stays in proportion to the input.
    // `paste_scan_` is an index into `buf_` and must shift by the same amount.
    buf_.erase(0, pos_);
    paste_scan_ = paste_scan_ > pos_ ? paste_scan_ - pos_ : 0;
    pos_ = 0;
  }
}

void Decoder::decode(bool force) {
  while (pos_ < buf_.size()) {
    // `in_paste_` is read anew at each step, since `one` sets it on CSI 200 ~ and the very next
    // byte already belongs to the paste.
    const std::size_t n = in_paste_ ? paste(pos_) : one(pos_, force);
    if (n == 0) break;
    pos_ += n;
  }
  compact();
}

std::size_t Decoder::paste(std::size_t i) {
  // Bytes searched by an earlier call are skipped, which keeps a long paste arriving in small
  // pieces linear. After a miss in 100 bytes the search resumes at 95, as up to five bytes of the
  // six-byte terminator may already be there.
  const std::size_t from = std::max(i, paste_scan_);
  const std::size_t end = buf_.find(PASTE_END, from);
  if (end == std::string::npos) {
    // Resume where the terminator could still begin.
    paste_scan_ = std::max(i, buf_.size() >= PASTE_END.size() ? buf_.size() - PASTE_END.size() + 1 : 0);
    return 0;
  }
  push(PasteInput{vorn::utf8::lossy(std::string_view(buf_).substr(i, end - i))});
  in_paste_ = false;
  paste_scan_ = 0;
  // Counts the terminator too: "hi" starting at 10 has `end` 12 and uses 8 bytes.
  return end + PASTE_END.size() - i;
}

std::size_t Decoder::one(std::size_t i, bool force) {
  const std::string_view text(buf_);
  const auto b = static_cast<unsigned char>(text[i]);
  if (b == ESC) return escape(i, force);
  if (b < 0x20 || b == 0x7f) {
    push(control(b, false));
    return 1;
  }
  if (b < 0x80) {
    push(chr(b));
    return 1;
  }
  // Under `force` the cut sequence goes to the decoder as it is, so a stray lead byte cannot block
  // the keys behind it.
  if (!force && utf8_incomplete(text, i)) return 0;
  char32_t c = 0;
  const std::size_t n = vorn::utf8::decode(text, i, c);
  push(chr(c));
  return n;
}

std::size_t Decoder::escape(std::size_t i, bool force) {
  const std::string_view text(buf_);
  if (i + 1 >= text.size()) {
    if (!force) return 0;
    push(key(Code::Escape));
    return 1;
  }
  const auto b1 = static_cast<unsigned char>(text[i + 1]);
  if (b1 == '[') return csi(i, force);
  if (b1 == 'O') {
    if (i + 2 >= text.size()) {
      if (!force) return 0;
      // ESC O with nothing after it is Alt+O once the time-out has passed; until then it may be
      // the start of an SS3 key.
      push(chr(U'O', false, true));
      return 2;
    }
    switch (text[i + 2]) {
      case 'A': push(key(Code::Up)); break;
      case 'B': push(key(Code::Down)); break;
      case 'C': push(key(Code::Right)); break;
      case 'D': push(key(Code::Left)); break;
      case 'H': push(key(Code::Home)); break;
      case 'F': push(key(Code::End)); break;
      case 'P': push(fkey(1)); break;
      case 'Q': push(fkey(2)); break;
      case 'R': push(fkey(3)); break;
      case 'S': push(fkey(4)); break;
      case 'M': push(key(Code::Enter)); break;
      case 'E': push(key(Code::KeypadBegin)); break;
      default: {
        // The keypad in application mode (a terminal left in it by an
        // earlier program): its digits and signs are typed characters.
        constexpr std::string_view FROM = "jklmnopqrstuvwxyX";
        constexpr std::string_view TO = "*+,-./0123456789=";
        // The two strings run in parallel: 'q' is at index 7 in FROM, and TO[7] is '1'. Other
        // letters push nothing, but their three bytes are still consumed.
        if (const std::size_t at = FROM.find(text[i + 2]); at != std::string_view::npos) push(chr(TO[at]));
        break;
      }
    }
    return 3;
  }
  if (b1 == ESC) {
    // ESC ESC [ ... and ESC ESC O ...: the key of the sequence, with Alt.
    if (i + 2 >= text.size() && !force) return 0;
    if (i + 2 < text.size() && (text[i + 2] == '[' || text[i + 2] == 'O')) {
      // The inner call pushes straight to the queue, so the size before it marks which inputs are
      // new. Only those get Alt; keys queued earlier stay as they were.
      const std::size_t before = queue_.size();
      const std::size_t n = escape(i + 1, force);
      if (n == 0) return 0;
      for (std::size_t k = before; k < queue_.size(); ++k) {
        if (auto* pressed = std::get_if<KeyInput>(&queue_[k])) pressed->alt = true;
      }
      return n + 1;
    }
    // Only the first ESC is used up. The second starts a sequence of its own: ESC ESC a gives
    // Escape, then Alt+a.
    push(key(Code::Escape));
    return 1;
  }
  if (b1 < 0x20 || b1 == 0x7f) {
    push(control(b1, true));
    return 2;
  }
  if (b1 < 0x80) {
    push(chr(b1, false, true));
    return 2;
  }
  if (!force && utf8_incomplete(text, i + 1)) return 0;
  char32_t c = 0;
  const std::size_t n = vorn::utf8::decode(text, i + 1, c);
  push(chr(c, false, true));
  return 1 + n;
}

// The Linux console's F1 to F5: CSI [ A to CSI [ E.
[[gnu::cold, gnu::noinline]] std::size_t Decoder::linux_function_key(std::size_t i, bool force) {
  const std::string_view text(buf_);
  // When forced, the three bytes ESC [ [ are dropped without a key.
  if (i + 3 >= text.size()) return force ? 3 : 0;
  const char letter = text[i + 3];
  // The letter is left in the buffer and decoded next as ordinary input.
  if (letter < 'A' || letter > 'E') return 3;
  push(fkey(static_cast<std::uint8_t>(letter - 'A' + 1)));
  return 4;
}

std::size_t Decoder::csi(std::size_t i, bool force) {
  const std::string_view text(buf_);
  std::size_t j = i + 2;
  if (j >= text.size()) {
    if (!force) return 0;
    push(chr(U'[', false, true));
    return 2;
  }
  // Has to come before the general parse, where 'M' is a valid final byte: the three raw bytes
  // would then be read as typed text. The urxvt form is not affected, as digits come before its
  // 'M'.
  if (text[j] == 'M') {
    // X10 mouse: three raw bytes, each offset by 32.
    if (j + 3 >= text.size()) return force ? text.size() - i : 0;
    const int cb = static_cast<unsigned char>(text[j + 1]) - 32;
    const int x = static_cast<unsigned char>(text[j + 2]) - 32;
    const int y = static_cast<unsigned char>(text[j + 3]) - 32;
    if (auto m = mouse(cb, x, y, false)) push(*m);
    return j + 4 - i;
  }
  char marker = 0;
  if (text[j] == '<' || text[j] == '=' || text[j] == '>' || text[j] == '?') marker = text[j++];
  // At most MAX_CSI bytes are read, however the bytes arrive, so that an
  // overlong sequence is dropped the same way whole or in pieces.
  const std::size_t limit = std::min(text.size(), i + MAX_CSI);
  const std::size_t params_start = j;
  while (j < limit && text[j] >= 0x30 && text[j] <= 0x3f) ++j;
  const std::size_t params_end = j;
  // rxvt ends a shifted key with "$" after its one number (ESC [ 7 $ is
  // shift+home): there "$" is the last byte, not an intermediate waiting for
  // a final one, which would take the next key typed.
  const std::string_view params = text.substr(params_start, params_end - params_start);
  if (marker == 0 && params_end < text.size() && text[params_end] == '$' && !params.empty() &&
      params.find_first_not_of("0123456789") == std::string_view::npos) {
    // Parameter 2 is shift alone. An unknown number pushes nothing, yet the sequence is still used
    // up.
    if (auto k = tilde(Params(params).at(0, 0))) push(with_modifiers(*k, 2));
    return params_end + 1 - i;
  }
  while (j < limit && text[j] >= 0x20 && text[j] <= 0x2f) ++j;
  if (j == i + MAX_CSI) return MAX_CSI;  // dropped
  if (j >= text.size()) return force ? j - i : 0;
  const char final_byte = text[j];
  // At least ESC [ is consumed, so the walk advances. In ESC [ 1 ESC [ A the first three bytes go
  // and the second ESC starts an Up key.
  if (final_byte < 0x40 || final_byte > 0x7e) return j - i;  // malformed: resume at that byte
  if (final_byte == '[' && j == i + 2) return linux_function_key(i, force);
  const std::size_t length = j + 1 - i;
  if (params_end != j) return length;  // intermediates: nothing a key sends
  const Params p(params);

  if (marker == '<') {
    // SGR marks a release by the final 'm' and still names the button: CSI < 0;10;5 m is Left Up
    // at column 9, row 4.
    if ((final_byte == 'M' || final_byte == 'm') && p.count >= 3) {
      if (auto m = mouse(p.at(0, -1), p.at(1, 1), p.at(2, 1), final_byte == 'm')) push(*m);
    }
    return length;
  }
  if (marker != 0) return length;  // private replies (device attributes and the like)

  // CSI 1;5 A has modifier 5, so bits 4: ctrl+Up. A missing second number counts as 1, no
  // modifier.
  const int modifier = p.at(1, 1);
  auto push_key = [&](KeyInput k) { push(with_modifiers(k, modifier)); };
  switch (final_byte) {
    case 'A': push_key(key(Code::Up)); break;
    case 'B': push_key(key(Code::Down)); break;
    case 'C': push_key(key(Code::Right)); break;
    case 'D': push_key(key(Code::Left)); break;
    case 'H': push_key(key(Code::Home)); break;
    case 'F': push_key(key(Code::End)); break;
    case 'E': push_key(key(Code::KeypadBegin)); break;
    case 'P': push_key(fkey(1)); break;
    case 'Q': push_key(fkey(2)); break;
    case 'S': push_key(fkey(4)); break;
    case 'R':
      // CSI 1;2 R is both shift+F3 and a cursor report, so only the expectation decides. It is
      // cleared by the first report, after which the same bytes are F3 again. CSI 12;40 R gives
      // row 11, column 39.
      if (expect_report_ && p.count == 2) {
        expect_report_ = false;
        push(CursorReport{coordinate(p.at(0, 1)), coordinate(p.at(1, 1))});
      } else {
        push_key(fkey(3));
      }
      break;
    case 'Z': push_key(key(Code::BackTab, true)); break;
    case 'I':
      if (p.count == 0) push(FocusInput{true});
      break;
    case 'O':
      if (p.count == 0) push(FocusInput{false});
      break;
    case 'M':
      // urxvt (1015): button + 32; x; y
      if (p.count >= 3) {
        if (auto m = mouse(p.at(0, 0) - 32, p.at(1, 1), p.at(2, 1), false)) push(*m);
      }
      break;
    case 'u': {
      KeyInput k = with_modifiers(unicode_key(p.at(0, 0)), modifier);
      // The event type is the second number of the modifier group: CSI 97;1:3 u is the release of
      // "a". Without it the key stays a Press.
      const int type = p.count >= 2 ? p.sub[1] : -1;
      if (type == 2) k.kind = KeyKind::Repeat;
      if (type == 3) k.kind = KeyKind::Release;
      push(k);
      break;
    }
    case '^':  // rxvt: control, and with shift
    case '@':
      // Parameter 5 is ctrl, and 6 is shift and ctrl.
      if (p.count == 1)
        if (auto k = tilde(p.at(0, 0))) push(with_modifiers(*k, final_byte == '^' ? 5 : 6));
      break;
    case '~': {
      const int n = p.at(0, 0);
      if (n == 200) {
        in_paste_ = true;
        // First byte after the "~", where the pasted text begins and where `decode` will stand
        // when it calls `paste`.
        paste_scan_ = j + 1;
        break;
      }
      if (auto k = tilde(n)) push_key(*k);
      break;
    }
    default: break;  // nothing components use
  }
  return length;
}

}  // namespace vorn_interact::term_input
