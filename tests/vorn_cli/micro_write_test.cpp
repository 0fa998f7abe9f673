// `vorn micro create`, `add`, `install`, `uninstall` and `remove`, run through
// the command line in a temporary home and working directory, and the file
// operations beneath them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "run_support.h"
#include "vorn/interrupt.h"
#include "vorn_cli/interrupt.h"
#include "vorn_art/graphics.h"
#include "vorn_art/image.h"
#include "vorn_cli/micro/install.h"
#include "vorn_cli/micro/micro.h"
#include "vorn_micro/create.h"
#include "vorn_micro/package.h"
#include "vorn_micro/pipeline.h"
#include "vorn_micro/zip.h"

namespace vorn_cli::micro {
namespace micro_write_test {

namespace fs = std::filesystem;
using testing::run_words;
using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::string>;

// Green, blue and alpha are fixed and only red varies, so two pictures made with different r
// values differ while both stay opaque. The loop steps over four bytes per pixel, which relies on
// the pixel buffer having a length that is a multiple of four.
vorn_art::DecodedImage solid(std::uint32_t w, std::uint32_t h, std::uint8_t r) {
  vorn_art::DecodedImage image = vorn_art::DecodedImage::blank(w, h);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = r;
    image.pixels[i + 1] = 90;
    image.pixels[i + 2] = 200;
    image.pixels[i + 3] = 255;
  }
  return image;
}

// Missing parent folders are created, so tests can name deep paths in an empty tree. Opening the
// stream truncates an existing file, so a second call replaces the content; the damaged-image test
// relies on this to restore its cut files.
void write_file(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Goes through the byte overload, so no line ending is translated and no terminating null is
// written: the text "{" becomes a file of one byte.
void write_file(const fs::path& path, std::string_view text) { write_file(path, Bytes(text.begin(), text.end())); }

// A missing file yields an empty string, because a stream that failed to open reads as ended.
// Comparing the result with a non-empty text therefore also proves that the file is still there.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The standard fixture picture. At 16 by 16 pixels it is the image that create's summaries report
// as 2x1.
Bytes png() { return *vorn_art::graphics::encode_png(solid(16, 16, 200)); }

// Each frame gets its own red value so that no two neighbours are equal: three frames have 0, 60
// and 120. The cast to a byte wraps from the sixth frame on, where 300 becomes 44.
Bytes gif(std::size_t frames) {
  std::vector<vorn_art::graphics::AnimationFrame> list;
  for (std::size_t i = 0; i < frames; ++i)
    list.push_back({solid(16, 16, static_cast<std::uint8_t>(60 * i)), std::chrono::milliseconds(100)});
  return *vorn_art::graphics::encode_gif(list);
}

// A package of one still 2x1 image, written by the engine's package writer.
void package(const fs::path& destination, const std::string& name, bool archive = false) {
  vorn_micro::pipeline::Processed processed;
  processed.frames.push_back({solid(16, 16, 40), std::chrono::milliseconds(0)});
  vorn_micro::create::PackageSpec spec(name, "a picture");
  spec.text = "P";
  // The layer folder often does not exist yet when a test puts a package straight into it, so the
  // parent is made first.
  fs::create_directories(destination.parent_path());
  // ASSERT_TRUE needs a function returning void, and on failure it returns from this helper alone.
  // The calling test runs on without its package, so this message is the first one to read when
  // several checks fail together.
  ASSERT_TRUE(vorn_micro::create::write_package(destination.string(), spec, processed, archive).ok()) << destination;
}

// A pack folder: pack.json naming the package folders a and b and a broken
// entry.
void pack_dir(const fs::path& folder, const std::string& name = "team/icons") {
  // The name is pasted into the JSON text without escaping, so it must hold no quote or backslash.
  // The version given here, 1.2, is the one the JSON install report is later compared with.
  write_file(folder / "pack.json", R"({"schema_version": 1, "name": ")" + name +
                                       R"(", "version": "1.2", "packages": ["a", "b", "broken"]})");
  package(folder / "a", "team/a");
  package(folder / "b", "team/b");
  write_file(folder / "broken/manifest.json", "{");
}

// The same pack as a ZIP archive.
void pack_zip(const fs::path& file) {
  // The archive lists package a alone and gives no version, so its JSON install report differs
  // from the folder's: version null, one asset and an empty rejected list.
  std::vector<std::pair<std::string, Bytes>> entries;
  const std::string pack = R"({"schema_version": 1, "name": "team/icons", "packages": ["a"]})";
  entries.emplace_back("pack.json", Bytes(pack.begin(), pack.end()));
  const std::string manifest = R"({"schema_version": 1, "name": "team/a", "alt": "a picture", "static": "static.png"})";
  entries.emplace_back("a/manifest.json", Bytes(manifest.begin(), manifest.end()));
  entries.emplace_back("a/static.png", png());
  std::string error;
  const std::optional<Bytes> bytes = vorn_micro::zip::write(entries, vorn_micro::zip::dos_epoch(), error);
  ASSERT_TRUE(bytes) << error;
  write_file(file, *bytes);
}

// The names in a folder, sorted; none when it does not exist.
std::vector<std::string> listing(const fs::path& folder) {
  // With the error_code overload a folder that cannot be opened gives an end iterator instead of
  // an exception. An empty result thus fits both an emptied layer and one that was never created;
  // tests that must tell these apart use fs::exists. Names starting with a dot are listed as well,
  // so a leftover staging folder makes a comparison fail.
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no specified order, and callers compare the result with fixed lists.
  std::sort(names.begin(), names.end());
  return names;
}

