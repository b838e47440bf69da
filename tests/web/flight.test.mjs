import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { singleFlight, repeat, fetchWithin, storeSafely } from '../../server/web/flight.js';

const later = () => {
  let resolve;
  const promise = new Promise((r) => { resolve = r; });
  return { promise, resolve };
};

test('two log-ins again at once are one; the next after it runs anew', async () => {
  let calls = 0;
  const gate = later();
  const logInAgain = singleFlight(async () => { ++calls; await gate.promise; return calls; });
  const fromHeartbeat = logInAgain();
  const fromHandIn = logInAgain();
  gate.resolve();
  assert.deepEqual(await Promise.all([fromHeartbeat, fromHandIn]), [1, 1]);
  assert.equal(calls, 1);
  assert.equal(await logInAgain(), 2);
});

test('heartbeats never overlap: the next waits for the one before to end', async () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    let running = 0, most = 0, started = 0;
    const answers = [];
    const beat = async () => {
      ++started;
      most = Math.max(most, ++running);
      const a = later();
      answers.push(a);
      await a.promise;
      --running;
    };
    const stop = repeat(beat, 10000);
    assert.equal(started, 1);
    mock.timers.tick(30000); // the first beat hangs: no other starts
    await Promise.resolve();
    assert.equal(started, 1);
    answers[0].resolve();
    for (let i = 0; i < 5; ++i) await Promise.resolve();
    mock.timers.tick(10000);
    assert.equal(started, 2);
    stop();
    answers[1].resolve();
    for (let i = 0; i < 5; ++i) await Promise.resolve();
    mock.timers.tick(50000);
    assert.equal(started, 2, 'nothing after stop');
    assert.equal(most, 1);
  } finally {
    mock.timers.reset();
  }
});

test('a request that hangs is given up at its limit', async () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    const hung = (url, options) => new Promise((resolve, reject) => {
      options.signal.addEventListener('abort', () => reject(new Error('aborted')));
    });
    const request = fetchWithin(hung, '/api/exam/result', {}, 15000);
    mock.timers.tick(14999);
    mock.timers.tick(1);
    await assert.rejects(request, /aborted/);
    const quick = await fetchWithin(async () => 'answer', '/api/heartbeat', {}, 15000);
    assert.equal(quick, 'answer');
  } finally {
    mock.timers.reset();
  }
});

test('a full storage is reported, never thrown', () => {
  const full = { setItem() { throw new Error('QuotaExceededError'); } };
  const kept = new Map();
  const fine = { setItem: (k, v) => kept.set(k, v) };
  assert.equal(storeSafely(full, 'k', 'v'), false);
  assert.equal(storeSafely(fine, 'k', 'v'), true);
  assert.equal(kept.get('k'), 'v');
});
