#!/usr/bin/env bash
# Runs a command inside a D-Bus session of its own with a Secret Service (GNOME Keyring) whose
# keyring lives in a temporary folder and is unlocked with a throw-away password, so that tests
# keep their sign-ins in a real credential store without touching the user's keyring.
#
#   scripts/with_keyring.sh <command> [arguments]
set -euo pipefail

if [ -z "${DOVREL_TEST_KEYRING:-}" ]; then
  export DOVREL_TEST_KEYRING=1
  exec dbus-run-session -- "$0" "$@"
fi

keyring_home=$(mktemp -d)
trap 'rm -rf "$keyring_home"' EXIT
# The password only unlocks this throw-away keyring; nothing kept in it outlives the run.
eval "$(printf 'dovrel-throwaway' | XDG_DATA_HOME="$keyring_home" HOME="$keyring_home" \
  gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
"$@"
