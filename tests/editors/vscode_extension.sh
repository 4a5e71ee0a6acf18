#!/usr/bin/env bash
# The VS Code extension (editors/vscode): installed from its lock file with npm, packaged as a
# .vsix with vsce, the package's contents checked, and its tests run: the Krell grammar through
# vscode-textmate and vscode-oniguruma on the examples, the library, the golden inputs and the
# corpus, what the client hands the language server, and the server QUILLFORGE taking it.
#   vscode_extension.sh SOURCE_DIR WORK_DIR CORPUS_DIR QUILLFORGE
# WORK_DIR keeps node_modules between runs; npm ci runs again only when the lock file changed.
set -euo pipefail
root=$(realpath "$1")
source_dir="$root/editors/vscode"
mkdir -p "$2"
work=$(realpath "$2")
corpus=$(realpath "$3")
quillforge=$(realpath "$4")

for needed in node npm python3; do
  command -v "$needed" >/dev/null || { echo "FAIL $needed is missing (run scripts/bootstrap)"; exit 1; }
done

# A copy of the extension beside its own node_modules: the source tree stays as git has it.
stage="$work/extension"
mkdir -p "$stage"
find "$stage" -mindepth 1 -maxdepth 1 ! -name node_modules -exec rm -rf {} +
tar -C "$source_dir" --exclude=./node_modules --exclude='*.vsix' -cf - . | tar -C "$stage" -xf -

cd "$stage"
installed_lock="$work/installed-package-lock.json"
if ! cmp -s package-lock.json "$installed_lock" || [ ! -d node_modules ]; then
  # No install scripts and no optional packages: the packager's optional keyring module would
  # build native code or fetch a prebuilt binary, and packaging needs neither.
  npm ci --ignore-scripts --omit=optional --no-audit --no-fund --loglevel=error
  cp package-lock.json "$installed_lock"
fi

vsix="$work/quillforge-krell.vsix"
rm -f "$vsix"
node_modules/.bin/vsce package --allow-missing-repository --skip-license --out "$vsix"

# The package holds the extension and the client library it runs with, and nothing that only
# the tests or the packaging need.
python3 - "$vsix" <<'PY'
import json, sys, zipfile
names = set(zipfile.ZipFile(sys.argv[1]).namelist())
required = ["extension/package.json", "extension/extension.js", "extension/settings.js",
            "extension/language-configuration.json", "extension/syntaxes/krell.tmLanguage.json",
            "extension/node_modules/vscode-languageclient/package.json",
            "extension/node_modules/vscode-languageserver-protocol/package.json"]
missing = [n for n in required if n not in names]
unwanted = sorted(n for n in names
                  if n.startswith(("extension/test/", "extension/node_modules/vscode-textmate/",
                                   "extension/node_modules/vscode-oniguruma/",
                                   "extension/node_modules/@vscode/vsce/")))
manifest = zipfile.ZipFile(sys.argv[1]).read("extension.vsixmanifest").decode()
problems = []
if missing: problems.append("missing: " + ", ".join(missing))
if unwanted: problems.append("should not be packaged: " + ", ".join(unwanted[:5]))
if 'Id="quillforge-krell"' not in manifest: problems.append("the manifest names another extension")
if problems:
    print("FAIL vsix contents: " + "; ".join(problems)); sys.exit(1)
print(f"PASS vsix contents ({len(names)} files)")
PY

# The packaged client loads with what the package carries: everything it requires but the
# editor's own API, which a stand-in answers here.
unpacked="$work/unpacked"
rm -rf "$unpacked"
python3 -m zipfile -e "$vsix" "$unpacked"
node - "$unpacked/extension" <<'JS'
const Module = require('node:module');
const editorApi = new Proxy({}, { get: () => function standIn() { return {}; } });
const load = Module._load;
Module._load = function (request, ...rest) {
  return request === 'vscode' ? editorApi : load.call(this, request, ...rest);
};
const extension = require(`${process.argv[2]}/extension.js`);
const client = require(`${process.argv[2]}/node_modules/vscode-languageclient/node`);
if (typeof extension.activate !== 'function' || typeof extension.deactivate !== 'function' ||
    typeof client.LanguageClient !== 'function') {
  console.log('FAIL the packaged client does not load whole');
  process.exit(1);
}
console.log('PASS the packaged client loads');
JS

QF_SOURCE_DIR="$root" QF_CORPUS_DIR="$corpus" QF_QUILLFORGE="$quillforge" \
  node --test test/grammar.test.js test/client.test.js test/server.test.js
