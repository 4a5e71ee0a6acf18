"""End-to-end cases of what QFupdate.exe trusts, under wine, against a local site on 127.0.0.1
with the test certificates of the run (updater_cases.Signing): archives that try to plant
settings, DLLs and programs in the package folder; a translator and an MPQ library that the
trusted signer did not sign as they are; indexes that no publisher made; a zip bomb; a refused
patcher that the next run tries again; and a certificate roll-over, in which an installation
that pins the old certificate takes over a successor that vouches for the new one.

Registered by updater_cases.run_cases, which hands in the harness module and its own module.
"""
import os
import struct
import subprocess
import zlib

rt = None  # the harness module (run_tests.py)
uc = None  # updater_cases, whose helpers these cases share


def text(number, language="en"):
    return uc.text(number, language)


def refusal(name):
    return text(29).replace("%s", name)


def check_log(package, lines):
    """The run's log in the package names each of `lines` (UTF-8)."""
    path = os.path.join(package, uc.LOG_NAME)
    rt.check(os.path.exists(path), "the run left no log")
    log = uc.read_bytes(path).decode("utf-8")
    for line in lines:
        rt.check(line in log, f"the log does not say {line!r}:\n{log}")


def signed_translator(harness):
    forms = uc.signing(harness)
    return forms.signed(uc.read_bytes(harness.program), forms.certificate, forms.key)


# What each archive tries to plant: settings that would move the site and the signer, the DLLs
# that the updater once imported and the loader would take from its folder, the programs the
# editor runs, and a folder that would redirect the updater's DLLs.
PLANTED = {
    "installation.ini": b"site=http://evil.test/\r\nsigner=" + b"0" * 64 + b"\r\n",
    "version.dll": b"MZ planted",
    "winhttp.dll": b"MZ planted",
    "WINTRUST.DLL": b"MZ planted",
    "crypt32.dll.": b"MZ planted",
    "SFmpq.dll": b"MZ planted",
    "QFupdate.exe": b"MZ planted",
    "QFupdate.exe.local/version.dll": b"MZ planted",
}


def planted_files(harness, name):
    """lib.zip, the manual archive and the translator archive each carry the planted files
    beside their own: only lib/ of the library, the documents of the manual and the signed
    Quillforge.exe of the translator archive are written; installation.ini, the updater and
    SFmpq.dll stay byte for byte, and the log lists what was skipped."""
    version = uc.translator_version()
    offered = uc.index(stable=version, library=(1, 0, 0, 0), manual=(1, 0, 0, 0))
    translator = signed_translator(harness)
    library = {"lib/common.j": b"// common library\r\n"}
    manual = {"manual/index.html": b"<p>manual</p>"}
    archive = uc.translator_archive(version)
    site = uc.Site({
        "/update.new": (200, offered),
        "/lib.zip": (200, uc.zip_bytes({**PLANTED, **library})),
        "/manual-en.zip": (200, uc.zip_bytes({**PLANTED, "lib/evil.j": b"x", **manual})),
        "/" + archive: (200, uc.zip_bytes({**PLANTED, "bin/Quillforge.exe": b"MZ nested",
                                           "Quillforge.exe": translator})),
    })
    try:
        package = uc.make_package(harness, name, site=site.url, with_sfmpq=True,
                                  signer=uc.signing(harness).thumbprint,
                                  folder_name=uc.SPACED_PACKAGE)
        before = uc.package_files(package)
        closing = text(10).replace("%s", rt.VERSION)
        uc.drive_loud_run(harness, name, uc.launch(harness, package),
                          (closing, "information", 0), text(7),
                          uc.full_bar(len(site.files["/" + archive][1])))
    finally:
        site.stop()
    uc.check_package(package, {**before, **library, **manual, "Quillforge.exe": translator,
                               "update.dat": offered})
    check_log(package, ["skipped installation.ini in lib.zip: outside lib/",
                        "skipped version.dll in manual-en.zip: a program or settings file",
                        "skipped QFupdate.exe.local/version.dll in manual-en.zip",
                        "skipped lib/evil.j in manual-en.zip",
                        f"skipped bin/Quillforge.exe in {archive}",
                        "checked Quillforge.exe: signed by a trusted signer"])


