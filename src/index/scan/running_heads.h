// Running heads and feet (/h): the lines at the top and the bottom of a
// book's pages that repeat from page to page, a chapter's title or a page
// number, which are not searched.
//
// A page's candidate head is its first line that holds a character other
// than a blank, a tab or a form feed, its candidate foot the last such
// line; a page with one such line has it as both, and a page with none has
// neither. A candidate's key is its text with every run of ASCII digits
// and every standalone roman numeral taken out, the blanks, tabs and form
// feeds that are left squeezed to one blank and trimmed, and the ASCII
// letters lowered: "Page 3 of 10" has the key "page of", "Chapter 12:
// Graphical procedures" "chapter : graphical procedures". A roman numeral
// is a run of ASCII letters, all lower-case or all upper-case, that is a
// canonical numeral (roman_numeral.h): "iv", "XIV", "mix" and "I" are
// numerals, "Mix" and "Xiv" are words, as a heading writes them. It is
// standalone when no letter stands right before or after it, a letter
// being an ASCII letter or a character of a valid UTF-8 sequence of a
// letter or a mark (Unicode L*, M*), so that "mix" in "mixed" and "iv" in
// "éiv" stay.
// A line of a lone letter that reads as a numeral ("c", "I") has an empty
// key, as a page number has.
// A candidate head is a running head when its key is empty (a bare page
// number), or when at least two other pages have a candidate head with the
// same key; feet likewise, among the candidate feet.
//
// A key is built as the candidate's text is handed over, part by part
// (KeyBuilder), so that no line is held whole: its state is a few bytes
// around the current one and the M's of a numeral counted, not kept. The
// key is held up to a limit; past it, as its length and a 128-bit hash of
// the bytes past the limit, so two keys that long are taken as the same
// when their held bytes, lengths and hashes are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace locatrix {

// True when `line` holds a character other than a blank, a tab or a form
// feed.
bool is_edge_candidate(std::string_view line);

// The key of the candidate `line`, whole.
std::string running_head_key(std::string_view line);

// True when a candidate whose key is `key_length` bytes long, and which
// `pages` pages (its own among them) have as their candidate of its kind,
// runs through the pages.
bool runs_through_pages(std::uint64_t key_length, std::size_t pages);

// The bytes of a key that the index run holds; the rest is hashed.
inline constexpr std::size_t KEY_HELD_BYTES = 256;

// A key as held: its first bytes, its length, and the hash of the bytes
// past the held ones (that of no bytes when there are none).
struct HeadKey {
  std::string held;
  std::uint64_t length = 0;
  std::uint64_t rest_hash[2] = {0, 0};
  friend bool operator==(const HeadKey&, const HeadKey&) = default;
};

// A hash of a HeadKey, for tables of keys.
struct HeadKeyHash {
  std::size_t operator()(const HeadKey& key) const;
};

// What a key being built knows of the text so far.
struct KeyBuilder {
  std::size_t held_limit = KEY_HELD_BYTES;
  HeadKey key;
  // The hash of the bytes past the held ones: two lanes, and the bytes of
  // the word not yet mixed in.
  std::uint64_t lanes[2] = {0, 0};
  std::uint64_t word = 0;
  unsigned word_bytes = 0;
  // The last four bytes of the text, the newest lowest, for the character
  // before a run of letters, and how many of them there are.
  std::uint32_t before = 0;
  unsigned before_length = 0;
  bool blank = false;  // blanks wait for what follows them
  // A run of ASCII letters: `numeral` while it may still be a standalone
  // roman numeral, its M's counted and the rest of it held.
  enum class Run : unsigned char { none, letters, numeral, after } run = Run::none;
  std::uint64_t thousands = 0;
  char tail[16] = {};
  unsigned tail_length = 0;
  bool lower_case = false;
  bool upper_case = false;
  // A numeral that ends at a byte of 0x80 or more waits for the character
  // that starts there, whose bytes wait in `after`.
  unsigned char after[4] = {};
  unsigned after_length = 0;
};

// A builder of a key held up to `held_limit` bytes.
KeyBuilder start_key(std::size_t held_limit = KEY_HELD_BYTES);

// Hands over the next bytes of the candidate's text.
void add_key_text(KeyBuilder& builder, const unsigned char* bytes, std::size_t length);

// The key of the text handed over; the builder is done with.
HeadKey finish_key(KeyBuilder& builder);

// The key of the text handed over, in the builder, until it is started
// again.
const HeadKey& close_key(KeyBuilder& builder);

// Starts a new key in `builder`, with its limit, keeping the room its held
// bytes had.
void restart_key(KeyBuilder& builder);

// A page's candidate head and foot, each by its line within the page
// (from 0) and its text.
struct PageEdges {
  bool has_candidates = false;
  std::size_t head_line = 0;
  std::string_view head;
  std::size_t foot_line = 0;
  std::string_view foot;
};

// The candidates among a page's `lines`.
PageEdges find_page_edges(std::span<const std::string_view> lines);

// Whether a page's candidate head is a running head, and its candidate
// foot a running foot.
struct RunningEdges {
  bool head = false;
  bool foot = false;
};

// How many pages have a candidate head, and a candidate foot, of each key.
struct EdgeKeyCounts {
  std::unordered_map<std::string, std::size_t> heads;
  std::unordered_map<std::string, std::size_t> feet;
};

// Counts the candidates of `page`.
void count_page_edges(EdgeKeyCounts& counts, const PageEdges& page);

// Which candidates of `page` are running ones, once every page is counted
// in `counts`, `page` too.
RunningEdges running_edges(const EdgeKeyCounts& counts, const PageEdges& page);

// Which candidates of each of `pages` are running ones.
std::vector<RunningEdges> find_running_edges(std::span<const PageEdges> pages);

// True when line `line` of a page is its running head or foot: not
// searched.
bool is_running_line(const PageEdges& page, const RunningEdges& running, std::size_t line);

}  // namespace locatrix
