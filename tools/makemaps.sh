#!/bin/sh
# Makes the shipped maps: builds `makemaps` and `client` (tools/deps.sh
# installs what they need), writes packages/base/{courtyard,fortress,crypt,catacomb}
# .ogz and .wpt through the game's map and waypoint writers, then lights
# each map with `calclight` in the client under a private Xvfb and saves it
# again with its lightmaps. KELVORANDIX_BUILD names another build directory.
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
sh "$root/tools/deps.sh"
build="${KELVORANDIX_BUILD:-$root/build-client}"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTS=OFF
fi
cmake --build "$build" -j4 --target makemaps client
cd "$root"
# the writer keeps a backup of a map it replaces: start from none
rm -f "$root"/packages/base/courtyard.ogz "$root"/packages/base/fortress.ogz "$root"/packages/base/crypt.ogz "$root"/packages/base/catacomb.ogz
"$build/makemaps" "$root"
home="$(mktemp -d)"
# a display number of its own: Xvfb writes the one it took
Xvfb -displayfd 9 -screen 0 800x600x24 -nolisten tcp -noreset 9>"$home/display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$home"' EXIT
for i in $(seq 100); do
    [ -s "$home/display" ] && break
    sleep 0.1
done
display=":$(head -n1 "$home/display")"
for map in courtyard fortress crypt catacomb; do
    DISPLAY="$display" SDL_AUDIODRIVER=dummy "$build/client" "-q$home" -t0 -w640 -h480 "-lbase/$map" \
        "-xcalclight; savecurrentmap; quit"
    cp "$home/packages/base/$map.ogz" "$root/packages/base/$map.ogz"
done
