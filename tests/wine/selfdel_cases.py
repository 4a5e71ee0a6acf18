"""End-to-end cases of QFU_selfdel.exe, the self-delete program, under wine: the hand-over
started the way the updater starts it, the command lines it refuses, an updater whose file
never lets go, one that is still running, and the whole self-update from the real updater on.

The updater and its successor are played by copies of standin.exe (tests/wine/standin.cpp)
that differ in one letter of their version block, so the bytes at the updater's path say which
one is there; a started stand-in records its command line and current folder beside itself.
file_holder.exe (tests/wine/file_holder.cpp) holds a file open with reading shared only, and,
run under the updater's name, stands for an updater that has not ended yet.

Registered by updater_cases.run_cases, which hands in its `case`, the harness module and its
own module.
"""
import os
import shutil
import struct
import subprocess
import tempfile
import time

rt = None  # the harness module (run_tests.py)
uc = None  # updater_cases, whose helpers these cases share

SELF_DELETE = "QFU_selfdel.exe"
UPDATER = "QFupdate.exe"
SUCCESSOR = UPDATER + "_"
HOLDER = "file_holder.exe"

# The hand-over's bound on waiting for the updater's file (kWaitMilliseconds in
# updater/selfdel/hand_over.h), and what wine may add to it: starting the program and ending it.
WAIT_SECONDS = 30
MARGIN_SECONDS = 15
# A stand-in records 2 s after it started: a refused command line must have started nothing
# once this has passed.
QUIET_SECONDS = 4

# The exit codes (updater/selfdel/hand_over.h).
HANDED_OVER = 0
HAND_OVER_FAILED = 1
REFUSED = 2


class Programs:
    """The programs of the build that these cases run, found once."""

    def __init__(self, harness):
        self.self_delete = harness.find_file(SELF_DELETE, "updater")
        self.holder = harness.find_file(HOLDER, "tests")
        for path in (self.self_delete, self.holder):
            if rt.pe_machine(path) != harness.mode.machine:
                raise SystemExit(f"run_tests: {path} is not the {harness.mode.preset} build that "
                                 f"this machine runs ({harness.mode.description})")


programs = None


def hand_over_package(harness, name, updater=None, files=None):
    """A package folder with a blank in its name holding the self-delete program, the updater
    (a stand-in, unless `updater` gives other bytes), its successor (another stand-in) and
    `files` ({name: bytes}). Returns the folder, the updater's bytes and the successor's."""
    package = os.path.join(harness.case_folder(name), uc.SPACED_PACKAGE)
    os.makedirs(package)
    standin = uc.read_bytes(harness.updater.standin)
    old = updater if updater is not None else standin
    new = uc.standin_copy(standin, "B")
    shutil.copy(programs.self_delete, os.path.join(package, SELF_DELETE))
    uc.write_bytes(os.path.join(package, UPDATER), old)
    uc.write_bytes(os.path.join(package, SUCCESSOR), new)
    for file_name, data in (files or {}).items():
        uc.write_bytes(os.path.join(package, file_name), data)
    return package, old, new


def quoted(*parts):
    return " ".join(f'"{part}"' for part in parts)


def updaters_command_line(package, switch):
    """The command line the updater starts the self-delete program with."""
    folder = rt.windows_path(package)
    return (quoted(f"{folder}\\{SELF_DELETE}", f"{folder}\\{UPDATER}", f"{folder}\\{SUCCESSOR}") +
            " " + switch)


def start_self_delete(harness, package, command_line):
    """Starts the package's self-delete program with exactly `command_line`, from the folder
    above the package, so that a started updater not given its own folder would show it."""
    return rt.Run(harness.wine, harness.driver.uidriver, os.path.join(package, SELF_DELETE),
                  command_line, os.path.dirname(package))


def finish(run, code, what):
    try:
        uc.ended_with(run, code, what)
    finally:
        run.kill()


