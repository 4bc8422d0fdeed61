#!/bin/sh
# Runs the program on one case of tests/data and compares the index file
# byte for byte with the case's expected index. The stamp line must have its
# shape; it is then set to MM/DD/YY  HH:MM:SS, as it stands in the expected
# file. A case directory holds document, words, expected and, optionally,
# args: the arguments from the fourth on, separated by blanks.
set -eu
program=$1
case_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$case_dir/document" "$case_dir/words" "$work/"
options=
if [ -f "$case_dir/args" ]; then options=$(cat "$case_dir/args"); fi
cd "$work"
# shellcheck disable=SC2086 # the options are split at blanks on purpose
"$program" document words index $options >out || {
  echo "exit status $?, output: $(cat out)"
  exit 1
}
if [ -s out ]; then
  echo "unexpected output: $(cat out)"
  exit 1
fi
stamp='^Compiled on:  [01][0-9]/[0-3][0-9]/[0-9][0-9]  [0-2][0-9]:[0-5][0-9]:[0-6][0-9]\r$'
if ! sed -n 2p index | grep -q "$(printf "$stamp")"; then
  echo "stamp line malformed: $(sed -n 2p index)"
  exit 1
fi
sed "2s/.*/Compiled on:  MM\/DD\/YY  HH:MM:SS$(printf '\r')/" index >actual
if ! cmp actual "$case_dir/expected"; then
  diff "$case_dir/expected" actual | od -c | head -40
  exit 1
fi
