// The examinee's session with the exam server, without the page: which state it is in, the
// login and the login again after a restart, heartbeats, and the hand-in with its back-off.
// The view listens (onState) and draws; every request goes through the api given.
import { singleFlight, repeat } from './flight.js';

export const HEARTBEAT_MS = 10000;
export const RETRY_FIRST_MS = 1000;
export const RETRY_MAX_MS = 30000;

// Where each state may go. A reload starts logged out and goes straight to where the kept
// attempt was (typing, or handing in an attempt that had ended).
export const MOVES = {
  loggedOut: ['waiting', 'typing', 'handingIn'],
  waiting: ['typing', 'handingIn', 'replaced', 'loggedOut'], // handing in: collected before it began
  typing: ['paused', 'handingIn', 'replaced', 'loggedOut'],
  paused: ['typing', 'handingIn', 'replaced', 'loggedOut'],
  handingIn: ['handedIn', 'failed', 'replaced', 'loggedOut'],
  handedIn: ['loggedOut'],
  failed: ['loggedOut'],
  replaced: ['loggedOut'],
};

export class Session {
  // api(path, body) → {status, data}, status 0 when no answer came; onState(state, detail);
  // onBeat(data) with each answered heartbeat; onRetry(ms) before a hand-in is sent again.
  constructor({ api, timers = globalThis, onState = () => {}, onBeat = () => {}, onRetry = () => {} }) {
    this.api = api;
    this.timers = timers;
    this.onState = onState;
    this.onBeat = onBeat;
    this.onRetry = onRetry;
    this.state = 'loggedOut';
    this.token = null;
    this.login = null;
    this.credentials = null; // number, password (memory only), seat, mode, attemptId
    this.restarts = 0;       // logins again after the console restarted
    this.stopBeats = null;
    this.cancelWait = null;
    this.logInAgain = singleFlight(() => this.#logInAgain());
  }

  move(to, detail) {
    if (!MOVES[this.state].includes(to)) throw new Error(`no way from ${this.state} to ${to}`);
    this.state = to;
    if (this.cancelWait) this.cancelWait(); // a back-off belongs to the state it began in
    if (to !== 'typing' && to !== 'paused' && to !== 'waiting' && to !== 'handingIn') this.stopHeartbeats();
    this.onState(to, detail);
  }

  // A login of the examinee; attemptId names an attempt kept in the browser, to come back to.
  async logIn({ number, password, seat, mode, attemptId }) {
    const body = { examineeNumber: number, password, computerName: seat, mode };
    if (attemptId) body.attemptId = attemptId;
    const answer = await this.api('/api/login', body);
    if (answer.status === 200) {
      this.token = answer.data.token;
      this.login = answer.data;
      this.credentials = { number, password, seat, mode, attemptId };
    }
    return answer;
  }

  // A reload: the tab's token and login, the password not at hand.
  adopt(token, login, credentials) {
    this.token = token;
    this.login = login;
    this.credentials = { ...credentials, password: null };
  }

  forAttempt(attemptId) {
    if (this.credentials) this.credentials.attemptId = attemptId;
  }

  async #logInAgain() {
    const c = this.credentials;
    if (!c || c.password === null) return false;
    const { status, data } = await this.api('/api/login', {
      examineeNumber: c.number, password: c.password, computerName: c.seat, mode: c.mode,
      ...(c.attemptId ? { attemptId: c.attemptId } : {}),
    });
    if (status !== 200) return false;
    this.token = data.token;
    this.login = { ...this.login, token: data.token };
    ++this.restarts;
    return true;
  }

  // payload() gives the heartbeat's fields besides the token; the next beat waits for the last.
  startHeartbeats(payload, ms = HEARTBEAT_MS) {
    this.stopHeartbeats();
    this.payload = payload;
    this.stopBeats = repeat(() => this.beat(), ms, this.timers);
  }

  stopHeartbeats() {
    if (this.stopBeats) this.stopBeats();
    this.stopBeats = null;
  }

  async beat() {
    if (!this.token || !this.payload) return;
    const { status, data } = await this.api('/api/heartbeat', { token: this.token, ...this.payload() });
    if (status === 409 && data.code === 'replaced') this.giveWay(data.error);
    else if (status === 401) await this.logInAgain(); // the console restarted: its sessions are gone
    else if (status === 200) this.onBeat(data);
  }

  // A newer login of the same examinee took over: this session stops.
  giveWay(message) {
    if (!MOVES[this.state].includes('replaced')) return; // already ended here
    this.token = null;
    this.move('replaced', { message });
  }

  // Sends the result until it is answered: body(token) for each try (it may wait first: the
  // page sends its journal before each try). Ends in handedIn (data),
  // failed (refused: status, data), replaced, or loggedOut (401 with no password to log in
  // again). A state change while it waits to try again ends it.
  async handIn(path, body) {
    if (this.state !== 'handingIn') this.move('handingIn');
    let wait = RETRY_FIRST_MS;
    for (;;) {
      const sent = await body(this.token);
      if (this.state !== 'handingIn') return this.state;
      const { status, data } = await this.api(path, sent);
      if (this.state !== 'handingIn') return this.state;
      if (status === 200) {
        const token = this.token; // the result is in: this login has nothing more to do
        this.token = null;
        this.api('/api/logout', { token });
        this.move('handedIn', { data });
        return this.state;
      }
      if (status === 409 && data.code === 'replaced') {
        this.giveWay(data.error);
        return this.state;
      }
      if (status === 401) {
        if (await this.logInAgain()) continue;
        this.token = null;
        this.move('loggedOut', { reason: 'relogin' });
        return this.state;
      }
      if (status === 0 || status >= 500) {
        this.onRetry(wait);
        if (!(await this.#wait(wait))) return this.state;
        wait = Math.min(wait * 2, RETRY_MAX_MS);
        continue;
      }
      this.move('failed', { status, data });
      return this.state;
    }
  }

  // Resolves true after ms, false at once when the state changes first.
  #wait(ms) {
    return new Promise((resolve) => {
      const timer = this.timers.setTimeout(() => { this.cancelWait = null; resolve(true); }, ms);
      this.cancelWait = () => { this.timers.clearTimeout(timer); this.cancelWait = null; resolve(false); };
    });
  }

  // Back to the login form; the server forgets the token.
  logOut() {
    const token = this.token;
    this.token = null;
    this.credentials = null;
    if (token) this.api('/api/logout', { token });
    if (this.state !== 'loggedOut') this.move('loggedOut', { reason: 'again' });
  }
}
