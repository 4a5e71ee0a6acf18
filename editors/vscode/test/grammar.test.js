// The Krell grammar on the project's own Krell and JASS: the examples, the shipped library, the
// golden cases' inputs and the corpus. Every file must tokenize without a line stopping early,
// and the real scripts must end with no rule left open (a block comment or define block that
// swallows the rest of a file shows there). The table below pins the scope at chosen places.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadGrammar, tokenizeText, scopesAt } = require('./krell_grammar');

// The tests run from a staged copy of the extension, so the repository comes from outside.
const kRepository = process.env.QF_SOURCE_DIR || path.resolve(__dirname, '..', '..', '..');
const kCorpus = process.env.QF_CORPUS_DIR || path.resolve(kRepository, '..', 'shared', 'corpus');
const kLatestSdk = path.join(kCorpus, 'jass', 'sdk', '2.0.2');

// A file's name in a test's name: from the repository or the corpus.
function shownName(file) {
  const inCorpus = path.relative(kCorpus, file);
  return inCorpus.startsWith('..') ? path.relative(kRepository, file) : `corpus/${inCorpus}`;
}

function filesUnder(dir, pattern) {
  if (!fs.existsSync(dir)) return [];
  return fs
    .readdirSync(dir, { recursive: true })
    .map((name) => path.join(dir, name))
    .filter((file) => pattern.test(file) && fs.statSync(file).isFile())
    .sort();
}

// Real scripts: well formed, so every rule they open closes again.
const kScriptGroups = {
  examples: filesUnder(path.join(kRepository, 'examples'), /\.j$/),
  library: filesUnder(path.join(kRepository, 'package', 'lib'), /\.j$/),
  diagnostics: filesUnder(path.join(kRepository, 'tests', 'golden', 'diagnostics'), /\.j$/),
  vjass: filesUnder(path.join(kCorpus, 'vjass'), /\.j$/),
  sdk: filesUnder(kLatestSdk, /(common|Blizzard)\.j$/),
};
const kScripts = Object.values(kScriptGroups).flat();
// Golden inputs hold broken scripts on purpose (strings and regions left open), so only the
// tokenizer's own limits are checked there.
const kGoldenInputs = filesUnder(path.join(kRepository, 'tests', 'golden'), /\.in$/);

const grammarLoaded = loadGrammar();
const tokenized = new Map();

async function tokenizeFile(file) {
  if (!tokenized.has(file)) {
    // latin1: scripts are bytes; the grammar must cope with any of them.
    tokenized.set(file, tokenizeText(await grammarLoaded, fs.readFileSync(file, 'latin1')));
  }
  return tokenized.get(file);
}

test('the files to tokenize are there', () => {
  for (const [group, files] of Object.entries(kScriptGroups)) {
    assert.ok(files.length > 0, `no ${group} scripts found`);
  }
  assert.equal(kScriptGroups.sdk.length, 2, 'common.j and Blizzard.j');
  assert.ok(kGoldenInputs.length > 0, 'no golden inputs found');
});

test('real scripts tokenize whole and close every rule they open', async (t) => {
  for (const file of kScripts) {
    await t.test(shownName(file), async () => {
      const result = await tokenizeFile(file);
      assert.deepEqual(result.stoppedEarly, [], 'lines that stopped early');
      assert.ok(result.endsAtTop, `rules left open at the end: ${result.openScopes}`);
    });
  }
});

test('golden inputs tokenize whole', async (t) => {
  for (const file of kGoldenInputs) {
    await t.test(shownName(file), async () => {
      assert.deepEqual((await tokenizeFile(file)).stoppedEarly, [], 'lines that stopped early');
    });
  }
});

