/*
 * Holds two fixed books and plays either through a BookFormat, returning the bytes it produces.
 * The books are built on first use and shared by reference afterwards; their views point into
 * string literals, so they stay valid throughout the program. Writing follows the stored order,
 * nesting numbers within entries and entries within groups between one begin and one end.
 */
#include "book_fixture.h"

namespace locatrix::testing {

const FixtureBook& fixture_book() {
  // Nothing later sorts the entries or supplies parents, so they must stand here in final order,
  // with a parent such as "Apostles" before "Apostles", "Paul" even when it has no numbers.
  static const FixtureBook book{
      "Bible & \"notes\" <1>.txt",
      true,
      {
          {{"#", true},
           {
               {{"--help"}, {"2"}, {}, {}, {"--help"}},
               {{"#include <stdio.h>"}, {"7", "8"}, {}, {}, {"#include"}},
               {{"$5 & 50% off"}, {"3"}, {}, {}, {"$5"}},
               {{"\\begin{x} ~a^b_c"}, {"4"}, {}, {"#include <stdio.h>"}, {"\\begin"}},
           }},
          {{"A", false},
           {
               {{"Aaron"}, {"5", "6"}, {}, {"Moses"}, {"Aaron"}},
               {{"Apostles"}, {}, {}, {}, {}},
               {{"Apostles", "Paul"}, {"14", "15", "16", "20"}, {}, {}, {"Paul"}},
               {{"Apostles", "Paul", "letters"}, {"21", "22"}, {}, {}, {"epistle", "letter"}},
               {{"Apostles", "Peter"}, {"30"}, {}, {}, {"Peter"}},
               {{"Asterisk *bold* [link](x) `code`"}, {"9"}, {}, {}, {"asterisk"}},
           }},
          {{"B", false},
           {
               {{"Bible"}, {}, {"Scripture"}, {}, {}},
               {{"Bread, \"daily\""}, {"10", "11", "12"}, {}, {}, {"bread"}},
           }},
          {{"E", false},
           {
               {{"École"}, {"33"}, {}, {}, {"école"}},
               {{"Exodus"}, {"41"}, {}, {}, {"Exodus"}},
               {{"Exodus", "plagues"}, {"42", "43", "44"}, {}, {}, {"plague"}},
               {{"Ezra"}, {"50"}, {}, {}, {"Ezra"}},
           }},
          {{"M", false},
           {
               {{"Moses"}, {"3", "9", "10", "11", "40"}, {}, {"Aaron"}, {"Moses"}},
               {{"Moses", "law"}, {"17"}, {}, {}, {"law"}},
               {{"Moses", "law", "tablets"}, {"18", "19", "20"}, {}, {}, {"tablets"}},
               {{"Mount Sinai"}, {"18"}, {}, {}, {"Sinai"}},
           }},
          {{"P", false},
           {
               {{"Preface"}, {"ix", "x", "xi", "xii"}, {}, {}, {"preface"}},
           }},
          {{"S", false},
           {
               {{"Scripture"}, {"2"}, {}, {"Bible", "Testament"}, {"Scripture"}},
           }},
      },
  };
  return book;
}

const FixtureBook& fixture_words() {
  // The single group has an empty BookGroup, which never reaches the format because the book is
  // not grouped.
  static const FixtureBook words{
      "doc.txt",
      false,
      {
          {{},
           {
               {{"cat"}, {"1", "3"}, {}, {}, {"cat"}},
               {{"dog"}, {"2"}, {}, {}, {"dog"}},
               {{"bird"}, {}, {}, {}, {"bird"}},
               {{"a,b \"c\""}, {"4", "5", "6"}, {}, {}, {"a,b \"c\""}},
           }},
      },
  };
  return words;
}

std::string write_book(BookFormat& format, const FixtureBook& book) {
  std::string file;
  std::string out;
  // Emptying the string after each call means a format cannot look back at earlier output there;
  // what it needs later, it must keep itself.
  const auto drain = [&] {
    file += out;
    out.clear();
  };
  format.begin(out, book.document_name);
  drain();
  for (const FixtureGroup& group : book.groups) {
    if (book.grouped) {
      format.begin_group(out, group.group);
      drain();
    }
    for (const FixtureEntry& entry : group.entries) {
      format.open_entry(out, entry.heading);
      drain();
      // Numbers go one at a time and unjoined: "14", "15", "16", "20" make four calls, and an
      // entry without numbers goes straight from open to close.
      for (const std::string_view number : entry.numbers) {
        format.put_number(out, number);
        drain();
      }
      // Only this call tells the format that the entry's numbers have ended.
      format.close_entry(out, entry.see, entry.see_also, entry.searches);
      drain();
    }
  }
  format.end(out);
  // Without this last drain, whatever end appends would be missing from the result.
  drain();
  return file;
}

}  // namespace locatrix::testing
