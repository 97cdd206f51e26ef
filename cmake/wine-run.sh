#!/bin/sh
# Runs a Windows program of the MinGW-w64 build under wine, without a display and
# without wine's own log lines, so that the program's output and exit code are
# its own. WINEPREFIX chooses the wine prefix (wine's default otherwise); make it
# once before running tests in parallel: cmake/wine-run.sh wineboot --init
export WINEDEBUG="${WINEDEBUG:--all}"
# No offer to install Mono or Gecko while a prefix is made.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY WAYLAND_DISPLAY
for wine in wine64 wine /usr/lib/wine/wine64; do
  if command -v "$wine" >/dev/null 2>&1; then
    exec "$wine" "$@"
  fi
done
echo "wine-run.sh: wine is not installed (Debian: wine64)" >&2
exit 127
