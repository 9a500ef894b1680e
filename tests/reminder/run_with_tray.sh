#!/bin/sh
# Runs a test program under a private X server (xvfb-run -a) with a system tray (trayer) started
# first. Both tools are required: without them the test fails (scripts/setup installs them).
for tool in xvfb-run trayer xauth; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool saknas (scripts/setup installerar det)" >&2; exit 1; }
done
# Under AddressSanitizer: libxkbcommon (loaded by Qt's X11 platform) hands strndup a keymap name
# that is not NUL-terminated within its buffer; strict string checks report that inside the
# system library at every start, so they are off for these programs.
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Two X servers started at the same moment can pick the same display; a server that did not
# start is tried again, a test that failed is not.
for attempt in 1 2 3 4 5; do
  xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" sh -c '
    trayer --edge top --align right --widthtype pixel --width 100 --height 24 >/dev/null 2>&1 &
    tray=$!
    "$@"
    rc=$?
    kill "$tray" 2>/dev/null
    wait "$tray" 2>/dev/null
    exit $rc' run_with_tray "$@" 2>"$log"
  rc=$?
  if [ $rc -ne 0 ] && grep -q "Xvfb failed to start" "$log"; then
    sleep "$attempt"
    continue
  fi
  cat "$log" >&2
  exit $rc
done
cat "$log" >&2
exit 1
