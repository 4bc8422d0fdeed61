// The seam between a book index and the file it becomes: one interface,
// BookFormat, and a peer of it for each format of the file (text, TeX,
// Markdown, HTML, CSV, JSON). A format is pure: each call appends bytes to
// the caller's string, which the caller drains to the file when it likes;
// a format opens, writes and closes nothing of its own.
//
// The calls of a run, in order: begin once; then, group by group, a
// begin_group before the group's first entry, and for each entry
// open_entry, its numbers by put_number, close_entry; end once. Entries
// arrive sorted and depth first: a heading, then its sub-entries, then
// theirs. The depth of an entry is the number of levels of its heading, 1
// to 3, and a sub-entry follows its parent or its parent's earlier
// sub-entries; a heading that stands only as the parent of sub-entries is
// opened and closed with no numbers and no cross-references, and shows as
// a line of its own without numbers. Out of that order nothing fails: a
// heading of more than three levels is taken as its first three, one of
// none as one empty level, and the nested formats (md, html) nest a
// sub-entry that is more than one level below the entry before it just
// one level below.
//
// An entry's numbers are line numbers or page labels as text, in document
// order, each once; an entry may have millions of them, and a format holds
// at most one run of them (the range being gathered, under `ranges`),
// never the entry's numbers. Under `ranges`, three or more consecutive
// numbers are one range item: consecutive as page labels are
// (output/page_labels.h), which takes in plain decimal line numbers.
//
// Without `book` only csv and json are made: every line of the words file
// is then an entry of one level, in the file's order, its heading the word
// as looked for, with no numbers for a word not found, and the caller
// calls no begin_group.
//
// A format may be copied between two calls (clone), the copy going on
// from where the original stood, so that threads may write parts of the
// book side by side, each part from a copy. What a format carries from
// one entry to the next depends on the calls other than put_number alone;
// and within an entry, without `ranges`, what it carries after the entry's
// second number is what it carries after any later one. So a long entry's
// numbers may be cut after its second: the part after a cut is written by
// a copy of a format that was given the entry's open_entry and its first
// two numbers, and the parts in order are the entry's bytes.
//
// Every format writes UTF-8: a byte of a heading, a cross-reference, a
// number, a group label or the document name that is not part of a valid
// UTF-8 sequence is written as U+FFFD (as "?" in TeX, which pdflatex cannot
// typeset U+FFFD in). The peers' headers give their exact bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "index/book/book_format_kind.h"

namespace locatrix {

// What the switches ask of a format.
struct BookFormatOptions {
  bool ranges = false;  // "/r": three or more consecutive numbers as one range
  bool book = false;    // "/b": the words file read as a concordance
};

// A letter group of the index: its label ("E"), and whether it is the
// group of the headings that start with a digit or a symbol (label "#").
struct BookGroup {
  std::string_view label;
  bool symbols = false;
};

struct BookFormat {
  virtual ~BookFormat() = default;

  // Starts the file of the index of the document named `document_name`
  // (the name as typed).
  virtual void begin(std::string& out, std::string_view document_name) = 0;

  // Starts `group`, before its first entry.
  virtual void begin_group(std::string& out, const BookGroup& group) = 0;

  // Starts the entry whose heading has the levels `heading`, the first the
  // main heading.
  virtual void open_entry(std::string& out, std::span<const std::string_view> heading) = 0;

  // Takes the open entry's next number.
  virtual void put_number(std::string& out, std::string_view number) = 0;

  // Ends the open entry with its cross-references "see" and "see also" and
  // the search texts of the lines that made it.
  virtual void close_entry(std::string& out, std::span<const std::string_view> see,
                           std::span<const std::string_view> see_also,
                           std::span<const std::string_view> searches) = 0;

  // Ends the file.
  virtual void end(std::string& out) = 0;

  // A copy of the format in the state it stands in.
  virtual std::unique_ptr<BookFormat> clone() const = 0;
};

// A new format of `kind` under `options`; null for none, and for text,
// tex, md and html without `options.book`.
std::unique_ptr<BookFormat> make_book_format(BookFormatKind kind, BookFormatOptions options);

}  // namespace locatrix
