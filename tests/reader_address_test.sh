#!/usr/bin/env bash
# The reader address written by morse-script, as the configure step sets
# it: by default it follows the install prefix at every configure; an
# address set explicitly stays; an unsafe one is refused with a message.
# Usage: reader_address_test.sh <source dir>
set -euo pipefail
source_dir=$1
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
address() { sed -n 's/.*reader_url = "\(.*\)";/\1/p' "$build/generated/reader_url.h"; }
configure() { cmake -S "$source_dir" -B "$build" -DMORSE_TESTS=OFF "$@" >"$build/configure.log" 2>&1; }
expect() {
  [ "$(address)" = "$1" ] || { echo "after $2: got '$(address)', want '$1'"; exit 1; }
}

configure -DCMAKE_INSTALL_PREFIX=/opt/a
expect file:///opt/a/share/doc/morse-filters/ditalogue.md "the first configure"
configure -DCMAKE_INSTALL_PREFIX=/opt/b
expect file:///opt/b/share/doc/morse-filters/ditalogue.md "a new prefix"
configure -DMORSE_READER_URL=https://example.org/ditalogue.html
expect https://example.org/ditalogue.html "an explicit address"
configure -DCMAKE_INSTALL_PREFIX=/opt/c
expect https://example.org/ditalogue.html "a new prefix after an explicit address"

for bad in 'https://e.org/<x>' 'https://e.org/"x' "https://e.org/'x" 'c:\x' 'https://e.org/é'; do
  if configure "-DMORSE_READER_URL=$bad"; then
    echo "accepted: $bad"
    exit 1
  fi
  grep -q 'must be printable ASCII on one line' "$build/configure.log" || { cat "$build/configure.log"; exit 1; }
done
echo "reader address: all cases pass"
