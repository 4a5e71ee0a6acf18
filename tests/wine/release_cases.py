"""The publisher's whole loop under wine: scripts/release makes two releases of the same
sources with one certificate (a test certificate made for the run), a map maker unzips the
first release's package, and its updater brings the installation to the second release over
HTTP: it fetches its successor and our self-delete program, which puts the successor in place
and starts it; the new updater installs the library, the manual and the translator of the
second release. A further run finds the installation up to date and leaves nothing behind.
The second release is made twice, and both must give the same bytes.

The releases are built for the preset the harness runs (harness.mode.preset) in scripts/release's
own build folder, build/release-PRESET, which stays between runs: the first build there takes
minutes, later ones rebuild only what the version touches.

Registered by updater_cases.run_cases, which hands in its `case`, the harness module and its
own module.
"""
import io
import os
import shutil
import struct
import subprocess
import time
import zipfile

rt = None  # the harness module (run_tests.py)
uc = None  # updater_cases, whose helpers these cases share

RELEASE_SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "scripts", "release")
# Release 2 is newer than release 1 in every record an update run compares: the updater, the
# translator, the library and the manual all take the release's version.
FIRST = (1, 4, 1, 5)
SECOND = (1, 5, 0, 3)
# The longest a release may take (a first build of the translator for Windows takes minutes on
# a loaded machine), and so the site's lifetime, which must outlast both releases and the runs.
RELEASE_TIMEOUT = 1500
SITE_LIFETIME = 3 * RELEASE_TIMEOUT + 600
# The moment the releases take their times from (SOURCE_DATE_EPOCH): pinned, so that a commit
# made while the case runs cannot give the second release's two builds different times.
SOURCE_DATE_EPOCH = "1767225600"  # 2026-01-01 00:00:00 UTC
# What an update run or a hand-over may leave behind, and the first step of every run removes.
LEFTOVERS = ("QFupdate.exe_", "QFU_selfdel.exe", "Quillforge.exe_", "Quillforge.exe.new",
             "SFmpq.dll_", "update.new")


def dotted(version):
    return ".".join(str(n) for n in version)


def fixed_version(path):
    """The fixed file version (VS_FIXEDFILEINFO) of a program's version resource."""
    blocks = [data for key, data in uc.pe_resources(path).items() if key[0] == 16]
    rt.check(blocks, f"{os.path.basename(path)} has no version resource")
    at = blocks[0].find(struct.pack("<I", 0xFEEF04BD))
    rt.check(at >= 0, f"{os.path.basename(path)} has no fixed file version")
    most, least = struct.unpack_from("<II", blocks[0], at + 8)
    return (most >> 16, most & 0xFFFF, least >> 16, least & 0xFFFF)


def make_release(harness, version, out, certificate, key, site):
    """Runs scripts/release for the harness's preset; returns {relative name: bytes} of what it
    wrote into `out` (the site and the package zip)."""
    command = [RELEASE_SCRIPT, "--version", dotted(version), "--out", out, "--cert", certificate,
               "--key", key, "--site", site, "--preset", harness.mode.preset]
    started = time.time()
    try:
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                timeout=RELEASE_TIMEOUT,
                                env=dict(os.environ, SOURCE_DATE_EPOCH=SOURCE_DATE_EPOCH))
    except subprocess.TimeoutExpired:
        raise rt.CaseFailed(f"scripts/release {dotted(version)} took more than "
                            f"{RELEASE_TIMEOUT} s")
    output = result.stdout.decode(errors="replace")
    harness.log.append(f"$ {' '.join(command)}\n({time.time() - started:.0f} s)\n{output}")
    rt.check(result.returncode == 0, f"scripts/release {dotted(version)} failed: "
             f"{output.strip().splitlines()[-1] if output.strip() else result.returncode}")
    rt.check(f"done: release {dotted(version)}" in output,
             f"scripts/release {dotted(version)} did not say it was done")
    made = {}
    for root, _, files in os.walk(out):
        for name in files:
            path = os.path.join(root, name)
            made[os.path.relpath(path, out).replace(os.sep, "/")] = uc.read_bytes(path)
    return made


def site_of(release):
    """The site's files of a release as the test's HTTP site serves them."""
    return {"/" + name[len("site/"):]: (200, data) for name, data in release.items()
            if name.startswith("site/")}


def zip_members(data):
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        return {info.filename: archive.read(info) for info in archive.infolist()
                if not info.is_dir()}


def wait_for_log_end(package, runs, timeout=60):
    """Waits until the package's log says that `runs` update runs have ended; returns the exit
    code of the last."""
    path = os.path.join(package, uc.LOG_NAME)
    deadline = time.time() + timeout
    while True:
        ends = []
        if os.path.exists(path):
            ends = [line for line in uc.read_bytes(path).decode("utf-8", "replace").splitlines()
                    if "ended with exit code" in line]
        if len(ends) >= runs:
            return int(ends[runs - 1].rsplit(" ", 1)[1])
        rt.check(time.time() < deadline, f"the log does not tell of {runs} ended runs")
        time.sleep(0.2)


