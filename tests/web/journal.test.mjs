// The attempt journal on the page, against a scripted server: node --test tests/web
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Journal, changeOf } from '../../server/web/journal.js';

test('a change: where, how much went, what came', () => {
  const cases = [
    ['', '春', { p: 0, d: 0, s: '春' }],
    ['春眠', '春眠不', { p: 2, d: 0, s: '不' }],
    ['春眠不', '春眠', { p: 2, d: 1, s: '' }],
    ['abc', 'ac', { p: 1, d: 1, s: '' }],
    ['abc', 'aXc', { p: 1, d: 1, s: 'X' }],
    ['aa', 'aaa', { p: 2, d: 0, s: 'a' }],     // a repeated character: at the end
    ['春眠', '春眠\n', { p: 2, d: 0, s: '\n' }],
    ['a𠀀', 'a𠀁', { p: 2, d: 1, s: '\uDC01' }], // units, as the server replays them
  ];
  for (const [before, now, change] of cases) {
    assert.deepEqual(changeOf(before, now), change, `${before} → ${now}`);
    const { p, d, s } = change;
    assert.equal(before.slice(0, p) + s + before.slice(p + d), now, 'replays to the new text');
  }
});

// A server holding batches as the exam server does: in order, once; scripted failures first.
function server({ failFirst = [] } = {}) {
  const held = [];
  const calls = [];
  const api = async (path, body) => {
    calls.push(body);
    if (failFirst.length) return failFirst.shift();
    if (body.seq > held.length + 1) return { status: 409, data: { code: 'gap', expected: held.length + 1 } };
    if (body.seq === held.length + 1) held.push(body.events);
    return { status: 200, data: { stored: held.length } };
  };
  return { api, held, calls };
}

function journalOn(s, extra = {}) {
  let clock = 1000;
  const confirmed = [];
  const j = new Journal({ api: s.api, token: () => 'tok', now: () => clock, onConfirmed: (ms) => confirmed.push(ms), ...extra });
  const attempt = { attemptId: 'a1', startedAt: 1000 };
  j.attach(attempt);
  return { j, attempt, confirmed, tick: (ms) => { clock += ms; } };
}

test('events are cut into numbered batches and sent in order, each once', async () => {
  const s = server();
  const { j, attempt, confirmed, tick } = journalOn(s);
  j.record({ e: 'start' });
  tick(250);
  j.record({ e: 'c', p: 0, d: 0, s: '春' });
  j.cut();
  j.cut(); // nothing new: no empty batch
  tick(1000);
  j.record({ e: 'c', p: 1, d: 0, s: '眠' });
  j.cut();
  assert.equal(await j.send(), true);
  assert.deepEqual(s.held, [[{ t: 0, e: 'start' }, { t: 250, e: 'c', p: 0, d: 0, s: '春' }], [{ t: 1250, e: 'c', p: 1, d: 0, s: '眠' }]]);
  assert.deepEqual(attempt.journal, { next: 3, batches: [] }, 'nothing kept once confirmed');
  assert.equal(confirmed.length, 2);
  assert.equal(j.lastSeq(), 2);
});

test('no answer keeps the batches for the next try; a restart logs in again once', async () => {
  const s = server({ failFirst: [{ status: 0, data: {} }, { status: 401, data: {} }] });
  let logins = 0;
  const { j, attempt } = journalOn(s, { logInAgain: async () => { ++logins; return true; } });
  j.record({ e: 'c', p: 0, d: 0, s: 'a' });
  j.cut();
  assert.equal(await j.send(), false);
  assert.equal(attempt.journal.batches.length, 1, 'kept with the attempt (and so in storage)');
  assert.equal(await j.send(), true);
  assert.equal(logins, 1);
  assert.equal(s.held.length, 1);
});

test('a batch whose answer was lost is sent again and stored once', async () => {
  const s = server();
  const { j, attempt } = journalOn(s);
  j.record({ e: 'c', p: 0, d: 0, s: 'a' });
  j.cut();
  const kept = structuredClone(attempt.journal); // as the page saved it before the answer came
  await j.send();
  const reloaded = journalOn(s);
  reloaded.attempt.journal = kept;
  reloaded.j.attach(reloaded.attempt);
  assert.equal(await reloaded.j.send(), true);
  assert.equal(s.held.length, 1);
  assert.equal(s.calls.length, 2);
});

test('a server that holds less (a reset took it) gets the rest numbered on from where it stands', async () => {
  const s = server();
  const { j, attempt } = journalOn(s);
  attempt.journal = { next: 6, batches: [{ seq: 4, events: [{ e: 'x' }] }, { seq: 5, events: [{ e: 'y' }] }] };
  assert.equal(await j.send(), true);
  assert.deepEqual(s.held, [[{ e: 'x' }], [{ e: 'y' }]]);
  assert.equal(j.lastSeq(), 2);
});

test('after the hand-in (or for another attempt) the server takes nothing more: sending stops', async () => {
  for (const code of ['handedIn', 'otherAttempt', 'conflict']) {
    const s = server({ failFirst: [{ status: 409, data: { code } }] });
    const { j } = journalOn(s);
    j.record({ e: 'c', p: 0, d: 0, s: 'a' });
    j.cut();
    assert.equal(await j.send(), false, code);
    assert.equal(await j.send(), false, `${code}: not again`);
    assert.equal(s.calls.length, 1, code);
  }
});
