/*
 * Reads a line by cutting views off its front, one column at a time, and copies into strings only
 * what the entry keeps. read_concordance_line clears the entry, gives the second column to
 * read_levels and each later one to read_option, and stops at the first reason against the line.
 * Whether a search is needed is judged last, since the options decide it. Nothing is kept between
 * calls but what the caller passes in.
 */
#include "index/book/concordance_line.h"

#include <utf8proc.h>

#include <algorithm>
#include <string>

#include "index/text_match.h"
#include "messages.h"
#include "shown_name.h"

namespace locatrix {
namespace {

constexpr char COLUMN_SEPARATOR = '\t';
constexpr char LEVEL_SEPARATOR = ':';
constexpr char ESCAPE = '\\';

constexpr std::string_view CASE_OPTION = "case";
constexpr std::string_view WORD_OPTION = "word";
constexpr std::string_view SEE_OPTION = "see";
constexpr std::string_view ALSO_WORD = "also";

bool is_valid_utf8(std::string_view bytes) {
  const auto* at = reinterpret_cast<const utf8proc_uint8_t*>(bytes.data());
  std::size_t left = bytes.size();
  while (left > 0) {
    if (*at < 0x80) {
      ++at;
      --left;
      continue;
    }
    utf8proc_int32_t code_point = 0;
    const utf8proc_ssize_t length =
        utf8proc_iterate(at, static_cast<utf8proc_ssize_t>(left), &code_point);
    // utf8proc gives a negative length for a malformed or cut-off sequence; a length of 0 would
    // keep the loop in place for ever.
    if (length <= 0) return false;
    at += length;
    left -= static_cast<std::size_t>(length);
  }
  return true;
}

// Cuts `rest` at its first `separator`: gives what stands before it and
// leaves in `rest` what follows, or gives all of `rest` and leaves it empty.
std::string_view cut_at(std::string_view& rest, char separator) {
  const std::size_t at = rest.find(separator);
  const std::string_view before = rest.substr(0, at);
  // A separator at the very end leaves `rest` empty too, so a loop that runs until then sees no
  // empty last column.
  rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
  return before;
}

// The levels of the heading `heading` into `levels`; why they are bad, or
// an empty text.
std::string_view read_levels(std::string_view heading, std::vector<std::string>& levels) {
  levels.clear();
  std::string level;
  const auto finish_level = [&] {
    levels.emplace_back(trimmed(level));
    level.clear();
  };
  for (std::size_t at = 0; at < heading.size(); ++at) {
    const char c = heading[at];
    // Only the backslash right before a colon is dropped: "a\:b:c" gives "a:b" and "c", and
    // "a\\:b" is the one level "a\:b".
    if (c == ESCAPE && at + 1 < heading.size() && heading[at + 1] == LEVEL_SEPARATOR) {
      level += LEVEL_SEPARATOR;
      ++at;
    } else if (c == LEVEL_SEPARATOR) {
      finish_level();
    } else {
      level += c;
    }
  }
  // No colon ends the last level, so it is added here; "a:" thus gets an empty second level, which
  // is refused below.
  finish_level();
  if (levels.size() > MAX_HEADING_LEVELS) return "more than three heading levels";
  const bool has_empty =
      std::any_of(levels.begin(), levels.end(), [](const std::string& one) { return one.empty(); });
  if (has_empty) return "empty heading level";
  // One check of the whole heading covers its levels: the cuts and trims fall on ASCII bytes,
  // which never lie inside a UTF-8 sequence.
  if (!is_valid_utf8(heading)) return "heading not valid UTF-8";
  return {};
}

// True when `words` starts with the word `word`, a blank or the end after it.
bool starts_with_word(std::string_view words, std::string_view word) {
  // The byte after the word is looked at only when `words` is longer than it; "seen" does not
  // start with the word "see".
  return words.substr(0, word.size()) == word &&
         (words.size() == word.size() || is_blank(words[word.size()]));
}

// Adds `text` to `list` unless it is there already.
void add_once(std::vector<std::string>& list, std::string_view text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.emplace_back(text);
}

// Sets in `entry` what the option `option` (a trimmed, non-empty column)
// sets; false, with why in `why`, when it is bad.
bool read_option(std::string_view option, ConcordanceLine& entry, std::string& why) {
  if (option == CASE_OPTION) {
    entry.case_sensitive = true;
    return true;
  }
  if (option == WORD_OPTION) {
    entry.whole_words = true;
    return true;
  }
  if (!starts_with_word(option, SEE_OPTION)) {
    why = "unknown option " + shown_name(option);
    return false;
  }
  std::string_view text = trimmed_left(option.substr(SEE_OPTION.size()));
  // "see also Dogs" gives "Dogs" as a see also, while "see alsoran" is a plain see to "alsoran".
  const bool also = starts_with_word(text, ALSO_WORD);
  if (also) text = trimmed_left(text.substr(ALSO_WORD.size()));
  if (text.empty()) {
    why = also ? "see also without a cross-reference" : "see without a cross-reference";
    return false;
  }
  if (!is_valid_utf8(text)) {
    why = "cross-reference not valid UTF-8";
    return false;
  }
  add_once(also ? entry.see_also : entry.see, text);
  return true;
}

}  // namespace

ConcordanceStatus read_concordance_line(std::string_view line, ConcordanceLine& entry,
                                        std::string& why) {
  if (trimmed(line).empty()) return ConcordanceStatus::blank;
  std::string_view rest = line;
  const std::string_view search = trimmed(cut_at(rest, COLUMN_SEPARATOR));
  const std::string_view heading = trimmed(cut_at(rest, COLUMN_SEPARATOR));
  entry.search.assign(search);
  // The caller may pass the same entry for line after line, so what the last line set must go.
  entry.case_sensitive = false;
  entry.whole_words = false;
  entry.see.clear();
  entry.see_also.clear();
  entry.levels.clear();
  if (!heading.empty()) {
    const std::string_view bad = read_levels(heading, entry.levels);
    if (!bad.empty()) {
      why.assign(bad);
      return ConcordanceStatus::bad;
    }
  }
  while (!rest.empty()) {
    const std::string_view option = trimmed(cut_at(rest, COLUMN_SEPARATOR));
    if (!option.empty() && !read_option(option, entry, why)) return ConcordanceStatus::bad;
  }
  if (search.empty()) {
    if (heading.empty()) {
      why = "no search text and no heading";
      return ConcordanceStatus::bad;
    }
    // Asked only after all options are read, as a "see" in any column lifts the need for a search;
    // "see also" does not.
    if (is_searched(entry)) {
      why = "no search text";
      return ConcordanceStatus::bad;
    }
  }
  if (heading.empty()) {
    if (!is_valid_utf8(search)) {
      why = "search text not valid UTF-8 and no heading";
      return ConcordanceStatus::bad;
    }
    // The search does not go through read_levels, so "a:b" without a heading stays one level.
    entry.levels.emplace_back(search);
  }
  return ConcordanceStatus::entry;
}

std::string bad_line_message(std::string_view words_name, std::uint64_t line_number,
                             std::string_view why) {
  const std::string parts[] = {shown_name(words_name), std::to_string(line_number),
                               std::string(why)};
  std::string message;
  std::string_view rest = BAD_WORDS_LINE;
  for (const std::string& part : parts) {
    // Needs a "%s" for each part. Parts go into `message`, not `rest`, so a "%s" in a file name is
    // never filled in.
    const std::size_t slot = rest.find("%s");
    message += rest.substr(0, slot);
    message += part;
    rest = rest.substr(slot + 2);
  }
  message += rest;
  return message;
}

bool read_words_line(TextInput& words, std::string& line, std::uint64_t& line_number) {
  read_line(words, line);
  if (is_failed(words)) {
    line.clear();
    return false;
  }
  // Not raised at the end of the file, so a count begun at 0 ends as the number of lines read.
  ++line_number;
  return true;
}

}  // namespace locatrix
