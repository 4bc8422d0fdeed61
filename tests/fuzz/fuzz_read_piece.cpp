// Fuzz target of the text reader: arbitrary bytes are a text file, read to
// its end piece by piece, then rewound and read again.
//
// Every piece (read, or taken where it stands in the read block), its
// length as a string and the state after every read are compared with a plain model of the reader:
// the bytes up to the first Ctrl-Z, without their CRs, cut at each line feed and after PIECE_MAX
// characters. The state may only move good -> good/at_end/failed and
// at_end -> failed, failed lasts, and the text must be failed after at most
// one read more than it has bytes. Inputs whose first byte is a multiple of
// four are also read behind a prefix that puts a READ_BLOCK_SIZE boundary
// inside them; the fuzz build makes READ_BLOCK_SIZE small, so that every
// longer input crosses block edges of its own. Any difference aborts.
//
// One text on one memory file serves every input after the first, which
// also checks closing: a file open per input would dominate the run.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "index/text_input.h"
#include "memory_files.h"

namespace {

using namespace locatrix;
using namespace locatrix::fuzzing;

struct ModelPiece {
  std::string bytes;  // as stored, zero bytes included
  TextState state;
};

// The pieces the reader hands out for `file`, up to and including the
// first read that leaves it failed.
std::vector<ModelPiece> model_pieces(const std::string& file) {
  const std::size_t stop = std::min(file.find('\x1A'), file.size());
  std::string text;
  text.reserve(stop);
  for (std::size_t i = 0; i < stop;) {
    const std::size_t cr = std::min(file.find('\r', i), stop);
    text.append(file, i, cr - i);
    i = cr + 1;
  }
  std::vector<ModelPiece> pieces;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t line_end = std::min(text.find('\n', pos), text.size());
    const std::size_t take = std::min(line_end - pos, PIECE_MAX);
    ModelPiece piece{text.substr(pos, take), TextState::good};
    pos += take;
    if (take < PIECE_MAX) {
      if (pos < text.size()) {
        ++pos;  // the line feed
      } else {
        piece.state = TextState::at_end;
      }
    }
    pieces.push_back(std::move(piece));
    if (pieces.back().state == TextState::at_end) break;
  }
  pieces.push_back({"", TextState::failed});
  return pieces;
}

// From good the reader may go anywhere; from at_end and failed only to failed.
bool allowed_move(TextState from, TextState to) {
  return from == TextState::good || to == TextState::failed;
}

// Reads `text` from its current start to failed and checks every read
// against `expected`, then two reads more, which must change nothing. With
// `in_place`, each piece is first asked for where it stands in the block,
// and read as usual only when it is not whole there.
void check_reading(TextInput& text, const std::vector<ModelPiece>& expected, std::size_t file_size,
                   bool in_place = false) {
  require(text.state == TextState::good, "not good before the first read");
  std::size_t reads = 0;
  TextState before = text.state;
  while (!is_failed(text)) {
    require(reads < expected.size(), "more pieces than the model has");
    // Every read before the last takes at least one byte of the file.
    require(reads <= file_size, "text not failed after one read more than its bytes");
    char buffer[LINE_BUFFER_SIZE];
    std::memset(buffer, 0x55, sizeof buffer);
    PieceView view;
    if (in_place && take_piece_in_block(text, view)) {
      const ModelPiece& piece = expected[reads++];
      require(text.state == TextState::good && piece.state == TextState::good,
              "a piece taken in the block left the state other than good");
      require(view.length.stored == piece.bytes.size() &&
                  std::memcmp(view.bytes, piece.bytes.data(), piece.bytes.size()) == 0,
              "a piece taken in the block differs from the model");
      require(view.length.text == std::strlen(piece.bytes.c_str()),
              "a piece taken in the block has the wrong text length");
      before = text.state;
      continue;
    }
    const std::size_t length = read_piece(text, buffer);
    const ModelPiece& piece = expected[reads++];
    require(allowed_move(before, text.state), "state moved in a way the reader forbids");
    require(text.state == piece.state, "state differs from the model");
    require(piece.bytes.size() <= PIECE_MAX, "model piece too long");
    require(std::memcmp(buffer, piece.bytes.data(), piece.bytes.size()) == 0 &&
                buffer[piece.bytes.size()] == '\0',
            "stored piece differs from the model");
    require(length == std::strlen(piece.bytes.c_str()), "length is not the string length");
    require(length <= piece.bytes.size() && length <= PIECE_MAX, "length beyond the stored piece");
    before = text.state;
  }
  require(reads == expected.size(), "fewer pieces than the model has");
  for (int i = 0; i < 2; ++i) {
    char buffer[LINE_BUFFER_SIZE];
    buffer[0] = 'x';
    require(read_piece(text, buffer) == 0 && buffer[0] == '\0', "a failed text gave a piece");
    require(is_failed(text), "a failed text recovered without rewind");
  }
}

void check_file(const std::string& file) {
  const std::vector<ModelPiece> expected = model_pieces(file);
  // A fresh text on the first input, the reused one after it: both must
  // read alike, and the reused one saves a file open per input.
  static bool first = true;
  TextInput fresh;
  if (first) fresh = open_bytes(file);
  TextInput& text = first ? fresh : reused_text(file);
  check_reading(text, expected, file.size());
  rewind(text);
  check_reading(text, expected, file.size());
  // A rewind from the middle of the text starts over as well.
  char buffer[LINE_BUFFER_SIZE];
  for (std::size_t i = 0; i < expected.size() / 2; ++i) read_piece(text, buffer);
  rewind(text);
  check_reading(text, expected, file.size());
  // Pieces taken where they stand in the block read as the copied ones.
  rewind(text);
  check_reading(text, expected, file.size(), true);
  if (first) {
    close_text(text);
    require(is_failed(text), "a closed text is not failed");
    first = false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  check_file(file);
  if (size > 0 && data[0] % 4 == 0) {
    // Lines of 99 characters, the last one left open so that it runs on
    // into the input; the block boundary falls inside the input.
    const std::size_t into = size > 1 ? data[1] % std::min(size, READ_BLOCK_SIZE) : 0;
    std::string prefixed(READ_BLOCK_SIZE - 1 - into, 'p');
    for (std::size_t i = 99; i < prefixed.size(); i += 100) prefixed[i] = '\n';
    prefixed += file;
    check_file(prefixed);
  }
  return 0;
}
