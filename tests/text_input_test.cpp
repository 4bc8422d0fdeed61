/*
 * Stores bytes in scratch files, pipes and a process's own memory, opens them as a TextInput and
 * compares what each way of reading gives back. Small helpers read in a loop until the text fails
 * and record each piece or line with the state left behind, so a test is mostly a table of bytes
 * and expected results. The same text is read copied, in place and by whole lines, which must
 * agree on content and positions. Around that stand tests of rewinding, sharing, read errors,
 * closing and telling whether a path still names the file that was opened.
 */
#include "index/text_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "test_files.h"

namespace locatrix {
namespace {

using testing::ScratchDir;
using testing::write_file;

struct Piece {
  std::string text;  // the piece as a string
  TextState state;   // the state after reading it
  // Lets EXPECT_EQ compare whole vectors of pieces, so a missing or extra piece fails a case just
  // as wrong text does.
  bool operator==(const Piece&) const = default;
};

// Used by GoogleTest to print a piece when a comparison fails; it has to be in the namespace of
// Piece to be found. The size is printed because long runs of one letter are hard to tell apart by
// eye.
std::ostream& operator<<(std::ostream& out, const Piece& piece) {
  // Indexed by the number of the state, so the names must keep the order of TextState.
  const char* names[] = {"good", "at_end", "failed"};
  return out << "{\"" << piece.text << "\" (" << piece.text.size() << "), "
             << names[static_cast<int>(piece.state)] << "}";
}

// Every piece up to and including the one that fails the text.
std::vector<Piece> read_all(TextInput& text) {
  std::vector<Piece> pieces;
  char buffer[LINE_BUFFER_SIZE];
  // The limit ends the test with a wrong result, not an endless loop, should a text never reach
  // the failed state.
  while (pieces.size() < 10000) {
    // Filled with a byte that is not zero, so that a piece stored without its closing zero byte
    // shows up in the strlen check below.
    std::memset(buffer, 'x', sizeof buffer);
    const std::size_t length = read_piece(text, buffer);
    EXPECT_EQ(length, std::strlen(buffer));
    // The failing piece is recorded before the loop ends, which is why each expected list closes
    // with an empty piece marked FAILED.
    pieces.push_back({std::string(buffer, length), text.state});
    if (is_failed(text)) break;
  }
  return pieces;
}

std::vector<Piece> pieces_of(const std::string& bytes) {
  ScratchDir dir;
  write_file(dir.file("text"), bytes);
  TextInput text = open_text(dir.file("text").c_str());
  // Holds for an empty file too: opening does not look for the end, and only the first read fails
  // the text.
  EXPECT_EQ(text.state, TextState::good);
  return read_all(text);
}

// These three lengths lie around the limit of one piece: 253 fits with its line feed, 254 fills
// the piece and leaves the line feed for the next, 255 spills one character.
const std::string A253(253, 'a');
const std::string A254(254, 'a');
const std::string A255(255, 'a');

constexpr TextState GOOD = TextState::good;
constexpr TextState AT_END = TextState::at_end;
constexpr TextState FAILED = TextState::failed;

struct ReadCase {
  const char* name;
  std::string bytes;
  std::vector<Piece> expected;
};

// A piece is GOOD when it ended at a line feed or at the limit, AT_END when the text ran out after
// it had stored something, and FAILED when nothing was left. A lone zero byte at the end counts as
// stored and gives an empty AT_END piece, while CRs do not count and give FAILED. 254 characters
// without a line feed are still GOOD, because the piece is full before the end is seen.
TEST(ReadPiece, TableOfTexts) {
  // Literals are split after \x1A so that the letters behind it are not read as further hex
  // digits. Strings with a zero byte are given their length, 9 for "ab\0cd\nef\n", as they would
  // otherwise end at that byte.
  const ReadCase cases[] = {
      {"empty file", "", {{"", FAILED}}},
      {"only a line feed", "\n", {{"", GOOD}, {"", FAILED}}},
      {"blank line kept as is", "  \t\n", {{"  \t", GOOD}, {"", FAILED}}},
      {"last line without line feed", "a\nb", {{"a", GOOD}, {"b", AT_END}, {"", FAILED}}},
      {"last line with line feed", "a\nb\n", {{"a", GOOD}, {"b", GOOD}, {"", FAILED}}},
      {"CR LF line ends", "a\r\nb\r\n", {{"a", GOOD}, {"b", GOOD}, {"", FAILED}}},
      {"CR inside a line vanishes", "ab\rc\n", {{"abc", GOOD}, {"", FAILED}}},
      {"last byte a CR", "a\r", {{"a", AT_END}, {"", FAILED}}},
      {"only CRs", "\r\r", {{"", FAILED}}},
      {"bare CR line ends make one line", "a\rb\rc", {{"abc", AT_END}, {"", FAILED}}},
      {"Ctrl-Z first",
       "\x1A"
       "abc\n",
       {{"", FAILED}}},
      {"Ctrl-Z ends the text",
       "a\nb\x1A"
       "c\nd\n",
       {{"a", GOOD}, {"b", AT_END}, {"", FAILED}}},
      {"Ctrl-Z after a line feed",
       "a\n\x1A"
       "b",
       {{"a", GOOD}, {"", FAILED}}},
      {"zero byte ends the string, not the line",
       std::string("ab\0cd\nef\n", 9),
       {{"ab", GOOD}, {"ef", GOOD}, {"", FAILED}}},
      {"zero byte alone at the end",
       std::string("a\n\0", 3),
       {{"a", GOOD}, {"", AT_END}, {"", FAILED}}},
      {"high bytes are characters", "\x80\xFF\xE9\n", {{"\x80\xFF\xE9", GOOD}, {"", FAILED}}},
      {"253 characters and line feed", A253 + "\n", {{A253, GOOD}, {"", FAILED}}},
      {"254 characters and line feed", A254 + "\n", {{A254, GOOD}, {"", GOOD}, {"", FAILED}}},
      {"255 characters and line feed", A255 + "\n", {{A254, GOOD}, {"a", GOOD}, {"", FAILED}}},
      {"254 characters, no line feed", A254, {{A254, GOOD}, {"", FAILED}}},
      {"255 characters, no line feed", A255, {{A254, GOOD}, {"a", AT_END}, {"", FAILED}}},
      {"254 characters and CR LF", A254 + "\r\n", {{A254, GOOD}, {"", GOOD}, {"", FAILED}}},
      {"CRs do not count towards the limit",
       std::string(100, '\r') + A254 + "\n",
       {{A254, GOOD}, {"", GOOD}, {"", FAILED}}},
      {"300 characters",
       std::string(300, 'b') + "\nc\n",
       {{std::string(254, 'b'), GOOD}, {std::string(46, 'b'), GOOD}, {"c", GOOD}, {"", FAILED}}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pieces_of(c.bytes), c.expected);
  }
}

TEST(ReadPiece, LinesAcrossReadBlocks) {
  // Line ends, CRs and the piece limit falling on and around block borders.
  std::string bytes;
  std::vector<Piece> expected;
  // Line lengths run from 0 to 299 and begin again, so over three blocks the borders fall at
  // changing places in the lines.
  for (std::size_t i = 0; bytes.size() < 3 * READ_BLOCK_SIZE; ++i) {
    const std::string line(i % 300, static_cast<char>('a' + i % 26));
    bytes += line + (i % 3 == 0 ? "\r\n" : "\n");
    // The test for at == 0 gives an empty line its one piece. A line of 299 characters gives two,
    // of 254 and 45.
    for (std::size_t at = 0; at < line.size() || at == 0; at += PIECE_MAX) {
      expected.push_back({line.substr(at, PIECE_MAX), GOOD});
    }
    // A line that fills its piece exactly leaves only the line feed, which is then read as an
    // empty piece of its own. An empty line is excluded, since the loop has already added its
    // piece.
    if (!line.empty() && line.size() % PIECE_MAX == 0) expected.push_back({"", GOOD});
  }
  expected.push_back({"", FAILED});
  EXPECT_EQ(pieces_of(bytes), expected);
}

// A piece with every byte stored, and the state after it.
struct StoredPiece {
  std::string text;    // up to its first zero byte
  std::string stored;  // every byte stored
  TextState state;
  bool operator==(const StoredPiece&) const = default;
};

// Every piece of `bytes` up to the one that fails the text, by
// read_piece_bytes alone or, with `in_place`, by take_piece_in_block where
// it takes one; `taken` counts those.
std::vector<StoredPiece> stored_pieces_of(const std::string& bytes, bool in_place,
                                          std::size_t* taken = nullptr) {
  ScratchDir dir;
  write_file(dir.file("text"), bytes);
  TextInput text = open_text(dir.file("text").c_str());
  std::vector<StoredPiece> pieces;
  char buffer[LINE_BUFFER_SIZE];
  while (pieces.size() < 100000) {
    PieceView view;
    // When the piece cannot be taken in the block, the read by copying must go on from the same
    // position; a position moved by the refused attempt would lose bytes here.
    if (in_place && take_piece_in_block(text, view)) {
      if (taken != nullptr) ++*taken;
      // The end of the text is never found in place: a piece taken this way ended at its line feed
      // or its limit, so the state stays good.
      EXPECT_EQ(text.state, GOOD);
    } else {
      std::memset(buffer, 'x', sizeof buffer);
      view.length = read_piece_bytes(text, buffer);
      view.bytes = reinterpret_cast<const unsigned char*>(buffer);
    }
    const char* at = reinterpret_cast<const char*>(view.bytes);
    // Both strings are copied out at once, because the view points into the read block or into
    // buffer, and the next read may overwrite either.
    pieces.push_back(
        {std::string(at, view.length.text), std::string(at, view.length.stored), text.state});
    if (is_failed(text)) break;
  }
  return pieces;
}

// Reading by copying serves as the reference for reading in place. The texts put CRs, zero bytes
// and line feeds on and just beside the piece limit, and the last one carries them over block
// borders, where the reader has to change from one way to the other.
TEST(TakePieceInBlock, SamePiecesAsReadPieceBytes) {
  std::string across_blocks;
  for (std::size_t i = 0; across_blocks.size() < 3 * READ_BLOCK_SIZE; ++i) {
    across_blocks += std::string(i % 300, static_cast<char>('a' + i % 26));
    if (i % 7 == 0) across_blocks += '\r';
    // The length keeps the zero byte in the string; without it nothing would be added. The z after
    // it makes the stored bytes longer than the text.
    if (i % 11 == 0) across_blocks += std::string("\0z", 2);
    if (i % 13 == 0) across_blocks += "\r\r";
    across_blocks += i % 3 == 0 ? "\r\n" : "\n";
  }
  const std::pair<const char*, std::string> texts[] = {
      {"empty file", ""},
      {"only a line feed", "\n"},
      {"last line without line feed", "a\nb"},
      {"CR LF line ends", "a\r\nb\r\n"},
      {"last byte a CR", "a\r"},
      {"only CRs", "\r\r"},
      {"Ctrl-Z after a line feed",
       "a\n\x1A"
       "b\n"},
      {"254 characters and line feed", A254 + "\n"},
      {"255 characters and line feed", A255 + "\n"},
      {"254 characters, no line feed", A254},
      {"255 characters, no line feed", A255},
      {"CRs do not count towards the limit", std::string(100, '\r') + A254 + "\n"},
      {"253 characters and CR LF", A253 + "\r\n"},
      {"252 characters and CR LF", std::string(252, 'a') + "\r\n"},
      {"254 characters and CR LF", A254 + "\r\n"},
      {"two CRs before the line feed", "ab\r\r\ncd\n"},
      {"CR at the piece limit", A254 + "\r" + A254 + "\n"},
      {"CR just past the piece limit", A254 + "a\r\n"},
      {"zero byte before a CR LF", std::string("ab\0c\r\nd\n", 8)},
      {"zero byte last before the line feed", std::string("ab\0\nd\n", 6)},
      {"zero byte at the piece limit", A254 + std::string("\0a\n", 3)},
      {"lines across read blocks", across_blocks},
  };
  for (const auto& [name, bytes] : texts) {
    SCOPED_TRACE(name);
    EXPECT_EQ(stored_pieces_of(bytes, true), stored_pieces_of(bytes, false));
  }
}

TEST(TakePieceInBlock, TakesTheLinesWholeInTheBlock) {
  // Lines with LF and with CR LF ends are walked where they stand; only a
  // line over a block edge, and the end of the text, are read by copying.
  for (const char* end : {"\n", "\r\n"}) {
    SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
    std::string bytes;
    std::size_t lines = 0;
    for (; bytes.size() < 2 * READ_BLOCK_SIZE; ++lines)
      bytes += "line " + std::to_string(lines) + end;
    std::size_t taken = 0;
    const std::vector<StoredPiece> pieces = stored_pieces_of(bytes, true, &taken);
    // One more than the lines, for the empty piece that fails the text. It must hold before the
    // count of pieces taken can be judged.
    ASSERT_EQ(pieces.size(), lines + 1);
    // At most four lines may have been copied. The text is little more than two blocks long, so
    // few lines lie over a block edge, and a reader that fell back to copying more often would
    // fail here.
    EXPECT_GE(taken + 4, lines);
  }
}

// How a reader under test takes its text: lines by parts, or pieces by
// copying, or pieces where they stand in the block where it can.
enum class Taking { lines, pieces_copied, pieces_in_place };

// The read positions at which the lines of `bytes` start, from `begin` on,
// as `taking` finds them: before each line, or before each piece that
// follows one ended by its line feed (not cut at PIECE_MAX); then, unless a
// Ctrl-Z ended the text, where the file ends.
std::vector<std::uint64_t> line_positions(const std::string& bytes, Taking taking,
                                          std::uint64_t begin) {
  ScratchDir dir;
  write_file(dir.file("text"), bytes);
  TextInput text = open_text(dir.file("text").c_str());
  restrict_text(text, begin, FILE_END);
  std::vector<std::uint64_t> starts;
  // Starts true because begin must be the start of a line.
  bool line_starts = true;
  char buffer[LINE_BUFFER_SIZE];
  while (!is_failed(text) && starts.size() < 100000) {
    // Taken before the read, since afterwards the position has already moved past the line or
    // piece.
    const std::uint64_t position = read_position(text);
    if (taking == Taking::lines) {
      LinePart part;
      read_line_part(text, part);
      // A failed state alone does not end the loop: the last line may come with it, and only an
      // empty part shows that no line was left.
      if (is_failed(text) && part.length == 0) break;
      starts.push_back(position);
      while (!part.line_ends) read_line_part(text, part);
      continue;
    }
    PieceView view;
    if (taking != Taking::pieces_in_place || !take_piece_in_block(text, view)) {
      view.length = read_piece_bytes(text, buffer);
    }
    if (is_failed(text) && view.length.stored == 0) break;
    if (line_starts) starts.push_back(position);
    // Fewer bytes than PIECE_MAX mean that the line ended here, while a full piece was cut and the
    // next one belongs to the same line. After 254 characters the empty piece with the line feed
    // is therefore not taken for a new line, but the piece after it is.
    line_starts = view.length.stored < PIECE_MAX;
  }
  // Where the file has ended.
  if (!ended_early(text)) starts.push_back(read_position(text));
  return starts;
}

TEST(ReadPosition, WhereEachLineStarts) {
  std::string across_blocks;
  // Lines of up to 599 characters need as many as three pieces, so most of the piece starts are
  // not line starts.
  for (std::size_t i = 0; across_blocks.size() < 2 * READ_BLOCK_SIZE + 500; ++i) {
    across_blocks += std::string(i % 600, static_cast<char>('a' + i % 26));
    if (i % 5 == 0) across_blocks += "\r";
    if (i % 9 == 0) across_blocks += std::string("\0z", 2);
    across_blocks += i % 3 == 0 ? "\r\n" : "\n";
  }
  const struct {
    const char* name;
    std::string bytes;
    std::uint64_t begin;
  } cases[] = {
      {"empty file", "", 0},
      {"lines", "ab\ncd\n\nef", 0},
      {"a range from a line start", "ab\ncd\n\nef", 3},
      {"CRs", "\r\r\n\ra\r\n", 0},
      {"lines of PIECE_MAX and more", A254 + "\n" + A255 + "\n" + A254 + A254 + "\nx\n", 0},
      {"a Ctrl-Z ends the text",
       "ab\ncd\x1A"
       "ef\ngh\n",
       0},
      {"lines across read blocks", across_blocks, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint64_t> expected;
    // Without a Ctrl-Z find returns npos and the size is the smaller value.
    const std::size_t end = std::min(c.bytes.find('\x1A'), c.bytes.size());
    // For "ab\ncd\n\nef" this gives 0, 3, 6 and 7, and the end of the file adds 9. Starting from 3
    // the list is the same without its first entry.
    for (std::size_t at = c.begin; at < end; at = c.bytes.find('\n', at) + 1) {
      expected.push_back(at);
      // Leaves the loop at the last line. Stepping on would add 1 to npos, which wraps to 0 and
      // would begin the text again.
      if (c.bytes.find('\n', at) >= end) break;
    }
    if (end == c.bytes.size()) expected.push_back(end);
    for (const Taking taking : {Taking::lines, Taking::pieces_copied, Taking::pieces_in_place}) {
      SCOPED_TRACE(static_cast<int>(taking));
      EXPECT_EQ(line_positions(c.bytes, taking, c.begin), expected);
    }
  }
}

// Every line read whole by read_line, up to and including the one that
// fails the text.
std::vector<Piece> read_all_lines(TextInput& text) {
  std::vector<Piece> lines;
  // One string is used for all lines, so read_line has to replace what the line before left in it.
  std::string line;
  while (lines.size() < 10000) {
    read_line(text, line);
    lines.push_back({line, text.state});
    if (is_failed(text)) break;
  }
  return lines;
}

std::vector<Piece> lines_of(const std::string& bytes) {
  ScratchDir dir;
  write_file(dir.file("text"), bytes);
  TextInput text = open_text(dir.file("text").c_str());
  return read_all_lines(text);
}

// Differs from the table for pieces wherever the limit mattered: a line of 255 characters comes
// whole, and 254 characters at the end of the text are AT_END, since there is no cut that could
// hide the end.
TEST(ReadLine, TableOfTexts) {
  using namespace std::string_literals;
  // Longer than three blocks, so wherever it starts it has to be put together from several reads.
  const std::string long_line(3 * READ_BLOCK_SIZE + 7, 'q');
  const ReadCase cases[] = {
      {"two lines", "a\nb", {{"a", GOOD}, {"b", AT_END}, {"", FAILED}}},
      {"a line feed at the end", "a\n", {{"a", GOOD}, {"", FAILED}}},
      {"empty", "", {{"", FAILED}}},
      {"CRs dropped", "a\r\nb\rc\r\n", {{"a", GOOD}, {"bc", GOOD}, {"", FAILED}}},
      {"a last line of CRs only is none", "a\n\r\r", {{"a", GOOD}, {"", FAILED}}},
      {"no cut at PIECE_MAX", A255 + "\n" + A254, {{A255, GOOD}, {A254, AT_END}, {"", FAILED}}},
      {"a zero byte ends the text of its line",
       "ab\0cd\nef"s,
       {{"ab", GOOD}, {"ef", AT_END}, {"", FAILED}}},
      {"Ctrl-Z ends the text",
       "ab\x1A"
       "cd\nef",
       {{"ab", AT_END}, {"", FAILED}}},
      {"a line over several read blocks",
       long_line + "\nz",
       {{long_line, GOOD}, {"z", AT_END}, {"", FAILED}}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lines_of(c.bytes), c.expected);
  }
}

// The process's own memory read as a file, /proc/self/mem, whose offsets
// are addresses: `bytes` stand at the end of a page whose next page is
// unmapped, so that a read there fails with EIO, as on a damaged disk.
struct BytesBeforeAHole {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Stays null when the mapping fails. The test checks it before use, and the destructor then has
  // nothing to give back.
  unsigned char* pages = nullptr;
  std::uint64_t begin = 0;  // the bytes' offset in the file
  std::uint64_t hole = 0;   // ... and the unmapped page's

  // Maps two pages and gives the second back, so that an unmapped page follows directly. The bytes
  // are placed to end exactly at the border and must fit in one page.
  explicit BytesBeforeAHole(const std::string& bytes) {
    void* mapped =
        ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return;
    pages = static_cast<unsigned char*>(mapped);
    std::memcpy(pages + page - bytes.size(), bytes.data(), bytes.size());
    ::munmap(pages + page, page);
    hole = reinterpret_cast<std::uintptr_t>(pages + page);
    begin = hole - bytes.size();
  }
  // Only the first page is still held, as the constructor has already unmapped the second.
  ~BytesBeforeAHole() {
    if (pages != nullptr) ::munmap(pages, page);
  }
  // A copy would unmap the same page a second time.
  BytesBeforeAHole(const BytesBeforeAHole&) = delete;
  BytesBeforeAHole& operator=(const BytesBeforeAHole&) = delete;
};

TEST(ReadPiece, ReadErrorEndsTheTextWithItsErrno) {
  const ReadCase cases[] = {
      {"empty", "", {{"", FAILED}}},
      {"after a line feed", "ab\n", {{"ab", GOOD}, {"", FAILED}}},
      {"inside a line", "ab\ncd", {{"ab", GOOD}, {"cd", AT_END}, {"", FAILED}}},
  };
  for (const ReadCase& c : cases) {
    BytesBeforeAHole file(c.bytes);
    ASSERT_NE(file.pages, nullptr);
    // The same pieces whether the text ends at a failed read or at the end
    // of its range: only read_error tells them apart.
    for (const bool failing : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (failing ? ", read fails" : ", range ends"));
      TextInput text = open_text("/proc/self/mem");
      ASSERT_FALSE(is_failed(text));
      // With FILE_END the reader goes on into the unmapped page and gets EIO; with the hole as its
      // end it stops just before and never touches that page.
      restrict_text(text, file.begin, failing ? FILE_END : file.hole);
      const int error = failing ? EIO : 0;
      // What was read before the error is still given out: "cd" arrives as the last line, and the
      // text fails only on the read after it.
      EXPECT_EQ(read_all(text), c.expected);
      EXPECT_EQ(text.read_error, error);
      EXPECT_EQ(ended_early(text), failing);
      // Clears the error but keeps the range, so the next pass starts at file.begin again and
      // meets the same end.
      rewind(text);
      EXPECT_EQ(text.read_error, 0);
      EXPECT_EQ(read_all_lines(text), c.expected);
      EXPECT_EQ(text.read_error, error);
      // Shared from a text already read to its end, the new one still gives every piece from the
      // start of the range.
      TextInput shared = share_text(text);
      EXPECT_EQ(read_all(shared), c.expected);
      EXPECT_EQ(shared.read_error, error);
      close_text(text);
      // The error outlives closing, so a caller may close the text first and ask for the reason
      // afterwards.
      EXPECT_EQ(text.read_error, error);
    }
  }
}

TEST(ReadPiece, FailedStaysFailedUntilRewind) {
  ScratchDir dir;
  write_file(dir.file("text"), "a\nb");
  TextInput text = open_text(dir.file("text").c_str());
  const std::vector<Piece> first = read_all(text);
  // Old content shows that a read of a failed text still writes an empty string and does not leave
  // the buffer as it was.
  char buffer[LINE_BUFFER_SIZE] = "junk";
  EXPECT_EQ(read_piece(text, buffer), 0u);
  EXPECT_STREQ(buffer, "");
  EXPECT_TRUE(is_failed(text));
  rewind(text);
  EXPECT_EQ(text.state, GOOD);
  EXPECT_EQ(read_all(text), first);
}

// The end set by the Ctrl-Z must be found again on the second pass: "b" lies in the same block
// behind it and would appear if rewinding lost that border.
TEST(Rewind, CtrlZStillEndsTheText) {
  ScratchDir dir;
  write_file(dir.file("text"),
             "a\n\x1A"
             "b\n");
  TextInput text = open_text(dir.file("text").c_str());
  const std::vector<Piece> expected = {{"a", GOOD}, {"", FAILED}};
  EXPECT_EQ(read_all(text), expected);
  rewind(text);
  EXPECT_EQ(read_all(text), expected);
}

TEST(OpenText, FilesThatCannotBeRead) {
  ScratchDir dir;
  ::mkdir(dir.file("folder").c_str(), 0755);
  // The folder exists but holds no text that could be read, so it has to fail on opening just like
  // the missing file and the empty name.
  for (const std::string& name : {dir.file("missing"), dir.file("folder"), std::string("")}) {
    SCOPED_TRACE(name);
    TextInput text = open_text(name.c_str());
    EXPECT_TRUE(is_failed(text));
    char buffer[LINE_BUFFER_SIZE] = "junk";
    read_piece(text, buffer);
    EXPECT_STREQ(buffer, "");
    // Rewinding revives a text that was read to its end, but not one that never opened.
    rewind(text);
    EXPECT_TRUE(is_failed(text));
  }
}

TEST(OpenText, PipeIsCopiedSoItCanBeRewound) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string bytes = "one\r\ntwo\nthree";
  // Small enough for the pipe to hold, so the write does not wait for a reader. The writing end is
  // closed before the text is opened, as the copying would otherwise wait for more bytes and never
  // see the end.
  ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fds[1]);
  const std::string name = "/dev/fd/" + std::to_string(fds[0]);
  // The reading end is closed right after this, so everything read below must come from what
  // open_text kept for itself.
  TextInput text = open_text(name.c_str());
  ::close(fds[0]);
  ASSERT_FALSE(is_failed(text));
  const std::vector<Piece> expected = {
      {"one", GOOD}, {"two", GOOD}, {"three", AT_END}, {"", FAILED}};
  EXPECT_EQ(read_all(text), expected);
  rewind(text);
  EXPECT_EQ(read_all(text), expected);
}

