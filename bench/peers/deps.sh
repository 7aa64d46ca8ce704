#!/bin/sh
# Installs the peer interpreters the script benchmark compares with (Tcl 8.6, Lua 5.4), when missing.
packages="tcl lua5.4"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
export DEBIAN_FRONTEND=noninteractive
# the lock keeps several trees' builds from running apt at once; a failure
# only leaves the comparison without its peers, so the build goes on
if command -v flock >/dev/null 2>&1; then
    flock /tmp/apt.lock apt-get install -y -q $missing || echo "warning: could not install$missing; bench/peers/compare.py needs them"
else
    apt-get install -y -q $missing || echo "warning: could not install$missing; bench/peers/compare.py needs them"
fi
exit 0
