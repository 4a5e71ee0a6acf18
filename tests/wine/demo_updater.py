#!/usr/bin/env python3
"""The updater at work, for scripts/demo: QFupdate.exe in a package folder, a local update site
(a folder) that offers a newer library and manual, a loud update run under wine with the
Windows build this machine runs, and then the options dialog. What the windows show is read from
outside with the UI driver and printed; screenshots go to build/demo/updater/.

Usage: demo_updater.py   (after the Windows build of wine_mode.py's preset)
"""
import os
import shutil
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_tests as rt  # noqa: E402
import updater_cases as uc  # noqa: E402
import wine_mode  # noqa: E402


def make_site(folder):
    os.makedirs(folder)
    uc.write_bytes(os.path.join(folder, "update.new"),
                   uc.index(library=(1, 0, 0, 1), manual=(1, 0, 0, 1)))
    archives = {
        "lib.zip": {"lib/": None, "lib/common.j": b"// the include library\r\n",
                    "lib/vendor/table.j": b"// a vJass table\r\n"},
        "manual-en.zip": {"manual/": None, "manual/index.html": b"<h1>Krell</h1>\r\n"},
    }
    for archive_name, members in archives.items():
        with zipfile.ZipFile(os.path.join(folder, archive_name), "w", zipfile.ZIP_DEFLATED) as zf:
            for member, data in members.items():
                info = zipfile.ZipInfo(member, date_time=(2026, 12, 1, 12, 0, 0))
                info.external_attr = ((0o40755 if data is None else 0o100644) << 16) | (
                    0x10 if data is None else 0)
                zf.writestr(info, data or b"")


def show_box(harness, caption, name):
    _, text, icon, buttons = uc.message_box(harness, caption, name)
    print(f'   box "{caption}" ({icon} icon): {text!r}')
    return buttons


def main():
    mode = wine_mode.choose()
    print(mode.description)
    build_dir = os.path.join(rt.SOURCE_DIR, "build", mode.preset)
    demo = os.path.join(rt.SOURCE_DIR, "build", "demo", "updater")
    shutil.rmtree(demo, ignore_errors=True)
    uc.rt = rt
    harness = rt.Harness(mode, build_dir)
    harness.artifacts = demo
    try:
        harness.start()
        harness.updater = uc.Updater(harness)
        site = os.path.join(demo, "site")
        make_site(site)
        package = uc.make_package(harness, "demo", site=uc.file_url(site), with_sfmpq=True)
        print(f"== package folder before: {sorted(uc.folder_state(package))}")
        print(f"== QFupdate.exe (an update run; the site is the folder {site})")
        run = uc.launch(harness, package)
        try:
            harness.driver.window(uc.DIALOG_CLASS, uc.CAPTION_UPDATE, timeout_ms=60000)
            buttons = show_box(harness, uc.CAPTION_UPDATE, "closing box")
            harness.driver("click", buttons["OK"])
            print(f"   exit code {run.exit_code()}")
        finally:
            run.kill()
        print(f"== package folder after: {sorted(uc.folder_state(package))}")

        print("== QFupdate.exe /options")
        run = uc.launch(harness, package, "/options")
        try:
            harness.driver.window(uc.DIALOG_CLASS, "Options", timeout_ms=60000)
            harness.screenshot("options dialog")
            for control in uc.controls(harness.driver):
                if control["text"]:
                    print(f'   {control["class"]} {control["id"]}: {control["text"]!r}')
            branches, selected = uc.combo(harness.driver, 1002)
            print(f"   branch list {branches}, selected {branches[selected]!r}")
            harness.driver("click", 2)  # Cancel
            print(f"   Cancel: exit code {run.exit_code()}")
        finally:
            run.kill()
        print(f"== screenshots in {demo}")
    finally:
        harness.stop()


if __name__ == "__main__":
    main()
