// Writes the fixture book (book_fixture.h) in one format to a file, for
// the reader tests (book_readers.py):
//
//   book_sample FORMAT [/b] [/r] FILE
//
// With /b the book, without it the words; /r gives ranges. Exit status 0
// once the file is written and closed, 2 for bad arguments, 1 when the
// file cannot be written.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "book_fixture.h"
#include "index/book/book_format.h"

int main(int argc, char** argv) {
  using namespace locatrix;
  if (argc < 3) {
    std::fputs("usage: book_sample FORMAT [/b] [/r] FILE\n", stderr);
    return 2;
  }
  BookFormatOptions options;
  for (int i = 2; i + 1 < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "/b") {
      options.book = true;
    } else if (option == "/r") {
      options.ranges = true;
    } else {
      std::fprintf(stderr, "book_sample: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  const auto format = make_book_format(book_format_named(argv[1]), options);
  if (format == nullptr) {
    std::fprintf(stderr, "book_sample: no format %s under these options\n", argv[1]);
    return 2;
  }
  const std::string bytes = testing::write_book(
      *format, options.book ? testing::fixture_book() : testing::fixture_words());
  const char* name = argv[argc - 1];
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (file.fail()) {
    std::fprintf(stderr, "book_sample: %s could not be written\n", name);
    return 1;
  }
  return 0;
}
