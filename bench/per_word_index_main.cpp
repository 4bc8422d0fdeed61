// The per-word index of the tests as a program, the slow baseline of the
// benchmark:
//   per_word_index DOCUMENT WORDSFILE INDEXFILE [/c]
// No argument checks beyond opening the files.
#include <cstdio>
#include <string_view>

#include "per_word_index.h"

int main(int argc, char** argv) {
  using namespace locatrix;
  if (argc < 4) {
    std::fputs("usage: per_word_index DOCUMENT WORDSFILE INDEXFILE [/c]\n", stderr);
    return 2;
  }
  TextInput document = open_text(argv[1]);
  TextInput words = open_text(argv[2]);
  IndexWriter index = create_index(argv[3]);
  if (is_failed(document) || is_failed(words) || index.failed) {
    std::fputs("per_word_index: cannot open the files\n", stderr);
    return 1;
  }
  const CaseMode mode =
      argc > 4 && std::string_view(argv[4]) == "/c" ? CaseMode::sensitive : CaseMode::insensitive;
  return run_index_per_word(document, words, index, argv[1], Stamp{}, mode) ? 0 : 1;
}
