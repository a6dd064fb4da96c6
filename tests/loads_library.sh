#!/usr/bin/env bash
# Passes when program, started with the environment as it is, loads exactly
# the given libravolt.so.
# Usage: loads_library.sh PROGRAM LIBRARY
set -euo pipefail
loaded=$(ldd "$1" | sed -n 's/^[[:space:]]*libravolt\.so => \([^ ]*\) .*/\1/p')
if [[ "$(realpath "$loaded")" != "$(realpath "$2")" ]]; then
  echo "FAIL: $1 loads '$loaded', not $2" >&2
  exit 1
fi
echo "$1 loads $2"
