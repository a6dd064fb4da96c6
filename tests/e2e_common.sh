# Helpers shared by the end-to-end scripts (tests/launcher/e2e.sh,
# tests/playground/e2e.sh), sourced after each has set $check and $tmp.

fail() {
  echo "FAIL [$check]: $*" >&2
  exit 1
}

show() {  # a file's text for a failure message, bounded and visible
  head -c 2000 "$1" | cat -v
}

# The state letter of a process (R, S, T, Z, ...), or "gone".
process_state() {
  local stat
  if ! read -r stat 2>/dev/null <"/proc/$1/stat"; then
    echo gone
    return
  fi
  stat=${stat##*) }
  echo "${stat%% *}"
}

# Runs an X client, again while it fails: a new X connection fails now and
# then. Its output goes to stdout once it has succeeded.
x_client() {
  local out
  for _ in $(seq 20); do
    if out=$("$@" 2>"$tmp/x_client.err"); then
      printf '%s\n' "$out"
      return 0
    fi
    sleep 0.05
  done
  return 1
}
