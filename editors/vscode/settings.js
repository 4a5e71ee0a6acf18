// What the client hands the language server, made from the extension's settings. Kept apart
// from extension.js so that it runs without VS Code.
'use strict';

const kSection = 'quillforge';

// The command that starts the server: `quillforge lsp` over standard input and output.
function serverCommand(config) {
  const path = String(config.get('server.path') || '').trim();
  return { command: path || 'quillforge', args: ['lsp'] };
}

// The server's initializationOptions: the native tool's options under their names. A setting
// left empty is not sent, so the server's own default (or the workspace's .quillforge.json)
// applies; `debug` is sent only when it is on for the same reason.
function initializationOptions(config) {
  const options = {};
  for (const name of ['lib', 'war3ver', 'pjass', 'sdk']) {
    const value = config.get(name);
    if (typeof value === 'string' && value.trim() !== '') options[name] = value.trim();
  }
  if (config.get('debug') === true) options.debug = true;
  return options;
}

// Whether a change of configuration touches what the server was started with.
function affectsServer(event) {
  return ['server.path', 'lib', 'war3ver', 'debug', 'pjass', 'sdk'].some((name) =>
    event.affectsConfiguration(`${kSection}.${name}`),
  );
}

module.exports = { kSection, serverCommand, initializationOptions, affectsServer };