// Each case: the file (from the repository, or corpus/...), the first line holding `line`, and
// in it the text `at` (its `nth` occurrence, 0 by default). Every character of `at` must carry
// `scope`, and none of them `without`.
const kScopeCases = [
  // The Krell example map.
  ['examples/demo-krell/war3map.j', 'define WAVE_COUNT', 'define', 'keyword.control.directive.define.krell'],
  ['examples/demo-krell/war3map.j', 'define WAVE_COUNT', 'WAVE_COUNT', 'entity.name.function.preprocessor.krell'],
  ['examples/demo-krell/war3map.j', 'define WAVE_COUNT', '5', 'constant.numeric.integer.krell'],
  ['examples/demo-krell/war3map.j', 'define GREETING', '"Welcome to the Krell demo"', 'string.quoted.double.krell'],
  ['examples/demo-krell/war3map.j', '// Loose globals', 'Loose globals', 'comment.line.double-slash.krell'],
  ['examples/demo-krell/war3map.j', 'real goldRate', '1.50', 'constant.numeric.real.krell'],
  ['examples/demo-krell/war3map.j', 'struct Tally', 'struct', 'storage.type.struct.krell'],
  ['examples/demo-krell/war3map.j', 'struct Tally', 'Tally', 'entity.name.type.krell'],
  ['examples/demo-krell/war3map.j', 'struct Tally', '{', 'punctuation.section.block.begin.krell'],
  ['examples/demo-krell/war3map.j', 'nothing add(', 'add', 'entity.name.function.krell'],
  ['examples/demo-krell/war3map.j', 'nothing add(', 'amount', 'variable.parameter.krell'],
  ['examples/demo-krell/war3map.j', 'nothing add(', 'integer', 'storage.type.primitive.krell'],
  ['examples/demo-krell/war3map.j', 'nothing add(', ')', 'punctuation.section.parens.end.krell'],
  ['examples/demo-krell/war3map.j', 'this.count += amount', 'this', 'variable.language.krell'],
  ['examples/demo-krell/war3map.j', 'this.count += amount', '+=', 'keyword.operator.assignment.compound.krell'],
  ['examples/demo-krell/war3map.j', 'integer Clamp(', 'integer', 'storage.type.krell'],
  ['examples/demo-krell/war3map.j', 'integer Clamp(', 'Clamp', 'entity.name.function.krell'],
  ['examples/demo-krell/war3map.j', 'integer Clamp(', 'Clamp', 'meta.function.definition.krell'],
  ['examples/demo-krell/war3map.j', 'integer Clamp(', 'integer', 'storage.type.primitive.krell', 1],
  ['examples/demo-krell/war3map.j', '} elseif (value > high)', 'elseif', 'keyword.control.krell'],
  ['examples/demo-krell/war3map.j', '} elseif (value > high)', 'elseif', null, 0, 'entity.name.function.krell'],
  ['examples/demo-krell/war3map.j', '} elseif (value > high)', '}', 'punctuation.section.block.end.krell'],
  ['examples/demo-krell/war3map.j', 'if (wave == WAVE_COUNT)', 'if', 'keyword.control.krell'],
  ['examples/demo-krell/war3map.j', 'if (wave == WAVE_COUNT)', '==', 'keyword.operator.comparison.krell'],
  ['examples/demo-krell/war3map.j', 'if (wave == WAVE_COUNT)', 'WAVE_COUNT', 'variable.other.constant.krell'],
  ['examples/demo-krell/war3map.j', 'return value', 'return value', null, 0, 'meta.function.definition.krell'],
  ['examples/demo-krell/war3map.j', 'whilenot (from <= 0)', 'whilenot', 'keyword.control.krell'],
  ['examples/demo-krell/war3map.j', 'from--', '--', 'keyword.operator.increment.krell'],
  ['examples/demo-krell/war3map.j', '    DisplayTextToPlayer(GetLocalPlayer(), 0, 0, text)', 'DisplayTextToPlayer', 'entity.name.function.krell'],
  ['examples/demo-krell/war3map.j', '    DisplayTextToPlayer(GetLocalPlayer(), 0, 0, text)', 'GetLocalPlayer', 'meta.function-call.krell'],
  ['examples/demo-krell/war3map.j', 'Tally waves = Tally.create()', 'create', 'entity.name.function.krell'],
  ['examples/demo-krell/war3map.j', 'Tally waves = Tally.create()', 'waves', null, 0, 'entity.name.function.krell'],
  ['examples/demo-krell/war3map.j', '} whilenot (wave >= WAVE_COUNT || score > 100)', '||', 'keyword.operator.logical.krell'],
  ['examples/demo-krell/war3map.j', '//! inject main', '//!', 'punctuation.definition.directive.krell'],
  ['examples/demo-krell/war3map.j', '//! inject main', 'inject', 'keyword.control.directive.inject.krell'],
  ['examples/demo-krell/war3map.j', '//! inject main', 'main', 'entity.name.function.krell'],
  ['examples/demo-krell/war3map.j', '//! endinject', 'endinject', 'keyword.control.directive.krell'],
  ['examples/demo-krell/war3map.j', 'function config takes', 'function', 'storage.type.function.krell'],
  ['examples/demo-krell/war3map.j', 'function config takes', 'config', 'entity.name.function.krell'],
  ['examples/demo-krell/war3map.j', 'function config takes', 'takes', 'keyword.other.krell'],
  ['examples/demo-krell/war3map.j', 'function config takes', 'nothing', 'storage.type.primitive.krell'],
  ['examples/demo-krell/war3map.j', 'function config takes', 'returns', 'keyword.other.krell'],
  ['examples/demo-krell/war3map.j', 'call SetMapName(', 'call', 'keyword.other.krell'],
  ['examples/demo-krell/war3map.j', 'endfunction', 'endfunction', 'keyword.other.end.krell'],
  // The library the package ships.
  ['package/lib/krell/base.j', '#guard KRELL_BASE', '#', 'punctuation.definition.directive.krell'],
  ['package/lib/krell/base.j', '#guard KRELL_BASE', 'guard', 'keyword.control.directive.guard.krell'],
  ['package/lib/krell/base.j', '#guard KRELL_BASE', 'KRELL_BASE', 'entity.name.other.guard.krell'],
  ['package/lib/krell/base.j', 'define KR_TICKS(seconds)', 'seconds', 'variable.parameter.krell'],
  ['package/lib/krell/base.j', 'define KR_TICKS(seconds)', 'R2I', 'entity.name.function.krell'],
  ['package/lib/krell/base.j', 'define KR_TICK =', '// a timer period', 'comment.line.double-slash.krell'],
  ['package/lib/krell/base.j', '    KR_GOLD = ', 'KR_GOLD', 'entity.name.function.preprocessor.krell'],
  ['package/lib/krell/base.j', '    KR_GOLD = ', 'KR_GOLD', 'meta.preprocessor.define.block.krell'],
  ['package/lib/krell/base.j', '    KR_GOLD = ', '"|cffffcc00"', 'string.quoted.double.krell'],
  ['package/lib/krell/base.j', 'enddefine', 'enddefine', 'keyword.control.directive.define.krell'],
  ['package/lib/krell/math.j', 'include "krell/base.j"', 'include', 'keyword.control.directive.include.krell'],
  ['package/lib/krell/math.j', 'include "krell/base.j"', '"krell/base.j"', 'string.quoted.double.include.krell'],
  ['package/lib/krell/counter.j', 'define KR_COUNTER_LIMIT', 'a JASS array holds', 'comment.line.double-slash.krell'],
  ['package/lib/krell/counter.j', 'define KR_COUNTER_LIMIT', 'array', null, 0, 'keyword.other.krell'],
  ['package/lib/krell/counter.j', 'integer array kr_counter_value', 'array', 'keyword.other.krell'],
  ['package/lib/krell/counter.j', 'globals', 'globals', 'storage.type.krell'],
  ['package/lib/krell/text.j', '//! textmacro KR_COLORED', 'textmacro', 'keyword.control.directive.textmacro.krell'],
  ['package/lib/krell/text.j', '//! textmacro KR_COLORED', 'KR_COLORED', 'entity.name.function.macro.krell'],
  ['package/lib/krell/text.j', '//! textmacro KR_COLORED', 'CODE', 'variable.parameter.textmacro.krell'],
  ['package/lib/krell/text.j', 'string Kr$NAME$(string text)', 'Kr$NAME$', 'entity.name.function.krell'],
  ['package/lib/krell/text.j', 'string Kr$NAME$(string text)', '$NAME$', 'variable.parameter.textmacro.krell'],
  ['package/lib/krell/text.j', 'return $CODE$ + text', '$CODE$', 'variable.parameter.textmacro.krell'],
  ['package/lib/krell/text.j', '//! runtextmacro KR_COLORED("Gold"', 'runtextmacro', 'keyword.control.directive.runtextmacro.krell'],
  ['package/lib/krell/text.j', '//! runtextmacro KR_COLORED("Gold"', 'KR_COLORED', 'entity.name.function.macro.krell'],
  ['package/lib/krell/text.j', '//! runtextmacro KR_COLORED("Gold"', '"Gold"', 'string.quoted.double.krell'],
  // Forms the golden cases show.
  ['tests/golden/preprocess/scanner_literals.in', "a = 'A000'", "'A000'", 'constant.numeric.rawcode.krell'],
  ['tests/golden/preprocess/scanner_literals.in', "if i=='nrdr'then", 'then', 'keyword.control.krell'],
  ['tests/golden/parse/function_bodies.in', 'local integer c = $FF', '$FF', 'constant.numeric.hex.krell'],
  ['tests/golden/parse/function_bodies.in', 'local integer h = 0xFF', '0xFF', 'constant.numeric.hex.krell'],
  ['tests/golden/parse/text_macros.in', 'call $F$($ARGS$)', '$F$', 'entity.name.function.krell'],
  ['tests/golden/parse/text_macros.in', 'call $F$($ARGS$)', '$ARGS$', 'variable.parameter.textmacro.krell'],
  ['tests/golden/preprocess/scanner_comments.in', '/* one /* two */ still */', 'still', 'comment.block.krell'],
  ['tests/golden/preprocess/scanner_comments.in', '/* one /* two */ still */', ' b', null, 0, 'comment.block.krell'],
  ['tests/golden/preprocess/scanner_comments.in', '/* x // */', '*/', 'comment.block.krell'],
  ['tests/golden/preprocess/scanner_comments.in', '*/ b', 'b', null, 0, 'comment.block.krell'],
  ['tests/golden/preprocess/debug_lines.in', 'debug call X()', 'debug', 'keyword.other.krell'],
  ['tests/golden/expand/format_blocks.in', 'set x = !@@s"v=%d', '!@@s', 'keyword.control.format.krell'],
  ['tests/golden/expand/format_blocks.in', 'set x = !@@s"v=%d', '!@@e', 'keyword.control.format.krell'],
  ['tests/golden/expand/format_blocks.in', 'set x = !@@s"v=%d', '\\%', 'constant.character.escape.krell'],
  ['tests/golden/expand/worked_example.in', 'define S(x) = `x is here`', '`x is here`', 'string.quoted.other.backtick.krell'],
  ['tests/golden/expand/conditionals.in', '#if MODE == 1', 'if', 'keyword.control.directive.conditional.krell'],
  ['tests/golden/expand/conditionals.in', '#if MODE == 1', 'MODE', 'meta.preprocessor.conditional.krell'],
  ['tests/golden/expand/conditionals.in', '#if DEBUG', 'DEBUG', 'support.constant.predefined.krell'],
  ['tests/golden/expand/conditionals.in', '#if WAR3VER == WAR3VER_24', 'WAR3VER_24', 'support.constant.predefined.krell'],
  ['tests/golden/expand/conditionals.in', '#endif', 'endif', 'keyword.control.directive.conditional.krell'],
  ['tests/golden/expand/conditionals.in', '#error "never"', 'error', 'keyword.control.directive.error.krell'],
  ['tests/golden/expand/conditionals.in', '#error "never"', '"never"', 'string.quoted.double.krell'],
  ['tests/golden/defines/define_lines.in', 'define <A.B> = 1', '<A.B>', 'entity.name.function.preprocessor.krell'],
  ['tests/golden/defines/define_lines.in', 'define private <E+F>', 'private', 'storage.modifier.krell'],
  ['tests/golden/defines/define_lines.in', 'undefX', 'undefX', null, 0, 'keyword.control.directive.undef.krell'],
  ['tests/golden/defines/setdef_undef.in', 'setdef X = 2', 'setdef', 'keyword.control.directive.define.krell'],
  ['tests/golden/defines/setdef_undef.in', 'setdef X = 2', 'X', 'entity.name.function.preprocessor.krell'],
  ['tests/golden/defines/enums.in', 'enum(color) GREEN, BLUE', 'color', 'entity.name.type.enum.krell'],
  ['tests/golden/defines/enums.in', 'enum(color) GREEN, BLUE', 'BLUE', 'variable.other.enummember.krell'],
  ['tests/golden/defines/enums.in', '    K0, K1', 'K1', 'meta.enum.block.krell'],
  ['tests/golden/defines/scopes.in', 'library B requires A {', 'B', 'entity.name.namespace.krell'],
  ['tests/golden/defines/scopes.in', 'library B requires A {', 'requires', 'keyword.other.krell'],
  ['tests/golden/defines/scopes.in', 'library_once D', 'D', 'entity.name.namespace.krell'],
  ['tests/golden/parse/injection.in', '//! zinc', 'zinc', 'keyword.control.directive.region.krell'],
  ['tests/golden/parse/injection.in', 'library X { }', 'library', 'meta.embedded.block.region.krell'],
  ['tests/golden/parse/injection.in', '//! external ObjectMerger', '"Name"', 'string.quoted.double.krell'],
  ['tests/golden/parse/declarations.in', 'constant native integer GetX(unit u)', 'GetX', 'entity.name.function.krell'],
  ['tests/golden/parse/declarations.in', 'constant native integer GetX(unit u)', 'constant', 'storage.modifier.krell'],
  ['tests/golden/parse/declarations.in', 'constant native integer GetX(unit u)', 'unit', 'storage.type.handle.krell'],
  ['tests/golden/parse/declarations.in', 'function interface Cb takes', 'Cb', 'entity.name.type.interface.krell'],
  ['tests/golden/parse/declarations.in', 'function f takes integer a returns boolean', 'a', 'variable.parameter.krell', 1],
  ['tests/golden/parse/declarations.in', 'function f takes integer a returns boolean', 'boolean', null, 0, 'variable.parameter.krell'],
  ['tests/golden/parse/declarations.in', 'nothing foo(integer a, real b) {', 'b', 'variable.parameter.krell'],
  ['tests/golden/parse/declarations.in', 'nothing foo(integer a, real b) {', 'real', 'storage.type.primitive.krell'],
  ['tests/golden/parse/declarations.in', 'method operator [] takes', '[]', 'entity.name.function.operator.krell'],
  ['tests/golden/parse/declarations.in', 'nothing operator []= (integer i, real v)', '[]=', 'entity.name.function.operator.krell'],
  // vJass libraries and the game's own scripts.
  ['corpus/vjass/escaco95_Struct2Timeline.j', 'static method operator Count takes', 'Count', 'entity.name.function.operator.krell'],
  ['corpus/vjass/escaco95_Struct2Timeline.j', 'static if thistype.OnStart.exists then', 'if', 'keyword.control.krell'],
  ['corpus/vjass/escaco95_Struct2Timeline.j', 'static if thistype.OnStart.exists then', 'thistype', 'variable.language.krell'],
  ['corpus/jass/sdk/2.0.2/common.j', 'type agent', 'agent', 'entity.name.type.krell'],
  ['corpus/jass/sdk/2.0.2/common.j', 'constant native ConvertRace', 'ConvertRace', 'entity.name.function.krell'],
];

function resolveCaseFile(file) {
  return file.startsWith('corpus/')
    ? path.join(kCorpus, file.slice('corpus/'.length))
    : path.join(kRepository, file);
}

test('scopes at chosen places', async (t) => {
  for (const [file, lineText, at, scope, nth = 0, without] of kScopeCases) {
    const name = `${file}: ${at} in "${lineText.trim()}" ${scope ? 'is ' + scope : 'is no ' + without}`;
    await t.test(name, async () => {
      const result = await tokenizeFile(resolveCaseFile(file));
      const line = result.lines.find((l) => l.text.includes(lineText));
      assert.ok(line, `no line holds ${JSON.stringify(lineText)}`);
      let column = -1;
      for (let k = 0; k <= nth; ++k) column = line.text.indexOf(at, column + 1);
      assert.ok(column >= 0, `the line holds no ${JSON.stringify(at)} (occurrence ${nth})`);
      for (let c = column; c < column + at.length; ++c) {
        const scopes = scopesAt(line, c);
        if (scope) assert.ok(scopes.includes(scope), `column ${c}: ${scopes.join(' ')}`);
        if (without) assert.ok(!scopes.includes(without), `column ${c}: ${scopes.join(' ')}`);
      }
    });
  }
});
