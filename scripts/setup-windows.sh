#!/usr/bin/env bash
# Installs the MinGW-w64 cross compiler and Wine, then builds static libpng and libjpeg-turbo
# for 64-bit Windows from Debian's source packages. Quick when everything is there.
#
# The libraries go into $QUORREL_WINDOWS_DEPS (default: build-windows-deps/ in the top folder),
# which the Windows build reads as its prefix. Debian's sources are fetched through a private
# apt state inside that folder: the system's apt configuration is left as it is.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    cmake ccache dpkg-dev xz-utils
    gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    mingw-w64-x86-64-dev libz-mingw-w64-dev
    wine wine64 xvfb googletest
    juce-modules-source juce-tools
)

bash scripts/install-packages.sh "${packages[@]}"

# Bump when the recipe below changes, so that existing folders are rebuilt.
recipe=2

deps="${QUORREL_WINDOWS_DEPS:-$PWD/build-windows-deps}"
prefix="$deps/prefix"
stamp="$prefix/.complete-$recipe"

if [ -f "$stamp" ]; then
    exit 0
fi

echo "Building libpng and libjpeg-turbo for Windows into $prefix"
rm -rf "$deps"
mkdir -p "$deps/apt/lists/partial" "$deps/apt/cache/archives/partial" "$deps/apt/sources.list.d" "$deps/src"
toolchain="$PWD/cmake/MinGW64Toolchain.cmake"

# deb-src lines for the distribution's own suites (codename, codename-updates, codename-security),
# taken from the system's sources in either format.
codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
{
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk -v codename="$codename" '
            BEGIN { RS = ""; FS = "\n" }
            {
                types = ""; uris = ""; suites = ""; comps = ""; signed = ""; enabled = "yes"
                for (i = 1; i <= NF; ++i)
                {
                    line = $i
                    if (line ~ /^#/) continue
                    key = tolower (substr (line, 1, index (line, ":") - 1))
                    value = substr (line, index (line, ":") + 1)
                    gsub (/^[ \t]+|[ \t]+$/, "", value)
                    if (key == "types") types = value
                    else if (key == "uris") uris = value
                    else if (key == "suites") suites = value
                    else if (key == "components") comps = value
                    else if (key == "signed-by") signed = value
                    else if (key == "enabled") enabled = tolower (value)
                }
                if (enabled == "no" || types !~ /(^| )deb( |$)/) next
                n = split (uris, u, " "); m = split (suites, s, " ")
                options = signed != "" ? "[signed-by=" signed "] " : ""
                for (a = 1; a <= n; ++a)
                    for (b = 1; b <= m; ++b)
                        if (s[b] == codename || index (s[b], codename "-") == 1)
                            print "deb-src " options u[a] " " s[b] " " comps
            }' "$f"
    done
    if [ -f /etc/apt/sources.list ]; then
        awk -v codename="$codename" '
            $1 == "deb" {
                $1 = "deb-src"
                for (i = 2; i <= NF; ++i)
                    if (substr ($i, 1, 1) != "[") break
                suite = $(i + 1)
                if (suite == codename || index (suite, codename "-") == 1) print
            }' /etc/apt/sources.list
    fi
} > "$deps/apt/sources.list"

if [ ! -s "$deps/apt/sources.list" ]; then
    echo "No Debian sources for $codename found in the system's apt configuration" >&2
    exit 1
fi

apt_private=(
    -o "Dir::Etc::SourceList=$deps/apt/sources.list"
    -o "Dir::Etc::SourceParts=$deps/apt/sources.list.d"
    -o "Dir::State::Lists=$deps/apt/lists"
    -o "Dir::Cache=$deps/apt/cache"
    -o "APT::Sandbox::User=root"
)
apt-get "${apt_private[@]}" update -qq
# The newest version of each, or the release's own where a newer one's files cannot be had.
for package in libpng1.6 libjpeg-turbo; do
    (cd "$deps/src" && { apt-get "${apt_private[@]}" source -qq "$package" > /dev/null 2>&1 \
        || apt-get "${apt_private[@]}" source -qq "$package/$codename" > /dev/null; })
done

jobs="$(nproc)"

png_src="$(find "$deps/src" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n 1)"
cmake -S "$png_src" -B "$deps/build-libpng" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a \
    > "$deps/build-libpng.log"
cmake --build "$deps/build-libpng" -j "$jobs" --target install >> "$deps/build-libpng.log"

jpeg_src="$(find "$deps/src" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n 1)"
cmake -S "$jpeg_src" -B "$deps/build-libjpeg" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF \
    > "$deps/build-libjpeg.log"
cmake --build "$deps/build-libjpeg" -j "$jobs" --target install >> "$deps/build-libjpeg.log"

# JUCE's loader includes the library's internal header too, and wraps the library in a
# namespace of its own that must get its own `boolean` even when windows.h came first (the
# typedef is the same as rpcndr.h's, so both may stand).
cp "$jpeg_src/jpegint.h" "$prefix/include/"
sed -i 's|^#ifndef __RPCNDR_H__.*|#if 1|' "$prefix/include/jconfig.h"
grep -q "^typedef unsigned char boolean;" "$prefix/include/jconfig.h"

rm -rf "$deps/build-libpng" "$deps/build-libjpeg" "$deps/apt" "$deps/src"
touch "$stamp"
echo "Windows libraries ready in $prefix"
