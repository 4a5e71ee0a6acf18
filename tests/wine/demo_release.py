#!/usr/bin/env python3
"""The publisher's loop in short, for scripts/demo-release: two releases of the same sources
made with scripts/release and one certificate (version 1 and a newer version 2), the package
of release 1 unzipped into a folder with spaces in its path, release 2's site served over HTTP
on 127.0.0.1, and release 1's updater run under wine: it hands over to our QFU_selfdel.exe,
which puts updater 2 in its place and starts it, and updater 2 installs the library, the manual
and translator 2. What the windows and the files show is printed; screenshots go to
build/demo/release/.

Usage: demo_release.py   (after the Windows build of wine_mode.py's preset)
"""
import io
import os
import shutil
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import release_cases as rc  # noqa: E402
import run_tests as rt  # noqa: E402
import updater_cases as uc  # noqa: E402
import wine_mode  # noqa: E402


def show_box(harness, name):
    _, text, icon, buttons = uc.message_box(harness, uc.CAPTION_UPDATE, name)
    print(f'   box "{uc.CAPTION_UPDATE}" ({icon} icon): {text!r}')
    return buttons


def show_versions(package):
    for program in ("Quillforge.exe", "QFupdate.exe"):
        print(f"   {program}: version {rc.dotted(rc.fixed_version(os.path.join(package, program)))}")


def main():
    mode = wine_mode.choose()
    print(mode.description)
    build_dir = os.path.join(rt.SOURCE_DIR, "build", mode.preset)
    demo = os.path.join(rt.SOURCE_DIR, "build", "demo", "release")
    shutil.rmtree(demo, ignore_errors=True)
    os.makedirs(demo)
    uc.rt = rc.rt = rt
    rc.uc = uc
    harness = rt.Harness(mode, build_dir)
    harness.artifacts = demo
    site = None
    try:
        harness.start()
        harness.updater = uc.Updater(harness)
        certificate, key, thumbprint = uc.make_signing_certificate(demo, "Demo publisher")
        print(f"== a throwaway signing certificate, thumbprint {thumbprint}")
        site = uc.Site({}, lifetime=rc.SITE_LIFETIME)
        releases = {}
        for number, version in ((1, rc.FIRST), (2, rc.SECOND)):
            out = os.path.join(demo, f"release {number}")
            print(f"== scripts/release --version {rc.dotted(version)} --out '{out}' --cert ... "
                  f"--key ... --site {site.url} --preset {mode.preset}")
            releases[number] = rc.make_release(harness, version, out, certificate, key, site.url)
            print("   " + "\n   ".join(sorted(releases[number])))

        editor = os.path.join(demo, "Warcraft III editor")
        with zipfile.ZipFile(io.BytesIO(
                releases[1][f"quillforge-{rc.dotted(rc.FIRST)}-windows.zip"])) as archive:
            archive.extractall(editor)
        package = os.path.join(editor, "Quillforge")
        print(f"== release 1's package unzipped into '{package}'")
        show_versions(package)

        site.files.update(rc.site_of(releases[2]))
        print(f"== release 2's site served at {site.url}; QFupdate.exe (an update run)")
        run = uc.launch(harness, package)
        try:
            print(f"   updater 1 handed over to QFU_selfdel.exe: exit code {run.exit_code()}")
        finally:
            run.kill()
        harness.driver.window(uc.DIALOG_CLASS, uc.CAPTION_UPDATE, timeout_ms=60000)
        buttons = show_box(harness, "updater 2 closing box")
        harness.driver("click", buttons["OK"])
        print(f"   updater 2 ended with exit code {rc.wait_for_log_end(package, 2)}")
        print(f"   the site was asked for {site.requests}")
        show_versions(package)

        print("== QFupdate.exe once more")
        run = uc.launch(harness, package)
        try:
            harness.driver.window(uc.DIALOG_CLASS, uc.CAPTION_UPDATE, timeout_ms=60000)
            buttons = show_box(harness, "further run closing box")
            harness.driver("click", buttons["OK"])
            print(f"   exit code {run.exit_code()}")
        finally:
            run.kill()
        print(f"== the package folder: {sorted(uc.package_files(package))}")
        print(f"== its log, {uc.LOG_NAME}:")
        print(uc.read_bytes(os.path.join(package, uc.LOG_NAME)).decode("utf-8").rstrip())
        print(f"== screenshots in {demo}")
    finally:
        if site:
            site.stop()
        harness.stop()


if __name__ == "__main__":
    main()
