// What the invigilator tells this desk, without the page: the commands that come with each
// heartbeat's answer (and the login's), which of them the page has confirmed, the raised hand,
// and the attempt's time as the server counts it (its limit, the pauses).
//
// A command is confirmed once it is carried out; a message only once the examinee has read it
// (知道了). Confirmations go with every heartbeat until an answer no longer lists the command.

export const EXAM_BEAT_MS = 1500; // a command reaches the desk within this, plus the answer's way

export class DeskChannel {
  constructor({ now = () => Date.now() } = {}) {
    this.now = now;
    this.seen = new Set();   // commands carried out (or shown) on this page
    this.confirmed = new Set(); // to tell the server, until it stops listing them
    this.timing = null;      // { limitMs, pausedMs, paused, at }: at is when it came
    this.hand = false;
  }

  // An answer of the server: the commands not seen before, in order, for the page to carry out.
  take(answer) {
    if (!answer) return [];
    if (answer.timing) this.timing = { ...answer.timing, at: this.now() };
    const listed = new Set();
    const fresh = [];
    for (const c of answer.commands || []) {
      listed.add(c.id);
      if (this.seen.has(c.id)) continue;
      this.seen.add(c.id);
      fresh.push(c);
      if (c.kind !== 'message') this.confirmed.add(c.id);
      if (c.kind === 'handled' || c.kind === 'message') this.hand = false; // answered
    }
    // What the server no longer lists it has had the confirmation of.
    if (answer.commands) for (const id of this.confirmed) if (!listed.has(id)) this.confirmed.delete(id);
    return fresh;
  }

  read(id) {
    if (this.seen.has(id)) this.confirmed.add(id);
  }

  raiseHand() {
    this.hand = true;
  }

  // The heartbeat's fields.
  payload() {
    return { acks: [...this.confirmed].slice(0, 100), hand: this.hand };
  }

  paused() {
    return Boolean(this.timing && this.timing.paused);
  }

  // Time paused so far, the pause going on counted on this page's clock since the server said so.
  pausedMs(at = this.now()) {
    if (!this.timing) return 0;
    return this.timing.pausedMs + (this.timing.paused ? Math.max(0, at - this.timing.at) : 0);
  }

  // Seconds left of an attempt started at startedAt (this page's clock): the server's limit,
  // else the slot's minutes, less the time typed, pauses not counted.
  secondsLeft(startedAt, slotMinutes, at = this.now()) {
    const limitMs = this.timing && Number.isFinite(this.timing.limitMs) ? this.timing.limitMs : slotMinutes * 60000;
    const elapsed = Math.max(0, at - startedAt - this.pausedMs(at));
    return Math.max(0, Math.ceil((limitMs - elapsed) / 1000));
  }

  // The slot's minutes, had it not been changed for this examinee.
  extended(slotMinutes) {
    return Boolean(this.timing && this.timing.limitMs !== slotMinutes * 60000);
  }
}
