// Toasts, their stack with expiry and dismissal, and their rendering.

#include "vorn_ext/notify.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"
#include "vorn/console.h"

namespace vorn_ext::notify {
namespace {

using vorn_ext::testing::make_console;
using vorn_ext::testing::options_at;
using vorn_ext::testing::plain;

// The second argument is in milliseconds and is stored as nanoseconds: sec(14, 999) gives {14,
// 999'000'000}. Keep it below 1000, so that the second part stays under one second.
constexpr Duration sec(std::uint64_t s, std::uint32_t ms = 0) { return {s, ms * 1'000'000u}; }

// Gives the console and the options the same width, so a toast is laid out and cut at exactly that
// many cells. Styles are lost here; a test about colour has to look at the segments itself.
std::string draw(const vorn::Renderable& r, std::size_t width = 60, bool ascii = false) {
  const vorn::Console console = make_console(width, 25, ascii);
  return plain(r.vorn_render(console, options_at(console, width)));
}

Notification toast(Status status, std::string message, std::optional<std::string> title = std::nullopt) {
  Notification n(status, std::move(message));
  n.title = std::move(title);
  return n;
}

TEST(Notification, LabelsAndLineToasts) {
  const Status all[] = {Status::Ok, Status::Warning, Status::Error, Status::Info, Status::Pending, Status::Skipped};
  const char* unicode[] = {"\u2714 ok", "\u26A0 warning", "\u2716 error", "\u2139 info", "\u2026 pending", "\u21B7 skipped"};
  const char* ascii[] = {"[OK]", "[WARN]", "[ERROR]", "[INFO]", "[PENDING]", "[SKIP]"};
  const char* words[] = {"ok:", "warning:", "error:", "info:", "pending:", "skipped:"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(status_label(all[i], SymbolSet::Unicode), unicode[i]);
    EXPECT_EQ(status_label(all[i], SymbolSet::Ascii), ascii[i]);
    EXPECT_EQ(status_label(all[i], SymbolSet::Words), words[i]);
    // Ties the theme key to the status name, so renaming a status also changes the style that is
    // looked up.
    EXPECT_EQ(status_style(all[i]), "notify." + std::string(status_name(all[i])));
  }
  EXPECT_EQ(draw(toast(Status::Ok, "report.pdf", "Saved")), "\u2714 ok Saved: report.pdf");
  Notification w = toast(Status::Ok, "report.pdf", "Saved");
  w.symbols = SymbolSet::Words;
  EXPECT_EQ(draw(w), "ok: Saved: report.pdf");
  EXPECT_EQ(draw(toast(Status::Ok, "report.pdf")), "\u2714 ok report.pdf");
  EXPECT_EQ(draw(toast(Status::Ok, "report.pdf"), 60, true), "[OK] report.pdf");  // an ASCII console
  // The label takes 6 cells, the space 1 and "a rat" 5, which makes 12. The rest is cut off
  // without an ellipsis or a second line.
  EXPECT_EQ(draw(toast(Status::Info, "a rather long message here"), 12), "\u2139 info a rat");
  // Control characters in the title and the message turn into visible symbols. The newline does
  // too, so a line toast stays on one row.
  EXPECT_EQ(draw(toast(Status::Error, "x\x1b[2J\ny", "t\x07")), "\u2716 error t\u2407: x\u241B[2J\u240Ay");
}

TEST(Notification, PanelToasts) {
  Notification p = toast(Status::Ok, "report.pdf");
  p.toast = Toast::Panel;
  // The message sets the width here: 10 characters, 2 spaces of padding and 2 borders make 14
  // cells, and the top rule is filled up to match.
  EXPECT_EQ(draw(p), "\u256D\u2500 \u2714 ok \u2500\u2500\u2500\u2500\u2500\u256E\n\u2502 report.pdf \u2502\n\u2570\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u256F");
  p.title = "[bold]Saved";
  const std::string titled = draw(p);
  // The markup in the title is printed as it stands, and the longer heading now widens the box.
  EXPECT_EQ(titled.substr(0, titled.find('\n')), "\u256D\u2500 \u2714 ok [bold]Saved \u2500\u256E");
  // Plain text carries no colour, so this part renders on a truecolor console and looks at the
  // style of the segment holding the top left corner. It asks for some colour, not for a
  // particular one.
  const vorn::Console colour = vorn::testing::detached_console(60, vorn::ColorSystem::Truecolor);
  bool green_border = false;
  for (const auto& s : p.vorn_render(colour, options_at(colour, 60))) {
    if (s.text.starts_with("\u256D") && s.style && s.style->color()) green_border = true;
  }
  EXPECT_TRUE(green_border);
}

TEST(Notifications, PushExpireDismiss) {
  Notifications stack;
  stack.default_ttl = sec(5);
  const NotificationId a = stack.push(toast(Status::Ok, "a"), sec(10));
  EXPECT_EQ(a, 0u);
  // The expiry is the push time plus the ttl: 10 + 5 = 15. The bound is inclusive, so the entry
  // survives 14.999 s and goes at 15 s.
  EXPECT_EQ(stack.next_expiry(), sec(15));
  EXPECT_EQ(stack.expire(sec(14, 999)), 0u);
  EXPECT_EQ(stack.expire(sec(15)), 1u);
  Notification quick = toast(Status::Info, "quick");
  // A toast's own ttl wins over the default. This one ends at 21 and "slow" at 25, and next_expiry
  // reports the earlier.
  quick.ttl = sec(1);
  stack.push(quick, sec(20));
  stack.push(toast(Status::Info, "slow"), sec(20));
  EXPECT_EQ(stack.next_expiry(), sec(21));
  EXPECT_EQ(stack.expire(sec(21)), 1u);
  EXPECT_EQ(stack.messages(), std::vector<std::string>{"slow"});
  Notification forever = toast(Status::Info, "forever");
  // Adding the push time of 30 s overflows the seconds. A wrapped sum would come to 29 s and drop
  // the toast at once, so it must still be there just below the largest time.
  forever.ttl = Duration{UINT64_MAX, 0};
  const NotificationId f = stack.push(forever, sec(30));
  EXPECT_EQ(stack.expire(Duration{UINT64_MAX, 999'999'998}), 1u);  // "slow" only
  EXPECT_EQ(stack.messages(), std::vector<std::string>{"forever"});
  EXPECT_FALSE(stack.dismiss(99));
  EXPECT_TRUE(stack.dismiss(f));
  EXPECT_TRUE(stack.entries.empty());

  Notifications no_default;
  no_default.push(toast(Status::Info, "stays"), sec(1));
  // With neither a default nor its own ttl, an entry has no expiry at all, and even the largest
  // time removes nothing.
  EXPECT_EQ(no_default.next_expiry(), std::nullopt);
  EXPECT_EQ(no_default.expire(Duration{UINT64_MAX, 999'999'999}), 0u);

  Notifications logged;
  // Pushes now go to the log and leave entries empty, but ids still count up from 0. take_log
  // hands the messages over and empties the log.
  logged.transient = false;
  EXPECT_EQ(logged.push(toast(Status::Ok, "one"), sec(1)), 0u);
  EXPECT_EQ(logged.push(toast(Status::Ok, "two"), sec(1)), 1u);
  EXPECT_TRUE(logged.entries.empty());
  ASSERT_EQ(logged.take_log().size(), 2u);
  EXPECT_TRUE(logged.log.empty());
  // A limit of 0 is raised to 1.
  EXPECT_EQ(logged.max_visible(0).max_visible(), 1u);
}

TEST(Notifications, RenderShowsTheNewestAndCountsTheRest) {
  Notifications stack;
  for (const char* m : {"one", "two", "three", "four", "five"}) stack.push(toast(Status::Ok, m), sec(0));
  // Three toasts show unless the limit is changed. The oldest two of the five are only counted, in
  // a line above the rest.
  EXPECT_EQ(draw(stack), "+2 more\n\u2714 ok three\n\u2714 ok four\n\u2714 ok five");
  // The overrides act when drawing, so they also change toasts that were pushed earlier.
  stack.symbols_override = SymbolSet::Ascii;
  EXPECT_EQ(draw(stack), "+2 more\n[OK] three\n[OK] four\n[OK] five");
  stack.max_visible(1).toast_override = Toast::Panel;
  // Here the heading sets the width of 10 cells, and "five" is padded to fill it.
  EXPECT_EQ(draw(stack), "+4 more\n\u256D\u2500 [OK] \u2500\u256E\n\u2502 five   \u2502\n\u2570\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u256F");
  EXPECT_EQ(draw(Notifications()), "");
}

TEST(Notifications, Golden) {
  Notifications stack;
  stack.max_visible(3);
  // Four toasts against a limit of three: this oldest one should appear only in the count.
  stack.push(toast(Status::Info, "hidden"), sec(0));
  stack.push(toast(Status::Warning, "disk 91% full", "Storage"), sec(0));
  Notification panel = toast(Status::Error, "upload failed:\nconnection reset", "backup.tar");
  panel.toast = Toast::Panel;
  stack.push(panel, sec(0));
  stack.push(toast(Status::Ok, "report.pdf", "Saved"), sec(0));
  vorn_ext::testing::expect_golden("notify_stack", draw(stack, 50));
}

TEST(Notify, ToastNames) {
  EXPECT_EQ(parse_toast("PANEL"), Toast::Panel);
  EXPECT_EQ(parse_toast("Line"), Toast::Line);
  EXPECT_EQ(parse_toast("box"), std::nullopt);
  EXPECT_EQ(toast_name(Toast::Panel), "panel");
}

}  // namespace
}  // namespace vorn_ext::notify
