#!/bin/sh
# Runs a program under a private D-Bus session bus of its own, in a throwaway home: the data
# server's services start on demand on that bus and keep their data in that home, never in the
# user's. Without dbus-run-session the program runs as it is and says why it cannot test.
set -eu
home=$(mktemp -d "${TMPDIR:-/tmp}/sonavell-eds.XXXXXX")
trap 'rm -rf "$home"' EXIT INT TERM
export HOME="$home"
export XDG_DATA_HOME="$home/.local/share"
export XDG_CONFIG_HOME="$home/.config"
export XDG_CACHE_HOME="$home/.cache"
export XDG_RUNTIME_DIR="$home/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The user's own bus is never reached.
unset DBUS_SESSION_BUS_ADDRESS
if ! command -v dbus-run-session >/dev/null 2>&1; then
    "$@"
    exit $?
fi
export SONAVELL_PRIVATE_BUS=1
status=0
dbus-run-session -- "$@" || status=$?
exit $status
