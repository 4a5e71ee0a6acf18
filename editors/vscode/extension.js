// The client: starts `quillforge lsp` for Krell documents and restarts it when its settings
// change. Everything the user sees (diagnostics, definitions, hover, symbols, completion) comes
// from the server.
'use strict';

const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');
const settings = require('./settings');

let client;

function makeClient() {
  const config = () => vscode.workspace.getConfiguration(settings.kSection);
  const { command, args } = settings.serverCommand(config());
  const serverOptions = { command, args, transport: TransportKind.stdio };
  const clientOptions = {
    documentSelector: [{ scheme: 'file', language: 'krell' }],
    // Read again on every start, so a restart picks up the settings as they are now.
    initializationOptions: () => settings.initializationOptions(config()),
    synchronize: {
      fileEvents: vscode.workspace.createFileSystemWatcher('**/.quillforge.json'),
    },
  };
  return new LanguageClient('quillforge', 'Quillforge Krell', serverOptions, clientOptions);
}

async function start() {
  client = makeClient();
  try {
    await client.start();
  } catch (error) {
    const path = settings.serverCommand(vscode.workspace.getConfiguration(settings.kSection));
    vscode.window.showErrorMessage(
      `Quillforge: could not start "${path.command} lsp" (${error.message}). ` +
        'Set quillforge.server.path to the native tool.',
    );
  }
}

async function stop() {
  if (!client) return;
  const running = client;
  client = undefined;
  if (running.isRunning()) await running.stop();
}

async function activate(context) {
  context.subscriptions.push(
    vscode.workspace.onDidChangeConfiguration(async (event) => {
      if (!settings.affectsServer(event)) return;
      await stop();
      await start();
    }),
    vscode.commands.registerCommand('quillforge.restartServer', async () => {
      await stop();
      await start();
    }),
  );
  await start();
}

function deactivate() {
  return stop();
}

module.exports = { activate, deactivate };
