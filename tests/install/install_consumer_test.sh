#!/usr/bin/env bash
# Installs the build into a scratch prefix and moves the prefix elsewhere,
# then builds hosts against the moved copy alone: the consumer with
# pkg-config and with find_package, and the README's example with
# pkg-config. Each decodes a committed MP3, and the consumer prints the
# versions it sees, which must all be the header's.
# Usage: install_consumer_test.sh BUILD_DIR SOURCE_DIR CC CMAKE GENERATOR
set -euo pipefail
build=$1 source=$2 cc=$3 cmake=$4 generator=$5
here=$(cd "$(dirname "$0")" && pwd)
sample=$source/samples/audio_chord_44k.mp3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unset LD_LIBRARY_PATH

"$cmake" --install "$build" --prefix "$scratch/installed" >/dev/null
mv "$scratch/installed" "$scratch/moved"
prefix=$scratch/moved
pc_dir=$(dirname "$(find "$prefix" -name quorix_codecs.pc)")
export PKG_CONFIG_PATH=$pc_dir

# The version the header declares, in both forms.
part() { sed -n "s/^#define QUORIX_VERSION_$1 \([0-9]*\)\$/\1/p" "$source/include/quorix_codecs.h"; }
version="$(part MAJOR).$(part MINOR).$(part PATCH)"
number=$(printf '0x%06x' $(( $(part MAJOR) << 16 | $(part MINOR) << 8 | $(part PATCH) )))
decoded="decoded 22050 frames, 2 channels, 44100 Hz"

fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs a host built against the moved prefix; both libraries must come from
# there (the codec library finds the platform library next to it).
run_host() {
  local name=$1 binary=$2
  local libs
  libs=$(ldd "$binary" | awk '/libquorix/ {print $1, $3}')
  echo "$name loads:"; echo "$libs" | sed 's/^/  /'
  for lib in libquorix_tools_codecs_native libquorix_platform; do
    grep -q "^$lib.* $prefix/" <<<"$libs" || fail "$name: $lib not loaded from the moved prefix"
  done
  "$binary" "$sample" >"$scratch/$name.out" || fail "$name exited with $?"
  sed 's/^/  /' "$scratch/$name.out"
}

expect_consumer() {
  local name=$1
  printf 'header %s %s\nlibrary %s %s\npackage %s\n%s\n' "$version" "$number" "$version" \
    "$number" "$version" "$decoded" | diff - "$scratch/$name.out" || fail "$name printed other figures"
}

[ "$(pkg-config --modversion quorix_codecs)" = "$version" ] || fail "pkg-config reports another version"
flags=(-std=c11 -Wall -Wextra -Werror -pedantic)
read -r -a pc_flags <<<"$(pkg-config --cflags --libs quorix_codecs)"
rpath=-Wl,-rpath,$(pkg-config --variable=libdir quorix_codecs)

# 1. pkg-config.
"$cc" "${flags[@]}" -DCONSUMER_PACKAGE_VERSION="\"$(pkg-config --modversion quorix_codecs)\"" \
  "$here/consumer/consumer.c" -o "$scratch/consumer_pkgconfig" "${pc_flags[@]}" "$rpath"
run_host consumer_pkgconfig "$scratch/consumer_pkgconfig"
expect_consumer consumer_pkgconfig

# 2. find_package.
CC=$cc "$cmake" -S "$here/consumer" -B "$scratch/consumer_cmake" -G "$generator" \
  -DCMAKE_PREFIX_PATH="$prefix" >"$scratch/configure.log" || { cat "$scratch/configure.log"; fail "configure"; }
grep -q "quorix_codecs $version from $prefix/" "$scratch/configure.log" || { cat "$scratch/configure.log"; fail "find_package found another package"; }
"$cmake" --build "$scratch/consumer_cmake" >/dev/null
run_host consumer_cmake "$scratch/consumer_cmake/consumer"
expect_consumer consumer_cmake

# 3. The README's example, as written there.
awk '/^## Using the library/ {section = 1} section && /^```c$/ {code = 1; next}
     code && /^```$/ {exit} code {print}' "$source/README.md" >"$scratch/readme_host.c"
[ -s "$scratch/readme_host.c" ] || fail "no C example under the README's 'Using the library'"
"$cc" "${flags[@]}" "$scratch/readme_host.c" -o "$scratch/readme_host" "${pc_flags[@]}" "$rpath"
run_host readme_host "$scratch/readme_host"
grep -qx "quorix $version: 22050 frames, 2 channels, 44100 Hz" "$scratch/readme_host.out" ||
  fail "the README's example printed something else"

# The tool, moved with its prefix, finds its libraries too.
tool_version=$("$prefix/bin/quorix" --version)
echo "$tool_version"
[ "$tool_version" = "quorix $version (library $version)" ] || fail "quorix --version: $tool_version"
echo "install, move, pkg-config, find_package: all hosts run version $version"