TEST(ChangedSinceOpen, SizeTimeOrIdentity) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> change;  // none: left alone
    bool changed;
  };
  // A fixed time in the past for both access and change, so that the case does not depend on how
  // finely the file system's clock counts.
  const timespec earlier[2] = {{1000000000, 0}, {1000000000, 0}};
  const Case cases[] = {
      {"left alone", nullptr, false},
      {"read only", [](const std::string&) {}, false},
      {"appended to", [](const std::string& path) { write_file(path, "one\ntwo\nthree\n"); }, true},
      {"truncated", [](const std::string& path) { ::truncate(path.c_str(), 2); }, true},
      {"same size, other time",
       [&](const std::string& path) {
         // The same 8 bytes in length as before, so the size cannot give the change away and only
         // the time can.
         write_file(path, "ONE\nTWO\n");
         ::utimensat(AT_FDCWD, path.c_str(), earlier, 0);
       },
       true},
      {"renamed over",
       [](const std::string& path) {
         // The content and the size are the same as before, but the path now leads to another
         // file.
         write_file(path + ".new", "one\ntwo\n");
         ::rename((path + ".new").c_str(), path.c_str());
       },
       true},
      {"removed", [](const std::string& path) { ::unlink(path.c_str()); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.file("text");
    write_file(path, "one\ntwo\n");
    TextInput text = open_text(path.c_str());
    ASSERT_FALSE(is_failed(text));
    // A null function would throw when called, so the case that does nothing skips the call.
    if (c.change) c.change(path);
    EXPECT_EQ(changed_since_open(text), c.changed);
  }
}

// A stream has no file behind it that could be compared later. The pipe is closed at both ends by
// the time of the question, and the answer must still be that nothing changed.
TEST(ChangedSinceOpen, NeverForTheCopyOfAStream) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "a\n", 2), 2);
  ::close(fds[1]);
  const std::string name = "/dev/fd/" + std::to_string(fds[0]);
  TextInput text = open_text(name.c_str());
  ::close(fds[0]);
  ASSERT_FALSE(is_failed(text));
  EXPECT_FALSE(changed_since_open(text));
}