def check_started_updater(package, wanted_arguments):
    """The program at the updater's path was started as `"PKG\\QFupdate.exe" ARGUMENTS` in
    the package folder."""
    updater = os.path.join(package, UPDATER)
    uc.wait_for_a_record([updater])
    record = uc.standin_record(updater)
    folder = rt.windows_path(package)
    wanted = f'"{folder}\\{UPDATER}" {wanted_arguments}'
    rt.check(record["command"] == wanted,
             f"the updater was started as {record['command']!r}, not {wanted!r}")
    rt.check(record["folder"] == folder, f"the updater ran in {record['folder']!r}")
    return uc.read_bytes(updater + ".record")


class Holder:
    """A file_holder run under wine: `program` holding `path` for `milliseconds`; made once
    the file is held."""

    def __init__(self, harness, program, path, milliseconds):
        self.output = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            harness.wine.command([rt.windows_path(program), rt.windows_path(path),
                                  str(milliseconds)]),
            env=harness.wine.env, stdout=self.output, stderr=subprocess.DEVNULL)
        deadline = time.time() + 30
        while True:
            self.output.seek(0)
            if b"held" in self.output.read():
                return
            if self.process.poll() is not None or time.time() > deadline:
                self.stop()
                raise rt.CaseFailed(f"{os.path.basename(program)} could not hold "
                                    f"{os.path.basename(path)}")
            time.sleep(0.1)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


# ---------------------------------------------------------------------------------------------
# Cases


def hand_over(harness, name, switch):
    """Started as the updater starts it: the successor takes the updater's place, its own name
    is gone, and it is started as `"PKG\\QFupdate.exe" SWITCH` in the package folder, with the
    path quoted whole (no program beside the folder is run in its place). Exit code 0."""
    package, _, new = hand_over_package(harness, name)
    trap = uc.set_unquoted_path_trap(harness, package)
    finish(start_self_delete(harness, package, updaters_command_line(package, switch)),
           HANDED_OVER, "after the hand-over")
    uc.wait_for_a_record([os.path.join(package, UPDATER), trap])
    uc.check_trap_not_sprung(trap)
    record = check_started_updater(package, switch)
    uc.check_package(package, {SELF_DELETE: uc.read_bytes(programs.self_delete), UPDATER: new,
                               UPDATER + ".record": record})


HAND_OVER_CASES = [
    ("self-delete program hands over, loud", "/loud"),
    ("self-delete program hands over, silent", "/silent"),
]


def refused(harness, name, command_line_of, files):
    """A command line other than the updater's: exit code 2, nothing started, and every file
    in and beside the package as it was, byte for byte."""
    package, _, new = hand_over_package(harness, name, files=files)
    elsewhere = os.path.join(os.path.dirname(package), "elsewhere")
    os.makedirs(elsewhere)
    uc.write_bytes(os.path.join(elsewhere, UPDATER), uc.read_bytes(harness.updater.standin))
    uc.write_bytes(os.path.join(elsewhere, SUCCESSOR), new)
    case_folder = os.path.dirname(package)
    before = uc.folder_state(case_folder)
    command_line = command_line_of(rt.windows_path(package), rt.windows_path(elsewhere))
    finish(start_self_delete(harness, package, command_line), REFUSED,
           f"for {command_line!r}")
    time.sleep(QUIET_SECONDS)
    after = uc.folder_state(case_folder)
    changed = sorted(path for path in set(before) | set(after)
                     if before.get(path) != after.get(path))
    rt.check(not changed, f"files changed or appeared (a record: a program ran): {changed}")


REFUSED_CASES = [
    # (case name, command line of (package, another folder), further files in the package)
    ("self-delete program refuses a missing switch",
     lambda p, e: quoted(f"{p}\\{SELF_DELETE}", f"{p}\\{UPDATER}", f"{p}\\{SUCCESSOR}"), None),
    ("self-delete program refuses a switch in capitals",
     lambda p, e: quoted(f"{p}\\{SELF_DELETE}", f"{p}\\{UPDATER}", f"{p}\\{SUCCESSOR}") +
     " /LOUD", None),
    ("self-delete program refuses a successor in another folder",
     lambda p, e: quoted(f"{p}\\{SELF_DELETE}", f"{p}\\{UPDATER}", f"{e}\\{SUCCESSOR}") +
     " /loud", None),
    ("self-delete program refuses a successor of another name",
     lambda p, e: quoted(f"{p}\\{SELF_DELETE}", f"{p}\\{UPDATER}", f"{p}\\{UPDATER}.new") +
     " /loud", {UPDATER + ".new": b"MZ another successor"}),
    # Every path through "..", so that they all name the package folder alike.
    ("self-delete program refuses a path with ..",
     lambda p, e: quoted(*(f"{p}\\..\\{uc.SPACED_PACKAGE}\\{name}"
                           for name in (SELF_DELETE, UPDATER, SUCCESSOR))) + " /loud", None),
    ("self-delete program refuses an updater in another folder",
     lambda p, e: quoted(f"{p}\\{SELF_DELETE}", f"{e}\\{UPDATER}", f"{e}\\{SUCCESSOR}") +
     " /silent", None),
]


