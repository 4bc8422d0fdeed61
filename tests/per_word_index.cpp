#include "per_word_index.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "index/excluded_pages.h"
#include "index/match/case_fold.h"
#include "index/match/word_chars.h"
#include "index/output/page_labels.h"
#include "index/scan/running_heads.h"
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

// A text of a run of joined lines: its bytes, and for each byte the number
// of its line, or under pages of its page, and its page.
struct JoinedForm {
  std::string text;
  std::vector<std::uint64_t> numbers;
  std::vector<std::uint64_t> pages;

  void push(char c, std::uint64_t number, std::uint64_t page) {
    text += c;
    numbers.push_back(number);
    pages.push_back(page);
  }
  void pop() {
    text.pop_back();
    numbers.pop_back();
    pages.pop_back();
  }
};

// A run of joined lines, in its two texts: with the hyphens of its hyphen
// joins, and without them.
struct Segment {
  JoinedForm kept;
  JoinedForm unhyphenated;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::uint64_t form_feeds_in(std::string_view text) {
  return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\f'));
}

// The document's lines that /h leaves unsearched, by their place from 0: a
// line is on the page of 1 + the form feeds before its first character
// other than a blank, a tab or a form feed; each page's first and last such
// line are its candidates, and running_heads.h says which of them run.
std::vector<bool> running_lines(TextInput& document) {
  rewind(document);
  std::vector<std::string> texts;
  std::vector<std::uint64_t> pages;  // of each line; 0: on none
  std::string all;
  std::string text;
  std::uint64_t form_feeds = 0;
  while (read_unit(document, true, all, text)) {
    if (is_failed(document) && all.empty()) break;
    const std::size_t first = text.find_first_not_of(" \t\f");
    pages.push_back(first == std::string::npos
                        ? 0
                        : 1 + form_feeds + form_feeds_in(std::string_view(text).substr(0, first)));
    texts.push_back(text);
    form_feeds += form_feeds_in(all);
  }
  std::vector<PageEdges> edges;
  for (std::size_t line = 0; line < texts.size(); ++line) {
    if (pages[line] == 0) continue;
    if (!edges.empty() && pages[edges.back().head_line] == pages[line]) {
      edges.back().foot_line = line;
      edges.back().foot = texts[line];
      continue;
    }
    edges.push_back(PageEdges{true, line, texts[line], line, texts[line]});
  }
  const std::vector<RunningEdges> running = find_running_edges(edges);
  std::vector<bool> skipped(texts.size(), false);
  for (std::size_t page = 0; page < edges.size(); ++page) {
    for (const std::size_t line : {edges[page].head_line, edges[page].foot_line}) {
      if (is_running_line(edges[page], running[page], line)) skipped[line] = true;
    }
  }
  rewind(document);
  return skipped;
}

// The characters of a line's text as read: each code point of a valid
// UTF-8 sequence, and -1 for each byte that is not part of one.
std::vector<utf8proc_int32_t> code_points(const std::string& text) {
  std::vector<utf8proc_int32_t> points;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  for (std::size_t at = 0; at < text.size();) {
    utf8proc_int32_t c = -1;
    const utf8proc_ssize_t read =
        utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(text.size() - at), &c);
    points.push_back(read > 0 ? c : -1);
    at += read > 0 ? static_cast<std::size_t>(read) : 1;
  }
  return points;
}

bool is_letter(utf8proc_int32_t c) {
  if (c < 0) return false;
  const utf8proc_category_t category = utf8proc_category(c);
  return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_LO;
}

// The hyphen that a line's text as read ends in right after a letter,
// blanks and tabs after it aside: '-', U+00AD or U+2010, as UTF-8; empty
// when it does not end so.
std::string line_end_hyphen(std::string text) {
  while (!text.empty() && is_blank(text.back())) text.pop_back();
  const std::vector<utf8proc_int32_t> points = code_points(text);
  if (points.size() < 2 || !is_letter(points[points.size() - 2])) return "";
  switch (points.back()) {
    case '-':
      return "-";
    case 0xAD:
      return "\u00AD";
    case 0x2010:
      return "\u2010";
    default:
      return "";
  }
}

// True when a line's text as read starts, after its blanks and tabs (and
// under /h its form feeds), with a lower-case letter.
bool starts_lower(const std::string& text, bool heads) {
  const std::size_t first = text.find_first_not_of(heads ? " \t\f" : " \t");
  if (first == std::string::npos) return false;
  const std::vector<utf8proc_int32_t> points = code_points(text.substr(first));
  return points[0] >= 0 && utf8proc_category(points[0]) == UTF8PROC_CATEGORY_LL;
}

