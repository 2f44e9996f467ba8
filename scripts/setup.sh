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
)

bash "$(dirname "$0")/install-packages.sh" "${packages[@]}"
