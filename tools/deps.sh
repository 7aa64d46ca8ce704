#!/bin/sh
# Installs the Debian packages the build and the tests need, when missing.
set -e
packages="cmake g++ make libgtest-dev libbenchmark-dev zlib1g-dev libenet-dev libsdl1.2-dev libsdl-image1.2-dev libsdl-mixer1.2-dev pngcheck libgl-dev libx11-dev xvfb x11-utils gzip zip unzip python3 rhash openssl imagemagick python3-cryptography python3-scipy qhull-bin valgrind python3-enet xdotool libgl1-mesa-dri glslang-tools ffmpeg sox vorbis-tools assimp-utils mesa-utils apitrace libglu1-mesa-dev python3-networkx assimp-testmodels python3-numpy libassimp-dev"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q || true
    apt-get install -y -q $missing
fi
