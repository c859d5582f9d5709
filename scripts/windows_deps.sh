#!/usr/bin/env bash
# Builds the libraries the Windows DLL links (Ogg, Opus, mpg123, FLAC and the
# Vorbis decoder of libavcodec with the pieces of libavutil it needs) and the
# ones the Windows tool adds (zlib, libpng, a few containers of libavformat,
# libswresample) from Debian's own source packages,
# cross-compiled with mingw-w64 as static libraries. Each is the version of
# the Debian package the Linux build uses, with Debian's patches applied.
#
# The result is cached outside the source tree, in a folder named after the
# package versions, the compiler and this recipe, so every clone on the
# machine reuses it; a missing or partial folder is built again from nothing.
# Prints the folder (an install prefix with include/, lib/ and
# lib/pkgconfig/) on standard output, progress on standard error.
#
# Usage: scripts/windows_deps.sh
#   QUORIX_WINDOWS_DEPS_CACHE   where the cache lives
#                               (default ~/.cache/quorix-windows-deps)
set -euo pipefail

recipe=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix
jobs=$(nproc)
cache_root=${QUORIX_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorix-windows-deps}

say() { echo "windows-deps: $*" >&2; }
die() {
  say "$*"
  exit 1
}

for tool in "$cc" "$cxx" nasm dpkg-source apt-cache make; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/setup.sh installs it)"
done

# Source package and the binary package of the Linux build whose version is
# the one to build, in build order (FLAC needs Ogg, libpng needs zlib).
packages=(libogg:libogg-dev opus:libopus-dev mpg123:libmpg123-dev flac:libflac-dev
  ffmpeg:libavcodec-dev zlib:zlib1g-dev libpng1.6:libpng-dev)

installed_source_version() {
  dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null || die "$1 is not installed (scripts/setup.sh)"
}

key_text=$(
  sha256sum "$recipe" | cut -d' ' -f1
  "$cc" --version | head -n 1
  for entry in "${packages[@]}"; do echo "${entry%%:*}=$(installed_source_version "${entry#*:}")"; done
)
key=$(printf '%s\n' "$key_text" | sha256sum | cut -c1-16)
prefix=$cache_root/$key
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache_root"
exec 9>"$cache_root/.lock"
flock 9
if [ -f "$prefix/.complete" ]; then # built by another run while this one waited
  echo "$prefix"
  exit 0
fi
mkdir -p "$prefix"
work=$(mktemp -d "$cache_root/build.XXXXXX")
trap 'rm -rf "$work"' EXIT
log=$work/log
say "building into $prefix (log: $log while it runs)"

# Runs a build step quietly; on failure shows the end of its output.
run() {
  if ! "$@" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    die "failed: $*"
  fi
}

# Downloads a source package (the given version where the archive still has
# it, else the newest it has whose files all download) and unpacks it with
# Debian's patches applied, as dpkg-source does; prints the source folder.
fetch_source() {
  local package=$1 wanted=$2 version
  local -a versions
  mapfile -t versions < <(
    echo "$wanted"
    apt-cache showsrc --only-source "$package" 2>/dev/null | sed -n 's/^Version: //p' | sort -rV
  )
  for version in "${versions[@]}"; do
    local dir=$work/src/$package-$version
    mkdir -p "$dir"
    (cd "$dir" && apt-get source -q --download-only "$package=$version" >>"$log" 2>&1) || true
    local orig debian
    orig=$(find "$dir" -maxdepth 1 -name '*.orig.tar.*' ! -name '*.asc' | head -n 1)
    debian=$(find "$dir" -maxdepth 1 -name '*.debian.tar.*' | head -n 1)
    if [ -n "$orig" ] && [ -n "$debian" ]; then
      unpack "$dir" "$orig" "$debian"
      echo "$package $version" >>"$prefix/versions.txt"
      [ "$version" = "$wanted" ] || say "$package $wanted is no longer in the archive; built $version"
      echo "$dir/tree"
      return 0
    fi
    rm -rf "$dir"
  done
  die "no source of $package could be downloaded (is the deb-src entry of scripts/setup.sh there?)"
}

# The upstream tarball, Debian's folder on top and its quilt series applied
# (what `dpkg-source -x` does; done here because some mirrors lack the
# upstream signature files that dpkg-source insists on).
unpack() {
  local dir=$1 orig=$2 debian=$3
  mkdir -p "$dir/tree"
  tar -xf "$orig" -C "$dir/tree" --strip-components=1
  tar -xf "$debian" -C "$dir/tree"
  local series=$dir/tree/debian/patches/series
  [ -f "$series" ] || return 0
  local patch options
  while read -r patch options; do
    case $patch in '' | '#'*) continue ;; esac
    run patch -d "$dir/tree" -s -N ${options:--p1} -i "$dir/tree/debian/patches/$patch"
  done <"$series"
}

