// Input texts: the document and the words file, handed out piece by piece.
//
// What the reader sees of a file: every CR byte (0x0D) is dropped, a line
// feed (0x0A) ends a line, and the first Ctrl-Z byte (0x1A) ends the text.
// Every other byte, zero and 0x80-0xFF included, is an ordinary character.
// A piece is a line, or a run of at most PIECE_MAX characters of a longer
// line, stored zero-terminated in a LINE_BUFFER_SIZE buffer. A zero byte
// inside a line is stored like any other, so the piece, seen as a string,
// ends there. Whole lines, without the PIECE_MAX cut, are read by
// read_line_part, part by part as they stand in the read block, or by
// read_line into a string.
//
// State after each read (is_failed is true only in `failed`):
//   good    after opening, after rewind, after a piece that ended at a line
//           feed or at the PIECE_MAX limit, after a part of a line;
//   at_end  the end of the text was met after at least one character;
//   failed  the file could not be opened, the end of the text was met before
//           any character, or a read was started at_end. Lasts until rewind.
//
// A read of the file that fails ends the text where it is met, as the end
// of the file would; `read_error` then holds its errno until rewind, which
// tells the two apart. A read that a signal interrupted is made again.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "sys/io.h"

namespace locatrix {

inline constexpr std::size_t LINE_BUFFER_SIZE = 255;
inline constexpr std::size_t PIECE_MAX = LINE_BUFFER_SIZE - 1;

// Bytes fetched from the file by one read(2). The fuzz build makes it
// small, so that short inputs cross many block edges.
#ifndef LOCATRIX_READ_BLOCK_SIZE
#define LOCATRIX_READ_BLOCK_SIZE (std::size_t{64} * 1024)
#endif
inline constexpr std::size_t READ_BLOCK_SIZE = LOCATRIX_READ_BLOCK_SIZE;

enum class TextState { good, at_end, failed };

// The end of a range that runs to the end of the file.
inline constexpr std::uint64_t FILE_END = UINT64_MAX;

// An input file with its read position. Move-only; the file is closed when
// the TextInput is destroyed or by close_text.
struct TextInput {
  UniqueFd fd;
  TextState state = TextState::failed;
  // Identity of the file that was opened by name, for the alias check of
  // the index file; for a stream copied to a temporary file, that of the
  // stream, not of the copy.
  dev_t device = 0;
  ino_t inode = 0;
  // The file's size when it is a regular file (the copy of a stream is
  // one), for cutting it into ranges; `regular` false otherwise.
  bool regular = false;
  int shared_fd = -1;  // for a reader made by share_text: the descriptor it reads, not owned
  std::uint64_t size = 0;
  // A regular file opened by its name, as it was then, so that a change
  // while it is read can be told (changed_since_open); `opened_name` empty
  // for a stream and its copy.
  std::string opened_name;
  timespec modified{};
  // The bytes read: [range_begin, range_end) of the file, the whole file
  // unless restrict_text says otherwise; `offset` is the next to fetch.
  std::uint64_t range_begin = 0;
  std::uint64_t range_end = FILE_END;
  std::uint64_t offset = 0;
  std::unique_ptr<unsigned char[]> block;
  std::uint64_t block_offset = 0;  // of the block's first byte in the file
  std::size_t block_pos = 0;
  std::size_t block_len = 0;
  bool text_ended = false;      // Ctrl-Z, the end of the range or a read error was met
  bool cut_short = false;       // ... and it was not the end of a range that ends early
  int read_error = 0;           // errno of the read that ended the text; 0: none failed
  bool line_has_chars = false;  // read_line_part: the current line has a byte other than CR
  // The first CR and the first zero byte of the block at or after the
  // position they were looked for from (block_len: none); NO_MARK when not
  // looked for since the block was loaded.
  std::size_t next_cr = NO_MARK;
  std::size_t next_zero = NO_MARK;
  static constexpr std::size_t NO_MARK = SIZE_MAX;
};

// Opens `name` for reading. Gives state good, or state failed when the file
// cannot be opened or is not readable as a file (a directory, say). A stream
// that cannot be rewound (a pipe, a terminal) is read to its end at once into
// an anonymous temporary file, so that rewind works on it as on a plain file;
// when a read of the stream fails, the text is failed with that read's errno
// in `read_error`.
TextInput open_text(const char* name);

// The regular file open on `fd` (an unnamed file the run wrote, say),
// read as a text from its start, in state good; failed when it is no
// regular file.
TextInput open_text_file(UniqueFd fd);

// Reads the next piece into `buffer` and returns its length as a string
// (the bytes before its first zero). Leaves an empty string when the state
// was not good; a text at_end becomes failed by such a read.
// Example: "a\nb" gives "a" (good), "b" (at_end), "" (failed).
std::size_t read_piece(TextInput& text, char (&buffer)[LINE_BUFFER_SIZE]);

// The length of a piece: as a string (the bytes before its first zero),
// and every byte stored.
struct PieceLength {
  std::size_t text = 0;
  std::size_t stored = 0;
};

// read_piece, giving both lengths of the piece.
PieceLength read_piece_bytes(TextInput& text, char (&buffer)[LINE_BUFFER_SIZE]);

// A piece where it stands in the reader's block: `bytes` holds
// length.stored bytes, the piece's first zero byte (if any) at length.text.
struct PieceView {
  const unsigned char* bytes = nullptr;
  PieceLength length;
};

// Takes the next piece where it stands in the block, when it is whole there
// as read_piece_bytes would store it: ended in the block by a line feed or
// by the PIECE_MAX cut, with no CR in it but one just before its line feed.
// The state stays good. Otherwise gives false and reads nothing, and
// read_piece_bytes reads the piece. The bytes stay valid until a read
// loads the next block.
bool take_piece_in_block(TextInput& text, PieceView& piece);

// Bytes of a line as read_line_part hands them out: where they stand in the
// reader's block, CRs and zero bytes included, line feed excluded.
struct LinePart {
  const unsigned char* bytes = nullptr;
  std::size_t length = 0;
  bool line_ends = false;  // no more bytes of this line follow
};

// Hands out the next bytes of the current line, up to its line feed or the
// end of the block, whatever the line's length. The part that ends a line
// leaves the state as read_piece leaves it after a piece that ends there:
// good after a line feed, at_end at the end of the text after a line with a
// byte other than CR, failed at the end of the text otherwise. When the
// state was not good, the part is empty and ends the line, and a text
// at_end becomes failed. The bytes stay valid until the next call.
void read_line_part(TextInput& text, LinePart& part);

// Reads the next line whole into `line`, its text only: CRs dropped, cut at
// its first zero byte. States as read_line_part; empty when the state was
// not good.
void read_line(TextInput& text, std::string& line);

bool is_failed(const TextInput& text);

// Sets the state back to good and reading to the first byte of the file;
// when the file cannot be repositioned the text is failed instead.
void rewind(TextInput& text);

// Closes the file; the text is failed, and read_error stays as it was.
void close_text(TextInput& text);

// A second reader of the file of `text`, with its own position and block,
// in state good; failed when it cannot be made. It reads through the
// descriptor of `text` (pread), so it takes no descriptor of its own and
// must not be used once `text` is closed.
TextInput share_text(const TextInput& text);

// Confines `text` to the bytes [begin, end) of its file (end FILE_END: to
// the end of the file) and rewinds it there. The end of such a range that
// stops before the end of the file ends the text like the end of a file.
void restrict_text(TextInput& text, std::uint64_t begin, std::uint64_t end);

// True when `name` exists and is, after links, the file `text` was opened
// on (for a stream copied to a temporary file, the stream) or the file it
// is read from (that copy).
bool names_file_of(const char* name, const TextInput& text);

// True when the regular file `text` was opened on has changed since: its
// size or modification time differ, or its name now names another file or
// none. Always false for a stream, whose copy nobody else writes.
bool changed_since_open(const TextInput& text);

// True when the text ended before the end of its range: at a Ctrl-Z, a read
// error, or a file that was shorter than the range.
bool ended_early(const TextInput& text);

// The offset in the file of the next byte the reader takes: where the next
// piece or line, or the next part of a line, starts.
std::uint64_t read_position(const TextInput& text);

}  // namespace locatrix
