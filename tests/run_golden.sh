#!/bin/sh
# Runs the program on one case of tests/data and compares the index file
# byte for byte with the case's expected index. A case directory holds
# document, words, expected and, optionally:
#   args             the arguments from the fourth on, separated by blanks;
#   index-name       the index file's name (default "index"), whose
#                    extension may choose a book index's format;
#   expected-errors  what standard error must hold (default: nothing).
# An expected index that starts with "Index source: " is the listing: its
# stamp line must have its shape, and is then set to MM/DD/YY  HH:MM:SS,
# as it stands in the expected file. Any other (a book index) is compared
# as it is. The headings of a book index are in the root collation
# (LC_ALL=C), whatever the locale of the tests.
set -eu
LC_ALL=C
export LC_ALL
program=$1
case_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$case_dir/document" "$case_dir/words" "$work/"
options=
if [ -f "$case_dir/args" ]; then options=$(cat "$case_dir/args"); fi
index=index
if [ -f "$case_dir/index-name" ]; then index=$(cat "$case_dir/index-name"); fi
: >"$work/expected-errors"
if [ -f "$case_dir/expected-errors" ]; then cp "$case_dir/expected-errors" "$work/"; fi
cd "$work"
# shellcheck disable=SC2086 # the options are split at blanks on purpose
"$program" document words "$index" $options >out 2>errors || {
  echo "exit status $?, output: $(cat out), errors: $(cat errors)"
  exit 1
}
if [ -s out ]; then
  echo "unexpected output: $(cat out)"
  exit 1
fi
if ! cmp errors expected-errors; then
  diff expected-errors errors | head -40
  exit 1
fi
if [ "$(head -c 14 "$case_dir/expected")" = "Index source: " ]; then
  stamp='^Compiled on:  [01][0-9]/[0-3][0-9]/[0-9][0-9]  [0-2][0-9]:[0-5][0-9]:[0-6][0-9]\r$'
  if ! sed -n 2p "$index" | grep -q "$(printf "$stamp")"; then
    echo "stamp line malformed: $(sed -n 2p "$index")"
    exit 1
  fi
  sed "2s/.*/Compiled on:  MM\/DD\/YY  HH:MM:SS$(printf '\r')/" "$index" >actual
else
  cp "$index" actual
fi
if ! cmp actual "$case_dir/expected"; then
  diff "$case_dir/expected" actual | od -c | head -40
  exit 1
fi
