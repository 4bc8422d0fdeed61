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
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace locatrix {

// True when `line` holds a character other than a blank, a tab or a form
// feed.
bool is_edge_candidate(std::string_view line);

// The key of the candidate `line`.
std::string running_head_key(std::string_view line);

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
