#include "per_word_index.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "index/match/case_fold.h"
#include "index/match/word_chars.h"
#include "index/text_match.h"

namespace locatrix {
namespace {

// The next line, or piece, as the reader sees it: every byte but the CRs
// in `all`, its text (up to the first zero byte) in `text`; false once the
// text is done.
bool read_unit(TextInput& document, bool whole_lines, std::string& all, std::string& text) {
  if (is_failed(document)) return false;
  all.clear();
  if (whole_lines) {
    LinePart part;
    do {
      read_line_part(document, part);
      for (std::size_t i = 0; i < part.length; ++i) {
        if (part.bytes[i] != '\r') all += static_cast<char>(part.bytes[i]);
      }
    } while (!part.line_ends);
  } else {
    char piece[LINE_BUFFER_SIZE];
    const PieceLength length = read_piece_bytes(document, piece);
    all.assign(piece, length.stored);
  }
  text = all.substr(0, all.find('\0'));
  return true;
}

// `text` with each typographic character written as its ASCII one: the
// quotes, apostrophes, hyphens, dashes, minus and spaces a typeset text
// prints, and the soft hyphen taken out.
std::string typeset_as_ascii(const std::string& text) {
  static const struct {
    const char* utf8;
    const char* ascii;
  } mapped[] = {
      {"\u2019", "'"}, {"\u2018", "'"}, {"\u02BC", "'"}, {"\u201C", "\""}, {"\u201D", "\""},
      {"\u2010", "-"}, {"\u2011", "-"}, {"\u2012", "-"}, {"\u2013", "-"},  {"\u2212", "-"},
      {"\u00A0", " "}, {"\u2009", " "}, {"\u202F", " "}, {"\u00AD", ""},
  };
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& m : mapped) {
      const std::string_view utf8(m.utf8);
      if (text.compare(i, utf8.size(), utf8) == 0) {
        out += m.ascii;
        i += utf8.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// `text` as the case-insensitive mode compares it: folded and then written
// as ASCII where typeset under /u, else lowered in A-Z; as it is under /c.
void fold(const RunSwitches& switches, std::string& text) {
  if (switches.mode == CaseMode::sensitive) return;
  if (switches.unicode_case) {
    text = typeset_as_ascii(fold_case(text));
  } else {
    lower_ascii(text.data());
  }
}

void trim(std::string& word) {
  while (!word.empty() && (word.back() == ' ' || word.back() == '\t')) word.pop_back();
  word.erase(0, std::min(word.find_first_not_of(" \t"), word.size()));
}

// The next word: trimmed, folded, trimmed again; one that is empty either
// time is skipped.
bool read_word(TextInput& words, const RunSwitches& switches, std::string& word) {
  for (;;) {
    if (is_failed(words)) return false;
    std::string all;
    if (!read_unit(words, switches.whole_lines, all, word)) return false;
    if (is_failed(words) && word.empty()) return false;
    trim(word);
    if (word.empty()) continue;
    fold(switches, word);
    trim(word);
    if (word.empty()) continue;
    return true;
  }
}

const unsigned char* bytes_of(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// True when the occurrence of `length` bytes at `at` of `text` has no word
// character just before or just after it.
bool is_whole(const std::string& text, std::size_t at, std::size_t length) {
  const std::size_t before = std::min<std::size_t>(at, 4);
  const std::size_t end = at + length;
  const std::size_t after = std::min<std::size_t>(text.size() - end, 4);
  return !ends_with_word_character(bytes_of(text) + at - before, before) &&
         !starts_with_word_character(bytes_of(text) + end, after);
}

// A run of joined lines: its text, and for each character the number of
// its line, or under pages of its page.
struct Segment {
  std::string text;
  std::vector<std::uint64_t> numbers;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The document's lines joined: a line whose text holds a character other
// than a blank or a tab joins the line before when that one holds one too
// and its text ran to its line end (no zero byte); the blanks and tabs at
// the end of the one and the start of the other become one blank.
std::vector<Segment> joined_segments(TextInput& document, const RunSwitches& switches) {
  std::vector<Segment> segments;
  std::string all;
  std::string text;
  std::uint64_t line_number = 0;
  std::uint64_t form_feeds = 0;  // before the line
  bool joins = false;
  while (read_unit(document, true, all, text)) {
    if (is_failed(document) && all.empty()) break;
    // A zero byte ends the line's text, and the line joins no later one.
    const bool text_cut = text.size() != all.size();
    fold(switches, text);
    ++line_number;
    const std::size_t first = text.find_first_not_of(" \t");
    if (first != std::string::npos) {
      if (joins) {
        Segment& joined = segments.back();
        while (is_blank(joined.text.back())) {
          joined.text.pop_back();
          joined.numbers.pop_back();
        }
        joined.text += ' ';
        joined.numbers.push_back(joined.numbers.back());
      } else {
        segments.emplace_back();
      }
      Segment& segment = segments.back();
      std::uint64_t page =
          1 + form_feeds +
          static_cast<std::uint64_t>(
              std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(first), '\f'));
      for (std::size_t i = first; i < text.size(); ++i) {
        segment.text += text[i];
        segment.numbers.push_back(switches.pages ? page : line_number);
        if (text[i] == '\f') ++page;
      }
    }
    joins = first != std::string::npos && !text_cut;
    form_feeds += static_cast<std::uint64_t>(std::count(all.begin(), all.end(), '\f'));
  }
  return segments;
}

// The entry of `word` under joined lines.
void add_joined_numbers(IndexWriter& index, EntryFormat& entry, const std::string& word,
                        TextInput& document, const RunSwitches& switches) {
  std::uint64_t last = 0;
  for (const Segment& segment : joined_segments(document, switches)) {
    for (std::size_t from = 0; from < segment.text.size();) {
      const std::size_t found = find_text(segment.text.c_str() + from, word.c_str());
      if (found == 0) break;
      const std::size_t at = from + found - 1;
      from = at + 1;
      if (switches.whole_words && !is_whole(segment.text, at, word.size())) continue;
      if (segment.numbers[at] != last) add_line_number(index, entry, segment.numbers[at]);
      last = segment.numbers[at];
    }
  }
}

}  // namespace

bool run_index_per_word(TextInput& document, TextInput& words, IndexWriter& index,
                        const char* document_name, const Stamp& when, const RunSwitches& switches) {
  write_header(index, document_name, when);
  std::string word;
  std::string all;
  std::string text;
  while (!index.failed && read_word(words, switches, word)) {
    rewind(document);
    EntryFormat entry{.ranges = switches.ranges};
    begin_entry(index, entry, word.c_str());
    if (switches.join_lines) {
      add_joined_numbers(index, entry, word, document, switches);
      end_entry(index, entry);
      continue;
    }
    std::uint64_t line_number = 0;
    std::uint64_t form_feeds = 0;  // in the lines before
    std::uint64_t last = 0;        // the number added last
    while (read_unit(document, switches.whole_lines, all, text)) {
      if (is_failed(document) && all.empty()) break;
      fold(switches, text);
      ++line_number;
      for (std::size_t from = 0; from < text.size();) {
        const std::size_t found = find_text(text.c_str() + from, word.c_str());
        if (found == 0) break;
        const std::size_t at = from + found - 1;
        from = at + 1;
        if (switches.whole_words && !is_whole(text, at, word.size())) continue;
        const std::uint64_t number =
            switches.pages
                ? 1 + form_feeds +
                      static_cast<std::uint64_t>(std::count(
                          text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\f'))
                : line_number;
        if (number != last) add_line_number(index, entry, number);
        last = number;
        if (!switches.pages) break;
      }
      form_feeds += static_cast<std::uint64_t>(std::count(all.begin(), all.end(), '\f'));
    }
    end_entry(index, entry);
  }
  close_text(document);
  close_text(words);
  return finish_index(index);
}

}  // namespace locatrix