TEST(CloseText, LeavesTheTextFailed) {
  ScratchDir dir;
  write_file(dir.file("text"), "a\n");
  TextInput text = open_text(dir.file("text").c_str());
  close_text(text);
  EXPECT_TRUE(is_failed(text));
  // Closing also gives up the descriptor, and -1 marks that none is held.
  EXPECT_EQ(text.fd.get(), -1);
}

TEST(NamesFileOf, TheFileAndTheCopyOfAStream) {
  ScratchDir dir;
  write_file(dir.file("text"), "a\n");
  // Has the same bytes as "text", so the comparison must go by the identity of the file and not by
  // its content.
  write_file(dir.file("other"), "a\n");
  // The target is relative and is looked up in the link's own directory, where "text" stands.
  ASSERT_EQ(::symlink("text", dir.file("link").c_str()), 0);
  TextInput file = open_text(dir.file("text").c_str());
  ASSERT_FALSE(is_failed(file));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "a\n", 2), 2);
  ::close(fds[1]);
  // The descriptor fds[0] stays open until the end of the test, unlike in the other pipe tests,
  // because the name /dev/fd/N is looked up again in the cases below.
  TextInput stream = open_text(("/dev/fd/" + std::to_string(fds[0])).c_str());
  ASSERT_FALSE(is_failed(stream));
  const std::string stream_name = "/dev/fd/" + std::to_string(fds[0]);
  // A path that leads through the descriptor to the copy itself. It names the stream's text but
  // not the ordinary file, which the last case checks.
  const std::string copy_name = "/proc/self/fd/" + std::to_string(stream.fd.get());
  struct Case {
    std::string name;
    // A reference, since the texts own their descriptors and must stay open for all the cases.
    const TextInput& text;
    bool names_it;
  };
  const Case cases[] = {
      {dir.file("text"), file, true},
      {dir.file("link"), file, true},
      {dir.file("other"), file, false},
      {dir.file("missing"), file, false},
      {stream_name, stream, true},
      // Writing the index there would overwrite the document as it is read.
      {copy_name, stream, true},
      {copy_name, file, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names_file_of(c.name.c_str(), c.text), c.names_it);
  }
  ::close(fds[0]);
}

}  // namespace
}  // namespace locatrix
