/*
 * Hands out a file as pieces, parts of lines or whole lines, fetching it block by block. Opening
 * fills a TextInput, whose reads share one block and one state; when the block is used up,
 * fill_block loads the next, cuts it at a Ctrl-Z and notes why the text ended. Positions live in
 * the TextInput and not in the descriptor, so several readers can use one descriptor and rewinding
 * only resets fields. When take_piece_in_block gives false, read_piece_bytes must follow, since
 * only the latter loads a block.
 */
#include "index/text_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "sys/temp_file.h"

namespace locatrix {
namespace {

constexpr unsigned char LINE_FEED = 0x0A;
constexpr unsigned char CARRIAGE_RETURN = 0x0D;
constexpr unsigned char END_OF_TEXT = 0x1A;  // Ctrl-Z

// Reads `source` to its end into an anonymous file and gives that file,
// positioned at its start; none when it cannot be stored or a read fails,
// which leaves its errno in `read_error`.
UniqueFd copy_to_anonymous_file(int source, unsigned char* block, int& read_error) {
  UniqueFd copy = open_anonymous_file();
  if (!copy.is_open()) return copy;
  for (;;) {
    const ssize_t n = read_some(source, block, READ_BLOCK_SIZE);
    if (n < 0) {
      // Saved first, since closing `copy` on return may change errno.
      read_error = errno;
      return UniqueFd{};
    }
    if (n == 0) break;
    if (!write_all(copy.get(), block, static_cast<std::size_t>(n))) return UniqueFd{};
  }
  if (::lseek(copy.get(), 0, SEEK_SET) != 0) return UniqueFd{};
  return copy;
}

// The descriptor that `text` reads: its own, or the one it shares.
int read_fd(const TextInput& text) { return text.fd.is_open() ? text.fd.get() : text.shared_fd; }

// Loads the next block of the text; false at the end of the text.
bool fill_block(TextInput& text) {
  text.block_offset = text.offset;
  text.block_pos = 0;
  text.block_len = 0;
  text.next_cr = TextInput::NO_MARK;
  text.next_zero = TextInput::NO_MARK;
  if (text.text_ended) return false;
  const std::uint64_t left = text.range_end - text.offset;
  if (left == 0) {
    text.text_ended = true;
    return false;
  }
  const std::size_t want =
      left < READ_BLOCK_SIZE ? static_cast<std::size_t>(left) : READ_BLOCK_SIZE;
  const ssize_t n = pread_some(read_fd(text), text.block.get(), want, text.offset);
  if (n <= 0) {
    if (n < 0) text.read_error = errno;
    text.text_ended = true;
    // The end of the file is early only in a bounded range: for [0, 100) of a 40-byte file, the
    // read after those 40 bytes asks for 60 and gets 0. With FILE_END the same 0 is the normal
    // end.
    text.cut_short = n < 0 || text.range_end != FILE_END;
    return false;
  }
  std::size_t length = static_cast<std::size_t>(n);
  text.offset += length;
  // The block is cut before the Ctrl-Z, though `offset` has already passed it. The bytes before it
  // are still handed out, and text_ended stops the next fill.
  if (const void* stop = std::memchr(text.block.get(), END_OF_TEXT, length)) {
    length = static_cast<std::size_t>(static_cast<const unsigned char*>(stop) - text.block.get());
    text.text_ended = true;
    text.cut_short = true;
  }
  text.block_len = length;
  return length > 0;
}

// Appends `length` bytes to the piece without their CRs; gives the number
// of bytes appended.
std::size_t append_without_cr(char* out, const unsigned char* in, std::size_t length) {
  std::size_t stored = 0;
  while (length > 0) {
    const void* cr = std::memchr(in, CARRIAGE_RETURN, length);
    const std::size_t run =
        cr == nullptr ? length
                      : static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - in);
    std::memcpy(out + stored, in, run);
    stored += run;
    if (cr == nullptr) break;
    in += run + 1;
    length -= run + 1;
  }
  return stored;
}

// The first `byte` in the block at or after its read position, or
// block_len; `mark` holds it from an earlier look.
std::size_t next_mark(const TextInput& text, std::size_t& mark, unsigned char byte) {
  // A mark at or after the read position still holds, and block_len means that none is left, so
  // the block is not searched again for each piece.
  if (mark == TextInput::NO_MARK || mark < text.block_pos) {
    const unsigned char* in = text.block.get() + text.block_pos;
    const void* found = std::memchr(in, byte, text.block_len - text.block_pos);
    mark = found == nullptr
               ? text.block_len
               : text.block_pos +
                     static_cast<std::size_t>(static_cast<const unsigned char*>(found) - in);
  }
  return mark;
}

}  // namespace