def never_lets_go(harness, name):
    """Another program holds the updater's file open (reading shared, deleting not) for longer
    than the wait: the self-delete program gives up within its bound and a margin, not before
    it, leaves the updater's bytes as they were, deletes the successor, and starts the old
    updater with "/handover-failed" after the switch. Exit code 1."""
    package, old, _ = hand_over_package(harness, name)
    holder = Holder(harness, programs.holder, os.path.join(package, UPDATER),
                    (WAIT_SECONDS + MARGIN_SECONDS + 15) * 1000)
    try:
        started = time.time()
        run = start_self_delete(harness, package, updaters_command_line(package, "/loud"))
        try:
            code = run.exit_code(timeout=WAIT_SECONDS + MARGIN_SECONDS + 30)
        finally:
            run.kill()
        took = time.time() - started
        rt.check(holder.process.poll() is None, "the file was let go before the wait ended")
        rt.check(code == HAND_OVER_FAILED, f"exit code {code}, not {HAND_OVER_FAILED}")
        rt.check(WAIT_SECONDS <= took <= WAIT_SECONDS + MARGIN_SECONDS,
                 f"the self-delete program ended after {took:.1f} s, not within "
                 f"{WAIT_SECONDS} to {WAIT_SECONDS + MARGIN_SECONDS} s")
        record = check_started_updater(package, "/loud /handover-failed")
    finally:
        holder.stop()
    uc.check_package(package, {SELF_DELETE: uc.read_bytes(programs.self_delete), UPDATER: old,
                               UPDATER + ".record": record})


def still_running(harness, name):
    """The updater has not ended yet when the self-delete program starts (file_holder, run as
    QFupdate.exe, for a few seconds): wine, like Windows, refuses to replace a running
    program's file, and the self-delete program waits for it to end, then hands over. It ends
    only after the old updater did."""
    package, _, new = hand_over_package(harness, name, updater=uc.read_bytes(programs.holder))
    held = os.path.join(os.path.dirname(package), "held by the old updater.txt")
    uc.write_bytes(held, b"a file for the old updater to hold while it runs")
    old = Holder(harness, os.path.join(package, UPDATER), held, 6000)
    try:
        finish(start_self_delete(harness, package, updaters_command_line(package, "/silent")),
               HANDED_OVER, "after waiting for the old updater")
        rt.check(old.process.poll() is not None,
                 "the successor took the place of an updater that was still running")
        rt.check(old.process.returncode == 0, "the old updater did not run to its end")
    finally:
        old.stop()
    record = check_started_updater(package, "/silent")
    uc.check_package(package, {SELF_DELETE: uc.read_bytes(programs.self_delete), UPDATER: new,
                               UPDATER + ".record": record})


