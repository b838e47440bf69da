// The attempt journal, without the page: every committed change of the typing, composition,
// leaving and coming back, the start and the hand-in, as events; cut into numbered batches
// when the attempt is saved (at most once a second), kept with the attempt until the server
// confirms them, and sent in order (server/PROTOCOL.md, The attempt journal).
import { singleFlight } from './flight.js';
import { firstDifference } from './typing.js';

// One change of the typing area's text from before to now: where, how much went, what came.
export function changeOf(before, now) {
  const at = firstDifference(before, now);
  const shorter = Math.min(before.length, now.length);
  let tail = 0;
  while (tail < shorter - at && before.charCodeAt(before.length - 1 - tail) === now.charCodeAt(now.length - 1 - tail)) ++tail;
  return { p: at, d: before.length - at - tail, s: now.slice(at, now.length - tail) };
}

export class Journal {
  // api(path, body) → {status, data}; token() the session's; logInAgain() after a 401;
  // onConfirmed(ms) when the server confirmed everything up to then.
  constructor({ api, token, logInAgain = async () => false, now = () => Date.now(), onConfirmed = () => {} }) {
    this.api = api;
    this.token = token;
    this.logInAgain = logInAgain;
    this.now = now;
    this.onConfirmed = onConfirmed;
    this.attempt = null;
    this.open = [];
    this.closed = false; // the server takes nothing more of this attempt
    this.send = singleFlight(() => this.#send());
  }

  // The attempt whose journal this is: its unsent batches come with it from storage.
  attach(attempt) {
    this.attempt = attempt;
    if (!attempt.journal) attempt.journal = { next: 1, batches: [] };
    this.open = [];
    this.closed = false;
  }

  // t: milliseconds since the attempt started (0 before it did).
  record(event) {
    if (!this.attempt) return;
    const started = this.attempt.startedAt;
    this.open.push({ t: started ? Math.max(0, Math.round(this.now() - started)) : 0, ...event });
  }

  // The events so far become the next batch (called as the attempt is saved, so what is kept of
  // the typing and of its journal always agree).
  cut() {
    if (!this.attempt || !this.open.length) return;
    const j = this.attempt.journal;
    j.batches.push({ seq: j.next++, events: this.open });
    this.open = [];
  }

  lastSeq() {
    return this.attempt ? this.attempt.journal.next - 1 : 0;
  }

  unsent() {
    return this.attempt ? this.attempt.journal.batches.length : 0;
  }

  // Sends the batches in order until none is left or the server does not answer; true when
  // every batch is confirmed.
  async #send() {
    const a = this.attempt;
    if (!a) return true;
    const j = a.journal;
    let loggedInAgain = false;
    while (j.batches.length && !this.closed && this.attempt === a) {
      const b = j.batches[0];
      const { status, data } = await this.api('/api/journal', { token: this.token(), attemptId: a.attemptId, seq: b.seq, events: b.events });
      if (status === 200 && Number.isInteger(data.stored)) {
        j.batches = j.batches.filter((x) => x.seq > data.stored);
        if (data.stored >= b.seq) this.onConfirmed(this.now());
        continue;
      }
      if (status === 409 && data.code === 'gap' && Number.isInteger(data.expected) && data.expected < b.seq) {
        // The server holds less than was confirmed (a reset took it): what is left goes on from
        // where it stands, and the result's check will say the journal is not whole.
        let seq = data.expected;
        for (const x of j.batches) x.seq = seq++;
        j.next = seq;
        continue;
      }
      if (status === 409 && (data.code === 'handedIn' || data.code === 'otherAttempt' || data.code === 'conflict')) {
        this.closed = true;
        return false;
      }
      if (status === 401 && !loggedInAgain && (await this.logInAgain())) {
        loggedInAgain = true;
        continue;
      }
      return false; // no answer, or none to act on: the next save tries again
    }
    return j.batches.length === 0;
  }
}
