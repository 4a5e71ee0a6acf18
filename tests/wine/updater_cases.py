"""End-to-end cases of QFupdate.exe under wine, registered by run_tests.py after the
translator's cases and run with the same harness, driver and wine.

Each case gets a package folder of its own (the updater writes update.ini, update.new and
update.dat beside itself), with an update site that is a local folder (a file URL) or a small
HTTP server in this process. The texts the windows must show are read from the core's own
table (updater/texts.cpp), so a text that differs between the core and the program's string
table fails here. Texts are read as UTF-16 and passed on as UTF-8 (the driver's `utf8` step):
the Russian ones do not fit the ANSI code page.

A second program, qfupdate_check.exe, runs the Win32 platform services one at a time
(downloads, the trust check, version blocks, unpacking) against files made here.

The programs an update run downloads and starts (the successor, the self-delete program, the
patcher) are played by standin.exe (tests/wine/standin.cpp), signed here with a test
certificate made for the run; it records its command line and current folder beside itself.
"""
import hashlib
import http.server
import io
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import threading
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))

# The harness module (run_tests.py, run as the main program): its check, failure type and
# helpers, handed in by run_cases so that a failure here is the one the harness catches.
rt = None

PROGRESS_CLASS = "QFUpdater"
DIALOG_CLASS = "#32770"  # dialogs and message boxes
CAPTION_ASK = "Krell"
CAPTION_UPDATE = "Krell AutoUpdate"
LANGUAGE_LIST = ["English", "\u0420\u0443\u0441\u0441\u043a\u0438\u0439"]

# Identifiers of the program (updater/win32/resource.h) and a key.
ID_SAVE = 1
ID_CANCEL = 2
ID_TESH = 1001
ID_BRANCH = 1002
ID_LANGUAGE = 1003
ID_BRANCH_LABEL = 1005
ID_LANGUAGE_LABEL = 1006
ID_PROGRESS_BAR = 103
VK_ESCAPE = 0x1B

# Styles as the driver prints them.
WS_POPUP = 0x80000000
WS_DISABLED = 0x08000000
WS_CAPTION = 0x00C00000
WS_VSCROLL = 0x00200000
WS_SYSMENU = 0x00080000
WS_THICKFRAME = 0x00040000
WS_GROUP = 0x00020000
WS_TABSTOP = 0x00010000
WS_MINIMIZE_MAXIMIZE_BOXES = 0x00030000
DS_CENTER = 0x0800
DS_MODALFRAME = 0x0080
WS_EX_TOOLWINDOW = 0x00000080
CS_NOCLOSE_VREDRAW_HREDRAW = 0x0203
PBS_SMOOTH = 0x01
SS_TYPE_MASK = 0x1F
SS_ICON = 0x03
BS_TYPE_MASK = 0x0F
BS_PUSHBUTTON = 0x00
BS_DEFPUSHBUTTON = 0x01
BS_AUTOCHECKBOX = 0x03
CBS_TYPE_MASK = 0x03
CBS_DROPDOWNLIST = 0x03

# The download results the core tells apart (updater/platform.h).
DONE = 0
RESOURCE_NOT_FOUND = 0x800C0005
CANNOT_CONNECT = 0x800C0004
OBJECT_NOT_FOUND = 0x800C0006
DOWNLOAD_FAILURE = 0x800C0008

INDEX_SIZE = 96
LOG_NAME = "QFupdate.log"  # the run's log in the package folder


def load_texts():
    """{number: (English, Russian)} from the core's kTextTable."""
    with open(os.path.join(SOURCE_DIR, "updater", "texts.cpp"), encoding="utf-8") as f:
        source = f.read()
    entries = re.findall(r'\{(\d+),\s*L"((?:[^"\\]|\\.)*)",\s*L"((?:[^"\\]|\\.)*)"\}', source)

    def unescaped(text):
        return re.sub(r"\\(.)", lambda m: {"n": "\n", "\\": "\\", '"': '"'}[m.group(1)], text)

    return {int(n): (unescaped(en), unescaped(ru)) for n, en, ru in entries}


TEXTS = load_texts()


def text(number, language):
    return TEXTS[number][0 if language == "en" else 1]


def utf8(value):
    """A driver value read after its `utf8` step: the bytes it printed are UTF-8."""
    return value.encode("latin-1").decode("utf-8")


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)


def file_url(folder):
    """A file URL of a folder as the installation file names a site: drive Z, slashes, and a
    closing slash."""
    return "file:///" + rt.windows_path(folder).replace("\\", "/") + "/"


def index(updater=(0, 0, 0, 0), stable=(0, 0, 0, 0), development=(0, 0, 0, 0), lua=(0, 0, 0, 0),
          library=(0, 0, 0, 0), manual=(0, 0, 0, 0)):
    """An update index: six records of four little-endian 32-bit numbers."""
    data = b""
    for record in (updater, stable, development, lua, library, manual):
        data += b"".join(n.to_bytes(4, "little") for n in record)
    assert len(data) == INDEX_SIZE
    return data


# ---------------------------------------------------------------------------------------------
# Programs and folders


class Updater:
    """The updater's programs in the build, found once."""

    def __init__(self, harness):
        self.program = harness.find_file("QFupdate.exe", "updater")
        self.checker = harness.find_file("qfupdate_check.exe", "updater")
        self.standin = harness.find_file("standin.exe", "tests")
        self.signing = None  # the run's Signing, made by the first case that signs
        for path in (self.program, self.checker, self.standin):
            if rt.pe_machine(path) != harness.mode.machine:
                raise SystemExit(f"run_tests: {path} is not the {harness.mode.preset} build that "
                                 f"this machine runs ({harness.mode.description})")


def make_package(harness, name, settings=None, site=None, with_sfmpq=False, signer=None,
                 folder_name="package", files=None):
    """A package folder `folder_name` in the case's own folder holding QFupdate.exe and, when
    given, update.ini (bytes), installation.ini naming `site` and `signer`, SFmpq.dll, and
    `files` ({name: bytes})."""
    folder = os.path.join(harness.case_folder(name), folder_name)
    os.makedirs(folder)
    shutil.copy(harness.updater.program, os.path.join(folder, "QFupdate.exe"))
    if settings is not None:
        write_bytes(os.path.join(folder, "update.ini"), settings)
    installation = b""
    if site is not None:
        installation += b"site=" + site.encode() + b"\r\n"
    if signer is not None:
        installation += b"signer=" + signer.encode() + b"\r\n"
    if installation:
        write_bytes(os.path.join(folder, "installation.ini"), installation)
    if with_sfmpq:
        # The updater only looks for the file; it never loads it.
        write_bytes(os.path.join(folder, "SFmpq.dll"), b"MZ stand-in for the MPQ library")
    for file_name, data in (files or {}).items():
        write_bytes(os.path.join(folder, file_name), data)
    return folder


def launch(harness, package, switch=None, cwd=None):
    """Starts the package's updater as the translator's menu does: its full path, quoted,
    then the switch; in `cwd`, the package folder unless given."""
    command_line = '"' + rt.windows_path(package) + '\\QFupdate.exe"'
    if switch:
        command_line += " " + switch
    return rt.Run(harness.wine, harness.driver.uidriver, os.path.join(package, "QFupdate.exe"),
                  command_line, cwd or package)


def folder_state(folder):
    """Every file below `folder` with its bytes."""
    state = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            state[os.path.relpath(path, folder)] = read_bytes(path)
    return state


def stop_updaters(harness):
    """Whatever a case left running goes before the next case starts (the harness itself ends
    only the translator)."""
    harness.wine.run(["taskkill", "/f", "/im", "QFupdate.exe"], timeout=30)


# ---------------------------------------------------------------------------------------------
# What the driver sees


def controls(driver):
    facts, _ = driver("utf8", "controls")
    found = []
    for what, fact in facts:
        if what == "control":
            fact = dict(fact)
            fact["text"] = utf8(fact["text"])
            found.append(fact)
    return found


def window_title(driver):
    facts, _ = driver("utf8", "find", driver.selector[0], driver.selector[1], 2000)
    return utf8(facts[0][1]["title"])


def combo(driver, control_id):
    facts, _ = driver("utf8", "combo", control_id)
    items = [utf8(f["text"]) for what, f in facts if what == "item"]
    selected = [int(f["selected"]) for what, f in facts if what == "combo"][0]
    return items, selected


def check_state(driver, control_id):
    facts, _ = driver("check", control_id)
    state = facts[0][1]
    return int(state["state"]), int(state["enabled"])


