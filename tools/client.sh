#!/bin/sh
# Starts the client on the repository's data: installs missing Debian
# packages (tools/deps.sh), builds `client` when needed, then runs it with the
# given options. The home directory is ~/.vosk2 unless a -q option says
# otherwise; KELVORANDIX_BUILD names another build directory to use.
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
sh "$root/tools/deps.sh"
build="${KELVORANDIX_BUILD:-$root/build-client}"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTS=OFF
fi
jobs="$(nproc 2>/dev/null || echo 2)"
[ "$jobs" -gt 6 ] && jobs=6
cmake --build "$build" -j"$jobs" --target client
cd "$root"
# the default home only when the player names none: a -q before the
# player's own would be announced as the home and never used
for arg in "$@"; do
    case "$arg" in
        -q*) exec "$build/client" "$@" ;;
    esac
done
exec "$build/client" "-q~/.vosk2" "$@"
