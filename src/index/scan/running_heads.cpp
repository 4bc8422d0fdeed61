#include "index/scan/running_heads.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "index/roman_numeral.h"

namespace locatrix {
namespace {

constexpr std::size_t MAX_SEQUENCE = 4;
// The longest canonical numeral after its thousands: DCCCLXXXVIII.
constexpr unsigned MAX_TAIL = 12;
// Pages a candidate's key stands on, its own among them, that make it a
// running one.
constexpr std::size_t RUNNING_PAGES = 3;

bool is_edge_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\f'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
bool is_roman_letter(unsigned char c) {
  switch (c | 0x20) {
    case 'i':
    case 'v':
    case 'x':
    case 'l':
    case 'c':
    case 'd':
    case 'm':
      return true;
    default:
      return false;
  }
}

unsigned char lower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// True when the `length` bytes at `bytes` are one valid UTF-8 sequence of
// a letter or a mark.
bool is_letter_sequence(const unsigned char* bytes, std::size_t length) {
  utf8proc_int32_t c = 0;
  const utf8proc_ssize_t read = utf8proc_iterate(bytes, static_cast<utf8proc_ssize_t>(length), &c);
  if (read <= 0 || static_cast<std::size_t>(read) != length) return false;
  const utf8proc_category_t category = utf8proc_category(c);
  return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_ME;
}

// True when a letter ends with the last of the `length` bytes at `end`
// (those right before a run of letters).
bool ends_with_letter(const unsigned char* end, std::size_t length) {
  if (length == 0) return false;
  if (end[-1] < 0x80) return is_ascii_letter(end[-1]);
  for (std::size_t back = 1; back <= MAX_SEQUENCE && back <= length; ++back) {
    if (!is_continuation(end[-static_cast<std::ptrdiff_t>(back)])) {
      return is_letter_sequence(end - back, back);
    }
  }
  return false;
}

// True when the `length` bytes at `bytes`, those right after a run of
// letters up to the first that cannot go on the character they start,
// start with a letter.
bool starts_with_letter(const unsigned char* bytes, std::size_t length) {
  if (length == 0) return false;
  if (bytes[0] < 0x80) return is_ascii_letter(bytes[0]);
  return is_letter_sequence(bytes, length);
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
  return runs_through_pages(key.size(), count_of(counts, key));
}

// The 64-bit mixing of a hash lane at its end.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDULL;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ULL;
  x ^= x >> 33;
  return x;
}

std::uint64_t rotate(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

// Mixes the word of eight bytes into the hash's lanes.
void mix_word(KeyBuilder& builder) {
  const std::uint64_t w = builder.word;
  builder.lanes[0] =
      rotate(builder.lanes[0] ^ (w * 0x9E3779B97F4A7C15ULL), 31) * 0x87C37B91114253D5ULL;
  builder.lanes[1] =
      rotate(builder.lanes[1] + (w ^ 0x4CF5AD432745937FULL), 27) * 0x52DCE729ULL + builder.lanes[0];
  builder.word = 0;
  builder.word_bytes = 0;
}

// A byte of the key.
void emit(KeyBuilder& builder, unsigned char c) {
  HeadKey& key = builder.key;
  ++key.length;
  if (key.held.size() < builder.held_limit) {
    key.held += static_cast<char>(c);
    return;
  }
  builder.word |= std::uint64_t{c} << (8 * builder.word_bytes);
  if (++builder.word_bytes == 8) mix_word(builder);
}

// Kept text starts: a blank waiting before it, after kept text, is one.
void keep_after_blank(KeyBuilder& builder) {
  if (builder.blank && builder.key.length > 0) emit(builder, ' ');
  builder.blank = false;
}

void keep(KeyBuilder& builder, unsigned char c) {
  keep_after_blank(builder);
  emit(builder, lower(c));
}

void remember(KeyBuilder& builder, unsigned char c) {
  builder.before = (builder.before << 8) | c;
  if (builder.before_length < MAX_SEQUENCE) ++builder.before_length;
}

// True when the bytes remembered end with a letter.
bool after_letter(const KeyBuilder& builder) {
  unsigned char bytes[MAX_SEQUENCE];
  for (unsigned i = 0; i < builder.before_length; ++i) {
    bytes[i] = static_cast<unsigned char>(builder.before >> (8 * (builder.before_length - 1 - i)));
  }
  return ends_with_letter(bytes + builder.before_length, builder.before_length);
}

// True when the run held reads as a canonical numeral of one case.
bool is_held_numeral(const KeyBuilder& builder) {
  if (builder.lower_case && builder.upper_case) return false;
  if (builder.tail_length == 0) return builder.thousands > 0;
  std::string letters;
  if (builder.thousands > 0) letters += 'm';
  letters.append(builder.tail, builder.tail_length);
  return roman_numeral_value(letters) != 0;
}

// The letters of the run held are kept, and the run goes on as letters.
void flush_run(KeyBuilder& builder) {
  keep_after_blank(builder);
  for (std::uint64_t m = 0; m < builder.thousands; ++m) emit(builder, 'm');
  for (unsigned i = 0; i < builder.tail_length; ++i) {
    emit(builder, lower(static_cast<unsigned char>(builder.tail[i])));
  }
  builder.run = KeyBuilder::Run::letters;
}

// Adds the letter `c` to a run that may still be a numeral.
void add_numeral_letter(KeyBuilder& builder, unsigned char c) {
  (c >= 'a' ? builder.lower_case : builder.upper_case) = true;
  const bool roman = is_roman_letter(c) && !(builder.lower_case && builder.upper_case);
  if (roman && builder.tail_length == 0 && (c | 0x20) == 'm') {
    ++builder.thousands;
    return;
  }
  if (roman && builder.tail_length < MAX_TAIL) {
    builder.tail[builder.tail_length++] = static_cast<char>(c);
    return;
  }
  // No numeral goes on so: what is held is kept, and `c` with it.
  flush_run(builder);
  keep(builder, c);
}

void step(KeyBuilder& builder, unsigned char c);

// The character after a numeral is all in `after`: the numeral is taken
// out unless it starts with a letter, and its bytes go on as text.
void end_numeral_after(KeyBuilder& builder) {
  if (starts_with_letter(builder.after, builder.after_length)) flush_run(builder);
  builder.run = KeyBuilder::Run::none;
  const unsigned length = builder.after_length;
  builder.after_length = 0;
  unsigned char after[sizeof builder.after];
  std::memcpy(after, builder.after, length);
  for (unsigned i = 0; i < length; ++i) step(builder, after[i]);
}

// A run of letters ends right before the byte `c` (none at the end of the
// text: `at_end`).
void end_run(KeyBuilder& builder, unsigned char c, bool at_end) {
  if (builder.run == KeyBuilder::Run::numeral) {
    if (!is_held_numeral(builder)) {
      flush_run(builder);
    } else if (!at_end && c >= 0x80) {
      builder.run = KeyBuilder::Run::after;
      builder.after[0] = c;
      builder.after_length = 1;
      return;
    }
  }
  builder.run = KeyBuilder::Run::none;
  if (!at_end) step(builder, c);
}

// One byte of the text.
void step(KeyBuilder& builder, unsigned char c) {
  using Run = KeyBuilder::Run;
  switch (builder.run) {
    case Run::after:
      if (builder.after_length < MAX_SEQUENCE && is_continuation(c)) {
        builder.after[builder.after_length++] = c;
        if (builder.after_length == MAX_SEQUENCE) end_numeral_after(builder);
        return;
      }
      end_numeral_after(builder);
      step(builder, c);
      return;
    case Run::numeral:
    case Run::letters:
      if (!is_ascii_letter(c)) {
        end_run(builder, c, false);
        return;
      }
      remember(builder, c);
      if (builder.run == Run::numeral) {
        add_numeral_letter(builder, c);
      } else {
        keep(builder, c);
      }
      return;
    case Run::none:
      break;
  }
  if (is_ascii_letter(c)) {
    // A numeral stands alone: no letter right before it.
    const bool letter_before = after_letter(builder);
    remember(builder, c);
    builder.thousands = 0;
    builder.tail_length = 0;
    builder.lower_case = builder.upper_case = false;
    builder.run = Run::numeral;
    if (letter_before) {
      builder.run = Run::letters;
      keep(builder, c);
    } else {
      add_numeral_letter(builder, c);
    }
    return;
  }
  remember(builder, c);
  if (is_edge_blank(c)) {
    builder.blank = true;
  } else if (!is_digit(c)) {
    keep(builder, c);
  }
}

}  // namespace

bool runs_through_pages(std::uint64_t key_length, std::size_t pages) {
  return key_length == 0 || pages >= RUNNING_PAGES;
}

std::size_t HeadKeyHash::operator()(const HeadKey& key) const {
  return std::hash<std::string>{}(key.held) ^ static_cast<std::size_t>(mix(key.length)) ^
         static_cast<std::size_t>(key.rest_hash[0]);
}

KeyBuilder start_key(std::size_t held_limit) {
  KeyBuilder builder;
  builder.held_limit = held_limit;
  return builder;
}

void restart_key(KeyBuilder& builder) {
  std::string held = std::move(builder.key.held);
  held.clear();
  builder = start_key(builder.held_limit);
  builder.key.held = std::move(held);
}

void add_key_text(KeyBuilder& builder, const unsigned char* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length;) {
    if (builder.run != KeyBuilder::Run::letters) {
      step(builder, bytes[i++]);
      continue;
    }
    // The letters of a word are kept as they come.
    const std::size_t from = i;
    while (i < length && is_ascii_letter(bytes[i])) emit(builder, lower(bytes[i++]));
    for (std::size_t k = std::max(from, i - std::min<std::size_t>(i, MAX_SEQUENCE)); k < i; ++k) {
      remember(builder, bytes[k]);
    }
    if (i < length) step(builder, bytes[i++]);
  }
}

const HeadKey& close_key(KeyBuilder& builder) {
  if (builder.run == KeyBuilder::Run::after) end_numeral_after(builder);
  if (builder.run != KeyBuilder::Run::none) end_run(builder, 0, true);
  // The bytes of the last word, then the length, close the hash.
  const std::uint64_t rest = builder.key.length - builder.key.held.size();
  if (builder.word_bytes > 0) mix_word(builder);
  builder.key.rest_hash[0] = mix(builder.lanes[0] ^ rest);
  builder.key.rest_hash[1] = mix(builder.lanes[1] + builder.key.rest_hash[0]);
  return builder.key;
}

HeadKey finish_key(KeyBuilder& builder) {
  close_key(builder);
  return std::move(builder.key);
}

bool is_edge_candidate(std::string_view line) {
  for (const char c : line) {
    if (!is_edge_blank(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

std::string running_head_key(std::string_view line) {
  KeyBuilder builder = start_key(SIZE_MAX);
  add_key_text(builder, reinterpret_cast<const unsigned char*>(line.data()), line.size());
  return finish_key(builder).held;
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