def message_box(harness, caption, name):
    """Waits for a message box with `caption` and returns (window facts, text, icon, buttons
    as {text: id}) after a screenshot."""
    driver = harness.driver
    window, _ = driver.window(DIALOG_CLASS, caption)
    shown = controls(driver)
    statics = [c for c in shown if c["class"].lower() == "static"]
    texts = [c["text"] for c in statics if int(c["style"], 16) & SS_TYPE_MASK != SS_ICON]
    icons = [c for c in statics if int(c["style"], 16) & SS_TYPE_MASK == SS_ICON]
    icon = "none"
    if icons:
        facts, _ = driver("icon", icons[0]["id"])
        icon = facts[0][1]["shows"]
    buttons = {c["text"]: int(c["id"]) for c in shown if c["class"].lower() == "button"}
    rt.check(len(texts) == 1, f"message box texts {texts!r}")
    harness.screenshot(name)
    return window, texts[0], icon, buttons


def expect_box(harness, name, caption, wanted_text, wanted_icon, wanted_buttons, owner_class):
    window, shown, icon, buttons = message_box(harness, caption, name)
    rt.check(shown == wanted_text, f"the box says {shown!r}, not {wanted_text!r}")
    rt.check(icon == wanted_icon, f"the box shows the {icon} icon, not {wanted_icon}")
    rt.check(sorted(buttons) == sorted(wanted_buttons), f"the box has buttons {sorted(buttons)!r}")
    rt.check(window["owner_class"] == owner_class,
             f"the box is owned by {window['owner_class']!r}, not {owner_class!r}")
    return buttons


def ended_with(run, code, what):
    got = run.exit_code()
    rt.check(got == code, f"exit code {got} {what}, not {code}")


# ---------------------------------------------------------------------------------------------
# Cases: the first-run question ("/ask")


def ask_case(harness, name, language, answer):
    """The question, then for No the hint; caption "Krell", no icon, no owner."""
    settings = b"lang=ru\r\n" if language == "ru" else None
    package = make_package(harness, name, settings=settings)
    before = folder_state(package)
    run = launch(harness, package, "/ask")
    try:
        buttons = expect_box(harness, name + " question", CAPTION_ASK, text(1, language), "none",
                             ["&Yes", "&No"], "")
        # One driver run clicks and waits for this box to go, so that the hint, which has the
        # same caption, cannot be taken for it.
        harness.driver("click", buttons["&Yes" if answer == "yes" else "&No"], "gone", 10000)
        if answer == "no":
            buttons = expect_box(harness, name + " hint", CAPTION_ASK, text(2, language), "none",
                                 ["OK"], "")
            harness.driver("click", buttons["OK"])
        # A second box after Yes would keep the program from ending.
        ended_with(run, 6 if answer == "yes" else 7, f"after {answer}")
    finally:
        run.kill()
    rt.check(folder_state(package) == before, "the question changed the package folder")


ASK_CASES = [(f"updater /ask in {'Russian' if language == 'ru' else 'English'}, answer {answer}",
              language, answer) for language in ("en", "ru") for answer in ("yes", "no")]


# ---------------------------------------------------------------------------------------------
# Cases: the options dialog ("/options")

# Dialog 102 on the screen, in dialog units: (id, class, x, y, width, height, type, type mask,
# style bits). Drop-down lists are as high as their selection field and hand WS_VSCROLL on to
# their list, so neither is compared here (the resources case compares the template).
OPTIONS_LAYOUT = [
    (ID_SAVE, "button", 7, 101, 44, 14, BS_DEFPUSHBUTTON, BS_TYPE_MASK, WS_TABSTOP),
    (ID_CANCEL, "button", 53, 101, 42, 14, BS_PUSHBUTTON, BS_TYPE_MASK, WS_TABSTOP),
    (ID_BRANCH_LABEL, "static", 7, 7, 88, 8, 0, SS_TYPE_MASK, WS_GROUP),
    (ID_BRANCH, "combobox", 7, 16, 88, None, CBS_DROPDOWNLIST, CBS_TYPE_MASK,
     WS_GROUP | WS_TABSTOP),
    (ID_LANGUAGE_LABEL, "static", 7, 38, 88, 8, 0, SS_TYPE_MASK, WS_GROUP),
    (ID_LANGUAGE, "combobox", 7, 47, 88, None, CBS_DROPDOWNLIST, CBS_TYPE_MASK, WS_TABSTOP),
    (ID_TESH, "button", 7, 70, 88, 10, BS_AUTOCHECKBOX, BS_TYPE_MASK, WS_TABSTOP | WS_DISABLED),
]
OPTIONS_SIZE = (103, 122)


