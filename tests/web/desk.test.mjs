// What the invigilator tells a desk: commands carried out once, confirmed until the server stops
// listing them, messages only once read; the attempt's time with pauses and time added.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DeskChannel } from '../../server/web/desk.js';

const clock = (start = 1_000_000) => {
  const c = { t: start, now: () => c.t };
  return c;
};

test('each command is carried out once and confirmed until the server drops it', () => {
  const desk = new DeskChannel();
  const pause = { id: 1, kind: 'pause' };
  const message = { id: 2, kind: 'message', text: '请安静' };
  assert.deepEqual(desk.take({ commands: [pause, message] }), [pause, message]);
  assert.deepEqual(desk.payload().acks, [1], 'a message waits until it is read');
  assert.deepEqual(desk.take({ commands: [pause, message] }), [], 'listed again: not carried out again');
  desk.read(2);
  assert.deepEqual(desk.payload().acks.sort(), [1, 2]);
  desk.take({ commands: [message] }); // the server has the pause's confirmation
  assert.deepEqual(desk.payload().acks, [2]);
  desk.take({ commands: [] });
  assert.deepEqual(desk.payload().acks, []);
  desk.read(99); // never shown here: nothing to confirm
  assert.deepEqual(desk.payload().acks, []);
  desk.take({ timing: { limitMs: 1, pausedMs: 0, paused: false } }); // an answer without commands changes no confirmation
});

test('a raised hand stays up until the invigilator answers it', () => {
  const desk = new DeskChannel();
  desk.raiseHand();
  assert.equal(desk.payload().hand, true);
  desk.take({ commands: [{ id: 1, kind: 'extend', minutes: 5 }] });
  assert.equal(desk.hand, true, 'another command is no answer');
  desk.take({ commands: [{ id: 2, kind: 'handled' }] });
  assert.equal(desk.hand, false);
  desk.raiseHand();
  desk.take({ commands: [{ id: 3, kind: 'message', text: '马上来' }] });
  assert.equal(desk.hand, false, 'a message answers it too');
});

test('the time left counts neither pauses nor time added against the examinee', () => {
  const c = clock();
  const desk = new DeskChannel({ now: c.now });
  const started = c.t;
  const cases = [
    // [ms since start, what the server said then (or null), seconds left expected]
    [0, null, 300],
    [60_000, null, 240],
    [60_000, { limitMs: 300_000, pausedMs: 0, paused: true }, 240],
    [150_000, null, 240], // paused for 90 s: the clock stood still
    [150_000, { limitMs: 300_000, pausedMs: 90_000, paused: false }, 240],
    [210_000, null, 180],
    [210_000, { limitMs: 600_000, pausedMs: 90_000, paused: false }, 480], // 延时 5 minutes
    [689_500, null, 1], // the last half second still shows a second
    [690_000, null, 0],
  ];
  for (const [at, timing, left] of cases) {
    c.t = started + at;
    if (timing) desk.take({ timing });
    assert.equal(desk.secondsLeft(started, 5), left, `at ${at} ms`);
  }
  assert.equal(new DeskChannel().secondsLeft(0, 5, 1000), 299, 'no word from the server: the slot\'s minutes');
});
