// The marks as the server aligns the typing: node --test tests/web
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { articleCells, cellAt } from '../../server/web/typing.js';
import { Alignment, cellMark, markRuns, shortestEdits, typedReach, pairAcrossRuns, ANCHOR_RUN } from '../../server/web/align.js';

// The cells' marks: '-' untyped, '+' before a mark where extra keys were typed before the cell.
const shownAll = (alignment, cells) =>
  cells.map((c) => (alignment.extra[c.at] ? '+' : '') + (cellMark(alignment.marks, c) || '-')).join(' ');

// Typing and deleting, step by step; only the cells a step reports are re-marked, the rest keep
// what they showed, and that is what marking all of them from scratch shows.
test('marks after each step of typing and deleting', () => {
  const article = '春𠀀风\r\n😀x';
  const { cells, counted } = articleCells(article);
  const steps = [
    ['春', 'ok - - - -'],
    ['春\uD840', 'ok - - - -'],         // half a pair typed: not marked yet
    ['春𠀀', 'ok ok - - -'],
    ['春𠀁', 'ok bad - - -'],          // another character outside the BMP
    ['春𠀀风😀', 'ok ok ok ok -'],
    ['春𠀀风😀y', 'ok ok ok ok bad'],
    ['春𠀀风', 'ok ok ok - -'],        // deleted: the marks go
    ['', '- - - - -'],
    ['x春', '+ok - - - -'],            // one extra key: one mark, the rest right
    ['春风', 'ok miss ok - -'],        // one skipped: one left out
    ['春𠀀𠀀风', 'ok ok +ok - -'],
    ['春𠀀x风😀x', 'ok ok +ok ok ok'],
    ['春𠀀y😀', 'ok ok bad ok -'],      // a slip: one wrong
  ];
  const alignment = new Alignment(counted);
  let shown = cells.map(() => '-');
  for (const [typed, expected] of steps) {
    const [from, to] = alignment.update(typed);
    const all = shownAll(alignment, cells).split(' ');
    shown = shown.map((old, i) => (i >= cellAt(cells, from) && i < cellAt(cells, to) + 1 ? all[i] : old));
    assert.equal(shown.join(' '), expected, `after typing ${JSON.stringify(typed)}`);
    const fresh = new Alignment(counted);
    fresh.update(typed);
    assert.equal(shownAll(fresh, cells), expected, `${JSON.stringify(typed)} typed at once`);
  }
});

// A shown line is drawn as runs of one class; each cell with extra keys before it keeps a run of
// its own, so its bar stays at that cell.
test('a line as runs of one class', () => {
  const cases = [
    [[], 0, 0, []],
    [['', '', ''], 0, 3, [[0, 3, '']]],
    [['ok', 'ok', 'bad', 'ok at', '', ''], 0, 6, [[0, 2, 'ok'], [2, 3, 'bad'], [3, 4, 'ok at'], [4, 6, '']]],
    [['ok', 'ok', 'ok', 'ok'], 1, 3, [[1, 3, 'ok']]],                         // only the line's own cells
    [['ok extra', 'ok extra', 'ok', 'miss', 'miss'], 0, 5, [[0, 1, 'ok extra'], [1, 2, 'ok extra'], [2, 3, 'ok'], [3, 5, 'miss']]],
  ];
  for (const [classes, first, end, expected] of cases)
    assert.deepEqual(markRuns(classes, first, end), expected, JSON.stringify([classes, first, end]));
});

