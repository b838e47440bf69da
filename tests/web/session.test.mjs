// The session with the exam server, with a scripted server and fake timers: node --test tests/web
import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { Session, MOVES, RETRY_MAX_MS } from '../../server/web/session.js';

const later = () => {
  let resolve;
  const promise = new Promise((r) => { resolve = r; });
  return { promise, resolve };
};
const settle = async () => { for (let i = 0; i < 20; ++i) await Promise.resolve(); };

// A server answering each path from a queue of answers (or a function of the body); every call kept.
function server(answers) {
  const calls = [];
  const api = async (path, body) => {
    calls.push({ path, body });
    const queue = answers[path];
    const next = typeof queue === 'function' ? queue(body) : queue.length > 1 ? queue.shift() : queue[0];
    return typeof next === 'function' ? next(body) : next;
  };
  return { api, calls, to: (path) => calls.filter((c) => c.path === path) };
}
const ok = (data = {}) => ({ status: 200, data });
const LOGIN = { token: 't1', mode: 'exam', slot: { id: 1, name: '甲', attemptsUsed: 0 }, article: { title: 'a', text: 'x' } };
const CREDENTIALS = { number: '1001', password: 'pw', seat: 'PC-01', mode: 'exam', attemptId: 'a1' };

async function loggedIn(answers, options = {}) {
  const states = [];
  const s = server({ '/api/login': [ok(LOGIN)], '/api/logout': [ok()], ...answers });
  const session = new Session({ api: s.api, onState: (state) => states.push(state), ...options });
  await session.logIn(CREDENTIALS);
  return { session, s, states };
}

test('every state goes only where the table says', () => {
  const states = Object.keys(MOVES);
  for (const from of states)
    for (const to of states) {
      const session = new Session({ api: async () => ok() });
      session.state = from;
      if (MOVES[from].includes(to)) {
        session.move(to);
        assert.equal(session.state, to);
      } else {
        assert.throws(() => session.move(to), /no way/, `${from} → ${to}`);
      }
    }
});

test('a login keeps its token and the attempt it came back for', async () => {
  const { session, s } = await loggedIn({});
  assert.equal(session.token, 't1');
  assert.deepEqual(s.to('/api/login')[0].body, { examineeNumber: '1001', password: 'pw', computerName: 'PC-01', mode: 'exam', attemptId: 'a1' });
  assert.equal(session.state, 'loggedOut'); // the page moves it once the attempt is ready
});

test('a refused login leaves the session as it was', async () => {
  const s = server({ '/api/login': [{ status: 401, data: { error: '考生号或密码错误' } }] });
  const session = new Session({ api: s.api });
  const { status, data } = await session.logIn(CREDENTIALS);
  assert.equal(status, 401);
  assert.equal(data.error, '考生号或密码错误');
  assert.equal(session.token, null);
});

test('a heartbeat and a hand-in that both meet a restart log in once, and the result is stored', async () => {
  const relogin = later();
  let logins = 0;
  const { session, s, states } = await loggedIn({
    '/api/login': () => { ++logins; return logins === 1 ? ok(LOGIN) : relogin.promise.then(() => ok({ ...LOGIN, token: 't2' })); },
    '/api/heartbeat': (body) => (body.token === 't1' ? { status: 401, data: {} } : ok({ liveSlot: 1 })),
    '/api/exam/result': (body) => (body.token === 't1' ? { status: 401, data: {} } : ok({ 分数: 90 })),
  });
  session.move('typing');
  session.startHeartbeats(() => ({ typedCount: 1 }), 3600000); // the first beat goes at once
  const handIn = session.handIn('/api/exam/result', (token) => ({ token, typedText: 'x' }));
  await settle();
  assert.equal(s.to('/api/heartbeat').length, 1);
  relogin.resolve();
  await handIn;
  session.stopHeartbeats();
  assert.equal(logins, 2, 'one login, then one login again for both');
  assert.equal(s.to('/api/login')[1].body.attemptId, 'a1', 'the same attempt, so it is stored once');
  assert.deepEqual(s.to('/api/exam/result').map((c) => c.body.token), ['t1', 't2']);
  assert.deepEqual(states, ['typing', 'handingIn', 'handedIn']);
  assert.equal(session.restarts, 1);
  assert.deepEqual(s.to('/api/logout').map((c) => c.body.token), ['t2']);
});

