#!/bin/sh
# Starts the dedicated server on the repository's data: installs missing
# Debian packages (tools/deps.sh), builds `server` when needed, then runs it
# with the given options (-q home, -g log file, -j port, -m master host...).
# No master server is contacted unless -m or "server-init.cfg" names one.
# KELVORANDIX_BUILD names another build directory to use.
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
sh "$root/tools/deps.sh"
build="${KELVORANDIX_BUILD:-$root/build-server}"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTS=OFF
fi
jobs="$(nproc 2>/dev/null || echo 2)"
[ "$jobs" -gt 6 ] && jobs=6
cmake --build "$build" -j"$jobs" --target server
cd "$root"
exec "$build/server/server" "$@"
