#include "index/scan/running_heads.h"

#include <utf8proc.h>

#include "index/roman_numeral.h"

namespace locatrix {
namespace {

constexpr std::size_t MAX_SEQUENCE = 4;

bool is_edge_blank(char c) { return c == ' ' || c == '\t' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// True when the valid UTF-8 sequence text[at, at + length) is one character
// of a letter or a mark.
bool is_letter_sequence(std::string_view text, std::size_t at, std::size_t length) {
  utf8proc_int32_t c = 0;
  const utf8proc_ssize_t read =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                       static_cast<utf8proc_ssize_t>(length), &c);
  if (read <= 0 || static_cast<std::size_t>(read) != length) return false;
  const utf8proc_category_t category = utf8proc_category(c);
  return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_ME;
}

// True when a letter starts at text[at].
bool letter_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return false;
  if (static_cast<unsigned char>(text[at]) < 0x80) return is_ascii_letter(text[at]);
  std::size_t length = 1;
  while (length < MAX_SEQUENCE && at + length < text.size() && is_continuation(text[at + length])) {
    ++length;
  }
  return is_letter_sequence(text, at, length);
}

// True when a letter ends right before text[at].
bool letter_before(std::string_view text, std::size_t at) {
  if (at == 0) return false;
  if (static_cast<unsigned char>(text[at - 1]) < 0x80) return is_ascii_letter(text[at - 1]);
  for (std::size_t length = 1; length <= MAX_SEQUENCE && length <= at; ++length) {
    if (!is_continuation(text[at - length])) return is_letter_sequence(text, at - length, length);
  }
  return false;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// True when `letters`, ASCII letters, are a roman numeral of one case.
bool is_numeral(std::string_view letters) {
  bool lower_case = false;
  bool upper_case = false;
  for (const char c : letters) (c >= 'a' ? lower_case : upper_case) = true;
  return !(lower_case && upper_case) && roman_numeral_value(letters) != 0;
}

// The number of pages with a candidate of `key` in `counts`.
std::size_t count_of(const std::unordered_map<std::string, std::size_t>& counts,
                     const std::string& key) {
  const auto found = counts.find(key);
  return found == counts.end() ? 0 : found->second;
}

// True when a candidate of `key` is a running one among candidates counted
// in `counts`: its own page and two others.
bool is_running(const std::unordered_map<std::string, std::size_t>& counts,
                const std::string& key) {
  return key.empty() || count_of(counts, key) >= 3;
}

}  // namespace

bool is_edge_candidate(std::string_view line) {
  for (const char c : line) {
    if (!is_edge_blank(c)) return true;
  }
  return false;
}

std::string running_head_key(std::string_view line) {
  std::string key;
  bool blank = false;  // blanks wait for what follows them
  auto keep = [&](std::string_view kept) {
    if (blank && !key.empty()) key += ' ';
    blank = false;
    for (const char c : kept) key += lower(c);
  };
  std::size_t at = 0;
  while (at < line.size()) {
    const char c = line[at];
    if (is_edge_blank(c)) {
      blank = true;
      ++at;
    } else if (is_digit(c)) {
      while (at < line.size() && is_digit(line[at])) ++at;
    } else if (is_ascii_letter(c)) {
      std::size_t end = at;
      while (end < line.size() && is_ascii_letter(line[end])) ++end;
      const std::string_view letters = line.substr(at, end - at);
      const bool numeral = is_numeral(letters) && !letter_before(line, at) && !letter_at(line, end);
      if (!numeral) keep(letters);
      at = end;
    } else {
      keep(line.substr(at, 1));
      ++at;
    }
  }
  return key;
}

PageEdges find_page_edges(std::span<const std::string_view> lines) {
  PageEdges page;
  for (std::size_t line = 0; line < lines.size(); ++line) {
    if (!is_edge_candidate(lines[line])) continue;
    if (!page.has_candidates) {
      page.has_candidates = true;
      page.head_line = line;
      page.head = lines[line];
    }
    page.foot_line = line;
    page.foot = lines[line];
  }
  return page;
}

void count_page_edges(EdgeKeyCounts& counts, const PageEdges& page) {
  if (!page.has_candidates) return;
  ++counts.heads[running_head_key(page.head)];
  ++counts.feet[running_head_key(page.foot)];
}

RunningEdges running_edges(const EdgeKeyCounts& counts, const PageEdges& page) {
  if (!page.has_candidates) return {};
  return {is_running(counts.heads, running_head_key(page.head)),
          is_running(counts.feet, running_head_key(page.foot))};
}

std::vector<RunningEdges> find_running_edges(std::span<const PageEdges> pages) {
  EdgeKeyCounts counts;
  for (const PageEdges& page : pages) count_page_edges(counts, page);
  std::vector<RunningEdges> running;
  running.reserve(pages.size());
  for (const PageEdges& page : pages) running.push_back(running_edges(counts, page));
  return running;
}

bool is_running_line(const PageEdges& page, const RunningEdges& running, std::size_t line) {
  if (!page.has_candidates) return false;
  return (running.head && line == page.head_line) || (running.foot && line == page.foot_line);
}

}  // namespace locatrix
