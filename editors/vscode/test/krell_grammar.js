// Loads the Krell grammar into vscode-textmate with the Oniguruma engine VS Code uses, and
// tokenizes texts line by line as the editor does.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const vsctm = require('vscode-textmate');
const oniguruma = require('vscode-oniguruma');

const kExtensionDir = path.resolve(__dirname, '..');
const kGrammarPath = path.join(kExtensionDir, 'syntaxes', 'krell.tmLanguage.json');
// Far above what a line needs; a line that takes longer has a pattern that backtracks badly.
const kLineTimeLimitMs = 500;

async function loadGrammar() {
  const wasm = fs.readFileSync(require.resolve('vscode-oniguruma/release/onig.wasm'));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
  const registry = new vsctm.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (text) => new oniguruma.OnigString(text),
    }),
    loadGrammar: async (scopeName) => {
      if (scopeName !== 'source.krell') return null;
      return vsctm.parseRawGrammar(fs.readFileSync(kGrammarPath, 'utf8'), kGrammarPath);
    },
  });
  return registry.loadGrammar('source.krell');
}

// Tokenizes TEXT; gives each line with its tokens, the lines that stopped early, and whether
// the last line ends with no rule left open (a block comment, a define block, a string...).
function tokenizeText(grammar, text) {
  const lines = text.split(/\r\n|\r|\n/);
  let state = vsctm.INITIAL;
  const result = { lines: [], stoppedEarly: [], endsAtTop: false };
  lines.forEach((line, index) => {
    const tokenized = grammar.tokenizeLine(line, state, kLineTimeLimitMs);
    if (tokenized.stoppedEarly) result.stoppedEarly.push(index + 1);
    result.lines.push({ text: line, tokens: tokenized.tokens });
    state = tokenized.ruleStack;
  });
  result.endsAtTop = state.parent === null;
  result.openScopes = state.parent === null ? [] : state.toString();
  return result;
}

// The scopes of the token that covers COLUMN of LINE.
function scopesAt(line, column) {
  const token = line.tokens.find((t) => t.startIndex <= column && column < t.endIndex);
  return token ? token.scopes : [];
}

module.exports = { loadGrammar, tokenizeText, scopesAt, kExtensionDir };
