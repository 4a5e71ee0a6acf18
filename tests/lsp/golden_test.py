#!/usr/bin/env python3
"""Golden cases of the language server's answers: each folder of tests/golden/lsp holds the files
of a small workspace, `session.json` (the steps an editor takes) and `expected.json` (every
answer, with the workspace's URI written as file://ROOT). The server runs in the folder itself.

Usage: golden_test.py QUILLFORGE GOLDEN_FOLDER [--checker TOOLS_DIR BUILD_DIR SDK_DIR]
                     [--regenerate [CASE...]]

With --checker, pjass is built from the source archive in TOOLS_DIR into BUILD_DIR (once), and
$PJASS and $SDK in a case's options stand for it and for SDK_DIR (common.j, Blizzard.j).

Steps: {"options": {...}} (first: the initializationOptions), {"open": FILE}, {"change": FILE, "range": [L, C, L, C], "text": T},
{"diagnostics": FILE} (the last published once the server is quiet), and
{"request": METHOD, "file": FILE, "at": [LINE, CHARACTER]} (position left out for
documentSymbol)."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lsp_client import Client, position, uri_of  # noqa: E402


def run_case(program, folder, checker):
    with open(os.path.join(folder, "session.json")) as source:
        steps = json.load(source)
    client = Client(program, cwd=folder)
    answers = []
    versions = {}
    options = None
    if steps and "options" in steps[0]:
        options = json.loads(json.dumps(steps.pop(0)["options"]).replace(
            "$PJASS", checker["pjass"]).replace("$SDK", checker["sdk"]))
    try:
        client.initialize(folder, options)
        for step in steps:
            if "open" in step:
                versions[step["open"]] = 1
                client.open(os.path.join(folder, step["open"]))
            elif "change" in step:
                name = step["change"]
                versions[name] += 1
                line, character, end_line, end_character = step["range"]
                client.notify("textDocument/didChange", {
                    "textDocument": {"uri": uri_of(os.path.join(folder, name)),
                                     "version": versions[name]},
                    "contentChanges": [{"range": {"start": position(line, character),
                                                  "end": position(end_line, end_character)},
                                        "text": step["text"]}]})
            elif "diagnostics" in step:
                uri = uri_of(os.path.join(folder, step["diagnostics"]))
                answers.append({"diagnostics": step["diagnostics"],
                                "published": client.last_diagnostics(uri)})
            else:
                params = {"textDocument": {"uri": uri_of(os.path.join(folder, step["file"]))}}
                if "at" in step:
                    params["position"] = position(*step["at"])
                reply = client.request(step["request"], params)
                answers.append({"request": step["request"], "file": step["file"],
                                "at": step.get("at"), "reply": reply.get("result",
                                                                         reply.get("error"))})
        client.request("shutdown")
        client.notify("exit")
        assert client.wait_exit() == 0, "the server did not end with 0 after shutdown and exit"
    finally:
        client.close()
    text = json.dumps(answers, indent=1, sort_keys=True) + "\n"
    return text.replace(uri_of(folder), "file://ROOT")


def build_pjass(tools, build):
    """pjass built from its source archive with flex, bison and make; its path."""
    import glob
    import subprocess
    import tarfile
    program = os.path.join(build, "pjass", "pjass")
    if not os.access(program, os.X_OK):
        archives = sorted(glob.glob(os.path.join(tools, "pjass-*.tar.gz")))
        assert archives, "no pjass source archive in " + tools
        os.makedirs(build, exist_ok=True)
        with tarfile.open(archives[0]) as archive:
            archive.extractall(build)
        with open(os.path.join(build, "make.log"), "wb") as log:
            subprocess.run(["make", "-C", os.path.join(build, "pjass")], stdout=log,
                           stderr=subprocess.STDOUT, check=True)
    return program


def main():
    program = os.path.abspath(sys.argv[1])
    golden = os.path.abspath(sys.argv[2])
    checker = {"pjass": "", "sdk": ""}
    if "--checker" in sys.argv:
        at = sys.argv.index("--checker")
        tools, build, sdk = (os.path.abspath(a) for a in sys.argv[at + 1:at + 4])
        checker = {"pjass": build_pjass(tools, build), "sdk": sdk}
    regenerate = "--regenerate" in sys.argv
    only = sys.argv[sys.argv.index("--regenerate") + 1:] if regenerate else []
    failed = []
    for case in sorted(os.listdir(golden)):
        folder = os.path.join(golden, case)
        if not os.path.isdir(folder) or (only and case not in only):
            continue
        actual = run_case(program, folder, checker)
        expected_path = os.path.join(folder, "expected.json")
        if regenerate:
            with open(expected_path, "w") as out:
                out.write(actual)
            print("regenerated", case)
            continue
        with open(expected_path) as source:
            expected = source.read()
        if actual != expected:
            failed.append(case)
            import difflib
            sys.stdout.writelines(difflib.unified_diff(
                expected.splitlines(True), actual.splitlines(True), case + "/expected.json",
                case + " (actual)"))
        else:
            print("ok", case)
    if failed:
        print("failed:", ", ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