// The document's lines joined: a line whose text holds a character other
// than a blank or a tab joins the line before when that one holds one too
// and its text ran to its line end (no zero byte). Where the line before
// ends in a letter and a hyphen and the line starts with a lower-case
// letter (both as read), the two are joined with nothing between, and the
// text without hyphens leaves the hyphen (as compared) out; elsewhere the
// blanks and tabs at the end of the one and the start of the other become
// one blank. Under /h the lines in `skipped` are as if absent, a line's
// form feeds before its first character other than a blank, a tab or a
// form feed are none of its text, and blank lines (of blanks, tabs and
// form feeds) do not keep two lines apart when the second's first
// character is on a later page than the first's: a hyphen join runs across
// them too.
std::vector<Segment> joined_segments(TextInput& document, const RunSwitches& switches,
                                     const std::vector<bool>& skipped) {
  std::vector<Segment> segments;
  std::string all;
  std::string text;
  std::uint64_t line_number = 0;
  std::uint64_t form_feeds = 0;  // before the line
  bool joins = false;
  bool blank_between = false;    // under /h: blank lines since the line that joins
  std::uint64_t first_page = 0;  // of that line's first character
  const bool heads = switches.running_heads;
  std::size_t hyphen = 0;  // bytes of the hyphen the line before ends in, as compared
  bool hyphen_before = false;
  while (read_unit(document, true, all, text)) {
    if (is_failed(document) && all.empty()) break;
    // A zero byte ends the line's text, and the line joins no later one.
    const bool text_cut = text.size() != all.size();
    const std::string as_read = text;
    fold(switches, text);
    ++line_number;
    if (heads && skipped[line_number - 1]) {
      form_feeds += form_feeds_in(all);
      continue;
    }
    const std::size_t first = text.find_first_not_of(heads ? " \t\f" : " \t");
    if (first != std::string::npos) {
      const std::uint64_t page =
          1 + form_feeds + form_feeds_in(std::string_view(text).substr(0, first));
      if (heads && blank_between && page == first_page) joins = false;
      blank_between = false;
      first_page = page;
      if (joins) {
        Segment& joined = segments.back();
        for (JoinedForm* form : {&joined.kept, &joined.unhyphenated}) {
          while (is_blank(form->text.back())) form->pop();
        }
        if (hyphen_before && starts_lower(as_read, heads)) {
          for (std::size_t n = 0; n < hyphen; ++n) joined.unhyphenated.pop();
        } else {
          for (JoinedForm* form : {&joined.kept, &joined.unhyphenated}) {
            form->push(' ', form->numbers.back(), form->pages.back());
          }
        }
      } else {
        segments.emplace_back();
      }
      Segment& segment = segments.back();
      std::uint64_t at_page = page;
      for (std::size_t i = first; i < text.size(); ++i) {
        const std::uint64_t number = switches.pages ? at_page : line_number;
        segment.kept.push(text[i], number, at_page);
        segment.unhyphenated.push(text[i], number, at_page);
        if (text[i] == '\f') ++at_page;
      }
    }
    form_feeds += form_feeds_in(all);
    // Across pages a blank line leaves the join and the hyphen before it
    // to the next line with text.
    if (heads && first == std::string::npos && !text_cut) {
      blank_between = true;
      continue;
    }
    joins = first != std::string::npos && !text_cut;
    std::string ending = line_end_hyphen(as_read);
    hyphen_before = !ending.empty();
    fold(switches, ending);
    hyphen = ending.size();
  }
  return segments;
}

// The numbers of an entry: written as they come, or under pages shown by
// label or from a first number kept to be shown at the entry's end.
struct EntryNumbers {
  IndexWriter& index;
  EntryFormat& entry;
  bool shown = false;
  std::vector<std::uint64_t> pages;

  void add(std::uint64_t number) {
    if (shown) {
      pages.push_back(number);
    } else {
      add_line_number(index, entry, number);
    }
  }
};

// The text of page position `page`: N + page - 1 under /n:N, else its
// label when it has one, else its decimal.
std::string page_text(const RunSwitches& switches, std::span<const std::string> labels,
                      std::uint64_t page) {
  if (switches.numbered) return std::to_string(switches.first_number + page - 1);
  if (page <= labels.size()) return labels[page - 1];
  return std::to_string(page);
}