def unsigned_programs(harness, name, form):
    """A translator archive whose Quillforge.exe, and an SFmpq.dll, in the form given
    (unsigned, signed by someone else, changed after signing): each is refused with its own
    box, the installed translator stays byte for byte, no SFmpq.dll appears, the run does not
    say that Krell was updated, installed or is up to date, and ends with 0."""
    forms = uc.signing(harness)
    version = uc.translator_version()
    offered = uc.index(stable=version)
    archive = uc.translator_archive(version)
    site = uc.Site({"/update.new": (200, offered),
                    "/" + archive: (200, uc.zip_bytes({"Quillforge.exe": forms.standin(form)})),
                    "/SFmpq.dll": (200, forms.standin(form))})
    try:
        # The installed translator: an older program (the updater's copy, version 1.0.0.0).
        package = uc.make_package(harness, name, site=site.url, signer=forms.thumbprint,
                                  folder_name=uc.SPACED_PACKAGE,
                                  files={"Quillforge.exe": uc.read_bytes(
                                      harness.updater.program)})
        before = uc.package_files(package)
        uc.drive_loud_run(harness, name, uc.launch(harness, package), (None, None, 0), text(8),
                          None, before=[(refusal("Quillforge.exe"), "error"),
                                        (refusal("SFmpq.dll"), "error")])
    finally:
        site.stop()
    uc.check_requests(site, ["/update.new", "/" + archive, "/SFmpq.dll"])
    uc.check_package(package, {**before, "update.dat": offered})
    check_log(package, ["refused Quillforge.exe: not signed by a trusted signer",
                        "refused SFmpq.dll: not signed by a trusted signer"])


UNSIGNED_PROGRAM_CASES = [
    ("updater refuses an unsigned translator and MPQ library", "unsigned"),
    ("updater refuses a translator and MPQ library signed by someone else", "foreign"),
    ("updater refuses a translator and MPQ library changed after signing", "tampered"),
]


HTML_PAGE = (b"<!DOCTYPE html>\r\n<html><head><title>Parked</title></head>"
             b"<body>This domain is parked.</body></html>\r\n")


def refused_index(harness, name, kind):
    """An update.new that no publisher made: an HTML page (read as versions its bytes would
    offer numbers no version block holds), or 100 MB. The run says once that the site has
    problems, ends with 1, fetches nothing else, removes update.new and keeps update.dat."""
    if kind == "html":
        body, bar = HTML_PAGE, uc.full_bar(len(HTML_PAGE))
    else:
        body, bar = bytes(100 * 1024 * 1024), uc.UNTOUCHED_BAR
    site = uc.Site({"/update.new": (200, body)})
    earlier = uc.index(library=(1, 0, 0, 0), manual=(1, 0, 0, 0))
    try:
        package = uc.make_package(harness, name, site=site.url, with_sfmpq=True,
                                  files={"update.dat": earlier})
        before = uc.package_files(package)
        uc.drive_loud_run(harness, name, uc.launch(harness, package), (text(23), "error", 1),
                          text(3), bar)
    finally:
        site.stop()
    uc.check_requests(site, ["/update.new"])
    uc.check_package(package, before)


def unresolvable_site(harness, name):
    """A site whose name does not resolve: no network at all, as far as the user can tell;
    "Cannot connect", exit code 1, within the downloads' deadlines."""
    package = uc.make_package(harness, name, site="http://nothing-here.invalid/krell/",
                              with_sfmpq=True)
    before = uc.package_files(package)
    uc.drive_loud_run(harness, name, uc.launch(harness, package), (text(22), "error", 1),
                      text(3), uc.UNTOUCHED_BAR)
    uc.check_package(package, before)


def overlapping_bomb(entries=1000, size=2 << 20):
    """A zip archive of `entries` central records that all name one small local entry of
    `size` zero bytes: about 2 KB that would unpack to 2 GB."""
    data = bytes(size)
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    payload = packer.compress(data) + packer.flush()
    crc = zlib.crc32(data)
    entry = b"lib/zeros.j"
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x21, crc, len(payload), size,
                        len(entry), 0) + entry + payload
    central = b"".join(
        struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x21, crc, len(payload),
                    size, len(entry), 0, 0, 0, 0, 0, 0) + entry for _ in range(entries))
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, entries, entries, len(central), len(local),
                      0)
    return local + central + end


