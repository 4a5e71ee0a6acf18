// What the client sends the server, from the extension's settings, and the manifest that ties
// the language, the grammar and the settings together.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const settings = require('../settings');

const kExtensionDir = path.resolve(__dirname, '..');
const manifest = JSON.parse(fs.readFileSync(path.join(kExtensionDir, 'package.json'), 'utf8'));

// A configuration as VS Code hands it: get(name) for the names under `quillforge.`.
function configOf(values) {
  return { get: (name) => values[name] };
}

test('initializationOptions carry the settings that are set, under the server\'s names', async (t) => {
  const cases = [
    ['nothing set', {}, {}],
    ['defaults as VS Code fills them', { lib: '', war3ver: '', debug: false, pjass: '', sdk: '' }, {}],
    [
      'every setting',
      { lib: 'lib', war3ver: '24', debug: true, pjass: '/usr/bin/pjass', sdk: 'sdk/1.26' },
      { lib: 'lib', war3ver: '24', debug: true, pjass: '/usr/bin/pjass', sdk: 'sdk/1.26' },
    ],
    ['war3ver none', { war3ver: 'none' }, { war3ver: 'none' }],
    ['blanks around a folder', { lib: '  my lib  ', sdk: ' ' }, { lib: 'my lib' }],
    ['debug only when true', { debug: 'yes' }, {}],
    ['a setting of the wrong kind is left out', { lib: 7, war3ver: 24 }, {}],
  ];
  for (const [name, values, expected] of cases) {
    await t.test(name, () => {
      assert.deepEqual(settings.initializationOptions(configOf(values)), expected);
    });
  }
});

test('the server is started as `PATH lsp`', async (t) => {
  const cases = [
    ['unset', {}, 'quillforge'],
    ['empty', { 'server.path': '  ' }, 'quillforge'],
    ['a full path', { 'server.path': '/opt/quillforge/bin/quillforge' }, '/opt/quillforge/bin/quillforge'],
  ];
  for (const [name, values, command] of cases) {
    await t.test(name, () => {
      assert.deepEqual(settings.serverCommand(configOf(values)), { command, args: ['lsp'] });
    });
  }
});

test('a change of a server setting restarts the server, other changes do not', () => {
  const changed = (...sections) => ({ affectsConfiguration: (s) => sections.includes(s) });
  assert.equal(settings.affectsServer(changed('quillforge.lib')), true);
  assert.equal(settings.affectsServer(changed('quillforge.server.path')), true);
  assert.equal(settings.affectsServer(changed('quillforge.trace.server')), false);
  assert.equal(settings.affectsServer(changed('editor.fontSize')), false);
});

test('every setting the client reads is declared in the manifest, with the type it is read as', () => {
  const declared = manifest.contributes.configuration.properties;
  const expectedTypes = {
    'server.path': 'string', lib: 'string', war3ver: 'string', debug: 'boolean', pjass: 'string', sdk: 'string',
  };
  for (const [name, type] of Object.entries(expectedTypes)) {
    const entry = declared[`${settings.kSection}.${name}`];
    assert.ok(entry, `${name} is not declared`);
    assert.equal(entry.type, type, name);
  }
  assert.deepEqual(declared['quillforge.war3ver'].enum, ['', '23', '24', 'none']);
});

test('the manifest ties the language, its grammar and its configuration together', () => {
  const [language] = manifest.contributes.languages;
  const [grammar] = manifest.contributes.grammars;
  assert.equal(language.id, 'krell');
  assert.ok(language.extensions.includes('.j'));
  assert.equal(grammar.language, 'krell');
  const grammarFile = JSON.parse(fs.readFileSync(path.join(kExtensionDir, grammar.path), 'utf8'));
  assert.equal(grammarFile.scopeName, grammar.scopeName);
  assert.ok(fs.existsSync(path.join(kExtensionDir, language.configuration)));
  assert.ok(fs.existsSync(path.join(kExtensionDir, manifest.main)));
  assert.ok(manifest.activationEvents.includes('onLanguage:krell'));
  for (const command of manifest.contributes.commands) {
    const source = fs.readFileSync(path.join(kExtensionDir, manifest.main), 'utf8');
    assert.ok(source.includes(`'${command.command}'`), `${command.command} is not registered`);
  }
});