test('a hand-in without an answer is sent again after 1, 2, 4 … seconds, at most 30', async () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    let tries = 0;
    const waits = [];
    const { session, states } = await loggedIn({
      '/api/exam/result': () => (++tries < 8 ? { status: tries % 2 ? 0 : 503, data: {} } : ok({ 分数: 1 })),
    }, { onRetry: (ms) => waits.push(ms) });
    session.move('typing');
    const done = session.handIn('/api/exam/result', (token) => ({ token }));
    for (let i = 0; i < 8; ++i) {
      await settle();
      mock.timers.tick(RETRY_MAX_MS);
    }
    assert.equal(await done, 'handedIn');
    assert.deepEqual(waits, [1000, 2000, 4000, 8000, 16000, 30000, 30000]);
    assert.deepEqual(states, ['typing', 'handingIn', 'handedIn']);
  } finally {
    mock.timers.reset();
  }
});

test('a state change cancels the back-off: nothing is sent after the page gave way', async () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    const { session, s } = await loggedIn({ '/api/exam/result': [{ status: 0, data: {} }] });
    session.move('typing');
    const done = session.handIn('/api/exam/result', (token) => ({ token }));
    await settle();
    session.giveWay('该考生已在另一处登录');
    assert.equal(await done, 'replaced');
    mock.timers.tick(60000);
    await settle();
    assert.equal(s.to('/api/exam/result').length, 1);
  } finally {
    mock.timers.reset();
  }
});

test('how a hand-in ends, by the answer', async () => {
  const cases = [
    [{ status: 200, data: { 分数: 1 } }, 'handedIn'],
    [{ status: 409, data: { code: 'replaced', error: 'x' } }, 'replaced'],
    [{ status: 403, data: { error: '本场考试的考试次数已用完' } }, 'failed'],
    [{ status: 409, data: { error: '本次登录的成绩已经提交' } }, 'failed'],
    [{ status: 413, data: {} }, 'failed'],
  ];
  for (const [answer, end] of cases) {
    const details = [];
    const { session } = await loggedIn({ '/api/exam/result': [answer] }, { onState: (state, d) => details.push([state, d]) });
    session.move('typing');
    assert.equal(await session.handIn('/api/exam/result', (token) => ({ token })), end, JSON.stringify(answer));
    if (end === 'failed') assert.deepEqual(details.at(-1)[1], { status: answer.status, data: answer.data });
  }
});

test('after a reload (no password) a 401 at hand-in goes back to the login, the attempt kept', async () => {
  const s = server({ '/api/exam/result': [{ status: 401, data: {} }], '/api/login': [ok(LOGIN)] });
  const seen = [];
  const session = new Session({ api: s.api, onState: (state, d) => seen.push([state, d]) });
  session.adopt('t1', LOGIN, { ...CREDENTIALS });
  assert.equal(session.credentials.password, null);
  assert.equal(await session.handIn('/api/exam/result', (token) => ({ token })), 'loggedOut');
  assert.deepEqual(seen.at(-1), ['loggedOut', { reason: 'relogin' }]);
  assert.equal(s.to('/api/login').length, 0);
});

test('heartbeats: a restart logs in again, a replacement stops the page, an answer is passed on', async () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    const beats = [];
    const answers = [ok({ liveSlot: 1 }), { status: 401, data: {} }, ok({ liveSlot: -1 }), { status: 409, data: { code: 'replaced', error: '另一处' } }];
    let logins = 0;
    const { session, s, states } = await loggedIn({
      '/api/heartbeat': () => answers.shift(),
      '/api/login': () => ok({ ...LOGIN, token: `t${++logins}` }),
    }, { onBeat: (d) => beats.push(d.liveSlot) });
    session.move('typing');
    session.startHeartbeats(() => ({ typedCount: 3 }), 10000);
    for (let i = 0; i < 4; ++i) {
      await settle();
      mock.timers.tick(10000);
    }
    await settle();
    assert.deepEqual(s.to('/api/heartbeat').map((c) => [c.body.token, c.body.typedCount]), [['t1', 3], ['t1', 3], ['t2', 3], ['t2', 3]]);
    assert.deepEqual(beats, [1, -1]);
    assert.deepEqual(states, ['typing', 'replaced']);
    assert.equal(session.token, null);
    mock.timers.tick(60000);
    await settle();
    assert.equal(s.to('/api/heartbeat').length, 4, 'no heartbeat after the page gave way');
  } finally {
    mock.timers.reset();
  }
});

test('返回登录 forgets the login and tells the server', async () => {
  const { session, s, states } = await loggedIn({ '/api/exam/result': [ok({})] });
  session.move('typing');
  await session.handIn('/api/exam/result', (token) => ({ token }));
  session.logOut();
  assert.deepEqual(states, ['typing', 'handingIn', 'handedIn', 'loggedOut']);
  assert.equal(session.credentials, null, 'no password of the last examinee stays in memory');
  assert.equal(s.to('/api/logout').length, 1, 'the hand-in already logged out; no second logout');
});