def zip_bomb(harness, name):
    """A lib.zip whose entries overlap and would unpack to 2 GB: refused whole, nothing written,
    the library still to be installed (update.dat keeps it), and the closing box says the site
    has problems rather than that anything was updated."""
    bomb = overlapping_bomb()
    offered = uc.index(library=(1, 0, 0, 0))
    site = uc.Site({"/update.new": (200, offered), "/lib.zip": (200, bomb)})
    try:
        package = uc.make_package(harness, name, site=site.url, with_sfmpq=True,
                                  folder_name=uc.SPACED_PACKAGE)
        before = uc.package_files(package)
        uc.drive_loud_run(harness, name, uc.launch(harness, package), (text(23), "error", 0),
                          text(5), uc.full_bar(len(bomb)))
    finally:
        site.stop()
    uc.check_package(package, {**before, "update.dat": uc.index()})
    rt.check(os.listdir(os.path.join(package, "lib")) == [], "the bomb wrote into lib")
    check_log(package, ["not unpacked lib.zip"])


def patcher_tried_again(harness, name):
    """A patcher signed by someone else is refused and never started, and update.dat records
    the lua data as not installed; the next run, offered the same index and now a signed
    patcher, runs it."""
    forms = uc.signing(harness)
    offered = uc.index(lua=(1, 0, 0, 0))
    site = uc.Site({"/update.new": (200, offered),
                    "/ZORpatcher.exe": (200, forms.standin("foreign"))})
    try:
        package = uc.make_package(harness, name, site=site.url, signer=forms.thumbprint,
                                  with_sfmpq=True, folder_name=uc.SPACED_PACKAGE)
        patcher = os.path.join(package, "ZORpatcher.exe")
        uc.drive_loud_run(harness, name + " first", uc.launch(harness, package), (None, None, 0),
                          text(26), None, before=[(refusal("ZORpatcher.exe"), "error")])
        rt.check(uc.standin_record(patcher) is None, "the refused patcher ran")
        rt.check(uc.read_bytes(os.path.join(package, "update.dat")) == uc.index(),
                 "update.dat records the refused lua data as installed")
        site.files["/ZORpatcher.exe"] = (200, forms.standin("signed"))
        uc.drive_loud_run(harness, name + " second", uc.launch(harness, package),
                          (text(11), "information", 0), text(26),
                          uc.full_bar(len(forms.standin("signed"))))
    finally:
        site.stop()
    uc.check_requests(site, ["/update.new", "/ZORpatcher.exe"] * 2)
    rt.check(uc.standin_record(patcher) is not None, "the signed patcher did not run")
    rt.check(uc.read_bytes(os.path.join(package, "update.dat")) == offered,
             "update.dat does not record the installed lua data")