test('the language configuration indents and outdents Krell and JASS blocks', async (t) => {
  const config = JSON.parse(
    fs.readFileSync(path.join(kExtensionDir, 'language-configuration.json'), 'utf8'),
  );
  const increase = new RegExp(config.indentationRules.increaseIndentPattern);
  const decrease = new RegExp(config.indentationRules.decreaseIndentPattern);
  const cases = [
    // line, indents the next line, outdents itself
    ['nothing foo(integer a) {', true, false],
    ['    if (a > b) {', true, false],
    ['} elseif (c) {', true, true],
    ['}', false, true],
    ['function f takes nothing returns nothing', true, false],
    ['function interface Cb takes integer a returns nothing', false, false],
    ['    if a > b then', true, false],
    ['    else', true, true],
    ['    endif', false, true],
    ['loop', true, false],
    ['endloop', false, true],
    ['globals', true, false],
    ['endglobals', false, true],
    ['library L requires M', true, false],
    ['struct S extends array', true, false],
    ['endstruct', false, true],
    ['    static method create takes nothing returns thistype', true, false],
    ['    call f("{")', false, false],
    ['// if (x) {', false, false],
    ['integer score = 0', false, false],
  ];
  for (const [line, indents, outdents] of cases) {
    await t.test(line, () => {
      assert.equal(increase.test(line), indents, 'indents the next line');
      assert.equal(decrease.test(line), outdents, 'outdents itself');
    });
  }
});

// extension.js with stand-ins for the editor's API and the client library, which exist only
// inside VS Code: what it starts, with which options, and when it starts again.
function loadExtension({ values, startFails = false }) {
  const Module = require('node:module');
  const record = { clients: [], errors: [], commands: {}, onConfigurationChange: null };
  class LanguageClient {
    constructor(id, name, serverOptions, clientOptions) {
      Object.assign(this, { id, name, serverOptions, clientOptions, running: false });
      record.clients.push(this);
    }
    async start() {
      if (startFails) throw new Error('spawn quillforge ENOENT');
      this.running = true;
    }
    async stop() {
      this.running = false;
    }
    isRunning() {
      return this.running;
    }
  }
  const fakes = {
    vscode: {
      workspace: {
        getConfiguration: (section) => {
          assert.equal(section, 'quillforge');
          return configOf(values);
        },
        createFileSystemWatcher: (glob) => ({ glob }),
        onDidChangeConfiguration: (listener) => {
          record.onConfigurationChange = listener;
          return { dispose() {} };
        },
      },
      commands: {
        registerCommand: (name, callback) => {
          record.commands[name] = callback;
          return { dispose() {} };
        },
      },
      window: { showErrorMessage: (message) => record.errors.push(message) },
    },
    'vscode-languageclient/node': { LanguageClient, TransportKind: { stdio: 0 } },
  };
  const originalLoad = Module._load;
  Module._load = function load(request, ...rest) {
    return Object.hasOwn(fakes, request) ? fakes[request] : originalLoad.call(this, request, ...rest);
  };
  try {
    delete require.cache[require.resolve('../extension')];
    return { extension: require('../extension'), record };
  } finally {
    Module._load = originalLoad;
  }
}

test('the extension starts `quillforge lsp` for Krell files with the settings as they are', async () => {
  const values = { 'server.path': '/opt/qf/quillforge', lib: 'lib', war3ver: '23' };
  const { extension, record } = loadExtension({ values });
  const context = { subscriptions: [] };
  await extension.activate(context);
  assert.equal(record.clients.length, 1);
  const [client] = record.clients;
  assert.ok(client.running);
  assert.deepEqual(client.serverOptions, { command: '/opt/qf/quillforge', args: ['lsp'], transport: 0 });
  assert.deepEqual(client.clientOptions.documentSelector, [{ scheme: 'file', language: 'krell' }]);
  assert.deepEqual(client.clientOptions.initializationOptions(), { lib: 'lib', war3ver: '23' });
  assert.equal(client.clientOptions.synchronize.fileEvents.glob, '**/.quillforge.json');
  assert.equal(context.subscriptions.length, 2);

  // A server setting changes: the running server stops and a new one starts with the new value.
  values.lib = 'other';
  await record.onConfigurationChange({ affectsConfiguration: (s) => s === 'quillforge.lib' });
  assert.equal(record.clients.length, 2);
  assert.ok(!client.running);
  assert.ok(record.clients[1].running);
  assert.deepEqual(record.clients[1].clientOptions.initializationOptions(), { lib: 'other', war3ver: '23' });

  // Another setting changes: nothing restarts.
  await record.onConfigurationChange({ affectsConfiguration: (s) => s === 'editor.fontSize' });
  assert.equal(record.clients.length, 2);

  await record.commands['quillforge.restartServer']();
  assert.equal(record.clients.length, 3);
  assert.ok(!record.clients[1].running);

  await extension.deactivate();
  assert.ok(!record.clients[2].running);
  assert.deepEqual(record.errors, []);
});

test('a server that does not start is named in an error message', async () => {
  const { extension, record } = loadExtension({ values: {}, startFails: true });
  await extension.activate({ subscriptions: [] });
  assert.equal(record.errors.length, 1);
  assert.match(record.errors[0], /"quillforge lsp".*ENOENT.*quillforge\.server\.path/);
  await extension.deactivate();
});
