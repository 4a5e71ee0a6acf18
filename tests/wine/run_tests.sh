#!/bin/sh
# End-to-end tests of the Windows build under wine. Usage: tests/wine/run_tests.sh [BUILD_DIR]
# Without BUILD_DIR the build that this machine can run is taken: build/win32, or build/win64
# where 32-bit programs cannot run (see wine_mode.py).
exec python3 "$(dirname "$0")/run_tests.py" "$@"
