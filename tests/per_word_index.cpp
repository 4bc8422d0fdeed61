#include "per_word_index.h"

#include <cstdint>

#include "index/text_match.h"

namespace locatrix {

bool run_index_per_word(TextInput& document, TextInput& words, IndexWriter& index,
                        const char* document_name, const Stamp& when, CaseMode mode) {
  char word[LINE_BUFFER_SIZE];
  char line[LINE_BUFFER_SIZE];
  write_header(index, document_name, when);
  while (!index.failed && !is_failed(words)) {
    do {
      read_piece(words, word);
      trim_blanks(word);
    } while (word[0] == '\0' && !is_failed(words));
    if (is_failed(words)) break;
    if (mode == CaseMode::insensitive) lower_ascii(word);
    rewind(document);
    EntryFormat entry;
    begin_entry(index, entry, word);
    std::uint64_t line_number = 0;
    while (!is_failed(document)) {
      read_piece(document, line);
      if (mode == CaseMode::insensitive) lower_ascii(line);
      ++line_number;
      if (find_text(line, word) != 0) add_line_number(index, entry, line_number);
    }
    end_entry(index, entry);
  }
  close_text(document);
  close_text(words);
  return finish_index(index);
}

}  // namespace locatrix
