// Files read in pieces: the text equals reading the whole file, a CSV table
// streamed from a file equals the table of the whole text, and a file that
// changes between readings is caught.
#include "vorn_cli/text_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "vorn/console.h"
#include "vorn_cli/csv.h"
#include "vorn_cli/resource.h"
#include "vorn_ext/sanitize.h"

namespace vorn_cli {
namespace text_source_test {

std::string temp_file(const std::string& content, const std::string& suffix = ".csv") {
  static int counter = 0;
  const std::string path = "/tmp/vorn_pieces_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + suffix;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// The text a run makes of the whole file: read, then sanitised when asked.
std::string whole_text(const std::string& path, bool sanitize) {
  vorn::Result<std::string, std::string> read = read_resource_limited(path, std::nullopt);
  EXPECT_TRUE(read) << path;
  std::string text = read ? std::move(read).value() : std::string();
  return sanitize ? vorn_ext::sanitize::sanitize_terminal_controls(text) : text;
}

std::string replayed(const TextSource& source) {
  std::string out;
  EXPECT_EQ(source.replay([&](std::string_view piece) {
    out.append(piece);
    return true;
  }), std::nullopt);
  return out;
}

// Byte strings whose every cut matters: characters of two to four bytes,
// malformed and truncated sequences, byte-order marks, CR LF, lone and
// doubled CR, controls (C0, DEL, C1) and UTF-16 look-alikes that are not.
const std::vector<std::string> TEXTS = {
    "",
    "a",
    "\xEF\xBB\xBF",
    "\xEF\xBB",
    "\xEF\xBB\xBF\xEF\xBB\xBFh1,h2\nx,1\n",
    "name,note,n\nann,\"line one\nline two\",1\nbob,\"say \"\"hi\"\"\",22\n",
    "a,b\r\n1,2\r\n\"x\r\ny\",3\r\n",
    "a,b\r1,2\r\r3,4\r",
    "\r\r\n\r",
    "name,v\ncaf\xC3\xA9,1\nbad\xE2\x82,2\n\xF0\x9F\x98\x80x,3\n\xE0\x80\xAF,4\n\x80\xBF,5\n\xC3",
    "name,v\n\x1b[31mred\x1b[0m,1\nbell\x07,2\nc1\xC2\x85,3\n\x7f,4\n\xF4\x90\x80\x80,5\n",
    std::string("\xFF\xFE\x00\x00utf32,x\n", 12),
    "\xEF\xBB\xBFid;score\r\n1;2.5\r\n2;-3\r\n3;\r\n",
};

TEST(FileText, PiecesOfAnySizeGiveTheWholeFileText) {
  for (const std::string& bytes : TEXTS) {
    const std::string path = temp_file(bytes, ".txt");
    for (bool sanitize : {false, true}) {
      const std::string expected = whole_text(path, sanitize);
      // Every single cut, then pieces of a few sizes.
      for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        FileTextDecoder decoder(sanitize);
        std::string got;
        decoder.feed(std::string_view(bytes).substr(0, cut), got);
        decoder.feed(std::string_view(bytes).substr(cut), got);
        decoder.finish(got);
        EXPECT_EQ(got, expected) << ::testing::PrintToString(bytes) << " cut at " << cut;
      }
      for (std::size_t size : {1, 2, 3, 5, 65536}) {
        std::shared_ptr<FileSource> source = FileSource::open(path, sanitize, size);
        ASSERT_TRUE(source) << path;
        EXPECT_EQ(replayed(*source), expected) << ::testing::PrintToString(bytes) << " in pieces of " << size;
        EXPECT_EQ(replayed(*source), expected) << "read again";
      }
    }
    ::unlink(path.c_str());
  }
}

TEST(FileText, OnlyRegularFilesWithoutUtf16MarksAreOpened) {
  EXPECT_FALSE(FileSource::open("/tmp", false));
  EXPECT_FALSE(FileSource::open("/nonexistent/x.csv", false));
  EXPECT_FALSE(FileSource::open(std::string("/tmp\0x", 6), false));
  for (const std::string bytes : {"\xFF\xFE" "a\0", "\xFE\xFF"}) {
    const std::string path = temp_file(bytes);
    EXPECT_FALSE(FileSource::open(path, false)) << ::testing::PrintToString(bytes);
    ::unlink(path.c_str());
  }
}

// The end of a file read on its own starts at a line start and is decoded
// as the whole file's text is there.
TEST(FileText, LastLinesStartAtALineStart) {
  const std::string path = temp_file("first\nsecond\r\nthird\r\xFF\x1b");
  auto source = FileSource::open(path, true);
  ASSERT_TRUE(source);
  struct Case {
    std::size_t bytes;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {12, std::string("third\n\uFFFD\u241B")},  // from "nd" and the CR LF before "third"
      {4, std::string("\uFFFD\u241B")},           // after the lone CR
      {2, std::nullopt},                          // no line end to start after
      {22, std::nullopt},                         // the whole file
  };
  for (const Case& c : cases) EXPECT_EQ(source->last_lines(c.bytes), c.expected) << c.bytes;
  EXPECT_EQ(replayed(*source), whole_text(path, true));
  ::unlink(path.c_str());
}

TEST(FileText, AChangedFileIsCaught) {
  const std::string original = "a,b\n1,2\n3,4\n";
  struct Change {
    const char* what;
    std::string content;
  };
  for (const Change& change : {Change{"grown", original + "5,6\n"}, Change{"shrunk", "a,b\n"},
                               Change{"same size", "a,b\n9,9\n9,9\n"}}) {
    const std::string path = temp_file(original);
    std::shared_ptr<FileSource> source = FileSource::open(path, true, 4);
    ASSERT_TRUE(source);
    EXPECT_EQ(replayed(*source), original);
    std::ofstream(path, std::ios::binary | std::ios::in) << change.content;
    if (change.content.size() < original.size()) {
      ASSERT_EQ(::truncate(path.c_str(), 4), 0);
    }
    std::string seen;
    EXPECT_EQ(source->replay([&](std::string_view piece) {
      seen.append(piece);
      return true;
    }), std::string(TEXT_CHANGED)) << change.what;
    EXPECT_TRUE(source->changed()) << change.what;
    // What was handed on is the file as first read.
    EXPECT_EQ(original.substr(0, seen.size()), seen) << change.what;
    ::unlink(path.c_str());
  }
}

// ---- CSV tables streamed from files ----

vorn::Console console_of(std::size_t width) {
  vorn::ConsoleBuilder builder;
  builder.width = width;
  builder.is_terminal = true;
  builder.color_system = std::optional<vorn::ColorSystem>(vorn::ColorSystem::Truecolor);
  return builder.build();
}

std::string drawn(const CsvTable& table, std::size_t width) {
  const vorn::Console console = console_of(width);
  return console.segments_to_string(table.vorn_render(console, console.options()));
}

std::string many_rows(int count) {
  std::string text = "name,note,n\r\n";
  for (int i = 0; i < count; ++i)
    text += "row" + std::to_string(i) + ",\"" + std::string(static_cast<std::size_t>(i % 37), 'w') +
            (i % 5 == 0 ? "\r\n" : " ") + "more\xC3\xA9 words\"," + std::to_string(i) + (i % 9 == 0 ? "\n\n" : "\n");
  return text;
}

TEST(StreamedCsv, EqualsTheTableOfTheWholeText) {
  struct Fixture {
    std::string bytes;
    std::string suffix = ".csv";
  };
  std::vector<Fixture> fixtures;
  for (const std::string& t : TEXTS) fixtures.push_back({t});
  fixtures.push_back({"no delimiter here\nx\n", ".tsv"});
  fixtures.push_back({"no delimiter here\n", ".txt"});
  fixtures.push_back({"1,2\n3,4\n\n", ".txt"});
  fixtures.push_back({"h,n\na,1\n\nb,2\n\n\nc,3\n1,2,3,4\n"});
  const std::vector<CsvWindow> windows = {{}, {2, std::nullopt}, {std::nullopt, 2}, {1000, std::nullopt},
                                          {std::nullopt, 1000}, {1, 1}};
  for (const Fixture& f : fixtures) {
    const std::string path = temp_file(f.bytes, f.suffix);
    const std::optional<char32_t> fallback = csv_fallback_delimiter(path);
    for (bool sanitize : {false, true}) {
      const std::string text = whole_text(path, sanitize);
      for (const CsvWindow& window : windows) {
        const auto whole = build_csv_table(text, fallback, std::string("T"), std::string("C"), window);
        for (std::size_t size : {1, 3, 65536}) {
          auto streamed = build_csv_table(FileSource::open(path, sanitize, size), fallback, std::string("T"),
                                          std::string("C"), window);
          ASSERT_TRUE(streamed) << streamed.error();
          const std::string what = ::testing::PrintToString(f.bytes) + " in pieces of " + std::to_string(size);
          ASSERT_EQ(static_cast<bool>(*streamed), static_cast<bool>(whole)) << what;
          if (!whole) continue;
          const CsvTable& table = **streamed;
          EXPECT_EQ(table.row_count(), whole->row_count()) << what;
          EXPECT_EQ(table.rows(), whole->rows()) << what;
          for (std::size_t width : {80, 14}) EXPECT_EQ(drawn(table, width), drawn(*whole, width)) << what;
          EXPECT_FALSE(table.read_error());
        }
      }
    }
    ::unlink(path.c_str());
  }
}

// The engine table of all the rows at once.
vorn::Table engine_table(const CsvTable& table) {
  vorn::Table whole = table.layout();
  for (const CsvRow& row : table.rows()) {
    std::vector<vorn::Cell> cells;
    for (std::string_view f : row) cells.emplace_back(vorn::Text(f));
    whole.push_row(std::move(cells));
  }
  return whole;
}

// Past a block of rows, with quoted line ends and CR LF cut by every piece
// size: the streamed table draws as the whole text's, and as the engine table
// of all its rows.
TEST(StreamedCsv, ManyRowsInBlocks) {
  const std::string path = temp_file(many_rows(1200));
  const std::string text = whole_text(path, true);
  // Blocks of 512 rows: windows that end a block exactly, one just past.
  for (const CsvWindow& window :
       {CsvWindow{}, CsvWindow{std::nullopt, 1024}, CsvWindow{513, std::nullopt}, CsvWindow{512, std::nullopt}}) {
    const auto whole = build_csv_table(text, U',', std::string("T"), std::string("C"), window);
    ASSERT_TRUE(whole);
    const vorn::Console console = console_of(60);
    const std::string expected = console.segments_to_string(engine_table(*whole).vorn_render(console, console.options()));
    EXPECT_EQ(drawn(*whole, 60), expected);
    for (std::size_t size : {7, 4096}) {
      auto streamed = build_csv_table(FileSource::open(path, true, size), U',', std::string("T"), std::string("C"), window);
      ASSERT_TRUE(streamed && *streamed);
      EXPECT_EQ(drawn(**streamed, 60), expected) << size;
    }
  }
  ::unlink(path.c_str());
}

// A file that changes while its table is drawn: the table closes with the
// rows read as they first were, and says why it ended early.
TEST(StreamedCsv, AFileChangedWhileDrawnEndsTheTable) {
  const std::string path = temp_file(many_rows(1200));
  auto built = build_csv_table(FileSource::open(path, true, 4096), U',', std::nullopt, std::nullopt, {});
  ASSERT_TRUE(built && *built);
  const CsvTable& table = **built;
  const vorn::Console console = console_of(60);
  const std::size_t full = vorn::Segment::split_lines(table.vorn_render(console, console.options())).size();
  std::size_t lines = 0;
  std::string last;
  auto drawn_lines = table.try_for_each_line(
      console, console.options(), [&](vorn::Line&& line) -> vorn::Result<vorn::Unit, vorn::LineCallbackError> {
        // The first block is out: the file is cut short under the table.
        if (lines++ == 0) {
          EXPECT_EQ(::truncate(path.c_str(), 30000), 0);
        }
        last = console.segments_to_string(line);
        return vorn::Unit{};
      });
  EXPECT_TRUE(drawn_lines);
  EXPECT_EQ(table.read_error(), std::string(TEXT_CHANGED));
  EXPECT_GT(lines, 512u);
  EXPECT_LT(lines, full);
  // The bottom border closes it.
  EXPECT_NE(last.find("\xe2\x94\x94"), std::string::npos) << last;
  ::unlink(path.c_str());
}

}  // namespace text_source_test
}  // namespace vorn_cli
