#!/usr/bin/env bash
# Neovim, headless, with its built-in LSP client against `quillforge lsp`: tests/lsp/neovim/.
# Usage: neovim_test.sh QUILLFORGE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
command -v nvim >/dev/null || { echo "neovim test: nvim is missing (scripts/bootstrap installs it)"; exit 1; }
workspace=$(mktemp -d)
trap 'rm -rf "$workspace"' EXIT
cp -r "$here/neovim/." "$workspace/"
# No user configuration, no swap files, no shada; a hang ends at the timeout.
QF_PROGRAM="$program" QF_WORKSPACE="$workspace" \
  timeout 120 nvim --headless --clean -n -i NONE -c "luafile $workspace/client.lua" </dev/null