def nest_sign(program, certificate, key, signed):
    """Adds a second signature by `certificate` to the signed `program`."""
    result = subprocess.run(["osslsigncode", "sign", "-nest", "-certs", certificate, "-key", key,
                             "-h", "sha256", "-in", program, "-out", signed],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    rt.check(result.returncode == 0, "osslsigncode: " + result.stdout.decode(errors="replace"))


def wait_for_exit(run, code, what):
    try:
        uc.ended_with(run, code, what)
    finally:
        run.kill()


def rollover(harness, name):
    """Certificate roll-over: an installation pins the old certificate A. The publisher ships
    a successor updater that vouches for the new certificate B in its version block, signed by
    A with a nested signature by B. The old updater takes it over (A is pinned); once the
    successor is in place, a patcher signed by B alone is trusted, where the old updater refuses
    it. installation.ini never changes."""
    forms = uc.signing(harness)
    folder = os.path.join(harness.work, "signing")
    new_certificate, new_key, new_thumbprint = uc.make_signing_certificate(
        folder, "Quillforge successor signer")
    placeholder = ("0" * 64).encode("utf-16-le")
    vouching = uc.read_bytes(harness.find_file("qfupdate_vouching.exe", "tests"))
    rt.check(vouching.count(placeholder) == 1, "the vouching updater's placeholder is not there")
    vouching = vouching.replace(placeholder, new_thumbprint.encode("utf-16-le"))
    by_old = forms.signed(vouching, forms.certificate, forms.key)
    unsigned_path = os.path.join(folder, "successor by A.exe")
    dual_path = os.path.join(folder, "successor by A and B.exe")
    uc.write_bytes(unsigned_path, by_old)
    if os.path.exists(dual_path):
        os.remove(dual_path)
    nest_sign(unsigned_path, new_certificate, new_key, dual_path)
    successor = uc.read_bytes(dual_path)
    patcher_by_new = forms.signed(uc.read_bytes(harness.updater.standin), new_certificate,
                                  new_key)

    hand_over_site = uc.Site({"/update.new": (200, uc.index(updater=(2, 0, 0, 0))),
                              "/QFupdate.exe": (200, successor),
                              "/QFU_selfdel.exe": (200, forms.standin("signed"))})
    patch_index = uc.index(lua=(1, 0, 0, 0))
    patch_site = uc.Site({"/update.new": (200, patch_index),
                          "/ZORpatcher.exe": (200, patcher_by_new)})
    try:
        package = uc.make_package(harness, name, site=hand_over_site.url, signer=forms.thumbprint,
                                  with_sfmpq=True, folder_name=uc.SPACED_PACKAGE)
        installation = uc.read_bytes(os.path.join(package, "installation.ini"))
        wait_for_exit(uc.launch(harness, package, "/silent"), 1, "after handing over")
        self_delete = os.path.join(package, "QFU_selfdel.exe")
        uc.wait_for_a_record([self_delete])
        rt.check(uc.read_bytes(os.path.join(package, "QFupdate.exe_")) == successor,
                 "the successor is not the one the site served")
        # What the self-delete program does: the successor takes the updater's place.
        os.replace(os.path.join(package, "QFupdate.exe_"), os.path.join(package, "QFupdate.exe"))

        # The installation file is the site's only in name: the new site serves the patch.
        uc.write_bytes(os.path.join(package, "installation.ini"),
                       installation.replace(hand_over_site.url.encode(), patch_site.url.encode()))
        wait_for_exit(uc.launch(harness, package, "/silent"), 0, "after the patcher")
        patcher = os.path.join(package, "ZORpatcher.exe")
        rt.check(uc.standin_record(patcher) is not None,
                 "the successor did not trust the patcher signed by the new certificate")
        rt.check(uc.read_bytes(os.path.join(package, "update.dat")) == patch_index,
                 "update.dat does not record the patched lua data")
        check_log(package, [f"trusts {new_thumbprint}, named by the updater itself",
                            "checked ZORpatcher.exe: signed by a trusted signer"])

        # The old updater, pinning A alone, refuses the same patcher.
        old = uc.make_package(harness, name + " old", site=patch_site.url, signer=forms.thumbprint,
                              with_sfmpq=True, folder_name="old package")
        run = uc.launch(harness, old, "/silent")
        try:
            buttons = uc.expect_box(harness, name + " old updater refuses", uc.CAPTION_UPDATE,
                                    refusal("ZORpatcher.exe"), "error", ["OK"], "")
            harness.driver("click", buttons["OK"])
            uc.ended_with(run, 0, "after the refusal")
        finally:
            run.kill()
        rt.check(uc.standin_record(os.path.join(old, "ZORpatcher.exe")) is None,
                 "the old updater ran a patcher its pinned signer did not sign")
    finally:
        hand_over_site.stop()
        patch_site.stop()


def run_cases(case, harness_module, cases_module):
    """Registers the cases with `case(name, function, *arguments)` of updater_cases."""
    global rt, uc
    rt = harness_module
    uc = cases_module
    case("updater archives write only what they are for", planted_files)
    for name, form in UNSIGNED_PROGRAM_CASES:
        case(name, unsigned_programs, form)
    case("updater refuses an HTML page as its index", refused_index, "html")
    case("updater refuses a 100 MB index", refused_index, "huge")
    case("updater run, site name does not resolve", unresolvable_site)
    case("updater refuses a zip bomb", zip_bomb)
    case("updater refuses a patcher and tries it again next run", patcher_tried_again)
    case("updater certificate roll-over", rollover)