def whole_loop(harness, name):
    for tool in ("openssl", "osslsigncode", "pandoc"):
        rt.check(shutil.which(tool),
                 f"{tool} is not installed (run scripts/bootstrap)")
    folder = harness.case_folder(name)
    certificate, key, thumbprint = uc.make_signing_certificate(folder, "Quillforge publisher")
    site = uc.Site({}, lifetime=SITE_LIFETIME)
    try:
        first = make_release(harness, FIRST, os.path.join(folder, "release 1"), certificate, key,
                             site.url)
        second = make_release(harness, SECOND, os.path.join(folder, "release 2"), certificate,
                              key, site.url)
        again = make_release(harness, SECOND, os.path.join(folder, "release 2 again"),
                             certificate, key, site.url)
        differing = sorted(n for n in set(second) | set(again) if second.get(n) != again.get(n))
        rt.check(not differing, f"two releases of the same sources differ in {differing}")

        # The map maker's side: the package unzipped into a folder with blanks in its path.
        editor = os.path.join(folder, "Warcraft III editor")
        package_zip = first[f"quillforge-{dotted(FIRST)}-windows.zip"]
        with zipfile.ZipFile(io.BytesIO(package_zip)) as archive:
            archive.extractall(editor)
        package = os.path.join(editor, "Quillforge")
        installation = uc.read_bytes(os.path.join(package, "installation.ini"))
        rt.check(installation == f"site={site.url}\r\nsigner={thumbprint}\r\n".encode(),
                 f"the package's installation.ini is {installation!r}")
        for program in ("Quillforge.exe", "QFupdate.exe"):
            got = fixed_version(os.path.join(package, program))
            rt.check(got == FIRST, f"the package's {program} carries {dotted(got)}")

        site.files.update(site_of(second))
        translator_archive = uc.translator_archive(SECOND)
        run = uc.launch(harness, package)
        try:
            # Release 1's updater fetches its successor and hands over (exit code 1); the
            # self-delete program starts release 2's, which installs the rest and says so.
            uc.ended_with(run, 1, "after handing over to the self-delete program")
        finally:
            run.kill()
        driver = harness.driver
        driver.window(uc.DIALOG_CLASS, uc.CAPTION_UPDATE, timeout_ms=60000)
        driver("place", 0, 0)
        uc.check_progress_window(harness, name, uc.text(7, "en"),
                                 uc.full_bar(len(second["site/" + translator_archive])))
        closing = uc.text(10, "en").replace("%s", dotted(SECOND))
        buttons = uc.expect_box(harness, name + " closing box", uc.CAPTION_UPDATE, closing,
                                "information", ["OK"], "")
        driver("click", buttons["OK"])
        code = wait_for_log_end(package, 2)
        rt.check(code == 0, f"release 2's updater ended with exit code {code}")
        uc.check_requests(site, ["/update.new", "/QFupdate.exe", "/QFU_selfdel.exe",
                                 "/update.new", "/lib.zip", "/manual-en.zip",
                                 "/" + translator_archive])

        # A further run: up to date, and nothing of the hand-over or the installs is left.
        uc.drive_loud_run(harness, name + " again", uc.launch(harness, package),
                          (uc.text(12, "en"), "information", 0), uc.text(3, "en"),
                          uc.full_bar(uc.INDEX_SIZE))
        rt.check(site.requests[7:] == ["/update.new"],
                 f"the further run asked the site for {site.requests[7:]}")
    finally:
        site.stop()

    # The installation is release 2's: its programs, its library and manual, and its index.
    # The MPQ library is fetched only when it is missing, so release 1's stays.
    wanted = {name[len("Quillforge/"):]: data for name, data in zip_members(
        second[f"quillforge-{dotted(SECOND)}-windows.zip"]).items()}
    wanted.update({
        "Quillforge.exe": zip_members(second["site/" + translator_archive])["Quillforge.exe"],
        "QFupdate.exe": second["site/QFupdate.exe"],
        "update.dat": second["site/update.new"],
        "SFmpq.dll": zip_members(package_zip)["Quillforge/SFmpq.dll"],
    })
    uc.check_package(package, wanted)
    left = [name for name in LEFTOVERS if os.path.exists(os.path.join(package, name))]
    left += [name for name in os.listdir(package) if name.lower().endswith(".tmp")]
    rt.check(not left, f"left in the package folder: {left}")
    for program in ("Quillforge.exe", "QFupdate.exe"):
        got = fixed_version(os.path.join(package, program))
        rt.check(got == SECOND, f"after the update, {program} carries {dotted(got)}")


def run_cases(case, harness_module, cases_module):
    """Registers the cases with `case(name, function, *arguments)` of updater_cases."""
    global rt, uc
    rt = harness_module
    uc = cases_module
    case("release: two releases, the package of the first updates itself to the second",
         whole_loop)
