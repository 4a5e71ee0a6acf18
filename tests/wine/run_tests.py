#!/usr/bin/env python3
"""End-to-end tests of Quillforge.exe under wine, seen the way a map maker sees it.

Usage: run_tests.py [BUILD_DIR [CASE-NAME-REGEX]]

The run first decides which Windows build this machine can run (wine_mode.py): the shipped
32-bit build (build/win32) under wine, or, where 32-bit programs cannot run, the 64-bit build
(build/win64) under wine64. It says which in one line; BUILD_DIR, when given, must hold that
build. It starts its own Xvfb display, keeps a private wine prefix in BUILD_DIR/wineprefix
(made once; the first start takes about 20 s), copies Quillforge.exe (and SFmpq.dll when the
mpq build made one) into a package folder, and drives the program's windows with the UI driver
(tests/wine/uidriver.cpp). Maps are made and checked with smpq from the map scripts of the
shared corpus, which are read in place. Screenshots of every window seen are kept in
BUILD_DIR/artifacts. One PASS, FAIL or SKIP line per case; the exit code is 1 when any case
failed or when no case passed.
"""
import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mpq_names  # noqa: E402
import wine_mode  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
CORPUS_MAPS = os.path.join(os.path.dirname(SOURCE_DIR), "shared", "corpus", "jass", "maps")

# The program version has one source, project(VERSION) in the top CMakeLists.txt.
with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as _cmake_lists:
    VERSION = re.search(r"project\(Quillforge VERSION ([0-9.]+)", _cmake_lists.read()).group(1)
TITLE = "Quillforge " + VERSION
MAIN_CLASS = "war3map.j"
ERROR_CLASS = "Quillforge: syntax error"
MESSAGE_BOX_CLASS = "#32770"
ABOUT_TEXT = "Krell parser and optimizer Quillforge v " + VERSION + "\n"  # the driver draws LF as CR LF
LINK_BLUE = "0000ff"
LINK_LIGHT_BLUE = "4040ff"
SCREEN = (1280, 1024)

# Window and class styles as the driver prints them.
WS_SYSMENU = 0x00080000
WS_CAPTION = 0x00C00000
WS_THICKFRAME = 0x00040000
WS_MINIMIZEBOX = 0x00020000
WS_MAXIMIZEBOX = 0x00010000
CS_NOCLOSE = 0x0200
CS_VREDRAW_HREDRAW = 0x0003
CS_BYTEALIGNWINDOW = 0x2000
PBS_SMOOTH = 0x01
ES_MULTILINE = 0x0004
ES_READONLY = 0x0800
ES_NOHIDESEL = 0x0100
WS_VSCROLL_HSCROLL = 0x00300000
WS_EX_CLIENTEDGE = 0x00000200
LBS_NOTIFY = 0x0001
LBS_HASSTRINGS = 0x0040
LBS_NOINTEGRALHEIGHT = 0x0100

# Control ids of the program (translator/driver/win32/resource.h).
ID_ABOUT_EXIT = 100
ID_ERROR_TEXT = 300
ID_ERROR_MESSAGES = 301
ID_ERROR_EXIT = 302


class CaseFailed(Exception):
    pass


class CaseSkipped(Exception):
    pass


class NeverStarted(CaseFailed):
    """Wine did not start a program the case launched (seen once in many runs on a busy
    machine): the case says nothing about our programs and runs once more."""


def check(condition, what):
    if not condition:
        raise CaseFailed(what)


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# ---------------------------------------------------------------------------------------------
# Display and wine