// Ends the entry: its kept pages, each an item or under ranges in runs,
// seven to a row.
void end_numbers(EntryNumbers& numbers, const RunSwitches& switches,
                 std::span<const std::string> labels) {
  if (!numbers.shown || numbers.pages.empty()) {
    end_entry(numbers.index, numbers.entry);
    return;
  }
  std::vector<std::string> texts;
  for (const std::uint64_t page : numbers.pages) texts.push_back(page_text(switches, labels, page));
  std::vector<std::string> items = texts;
  if (switches.ranges) {
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    items = page_label_items(views);
  }
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i % 7 != 0) text += ", ";
    text += items[i];
    if (i % 7 == 6) text += "\r\n   ";
  }
  ByteBuffer block = make_buffer(text.size());
  std::copy(text.begin(), text.end(), block.bytes.get());
  block.used = text.size();
  append_buffered(numbers.index, block);
}

// The entry of `word` under joined lines: the numbers of its hits in either
// text of each segment, each once.
void add_joined_numbers(EntryNumbers& numbers, const std::string& word, TextInput& document,
                        const RunSwitches& switches, const std::vector<bool>& skipped) {
  std::uint64_t last = 0;
  for (const Segment& segment : joined_segments(document, switches, skipped)) {
    std::vector<std::uint64_t> found_on;
    for (const JoinedForm* form : {&segment.kept, &segment.unhyphenated}) {
      for (std::size_t from = 0; from < form->text.size();) {
        const std::size_t found = find_text(form->text.c_str() + from, word.c_str());
        if (found == 0) break;
        const std::size_t at = from + found - 1;
        from = at + 1;
        if (switches.whole_words && !is_whole(form->text, at, word.size())) continue;
        if (is_excluded(switches.excluded, form->pages[at])) continue;
        found_on.push_back(form->numbers[at]);
      }
    }
    std::sort(found_on.begin(), found_on.end());
    for (const std::uint64_t number : found_on) {
      if (number != last) numbers.add(number);
      last = number;
    }
  }
}

}  // namespace

bool run_index_per_word(TextInput& document, TextInput& words, IndexWriter& index,
                        const char* document_name, const Stamp& when, const RunSwitches& switches,
                        std::span<const std::string> page_labels) {
  write_header(index, document_name, when);
  const std::vector<bool> skipped =
      switches.running_heads ? running_lines(document) : std::vector<bool>{};
  std::string word;
  std::string all;
  std::string text;
  while (!index.failed && read_word(words, switches, word)) {
    rewind(document);
    EntryFormat entry{.ranges = switches.ranges};
    begin_entry(index, entry, word.c_str());
    EntryNumbers numbers{
        index, entry, switches.pages && (switches.numbered || !page_labels.empty()), {}};
    if (switches.join_lines) {
      add_joined_numbers(numbers, word, document, switches, skipped);
      end_numbers(numbers, switches, page_labels);
      continue;
    }
    std::uint64_t line_number = 0;
    std::uint64_t form_feeds = 0;  // in the lines before
    std::uint64_t last = 0;        // the number added last
    std::size_t line = 0;          // the place of the piece's line
    bool line_ends = false;        // the piece before ended its line
    while (read_unit(document, switches.whole_lines, all, text)) {
      if (is_failed(document) && all.empty()) break;
      fold(switches, text);
      ++line_number;
      // A piece of PIECE_MAX characters is followed by the rest of its line.
      if (line_ends) ++line;
      line_ends = switches.whole_lines || all.size() < PIECE_MAX;
      if (switches.running_heads && line < skipped.size() && skipped[line]) {
        form_feeds += form_feeds_in(all);
        continue;
      }
      for (std::size_t from = 0; from < text.size();) {
        const std::size_t found = find_text(text.c_str() + from, word.c_str());
        if (found == 0) break;
        const std::size_t at = from + found - 1;
        from = at + 1;
        if (switches.whole_words && !is_whole(text, at, word.size())) continue;
        const std::uint64_t page =
            1 + form_feeds +
            static_cast<std::uint64_t>(
                std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\f'));
        if (is_excluded(switches.excluded, page)) continue;
        const std::uint64_t number = switches.pages ? page : line_number;
        if (number != last) numbers.add(number);
        last = number;
        if (!switches.pages) break;
      }
      form_feeds += static_cast<std::uint64_t>(std::count(all.begin(), all.end(), '\f'));
    }
    end_numbers(numbers, switches, page_labels);
  }
  close_text(document);
  close_text(words);
  return finish_index(index);
}

}  // namespace locatrix
