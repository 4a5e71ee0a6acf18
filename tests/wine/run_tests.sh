#!/bin/sh
# End-to-end tests of the Windows build under wine. Usage: tests/wine/run_tests.sh build/win32
exec python3 "$(dirname "$0")/run_tests.py" "${@:-build/win32}"
