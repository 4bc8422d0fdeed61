// Fuzz target of the index run: the one-pass run_index and the per-word
// reference run_index_per_word index the same document with the same words
// file, and their index files must be the same bytes.
//
// Input layout:
//   byte 0       bit 0: case-sensitive; bits 1-3: memory budget, an entry
//                of BUDGETS (0 makes every batch a single word, the middle
//                ones make hits spill to a file); bits 4-5: scanning
//                threads less one; bits 6-7: chunk size, an entry of
//                CHUNK_SIZES (0 is the whole document)
//   bytes 1-2    little-endian length of the document, taken modulo the
//                bytes left plus one
//   the rest     the document, then the words file
// Shorter inputs give an empty document or words file.

#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "index/index_run.h"
#include "memory_files.h"
#include "per_word_index.h"

namespace {

using namespace locatrix;
using namespace locatrix::fuzzing;

constexpr std::array<std::size_t, 8> BUDGETS = {0,     1,      2048,     8192,
                                                32768, 131072, 1u << 20, INDEX_MEMORY_BUDGET};

constexpr std::array<std::uint64_t, 4> CHUNK_SIZES = {0, 1, 7, 300};

constexpr Stamp WHEN{1994, 3, 15, 9, 5, 7};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::uint8_t flags = size > 0 ? data[0] : 0;
  const CaseMode mode = (flags & 1) != 0 ? CaseMode::sensitive : CaseMode::insensitive;
  const IndexLimits limits{BUDGETS[(flags >> 1) & 7], std::size_t{1} + ((flags >> 4) & 3),
                           CHUNK_SIZES[(flags >> 6) & 3]};
  const std::string_view rest = input.substr(size < 3 ? size : 3);
  const std::size_t split_field = size >= 3 ? data[1] | (std::size_t{data[2]} << 8) : 0;
  const std::size_t split = split_field % (rest.size() + 1);
  const std::string_view document = rest.substr(0, split);
  const std::string_view words = rest.substr(split);

  const int one_pass_fd = memory_file("one_pass");
  const int per_word_fd = memory_file("per_word");
  {
    TextInput doc = open_bytes(document);
    TextInput list = open_bytes(words);
    IndexWriter index = index_on_fd(::dup(one_pass_fd));
    require(run_index(doc, list, index, "doc.txt", WHEN, mode, limits) == RunOutcome::written,
            "run_index failed to write");
  }
  {
    TextInput doc = open_bytes(document);
    TextInput list = open_bytes(words);
    IndexWriter index = index_on_fd(::dup(per_word_fd));
    require(run_index_per_word(doc, list, index, "doc.txt", WHEN, mode),
            "run_index_per_word failed to write");
  }
  const std::string one_pass = file_bytes(one_pass_fd);
  const std::string per_word = file_bytes(per_word_fd);
  ::close(one_pass_fd);
  ::close(per_word_fd);
  if (one_pass != per_word) {
    std::fprintf(stderr, "one-pass index (%zu bytes):\n%s\nper-word index (%zu bytes):\n%s\n",
                 one_pass.size(), one_pass.c_str(), per_word.size(), per_word.c_str());
  }
  require(one_pass == per_word, "the one-pass and the per-word index differ");
  return 0;
}