TextInput open_text(const char* name) {
  TextInput text;
  UniqueFd fd(::open(name, O_RDONLY | O_CLOEXEC));
  if (!fd.is_open()) return text;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode)) return text;
  text.device = info.st_dev;
  text.inode = info.st_ino;
  text.block = std::make_unique_for_overwrite<unsigned char[]>(READ_BLOCK_SIZE);
  // A failing lseek marks a stream that cannot be rewound. Device and inode were taken before, so
  // they stay those of the stream when `info` is filled again from the copy.
  if (!S_ISREG(info.st_mode) && ::lseek(fd.get(), 0, SEEK_CUR) < 0) {
    int read_error = 0;
    fd = copy_to_anonymous_file(fd.get(), text.block.get(), read_error);
    if (!fd.is_open() || ::fstat(fd.get(), &info) != 0) {
      TextInput unread;
      unread.read_error = read_error;
      return unread;
    }
  }
  // After copying, `info` describes the copy, so a differing identity tells that one was made;
  // name and time are then not kept, and changed_since_open gives false.
  const bool copied = info.st_ino != text.inode || info.st_dev != text.device;
  if (S_ISREG(info.st_mode) && !copied) {
    text.opened_name = name;
    text.modified = info.st_mtim;
  }
  text.regular = S_ISREG(info.st_mode);
  text.size = text.regular ? static_cast<std::uint64_t>(info.st_size) : 0;
  text.fd = std::move(fd);
  text.state = TextState::good;
  return text;
}

// opened_name stays empty, so changed_since_open is false for such a text.
TextInput open_text_file(UniqueFd fd) {
  TextInput text;
  struct stat info {};
  if (!fd.is_open() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return text;
  text.device = info.st_dev;
  text.inode = info.st_ino;
  text.block = std::make_unique_for_overwrite<unsigned char[]>(READ_BLOCK_SIZE);
  text.regular = true;
  text.size = static_cast<std::uint64_t>(info.st_size);
  text.fd = std::move(fd);
  text.state = TextState::good;
  return text;
}

std::size_t read_piece(TextInput& text, char (&buffer)[LINE_BUFFER_SIZE]) {
  return read_piece_bytes(text, buffer).text;
}

PieceLength read_piece_bytes(TextInput& text, char (&buffer)[LINE_BUFFER_SIZE]) {
  if (text.state != TextState::good) {
    buffer[0] = '\0';
    if (text.state == TextState::at_end) text.state = TextState::failed;
    return {};
  }
  std::size_t stored = 0;
  for (;;) {
    if (text.block_pos == text.block_len && !fill_block(text)) {
      // Nothing stored covers a tail of CRs alone as well as no bytes: after "a\n" the next read
      // is failed, not at_end.
      text.state = stored == 0 ? TextState::failed : TextState::at_end;
      break;
    }
    const unsigned char* in = text.block.get() + text.block_pos;
    // Sized by the room left in the buffer, though CRs take none of it: if 10 of the first 254
    // bytes are CRs, 244 are stored and the loop takes up to 10 more.
    const std::size_t take = std::min(text.block_len - text.block_pos, PIECE_MAX - stored);
    const void* lf = std::memchr(in, LINE_FEED, take);
    const std::size_t run =
        lf == nullptr ? take : static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - in);
    stored += append_without_cr(buffer + stored, in, run);
    text.block_pos += run;
    if (lf != nullptr) {
      ++text.block_pos;
      break;
    }
    // A line of exactly 254 characters stops here before its line feed, and the next read gives an
    // empty piece for that line feed.
    if (stored == PIECE_MAX) break;
  }
  buffer[stored] = '\0';
  return {std::strlen(buffer), stored};
}

bool take_piece_in_block(TextInput& text, PieceView& piece) {
  const std::size_t pos = text.block_pos;
  if (text.state != TextState::good || pos == text.block_len) return false;
  const unsigned char* in = text.block.get() + pos;
  const std::size_t take = std::min(text.block_len - pos, PIECE_MAX);
  const void* lf = std::memchr(in, LINE_FEED, take);
  std::size_t run = PIECE_MAX;
  if (lf != nullptr) {
    run = static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - in);
  } else if (take < PIECE_MAX) {
    return false;  // the piece goes on in the next block
  }
  std::size_t stored = run;
  const std::size_t cr = next_mark(text, text.next_cr, CARRIAGE_RETURN);
  // For "ab\r\n" run is 3 and the CR stands at pos + 2, so stored is 2 and 4 bytes are taken. An
  // earlier CR would leave a gap in the piece, and dropping one from a cut piece would make room
  // for more bytes.
  if (cr < pos + run) {
    // Only a CR that stands just before the line feed is left out in place.
    if (lf == nullptr || cr != pos + run - 1) return false;
    stored = run - 1;
  }
  const std::size_t zero = next_mark(text, text.next_zero, 0);
  piece.bytes = in;
  piece.length.stored = stored;
  piece.length.text = zero < pos + stored ? zero - pos : stored;
  text.block_pos = pos + run + (lf != nullptr ? 1 : 0);
  return true;
}

