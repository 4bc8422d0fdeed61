// What the switches of the command line ask of an index run, as the run
// takes them; how arguments become these is switches.h's.
#pragma once

#include <cstdint>

#include "index/book/book_format_kind.h"
#include "index/excluded_pages.h"

namespace locatrix {

enum class CaseMode { insensitive, sensitive };

// What the switches of the command line ask of a run. All off, with the
// case-insensitive mode, gives the plain index (index_run.h); each switch
// changes only what its comment says.
struct RunSwitches {
  CaseMode mode = CaseMode::insensitive;  // /c: case-sensitive
  bool whole_words = false;               // /w: a hit only between non-word characters
  bool whole_lines = false;               // /l: no PIECE_MAX cut, a line is one number
  bool pages = false;                     // /p: the numbers are pages (form feeds + 1)
  bool ranges = false;                    // /r: three or more consecutive numbers as a range
  bool unicode_case = false;              // /u: case-insensitive by Unicode case folding
  bool join_lines = false;                // /j: a hit may run across a line end (with whole_lines)
  bool running_heads = false;             // /h: a page's running head and foot are not searched
  // /n:N: under pages, the first page is numbered `first_number`.
  bool numbered = false;
  std::uint32_t first_number = 0;
  ExcludedPages excluded;  // /x:PAGES: no hit listed on these pages
  bool book = false;       // /b: the words file a concordance, the index a book's
  // /f:FORMAT: the format the index is written in; none: the listing, or
  // under /b the one the index file's name chooses.
  BookFormatKind format = BookFormatKind::none;

  RunSwitches() = default;
  // The plain run in case mode `case_mode`.
  RunSwitches(CaseMode case_mode) : mode(case_mode) {}
};

}  // namespace locatrix
