// The small book the format tests write in every format: groups with the
// "#" group of symbols first, headings of three levels, a parent that is
// only a parent, a "see" alone, "see also" with one target and two, ranges
// of line numbers and of page labels, the special characters of TeX,
// Markdown, HTML, CSV and JSON in headings and targets, a heading that is
// not ASCII, and a main heading without sub-entries after one with them.
// Also the words of a run without "/b", one entry per word. The reader
// tests (book_readers.py) know what each should read as.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "index/book/book_format.h"

namespace locatrix::testing {

struct FixtureEntry {
  std::vector<std::string_view> heading;
  std::vector<std::string_view> numbers;
  std::vector<std::string_view> see;
  std::vector<std::string_view> see_also;
  std::vector<std::string_view> searches;
};

struct FixtureGroup {
  BookGroup group;
  std::vector<FixtureEntry> entries;
};

struct FixtureBook {
  std::string_view document_name;
  bool grouped = false;              // begin_group is called (the book under "/b")
  std::vector<FixtureGroup> groups;  // without `grouped`, one group, not begun
};

// The book read from a concordance.
const FixtureBook& fixture_book();

// The words of a run without "/b".
const FixtureBook& fixture_words();

// The bytes `format` writes for `book`, the caller's string drained after
// every call, as the run drains it to the file.
std::string write_book(BookFormat& format, const FixtureBook& book);

}  // namespace locatrix::testing
