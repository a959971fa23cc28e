#!/usr/bin/env bash
# Installs the Debian packages Tavik builds with, when any is missing. Idempotent, no prompts.
set -euo pipefail
pkgs=(cmake ninja-build g++ pkg-config libfftw3-dev libpng-dev libgtest-dev libgmock-dev libbenchmark-dev libsodium-dev
  # the window: SDL2, OpenGL through Mesa (llvmpipe draws without a GPU), FreeType and fontconfig,
  # the DejaVu Sans Mono faces of the console; the window tests run under Xvfb and type through XTEST
  libsdl2-dev libgl-dev libegl-dev libgl1-mesa-dri libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-dejavu-extra
  xvfb xauth libxtst-dev)
# Boost.Context: the fibers of the host-emulated GPU device
pkgs+=(libboost-context-dev)
# FFmpeg's libraries: the videos of image series (makevideo)
pkgs+=(libavcodec-dev libavformat-dev libavutil-dev libswscale-dev)
# GSL: the least-squares fits of data processing
pkgs+=(libgsl-dev)
# libcurl on OpenSSL: the HTTPS client of the version checks, updates and materials exchange;
# openssl and python3 make the certificates and the local HTTPS server of its tests
pkgs+=(libcurl4-openssl-dev openssl python3 ca-certificates)
# groff (with its PDF writer gropdf; groff-base lacks it): the user's manual, made at build time;
# poppler-utils' pdftotext: the manual's test reads the PDF's text
pkgs+=(groff poppler-utils)
# lld: the linker of the build (several times faster on the test programs); ccache: the compiler
# cache of the test script
pkgs+=(lld ccache)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
