#!/bin/sh
# How the project configures as a C++ user first builds it, with plain
# cmake, in fresh build directories: the build type, and the test suite
# built, skipped with a word on what is missing, or required.
#
#   tests/cmake_configure_test.sh CMAKE GENERATOR SOURCE_DIR
set -u
cmake=$1
generator=$2
source=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL: $1" >&2
  failures=$((failures + 1))
}

# configure NAME [ARGUMENT...]: configures into $scratch/NAME, its output
# in $scratch/NAME.out; gives cmake's status.
configure() {
  name=$1
  shift
  "$cmake" -S "$source" -B "$scratch/$name" -G "$generator" "$@" >"$scratch/$name.out" 2>&1
}

build_type() { sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$scratch/$1/CMakeCache.txt"; }
has_tests() { [ -f "$scratch/$1/tests/CTestTestfile.cmake" ]; }

# A pkg-config directory that knows the program's libraries (utf8proc,
# poppler-cpp with the poppler it requires, ICU's i18n and common parts) but
# not libvterm.
pc_dir="$scratch/pkgconfig"
mkdir -p "$pc_dir"
for module in libutf8proc poppler-cpp poppler icu-i18n icu-uc; do
  cp "$(pkg-config --variable pcfiledir "$module")/$module.pc" "$pc_dir/"
done

if configure plain; then
  [ "$(build_type plain)" = Release ] || fail "no build type: '$(build_type plain)', not Release"
  has_tests plain || fail "GoogleTest and libvterm found, but the tests are not built"
else
  fail "plain configure failed"
fi

if configure debug -DCMAKE_BUILD_TYPE=Debug; then
  [ "$(build_type debug)" = Debug ] || fail "Debug asked, '$(build_type debug)' given"
else
  fail "configure with a build type failed"
fi

if configure no-gtest -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON; then
  ! has_tests no-gtest || fail "tests built without GoogleTest"
  grep -q "Tests skipped: GoogleTest not found" "$scratch/no-gtest.out" ||
    fail "no word on the missing GoogleTest"
  grep -q "scripts/install-deps test" "$scratch/no-gtest.out" || fail "no word on how to get it"
else
  fail "configure without GoogleTest failed"
fi

if PKG_CONFIG_LIBDIR=$pc_dir PKG_CONFIG_PATH= configure no-vterm; then
  ! has_tests no-vterm || fail "tests built without libvterm"
  grep -q "Tests skipped: libvterm not found" "$scratch/no-vterm.out" ||
    fail "no word on the missing libvterm"
else
  fail "configure without libvterm failed"
fi

if configure required -DLOCATRIX_TESTS=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON; then
  fail "tests required without GoogleTest, yet configuring succeeded"
fi

if configure off -DLOCATRIX_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON; then
  ! has_tests off || fail "tests built with LOCATRIX_TESTS=OFF"
  ! grep -q "Tests skipped" "$scratch/off.out" || fail "a word on tests turned off on purpose"
else
  fail "configure with the tests off failed"
fi

[ "$failures" -eq 0 ] || exit 1
echo "every configuration as expected"