# Static libraries only, no stack protector and no fortified calls (both
# need the stack protector's runtime, a DLL of its own; _FORTIFY_SOURCE set
# to 0 also keeps the configure scripts of Opus and FLAC from adding it).
# Aligned vector moves become unaligned ones: GCC cannot realign the
# stack on 64-bit Windows, where AVX spills may land 16-byte aligned only
# (as in cmake/windows.cmake).
export CC=$cc CXX=$cxx AR=$host-ar RANLIB=$host-ranlib STRIP=$host-strip
flags="-O2 -fno-stack-protector -Wa,-muse-unaligned-vector-move"
export CFLAGS=$flags CXXFLAGS=$flags
export CPPFLAGS="-I$prefix/include -D_FORTIFY_SOURCE=0" LDFLAGS="-L$prefix/lib"
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
autotools=(--host=$host --prefix="$prefix" --enable-static --disable-shared)

build_autotools() {
  local source=$1
  shift
  (cd "$source" && run ./configure "${autotools[@]}" "$@" && run make -j "$jobs" && run make install)
}

build_libogg() { build_autotools "$1"; }

# As Debian configures it on amd64 (custom modes on).
build_opus() {
  build_autotools "$1" --enable-custom-modes --disable-doc --disable-extra-programs \
    --disable-stack-protector
}

# Only libmpg123 (not the player, libout123 or libsyn123); its CPU-specific
# decoders are chosen at run time, as in Debian's amd64 build.
build_mpg123() {
  (cd "$1" && run ./configure "${autotools[@]}" --disable-modules &&
    run make -j "$jobs" src/libmpg123/libmpg123.la &&
    run make install-libLTLIBRARIES install-nodist_includeHEADERS install-includeHEADERS \
      install-pkgconfigDATA lib_LTLIBRARIES=src/libmpg123/libmpg123.la \
      nodist_include_HEADERS=src/libmpg123/mpg123.h include_HEADERS=src/libmpg123/fmt123.h \
      pkgconfig_DATA=libmpg123.pc)
}

# The library and its headers only: Debian's patch to the documentation's
# Makefile.am would otherwise make the build regenerate it with automake.
build_flac() {
  (cd "$1" && run ./configure "${autotools[@]}" --disable-cpplibs --disable-programs \
    --disable-examples --disable-doxygen-docs --disable-xmms-plugin \
    --disable-stack-smash-protection --with-ogg="$prefix" &&
    run make -C src/libFLAC -j "$jobs" install && run make -C include install)
}

# For the DLL, only the Vorbis decoder and what it needs of libavcodec and
# libavutil; for the tool, libavformat with the containers it reads and
# writes (MP4, Matroska, MPEG-TS, ADTS, raw H.264/HEVC) and local files,
# the parsers and bitstream filters decode-video needs, the filters that
# write encode-video's colour into the parameter sets, and libswresample.
# The same assembly as Debian's build; no threads, no network, no outside
# libraries.
build_ffmpeg() {
  (cd "$1" && run ./configure --prefix="$prefix" --enable-cross-compile --cross-prefix=$host- \
    --cc="$cc" --cxx="$cxx" --arch=x86_64 --target-os=mingw32 --x86asmexe=nasm \
    --pkg-config=pkg-config --pkg-config-flags=--static \
    --enable-static --disable-shared --disable-programs --disable-doc --disable-debug \
    --disable-autodetect --disable-everything --enable-decoder=vorbis \
    --enable-demuxer=mov,matroska,mpegts,aac,h264,hevc \
    --enable-muxer=mp4,ipod,mov,adts,matroska,mpegts \
    --enable-parser=h264,hevc,aac \
    --enable-bsf=h264_mp4toannexb,hevc_mp4toannexb,h264_metadata,hevc_metadata \
    --enable-protocol=file \
    --disable-avdevice --disable-avfilter --disable-swscale --disable-postproc --disable-network \
    --disable-pthreads --disable-w32threads --disable-os2threads &&
    run make -j "$jobs" && run make install)
}

# Debian's zlib has no win32/ folder; its own configure knows mingw.
build_zlib() {
  (cd "$1" && CHOST=$host run ./configure --static --prefix="$prefix" &&
    run make -j "$jobs" libz.a && run make install)
}

build_libpng1.6() { build_autotools "$1"; }

# A run that stopped part-way goes on after the last library it finished.
for entry in "${packages[@]}"; do
  package=${entry%%:*}
  [ -f "$prefix/.built-$package" ] && continue
  version=$(installed_source_version "${entry#*:}")
  say "$package $version"
  source=$(fetch_source "$package" "$version")
  "build_$package" "$source"
  touch "$prefix/.built-$package"
done

rm -rf "$prefix/share" "$prefix/bin"
touch "$prefix/.complete"
say "done"
echo "$prefix"
