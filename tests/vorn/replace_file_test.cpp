// A file written whole before it replaces what its name held: a plain file is
// renamed over (mode kept), anything else written into, and a failed write on
// a full device or filesystem leaves the previous file whole, or no part of
// the new one.
#include "vorn/replace_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace vorn {
namespace {

using vorn::testing::read_file;

class ReplaceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "vorn_replace_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (mounted_) ::umount(mounted_->c_str());
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  static struct stat lstat_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
  }
  static void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  // The names in a folder, to see that no temporary file is left.
  static std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(folder.c_str())) {
      while (dirent* e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.emplace_back(e->d_name);
      ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // A 64 KiB filesystem, or nothing where mounting is not allowed.
  std::optional<std::string> small_filesystem() {
    const std::string where = at("small");
    ::mkdir(where.c_str(), 0755);
    if (::mount("tmpfs", where.c_str(), "tmpfs", 0, "size=64k") != 0) return std::nullopt;
    mounted_ = where;
    return where;
  }

  std::string dir_;
  std::optional<std::string> mounted_;
};

TEST_F(ReplaceFile, PlainFilesAreRenamedOverAndOthersWrittenInto) {
  // A new file takes the mode a new file gets; nothing else is left.
  EXPECT_EQ(replace_file(at("new.html"), "fresh"), 0);
  EXPECT_EQ(read_file(at("new.html")), "fresh");
  EXPECT_EQ(names(dir_), std::vector<std::string>{"new.html"});

  // A private file keeps its mode, its whole text replaced (a shorter one too).
  put(at("own.html"), std::string(5000, 'o'));
  ASSERT_EQ(::chmod(at("own.html").c_str(), 0640), 0);
  const ino_t before = lstat_of(at("own.html")).st_ino;
  Result<FileReplacement, int> own = FileReplacement::open(at("own.html"));
  ASSERT_TRUE(own.ok());
  EXPECT_FALSE(own->in_place());
  ASSERT_TRUE(own->write("new "));
  // Until the commit the previous text is all there is.
  EXPECT_EQ(read_file(at("own.html")), std::string(5000, 'o'));
  ASSERT_TRUE(own->write("text"));
  EXPECT_EQ(own->commit(), 0);
  EXPECT_EQ(read_file(at("own.html")), "new text");
  EXPECT_EQ(lstat_of(at("own.html")).st_mode & 07777, 0640u);
  EXPECT_NE(lstat_of(at("own.html")).st_ino, before);

  // A symlink stays one, its target written; a hard link keeps its inode and
  // both names show the new text; a longer old text is cut to the new one.
  put(at("target.html"), std::string(5000, 't'));
  ASSERT_EQ(::symlink("target.html", at("link.html").c_str()), 0);
  put(at("shared.html"), std::string(5000, 's'));
  ASSERT_EQ(::link(at("shared.html").c_str(), at("other.html").c_str()), 0);
  const ino_t shared = lstat_of(at("shared.html")).st_ino;
  for (const char* name : {"link.html", "shared.html"}) {
    Result<FileReplacement, int> into = FileReplacement::open(at(name));
    ASSERT_TRUE(into.ok()) << name;
    EXPECT_TRUE(into->in_place()) << name;
    ASSERT_TRUE(into->write("short"));
    EXPECT_EQ(into->commit(), 0);
  }
  EXPECT_TRUE(S_ISLNK(lstat_of(at("link.html")).st_mode));
  EXPECT_EQ(read_file(at("target.html")), "short");
  EXPECT_EQ(lstat_of(at("shared.html")).st_ino, shared);
  EXPECT_EQ(read_file(at("other.html")), "short");

  // Dropped without a commit, nothing of it stays: the old text of a plain
  // file, an untouched linked file, no temporary.
  {
    Result<FileReplacement, int> dropped = FileReplacement::open(at("own.html"));
    ASSERT_TRUE(dropped.ok());
    dropped->write("half");
  }
  {
    Result<FileReplacement, int> untouched = FileReplacement::open(at("shared.html"));
    ASSERT_TRUE(untouched.ok());
  }
  EXPECT_EQ(read_file(at("own.html")), "new text");
  EXPECT_EQ(read_file(at("shared.html")), "short");
  EXPECT_EQ(names(dir_), (std::vector<std::string>{"link.html", "new.html", "other.html", "own.html", "shared.html",
                                                    "target.html"}));

  // A missing folder, a folder.
  EXPECT_EQ(replace_file(at("no/such.html"), "x"), ENOENT);
  EXPECT_EQ(replace_file(dir_, "x"), EISDIR);
}

TEST_F(ReplaceFile, AFullDeviceFailsTheWrite) {
  EXPECT_EQ(replace_file("/dev/full", "anything"), ENOSPC);
  // A device of the user's own stays a device.
  const std::string full = at("full");
  if (::mknod(full.c_str(), S_IFCHR | 0600, ::makedev(1, 7)) == 0) {
    EXPECT_EQ(replace_file(full, "anything"), ENOSPC);
    EXPECT_TRUE(S_ISCHR(lstat_of(full).st_mode));
  }
}

TEST_F(ReplaceFile, AFullFilesystemKeepsThePreviousFileWhole) {
  const std::optional<std::string> small = small_filesystem();
  if (!small) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string report = *small + "/report.html";
  const std::string previous(20000, 'p');
  put(report, previous);
  const std::string big(100000, 'n');
  EXPECT_EQ(replace_file(report, big), ENOSPC);
  EXPECT_EQ(read_file(report), previous);
  EXPECT_EQ(names(*small), std::vector<std::string>{"report.html"});
  // A new file that does not fit is not left cut.
  EXPECT_EQ(replace_file(*small + "/new.svg", big), ENOSPC);
  EXPECT_EQ(names(*small), std::vector<std::string>{"report.html"});
  // A file written into (it has a second name) is emptied when the new text
  // does not fit: no part of a document is left.
  ASSERT_EQ(::link(report.c_str(), (*small + "/again.html").c_str()), 0);
  EXPECT_EQ(replace_file(report, big), ENOSPC);
  EXPECT_EQ(read_file(report), "");
  // And a text that fits still replaces it.
  EXPECT_EQ(replace_file(report, "fits"), 0);
  EXPECT_EQ(read_file(*small + "/again.html"), "fits");
}

}  // namespace
}  // namespace vorn
