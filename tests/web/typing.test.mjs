// The typing model as the exam server counts: node --test tests/web
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { articleCells, cellAt, forServer, countedTyping, shownTitle, firstDifference } from '../../server/web/typing.js';

test('cells follow code points, positions follow UTF-16 units, CR LF pairs are no characters', () => {
  const { cells, counted } = articleCells('a𠀀b\r\n😀c\nd');
  assert.deepEqual(cells.map((c) => [c.text, c.at, c.lineBreak]), [
    ['a', 0, false], ['𠀀', 1, false], ['b', 3, false], ['😀', 4, true], ['c', 6, false], ['\n', 7, false], ['d', 8, false],
  ]);
  assert.equal(counted, 'a𠀀b😀c\nd');
  assert.equal(counted.length, 9); // what the server counts
});

test('the cell the next character goes to', () => {
  const { cells } = articleCells('a😀b');
  assert.deepEqual([0, 1, 2, 3, 4].map((at) => cellAt(cells, at)), [0, 1, 1, 2, 3]);
});

test('line breaks go to the server as CR LF and do not count', () => {
  const cases = [
    ['ab\ncd', 'ab\r\ncd', 'abcd'],
    ['ab\r\ncd', 'ab\r\ncd', 'abcd'],
    ['\n\n', '\r\n\r\n', ''],
    ['𠀀\n', '𠀀\r\n', '𠀀'],
  ];
  for (const [area, sent, counted] of cases) {
    assert.equal(forServer(area), sent);
    assert.equal(countedTyping(area), counted);
  }
});

test('the title: a console path is cut to its file name, any other title is shown whole', () => {
  const cases = [
    ['C:\\文章\\春晓.txt', '春晓'],
    ['/home/admin/文章/春晓.TXT', '春晓'],
    ['\\\\server\\share\\静夜思.txt', '静夜思'],
    ['第1/2篇', '第1/2篇'],
    ['春晓', '春晓'],
    ['a/b.txt', 'a/b.txt'],
  ];
  for (const [title, shown] of cases) assert.equal(shownTitle(title), shown, title);
});

// Found by halving stretches compared whole: the same position a unit-by-unit walk finds.
test('where two texts first differ', () => {
  const long = '春眠不觉晓，处处闻啼鸟。'.repeat(1000);
  const at = (i, ch) => long.slice(0, i) + ch + long.slice(i + 1);
  const cases = [
    ['', '', 0], ['', 'a', 0], ['abc', 'abc', 3], ['abc', 'abcd', 3], ['abcd', 'abc', 3], ['abc', 'abx', 2], ['xbc', 'abc', 0],
    ['a𠀀b', 'a𠀁b', 2], // inside a pair: its second unit differs
    [long, long + '夜', long.length], [long + '夜', long, long.length],
    [long, at(0, 'x'), 0], [long, at(63, 'x'), 63], [long, at(64, 'x'), 64], [long, at(65, 'x'), 65],
    [long, at(5000, 'x'), 5000], [long, at(long.length - 1, 'x'), long.length - 1],
    [long, at(long.length >> 1, 'x'), long.length >> 1], [long, at(long.length >> 2, 'x'), long.length >> 2], // where a halving lands
    [long, long.slice(0, 7000) + long.slice(7001), 7000], // a character deleted in the middle
  ];
  for (const [a, b, expected] of cases) {
    let naive = 0;
    while (naive < Math.min(a.length, b.length) && a.charCodeAt(naive) === b.charCodeAt(naive)) ++naive;
    assert.equal(naive, expected, `the case itself: ${a.length} ${b.length}`);
    assert.equal(firstDifference(a, b), expected, `${a.length} against ${b.length}`);
  }
});
