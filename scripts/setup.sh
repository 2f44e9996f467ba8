#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need; quick when all are there.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache
    juce-modules-source juce-tools
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev
    libfreetype-dev libfontconfig1-dev fonts-dejavu-core fonts-liberation2
    libpng-dev libjpeg-dev zlib1g-dev
    libgtest-dev libgmock-dev
    libbenchmark-dev
    xvfb libxtst-dev
    clang-14 libclang-rt-14-dev
    locales
)

bash "$(dirname "$0")/install-packages.sh" "${packages[@]}"

# A locale that writes numbers with a decimal comma, for the test that saved values do not
# follow the process's locale, and one whose upper-case "i" is not "I", for the test that
# states read alike in every locale.
for locale in de_DE tr_TR; do
    if ! grep -qx "${locale}\.utf8" <<< "$(locale -a 2>/dev/null)"; then
        echo "Generating the locale ${locale}.UTF-8"
        sed -i "s/^# *${locale}\.UTF-8 UTF-8\$/${locale}.UTF-8 UTF-8/" /etc/locale.gen
        grep -qx "${locale}\.UTF-8 UTF-8" /etc/locale.gen || echo "${locale}.UTF-8 UTF-8" >> /etc/locale.gen
        locale-gen > /dev/null
    fi
done