test('the counts of slips, skips and extra keys, as the server counts them', () => {
  const article = '春眠不觉晓，处处闻啼鸟。夜来风雨声，花落知多少。';
  const cases = [
    ['春眠不觉晓', { ok: 5, wrong: 0, missing: 0, extra: 0 }, 5],
    ['春眠觉晓，处处', { ok: 7, wrong: 0, missing: 1, extra: 0 }, 8],
    ['春眠不不觉晓', { ok: 5, wrong: 0, missing: 0, extra: 1 }, 5],
    ['春眠X觉晓', { ok: 4, wrong: 1, missing: 0, extra: 0 }, 5],
    ['春眠不觉晓X', { ok: 5, wrong: 1, missing: 0, extra: 0 }, 6],   // the last key in place of the next
    ['XYZ', { ok: 0, wrong: 3, missing: 0, extra: 0 }, 3],
    [article + '多余', { ok: 24, wrong: 0, missing: 0, extra: 2 }, 24], // past the end: added
    ['', { ok: 0, wrong: 0, missing: 0, extra: 0 }, 0],
  ];
  for (const [typed, counts, end] of cases) {
    const alignment = new Alignment(article);
    alignment.update(typed);
    assert.deepEqual(alignment.counts(), counts, typed);
    assert.equal(alignment.end, end, `${typed}: the article reached`);
  }
});

test('the reach: where the longest common subsequence first peaks, plus the typing after it', () => {
  const cases = [
    ['abc', 'abcdef', 3],
    ['abd', 'abcdef', 4],   // c left out
    ['abx', 'abcdef', 3],   // x in place of c
    ['abxy', 'abcdef', 4],
    ['xyz', 'abcdef', 3],
    ['abcdefgh', 'abcdef', 6],
    ['', 'abc', 0],
  ];
  for (const [typed, article, reach] of cases) assert.equal(typedReach(typed, 0, article, 0, article.length), reach, `${typed} / ${article}`);
});

test('the edit script is a shortest one, and none past the bound', () => {
  assert.deepEqual(shortestEdits('abd', 0, 'abcd', 0, 4), ['M', 'M', 'D', 'M']);
  assert.deepEqual(shortestEdits('abxcd', 0, 'abcd', 0, 4), ['M', 'M', 'A', 'M', 'M']);
  assert.deepEqual(shortestEdits('', 0, 'ab', 0, 2), ['D', 'D']);
  assert.equal(shortestEdits('xxxx', 0, 'abcd', 0, 4, 3), null);
});

test('a key costs the typing since the last anchor, not the whole text', () => {
  const article = '春眠不觉晓，处处闻啼鸟。夜来风雨声，花落知多少。'.repeat(400);
  const alignment = new Alignment(article);
  let typed = '';
  let widest = 0;
  for (let i = 0; i < 3000; ++i) {
    typed += i % 97 === 50 ? '错' : article[typed.length];
    const [from, to] = alignment.update(typed);
    widest = Math.max(widest, to - from);
  }
  assert.ok(widest <= 2 * ANCHOR_RUN + 2, `at most ${widest} units re-marked by one key`);
  assert.deepEqual(alignment.counts(), { ok: 2969, wrong: 31, missing: 0, extra: 0 }, 'a slip in 处处 is one wrong character');
});

test('a left-out and an added unit kept apart by a repeated character come together as one wrong', () => {
  const cases = [
    ['，处处闻', '，错处闻', ['M', 'D', 'A', 'M', 'M']],  // not: added 错, 处 matched, 处 left out
    ['aab', 'aXb', ['M', 'A', 'D', 'M']],               // met already
    ['abc', 'axbc', ['M', 'A', 'M', 'M']],               // no repeated character: nothing moves
  ];
  for (const [article, typed, ops] of cases) {
    const alignment = new Alignment(article);
    alignment.update(typed);
    const script = pairAcrossRuns(shortestEdits(typed, 0, article, 0, article.length), article, 0);
    assert.deepEqual(script, ops, `${article} / ${typed}`);
  }
});

test('garbage is marked by position once it is past the bound, and typing right again aligns again', () => {
  const article = 'abcdefghij'.repeat(100);
  const alignment = new Alignment(article);
  let typed = '';
  for (let i = 0; i < 400; ++i) typed += '#';
  alignment.update(typed);
  assert.equal(alignment.counts().wrong, 400);
  for (let i = 0; i < 50; ++i) {
    typed += article[typed.length];
    alignment.update(typed);
  }
  assert.equal(alignment.counts().ok, 50);
});