// A run's surroundings: its own working and home directories, no colour.
class MicroWrite : public ::testing::Test {
 protected:
  // The process id and the test name in the folder name keep test processes that run side by side
  // apart. The working directory and the environment belong to the whole process, though, so tests
  // within one process must run one after another.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vorn_micro_write_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left, since leftover packages would
    // be met as names already taken.
    fs::remove_all(root_);
    work_ = root_ / "work";
    home_ = root_ / "home";
    layer_ = home_ / ".config/vorn/micro";
    fs::create_directories(work_);
    fs::create_directories(home_);
    saved_dir_ = fs::current_path();
    // Relative words such as logo.png and the project layer's .vorn/micro are looked up from here,
    // so each test gets an empty project of its own.
    fs::current_path(work_);
    // Pointing HOME into the temporary tree makes layer_ the user layer, and keeps the commands
    // away from the real one of whoever runs the tests.
    save("HOME", home_.c_str());
    // Removed so that a test that unsets HOME as well leaves neither of these two variables set.
    save("USERPROFILE", nullptr);
    // This and the next two settings pin values that the machine running the tests may have set
    // otherwise, because whole output texts are compared.
    save("NO_COLOR", "1");
    save("COLUMNS", "80");
    save("VORN_MICRO", "text");
    write_file(work_ / "logo.png", png());
  }
  // The working directory is left first, as it lies in the tree about to be deleted. Variables are
  // restored from the newest entry to the oldest because a test may save HOME again after SetUp:
  // the temporary home is put back first, then the value from before the test, which is the one
  // that must remain.
  void TearDown() override {
    fs::current_path(saved_dir_);
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
    // The error_code form keeps a failed cleanup from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // Sets a variable, or unsets it when value is null, after noting what it held. Each call adds an
  // entry, so the same name may be saved more than once in a test.
  void save(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // The old value is copied into a string before the environment is changed, since the pointer
    // returned by getenv need not stay valid after setenv.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // `vorn micro WORDS...`.
  static testing::RunResult micro(Words words) {
    // The words were taken by value, so the insertion changes this function's own copy and callers
    // can reuse theirs.
    words.insert(words.begin(), "micro");
    return run_words(words);
  }
  // Gives the path text expected in messages. The empty entry is handled apart because joining a
  // path with an empty one appends a separator, which would turn ".../micro" into ".../micro/" and
  // break the comparison.
  std::string layer(std::string_view entry = "") const {
    return entry.empty() ? layer_.string() : (layer_ / entry).string();
  }

  fs::path root_, work_, home_, layer_, saved_dir_;
  // Kept in the order of the changes, which TearDown walks backwards. An empty optional means the
  // variable was unset, which is not the same as being set to an empty string.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// One run that must print nothing on standard output: its words without the leading "micro", its
// exit status, and its standard error as a whole, not as a part to be found.
struct Case {
  Words words;
  int status;
  std::string err;
};

// The rows run in order in the same folders, so a row sees whatever an earlier one left on disk.
// The checks are EXPECT, not ASSERT, so a failing row does not hide the rows after it, and the
// trace names the command it belongs to.
void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += w + " ";
    SCOPED_TRACE(line);
    Words words = c.words;
    words.insert(words.begin(), "micro");
    const testing::RunResult r = run_words(words);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

// ---- Words and the order of create's checks ----

TEST_F(MicroWrite, PositionalWordsOfEverySubcommand) {
  // The files named here do not exist in the working directory, so the rows also show that the
  // number of words is judged before anything is opened: otherwise a file error would appear in
  // place of the usage error with status 2.
  expect_cases({
      {{"create"}, 2, "vorn: micro create requires an IMAGE (try --help)\n"},
      {{"create", "a.png", "b.png", "--name", "x", "--alt", "y"}, 2,
       "vorn: micro create takes one IMAGE (try --help)\n"},
      {{"add"}, 2, "vorn: micro add requires a PACKAGE (try --help)\n"},
      {{"add", "a", "b"}, 2, "vorn: micro add takes one PACKAGE (try --help)\n"},
      {{"install"}, 2, "vorn: micro install requires a PACK (try --help)\n"},
      {{"install", "a", "b"}, 2, "vorn: micro install takes one PACK (try --help)\n"},
      {{"uninstall"}, 2, "vorn: micro uninstall requires a pack NAME (try --help)\n"},
      {{"uninstall", "a", "b"}, 2, "vorn: micro uninstall takes one pack NAME (try --help)\n"},
      {{"remove"}, 2, "vorn: micro remove requires a NAME (try --help)\n"},
      {{"remove", "a", "b"}, 2, "vorn: micro remove takes one NAME (try --help)\n"},
  });
}

TEST_F(MicroWrite, WithoutHomeEveryLayerWriteFailsBeforeTouchingTheDisk) {
  // HOME gets a second saved entry here, on top of the one from SetUp.
  save("HOME", nullptr);
  package(work_ / "pkg", "team/logo");
  // The package and the pack are complete, so nothing but the missing home can make adding or
  // installing them fail. The uninstall and remove rows would end with status 2 for an unknown
  // name if the home were looked up later.
  pack_dir(work_ / "pack");
  const std::string no_home = "vorn: no home directory (HOME is not set) for the user layer\n";
  expect_cases({
      {{"create", "logo.png", "--name", "team/logo", "--alt", "logo", "--add"}, 3, no_home},
      {{"add", "pkg"}, 3, no_home},
      {{"install", "pack"}, 3, no_home},
      {{"uninstall", "team/icons"}, 3, no_home},
      {{"remove", "team/logo"}, 3, no_home},
  });
  // Create has a usable image and name in its row, so a fallback to the working directory would
  // show up here as team.logo.
  EXPECT_EQ(listing(work_), (std::vector<std::string>{"logo.png", "pack", "pkg"}));
}

// Each row passes the check that failed in the row before it; nothing is
// written until the package writer runs.
TEST_F(MicroWrite, CreateChecksInOrder) {
  // The name ends in .png but the content is no image, which lets a run get past opening the file
  // and fail in the pipeline.
  write_file(work_ / "text.png", "not a picture");
  const Words named = {"--name", "team/logo"};
  // Works on a copy of the words, so base can be extended several times without one row's options
  // leaking into the next.
  const auto with = [](Words words, const Words& more) {
    words.insert(words.end(), more.begin(), more.end());
    return words;
  };
  // The image is missing on purpose. Reading it is the last step these rows reach, so any other
  // message proves that its check comes before the file is opened.
  const Words base = {"create", "missing.png", "--name", "team/logo", "--alt", "logo"};
  // The row with --cell 0x16 also has a bad --fit and the --add with --output conflict, yet
  // reports the cell alone. Taking out the reported mistake brings up the next one: first the fit,
  // then the conflict, and with base alone the missing file.
  expect_cases({
      {{"create", "missing.png"}, 2, "vorn: micro create requires --name NAME (try --help)\n"},
      {{"create", "missing.png", "--alt", "logo"}, 2, "vorn: micro create requires --name NAME (try --help)\n"},
      {with({"create", "missing.png"}, named), 2,
       "vorn: micro create requires --alt TEXT (alt text is mandatory) (try --help)\n"},
      {with(base, {"--fit", "Cover", "--cell", "0x16", "--add", "--output", "out"}), 2,
       "vorn: --cell: \"0x16\" is not WxH pixels, like 8x16 (1 to 512 each) (try --help)\n"},
      {with(base, {"--fit", "Cover", "--add", "--output", "out"}), 2,
       "vorn: --fit: \"Cover\" is not contain, cover or stretch (try --help)\n"},
      {with(base, {"--add", "--output", "out"}), 2, "vorn: --output and --add are exclusive (try --help)\n"},
      {base, 3, "vorn: cannot read missing.png: No such file or directory (os error 2)\n"},
  });
  // Both names were there before the rows ran, so no failed create left a package behind.
  EXPECT_EQ(listing(work_), (std::vector<std::string>{"logo.png", "text.png"}));

  // The pipeline refuses what is no picture; the writer refuses a bad name,
  // then a destination that exists: data failures.
  const testing::RunResult refused = micro({"create", "text.png", "--name", "team/logo", "--alt", "logo"});
  EXPECT_EQ(refused.status, 4) << refused.err;
  const testing::RunResult bad_name = micro({"create", "logo.png", "--name", "Team Logo", "--alt", "logo"});
  EXPECT_EQ(bad_name.status, 4);
  // Only the presence of the name is checked here, which leaves the wording of the package writer
  // free to change.
  EXPECT_NE(bad_name.err.find("Team Logo"), std::string::npos) << bad_name.err;
  EXPECT_EQ(listing(work_), (std::vector<std::string>{"logo.png", "text.png"}));
  // An ASSERT, because the next run is meaningful only once this package exists.
  ASSERT_EQ(micro({"create", "logo.png", "--name", "team/logo", "--alt", "logo"}).status, 0);
  // The same words again: team/logo becomes the folder team.logo, a slash turning into a dot, and
  // this time that folder is taken.
  const testing::RunResult again = micro({"create", "logo.png", "--name", "team/logo", "--alt", "logo"});
  EXPECT_EQ(again.status, 4);
  EXPECT_EQ(again.err, "vorn: " + (work_ / "team.logo").string() + " already exists\n");
}

// The image is missing in all three rows, which makes the order visible. A bad dither is reported
// first although the home is missing too, then the missing home although the image is missing too,
// and the unreadable image shows once --project makes the home unnecessary.
TEST_F(MicroWrite, HomeMissingComesAfterThePipelineAndBeforeTheImage) {
  save("HOME", nullptr);
  expect_cases({
      {{"create", "missing.png", "--name", "x", "--alt", "y", "--add", "--dither", "zigzag"}, 2,
       "vorn: --dither: \"zigzag\" is not a dither (try --help)\n"},
      {{"create", "missing.png", "--name", "x", "--alt", "y", "--add"}, 3,
       "vorn: no home directory (HOME is not set) for the user layer\n"},
      // --project needs no home.
      {{"create", "missing.png", "--name", "x", "--alt", "y", "--add", "--project"}, 3,
       "vorn: cannot read missing.png: No such file or directory (os error 2)\n"},
  });
}

// ---- create ----

TEST_F(MicroWrite, CreateWritesWhereItsOptionsSay) {
  // The options added to a common command, the place the package must appear at, whether that is a
  // folder or an archive file, and the phrase the summary adds when the package goes into a layer.
  struct Row {
    Words extra;
    fs::path destination;
    bool folder;
    std::string in_layer;
  };
  // The default name gets the .vornmicro extension with --archive, while an --output value is used
  // as it stands: out/pack is an archive without an extension. --project by itself does not move
  // the destination; it chooses the layer once --add is given.
  const std::vector<Row> rows = {
      {{}, work_ / "team.logo", true, ""},
      {{"--archive"}, work_ / "team.logo.vornmicro", false, ""},
      {{"--archive", "--output", "out/pack"}, work_ / "out/pack", false, ""},
      {{"--output", "elsewhere"}, work_ / "elsewhere", true, ""},
      {{"--project"}, work_ / "team.logo", true, ""},
      {{"--add"}, layer_ / "team.logo", true, " in the user layer"},
      {{"--add", "--archive"}, layer_ / "team.logo.vornmicro", false, " in the user layer"},
      {{"--add", "--project"}, work_ / ".vorn/micro/team.logo", true, " in the project layer"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.destination);
    Words words = {"create", "logo.png", "--name", "team/logo", "--alt", "our logo"};
    words.insert(words.end(), row.extra.begin(), row.extra.end());
    const testing::RunResult r = micro(words);
    ASSERT_EQ(r.status, 0) << r.err;
    // Relative --output values are named as written.
    const std::string shown = row.extra.size() >= 2 && row.extra[row.extra.size() - 2] == "--output"
                                  ? row.extra.back()
                                  : row.destination.string();
    // For the extra words --archive --output out/pack, the last word but one is --output, so the
    // message must show out/pack, while the checks on disk use the full path below work_.
    EXPECT_EQ(r.err, "created team/logo (2x1 static, 1 frame(s))" + row.in_layer + ": " + shown + "\n");
    EXPECT_FALSE(r.out.empty());  // the film strip
    EXPECT_EQ(fs::is_directory(row.destination), row.folder);
    if (row.folder) {
      EXPECT_EQ(listing(row.destination), (std::vector<std::string>{"manifest.json", "static.png"}));
    }
    // Reading the result back covers both forms: an archive has no folder listing to compare, so
    // this load is what shows that it is complete.
    auto loaded = vorn_micro::package::load_package(row.destination.string(), vorn_micro::Layer::User, {});
    ASSERT_TRUE(loaded.ok()) << loaded.error().message();
    EXPECT_EQ(loaded->alt(), "our logo");
    // Several rows share work_/team.logo, and create refuses a destination that exists, so each
    // row clears its result before the next one runs.
    fs::remove_all(row.destination);
  }
}

TEST_F(MicroWrite, CreateReportsJsonOnlyOnStandardOutput) {
  write_file(work_ / "spin.gif", gif(3));
  const testing::RunResult still =
      micro({"create", "logo.png", "--name", "team/logo", "--alt", "logo", "--emoji", "\xF0\x9F\x94\xA5",
             "--license", "MIT", "--author", "us", "--version", "2", "--report", "json"});
  ASSERT_EQ(still.status, 0) << still.err;
  EXPECT_EQ(still.err, "");
  // The layer is null because the package went to the working directory without --add. With a JSON
  // report the summary and the film strip are both absent: standard error is empty and standard
  // output is exactly this object.
  EXPECT_EQ(still.out, "{\n  \"path\": \"" + (work_ / "team.logo").string() +
                           "\",\n  \"layer\": null,\n  \"asset\": {\n    \"name\": \"team/logo\",\n"
                           "    \"size\": \"2x1\",\n    \"kind\": \"static\",\n    \"frames\": 1\n  }\n}\n");
  const std::string manifest = read_file(work_ / "team.logo/manifest.json");
  // Each member is searched for on its own, so the test does not depend on their order in the
  // manifest.
  for (const char* member : {"\"emoji\": \"\xF0\x9F\x94\xA5\"", "\"license\": \"MIT\"", "\"author\": \"us\"",
                             "\"version\": \"2\""})
    EXPECT_NE(manifest.find(member), std::string::npos) << member;

  const testing::RunResult moving =
      micro({"create", "spin.gif", "--name", "spin", "--alt", "spinner", "--add", "--size", "1x1", "--json"});
  ASSERT_EQ(moving.status, 0) << moving.err;
  // rfind with position 0 tests that the output starts with this text. The text stops right before
  // the frame count, so the test does not fix how many frames the pipeline keeps from the three
  // given.
  EXPECT_EQ(moving.out.rfind("{\n  \"path\": \"" + layer("spin") + "\",\n  \"layer\": \"user\",\n  \"asset\": {\n"
                             "    \"name\": \"spin\",\n    \"size\": \"1x1\",\n    \"kind\": \"animated\",\n"
                             "    \"frames\": ",
                             0),
            0u)
      << moving.out;
  // A moving picture is stored as animation.gif, where a still one becomes static.png.
  EXPECT_TRUE(fs::exists(layer_ / "spin/animation.gif"));
}

// ---- add ----

TEST_F(MicroWrite, AddCopiesFoldersAndArchivesUnderTheAssetsName) {
  package(work_ / "some-folder", "team/logo");
  package(work_ / "team-logo.zip", "team/logo", true);
  package(work_ / "other.vornmicro", "team/other", true);

  // The source folder's name plays no part: some-folder arrives as team.logo, after the name in
  // its manifest.
  testing::RunResult r = micro({"add", "some-folder"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "added team/logo to the user layer: " + layer("team.logo") + "\n");
  EXPECT_EQ(listing(layer_ / "team.logo"), (std::vector<std::string>{"manifest.json", "static.png"}));

  // The layer already holds the name, whatever its folder is called.
  fs::rename(layer_ / "team.logo", layer_ / "renamed");
  // The destination team.logo.zip would be free, so it is the asset name found inside the renamed
  // folder that blocks this add, not a clash of paths.
  r = micro({"add", "team-logo.zip"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "vorn: team/logo is already in the user layer (user (" + layer("renamed") +
                       ")); remove it first (try --help)\n");
  // With the holder of the name gone, the very same archive goes in below.
  fs::remove_all(layer_ / "renamed");

  r = micro({"add", "team-logo.zip", "--report", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The base name comes from the asset and the extension from the source: team-logo.zip is stored
  // as team.logo.zip.
  EXPECT_EQ(r.out, "{\n  \"name\": \"team/logo\",\n  \"layer\": \"user\",\n  \"path\": \"" + layer("team.logo.zip") +
                       "\"\n}\n");
  EXPECT_TRUE(fs::is_regular_file(layer_ / "team.logo.zip"));

  r = micro({"add", "other.vornmicro", "--project"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "added team/other to the project layer: " + (work_ / ".vorn/micro/team.other.vornmicro").string() +
                       "\n");
  // The user layer still holds its one archive, so the add with --project did not write there as
  // well.
  EXPECT_EQ(listing(layer_), (std::vector<std::string>{"team.logo.zip"}));

  // An archive by another name is given one that the layer's registry reads.
  package(work_ / "extra.pkg", "team/extra", true);
  r = micro({"add", "extra.pkg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "added team/extra to the user layer: " + layer("team.extra.vornmicro") + "\n");
  // The asset is found by name in a later run, which shows that the new extension makes the
  // archive readable in the layer.
  EXPECT_EQ(micro({"show", "team/extra"}).status, 0);
}

// A layer folder that takes no file fails `create --add` and `add` alike, as
// an input failure (a read-only filesystem where mounting one is allowed).
TEST_F(MicroWrite, AReadOnlyLayerIsAnInputFailureForEveryWrite) {
  // The folder has to exist before something can be mounted on it.
  fs::create_directories(layer_);
  // Mounting usually needs privileges, so the test is skipped where it is refused. A read-only
  // mount is used because plain permission bits would not stop a run as root.
  if (::mount("tmpfs", layer_.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a read-only tmpfs here";
  package(work_ / "some-folder", "team/logo");
  // Both commands run before the unmount and their results are checked after it, so a failing
  // check cannot leave the mount in place for TearDown to stumble over.
  const testing::RunResult created = micro({"create", "logo.png", "--name", "team/logo", "--alt", "logo", "--add"});
  const testing::RunResult added = micro({"add", "some-folder"});
  ::umount(layer_.c_str());
  EXPECT_EQ(created.status, 3) << created.err;
  EXPECT_NE(created.err.find("Read-only file system"), std::string::npos) << created.err;
  EXPECT_EQ(added.status, 3) << added.err;
  EXPECT_NE(added.err.find("Read-only file system"), std::string::npos) << added.err;
}

TEST_F(MicroWrite, AddRefusesPacksTakenNamesAndWhatDoesNotLoad) {
  pack_dir(work_ / "pack");
  package(work_ / "pkg", "team/logo");
  write_file(work_ / "junk/readme.txt", "nothing");
  // Something that is no package already sits at the destination.
  write_file(layer_ / "team.logo/readme.txt", "mine");

  // The folder is told apart by its pack.json and the message names the right command. This is a
  // usage error with status 2, unlike the folder below that holds neither kind of manifest and
  // ends with status 4.
  testing::RunResult r = micro({"add", "pack"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "vorn: pack is a pack (team/icons); use `vorn micro install` (try --help)\n");
  r = micro({"add", "pkg"});
  EXPECT_EQ(r.status, 2);
  // The folder at the destination holds no package, so no asset has the name; the path itself is
  // what is taken, and the message names the path and not an asset.
  EXPECT_EQ(r.err, "vorn: " + layer("team.logo") + " already exists (try --help)\n");
  EXPECT_EQ(read_file(layer_ / "team.logo/readme.txt"), "mine");
  r = micro({"add", "junk"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "vorn: junk: no manifest.json or pack.json\n");
  // A name from outside never drives the terminal.
  fs::rename(work_ / "pack", work_ / "p\x1b]0;owned\x07");
  // In messages a control character is replaced by its picture, found at U+2400 plus its code:
  // escape, 0x1B, becomes U+241B and bell, 0x07, becomes U+2407. The expected text spells these
  // out as UTF-8 bytes.
  r = micro({"add", "p\x1b]0;owned\x07"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "vorn: p\xE2\x90\x9B]0;owned\xE2\x90\x87 is a pack (team/icons); use `vorn micro install` (try --help)\n");
  // Four refusals later the layer holds just the folder that the test itself put there.
  EXPECT_EQ(listing(layer_), (std::vector<std::string>{"team.logo"}));
}

// An image that is damaged after its header (here cut after 60 bytes) reads
// as a package, but nothing could draw it: adding or installing refuses it
// and names the file; a picture given instead of a package points to create.
TEST_F(MicroWrite, AddAndInstallRefuseImagesThatDoNotDecode) {
  package(work_ / "cut", "team/cut");
  // The whole image is kept before it is cut, so that the same package can be repaired further
  // down.
  const std::string image = read_file(work_ / "cut/static.png");
  fs::resize_file(work_ / "cut/static.png", 60);
  testing::RunResult r = micro({"add", "cut"});
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.err.find("cut/static.png: the image cannot be decoded ("), std::string::npos) << r.err;
  EXPECT_EQ(listing(layer_), std::vector<std::string>{});

  pack_dir(work_ / "pack");
  // Package b is damaged while its manifest stays readable. Unlike the entry named broken, whose
  // manifest fails to parse and which only causes a warning, an image that cannot be decoded
  // refuses the whole pack.
  fs::resize_file(work_ / "pack/b/static.png", 60);
  r = micro({"install", "pack"});
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.err.find("b/static.png: the image cannot be decoded ("), std::string::npos) << r.err;
  EXPECT_EQ(listing(layer_), std::vector<std::string>{});

  // Whole again, both go in.
  write_file(work_ / "cut/static.png", Bytes(image.begin(), image.end()));
  // The bytes taken from the first package fit here too, because the package helper draws the same
  // picture for every package.
  write_file(work_ / "pack/b/static.png", Bytes(image.begin(), image.end()));
  EXPECT_EQ(micro({"add", "cut"}).status, 0);
  EXPECT_EQ(micro({"install", "pack"}).status, 0);

  write_file(work_ / "picture.png", png());
  r = micro({"add", "picture.png"});
  // Only a failure and the hint are required; the exact status and the first half of the message
  // are left open.
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("; picture.png is a picture: make a package of it with `vorn micro create`"), std::string::npos)
      << r.err;
}

// ---- install and uninstall ----

TEST_F(MicroWrite, InstallCopiesThePackAndReportsItsPackages) {
  // The working folder is called icons while the pack inside is team/icons, so source paths and
  // installed paths can be told apart in the messages.
  pack_dir(work_ / "icons");
  testing::RunResult r = micro({"install", "icons"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // The warning names the manifest below icons, the path as typed, while the last line names the
  // copy in the layer. The count of two stands for a and b; the unreadable entry is not counted.
  EXPECT_EQ(r.err, "vorn: warning: broken in pack team/icons not loaded: icons/broken/manifest.json: invalid JSON: key must be a string at line 1 column 2\n"
                       "installed pack team/icons (2 assets) in the user layer: " + layer("team.icons") + "\n");
  // The pack is copied whole, including the folder of the entry that did not load.
  EXPECT_EQ(listing(layer_ / "team.icons"), (std::vector<std::string>{"a", "b", "broken", "pack.json"}));

  // A second install replaces nothing.
  write_file(layer_ / "team.icons/a/mark", "first");
  r = micro({"install", "icons"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "vorn: pack team/icons is already installed: " + layer("team.icons") +
                       "; uninstall it first (try --help)\n");
  // The mark exists in the installed copy alone, so a reinstall over the old folder would have
  // wiped it.
  EXPECT_EQ(read_file(layer_ / "team.icons/a/mark"), "first");

  // An asset of the pack is not removed on its own.
  r = micro({"remove", "team/a"});
  // Taking one package out would leave the pack's list naming a folder that is gone, so the
  // command points to uninstalling the pack.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "vorn: team/a comes with pack team/icons; use `vorn micro uninstall team/icons` (try --help)\n");
}

TEST_F(MicroWrite, InstallJsonAndArchives) {
  pack_dir(work_ / "icons");
  pack_zip(work_ / "icons.zip");
  testing::RunResult r = micro({"install", "icons", "--report", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // With a JSON report the warning about the unreadable entry moves into the rejected list and
  // standard error stays empty.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "{\n  \"pack\": \"team/icons\",\n  \"version\": \"1.2\",\n  \"layer\": \"user\",\n  \"path\": \"" +
                       layer("team.icons") +
                       "\",\n  \"assets\": [\n    \"team/a\",\n    \"team/b\"\n  ],\n  \"rejected\": [\n    {\n"
                       "      \"package\": \"broken\",\n      \"error\": \"icons/broken/manifest.json: invalid JSON: key must be a "
                       "string at line 1 column 2\"\n    }\n  ]\n}\n");

  // The archive keeps its extension, so the same pack sits there twice.
  r = micro({"install", "icons.zip", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The version is null because the archive's pack.json has none. No clash with the first install
  // arises, as team.icons.zip and team.icons are different paths.
  EXPECT_EQ(r.out, "{\n  \"pack\": \"team/icons\",\n  \"version\": null,\n  \"layer\": \"user\",\n  \"path\": \"" +
                       layer("team.icons.zip") + "\",\n  \"assets\": [\n    \"team/a\"\n  ],\n  \"rejected\": []\n}\n");
  EXPECT_EQ(listing(layer_), (std::vector<std::string>{"team.icons", "team.icons.zip"}));
  // A pack archive without an extension is installed as a .zip, which the
  // registry reads.
  fs::rename(work_ / "icons.zip", work_ / "other-icons");
  r = micro({"install", "--project", "other-icons"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(listing(work_ / ".vorn/micro"), std::vector<std::string>{"team.icons.zip"});
  // The pack is recognised inside an archive and in the project layer just as in a folder of the
  // user layer.
  r = micro({"remove", "--project", "team/a"});
  EXPECT_EQ(r.err, "vorn: team/a comes with pack team/icons; use `vorn micro uninstall team/icons` (try --help)\n");

  // Uninstall takes the entry that sorts first, then the other.
  r = micro({"uninstall", "team/icons"});
  // The two entries give the same pack name. team.icons is a prefix of team.icons.zip and
  // therefore sorts first, so the folder goes in this run, the archive in the next, and the third
  // run finds no pack.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "uninstalled pack team/icons from the user layer: " + layer("team.icons") + "\n");
  EXPECT_EQ(listing(layer_), (std::vector<std::string>{"team.icons.zip"}));
  r = micro({"uninstall", "team/icons", "--report", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"pack\": \"team/icons\",\n  \"layer\": \"user\",\n  \"path\": \"" + layer("team.icons.zip") +
                       "\"\n}\n");
  EXPECT_EQ(listing(layer_), std::vector<std::string>{});
  r = micro({"uninstall", "team/icons"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "vorn: no pack \"team/icons\" in the user layer (" + layer() + ") (try --help)\n");
}

TEST_F(MicroWrite, InstallRefusals) {
  package(work_ / "pkg", "team/logo");
  testing::RunResult r = micro({"install", "pkg"});
  EXPECT_EQ(r.status, 4);
  // A lone package is refused by install with status 4, while add answers a pack with status 2.
  EXPECT_EQ(r.err, "vorn: pkg is a package, not a pack\n");
  r = micro({"install", "nowhere"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "vorn: nowhere: No such file or directory (os error 2)\n");
  // Neither refused install created the layer folder. The check uses exists because listing would
  // be empty in both cases.
  EXPECT_FALSE(fs::exists(layer_));
  // No pack of the name, also where the layer directory does not exist.
  r = micro({"uninstall", "team/icons", "--project"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "vorn: no pack \"team/icons\" in the project layer (" + (work_ / ".vorn/micro").string() +
                       ") (try --help)\n");
  r = micro({"uninstall", "\x1b[31m.."});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "vorn: no pack \"\\u{1b}[31m..\" in the user layer (" + layer() + ") (try --help)\n");
}

// A ZIP archive of stored entries whose names are written as given, with no
// UTF-8 flag, as many archivers write them (libzip's writer refuses names
// with controls).
Bytes stored_zip(const std::vector<std::pair<std::string, Bytes>>& files) {
  // Two buffers grow side by side: out takes each local header with its data, central takes the
  // matching directory record. The directory has to follow all the data, so it is appended at the
  // end, once every offset is known.
  Bytes out, central;
  // ZIP numbers are stored low byte first: 0x031E is written as 1E 03.
  const auto u16 = [](Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  // The low half goes out before the high half, so 0x04034b50 becomes the bytes 50 4B 03 04 at the
  // start of each entry.
  const auto u32 = [&](Bytes& b, std::uint32_t v) {
    u16(b, v & 0xFFFF);
    u16(b, v >> 16);
  };
  for (const auto& [name, data] : files) {
    // The CRC-32 of the data, computed bit by bit without a table. The register starts with all
    // bits set and is inverted at the end. The expression 0 - (crc & 1) is a mask: all ones when
    // the lowest bit is set and zero otherwise, so the polynomial is mixed in only for a set bit.
    // A wrong value would make the reader reject the entry for a reason the test is not about.
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::uint8_t byte : data) {
      crc ^= byte;
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    crc = ~crc;
    // Taken before the header is appended, because the directory record must point at the start of
    // the entry's local header.
    const auto offset = static_cast<std::uint32_t>(out.size());
    const auto size = static_cast<std::uint32_t>(data.size());
    // Local header: version 10, no flags, stored, DOS time 0, date 1980-01-01.
    u32(out, 0x04034b50), u16(out, 10), u16(out, 0), u16(out, 0), u16(out, 0), u16(out, 0x21), u32(out, crc);
    // The size is written twice, as packed and as unpacked length, which are equal for stored
    // data.
    u32(out, size), u32(out, size), u16(out, static_cast<std::uint32_t>(name.size())), u16(out, 0);
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), data.begin(), data.end());
    // The directory record repeats the checksum, sizes and name of the local header. A change to a
    // field in one of the two has to be made in the other as well.
    u32(central, 0x02014b50), u16(central, 0x031E), u16(central, 10), u16(central, 0), u16(central, 0);
    u16(central, 0), u16(central, 0x21), u32(central, crc), u32(central, size), u32(central, size);
    u16(central, static_cast<std::uint32_t>(name.size())), u16(central, 0), u16(central, 0), u16(central, 0);
    // The upper half of this field carries the Unix mode of a regular file, and the offset after
    // it leads back to the local header.
    u16(central, 0), u32(central, 0100644u << 16), u32(central, offset);
    central.insert(central.end(), name.begin(), name.end());
  }
  // The directory starts where the data ends, so its position is read before it is appended.
  const auto at = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), central.begin(), central.end());
  // The count is written twice, for this disk and for the whole archive. Each field has 16 bits,
  // far more than the few entries used here need.
  const auto count = static_cast<std::uint32_t>(files.size());
  u32(out, 0x06054b50), u16(out, 0), u16(out, 0), u16(out, count), u16(out, count);
  u32(out, static_cast<std::uint32_t>(central.size())), u32(out, at), u16(out, 0);
  return out;
}

TEST_F(MicroWrite, InstallRefusesArchivesWithControlsInAnyEntryName) {
  // A name not flagged UTF-8 that holds a C0 control is read by libzip as
  // CP437, which draws the controls as pictures ("x\x01y" as "x☺y"): the
  // stored bytes are screened too, in every entry, whatever it is.
  struct Name {
    std::string stored, shown;
  } names[] = {{"p1/x\x01y", "\"p1/x\\u{1}y\""},
               {"p1/x\x1b]0;T\x07", "\"p1/x\\u{1b}]0;T\\u{7}\""},
               {"a/\x7f", "\"a/\\u{7f}\""},
               {"a/\xC2\x85", "\"a/\\u{85}\""},
               {"notes\t.txt", "\"notes\\t.txt\""}};
  // Every round overwrites the same icons.zip, and since each install must fail, no round leaves
  // anything in the layer for the next.
  for (const Name& name : names) {
    SCOPED_TRACE(name.shown);
    std::vector<std::pair<std::string, Bytes>> entries;
    const std::string pack = R"({"schema_version": 1, "name": "team/icons", "packages": ["a"]})";
    entries.emplace_back("pack.json", Bytes(pack.begin(), pack.end()));
    const std::string manifest =
        R"({"schema_version": 1, "name": "team/a", "alt": "a picture", "static": "static.png"})";
    entries.emplace_back("a/manifest.json", Bytes(manifest.begin(), manifest.end()));
    entries.emplace_back("a/static.png", png());
    // The odd entry comes last, behind a complete pack. Names such as p1/... and notes... lie
    // outside package a, the only one listed, so the refusal cannot depend on an entry being used.
    entries.emplace_back(name.stored, Bytes{'x'});
    write_file(work_ / "icons.zip", stored_zip(entries));
    const testing::RunResult r = micro({"install", "icons.zip"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "vorn: icons.zip: unsafe path " + name.shown + ": control characters are not allowed\n");
    EXPECT_EQ(r.out, "");
    // The names are judged before anything of the archive reaches the layer.
    EXPECT_EQ(listing(layer_), std::vector<std::string>{});
  }
  // The same archive with a plain extra name installs.
  std::vector<std::pair<std::string, Bytes>> entries;
  const std::string pack = R"({"schema_version": 1, "name": "team/icons", "packages": ["a"]})";
  entries.emplace_back("pack.json", Bytes(pack.begin(), pack.end()));
  const std::string manifest = R"({"schema_version": 1, "name": "team/a", "alt": "a picture", "static": "static.png"})";
  entries.emplace_back("a/manifest.json", Bytes(manifest.begin(), manifest.end()));
  entries.emplace_back("a/static.png", png());
  // A space takes the place of the control character. That this archive installs proves that the
  // failures above came from the names, and not from the way the archive was put together by hand.
  entries.emplace_back("p1/x y", Bytes{'x'});
  write_file(work_ / "icons.zip", stored_zip(entries));
  const testing::RunResult r = micro({"install", "icons.zip"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "installed pack team/icons (1 assets) in the user layer: " + layer("team.icons.zip") + "\n");
}

TEST_F(MicroWrite, ProjectLayerIsTheTargetWithProject) {
  pack_dir(work_ / "icons");
  testing::RunResult r = micro({"install", "icons", "--project"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_directory(work_ / ".vorn/micro/team.icons"));
  // Writing to the project layer does not even create the user layer's folder.
  EXPECT_FALSE(fs::exists(layer_));
  r = micro({"uninstall", "team/icons", "--project"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(listing(work_ / ".vorn/micro"), std::vector<std::string>{});
}

// ---- create, list, show and remove end to end ----

TEST_F(MicroWrite, CreatedAssetIsListedShownAndRemoved) {
  testing::RunResult r =
      micro({"create", "logo.png", "--name", "team/logo", "--alt", "our logo", "--text", "TL", "--add"});
  ASSERT_EQ(r.status, 0) << r.err;
  // From here on each command is a separate run, so the asset must be found again from what create
  // wrote to disk.
  r = micro({"list", "--layer", "user"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("team/logo"), std::string::npos) << r.out;
  r = micro({"show", "team/logo", "--report", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("our logo"), std::string::npos) << r.out;
  // The report names the folder in the layer, which shows that the asset came from there.
  EXPECT_NE(r.out.find(layer("team.logo")), std::string::npos) << r.out;

  r = micro({"remove", "team/logo"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "removed team/logo from the user layer: " + layer("team.logo") + "\n");
  EXPECT_EQ(listing(layer_), std::vector<std::string>{});
  // Removing a name that is gone is a usage error, not a silent success.
  r = micro({"remove", "team/logo"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "vorn: no micro asset \"team/logo\" in the user layer (" + layer() + ") (try --help)\n");

  // An archive goes with its file; JSON names the path.
  ASSERT_EQ(micro({"create", "logo.png", "--name", "team/logo", "--alt", "x", "--add", "--archive"}).status, 0);
  // The path is compared in full: an asset stored as an archive is removed as the file
  // team.logo.vornmicro.
  r = micro({"remove", "team/logo", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"name\": \"team/logo\",\n  \"layer\": \"user\",\n  \"path\": \"" +
                       layer("team.logo.vornmicro") + "\"\n}\n");
  EXPECT_EQ(listing(layer_), std::vector<std::string>{});
}

// Runs in one process share the layers loaded for :micro: tokens in output
// until a writing subcommand changes a layer.
TEST_F(MicroWrite, LayerChangesReachTheNextRunsOutput) {
  const Words print = {"-p", "--emoji", "go :micro:team/logo: now"};
  // Prints a text with the token and tells whether it came out unchanged, which means that no
  // layer offered an asset of that name.
  const auto token_left = [&print] {
    const testing::RunResult r = run_words(print);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out.find(":micro:team/logo:") != std::string::npos;
  };
  // This first run matters beyond its result: it loads the layers while the asset is missing. If
  // add did not make the next run load them again, the token would still be left over in the check
  // after it.
  EXPECT_TRUE(token_left());
  package(root_ / "source" / "logo", "team/logo");
  // The source lies beside the working directory, not in it, and is passed as a full path.
  ASSERT_EQ(micro({"add", (root_ / "source" / "logo").string()}).status, 0);
  EXPECT_FALSE(token_left());
  ASSERT_EQ(micro({"remove", "team/logo"}).status, 0);
  // The token is left as typed again, so remove has to drop the shared layers just as add does.
  EXPECT_TRUE(token_left());
  pack_dir(root_ / "pack");
  const Words pack_print = {"-p", "--emoji", "go :micro:team/a: now"};
  // The same round trip for a pack: its package team/a becomes available after the install and
  // disappears with the uninstall.
  ASSERT_EQ(micro({"install", (root_ / "pack").string()}).status, 0);
  EXPECT_EQ(run_words(pack_print).out.find(":micro:team/a:"), std::string::npos);
  ASSERT_EQ(micro({"uninstall", "team/icons"}).status, 0);
  EXPECT_NE(run_words(pack_print).out.find(":micro:team/a:"), std::string::npos);
}

TEST_F(MicroWrite, RemoveFollowsNoAliasAndNoPath) {
  // Written by hand because the package helper sets no aliases, and the alias is what this test
  // needs.
  write_file(layer_ / "team.logo/manifest.json",
             R"({"schema_version": 1, "name": "team/logo", "alt": "x", "static": "static.png", "aliases": ["tl"]})");
  write_file(layer_ / "team.logo/static.png", png());
  // Each word would lead to the asset if it were followed: its alias, a path relative to the
  // layer, and the full path of its folder. Remove compares the word with asset names alone, so
  // all three are unknown names.
  expect_cases({
      {{"remove", "tl"}, 2, "vorn: no micro asset \"tl\" in the user layer (" + layer() + ") (try --help)\n"},
      {{"remove", "../team.logo"}, 2,
       "vorn: no micro asset \"../team.logo\" in the user layer (" + layer() + ") (try --help)\n"},
      {{"remove", layer("team.logo")}, 2,
       "vorn: no micro asset \"" + layer("team.logo") + "\" in the user layer (" + layer() + ") (try --help)\n"},
  });
  EXPECT_TRUE(fs::exists(layer_ / "team.logo/manifest.json"));
}

// ---- messages stay one line each ----

// A path holding a line feed is written with U+240A in every message, so that
// it cannot start a line of its own that looks like another message.
TEST_F(MicroWrite, PathsWithLineFeedsCannotForgeALine) {
  // Printed raw, this single word would put a second line on the terminal that begins with
  // "vorn:", just like a real message.
  const std::string forged = "a\nvorn: installed ok";
  expect_cases({
      {{"add", forged}, 4, "vorn: a\u240Avorn: installed ok: No such file or directory (os error 2)\n"},
      {{"install", forged}, 4, "vorn: a\u240Avorn: installed ok: No such file or directory (os error 2)\n"},
  });

  // A home whose path holds a line feed: the notes and warnings about its layer.
  const fs::path home = root_ / "new\nline";
  // From here on the user layer lies below a folder whose name holds a line feed, so each message
  // that names the layer has to replace it.
  save("HOME", home.c_str());
  const fs::path layer = home / ".config/vorn/micro";
  const std::string shown = (root_ / "new\u240Aline/.config/vorn/micro").string();
  package(work_ / "pkg", "team/logo");
  pack_dir(work_ / "icons");
  // The rows build on each other: the first two fill the layer, the third lists it, and the last
  // two empty it again. Moving or dropping a row changes what the later ones find.
  const struct {
    Words words;
    std::string err;
  } cases[] = {
      {{"add", "pkg"}, "added team/logo to the user layer: " + shown + "/team.logo\n"},
      {{"install", "icons"},
       "vorn: warning: broken in pack team/icons not loaded: icons/broken/manifest.json: invalid JSON: key must be "
       "a string at line 1 column 2\ninstalled pack team/icons (2 assets) in the user layer: " + shown +
           "/team.icons\n"},
      {{"list", "--no-color"},
       "vorn: warning: micro asset " + shown + "/team.icons (broken) not loaded: " + shown +
           "/team.icons/broken/manifest.json: invalid JSON: key must be a string at line 1 column 2\n"},
      {{"remove", "team/logo"}, "removed team/logo from the user layer: " + shown + "/team.logo\n"},
      {{"uninstall", "team/icons"}, "uninstalled pack team/icons from the user layer: " + shown + "/team.icons\n"},
  };
  // The shared row checker is not used here because it requires an empty standard output, and list
  // prints its table there.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.front());
    const testing::RunResult r = micro(c.words);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
  }
  // Looks at the real path with the line feed in it: the replacement character belongs to
  // messages, and the files were written to and removed from the true folder.
  EXPECT_EQ(listing(layer), std::vector<std::string>{});
}

// ---- nothing outside the layer is deleted ----

TEST_F(MicroWrite, RemoveAndUninstallTakeLinksAsLinks) {
  // A package and a pack kept outside the layer, linked into it, and a
  // package in the layer holding a link to a folder outside.
  package(root_ / "outside/pkg", "team/linked");
  pack_dir(root_ / "outside/pack");
  write_file(root_ / "outside/keep/file", "keep");
  // Creating a link does not create its parent folder, so the layer has to be there first.
  fs::create_directories(layer_);
  // The two links stand directly in the layer, as if they were the package and the pack
  // themselves, so the commands meet a link at the very path they are to delete.
  fs::create_directory_symlink(root_ / "outside/pkg", layer_ / "team.linked");
  fs::create_directory_symlink(root_ / "outside/pack", layer_ / "team.icons");
  package(layer_ / "team.own", "team/own");
  fs::create_directory_symlink(root_ / "outside/keep", layer_ / "team.own/escape");
  fs::create_directories(layer_ / "team.own/sub");
  // A second link one level further down checks that links are recognised at every depth of the
  // deletion, not just among the direct children.
  fs::create_directory_symlink(root_ / "outside/keep", layer_ / "team.own/sub/deeper");

  testing::RunResult r = micro({"remove", "team/linked"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "removed team/linked from the user layer: " + layer("team.linked") + "\n");
  r = micro({"remove", "team/own"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = micro({"uninstall", "team/icons"});
  ASSERT_EQ(r.status, 0) << r.err;

  EXPECT_EQ(listing(layer_), std::vector<std::string>{});
  // The link is gone from the layer, but the package it pointed to has kept both its files.
  EXPECT_EQ(listing(root_ / "outside/pkg"), (std::vector<std::string>{"manifest.json", "static.png"}));
  EXPECT_EQ(listing(root_ / "outside/pack"), (std::vector<std::string>{"a", "b", "broken", "pack.json"}));
  EXPECT_EQ(read_file(root_ / "outside/keep/file"), "keep");
}

TEST(MicroWriteFiles, DeleteRemovesTreesAndLinksNeverTheirTargets) {
  // These tests call the file functions directly and need no home or working directory, so each
  // makes a root of its own from a fixed word and the process id.
  const fs::path root = fs::temp_directory_path() / ("vorn_micro_delete_" + std::to_string(::getpid()));
  fs::remove_all(root);
  write_file(root / "target/file", "keep");
  write_file(root / "tree/a/b/c", "x");
  // Links to a folder and to a file inside the tree, and below a link that is itself the path to
  // delete. A deletion that followed any of them would empty the target folder.
  fs::create_directory_symlink(root / "target", root / "tree/a/link");
  fs::create_symlink(root / "target/file", root / "tree/file-link");
  fs::create_directory_symlink(root / "target", root / "dir-link");

  EXPECT_TRUE(delete_path((root / "tree").string()).ok());
  EXPECT_TRUE(delete_path((root / "dir-link").string()).ok());
  // The tree and the outer link are gone, and the target folder is all that remains.
  EXPECT_EQ(listing(root), std::vector<std::string>{"target"});
  EXPECT_EQ(read_file(root / "target/file"), "keep");

  const Outcome missing = delete_path((root / "gone").string());
  ASSERT_FALSE(missing.ok());
  // A path that does not exist is reported as a failure of the input class with the system's
  // reason, not passed over as already deleted.
  EXPECT_EQ(missing.error().cls, ExitClass::Input);
  EXPECT_EQ(missing.error().message, "cannot remove " + (root / "gone").string() + ": No such file or directory (os error 2)");
  fs::remove_all(root);
}

// A pack folder being removed by a process that is killed halfway: its name
// holds the whole pack or nothing, and nothing else in the layer is touched.
TEST(MicroWriteFiles, ARemovalKilledHalfwayLeavesTheWholeFolderOrNothing) {
  const fs::path root = fs::temp_directory_path() / ("vorn_micro_killed_" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path entry = root / "layer/team.icons";
  pack_dir(entry);
  // So many files make the deletion last long enough for the parent to look at the folder, and
  // kill the child, while it is still at work.
  constexpr int FILES = 10000;
  for (int i = 0; i < FILES; ++i) write_file(entry / "many" / std::to_string(i), "x");
  write_file(root / "layer/kept", "kept");
  // Tells whether everything the pack started with is still there. The folder may change while it
  // is being read, so iteration errors end the count instead of throwing, and a short count reads
  // as not whole. Files in other parts of the pack are checked too, because the deletion may begin
  // with any of them.
  const auto whole = [&] {
    std::size_t files = 0;
    std::error_code error;
    for (auto it = fs::directory_iterator(entry / "many", error); !error && it != fs::directory_iterator(); it.increment(error))
      ++files;
    return files == FILES && fs::exists(entry / "pack.json") && fs::exists(entry / "a/manifest.json") &&
           fs::exists(entry / "b/static.png") && fs::exists(entry / "broken/manifest.json");
  };
  ASSERT_TRUE(whole());

  // A separate process is needed because SIGKILL cannot be caught: no cleanup code of the removal
  // gets to run. The child ends with _exit, so it does not run the test program's own exit steps.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)delete_path(entry.string());
    ::_exit(0);
  }
  // Killed at the first change seen from outside.
  bool finished = false;
  // Polls without a pause until the entry has vanished or lost a file. If the child ends while the
  // folder still looks whole, the loop stops as well and does not spin for ever.
  while (fs::exists(entry) && whole()) {
    // A child collected here must not be signalled or waited for again, as its process id is free
    // for reuse; the finished flag remembers that.
    if (::waitpid(child, nullptr, WNOHANG) == child) {
      finished = true;
      break;
    }
  }
  if (!finished) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  // Checked after the child has been collected, when nothing changes the folder any more.
  EXPECT_TRUE(!fs::exists(entry) || whole());
  std::vector<std::string> shown;
  // Names starting with a dot are left out, because a killed process cannot tidy up its own hidden
  // leftovers. What must hold is that the visible entries are intact.
  for (const std::string& name : listing(root / "layer"))
    if (!name.starts_with(".")) shown.push_back(name);
  EXPECT_EQ(shown, std::vector<std::string>{"kept"});
  EXPECT_EQ(read_file(root / "layer/kept"), "kept");
  fs::remove_all(root);
}

// ---- copying ----

TEST(MicroWriteFiles, CopySkipsLinksAndSpecialFilesAndKeepsModes) {
  const fs::path root = fs::temp_directory_path() / ("vorn_micro_copy_" + std::to_string(::getpid()));
  fs::remove_all(root);
  write_file(root / "src/run.sh", "#!/bin/sh\n");
  // Mode 0750 differs from what a newly created file gets by default, so finding it on the copy
  // shows that the mode was carried over.
  fs::permissions(root / "src/run.sh", fs::perms(0750));
  write_file(root / "src/sub/deep/file", "deep");
  write_file(root / "outside/secret", "secret");
  fs::create_symlink(root / "outside/secret", root / "src/link");
  fs::create_directory_symlink(root / "outside", root / "src/sub/out");
  // Opening a pipe for reading waits for a writer, and there is none here, so a copy that treated
  // it as a file would hang.
  ASSERT_EQ(::mkfifo((root / "src/pipe").c_str(), 0644), 0);

  ASSERT_TRUE(copy_into((root / "src").string(), (root / "made/copy").string()).ok());
  // The link and the pipe are left out without an error, and the parent folder made, which did not
  // exist, was created on the way.
  EXPECT_EQ(listing(root / "made/copy"), (std::vector<std::string>{"run.sh", "sub"}));
  EXPECT_EQ(listing(root / "made/copy/sub"), std::vector<std::string>{"deep"});
  EXPECT_EQ(read_file(root / "made/copy/sub/deep/file"), "deep");
  EXPECT_EQ(fs::status(root / "made/copy/run.sh").permissions() & fs::perms::all, fs::perms(0750));

  // A folder copied into itself does not copy its own copy.
  fs::remove(root / "src/pipe");
  // The destination lies inside the source. The copy therefore contains the folder inner, which
  // exists by then, but not the copy inside it; without that exception the walk would keep finding
  // what it has just written.
  ASSERT_TRUE(copy_into((root / "src").string(), (root / "src/inner/copy").string()).ok());
  EXPECT_EQ(listing(root / "src/inner/copy"), (std::vector<std::string>{"inner", "run.sh", "sub"}));
  EXPECT_EQ(listing(root / "src/inner/copy/inner"), std::vector<std::string>{});

  // One file, into missing parents.
  ASSERT_TRUE(copy_into((root / "src/sub/deep/file").string(), (root / "one/two/file").string()).ok());
  EXPECT_EQ(read_file(root / "one/two/file"), "deep");
  // A missing source is reported with the path first and the system's reason after it.
  const Outcome missing = copy_into((root / "nothing").string(), (root / "x").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().cls, ExitClass::Input);
  EXPECT_EQ(missing.error().message, (root / "nothing").string() + ": No such file or directory (os error 2)");
  fs::remove_all(root);
}

// A copy that fails halfway: the process may write no file larger than
// 64 KiB (RLIMIT_FSIZE; SIGXFSZ ignored, so write() fails with EFBIG), and
// the source holds one larger than that. Root is not exempt from the limit.
class FileSizeLimit {
 public:
  // The limit and the signal setting apply to the whole process, so an object of this class should
  // live just as long as the one run under test. Files larger than the limit have to be written
  // before it is made.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Ignored before the limit is lowered, because the default action of this signal would end the
    // test program at the first write that is too large.
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit is changed. The hard limit stays as it was, so the destructor can raise
    // the soft one again without privileges.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Undone in reverse: the limit is lifted while the signal is still ignored, so there is no
  // moment with a low limit and the deadly default action.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  sighandler_t previous_;
};

TEST_F(MicroWrite, FailedCopyLeavesTheLayerUnchangedAndARetryWorks) {
  pack_dir(work_ / "icons");
  // 256 KiB is four times the limit set below, so the copy gets part of this file written and then
  // fails.
  write_file(work_ / "icons/a/padding.bin", Bytes(256 * 1024, 7));
  package(work_ / "pkg", "team/logo");
  write_file(work_ / "pkg/padding.bin", Bytes(256 * 1024, 7));
  // What the layer held before.
  package(layer_ / "team.kept", "team/kept");

  const struct {
    Words words;
    std::string failed;  // the file the copy stopped at, named at its destination
  } cases[] = {{{"install", "icons"}, layer("team.icons") + "/a/padding.bin"},
               {{"add", "pkg"}, layer("team.logo") + "/padding.bin"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.front());
    // Read anew for each row, since the successful retry of the first row adds a pack to the
    // layer.
    const std::vector<std::string> before = listing(layer_);
    testing::RunResult r;
    {
      // The inner block ends before the checks and the retry, which restores the old limit in time
      // for the second run to succeed.
      FileSizeLimit limit(64 * 1024);
      r = micro(c.words);
    }
    EXPECT_EQ(r.status, 3);
    // The message names the file at its final place in the layer, although the entry does not
    // appear there after the failure.
    EXPECT_EQ(r.err, "vorn: " + c.failed + ": File too large (os error 27)\n");
    // The listing includes hidden names, so a half-filled staging folder left behind would be
    // noticed as well.
    EXPECT_EQ(listing(layer_), before);
    r = micro(c.words);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(listing(layer_), (std::vector<std::string>{"team.icons", "team.kept", "team.logo"}));
}

// A copy that does not load is removed again: the package's image is a link
// to another file inside it, which the reader follows and the copy skips.
TEST_F(MicroWrite, CopyThatDoesNotLoadIsRemoved) {
  write_file(work_ / "pkg/manifest.json",
             R"({"schema_version": 1, "name": "team/logo", "alt": "x", "static": "static.png"})");
  write_file(work_ / "pkg/images/real.png", png());
  // The target is relative and is resolved from the folder of the link, so it points to the
  // picture inside the same package.
  fs::create_symlink("images/real.png", work_ / "pkg/static.png");
  // The source loads by itself. The failure that follows can thus come only from the copy, which
  // lacks the image.
  ASSERT_TRUE(vorn_micro::package::load_package((work_ / "pkg").string(), vorn_micro::Layer::User, {}).ok());
  testing::RunResult r = micro({"add", "pkg"});
  EXPECT_EQ(r.status, 4) << r.err;
  // The path is the one in the layer, which shows that the copy was loaded and checked, not the
  // source once more.
  EXPECT_EQ(r.err, "vorn: " + layer("team.logo") + "/static.png: No such file or directory (os error 2)\n");
  EXPECT_EQ(listing(layer_), std::vector<std::string>{});
}

// ---- Ctrl+C ----

// A check that asks to stop at its `stop_at`-th question.
struct CountedStop {
  // The number of questions so far, and the number at which the answer becomes yes, counted from
  // one: a stop_at of 1 stops at the first question.
  int asked = 0;
  int stop_at = 0;
  // Static with an untyped pointer, since the interrupt scope is given a plain function and a
  // pointer to its state.
  static bool check(void* self) {
    auto* counted = static_cast<CountedStop*>(self);
    // With "greater or equal" the answer stays yes after the chosen question, as a real request to
    // stop would.
    return ++counted->asked >= counted->stop_at;
  }
};

TEST(MicroWriteFiles, CtrlCStopsAPlacementBeforeItsMoveAndLeavesNothing) {
  const fs::path root = fs::temp_directory_path() / ("vorn_micro_place_" + std::to_string(::getpid()));
  fs::remove_all(root);
  pack_dir(root / "src");
  // Three chunks of one file, so that a stop also falls inside a file.
  write_file(root / "src/a/padding.bin", Bytes(3 * 65536 + 10, 7));
  write_file(root / "layer/kept", "kept");
  const std::string destination = (root / "layer/team.icons").string();
  // Accepts every copy, so that an interruption is the only thing that can end a placement early.
  const auto accept = [](const std::string&) -> Outcome { return vorn::Unit{}; };
  // The failure handed to place for a destination that is taken. The destination is cleared
  // between rounds, so this one is not expected to appear.
  const Failure taken{ExitClass::Usage, "taken"};

  int questions = 0;
  {
    // A threshold far beyond the number of questions asked turns the first round into a plain
    // count: the placement completes and asked holds how often it checked.
    CountedStop never{0, 1 << 30};
    vorn::interrupt::Scope scope(&CountedStop::check, &never);
    ASSERT_TRUE(place((root / "src").string(), (root / "layer").string(), "team.icons", destination, accept, taken).ok());
    questions = never.asked;
  }
  // More than five questions make the first, the middle and the last one different points in the
  // work.
  ASSERT_GT(questions, 5);
  // The counting round really placed the pack, so it is removed to give the interrupted rounds a
  // free destination.
  fs::remove_all(destination);
  // The first question, one inside the padding file, and the last one, just before the move.
  for (const int stop_at : {1, questions / 2, questions}) {
    SCOPED_TRACE(stop_at);
    // A new counter each round starts at zero again. As the source is unchanged, the questions
    // come at the same points as in the counted run.
    CountedStop stop{0, stop_at};
    vorn::interrupt::Scope scope(&CountedStop::check, &stop);
    EXPECT_THROW((void)place((root / "src").string(), (root / "layer").string(), "team.icons", destination, accept, taken),
                 vorn::interrupt::Interrupted);
    // Even a stop at the last question leaves neither the destination nor a hidden staging folder.
    EXPECT_EQ(listing(root / "layer"), std::vector<std::string>{"kept"});
  }
  fs::remove_all(root);
}

TEST_F(MicroWrite, CtrlCDuringAnInstallOrAddEndsItWithTheLayerAsItWas) {
  pack_dir(work_ / "icons");
  package(work_ / "pkg", "team/logo");
  // Thousands of small files make the copy last long enough for the other thread to see it under
  // way.
  for (const char* folder : {"icons/a/many", "pkg/many"})
    for (int i = 0; i < 3000; ++i) write_file(work_ / folder / std::to_string(i), "x");
  package(layer_ / "team.kept", "team/kept");

  for (const Words& words : {Words{"install", "icons"}, Words{"add", "pkg"}}) {
    SCOPED_TRACE(words.front());
    // Ctrl+C once the copy has started: its staging folder is in the layer.
    std::atomic<bool> ran{false};
    // Watches the layer for the staging folder and then delivers the interruption while the
    // command runs on the main thread. It ends on one of three events: the folder was seen, the
    // command finished first, or 20 seconds passed, so a copy that never starts cannot hang the
    // test.
    std::thread presser([&] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!ran && std::chrono::steady_clock::now() < until) {
        for (const std::string& name : listing(layer_))
          if (name.starts_with(".vorn-staging-")) {
            interrupt::deliver();
            return;
          }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    testing::RunResult r = micro(words);
    // Set before the join, so a thread that missed the staging folder stops looking at once. The
    // join must come before the end of the round because the thread refers to ran, which lives in
    // this scope.
    ran = true;
    presser.join();
    // The usual status for a process stopped by Ctrl+C: 128 plus 2, the number of SIGINT.
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_EQ(r.err, "vorn: interrupted\n");
    EXPECT_EQ(r.out, "");
    // The listing shows hidden names, so the staging folder that triggered the interruption must
    // be gone too.
    EXPECT_EQ(listing(layer_), std::vector<std::string>{"team.kept"});
  }
  // Nothing was left to block a second try.
  EXPECT_EQ(micro({"install", "icons"}).status, 0);
  // These runs use the same sources without an interruption, so a request to stop that outlived
  // its run would show here.
  EXPECT_EQ(micro({"add", "pkg"}).status, 0);
  EXPECT_EQ(listing(layer_), (std::vector<std::string>{"team.icons", "team.kept", "team.logo"}));
}

TEST(MicroWriteFiles, InstalledListsPacksInPathOrder) {
  const fs::path root = fs::temp_directory_path() / ("vorn_micro_installed_" + std::to_string(::getpid()));
  fs::remove_all(root);
  // The pack that sorts last is made first, so an answer in order of creation would fail the test.
  pack_dir(root / "b-pack", "team/b");
  pack_dir(root / "a-pack", "team/a");
  package(root / "single", "team/single");
  // A file that is no archive, next to a single package: both are passed over without an error,
  // and just the two packs are returned.
  write_file(root / "junk.zip", "not a zip");
  const auto packs = installed(vorn_micro::Layer::User, root.string());
  // An ASSERT, because the lines below index into the result.
  ASSERT_EQ(packs.size(), 2u);
  EXPECT_EQ(packs[0].first, (root / "a-pack").string());
  EXPECT_EQ(packs[0].second.name, "team/a");
  EXPECT_EQ(packs[1].second.name, "team/b");
  // A layer folder that does not exist counts as one without packs.
  EXPECT_TRUE(installed(vorn_micro::Layer::User, (root / "missing").string()).empty());
  fs::remove_all(root);
}

}  // namespace micro_write_test
}  // namespace vorn_cli::micro
