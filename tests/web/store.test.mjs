// The attempt kept in the browser: node --test tests/web
import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { AttemptStore, belongsTo, SAVE_MS } from '../../server/web/store.js';

// localStorage as a map, with a quota in characters and a count of what was written.
function storage(quota = Infinity) {
  const items = new Map();
  const s = {
    writes: [],
    getItem: (k) => (items.has(k) ? items.get(k) : null),
    setItem: (k, v) => {
      const size = [...items].reduce((n, [key, val]) => n + (key === k ? 0 : key.length + val.length), 0) + k.length + v.length;
      if (size > quota) throw new DOMException('full', 'QuotaExceededError');
      items.set(k, String(v));
      s.writes.push([k, v.length]);
    },
    removeItem: (k) => items.delete(k),
    keys: () => [...items.keys()],
  };
  return s;
}
const attempt = (over = {}) => ({ number: '1001', mode: 'exam', attemptId: 'a1', typed: '', text: '春眠不觉晓'.repeat(2000), slotId: 3, slotName: '甲', title: 't', ...over });

test('the article is written once per attempt, the typing without it', () => {
  const s = storage();
  const store = new AttemptStore(s);
  const a = attempt();
  for (const typed of ['春', '春眠', '春眠不']) store.save({ ...a, typed });
  const articleWrites = s.writes.filter(([k]) => k === 'ravlin.article.a1');
  assert.equal(articleWrites.length, 1);
  assert.ok(s.writes.filter(([k]) => k.startsWith('ravlin.attempt.')).every(([, n]) => n < 300), 'no copy of the article in each write');
  const back = new AttemptStore(s).load('1001', 'exam');
  assert.equal(back.text, a.text);
  assert.equal(back.typed, '春眠不');
});

test('typing is written at most once a second, the latest state', () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    const s = storage();
    const store = new AttemptStore(s);
    const a = attempt();
    store.save(a);
    const before = s.writes.length;
    for (let i = 1; i <= 30; ++i) {
      store.saveSoon({ ...a, typed: '春'.repeat(i) });
      mock.timers.tick(100); // ten keys a second for three seconds
    }
    const writes = s.writes.length - before;
    assert.ok(writes >= 2 && writes <= 3, `${writes} writes`);
    store.flush();
    assert.equal(store.load('1001', 'exam').typed, '春'.repeat(30));
  } finally {
    mock.timers.reset();
  }
});

test('a full storage is told, never thrown, and told again when it works', () => {
  const troubles = [];
  const s = storage(12000);
  const store = new AttemptStore(s, { onTrouble: (failed) => troubles.push(failed) });
  assert.equal(store.save(attempt({ text: 'x'.repeat(20000) })), false);
  assert.equal(store.save(attempt({ attemptId: 'a2', text: 'short' })), true);
  assert.deepEqual(troubles, [true, false]);
});

test('once dropped, nothing of the attempt is left in storage', () => {
  const s = storage();
  const store = new AttemptStore(s);
  s.setItem('ravlin.seat', 'PC-01');
  const a = attempt({ typed: '春眠' });
  store.save(a);
  store.drop(a);
  assert.deepEqual(s.keys(), ['ravlin.seat']);
  assert.equal(store.load('1001', 'exam'), null);
});

test('a damaged kept attempt is no attempt', () => {
  const s = storage();
  s.setItem('ravlin.attempt.exam.1001', '{not json');
  assert.equal(new AttemptStore(s).load('1001', 'exam'), null);
  s.setItem('ravlin.attempt.exam.1001', '7');
  assert.equal(new AttemptStore(s).load('1001', 'exam'), null);
});

test('which kept attempts a login goes on with', () => {
  const login = { mode: 'exam', slot: { id: 3, name: '甲' }, article: { title: 't' } };
  const cases = [
    [attempt(), login, true],
    [attempt({ slotId: 4 }), login, false],                        // another slot
    [attempt({ slotName: '乙' }), login, false],                   // another console's slot of the same id
    [attempt({ title: 'other' }), login, false],                   // another article
    [attempt({ done: true }), login, false],                       // handed in
    [attempt({ mode: 'practice' }), login, false],
    [attempt({ mode: 'practice' }), { mode: 'practice' }, true],
    [attempt(), { mode: 'practice' }, false],
    [null, login, false],
  ];
  for (const [kept, who, expected] of cases) assert.equal(belongsTo(kept, who), expected, JSON.stringify([kept && { ...kept, text: undefined }, who]));
});