def self_update(harness, name, switch, wanted_switch):
    """The whole self-update: the real updater fetches its successor and the real self-delete
    program, both signed by the trusted signer, starts it and ends; the self-delete program
    waits for it, puts the successor in its place and starts it with the run's switch. The
    self-delete program stays in the package folder for the next run to remove."""
    forms = uc.signing(harness)
    self_delete = forms.signed(uc.read_bytes(programs.self_delete), forms.certificate, forms.key)
    successor = forms.standin("successor")
    site = uc.Site({"/update.new": (200, uc.SELF_UPDATE_INDEX),
                    "/QFupdate.exe": (200, successor), "/QFU_selfdel.exe": (200, self_delete)})
    try:
        package = uc.make_package(harness, name, site=site.url, signer=forms.thumbprint,
                                  with_sfmpq=True, folder_name=uc.SPACED_PACKAGE)
        before = uc.package_files(package)
        finish(uc.launch(harness, package, switch), 1, "after handing over")
    finally:
        site.stop()
    record = check_started_updater(package, wanted_switch)
    uc.check_package(package, {**before, "update.new": uc.SELF_UPDATE_INDEX, UPDATER: successor,
                               SELF_DELETE: self_delete, UPDATER + ".record": record})


SELF_UPDATE_CASES = [
    ("updater self-update through the self-delete program, loud", None, "/loud"),
    ("updater self-update through the self-delete program, silent", "/silent", "/silent"),
]


def pe_imports(path):
    """The names of the DLLs a PE file imports, in its order."""
    data = uc.read_bytes(path)
    header = int.from_bytes(data[0x3C:0x40], "little")
    sections = int.from_bytes(data[header + 6:header + 8], "little")
    optional_size = int.from_bytes(data[header + 20:header + 22], "little")
    optional = header + 24
    directories = optional + (96 if data[optional:optional + 2] == b"\x0b\x01" else 112)
    import_rva = int.from_bytes(data[directories + 8:directories + 12], "little")
    table = []
    for number in range(sections):
        entry = optional + optional_size + 40 * number
        virtual_size, virtual_address, raw_size, raw_offset = struct.unpack_from(
            "<IIII", data, entry + 8)
        table.append((virtual_address, max(virtual_size, raw_size), raw_offset))

    def offset(rva):
        for address, size, raw in table:
            if address <= rva < address + size:
                return raw + rva - address
        raise rt.CaseFailed(f"{path}: import address {rva:#x} outside every section")

    names = []
    descriptor = offset(import_rva)
    while data[descriptor:descriptor + 20] != bytes(20):
        name = offset(struct.unpack_from("<I", data, descriptor + 12)[0])
        names.append(data[name:data.index(b"\0", name)].decode("ascii"))
        descriptor += 20
    return names


def program_files(harness, name):
    """The built program as it ships: a manifest that asks for the invoker's rights and names
    no other assembly, and imports from kernel32 and the C runtime only."""
    found = uc.pe_resources(programs.self_delete)
    manifests = [value.decode("utf-8") for key, value in found.items() if key[:2] == (24, 1)]
    rt.check(len(manifests) == 1, "no manifest")
    rt.check('level="asInvoker"' in manifests[0], "the manifest does not ask for asInvoker")
    rt.check("<dependency>" not in manifests[0], "the manifest depends on another assembly")
    imports = sorted(dll.lower() for dll in pe_imports(programs.self_delete))
    rt.check(imports == ["kernel32.dll", "msvcrt.dll"], f"the program imports {imports}")


# ---------------------------------------------------------------------------------------------


def run_cases(case, harness_module, cases_module):
    """Registers the cases with `case(name, function, *arguments)` of updater_cases."""
    global rt, uc
    rt = harness_module
    uc = cases_module

    def self_delete_case(name, function, *arguments):
        def run(harness, name, *arguments):
            global programs
            if programs is None:
                programs = Programs(harness)
            try:
                function(harness, name, *arguments)
            finally:
                # What a failed case left running goes (the updaters go in `case`).
                for program in (SELF_DELETE, HOLDER):
                    harness.wine.run(["taskkill", "/f", "/im", program], timeout=30)
        case(name, run, *arguments)

    self_delete_case("self-delete program: manifest and imports", program_files)
    for name, switch in HAND_OVER_CASES:
        self_delete_case(name, hand_over, switch)
    for name, command_line_of, files in REFUSED_CASES:
        self_delete_case(name, refused, command_line_of, files)
    self_delete_case("self-delete program gives up on an updater that never lets go",
                     never_lets_go)
    self_delete_case("self-delete program waits for a running updater", still_running)
    for name, *arguments in SELF_UPDATE_CASES:
        self_delete_case(name, self_update, *arguments)
