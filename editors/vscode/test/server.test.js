// The client's settings reach the real server: `quillforge lsp` (QF_QUILLFORGE) started as the
// extension starts it, spoken to through vscode-jsonrpc, the wire library of the client. The
// workspace's library folder is one only the `lib` setting names, and the script raises an
// error when `war3ver` arrived as 24 and another when `debug` arrived, so the diagnostics show
// whether the server took each setting.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const rpc = require('vscode-jsonrpc/node');
const settings = require('../settings');

const kQuillforge = process.env.QF_QUILLFORGE;
const kScript = [
  'include "values.j"',
  '#if WAR3VER == WAR3VER_24',
  '#error "built for 24"',
  '#endif',
  '#if DEBUG',
  '#error "built with debug"',
  '#endif',
  'integer score = START_SCORE',
  '',
].join('\n');

// Starts the server in WORKSPACE with VALUES as the extension's settings; opens the script and
// gives the first diagnostics published for it, and the server's log lines.
async function diagnosticsWith(workspace, values) {
  const { command, args } = settings.serverCommand({ get: (name) => values[name] });
  const server = childProcess.spawn(command, args, { cwd: workspace, stdio: ['pipe', 'pipe', 'inherit'] });
  const connection = rpc.createMessageConnection(
    new rpc.StreamMessageReader(server.stdout),
    new rpc.StreamMessageWriter(server.stdin),
  );
  const logs = [];
  connection.onNotification('window/logMessage', (params) => logs.push(params.message));
  const scriptUri = pathToFileURL(path.join(workspace, 'war3map.j')).href;
  const published = new Promise((resolve) => {
    connection.onNotification('textDocument/publishDiagnostics', (params) => {
      if (params.uri === scriptUri) resolve(params.diagnostics);
    });
  });
  connection.listen();
  try {
    const initialized = await connection.sendRequest('initialize', {
      processId: process.pid,
      rootUri: pathToFileURL(workspace).href,
      capabilities: {},
      initializationOptions: settings.initializationOptions({ get: (name) => values[name] }),
    });
    assert.ok(initialized.capabilities.textDocumentSync, 'the server announces its document sync');
    await connection.sendNotification('initialized', {});
    await connection.sendNotification('textDocument/didOpen', {
      textDocument: { uri: scriptUri, languageId: 'krell', version: 1, text: kScript },
    });
    const diagnostics = await published;
    await connection.sendRequest('shutdown');
    await connection.sendNotification('exit');
    return { diagnostics, logs };
  } finally {
    connection.dispose();
    if (server.exitCode === null) server.kill();
  }
}

test('the server takes the settings the client sends', { skip: !kQuillforge && 'QF_QUILLFORGE is not set' }, async (t) => {
  const workspace = fs.mkdtempSync(path.join(os.tmpdir(), 'qf-vscode-'));
  t.after(() => fs.rmSync(workspace, { recursive: true, force: true }));
  fs.mkdirSync(path.join(workspace, 'maplib'));
  fs.writeFileSync(path.join(workspace, 'maplib', 'values.j'), 'define START_SCORE = 10\n');
  fs.writeFileSync(path.join(workspace, 'war3map.j'), kScript);
  const base = { 'server.path': kQuillforge, lib: 'maplib' };

  await t.test('lib and war3ver 24: the error the script raises for 24', async () => {
    const { diagnostics, logs } = await diagnosticsWith(workspace, { ...base, war3ver: '24' });
    assert.equal(diagnostics.length, 1, JSON.stringify(diagnostics));
    assert.match(diagnostics[0].message, /^\[18\] /, "the #error line's error");
    assert.equal(diagnostics[0].range.start.line, 2);
    assert.deepEqual(logs.filter((line) => /setting/i.test(line)), []);
  });
  await t.test('lib, war3ver 23 and debug: the error the script raises for debug', async () => {
    const { diagnostics } = await diagnosticsWith(workspace, { ...base, war3ver: '23', debug: true });
    assert.equal(diagnostics.length, 1, JSON.stringify(diagnostics));
    assert.match(diagnostics[0].message, /^\[18\] /, "the #error line's error");
    assert.equal(diagnostics[0].range.start.line, 5);
  });
  await t.test('lib and war3ver 23: no error', async () => {
    const { diagnostics } = await diagnosticsWith(workspace, { ...base, war3ver: '23' });
    assert.deepEqual(diagnostics, []);
  });
  await t.test('no lib: the include is not found', async () => {
    const { diagnostics } = await diagnosticsWith(workspace, { 'server.path': kQuillforge, war3ver: '23' });
    assert.equal(diagnostics.length, 1, JSON.stringify(diagnostics));
    assert.equal(diagnostics[0].range.start.line, 0);
    assert.match(diagnostics[0].message, /^\[02\] /, "the include line's error");
  });
});
