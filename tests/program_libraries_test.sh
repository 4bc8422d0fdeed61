#!/bin/sh
# The program maps neither poppler nor ICU when it starts: each stands in a
# module that the program loads only when a run needs it (the PDF reader,
# the collation of a book index's headings), and each module links its
# library.
#
#   tests/program_libraries_test.sh PROGRAM PDF_MODULE COLLATE_MODULE
set -u
program=$1
pdf_module=$2
collate_module=$3
failures=0

fail() {
  echo "FAIL: $1" >&2
  failures=$((failures + 1))
}

# The libraries the loader maps for FILE, one name to a line.
libraries() { ldd "$1" | sed -n 's/^[[:space:]]*\([^[:space:]]*\) =>.*/\1/p'; }

program_libraries=$(libraries "$program") || fail "ldd $program failed"
for library in libpoppler libicu; do
  if printf '%s\n' "$program_libraries" | grep -q "^$library"; then
    fail "$program maps $(printf '%s\n' "$program_libraries" | grep "^$library" | tr '\n' ' ')"
  fi
done
libraries "$pdf_module" | grep -q '^libpoppler-cpp' || fail "$pdf_module does not link poppler-cpp"
for library in libicui18n libicuuc libicudata; do
  libraries "$collate_module" | grep -q "^$library" || fail "$collate_module does not link $library"
done

[ "$failures" -eq 0 ] || exit 1
echo "the program maps neither poppler nor ICU; its modules link them"