void read_line_part(TextInput& text, LinePart& part) {
  part = LinePart{};
  if (text.state != TextState::good) {
    part.line_ends = true;
    if (text.state == TextState::at_end) text.state = TextState::failed;
    return;
  }
  // The end of the text is met only once the block is used up: a last line "ab" without a line
  // feed comes as "ab" with line_ends false, then as an empty part with line_ends true.
  if (text.block_pos == text.block_len && !fill_block(text)) {
    text.state = text.line_has_chars ? TextState::at_end : TextState::failed;
    text.line_has_chars = false;
    part.line_ends = true;
    return;
  }
  const unsigned char* in = text.block.get() + text.block_pos;
  const std::size_t left = text.block_len - text.block_pos;
  const void* lf = std::memchr(in, LINE_FEED, left);
  const std::size_t run =
      lf == nullptr ? left : static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - in);
  if (!text.line_has_chars) {
    text.line_has_chars =
        std::any_of(in, in + run, [](unsigned char byte) { return byte != CARRIAGE_RETURN; });
  }
  part.bytes = in;
  part.length = run;
  text.block_pos += run;
  if (lf != nullptr) {
    ++text.block_pos;
    text.line_has_chars = false;
    part.line_ends = true;
  }
}

void read_line(TextInput& text, std::string& line) {
  line.clear();
  bool cut = false;
  LinePart part;
  do {
    read_line_part(text, part);
    // After a zero byte the rest of the line is still read, so that the next call starts at the
    // next line; `continue` goes to the loop's condition.
    if (cut) continue;
    const unsigned char* in = part.bytes;
    const unsigned char* const end = part.bytes + part.length;
    while (in != end && !cut) {
      const unsigned char* stop = std::find_if(
          in, end, [](unsigned char byte) { return byte == CARRIAGE_RETURN || byte == 0; });
      line.append(reinterpret_cast<const char*>(in), static_cast<std::size_t>(stop - in));
      cut = stop != end && *stop == 0;
      in = stop == end ? end : stop + 1;
    }
  } while (!part.line_ends);
}

bool is_failed(const TextInput& text) { return text.state == TextState::failed; }

// Emptying the block makes the next read fetch again. The marks may stay stale, since they are
// looked at only after fill_block has reset them.
void rewind(TextInput& text) {
  text.offset = text.range_begin;
  text.block_offset = text.range_begin;
  text.block_pos = 0;
  text.block_len = 0;
  text.text_ended = false;
  text.cut_short = false;
  text.read_error = 0;
  text.line_has_chars = false;
  text.state = read_fd(text) >= 0 ? TextState::good : TextState::failed;
}

void close_text(TextInput& text) {
  text.fd.reset();
  // Only dropped, not closed: the descriptor belongs to the text it was shared from.
  text.shared_fd = -1;
  text.state = TextState::failed;
}

TextInput share_text(const TextInput& text) {
  TextInput shared;
  if (read_fd(text) < 0) return shared;
  shared.shared_fd = read_fd(text);
  shared.device = text.device;
  shared.inode = text.inode;
  shared.regular = text.regular;
  shared.size = text.size;
  shared.block = std::make_unique_for_overwrite<unsigned char[]>(READ_BLOCK_SIZE);
  // Needs shared_fd set already, since rewind takes the state from the descriptor. The new reader
  // begins at range_begin, not where `text` stands.
  restrict_text(shared, text.range_begin, text.range_end);
  return shared;
}

void restrict_text(TextInput& text, std::uint64_t begin, std::uint64_t end) {
  text.range_begin = begin;
  text.range_end = end;
  rewind(text);
}

bool names_file_of(const char* name, const TextInput& text) {
  struct stat info {};
  if (::stat(name, &info) != 0) return false;
  if (info.st_dev == text.device && info.st_ino == text.inode) return true;
  // The copy of a stream, reached through its descriptor (/dev/fd/N).
  struct stat read_from {};
  return text.fd.is_open() && ::fstat(text.fd.get(), &read_from) == 0 &&
         info.st_dev == read_from.st_dev && info.st_ino == read_from.st_ino;
}

bool changed_since_open(const TextInput& text) {
  if (text.opened_name.empty() || !text.fd.is_open()) return false;
  struct stat now {};
  if (::fstat(text.fd.get(), &now) != 0) return true;
  if (static_cast<std::uint64_t>(now.st_size) != text.size ||
      now.st_mtim.tv_sec != text.modified.tv_sec || now.st_mtim.tv_nsec != text.modified.tv_nsec) {
    return true;
  }
  // A file put in place by renaming can leave the open one's size and time as they were, so the
  // name is looked up too.
  return !names_file_of(text.opened_name.c_str(), text);
}

// fill_block sets both as soon as it loads a block with a Ctrl-Z, so this can be true while the
// bytes before the Ctrl-Z are still to be read.
bool ended_early(const TextInput& text) { return text.text_ended && text.cut_short; }

// Counts raw bytes: after the first piece of "ab\r\ncd" it gives 4.
std::uint64_t read_position(const TextInput& text) { return text.block_offset + text.block_pos; }

}  // namespace locatrix