class Display:
    """An Xvfb server of our own on the first free display number."""

    def __init__(self):
        self.process = None
        self.number = None

    def start(self):
        for number in range(91, 200):
            if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(
                f"/tmp/.X11-unix/X{number}"
            ):
                continue
            self.process = subprocess.Popen(
                ["Xvfb", f":{number}", "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                 "-nolisten", "tcp"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(100):
                if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                    self.number = number
                    return f":{number}"
                if self.process.poll() is not None:
                    break
                time.sleep(0.1)
            self.stop()
        raise RuntimeError("no free display for Xvfb")

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
        self.process = None


class Wine:
    """One prefix and one wine, 32- or 64-bit as the run's mode says. Every start of a Windows
    program goes through `command`, so no case can reach the other wine by accident."""

    def __init__(self, build_dir, display, mode):
        self.prefix = os.path.join(build_dir, "wineprefix")
        self.loader = mode.loader
        self.server = mode.server
        self.env = dict(os.environ)
        self.env.update({
            "WINEPREFIX": self.prefix,
            "WINEDEBUG": "-all",
            "WINEARCH": mode.arch,
            "WINELOADER": mode.loader,
            "WINESERVER": mode.server,
            "DISPLAY": display,
            # No Mono or Gecko installer dialogs, no desktop menu entries.
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
        })
        self.env.pop("WAYLAND_DISPLAY", None)

    def prepare(self):
        first = not os.path.exists(os.path.join(self.prefix, "system.reg"))
        # A wineserver of our own, started apart from any pipe the tests read: a server started
        # by a driver run would hold that run's output open.
        os.makedirs(self.prefix, exist_ok=True)
        subprocess.run([self.server, "-p"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60, check=True)
        if first:
            print("wine: making the prefix (first start, about 20 s)", flush=True)
            subprocess.run(self.command(["wineboot", "-i"]), env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=300, check=True)
            # Wine draws the window frames itself, so captions and close boxes are on the
            # screenshots and the windows keep the sizes the program asks for.
            self.run(["reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d",
                      "N", "/f"])
        # Brings the prefix up to date and starts the wine services before any case is timed.
        subprocess.run(self.command(["wineboot"]), env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)

    def run(self, arguments, native=False, timeout=120, cwd=None):
        """Runs a program and returns its result with the output as bytes. The output goes
        through files, not pipes: wine services that a run happens to start (the desktop
        process, for one) would inherit a pipe and keep it open after the run has ended."""
        command = list(arguments) if native else self.command(arguments)
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            result = subprocess.run(command, env=self.env, cwd=cwd, stdout=out, stderr=err,
                                    timeout=timeout)
            out.seek(0)
            err.seek(0)
            result.stdout = out.read()
            result.stderr = err.read()
        return result

    def command(self, arguments):
        return [self.loader] + list(arguments)

    def stop(self):
        subprocess.run([self.server, "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)


# ---------------------------------------------------------------------------------------------
# The UI driver's output


def parse_value(text):
    if text.startswith('"'):
        body = text[1:-1]
        out = bytearray()
        i = 0
        while i < len(body):
            c = body[i]
            if c == "\\":
                n = body[i + 1]
                if n == "r":
                    out += b"\r"
                elif n == "n":
                    out += b"\n"
                elif n == "x":
                    out.append(int(body[i + 2:i + 4], 16))
                    i += 2
                else:
                    out += n.encode()
                i += 2
            else:
                out += c.encode("latin-1")
                i += 1
        return out.decode("latin-1")
    return text


FACT = re.compile(r'(\w+)=("(?:[^"\\]|\\.)*"|\S+)')


def parse_facts(output):
    """Lines `what key=value ...` as a list of (what, {key: value})."""
    facts = []
    for line in output.splitlines():
        what, _, rest = line.partition(" ")
        facts.append((what, {k: parse_value(v) for k, v in FACT.findall(rest)}))
    return facts


def numbers(text):
    return [int(x) for x in text.split(",")]


class Driver:
    """Runs the UI driver. Each run is a new process, so every call that does not find a
    window itself first finds the window of the last `window` call again."""

    def __init__(self, wine, uidriver, log):
        self.wine = wine
        self.uidriver = uidriver
        self.log = log
        self.selector = None

    def __call__(self, *steps, allow_failure=False):
        steps = [str(s) for s in steps]
        found_again = steps[0] != "find" and self.selector is not None
        if found_again:
            steps = ["find", *self.selector, "2000"] + steps
        for attempt in range(2):
            try:
                result = self.wine.run([self.uidriver] + steps, timeout=60)
            except subprocess.TimeoutExpired:
                self.log.append("$ uidriver " + " ".join(steps) + "\n(timed out)")
                raise CaseFailed("the UI driver hung: " + " ".join(steps))
            # A driver that failed says why on standard error; one that exits with nothing
            # said never ran (wine did not start it, seen once in many runs): start it again.
            if result.returncode == 0 or result.stdout or result.stderr or attempt == 1:
                break
            self.log.append("$ uidriver " + " ".join(steps) +
                            f"\n(exited with {result.returncode} before saying anything; again)")
        out = result.stdout.decode("latin-1")
        self.log.append("$ uidriver " + " ".join(steps) + "\n" + out +
                        result.stderr.decode("latin-1"))
        if result.returncode != 0 and not allow_failure:
            raise CaseFailed("uidriver failed: " + result.stderr.decode("latin-1").strip())
        facts = parse_facts(out)
        return (facts[2:] if found_again else facts), result.returncode

    def window(self, class_name, title, timeout_ms=15000):
        """Waits for a window; later calls act on it. Returns its facts and class style."""
        facts, code = self("find", class_name, title, timeout_ms, allow_failure=True)
        run = Run.latest
        if code != 0 and run is not None:
            if run.ended_silently():
                raise NeverStarted(f"no window of class {class_name!r} titled {title!r}: "
                                   "the launcher ended without a word")
            if run.process.poll() is None:
                # Still running, so it may only be slow on a loaded machine: wait once more.
                self.log.append("(no window yet, the program still runs: waiting once more)")
                facts, code = self("find", class_name, title, timeout_ms, allow_failure=True)
        check(code == 0, f"no window of class {class_name!r} titled {title!r} appeared")
        self.selector = (class_name, title)
        return dict(facts[0][1]), int(facts[1][1]["style"], 16)


class Run:
    """One start of Quillforge.exe through the driver's launcher, with its exact command line."""

    latest = None  # the last one started, which a window wait looks at when none appears

    def __init__(self, wine, uidriver, program, command_line, cwd):
        Run.latest = self
        env = dict(wine.env)
        env["QF_PROGRAM"] = windows_path(program)
        env["QF_COMMAND_LINE"] = command_line
        self.output = tempfile.TemporaryFile()
        self.process = subprocess.Popen(wine.command([uidriver, "launch"]), env=env, cwd=cwd,
                                        stdout=self.output, stderr=subprocess.DEVNULL)

    def exit_code(self, timeout=60):
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise CaseFailed("the program did not end")
        self.output.seek(0)
        match = re.search(rb"exit code=(\d+)", self.output.read())
        check(match, "the launcher reported no exit code")
        return int(match.group(1))

    def ended_silently(self):
        """The launcher ended and printed nothing, not even the program's exit code."""
        if self.process.poll() is None:
            return False
        self.output.seek(0)
        return self.output.read() == b""

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


# ---------------------------------------------------------------------------------------------
# Harness


def pe_machine(path):
    """The machine field of a PE file's header: 0x14C for i386, 0x8664 for x86-64."""
    with open(path, "rb") as f:
        data = f.read(4096)
    if len(data) < 0x40 or data[:2] != b"MZ":
        return None
    offset = int.from_bytes(data[0x3C:0x40], "little")
    if offset + 6 > len(data) or data[offset:offset + 4] != b"PE\0\0":
        return None
    return int.from_bytes(data[offset + 4:offset + 6], "little")


class Harness:
    def __init__(self, mode, build_dir, only=None):
        self.mode = mode
        self.only = only
        self.build_dir = os.path.abspath(build_dir)
        self.program = self.find_file("Quillforge.exe", "translator")
        machine = pe_machine(self.program)
        if machine != mode.machine:
            sys.exit(f"run_tests: {self.program} is not the {mode.preset} build that this "
                     f"machine runs ({mode.description}); build the {mode.preset} preset and "
                     "give its folder")
        self.uidriver = self.find_file("uidriver.exe", "tests")
        self.sfmpq = self.find_file("SFmpq.dll", "mpq", required=False)
        self.artifacts = os.path.join(self.build_dir, "artifacts")
        self.results = []
        self.display = Display()
        self.wine = None
        self.work = None
        self.log = []

    def find_file(self, name, below, required=True):
        for root, _, files in os.walk(os.path.join(self.build_dir, below)):
            for f in files:
                if f.lower() == name.lower():
                    return os.path.join(root, f)
        if required:
            sys.exit(f"run_tests: {name} not found under {self.build_dir}/{below}; build the "
                     f"{self.mode.preset} preset first")
        return None

    def start(self):
        shutil.rmtree(self.artifacts, ignore_errors=True)
        os.makedirs(self.artifacts)
        self.work = tempfile.mkdtemp(prefix="wine-run-", dir=self.build_dir)
        display = self.display.start()
        self.wine = Wine(self.build_dir, display, self.mode)
        self.wine.prepare()
        self.driver = Driver(self.wine, windows_path(self.package(with_sfmpq=False)) +
                             "\\uidriver.exe", self.log)

    def stop(self):
        if self.wine:
            self.wine.stop()
        self.display.stop()
        if self.work:
            shutil.rmtree(self.work, ignore_errors=True)

    def package(self, with_sfmpq):
        """A package folder with the program, the driver and, when asked, SFmpq.dll."""
        folder = os.path.join(self.work, "package-with-sfmpq" if with_sfmpq else "package")
        if not os.path.isdir(folder):
            os.makedirs(folder)
            shutil.copy(self.program, os.path.join(folder, "Quillforge.exe"))
            shutil.copy(self.uidriver, os.path.join(folder, "uidriver.exe"))
            if with_sfmpq:
                shutil.copy(self.sfmpq, os.path.join(folder, "SFmpq.dll"))
        return folder

    def case_folder(self, name):
        folder = os.path.join(self.work, "cases", re.sub(r"\W+", "-", name))
        os.makedirs(folder)
        return folder

    def screenshot(self, name):
        path = os.path.join(self.artifacts, re.sub(r"\W+", "-", name) + ".bmp")
        try:
            self.driver("screenshot", windows_path(path))
        except CaseFailed:
            # Seen once in many runs: the driver died while capturing the screen, with nothing
            # said. A picture is evidence, not a check; one more try before giving up.
            time.sleep(0.5)
            self.driver("screenshot", windows_path(path))
        if shutil.which("convert"):
            subprocess.run(["convert", path, path[:-4] + ".png"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            if os.path.exists(path[:-4] + ".png"):
                os.remove(path)

    def launch(self, command_line, cwd, with_sfmpq):
        folder = self.package(with_sfmpq)
        return Run(self.wine, "Z:" + folder.replace("/", "\\") + "\\uidriver.exe",
                   os.path.join(folder, "Quillforge.exe"), command_line, cwd)

    def run_case(self, name, function, *arguments):
        if self.only and not re.search(self.only, name):
            return
        del self.log[:]
        self.driver.selector = None
        Run.latest = None
        started = time.time()
        try:
            try:
                function(self, name, *arguments)
            except NeverStarted as never:
                self.log.append(f"({never}; the case runs once more)")
                self.wine.run(["taskkill", "/f", "/im", "Quillforge.exe"], timeout=30)
                shutil.rmtree(os.path.join(self.work, "cases", re.sub(r"\W+", "-", name)),
                              ignore_errors=True)
                self.driver.selector = None
                function(self, name, *arguments)
            status, detail = "PASS", ""
        except CaseSkipped as skipped:
            status, detail = "SKIP", str(skipped)
        except CaseFailed as failed:
            status, detail = "FAIL", str(failed)
        except subprocess.TimeoutExpired as timeout:
            status, detail = "FAIL", f"timed out: {timeout.cmd}"
        finally:
            # Whatever the case left running goes before the next one starts.
            self.wine.run(["taskkill", "/f", "/im", "Quillforge.exe"], timeout=30)
        if status == "FAIL":
            log_path = os.path.join(self.artifacts, re.sub(r"\W+", "-", name) + ".log")
            with open(log_path, "w", encoding="latin-1") as f:
                f.write("\n".join(self.log))
            detail += f" (driver log: {log_path})"
        self.results.append(status)
        print(f"{status}: {name} ({time.time() - started:.1f} s){': ' + detail if detail else ''}",
              flush=True)


# ---------------------------------------------------------------------------------------------
# Maps


def corpus_script(name):
    path = os.path.join(CORPUS_MAPS, name)
    if not os.path.exists(path):
        raise CaseSkipped(f"corpus script {path} is missing")
    with open(path, "rb") as f:
        return f.read()


def make_map(folder, map_name, files):
    """An MPQ archive made by smpq holding `files` ({archived name: bytes})."""
    staging = tempfile.mkdtemp(dir=folder)
    for name, data in files.items():
        with open(os.path.join(staging, name), "wb") as f:
            f.write(data)
    map_path = os.path.join(folder, map_name)
    result = subprocess.run(["smpq", "-c", "-q", map_path] + list(files), cwd=staging,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    shutil.rmtree(staging)
    check(result.returncode == 0 and os.path.exists(map_path),
          "smpq could not make the map: " + result.stdout.decode(errors="replace"))
    return map_path


def list_map(map_path):
    """The names smpq lists (it leaves out "(listfile)" and "(attributes)")."""
    result = subprocess.run(["smpq", "-l", map_path], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    check(result.returncode == 0,
          "smpq cannot list the map: " + result.stdout.decode(errors="replace"))
    # Lines: size, date, time, name.
    return [line.split(None, 3)[3] for line in result.stdout.decode(errors="replace").splitlines()
            if len(line.split(None, 3)) == 4]


def extract(map_path, name, folder):
    out = tempfile.mkdtemp(dir=folder)
    result = subprocess.run(["smpq", "-x", "-q", os.path.abspath(map_path), name], cwd=out,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    check(result.returncode == 0, f"smpq cannot extract {name}: " +
          result.stdout.decode(errors="replace"))
    with open(os.path.join(out, name), "rb") as f:
        return f.read()


def run_option(option, map_path):
    """The run option as the editor's integration writes it: slash, four letters, five more
    characters ('map="'), the path, and the closing quote."""
    return f'/{option}map="{windows_path(map_path)}"'


# ---------------------------------------------------------------------------------------------
# Checks shared by the cases


def check_main_window(facts, style, class_style, with_close_box):
    x, y, width, height = numbers(facts["rect"])
    check(facts["title"] == TITLE, f"title {facts['title']!r}")
    check((width, height) == (402, 121), f"main window is {width}x{height}, not 402x121")
    check((x, y) == (SCREEN[0] // 2 - 201, SCREEN[1] // 2 - 75),
          f"main window at {x},{y}, not centred")
    check(style & WS_CAPTION == WS_CAPTION, "main window has no caption")
    check(bool(style & WS_SYSMENU) == with_close_box,
          "window menu " + ("missing" if with_close_box else "present in progress mode"))
    check(class_style & (CS_VREDRAW_HREDRAW | CS_BYTEALIGNWINDOW) ==
          CS_VREDRAW_HREDRAW | CS_BYTEALIGNWINDOW, f"class style {class_style:#x}")
    check(bool(class_style & CS_NOCLOSE) != with_close_box, f"class style {class_style:#x}")


def controls_of(driver):
    facts, _ = driver("controls")
    return [f for what, f in facts if what == "control"]


def control_rect(control):
    return tuple(numbers(control["rect"]))


def check_drawn(driver, area, *layers, what):
    facts, _ = driver("drawn", *area, *layers)
    drawn = facts[0][1]
    check(int(drawn["text_pixels"]) > 0, f"{what}: nothing to compare")
    check(int(drawn["differing"]) == 0,
          f"{what}: {drawn['differing']} pixels differ from the expected drawing")


def colours_in(driver, area):
    facts, _ = driver("colours", *area)
    return {f["rgb"] for what, f in facts if what == "colour"}


def expect_message_box(harness, run, messages, name, map_path):
    """The run's error message box: text (one of `messages`), caption, icon, owner; OK ends
    with exit code 1."""
    driver = harness.driver
    # The progress window stays behind the box, with its initial status.
    progress, progress_class_style = driver.window(MAIN_CLASS, TITLE)
    box, _ = driver.window(MESSAGE_BOX_CLASS, TITLE)
    check(box["owner_class"] == MAIN_CLASS, f"message box owned by {box['owner_class']!r}")
    controls = controls_of(driver)
    texts = [c["text"] for c in controls if c["class"].lower() == "static"]
    check(any(message in texts for message in messages),
          f"message box says {texts!r}, not one of {messages!r}")
    icons = [c for c in controls if c["class"].lower() == "static" and
             int(c["style"], 16) & 0x1F == 0x03]
    check(icons, "message box shows no icon")
    ok = [c for c in controls if c["class"].lower() == "button"]
    check([c["text"] for c in ok] == ["OK"], f"message box buttons {[c['text'] for c in ok]!r}")
    harness.screenshot(name + " message box")
    # Out of the way, so that the progress window can be seen whole.
    driver("place", 0, 0)
    driver.window(MAIN_CLASS, TITLE)
    check_progress_window(harness, progress, progress_class_style, name, map_path)
    driver.window(MESSAGE_BOX_CLASS, TITLE)
    driver("click", ok[0]["id"])
    code = run.exit_code()
    check(code == 1, f"exit code {code} after OK, not 1")


def check_progress_window(harness, facts, class_style, name, map_path):
    """The progress window as a message box leaves it: map path and the initial status, which
    both passes show until their first status."""
    driver = harness.driver
    check_main_window(facts, int(facts["style"], 16), class_style, with_close_box=False)
    bars = [c for c in controls_of(driver) if c["class"].lower() == "msctls_progress32"]
    check(len(bars) == 1, "progress window has no progress bar")
    check(control_rect(bars[0]) == (16, 62, 362, 18), f"progress bar at {bars[0]['rect']}")
    check(int(bars[0]["style"], 16) & PBS_SMOOTH, "progress bar is not smooth")
    driver("sleep", 300)
    harness.screenshot(name + " progress window")
    check_drawn(driver, (16, 16, 370, 34), "path", "000000", "sans", windows_path(map_path),
                what="map path")
    if "not there" in map_path:
        facts, _ = driver("measure", "sans", windows_path(map_path))
        check(int(facts[0][1]["width"]) > 354, "the long map path would fit without shortening")
    check_drawn(driver, (16, 36, 370, 60), "path", "000000", "sans", "Parsing: preparing...",
                what="status")


# ---------------------------------------------------------------------------------------------
# Cases: about window


def about_case(harness, name, command_line_of):
    folder = harness.case_folder(name)
    package = harness.package(with_sfmpq=False)
    before = sorted(os.listdir(folder))
    run = harness.launch(command_line_of(package, folder), folder, with_sfmpq=False)
    try:
        driver = harness.driver
        facts, class_style = driver.window(MAIN_CLASS, TITLE)
        check_main_window(facts, int(facts["style"], 16), class_style, with_close_box=True)
        controls = controls_of(driver)
        check(len(controls) == 1, f"about window has {len(controls)} controls, not 1")
        exit_button = controls[0]
        check(exit_button["class"].lower() == "button" and exit_button["text"] == "Exit",
              f"about window control {exit_button!r}")
        check(control_rect(exit_button) == (144, 60, 114, 22), f"Exit at {exit_button['rect']}")
        check(exit_button["focus"] == "1", "the Exit button has no keyboard focus")
        driver("sleep", 300)
        check_drawn(driver, (16, 16, 370, 58), "left", "000000", "sans",
                    ABOUT_TEXT + "Written by the Quillforge developers", "right", LINK_BLUE,
                    "sans-underline", "www.qf.test", what="about text and link")
        harness.screenshot(name)
        driver("click", ID_ABOUT_EXIT)
        code = run.exit_code()
        check(code == 0, f"exit code {code} after Exit, not 0")
        check(sorted(os.listdir(folder)) == before, "the current directory was changed")
    finally:
        run.kill()


def about_close_box(harness, name):
    folder = harness.case_folder(name)
    run = harness.launch('"' + windows_path(harness.package(False)) + '\\Quillforge.exe"',
                         folder, with_sfmpq=False)
    try:
        harness.driver.window(MAIN_CLASS, TITLE)
        harness.driver("close")
        code = run.exit_code()
        check(code == 0, f"exit code {code} after the close box, not 0")
        check(os.listdir(folder) == [], "the current directory was changed")
    finally:
        run.kill()


def about_link(harness, name):
    folder = harness.case_folder(name)
    run = harness.launch('"' + windows_path(harness.package(False)) + '\\Quillforge.exe"',
                         folder, with_sfmpq=False)
    link_row = (230, 16, 373, 30)
    try:
        driver = harness.driver
        driver.window(MAIN_CLASS, TITLE)
        driver("sleep", 300)
        check(LINK_BLUE in colours_in(driver, link_row), "the link is not blue at the start")
        # Over the Exit button the button's class shows the program's own arrow.
        driver("move", 200, 71)
        arrow = driver("cursor")[0][0][1]["handle"]
        for step, (point, hot) in enumerate([((300, 20), True), ((330, 22), True),
                                             ((100, 80), False), ((280, 16), True),
                                             ((372, 28), True), ((373, 28), False),
                                             ((279, 20), False)]):
            driver("move", *point)
            facts, _ = driver("cursor")
            cursor = facts[0][1]["handle"]
            colours = colours_in(driver, link_row)
            at = f"mouse at {point}"
            # Edges of the drawn letters blend with the background; the underline does not.
            if hot:
                check(cursor != arrow, f"{at}: the cursor is still the arrow")
                check(LINK_LIGHT_BLUE in colours and LINK_BLUE not in colours,
                      f"{at}: the link is not light blue")
                if step == 0:
                    harness.screenshot(name + " hot")
            else:
                check(cursor == arrow, f"{at}: the cursor is not the arrow")
                check(LINK_BLUE in colours, f"{at}: the link is not blue")
        # A click beside the link does nothing: the window stays.
        driver("press", 60, 80, "sleep", 500)
        driver.window(MAIN_CLASS, TITLE, timeout_ms=1000)
        check(run.process.poll() is None, "a click outside the link ended the program")
        driver("click", ID_ABOUT_EXIT)
        check(run.exit_code() == 0, "Exit did not give exit code 0")
    finally:
        run.kill()


def program(package):
    return '"' + windows_path(package) + '\\Quillforge.exe"'


def some_map(folder):
    return os.path.join(folder, "absent.w3x")


ABOUT_COMMAND_LINES = [
    ("no option", lambda p, f: program(p)),
    ("no option, program name unquoted", lambda p, f: windows_path(p) + "\\Quillforge.exe"),
    ("slash in the program's own path",
     lambda p, f: windows_path(p).replace("\\", "/") + "/Quillforge.exe " +
     run_option("mapo", some_map(f))),
    ("/nop then /dbg", lambda p, f: program(p) + " /nop /dbg " + run_option("mapo", some_map(f))),
    ("/v23 then /v24", lambda p, f: program(p) + " /v23 /v24 " + run_option("mapp", some_map(f))),
    ("/dbg then /v24", lambda p, f: program(p) + " /dbg /v24 " + run_option("mapo", some_map(f))),
    ("two blanks between options",
     lambda p, f: program(p) + " /v24  " + run_option("mapo", some_map(f))),
    ("unknown run option", lambda p, f: program(p) + " " + run_option("mapx", some_map(f))),
    ("run option in capitals", lambda p, f: program(p) + " " + run_option("MAPO", some_map(f))),
    ("help switch", lambda p, f: program(p) + " /help"),
]


# ---------------------------------------------------------------------------------------------
# Cases: the worker's run


def missing_sfmpq(harness, name):
    folder = harness.case_folder(name)
    run = harness.launch(program(harness.package(False)) + " " +
                         run_option("mapo", os.path.join(folder, "map.w3x")), folder,
                         with_sfmpq=False)
    try:
        expect_message_box(harness, run, ["Error: cannot load SFmpq.dll"], name,
                           os.path.join(folder, "map.w3x"))
    finally:
        run.kill()


def require_sfmpq(harness):
    if not harness.sfmpq:
        raise CaseSkipped("no SFmpq.dll in the build (the mpq folder builds it)")


def archive_error(harness, name, make, messages, hold=None):
    """A map the worker cannot use: its message box, exit code 1, the map unchanged.
    `hold(harness, map_path)` may return a process that keeps the map busy during the run."""
    require_sfmpq(harness)
    folder = harness.case_folder(name)
    map_path = make(folder)
    before = sha256(map_path) if os.path.exists(map_path) else None
    holder = hold(harness, map_path) if hold else None
    run = harness.launch(program(harness.package(True)) + " " + run_option("mapo", map_path),
                         folder, with_sfmpq=True)
    try:
        expect_message_box(harness, run, messages, name, map_path)
    finally:
        run.kill()
        if holder:
            holder.kill()
            holder.wait()
    if os.path.exists(map_path):
        os.chmod(map_path, 0o644)
    after = sha256(map_path) if os.path.exists(map_path) else None
    check(before == after, "the map file changed")
    working = os.path.join(folder, "Quillforge")
    check(not os.path.exists(os.path.join(working, "optimized_war3map.j")),
          "a result file was written")


def not_an_archive(folder):
    path = os.path.join(folder, "not a map.w3x")
    with open(path, "wb") as f:
        f.write(b"This is a text file, not an MPQ archive.\r\n" * 40)
    return path


def archive_without_script(folder):
    return make_map(folder, "no script.w3x", {"war3map.w3i": b"\x19\x00\x00\x00" * 64})


def missing_file(folder):
    """Also a path too long for the progress window: it is shown shortened in the middle."""
    return os.path.join(folder, "a folder that is not there", "and below it another one",
                        "missing.w3x")


def small_map(folder):
    script = b"function main takes nothing returns nothing\r\nendfunction\r\n" * 50
    return make_map(folder, "small.w3x", {"war3map.j": script, "war3map.w3e": b"\x01" * 5000})


def truncated_map(folder):
    path = small_map(folder)
    with open(path, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(data[:len(data) // 2])
    return path


def read_only_map(folder):
    path = small_map(folder)
    os.chmod(path, 0o444)
    return path


def locked_by_another_program(harness, map_path):
    """The driver holding the map open with no sharing, as a running editor might."""
    output = tempfile.TemporaryFile()
    holder = subprocess.Popen(harness.wine.command([harness.driver.uidriver, "lock",
                                                    windows_path(map_path), "60000"]),
                              env=harness.wine.env, stdout=output,
                              stderr=subprocess.DEVNULL)
    for _ in range(100):
        output.seek(0)
        if b"locked" in output.read():
            return holder
        check(holder.poll() is None, "the driver could not lock the map")
        time.sleep(0.1)
    holder.kill()
    raise CaseFailed("the driver did not lock the map")


RUN_ERRORS = ["Error: cannot open archive", "Error: cannot find war3map.j",
              "Error: cannot read war3map.j", "Error: cannot update archive"]

ARCHIVE_ERRORS = [
    # (case name, map maker, acceptable messages, what keeps the map busy)
    ("map path names a text file", not_an_archive, ["Error: cannot open archive"], None),
    ("map path names no file", missing_file, ["Error: cannot open archive"], None),
    ("archive without war3map.j", archive_without_script, ["Error: cannot find war3map.j"],
     None),
    ("truncated archive", truncated_map, RUN_ERRORS, None),
    ("read-only archive", read_only_map, ["Error: cannot open archive"], None),
    ("archive locked by another program", small_map, ["Error: cannot open archive"],
     locked_by_another_program),
]


def native_tool():
    for preset in ("release", "debug"):
        path = os.path.join(SOURCE_DIR, "build", preset, "quillforge")
        if os.access(path, os.X_OK):
            return path
    return None


def optimize_map(harness, name, script_name, folder_name, map_name, switches):
    require_sfmpq(harness)
    folder = os.path.join(harness.case_folder(name), folder_name)
    os.makedirs(folder)
    script = corpus_script(script_name)
    other = b"\x00\x01\x02 other map data \xff" * 100
    map_path = make_map(folder, map_name, {"war3map.j": script, "war3map.w3e": other})
    check(mpq_names.holds(map_path, "(attributes)"), "smpq made the map without (attributes)")
    command_line = program(harness.package(True)) + " " + switches + run_option("mapo", map_path)
    run = harness.launch(command_line, folder, with_sfmpq=True)
    try:
        code = run.exit_code(timeout=120)
    finally:
        run.kill()
    check(code == 0, f"exit code {code}, not 0")
    translator_folder = folder_name.endswith("orge")
    working = folder if translator_folder else os.path.join(folder, "Quillforge")
    result_path = os.path.join(working, "optimized_war3map.j")
    check(os.path.exists(result_path), f"no optimized_war3map.j in {working}")
    if translator_folder:
        check(not os.path.exists(os.path.join(folder, "Quillforge")),
              "a Quillforge subfolder was made inside the translator's folder")
    with open(result_path, "rb") as f:
        result = f.read()
    check(0 < len(result) <= len(script), "the result is empty or larger than the script")
    names = list_map(map_path)
    check(sorted(names) == ["war3map.j", "war3map.w3e"], f"smpq lists {names!r}")
    check(not mpq_names.holds(map_path, "(attributes)"), "(attributes) is still in the map")
    check(extract(map_path, "war3map.j", folder) == result,
          "the map's war3map.j differs from optimized_war3map.j")
    check(extract(map_path, "war3map.w3e", folder) == other, "another file of the map changed")
    # /shn: the name map beside the result file; without it, none.
    shorten = "/shn " in switches
    names_path = os.path.join(working, "optimized_war3map.names")
    check(os.path.exists(names_path) == shorten,
          "no name map beside the result" if shorten else "a name map without /shn")
    if shorten:
        with open(names_path, "rb") as f:
            name_map = f.read()
        check(re.search(rb"^(function|global) \w+ \w+$", name_map, re.M) is not None,
              "the name map renames nothing")
        check(re.search(rb"^kept main entry$", name_map, re.M) is not None,
              "the name map does not keep main")
    native = native_tool()
    if native:
        with open(os.path.join(folder, "script.j"), "wb") as f:
            f.write(script)
        version = {"/nop": "none", "/v23": "23", "/v24": "24"}.get(switches[:4])
        arguments = ["--war3ver=" + version] if version else []
        if shorten:
            arguments += ["--shorten-names", "--name-map", os.path.join(folder, "native.names")]
        expected = subprocess.run([native, "optimize"] + arguments +
                                  [os.path.join(folder, "script.j")],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        check(expected.returncode == 0 and expected.stdout == result,
              "the result differs from the native tool's for the same script")
        if shorten:
            with open(os.path.join(folder, "native.names"), "rb") as f:
                check(f.read() == name_map, "the name map differs from the native tool's")


OPTIMIZE_CASES = [
    # (case name, corpus script, current directory name, map name, switches before /mapo)
    ("optimize a map", "Serenity09_Platformer.j", "maps", "platformer.w3x", ""),
    ("optimize a map with blanks in its path", "GoblinLab_Alchemist.j", "my maps",
     "goblin lab.w3x", "/v24 "),
    ("optimize from the translator's folder", "Primaggio_Heloram.j", "MyQuillforge",
     "heloram.w3x", ""),
    ("compact only with /nop", "mars-arena_addon-gui.j", "maps", "arena.w3x", "/nop "),
    ("shorten names with /shn", "travisby_tribute.j", "maps", "tribute.w3x", "/v24 /shn "),
]


KRELL_DEMO = os.path.join(SOURCE_DIR, "examples", "demo-krell", "war3map.j")


def parse_map(harness, name):
    """/mapp on a map whose war3map.j is written in Krell: exit code 0, the translated JASS in
    parsed_war3map.j and in the map, the map's other file untouched."""
    require_sfmpq(harness)
    folder = os.path.join(harness.case_folder(name), "maps")
    os.makedirs(folder)
    with open(KRELL_DEMO, "rb") as f:
        script = f.read()
    other = b"\x00\x01\x02 other map data \xff" * 100
    map_path = make_map(folder, "krell demo.w3x", {"war3map.j": script, "war3map.w3e": other})
    check(mpq_names.holds(map_path, "(attributes)"), "smpq made the map without (attributes)")
    run = harness.launch(program(harness.package(True)) + " /v24 " + run_option("mapp", map_path),
                         folder, with_sfmpq=True)
    try:
        code = run.exit_code(timeout=120)
    finally:
        run.kill()
    check(code == 0, f"exit code {code}, not 0")
    working = os.path.join(folder, "Quillforge")
    result_path = os.path.join(working, "parsed_war3map.j")
    check(os.path.exists(result_path), f"no parsed_war3map.j in {working}")
    check(not os.path.exists(os.path.join(working, "optimized_war3map.j")),
          "an optimizer result was written")
    with open(result_path, "rb") as f:
        result = f.read()
    names = list_map(map_path)
    check(sorted(names) == ["war3map.j", "war3map.w3e"], f"smpq lists {names!r}")
    check(not mpq_names.holds(map_path, "(attributes)"), "(attributes) is still in the map")
    check(extract(map_path, "war3map.j", folder) == result,
          "the map's war3map.j differs from parsed_war3map.j")
    check(extract(map_path, "war3map.w3e", folder) == other, "another file of the map changed")
    # What a JASS script is and a Krell one is not.
    lines = result.split(b"\r\n")
    check(not result.endswith(b"\r\n") and all(b"\n" not in line for line in lines),
          "the result's lines do not end in CR LF, or the last one does")
    check(all(32 <= byte < 127 for byte in result.replace(b"\r\n", b"")),
          "marker or control bytes in the result")
    check(b"{" not in re.sub(rb'"[^"]*"', b"", result), "a brace is left in the result")
    for header in re.findall(rb"^[a-z]+ ([A-Za-z_]\w*)\(.*\{\r$", script, re.M):
        check(any(line.startswith(b"function " + header + b" takes ") for line in lines),
              f"no JASS header for {header.decode()}")
    check(lines.count(b"endfunction") == sum(line.startswith(b"function ") for line in lines),
          "function and endfunction lines do not pair up")
    check(b"//! inject main" in lines and b"//! endinject" in lines, "the injection is lost")
    native = native_tool()
    if native:
        expected = subprocess.run([native, "parse", "--war3ver=24", KRELL_DEMO],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        check(expected.returncode == 0 and expected.stdout == result,
              "the result differs from the native tool's for the same script")


# ---------------------------------------------------------------------------------------------
# Cases: the error report window


def error_report(harness, name, script, expected, ending):
    """A script with a critical error: the error report window replaces the progress window.

    `expected` is a list of (message, selected text) for the entries of the error record;
    `ending` is how the user closes the window: "exit" (the button) or "close box".
    """
    require_sfmpq(harness)
    folder = harness.case_folder(name)
    map_path = make_map(folder, "broken.w3x", {"war3map.j": script})
    before = sha256(map_path)
    working = os.path.join(folder, "Quillforge")
    os.makedirs(working)
    earlier = b"an earlier result\r\n"
    with open(os.path.join(working, "parsed_war3map.j"), "wb") as f:
        f.write(earlier)
    run = harness.launch(program(harness.package(True)) + " " + run_option("mapp", map_path),
                         folder, with_sfmpq=True)
    driver = harness.driver
    try:
        deadline = time.time() + 30
        while True:
            facts, code = driver("find", ERROR_CLASS, "-", 500, allow_failure=True)
            if code == 0:
                driver.selector = (ERROR_CLASS, "-")
                break
            _, box_code = driver("find", MESSAGE_BOX_CLASS, TITLE, 300, allow_failure=True)
            if box_code == 0:
                driver.selector = (MESSAGE_BOX_CLASS, TITLE)
                texts = [c["text"] for c in controls_of(driver)]
                raise CaseFailed(f"a message box instead of the error report: {texts!r}")
            if run.process.poll() is not None:
                raise CaseFailed(f"the program ended with exit code {run.exit_code()} and no "
                                 "error report")
            check(time.time() < deadline, "no error report window appeared")
        window = facts[0][1]
        x, y, width, height = numbers(window["rect"])
        check(window["title"] == ERROR_CLASS, f"title {window['title']!r}")
        check((width, height) == (1024, 768), f"error window is {width}x{height}")
        check((x, y) == (SCREEN[0] // 2 - 512, SCREEN[1] // 2 - 384), f"error window at {x},{y}")
        style = int(window["style"], 16)
        for flag, what in [(WS_CAPTION, "caption"), (WS_SYSMENU, "window menu"),
                           (WS_THICKFRAME, "sizing border"), (WS_MINIMIZEBOX, "minimise box"),
                           (WS_MAXIMIZEBOX, "maximise box")]:
            check(style & flag == flag, f"error window has no {what}")
        _, main_code = driver("find", MAIN_CLASS, TITLE, 500, allow_failure=True)
        check(main_code != 0, "the progress window is still there")

        controls = {int(c["id"]): c for c in controls_of(driver)}
        text, messages, exit_button = (controls.get(ID_ERROR_TEXT), controls.get(ID_ERROR_MESSAGES),
                                       controls.get(ID_ERROR_EXIT))
        check(text and text["class"].lower() == "edit", "no text view")
        check(messages and messages["class"].lower() == "listbox", "no message list")
        check(exit_button and exit_button["text"] == "Exit", "no Exit button")
        client_width, client_height = numbers(window["client"])
        # The controls start at their fixed places; the layout rule applies from the first
        # resize on.
        for control_id, rect in [(ID_ERROR_TEXT, (16, 32, 981, 528)),
                                 (ID_ERROR_MESSAGES, (16, 576, 640, 144)),
                                 (ID_ERROR_EXIT, (883, 698, 114, 22))]:
            check(control_rect(controls[control_id]) == rect,
                  f"control {control_id} at {controls[control_id]['rect']}, not {rect}")
        text_style = int(text["style"], 16)
        for flag in (ES_MULTILINE, ES_READONLY, ES_NOHIDESEL, WS_VSCROLL_HSCROLL):
            check(text_style & flag == flag, f"text view style {text_style:#x}")
        check(int(text["exstyle"], 16) & WS_EX_CLIENTEDGE, "text view has no sunken edge")
        list_style = int(messages["style"], 16)
        for flag in (LBS_NOTIFY, LBS_HASSTRINGS, LBS_NOINTEGRALHEIGHT):
            check(list_style & flag == flag, f"message list style {list_style:#x}")

        facts, _ = driver("items", ID_ERROR_MESSAGES)
        items = [f["text"] for what, f in facts if what == "item"]
        check(items == [message for message, _ in expected], f"messages {items!r}")
        facts, _ = driver("selection", ID_ERROR_TEXT)
        selection = facts[0][1]
        check(selection["text"] == expected[0][1],
              f"first span selects {selection['text']!r}, not {expected[0][1]!r}")
        facts, _ = driver("text", ID_ERROR_TEXT)
        shown = facts[0][1]["value"]
        check(all(ord(c) >= 0x20 or c in "\r\n\t" for c in shown),
              "the shown text holds marker bytes")
        harness.screenshot(name)
        for index in reversed(range(len(expected))):
            driver("select", ID_ERROR_MESSAGES, index, "sleep", 300)
            facts, _ = driver("selection", ID_ERROR_TEXT)
            selection = facts[0][1]
            check(selection["text"] == expected[index][1],
                  f"entry {index} selects {selection['text']!r}, not {expected[index][1]!r}")

        # A drag of the right edge outwards widens the window; dragged back past the least
        # size, it stops at 1024 x 768. Then maximising lays the controls out again.
        driver("drag", 1022, 384, 1122, 384, "sleep", 300)
        window, _ = driver.window(ERROR_CLASS, "-")
        check(numbers(window["rect"])[2:] == [1124, 768],
              f"dragging the right edge out by 100 made the window {window['rect']}")
        driver("drag", 1122, 384, 700, 384, "sleep", 300)
        window, _ = driver.window(ERROR_CLASS, "-")
        check(numbers(window["rect"])[2:] == [1024, 768],
              f"dragging the right edge in made the window {window['rect']}")
        driver("drag", 512, 766, 512, 500, "sleep", 300)
        window, _ = driver.window(ERROR_CLASS, "-")
        check(numbers(window["rect"])[2:] == [1024, 768],
              f"dragging the bottom edge up made the window {window['rect']}")
        driver("maximize", "sleep", 500)
        window, _ = driver.window(ERROR_CLASS, "-")
        restored_client = (client_width, client_height)
        client_width, client_height = numbers(window["client"])
        check((client_width, client_height) != restored_client, "maximise did not resize")
        check_error_layout({int(c["id"]): c for c in controls_of(driver)}, client_width,
                           client_height)
        harness.screenshot(name + " maximised")
        driver("click", ID_ERROR_EXIT) if ending == "exit" else driver("close")
        code = run.exit_code()
        check(code == 1, f"exit code {code} after {ending}, not 1")
    finally:
        run.kill()
    check(sha256(map_path) == before, "the map changed")
    with open(os.path.join(working, "parsed_war3map.j"), "rb") as f:
        check(f.read() == earlier, "the earlier result file changed")


def check_error_layout(controls, width, height):
    wanted = {
        ID_ERROR_TEXT: (16, 32, width - 32, height - 215),
        ID_ERROR_MESSAGES: (16, height - 167, 640, 144),
        ID_ERROR_EXIT: (width - 130, height - 45, 114, 22),
    }
    for control_id, rect in wanted.items():
        got = control_rect(controls[control_id])
        check(got == rect, f"control {control_id} at {got}, not {rect} in a {width}x{height} "
              "client area")


ERROR_CASES = [
    ("error report for an unclosed block",
     b"function f takes nothing returns nothing {\r\n    call f()\r\n",
     [("[05] Critical error: unclosed block", "{")], "exit"),
    ("error report for an excessive closing brace",
     b"function f takes nothing returns nothing\r\nendfunction\r\n}\r\n",
     [("[04] Critical error: excessive block closing bracket", "}")], "close box"),
    ("error report with two places",
     b"define X = 1\r\ndefine X = 2\r\nfunction f takes nothing returns nothing\r\n"
     b"endfunction\r\n",
     [("[12] Critical error: macro defined twice with different arguments", "X"),
      ("[**] Redeclared here", "X")], "exit"),
    ("error report for an unknown block",
     b"nothing Tick(boolean running) {\r\n    while (running) {\r\n        running = false\r\n"
     b"    }\r\n}\r\n",
     [("[15] Critical error: unknown block", "\r\n{")], "close box"),
]


# ---------------------------------------------------------------------------------------------


def main():
    if len(sys.argv) > 3:
        sys.exit("usage: run_tests.py [BUILD_DIR [CASE-NAME-REGEX]]")
    mode = wine_mode.choose()
    print(mode.description, flush=True)
    build_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE_DIR, "build",
                                                                   mode.preset)
    harness = Harness(mode, build_dir, sys.argv[2] if len(sys.argv) == 3 else None)

    def stop_on_signal(number, _frame):
        harness.stop()
        sys.exit(128 + number)

    signal.signal(signal.SIGTERM, stop_on_signal)
    signal.signal(signal.SIGINT, stop_on_signal)
    try:
        harness.start()
        for name, command_line_of in ABOUT_COMMAND_LINES:
            harness.run_case("about window: " + name, about_case, command_line_of)
        harness.run_case("about window: close box", about_close_box)
        harness.run_case("about window: link colour and cursor", about_link)
        harness.run_case("missing SFmpq.dll", missing_sfmpq)
        for name, make, messages, hold in ARCHIVE_ERRORS:
            harness.run_case(name, archive_error, make, messages, hold)
        for name, *arguments in OPTIMIZE_CASES:
            harness.run_case(name, optimize_map, *arguments)
        harness.run_case("parse a map written in Krell", parse_map)
        for name, script, expected, ending in ERROR_CASES:
            harness.run_case(name, error_report, script, expected, ending)
        import updater_cases  # noqa: E402 (beside this file, on the path set above)
        updater_cases.run_cases(harness, sys.modules[__name__])
    finally:
        harness.stop()
    counts = {s: harness.results.count(s) for s in ("PASS", "FAIL", "SKIP")}
    print(f"wine end-to-end ({mode.preset}): {counts['PASS']} passed, {counts['FAIL']} failed, "
          f"{counts['SKIP']} skipped; screenshots in {harness.artifacts}")
    if counts["PASS"] == 0:
        print("wine end-to-end: no case passed, so nothing was shown to work")
        return 1
    return 1 if counts["FAIL"] else 0


if __name__ == "__main__":
    sys.exit(main())