def check_options_layout(window, shown):
    """The dialog's frame and its controls, in template order, at their places in dialog
    units. The units in pixels come from the client area (103 x 122 units), the largest
    sizes and so the least rounded; every control must agree with them."""
    style = int(window["style"], 16)
    for flag, what in [(WS_POPUP, "pop-up"), (WS_CAPTION, "caption"), (WS_SYSMENU, "window menu"),
                       (DS_MODALFRAME, "modal frame"), (DS_CENTER, "centring")]:
        rt.check(style & flag == flag, f"the dialog has no {what} style ({style:#x})")
    rt.check(style & (WS_THICKFRAME | WS_MINIMIZE_MAXIMIZE_BOXES) == 0,
             f"the dialog can be resized ({style:#x})")
    rt.check(window["owner_class"] == "", f"the dialog is owned by {window['owner_class']!r}")
    ids = [int(c["id"]) for c in shown]
    rt.check(ids == [entry[0] for entry in OPTIONS_LAYOUT], f"controls in the order {ids}")
    client = rt.numbers(window["client"])
    unit_x = client[0] / OPTIONS_SIZE[0]
    unit_y = client[1] / OPTIONS_SIZE[1]
    x, y, width, height = rt.numbers(window["rect"])
    rt.check(abs(x - (rt.SCREEN[0] - width) // 2) <= 1 and
             abs(y - (rt.SCREEN[1] - height) // 2) <= 1, f"the dialog is not centred: {x},{y}")
    for control, (control_id, kind, *units, type_value, type_mask, bits) in zip(shown,
                                                                                OPTIONS_LAYOUT):
        rt.check(control["class"].lower() == kind, f"control {control_id} is a {control['class']}")
        got = rt.control_rect(control)
        for axis, (value, unit) in enumerate(zip(units, (unit_x, unit_y, unit_x, unit_y))):
            if value is not None:
                rt.check(abs(got[axis] - value * unit) <= 1.5,
                         f"control {control_id} at {got}, not {units} dialog units")
        style = int(control["style"], 16)
        rt.check(style & type_mask == type_value and style & bits == bits,
                 f"control {control_id} has the style {style:#x}")


def check_options_texts(driver, language, branch, what):
    """Every text of the dialog in `language`, the lists' entries, and the branch selected."""
    title = window_title(driver)
    rt.check(title == text(13, language), f"{what}: the dialog is titled {title!r}")
    shown = {int(c["id"]): c["text"] for c in controls(driver)}
    for control_id, number in [(ID_BRANCH_LABEL, 14), (ID_LANGUAGE_LABEL, 15), (ID_TESH, 16),
                               (ID_SAVE, 27), (ID_CANCEL, 28)]:
        rt.check(shown[control_id] == text(number, language),
                 f"{what}: control {control_id} says {shown[control_id]!r}, not "
                 f"{text(number, language)!r}")
    items, selected = combo(driver, ID_BRANCH)
    rt.check(items == [text(18, language), text(19, language)], f"{what}: branches {items!r}")
    rt.check(selected == branch, f"{what}: branch entry {selected} selected, not {branch}")
    items, selected = combo(driver, ID_LANGUAGE)
    rt.check(items == LANGUAGE_LIST, f"{what}: languages {items!r}")
    rt.check(selected == (0 if language == "en" else 1),
             f"{what}: language entry {selected} selected in {language}")


def options_case(harness, name, settings, start, steps, ending, saved):
    """The dialog as `settings` (bytes or None) opens it: `start` is (language, branch, TESH
    box checked). `steps` are ("language"|"branch", entry) picks; each language pick must
    relabel the dialog and keep the branch. `ending` is "save", "cancel", "escape" or "close
    box"; `saved` the bytes update.ini must then hold (None: unchanged)."""
    package = make_package(harness, name, settings=settings)
    settings_path = os.path.join(package, "update.ini")
    run = launch(harness, package, "/options")
    driver = harness.driver
    try:
        language, branch, tesh = start
        window, _ = driver.window(DIALOG_CLASS, "-")
        check_options_layout(window, controls(driver))
        check_options_texts(driver, language, branch, "at the start")
        box = check_state(driver, ID_TESH)
        rt.check(box == (1 if tesh else 0, 0), f"TESH box (state, enabled) is {box}")
        harness.screenshot(name)
        for kind, entry in steps:
            if kind == "language":
                driver("choose", ID_LANGUAGE, entry)
                language = "en" if entry == 0 else "ru"
                check_options_texts(driver, language, branch, f"after picking {language}")
                harness.screenshot(f"{name} in {language}")
            else:
                driver("choose", ID_BRANCH, entry)
                branch = entry
        if ending == "save":
            driver("click", ID_SAVE)
        elif ending == "cancel":
            driver("click", ID_CANCEL)
        elif ending == "escape":
            driver("key", VK_ESCAPE)
        else:
            driver("close")
        ended_with(run, 1 if ending == "save" else 2, f"after {ending}")
    finally:
        run.kill()
    after = read_bytes(settings_path) if os.path.exists(settings_path) else None
    wanted = settings if saved is None else saved
    rt.check(after == wanted, f"update.ini holds {after!r}, not {wanted!r}")


OPTIONS_CASES = [
    ("updater /options in English, relabelled in Russian, saved", None, ("en", 0, False),
     [("branch", 1), ("language", 1)], "save",
     b"branch=development\r\nlang=ru\r\nupdtesh=0\r\n"),
    ("updater /options in Russian, relabelled in English, saved",
     b"branch=development\r\nlang=ru\r\nupdtesh=1\r\n", ("ru", 1, True),
     [("language", 0), ("branch", 0)], "save", b"branch=stable\r\nlang=en\r\nupdtesh=1\r\n"),
    ("updater /options cancelled", b"lang=ru\r\nother=kept\r\n", ("ru", 0, False),
     [("branch", 1), ("language", 0)], "cancel", None),
    ("updater /options left with Escape", b"branch=development\r\nlang=en\r\n",
     ("en", 1, False), [("language", 1), ("branch", 0)], "escape", None),
    ("updater /options left with the close box", b"updtesh=1\r\n", ("en", 0, True),
     [("branch", 1)], "close box", None),
]


def pe_resources(path):
    """{(type, name, language): bytes} of a PE file's resources; names and types are numbers
    (the updater names everything by number)."""
    data = read_bytes(path)
    header = int.from_bytes(data[0x3C:0x40], "little")
    sections = int.from_bytes(data[header + 6:header + 8], "little")
    optional_size = int.from_bytes(data[header + 20:header + 22], "little")
    optional = header + 24
    directories = optional + (96 if data[optional:optional + 2] == b"\x0b\x01" else 112)
    resource_rva = int.from_bytes(data[directories + 16:directories + 20], "little")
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
        raise rt.CaseFailed(f"{path}: resource address {rva:#x} outside every section")

    base = offset(resource_rva)
    found = {}

    def walk(directory, path_so_far):
        named, numbered = struct.unpack_from("<HH", data, directory + 12)
        for number in range(named + numbered):
            name, target = struct.unpack_from("<II", data, directory + 16 + 8 * number)
            if target & 0x80000000:
                walk(base + (target & 0x7FFFFFFF), path_so_far + (name,))
            else:
                rva, size = struct.unpack_from("<II", data, base + target)
                found[path_so_far + (name,)] = data[offset(rva):offset(rva) + size]

    walk(base, ())
    return found


def parse_dialog(template):
    """An extended dialog template: (dialog fields, [control fields])."""
    position = 0

    def take(layout):
        nonlocal position
        values = struct.unpack_from(layout, template, position)
        position += struct.calcsize(layout)
        return values

    def name_or_number():
        nonlocal position
        first = struct.unpack_from("<H", template, position)[0]
        if first == 0:
            position += 2
            return ""
        if first == 0xFFFF:
            position += 4
            return struct.unpack_from("<H", template, position - 2)[0]
        end = position
        while template[end:end + 2] != b"\0\0":
            end += 2
        value = template[position:end].decode("utf-16-le")
        position = end + 2
        return value

    version, signature, _, exstyle, style, count, x, y, width, height = take("<HHIIIHhhhh")
    rt.check((version, signature) == (1, 0xFFFF), "dialog 102 is not an extended template")
    dialog = {"exstyle": exstyle, "style": style, "rect": (x, y, width, height),
              "menu": name_or_number(), "class": name_or_number(), "title": name_or_number()}
    dialog["point size"], _, _, _ = take("<HHBB")
    dialog["font"] = name_or_number()
    items = []
    for _ in range(count):
        position = (position + 3) & ~3
        _, exstyle, style, x, y, width, height, control_id = take("<IIIhhhhI")
        kind = name_or_number()
        title = name_or_number()
        extra = take("<H")[0]
        position += extra
        items.append({"id": control_id, "class": kind, "title": title, "style": style,
                      "exstyle": exstyle, "rect": (x, y, width, height)})
    return dialog, items


WS_CHILD_VISIBLE = 0x50000000
DS_SETFONT = 0x40
BUTTON, STATIC, COMBOBOX = 0x80, 0x82, 0x85  # the predefined classes' numbers
OPTIONS_TEMPLATE = [
    (ID_SAVE, BUTTON, "Save", (7, 101, 44, 14), BS_DEFPUSHBUTTON | WS_TABSTOP),
    (ID_CANCEL, BUTTON, "Cancel", (53, 101, 42, 14), BS_PUSHBUTTON | WS_TABSTOP),
    (ID_BRANCH_LABEL, STATIC, "Quillforge branch:", (7, 7, 88, 8), WS_GROUP),
    (ID_BRANCH, COMBOBOX, "", (7, 16, 88, 24),
     CBS_DROPDOWNLIST | WS_VSCROLL | WS_GROUP | WS_TABSTOP),
    (ID_LANGUAGE_LABEL, STATIC, "Manual language:", (7, 38, 88, 8), WS_GROUP),
    (ID_LANGUAGE, COMBOBOX, "", (7, 47, 88, 25), CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
    (ID_TESH, BUTTON, "Update TESH (Nimbus)", (7, 70, 88, 10),
     BS_AUTOCHECKBOX | WS_TABSTOP | WS_DISABLED),
]


def resources(harness, name):
    """The built program's own resources as they are stored: dialog 102 exactly as designed
    (the screen cannot show all of it: a drop-down list keeps WS_VSCROLL for its list), icon
    102 and the manifest."""
    found = pe_resources(harness.updater.program)
    dialogs = [value for key, value in found.items() if key[:2] == (5, 102)]
    rt.check(len(dialogs) == 1, "no dialog 102")
    dialog, items = parse_dialog(dialogs[0])
    wanted_style = DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU
    rt.check(dialog["style"] == wanted_style, f"dialog style {dialog['style']:#x}")
    rt.check(dialog["exstyle"] == 0, f"dialog extended style {dialog['exstyle']:#x}")
    rt.check(dialog["rect"][2:] == OPTIONS_SIZE, f"dialog size {dialog['rect'][2:]}")
    rt.check((dialog["title"], dialog["point size"], dialog["font"]) == ("Options", 8,
                                                                         "MS Shell Dlg"),
             f"dialog title and font {dialog['title']!r} {dialog['point size']} "
             f"{dialog['font']!r}")
    got = [(i["id"], i["class"], i["title"], i["rect"], i["style"]) for i in items]
    wanted = [(control_id, kind, title, rect, WS_CHILD_VISIBLE | style)
              for control_id, kind, title, rect, style in OPTIONS_TEMPLATE]
    for got_item, wanted_item in zip(got, wanted):
        rt.check(got_item == wanted_item, f"dialog control {got_item}, not {wanted_item}")
    rt.check(len(got) == len(wanted), f"dialog 102 has {len(got)} controls")
    rt.check(any(key[:2] == (14, 102) for key in found), "no icon group 102")
    manifests = [value.decode("utf-8") for key, value in found.items() if key[:2] == (24, 1)]
    rt.check(len(manifests) == 1, "no manifest")
    for needed in ('name="Microsoft.Windows.Common-Controls" version="6.0.0.0"',
                   'level="asInvoker"'):
        rt.check(needed in re.sub(r"\s+", " ", manifests[0]), f"the manifest lacks {needed}")


# ---------------------------------------------------------------------------------------------
# Cases: update runs


class Site:
    """An HTTP update site on a free local port: {path: (status, body)}; a body may be cut
    short of the length announced for it with ("short", body, announced). It logs the paths
    asked for, in order, in `requests`. The answers for the paths in `held` wait until
    release(), so that a test can look at the updater while it waits on a download. The site
    stops by itself after `lifetime` seconds, and a held answer waits no longer than that, so
    a case that fails halfway leaves nothing serving. Files may be added to `files` while it
    serves."""

    def __init__(self, files, held=(), lifetime=120):
        self.files = dict(files)
        self.requests = []
        self.released = threading.Event()
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                site.requests.append(self.path)
                if self.path in held:
                    site.released.wait(lifetime)
                answer = site.files.get(self.path, (404, b"not here"))
                if answer[0] == "short":
                    _, body, announced = answer
                    self.send_response(200)
                    self.send_header("Content-Length", str(announced))
                    self.end_headers()
                    self.wfile.write(body)
                    self.wfile.flush()
                    self.close_connection = True
                    return
                status, body = answer
                self.send_response(status)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *_):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        self.stopping = threading.Lock()
        self.stopped = False
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.timer = threading.Timer(lifetime, self.stop)
        self.timer.daemon = True
        self.timer.start()

    def wait_for(self, path, timeout=30):
        """Waits until the updater has asked for `path`."""
        deadline = time.time() + timeout
        while path not in self.requests:
            rt.check(time.time() < deadline, f"the updater did not ask for {path}; it asked for "
                     f"{self.requests}")
            time.sleep(0.1)

    def release(self):
        self.released.set()

    def stop(self):
        with self.stopping:
            if self.stopped:
                return
            self.stopped = True
        self.timer.cancel()
        self.released.set()
        self.server.shutdown()
        self.server.server_close()


def refused_url():
    """A local URL where nothing listens: a port just taken and given back."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    return f"http://127.0.0.1:{port}/"


def check_progress_window(harness, name, status, bar):
    """The progress window behind the closing box: place, size, styles, its two controls, the
    last status line and the bar's (low, high, position)."""
    driver = harness.driver
    window, class_style = driver.window(PROGRESS_CLASS, CAPTION_UPDATE)
    rt.check(tuple(rt.numbers(window["rect"])) ==
             (rt.SCREEN[0] // 2 - 125, rt.SCREEN[1] // 2 - 75, 250, 90),
             f"the progress window is at {window['rect']}")
    style = int(window["style"], 16)
    rt.check(style & (WS_CAPTION | WS_SYSMENU) == WS_CAPTION | WS_SYSMENU,
             f"progress window style {style:#x}")
    rt.check(style & (WS_THICKFRAME | WS_MINIMIZE_MAXIMIZE_BOXES) == 0,
             f"the progress window can be resized ({style:#x})")
    rt.check(class_style == CS_NOCLOSE_VREDRAW_HREDRAW, f"class style {class_style:#x}")
    shown = controls(driver)
    rt.check([c["class"].lower() for c in shown] == ["static", "msctls_progress32"],
             f"progress window controls {[c['class'] for c in shown]}")
    line, progress_bar = shown
    rt.check(rt.control_rect(line) == (6, 7, 290, 18), f"status line at {line['rect']}")
    rt.check(line["text"] == status, f"status line {line['text']!r}, not {status!r}")
    rt.check(rt.control_rect(progress_bar) == (5, 31, 230, 23), f"bar at {progress_bar['rect']}")
    rt.check(int(progress_bar["id"]) == ID_PROGRESS_BAR, f"bar id {progress_bar['id']}")
    rt.check(int(progress_bar["style"], 16) & PBS_SMOOTH, "the bar is not smooth")
    for control in shown:
        rt.check(int(control["exstyle"], 16) & WS_EX_TOOLWINDOW,
                 f"{control['class']} has no tool-window style")
    facts, _ = driver("bar", ID_PROGRESS_BAR)
    state = facts[0][1]
    got = (int(state["low"]), int(state["high"]), int(state["position"]))
    rt.check(got == bar, f"the bar (low, high, position) is {got}, not {bar}")
    harness.screenshot(name + " progress window")


def full_bar(size):
    return (0, size, size)


UNTOUCHED_BAR = (0, 100, 0)  # a new progress bar's range and position


def loud_run(harness, name, site, language, closing, status, bar):
    """A loud run (no switch) of a package with SFmpq.dll and the update site `site`: the
    progress window with the last `status` line and `bar`, and over it the closing box
    `closing` = (text, icon, exit code); OK ends the run. Returns the package folder."""
    settings = b"lang=ru\r\n" if language == "ru" else None
    package = make_package(harness, name, settings=settings, site=site, with_sfmpq=True)
    drive_loud_run(harness, name, launch(harness, package), closing, status, bar)
    return package


def closing_owner(icon, code):
    """Who owns the box that ends a run: a download's error box (exit code 1) is owned by the
    progress window; the closing message, a site problem among them, has no owner."""
    return PROGRESS_CLASS if icon == "error" and code == 1 else ""


def drive_loud_run(harness, name, run, closing, status, bar, before=(), at_closing=None):
    """Sees a loud run through to its end: first the boxes `before` = [(text, icon)], each
    answered with OK (they come while the progress window is there and it owns them), then the
    closing box as loud_run does. `at_closing`, when given, is called as soon as the closing
    box is there. `closing` = (None, None, code): no closing box; the run ends by itself after
    the boxes `before`, and a box it showed after them would keep it from ending."""
    driver = harness.driver
    try:
        for number, (wanted_text, icon) in enumerate(before):
            buttons = expect_box(harness, f"{name} box {number + 1}", CAPTION_UPDATE, wanted_text,
                                 icon, ["OK"], PROGRESS_CLASS)
            # The next box has the same caption: this one must be gone first.
            driver("click", buttons["OK"], "gone", 10000)
        wanted_text, icon, code = closing
        if wanted_text is None:
            ended_with(run, code, "after its boxes, without a closing box")
            return
        driver.window(DIALOG_CLASS, CAPTION_UPDATE, timeout_ms=30000)
        if at_closing:
            at_closing()
        # Out of the way, so that the progress window can be seen whole.
        driver("place", 0, 0)
        check_progress_window(harness, name, status, bar)
        buttons = expect_box(harness, name + " closing box", CAPTION_UPDATE, wanted_text, icon,
                             ["OK"], closing_owner(icon, code))
        driver("click", buttons["OK"])
        ended_with(run, code, "after OK")
    finally:
        run.kill()


def up_to_date(harness, name, site_kind, language):
    """An index that offers nothing newer: "up to date", exit code 0, and the index kept as
    update.dat for the next run."""
    offered = bytes(INDEX_SIZE)
    site = None
    if site_kind == "file":
        folder = harness.case_folder(name + " site")
        write_bytes(os.path.join(folder, "update.new"), offered)
        url = file_url(folder)
    else:
        site = Site({"/update.new": (200, offered)})
        url = site.url
    try:
        package = loud_run(harness, name, url, language, (text(12, language), "information", 0),
                           text(3, language), full_bar(INDEX_SIZE))
    finally:
        if site:
            site.stop()
    rt.check(read_bytes(os.path.join(package, "update.dat")) == offered,
             "update.dat is not the index")
    rt.check(not os.path.exists(os.path.join(package, "update.new")), "update.new is left")


UP_TO_DATE_CASES = [
    ("updater run, up to date, site in a folder", "file", "en"),
    ("updater run, up to date, site over HTTP, in Russian", "http", "ru"),
]


def download_failure(harness, name, site_of, message_of):
    """The index cannot be downloaded: the error box `message_of(url)` over the progress
    window, exit code 1, nothing of the index left behind."""
    site, url = site_of(harness, name)
    try:
        package = loud_run(harness, name, url, "en", (message_of(url), "error", 1),
                           text(3, "en"), UNTOUCHED_BAR)
    finally:
        if site:
            site.stop()
    for left in ("update.new", "update.dat"):
        rt.check(not os.path.exists(os.path.join(package, left)), f"{left} is there")


def empty_folder_site(harness, name):
    return None, file_url(harness.case_folder(name + " site"))


def http_site(status):
    def make(harness, name):
        site = Site({"/update.new": (status, b"<html>the site's own page</html>")})
        return site, site.url
    return make


DOWNLOAD_FAILURE_CASES = [
    ("updater run, site folder without an index", empty_folder_site,
     lambda url: text(21, "en").replace("%s", url + "update.new")),
    ("updater run, index missing on the HTTP site", http_site(404),
     lambda url: text(21, "en").replace("%s", url + "update.new")),
    ("updater run, HTTP site fails", http_site(503), lambda url: text(23, "en")),
    ("updater run, connection refused", lambda harness, name: (None, refused_url()),
     lambda url: text(22, "en")),
]


def package_update(harness, name):
    """An index offering a newer library: lib.zip is downloaded and unpacked into the package
    folder (folders, files, the entries' times), the archive goes, "package updated". An entry
    outside lib/ is not written: the library archive writes only the library."""
    site = harness.case_folder(name + " site")
    write_bytes(os.path.join(site, "update.new"), index(library=(1, 0, 0, 1)))
    members = {
        "lib/": None,
        "lib/common.j": b"// common library\r\n" * 500,
        "lib/vendor/extra.j": bytes(range(256)) * 300,
        "readme-lib.txt": b"library notes\r\n",
        # Bytes that do not compress: the archive is larger than 65,535 bytes, which a
        # 16-bit progress range could not show.
        "lib/tables.bin": b"".join(hashlib.sha256(bytes([i, j])).digest()
                                   for i in range(16) for j in range(256)),
    }
    stamp = (2021, 6, 15, 10, 30, 42)
    with zipfile.ZipFile(os.path.join(site, "lib.zip"), "w", zipfile.ZIP_DEFLATED) as archive:
        for member, data in members.items():
            info = zipfile.ZipInfo(member, date_time=stamp)
            info.external_attr = ((0o40755 if data is None else 0o100644) << 16) | (
                0x10 if data is None else 0)
            archive.writestr(info, data or b"", compress_type=zipfile.ZIP_DEFLATED)
    archive_size = os.path.getsize(os.path.join(site, "lib.zip"))
    assert archive_size > 65535
    package = loud_run(harness, name, file_url(site), "en", (text(11, "en"), "information", 0),
                       text(5, "en"), full_bar(archive_size))
    for member, data in members.items():
        path = os.path.join(package, *member.rstrip("/").split("/"))
        if not member.startswith("lib/"):
            rt.check(not os.path.exists(path), f"{member}, outside lib/, was written")
            continue
        if data is None:
            rt.check(os.path.isdir(path), f"{member} was not made")
            continue
        rt.check(os.path.isfile(path) and read_bytes(path) == data, f"{member} is not unpacked")
        # The entry's DOS time is local time; wine's local time is the machine's.
        rt.check(abs(os.path.getmtime(path) - time.mktime(stamp + (0, 0, -1))) <= 2,
                 f"{member} has the time {time.ctime(os.path.getmtime(path))}")
    rt.check(not os.path.exists(os.path.join(package, "lib.zip")), "lib.zip is left")
    rt.check(read_bytes(os.path.join(package, "update.dat")) ==
             read_bytes(os.path.join(site, "update.new")), "update.dat is not the index")


# ---------------------------------------------------------------------------------------------
# Cases: update runs that install, hand over, run the patcher, or meet files they must refuse

# The package folder of these cases: a space in its path shows that every path the updater
# hands on is quoted whole.
SPACED_PACKAGE = "Krell package"

# The stand-in's version block comment, UTF-16 in its resources; copies differ by its last
# letter (tests/wine/standin.rc).
STANDIN_COMMENT = "stand-in copy A".encode("utf-16-le")


def standin_copy(data, letter):
    """The stand-in's bytes with the comment's last letter A changed to `letter`."""
    rt.check(data.count(STANDIN_COMMENT) == 1, "the stand-in's comment is not there once")
    end = data.find(STANDIN_COMMENT) + len(STANDIN_COMMENT) - 2
    return data[:end] + letter.encode("utf-16-le") + data[end + 2:]


class Signing:
    """The run's test certificate, whose thumbprint the packages name as their signer, and a
    foreign one; made once, with the stand-in in every form the cases serve it."""

    def __init__(self, harness):
        for tool in ("openssl", "osslsigncode"):
            rt.check(shutil.which(tool), f"{tool} is not installed (run scripts/bootstrap)")
        self.folder = os.path.join(harness.work, "signing")
        os.makedirs(self.folder, exist_ok=True)
        self.certificate, self.key, self.thumbprint = make_signing_certificate(
            self.folder, "Quillforge test signer")
        foreign_certificate, foreign_key, _ = make_signing_certificate(self.folder, "Someone else")
        unsigned = read_bytes(harness.updater.standin)
        own = (self.certificate, self.key)
        self.made = {}
        self.forms = {
            "signed": lambda: self.signed(unsigned, *own),
            # A second program, so that the successor and the self-delete program differ.
            "successor": lambda: self.signed(standin_copy(unsigned, "B"), *own),
            "foreign": lambda: self.signed(unsigned, foreign_certificate, foreign_key),
            "unsigned": lambda: unsigned,
            # Changed after signing, in data the signature's digest covers but the code never
            # reads: accepted by mistake, it would still run and record.
            "tampered": lambda: standin_copy(self.standin("signed"), "T"),
        }

    def signed(self, data, certificate, key):
        unsigned = os.path.join(self.folder, "unsigned.exe")
        signed = os.path.join(self.folder, "signed.exe")
        write_bytes(unsigned, data)
        if os.path.exists(signed):
            os.remove(signed)  # osslsigncode writes no file that is already there
        sign(unsigned, certificate, key, signed)
        return read_bytes(signed)

    def standin(self, form):
        if form not in self.made:
            self.made[form] = self.forms[form]()
        return self.made[form]


def signing(harness):
    if harness.updater.signing is None:
        harness.updater.signing = Signing(harness)
    return harness.updater.signing


def standin_record(program):
    """What the stand-in started as `program` recorded beside itself ({"command", "folder"}),
    or None when it has not."""
    path = program + ".record"
    if not os.path.exists(path):
        return None
    lines = read_bytes(path).decode("utf-8").split("\r\n")
    return dict(line.split("=", 1) for line in lines if line)


def wait_for_a_record(programs, timeout=15):
    """Waits until one of the stand-ins started as `programs` has recorded."""
    deadline = time.time() + timeout
    while all(standin_record(program) is None for program in programs):
        rt.check(time.time() < deadline,
                 f"none of {[os.path.basename(program) for program in programs]} ran")
        time.sleep(0.2)


def set_unquoted_path_trap(harness, package):
    """A program named after the first word of the package folder's name, beside the folder.
    A command line that leaves a program's path in the package unquoted starts this one
    instead, as Windows reads `...\\Krell package\\x.exe` unquoted: `...\\Krell.exe` with the
    rest as its arguments. (Wine quotes the path of the program it found in the command line
    it hands over, so the started program's own record cannot show the missing quotes.)"""
    trap = os.path.join(os.path.dirname(package), SPACED_PACKAGE.split()[0] + ".exe")
    write_bytes(trap, signing(harness).standin("unsigned"))
    return trap


def check_trap_not_sprung(trap):
    rt.check(standin_record(trap) is None,
             f"{os.path.basename(trap)} beside the package folder ran: a path was not quoted")


def zip_bytes(members):
    """A deflated zip archive of {entry name: bytes}, in the given order."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for member, data in members.items():
            archive.writestr(zipfile.ZipInfo(member, date_time=(2022, 3, 4, 5, 6, 8)), data,
                             compress_type=zipfile.ZIP_DEFLATED)
    return buffer.getvalue()


def package_files(package):
    """The package folder's files as {name with "/": bytes}."""
    return {name.replace(os.sep, "/"): data for name, data in folder_state(package).items()}


def check_package(package, wanted, ignored=()):
    """The package folder holds exactly the files `wanted` ({name with "/": bytes}), apart
    from the names `ignored` and the run's log, which cases that care read themselves."""
    got = {name: data for name, data in package_files(package).items()
           if name not in ignored and name != LOG_NAME}
    missing = sorted(set(wanted) - set(got))
    unexpected = sorted(set(got) - set(wanted))
    differing = sorted(name for name in set(got) & set(wanted) if got[name] != wanted[name])
    rt.check(not (missing or unexpected or differing), f"the package folder lacks {missing}, "
             f"holds {unexpected} besides, and differs in {differing}")


def check_requests(site, wanted):
    rt.check(site.requests == wanted, f"the site was asked for {site.requests}, not {wanted}")


def translator_version():
    """The built translator's version, project(VERSION), as four numbers."""
    return tuple(int(n) for n in rt.VERSION.split("."))


def translator_archive(version):
    return "Krell_Quillforge_v" + "".join(f"{n:02d}" for n in version) + "_exe.zip"


def install(harness, name, branch, language, older_translator):
    """A loud run that installs the library, the manual in the run's language and the built
    translator for the chosen branch (the other branch offers a version the site lacks, so the
    wrong branch's archive would fail the run): the files land, the archives go, update.dat is
    the index, the site was asked for the files in the run's order, and the closing box names
    the new version. `older_translator`: the package holds a Quillforge.exe of version 1.0.0.0
    (a copy of the updater), else none."""
    version = translator_version()
    elsewhere = (99, 0, 0, 0)
    offered = index(stable=version if branch == "stable" else elsewhere,
                    development=version if branch == "development" else elsewhere,
                    library=(1, 0, 0, 0), manual=(1, 0, 0, 0))
    # The translator as the publisher ships it: signed by the signer the package trusts.
    forms = signing(harness)
    translator = forms.signed(read_bytes(harness.program), forms.certificate, forms.key)
    library = {"lib/common.j": b"// common library\r\n" * 300, "lib/vendor/extra.j": b"extra"}
    manual = {"manual/index.html": f"<p>manual, {language}</p>".encode()}
    archive = zip_bytes({"Quillforge.exe": translator})
    manual_name = f"manual-{language}.zip"
    site = Site({"/update.new": (200, offered), "/lib.zip": (200, zip_bytes(library)),
                 "/" + manual_name: (200, zip_bytes(manual)),
                 "/" + translator_archive(version): (200, archive)})
    try:
        installed = {"Quillforge.exe": read_bytes(harness.updater.program)} if older_translator \
            else {}
        package = make_package(harness, name, settings=f"branch={branch}\r\nlang={language}\r\n"
                               .encode(), site=site.url, with_sfmpq=True, signer=forms.thumbprint,
                               folder_name=SPACED_PACKAGE, files=installed)
        before = package_files(package)
        closing = text(10, language).replace("%s", rt.VERSION)
        drive_loud_run(harness, name, launch(harness, package), (closing, "information", 0),
                       text(7, language), full_bar(len(archive)))
    finally:
        site.stop()
    check_requests(site, ["/update.new", "/lib.zip", "/" + manual_name,
                          "/" + translator_archive(version)])
    check_package(package, {**before, **library, **manual, "Quillforge.exe": translator,
                            "update.dat": offered})


INSTALL_CASES = [
    ("updater run installs library, manual and translator", "stable", "en", False),
    ("updater run installs over an older translator, development branch, in Russian",
     "development", "ru", True),
]


def missing_translator_archive(harness, name):
    """The site lacks the translator archive its index offers: the error names the full URL,
    exit code 1, and the installed translator and update.dat stay as they were."""
    version = translator_version()
    site = Site({"/update.new": (200, index(stable=version))})
    try:
        package = make_package(harness, name, site=site.url, with_sfmpq=True,
                               folder_name=SPACED_PACKAGE,
                               files={"update.dat": index(library=(1, 0, 0, 0)),
                                      "Quillforge.exe": read_bytes(harness.updater.program)})
        before = package_files(package)
        url = site.url + translator_archive(version)
        # The bar stays where the index's download left it: the archive's never started.
        drive_loud_run(harness, name, launch(harness, package),
                       (text(21, "en").replace("%s", url), "error", 1), text(7, "en"),
                       full_bar(INDEX_SIZE))
    finally:
        site.stop()
    check_requests(site, ["/update.new", "/" + translator_archive(version)])
    check_package(package, before, ignored=("update.new",))


# What a self-update run is offered: a newer updater, and a newer library that the run must
# leave for the next start once it has handed over.
SELF_UPDATE_INDEX = index(updater=(2, 0, 0, 0), library=(2, 0, 0, 0))
SELF_UPDATE_FILES = ["/update.new", "/QFupdate.exe", "/QFU_selfdel.exe"]


def self_update_site(harness, successor, self_delete, held=()):
    forms = signing(harness)
    return Site({"/update.new": (200, SELF_UPDATE_INDEX),
                 "/QFupdate.exe": (200, forms.standin(successor)),
                 "/QFU_selfdel.exe": (200, forms.standin(self_delete))}, held=held)


def hand_over(harness, name, switch, wanted_switch):
    """The index offers a newer updater and the site a signed successor and self-delete
    program: the run starts the self-delete program with every path quoted and ends there with
    exit code 1, leaving both programs and update.new for it and update.dat as it was. While
    the self-delete program downloads, a loud run shows its progress window and a silent run
    no window at all."""
    site = self_update_site(harness, "successor", "signed", held=["/QFU_selfdel.exe"])
    earlier = index(library=(1, 0, 0, 0))
    try:
        package = make_package(harness, name, site=site.url, signer=signing(harness).thumbprint,
                               with_sfmpq=True, folder_name=SPACED_PACKAGE,
                               files={"update.dat": earlier})
        before = package_files(package)
        trap = set_unquoted_path_trap(harness, package)
        run = launch(harness, package, switch)
        try:
            site.wait_for("/QFU_selfdel.exe")
            driver = harness.driver
            if wanted_switch == "/silent":
                _, code = driver("find", "-", CAPTION_UPDATE, 1000, allow_failure=True)
                rt.check(code != 0, "the silent run shows a window")
            else:
                # The updater waits on the download and answers no message: only what the
                # system keeps of its windows can be read.
                driver.window(PROGRESS_CLASS, CAPTION_UPDATE)
                facts, _ = driver("utf8", "captions")
                shown = [(f["class"].lower(), utf8(f["text"])) for what, f in facts
                         if what == "caption"]
                wanted = [("static", text(4, "en")), ("msctls_progress32", "")]
                rt.check(shown == wanted, f"the progress window shows {shown}, not {wanted}")
                harness.screenshot(name + " progress window")
            site.release()
            ended_with(run, 1, "after handing over")
        finally:
            run.kill()
    finally:
        site.stop()
    self_delete = os.path.join(package, "QFU_selfdel.exe")
    wait_for_a_record([self_delete, trap])
    check_trap_not_sprung(trap)
    record = standin_record(self_delete)
    folder = rt.windows_path(package)
    wanted = (f'"{folder}\\QFU_selfdel.exe" "{folder}\\QFupdate.exe" "{folder}\\QFupdate.exe_" '
              f"{wanted_switch}")
    rt.check(record["command"] == wanted,
             f"the self-delete program was started as {record['command']!r}, not {wanted!r}")
    check_requests(site, SELF_UPDATE_FILES)
    check_package(package, {**before, "update.new": SELF_UPDATE_INDEX,
                            "QFupdate.exe_": signing(harness).standin("successor"),
                            "QFU_selfdel.exe": signing(harness).standin("signed"),
                            "QFU_selfdel.exe.record": read_bytes(self_delete + ".record")})


HAND_OVER_CASES = [
    ("updater self-update hands over, loud", None, "/loud"),
    ("updater self-update hands over, silent", "/silent", "/silent"),
]


def refused_self_update(harness, name, successor, self_delete, refused):
    """A successor or self-delete program in the form given (Signing.forms) that the trusted
    signer did not sign as it is: both files go, nothing is started (no stand-in recorded), the
    user is told which file was refused, and the run goes on to a new update.dat and ends
    without calling the package up to date."""
    site = self_update_site(harness, successor, self_delete)
    try:
        package = make_package(harness, name, site=site.url, signer=signing(harness).thumbprint,
                               with_sfmpq=True, folder_name=SPACED_PACKAGE,
                               files={"update.dat": index(library=(2, 0, 0, 0))})
        before = package_files(package)
        drive_loud_run(harness, name, launch(harness, package), (None, None, 0), text(4, "en"),
                       None, before=[(text(29, "en").replace("%s", refused), "error")])
    finally:
        site.stop()
    check_requests(site, SELF_UPDATE_FILES)
    # Exactly the files there before: no QFupdate.exe_, no QFU_selfdel.exe, no record.
    check_package(package, {**before, "update.dat": SELF_UPDATE_INDEX})


REFUSED_SELF_UPDATE_CASES = [
    ("updater self-update refused: successor signed by someone else", "foreign", "signed",
     "QFupdate.exe"),
    ("updater self-update refused: successor unsigned", "unsigned", "signed", "QFupdate.exe"),
    ("updater self-update refused: successor changed after signing", "tampered", "signed",
     "QFupdate.exe"),
    ("updater self-update refused: self-delete program unsigned", "successor", "unsigned",
     "QFU_selfdel.exe"),
]


def patcher(harness, name):
    """The index offers newer lua data: the signed patcher is started in the package folder as
    `"PKG\\ZORpatcher.exe" i "PARENT\\"`, waited for (its record, written only after a pause,
    is there when the closing box comes) and deleted."""
    program = signing(harness).standin("signed")
    offered = index(lua=(1, 0, 0, 0))
    site = Site({"/update.new": (200, offered), "/ZORpatcher.exe": (200, program)})
    try:
        package = make_package(harness, name, site=site.url, signer=signing(harness).thumbprint,
                               with_sfmpq=True, folder_name=SPACED_PACKAGE)
        parent = os.path.dirname(package)
        before = package_files(package)
        patcher_path = os.path.join(package, "ZORpatcher.exe")
        trap = set_unquoted_path_trap(harness, package)

        def recorded_already():
            check_trap_not_sprung(trap)
            rt.check(standin_record(patcher_path) is not None, "the closing box came before "
                     "the patcher had ended: the updater did not wait for it")

        # Started from the folder above, so that a patcher not given the package folder as its
        # current folder would show it.
        drive_loud_run(harness, name, launch(harness, package, cwd=parent),
                       (text(11, "en"), "information", 0), text(26, "en"), full_bar(len(program)),
                       at_closing=recorded_already)
    finally:
        site.stop()
    record = standin_record(patcher_path)
    folder = rt.windows_path(package)
    wanted = f'"{folder}\\ZORpatcher.exe" i "{rt.windows_path(parent)}\\"'
    rt.check(record["command"] == wanted,
             f"the patcher was started as {record['command']!r}, not {wanted!r}")
    rt.check(record["folder"] == folder, f"the patcher ran in {record['folder']!r}")
    check_requests(site, ["/update.new", "/ZORpatcher.exe"])
    check_package(package, {**before, "update.dat": offered,
                            "ZORpatcher.exe.record": read_bytes(patcher_path + ".record")})


def read_only_archive(harness, name):
    """A read-only lib.zip where the library's download would go: the English box naming it
    (in a Russian run too), the library skipped without asking the site for it, and the run
    goes on to the manual and its closing box."""
    offered = index(library=(1, 0, 0, 0), manual=(1, 0, 0, 0))
    manual = {"manual/index.html": b"<p>manual</p>"}
    manual_archive = zip_bytes(manual)
    site = Site({"/update.new": (200, offered), "/lib.zip": (200, zip_bytes({"lib/a.j": b"a"})),
                 "/manual-ru.zip": (200, manual_archive)})
    try:
        package = make_package(harness, name, settings=b"lang=ru\r\n", site=site.url,
                               with_sfmpq=True, folder_name=SPACED_PACKAGE,
                               files={"lib.zip": b"an earlier library archive"})
        # Wine keeps a file's DOS read-only attribute as its Unix write permission (what
        # `attrib +r` under wine sets) and then refuses to delete it, as Windows does, whoever
        # runs it (root included): a file without write permission is read-only to DeleteFileW.
        os.chmod(os.path.join(package, "lib.zip"), 0o444)
        before = package_files(package)
        refusal = f"Error deleting local file '{rt.windows_path(package)}\\lib.zip'"
        drive_loud_run(harness, name, launch(harness, package),
                       (text(11, "ru"), "information", 0), text(6, "ru"),
                       full_bar(len(manual_archive)), before=[(refusal, "error")])
    finally:
        site.stop()
    check_requests(site, ["/update.new", "/manual-ru.zip"])
    # update.dat records the library that is installed (none), so the next run tries again.
    check_package(package, {**before, **manual, "update.dat": index(manual=(1, 0, 0, 0))})


def file_stamps(folder):
    """{path: (size, modification time)} of every file below `folder`."""
    stamps = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            status = os.stat(path)
            stamps[path] = (status.st_size, status.st_mtime_ns)
    return stamps


def escaping_entries(harness, name):
    """lib.zip with entries whose names lead out of the package folder (steps up with either
    slash, absolute paths, drive letters, a drive's current folder) between good ones: the good
    ones are written, and nothing appears or changes anywhere else in the test's folders or on
    the prefix's drive C. The absolute names point into the case's own folder, so that a fault
    writes where this case looks."""
    site = Site({"/update.new": (200, index(library=(1, 0, 0, 0)))})
    try:
        package = make_package(harness, name, site=site.url, with_sfmpq=True,
                               folder_name=SPACED_PACKAGE)
        case = os.path.dirname(package)
        good = {"lib/first.j": b"first good entry", "lib/deeper/last one.txt": b"last good entry"}
        escaping = [
            "../escaped up.txt",
            "..\\escaped up with backslashes.txt",
            "lib/../../escaped through lib.txt",
            "../../../escaped three up.txt",
            "..\\..\\..\\escaped three up with backslashes.txt",
            case + "/escaped absolute.txt",
            (case + "/escaped absolute with backslashes.txt").replace("/", "\\"),
            "Z:" + case + "/escaped with drive.txt",
            "Z:" + (case + "/escaped with drive and backslashes.txt").replace("/", "\\"),
            "Z:escaped on the drive's current folder.txt",
            "C:/escaped to drive C.txt",
        ]
        members = {"lib/first.j": good["lib/first.j"]}
        members.update({entry: f"escaped: {entry}".encode() for entry in escaping})
        members["lib/deeper/last one.txt"] = good["lib/deeper/last one.txt"]
        archive = zip_bytes(members)
        site.files["/lib.zip"] = (200, archive)
        before = package_files(package)
        outside = {path: stamp for path, stamp in file_stamps(harness.work).items()
                   if not path.startswith(package + os.sep)}
        # Started in the case's folder: that is where "Z:name" would land.
        drive_loud_run(harness, name, launch(harness, package, cwd=case),
                       (text(11, "en"), "information", 0), text(5, "en"), full_bar(len(archive)))
    finally:
        site.stop()
    after = {path: stamp for path, stamp in file_stamps(harness.work).items()
             if not path.startswith(package + os.sep)}
    changed = sorted(path for path in set(after) | set(outside)
                     if after.get(path) != outside.get(path))
    rt.check(not changed, f"written outside the package folder: {changed}")
    drive_c = os.path.join(harness.wine.prefix, "drive_c", "escaped to drive C.txt")
    rt.check(not os.path.exists(drive_c), "written to drive C")
    check_package(package, {**before, **good, "update.dat": index(library=(1, 0, 0, 0))})


# ---------------------------------------------------------------------------------------------
# Cases: the platform services one at a time


def checker(harness, *arguments):
    result = harness.wine.run([rt.windows_path(harness.updater.checker)] + list(arguments),
                              timeout=60)
    output = result.stdout.decode("latin-1")
    harness.log.append("$ qfupdate_check " + " ".join(arguments) + "\n" + output +
                       result.stderr.decode("latin-1"))
    rt.check(result.returncode == 0, f"qfupdate_check {arguments[0]} failed")
    return {what: facts for what, facts in rt.parse_facts(output)}


def downloads(harness, name):
    """Every result the core tells apart, with the file left only after a complete download
    and the progress reported up to the whole size."""
    folder = harness.case_folder(name)
    big = hashlib.sha256(b"seed").digest() * 9000  # 288,000 bytes: several reads, bar > 65,535
    write_bytes(os.path.join(folder, "site file.bin"), big)
    site = Site({"/big.bin": (200, big), "/empty": (200, b""), "/gone": (404, b"page"),
                 "/failing": (500, b"page"), "/forbidden": (403, b"page"),
                 "/cut": ("short", big[:5000], len(big))})
    refused = refused_url()
    local_folder = file_url(folder)
    cases = [
        (site.url + "big.bin", DONE, big),
        (site.url + "empty", DONE, b""),
        (site.url + "gone", RESOURCE_NOT_FOUND, None),
        (site.url + "failing", OBJECT_NOT_FOUND, None),
        (site.url + "forbidden", DOWNLOAD_FAILURE, None),
        (site.url + "cut", DOWNLOAD_FAILURE, None),
        (refused + "big.bin", CANNOT_CONNECT, None),
        (local_folder + "site%20file.bin", DONE, big),
        (local_folder + "absent.bin", RESOURCE_NOT_FOUND, None),
        (local_folder + "no folder/absent.bin", RESOURCE_NOT_FOUND, None),
    ]
    try:
        for number, (url, result, data) in enumerate(cases):
            local = os.path.join(folder, f"download {number}")
            facts = checker(harness, "download", url, rt.windows_path(local))
            got = int(facts["download"]["result"], 16)
            rt.check(got == result, f"{url}: result {got:#010x}, not {result:#010x}")
            progress = facts["progress"]
            if data is None:
                rt.check(not os.path.exists(local), f"{url}: the failed download left a file")
                continue
            rt.check(os.path.exists(local) and read_bytes(local) == data,
                     f"{url}: the file differs from the site's")
            rt.check(progress["steady"] == "1" and int(progress["calls"]) >= 1 and
                     int(progress["last_done"]) == len(data) and
                     int(progress["last_total"]) == len(data),
                     f"{url}: progress {progress}")
    finally:
        site.stop()


def make_signing_certificate(folder, name):
    """A self-signed code-signing certificate and key made with openssl; returns (certificate,
    key, SHA-256 thumbprint in hex)."""
    certificate = os.path.join(folder, name + ".pem")
    key = os.path.join(folder, name + ".key")
    result = subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj",
         f"/CN={name}", "-addext", "extendedKeyUsage=codeSigning", "-keyout", key, "-out",
         certificate], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    rt.check(result.returncode == 0, "openssl: " + result.stdout.decode(errors="replace"))
    der = subprocess.run(["openssl", "x509", "-in", certificate, "-outform", "DER"],
                         stdout=subprocess.PIPE, check=True).stdout
    return certificate, key, hashlib.sha256(der).hexdigest()


def sign(program, certificate, key, signed):
    result = subprocess.run(["osslsigncode", "sign", "-certs", certificate, "-key", key, "-h",
                             "sha256", "-in", program, "-out", signed],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    rt.check(result.returncode == 0, "osslsigncode: " + result.stdout.decode(errors="replace"))


def trust(harness, name):
    """Only a valid signature by the certificate with the signer's thumbprint is trusted."""
    for tool in ("openssl", "osslsigncode"):
        rt.check(shutil.which(tool), f"{tool} is not installed (run scripts/bootstrap)")
    folder = harness.case_folder(name)
    certificate, key, thumbprint = make_signing_certificate(folder, "Quillforge test signer")
    other_certificate, other_key, _ = make_signing_certificate(folder, "Someone else")
    unsigned = os.path.join(folder, "unsigned.exe")
    shutil.copy(harness.updater.checker, unsigned)
    signed = os.path.join(folder, "signed.exe")
    sign(unsigned, certificate, key, signed)
    by_other = os.path.join(folder, "signed by someone else.exe")
    sign(unsigned, other_certificate, other_key, by_other)
    tampered = os.path.join(folder, "tampered.exe")
    data = bytearray(read_bytes(signed))
    data[len(data) // 3] ^= 0xFF  # inside the code, which the signature's digest covers
    write_bytes(tampered, bytes(data))
    other_thumbprint = "0" * 64
    cases = [
        (signed, thumbprint, 1),
        (signed, thumbprint.upper(), 1),
        (signed, other_thumbprint, 0),
        (signed, "-", 0),
        (by_other, thumbprint, 0),
        (unsigned, thumbprint, 0),
        (tampered, thumbprint, 0),
        (os.path.join(folder, "absent.exe"), thumbprint, 0),
    ]
    for path, signer, wanted in cases:
        facts = checker(harness, "trusted", rt.windows_path(path), signer)
        got = int(facts["trusted"]["value"])
        rt.check(got == wanted, f"{os.path.basename(path)} with signer {signer[:12]}...: trusted "
                 f"{got}, not {wanted}")


def versions(harness, name):
    """The fixed version and the version strings of the 040904E4 block."""
    folder = harness.case_folder(name)
    program = rt.windows_path(harness.updater.program)
    translator = rt.windows_path(harness.program)
    cases = [
        ((program,), "1.0.0.0"),
        ((program, "FileVersion"), "1.0.0.0"),
        ((program, "ProductVersion"), "1.0.0.0"),
        ((program, "LibVersion"), "none"),
        # The translator keeps its strings in another block: none of them counts.
        ((translator,), "1.4.1.5"),
        ((translator, "FileVersion"), "none"),
        ((rt.windows_path(os.path.join(folder, "absent.dll")),), "0.0.0.0"),
        ((rt.windows_path(os.path.join(folder, "absent.dll")), "LibVersion"), "none"),
    ]
    for arguments, wanted in cases:
        facts = checker(harness, "version", *arguments)
        got = facts["version"]["value"]
        rt.check(got == wanted, f"version {arguments}: {got}, not {wanted}")


def unpacking(harness, name):
    """Unpacking over a folder's files: replaced (a read-only one too), folders made on the
    way, the entries' read-only attribute and time given to the files. What the archive's kind
    does not allow and an entry compressed like a bomb are skipped and reported; the translator
    archive writes its program under the staged name alone; an archive whose entries share
    their stored bytes is refused whole and leaves the folder as it was."""
    folder = harness.case_folder(name)
    target = os.path.join(folder, "target")
    os.makedirs(os.path.join(target, "docs"))
    write_bytes(os.path.join(target, "docs", "old.txt"), b"old")
    write_bytes(os.path.join(target, "was read-only.txt"), b"old")
    os.chmod(os.path.join(target, "was read-only.txt"), 0o444)  # wine's read-only attribute

    def extract(archive_path, *kind):
        """The report's lines, in order, as (what, facts)."""
        arguments = ["extract", rt.windows_path(archive_path), rt.windows_path(target), *kind]
        result = harness.wine.run([rt.windows_path(harness.updater.checker)] + arguments,
                                  timeout=60)
        output = result.stdout.decode("latin-1")
        harness.log.append("$ qfupdate_check " + " ".join(arguments) + "\n" + output +
                           result.stderr.decode("latin-1"))
        rt.check(result.returncode == 0, "qfupdate_check extract failed")
        return rt.parse_facts(output)

    archive_path = os.path.join(folder, "manual.zip")
    stamp = (2019, 1, 2, 3, 4, 6)
    members = {
        os.path.join("docs", "old.txt"): (b"new text", 0o644),
        os.path.join("docs", "deep", "page.html"): (b"<p>page</p>" * 100, 0o644),
        "was read-only.txt": (b"replaced", 0o644),
        "read-only.txt": (b"read only", 0o444),
    }
    skipped = {
        "setup.exe": (b"MZ", "a program or settings file"),
        "zeros.bin": (bytes(2 << 20), "unpacks to more than 100 times its size"),
    }
    with zipfile.ZipFile(archive_path, "w") as archive:
        for member, (data, mode) in list(members.items()) + [
                (member, (data, 0o644)) for member, (data, _) in skipped.items()]:
            info = zipfile.ZipInfo(member.replace(os.sep, "/"), date_time=stamp)
            info.external_attr = (0o100000 | mode) << 16
            archive.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED)
    report = extract(archive_path)
    rt.check(report[0] == ("extracted", {"unpacked": "1", "refusal": ""}),
             f"the report begins {report[0]!r}")
    got_skipped = {facts["name"]: facts["reason"] for what, facts in report if what == "skipped"}
    rt.check(got_skipped == {member: reason for member, (_, reason) in skipped.items()},
             f"the report skips {got_skipped!r}")
    got = folder_state(target)
    rt.check(got == {member: data for member, (data, _) in members.items()},
             f"the folder holds {got!r}")
    for member, (_, mode) in members.items():
        path = os.path.join(target, member)
        writable = bool(os.stat(path).st_mode & 0o200)
        rt.check(writable == bool(mode & 0o200), f"{member} is {'' if writable else 'not '}"
                 "writable")
        rt.check(abs(os.path.getmtime(path) - time.mktime(stamp + (0, 0, -1))) <= 2,
                 f"{member} has the time {time.ctime(os.path.getmtime(path))}")

    before = folder_state(target)
    translator_path = os.path.join(folder, "translator.zip")
    with zipfile.ZipFile(translator_path, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("Quillforge.exe", b"MZ translator")
        archive.writestr("readme.txt", b"read me")
    report = extract(translator_path, "translator")
    rt.check(report == [("extracted", {"unpacked": "1", "refusal": ""}),
                        ("skipped", {"name": "readme.txt", "reason": "not Quillforge.exe"}),
                        ("written", {"name": "Quillforge.exe.new"})],
             f"the translator archive reports {report!r}")
    got = folder_state(target)
    rt.check(got == dict(before, **{"Quillforge.exe.new": b"MZ translator"}),
             f"after the translator archive the folder holds {sorted(got)!r}")
    os.remove(os.path.join(target, "Quillforge.exe.new"))

    # Two central records for one local header: the overlapping zip bomb's shape.
    bomb_path = os.path.join(folder, "lib.zip")
    with zipfile.ZipFile(bomb_path, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("lib/common.j", b"function f takes nothing returns nothing\n" * 100)
    data = read_bytes(bomb_path)
    end = data.rindex(b"PK\x05\x06")
    directory = struct.unpack_from("<I", data, end + 16)[0]
    record = data[directory:end]
    write_bytes(bomb_path, data[:end] + record + data[end:end + 8] + struct.pack(
        "<HHII", 2, 2, 2 * len(record), directory) + data[end + 20:])
    report = extract(bomb_path, "library")
    rt.check(report == [("extracted", {"unpacked": "0",
                                       "refusal": "entries share their stored data"})],
             f"the overlapping archive reports {report!r}")
    got = folder_state(target)
    rt.check(got == before and not os.path.exists(os.path.join(target, "lib")),
             f"after the overlapping archive the folder holds {sorted(got)!r}")


# ---------------------------------------------------------------------------------------------


def run_cases(harness, harness_module):
    """Runs every updater case with `harness` (run_tests.Harness) in the run's mode."""
    global rt
    rt = harness_module
    numbers = sorted(TEXTS)
    if numbers != list(range(1, 17)) + list(range(18, 30)):
        raise SystemExit(f"run_tests: updater/texts.cpp gave the texts {numbers}; the table's "
                         "form has changed, and load_texts must read it anew")
    harness.updater = Updater(harness)

    def case(name, function, *arguments):
        def run(harness, name, *arguments):
            try:
                function(harness, name, *arguments)
            finally:
                stop_updaters(harness)
        harness.run_case(name, run, *arguments)

    for name, language, answer in ASK_CASES:
        case(name, ask_case, language, answer)
    for name, *arguments in OPTIONS_CASES:
        case(name, options_case, *arguments)
    case("updater resources: options dialog, icon, manifest", resources)
    for name, *arguments in UP_TO_DATE_CASES:
        case(name, up_to_date, *arguments)
    for name, *arguments in DOWNLOAD_FAILURE_CASES:
        case(name, download_failure, *arguments)
    case("updater run, newer library unpacked", package_update)
    for name, *arguments in INSTALL_CASES:
        case(name, install, *arguments)
    case("updater run, translator archive missing on the site", missing_translator_archive)
    for name, *arguments in HAND_OVER_CASES:
        case(name, hand_over, *arguments)
    for name, *arguments in REFUSED_SELF_UPDATE_CASES:
        case(name, refused_self_update, *arguments)
    case("updater run starts the patcher and waits for it", patcher)
    case("updater run, read-only lib.zip in the package folder", read_only_archive)
    case("updater run, zip entries leading out of the package folder", escaping_entries)
    case("updater platform: downloads", downloads)
    case("updater platform: trust check", trust)
    case("updater platform: version blocks", versions)
    case("updater platform: unpacking", unpacking)
    import updater_trust_cases  # noqa: E402 (beside this file)
    updater_trust_cases.run_cases(case, harness_module, sys.modules[__name__])
    __import__("updater_hardening_cases").run_cases(harness, rt, case)
    __import__("selfdel_cases").run_cases(case, rt, sys.modules[__name__])
    __import__("release_cases").run_cases(case, rt, sys.modules[__name__])
