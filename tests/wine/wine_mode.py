#!/usr/bin/env python3
"""Which Windows build the tests under wine can run on this machine, decided once per run.

Wine starts 32-bit Windows programs only through 32-bit Linux programs (its 32-bit loader and
server). Where the machine can run those, the tests run the shipped 32-bit build (preset win32)
with wine. Where it cannot ("Exec format error"), they run the same sources built for x86-64
(preset win64) with wine64, in a prefix of its own. Every case runs in either mode.

    wine_mode.py preset     prints win32 or win64
    wine_mode.py describe   prints the one line that says which build runs, and why

QF_WINE_BUILD=win64 asks for the 64-bit build on a machine that could run either; asking for
win32 where 32-bit programs cannot run is refused.
"""
import os
import subprocess
import sys

WINE_DIR = "/usr/lib/wine"  # Debian's wine, wine32:i386 and wine64 packages


class Mode:
    def __init__(self, preset, arch, loader, server, description):
        self.preset = preset  # the CMake preset whose programs are run
        self.arch = arch  # WINEARCH of the prefix
        self.loader = loader  # starts a Windows program
        self.server = server  # the wineserver that goes with the loader
        self.description = description
        # The PE machine field that the build's programs must carry.
        self.machine = 0x014C if preset == "win32" else 0x8664


def runs_32_bit_programs():
    """True when wine's 32-bit server starts here. On a machine without 32-bit support the
    kernel refuses it with "Exec format error" (the shell's exit code 126)."""
    server = os.path.join(WINE_DIR, "wineserver32")
    if not os.access(server, os.X_OK):
        return False
    try:
        result = subprocess.run([server, "--version"], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, timeout=30)
    except OSError:
        return False
    except subprocess.TimeoutExpired:
        return False
    return result.returncode == 0


def choose():
    can_run_32 = runs_32_bit_programs()
    asked = os.environ.get("QF_WINE_BUILD", "")
    if asked not in ("", "win32", "win64"):
        sys.exit(f"QF_WINE_BUILD={asked}: say win32 or win64")
    if asked == "win32" and not can_run_32:
        sys.exit("QF_WINE_BUILD=win32, but this machine cannot run 32-bit programs, so wine "
                 "cannot start the 32-bit build here")
    if can_run_32 and asked != "win64":
        return Mode("win32", "win32", os.path.join(WINE_DIR, "wine"),
                    os.path.join(WINE_DIR, "wineserver32"),
                    "Windows tests: 32-bit build under wine (the shipped programs)")
    loader = os.path.join(WINE_DIR, "wine64")
    server = os.path.join(WINE_DIR, "wineserver64")
    if not (os.access(loader, os.X_OK) and os.access(server, os.X_OK)):
        sys.exit("wine64 is not installed (run scripts/bootstrap); this machine cannot run "
                 "32-bit programs, so the tests need the 64-bit build under wine64")
    why = ("asked for by QF_WINE_BUILD=win64" if can_run_32
           else "this machine cannot run 32-bit programs")
    return Mode("win64", "win64", loader, server,
                f"Windows tests: 64-bit build under wine64 ({why})")


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in ("preset", "describe"):
        sys.exit("usage: wine_mode.py preset|describe")
    mode = choose()
    print(mode.preset if sys.argv[1] == "preset" else mode.description)


if __name__ == "__main__":
    main()
