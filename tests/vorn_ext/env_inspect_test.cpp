#include "vorn_ext/env_inspect.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "test_support.h"

namespace vorn_ext::env_inspect {
namespace {

using vorn_ext::testing::expect_golden;

TEST(EnvInspect, NameMatches) {
  struct Case {
    std::string_view pattern, name;
    bool match;
  };
  const Case cases[] = {
      {"", "ANY", true},      {"path", "MANPATH", true}, {"path", "xPATHy", true}, {"*path", "MANPATH", true},
      {"p*h", "MANPATH", false}, {"*", "", true},        {"?", "", false},         {"a?c", "ABC", true},
      {"a?c", "AC", false},   {"ab*", "abcdef", true},   {"*a*b", "xaxxb", true},  {"ПУТЬ", "мой_путь", true},
  };
  for (const Case& c : cases) EXPECT_EQ(name_matches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(EnvInspect, SecretNames) {
  for (std::string_view n : {"PWD", "pwd", "OLDPWD", "DESKTOP_SESSION", "desktop-session", "SESSION_ID", "MONKEY",
                             "KEYBOARD", "XAUTHORITY", "HOME", "PATH", "PATTERN", "PATH_TO_X"})
    EXPECT_FALSE(is_secret_name(n)) << n;
  for (std::string_view n : {"DB_PWD", "api-key", "CI_TOKEN", "AUTH_HEADER", "SSH_KEY", "DB.PASS", "MY_SESSION",
                             "GITHUB_TOKEN", "aws_secret_access_key", "SSHPASS", "GITHUB_PAT", "AZURE_DEVOPS_PAT"})
    EXPECT_TRUE(is_secret_name(n)) << n;
}

TEST(EnvInspect, PathLike) {
  struct Case {
    std::string_view name, value;
    char32_t sep;
    bool like;
  };
  const Case cases[] = {
      {"PATH", "", ':', true},      {"manpath", "x", ':', true},  {"FOO", "/a:/b", ':', true},
      {"FOO", ":/a", ':', true},    {"FOO", ":", ':', false},     {"FOO", "a:/b", ':', false},
      {"FOO", "/a", ':', false},    {"FOO", "http://x:/b", ':', false}, {"FOO", "C:\\x;D:\\y", ';', true},
      {"ATH", "/a:/b", ':', true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_path_like(c.name, c.value, c.sep), c.like) << c.name << "=" << c.value;
}

TEST(EnvInspect, Visible) {
  EXPECT_EQ(visible("\x1b", false), "\xe2\x90\x9b");
  EXPECT_EQ(visible("\x1b", true), "^[");
  EXPECT_EQ(visible("\t\x7f", false), "\xe2\x90\x89\xe2\x90\xa1");
  EXPECT_EQ(visible("\t\x7f", true), "^I^?");
  EXPECT_EQ(visible("\xc2\x85", true), "\\u{85}");
  EXPECT_EQ(visible("\xe2\x81\xa6", false), "\\u{2066}");
  EXPECT_EQ(visible("\xc3\xa9", true), "\xc3\xa9");
  EXPECT_EQ(redact_value("x password=abc"), "x password=********");
}

std::string render(const vorn::Renderable& r, std::size_t width = 60, bool ascii = false) {
  const vorn::Console console = vorn::testing::make_console(width, 25, ascii);
  return vorn::testing::render_plain(r, console, width);
}

TEST(EnvView, TableGolden) {
  EnvView v;
  v.pairs = {{"API_TOKEN", "abcdefghijkl"}, {"DB_PASS", "x"}, {"EMPTY_SECRET", ""},
             {"HOME", "/home/me"},          {"MANPATH", "/usr/share/man::/opt/man"},
             {"NOTE", "see password=abc"},  {"ODD\x1bNAME", "bell\x07" "bidi\xe2\x80\xae"}};
  v.pairs[2].first = "EMPTY_TOKEN";
  expect_golden("env_view", render(v));
  expect_golden("env_view_ascii", render(v, 60, true));
  v.redact = false;
  const std::string open = render(v);
  EXPECT_NE(open.find("abcdefghijkl"), std::string::npos);
  EXPECT_NE(open.find("see password=abc"), std::string::npos);
  v.redact = true;
  EXPECT_EQ(render(v).find("abcdefghijkl"), std::string::npos);
  v.filter = "nothing*";
  EXPECT_EQ(render(v), "no matching environment variables\n");
  v.filter = "path";
  EXPECT_EQ(v.len(), 1u);
}

// The value column's lines of a one-variable view, trailing blanks and
// borders dropped.
std::vector<std::string> value_lines(std::string name, std::string value) {
  EnvView v;
  v.pairs = {{std::move(name), std::move(value)}};
  std::vector<std::string> out;
  const std::string text = render(v, 100);
  std::size_t at = 0;
  for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos || at < text.size(); at = nl + 1) {
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(at, nl - at);
    // Rows read "│ NAME │ VALUE │": the value is the cell after the second bar.
    const std::size_t first = line.find("\u2502"), second = line.find("\u2502", first + 1);
    const std::size_t third = line.find("\u2502", second + 1);
    if (second == std::string::npos || third == std::string::npos) continue;
    std::string cell = line.substr(second + 3, third - second - 3);
    cell.erase(0, cell.find_first_not_of(' '));
    cell.erase(cell.find_last_not_of(' ') + 1);
    if (cell != "Value") out.push_back(cell);
  }
  return out;
}

TEST(EnvView, ListEntriesShownWhole) {
  using Lines = std::vector<std::string>;
  // Entries that read as "key: value" text are directories, not secrets.
  EXPECT_EQ(value_lines("PATH", "/usr/bin:/nonexistent:/etc/passwd:/bin"),
            (Lines{"/usr/bin", "/nonexistent", "/etc/passwd", "/bin"}));
  EXPECT_EQ(value_lines("PATH", "/opt/vault/secrets:/usr/local/bin:/usr/bin"),
            (Lines{"/opt/vault/secrets", "/usr/local/bin", "/usr/bin"}));
  EXPECT_EQ(value_lines("MY_DIRS", "/a/token:/b"), (Lines{"/a/token", "/b"}));
  // A URL with credentials in a list is still masked, and so is a token.
  EXPECT_EQ(value_lines("PYTHONPATH", "https://me:hunter2@example.com/x:/b"),
            (Lines{"https", "//me", "********@example.com/x", "/b"}));
  EXPECT_EQ(value_lines("PATH", "/x/ghp_0123456789012345678901234567890123456789:/b"), (Lines{"/x/********", "/b"}));
  // A value that is no list keeps the key-value rule.
  EXPECT_EQ(value_lines("NOTE", "password=abc"), (Lines{"password=********"}));
}

TEST(EnvView, FromProcess) {
  ::setenv("VORN_TEST_ENV_TOKEN", "s3cr3t-value", 1);
  const EnvView v = EnvView::from_process();
  EXPECT_TRUE(std::is_sorted(v.pairs.begin(), v.pairs.end()));
  EnvView only = v;
  only.filter = "VORN_TEST_ENV_TOKEN";
  ASSERT_EQ(only.len(), 1u);
  EXPECT_EQ(render(only).find("s3cr3t"), std::string::npos);
  ::unsetenv("VORN_TEST_ENV_TOKEN");
}

class FakeFs final : public FsProbe {
 public:
  std::map<std::string, FsKind> kinds;
  mutable std::vector<std::string> asked;
  FsKind kind(std::string_view path) const override {
    asked.emplace_back(path);
    const auto it = kinds.find(std::string(path));
    return it == kinds.end() ? FsKind::Missing : it->second;
  }
};

std::string statuses(const PathView& view) {
  std::string out;
  for (const PathEntry& e : view.entries()) out += fmt::format("[{} {} {}]", e.index, e.entry, e.status.label());
  return out;
}

TEST(PathView, Entries) {
  auto fs = std::make_shared<FakeFs>();
  fs->kinds = {{"/usr/bin", FsKind::Directory}, {"/etc/passwd", FsKind::File}, {"/Usr/Bin", FsKind::Directory}};
  EXPECT_EQ(statuses(PathView("PATH", ":", ':', false, fs)), "[1  empty][2  empty]");
  EXPECT_EQ(statuses(PathView("PATH", "", ':', false, fs)), "");
  fs->asked.clear();
  EXPECT_EQ(statuses(PathView("PATH", "/usr/bin:/usr/bin/:/etc/passwd:/nope", ':', false, fs)),
            "[1 /usr/bin ok][2 /usr/bin/ duplicate of #1][3 /etc/passwd not a directory][4 /nope missing]");
  EXPECT_EQ(fs->asked, (std::vector<std::string>{"/usr/bin", "/etc/passwd", "/nope"}));
  EXPECT_EQ(statuses(PathView("PATH", "/Usr/Bin:/usr/bin", ':', true, fs)),
            "[1 /Usr/Bin ok][2 /usr/bin duplicate of #1]");
  EXPECT_EQ(statuses(PathView("PATH", "/Usr/Bin:/usr/bin", ':', false, fs)), "[1 /Usr/Bin ok][2 /usr/bin ok]");
  EXPECT_EQ(statuses(PathView("PATH", "/://:/usr/:/usr//", ':', false, fs)),
            "[1 / missing][2 // missing][3 /usr/ missing][4 /usr// duplicate of #3]");
  fs->asked.clear();
  (void)PathView("PATH", "/usr/bin/", ':', false, fs).entries();
  EXPECT_EQ(fs->asked, (std::vector<std::string>{"/usr/bin/"}));
  expect_golden("path_view",
                render(PathView("PA\x1bTH", "/usr/bin::/usr/bin/:/etc/passwd:/no\xe2\x80\xaepe", ':', false, fs)));
}

// A long list (a value handed in from Python is not held to the size of an
// environment): each entry looks its key up once, a repeat still naming its
// first entry, and the probe is asked once per distinct entry (the cost per
// entry is measured by bench/env_inspect_bench.cpp).
TEST(PathView, LongLists) {
  auto fs = std::make_shared<FakeFs>();
  std::string value;
  constexpr std::size_t N = 20000;
  for (std::size_t i = 0; i < N; ++i) value += fmt::format("/d{}:", i);
  value += "/d7/";
  const std::vector<PathEntry> entries = PathView("PATH", value, ':', false, fs).entries();
  ASSERT_EQ(entries.size(), N + 1);
  EXPECT_EQ(entries.back().status.label(), "duplicate of #8");
  EXPECT_EQ(entries[N - 1].status.label(), "missing");
  EXPECT_EQ(fs->asked.size(), N);
}

TEST(PathView, RealFs) {
  namespace stdfs = std::filesystem;
  const stdfs::path dir = stdfs::path(::testing::TempDir()) / "vorn_realfs";
  stdfs::remove_all(dir);
  stdfs::create_directories(dir / "d");
  std::ofstream(dir / "f") << "x";
  stdfs::create_symlink(dir / "d", dir / "link");
  stdfs::create_symlink(dir / "gone", dir / "dangling");
  const RealFs fs;
  EXPECT_EQ(fs.kind((dir / "d").string()), FsKind::Directory);
  EXPECT_EQ(fs.kind((dir / "link").string()), FsKind::Directory);
  EXPECT_EQ(fs.kind((dir / "dangling").string()), FsKind::Missing);
  EXPECT_EQ(fs.kind((dir / "f").string()), FsKind::File);
  stdfs::remove_all(dir);
}

}  // namespace
}  // namespace vorn_ext::env_inspect
