// The attempt kept in the browser while typing, so that a reload or a new tab goes on with it;
// without the page. The article is written once per attempt under a key of its own (it never
// changes), the rest at most once a second while typing. A full or refused storage is told
// (onTrouble), never thrown into a keystroke; once the server has the result nothing of the
// attempt is left for the next person at the desk.
import { storeSafely } from './flight.js';

export const SAVE_MS = 1000;

const attemptKey = (number, mode) => `ravlin.attempt.${mode}.${number}`;
const articleKey = (attemptId) => `ravlin.article.${attemptId}`;

export class AttemptStore {
  constructor(storage, { timers = globalThis, onTrouble = () => {}, beforeSave = () => {}, afterSave = () => {} } = {}) {
    this.storage = storage;
    this.timers = timers;
    this.onTrouble = onTrouble; // onTrouble(true) when a write failed, (false) when one worked again
    this.beforeSave = beforeSave; // beforeSave(attempt): the last changes into it (the journal's batch)
    this.afterSave = afterSave;
    this.written = new Set();   // attempts whose article is in storage
    this.timer = 0;
    this.pending = null;
  }

  save(attempt) {
    this.timers.clearTimeout(this.timer);
    this.timer = 0;
    this.pending = null;
    this.beforeSave(attempt);
    const { text, ...rest } = attempt;
    let kept = true;
    if (text && !this.written.has(attempt.attemptId)) {
      kept = storeSafely(this.storage, articleKey(attempt.attemptId), text);
      if (kept) this.written.add(attempt.attemptId);
    }
    kept = storeSafely(this.storage, attemptKey(attempt.number, attempt.mode), JSON.stringify(rest)) && kept;
    this.onTrouble(!kept);
    this.afterSave(attempt);
    return kept;
  }

  // While typing: the latest state, written at most once per SAVE_MS.
  saveSoon(attempt) {
    this.pending = attempt;
    if (!this.timer) this.timer = this.timers.setTimeout(() => this.flush(), SAVE_MS);
  }

  flush() {
    if (this.pending) this.save(this.pending);
  }

  load(number, mode) {
    let attempt = null;
    try {
      attempt = JSON.parse(this.storage.getItem(attemptKey(number, mode)) || 'null');
    } catch {
      return null;
    }
    if (!attempt || typeof attempt !== 'object') return null;
    const text = this.storage.getItem(articleKey(attempt.attemptId));
    if (text !== null) {
      attempt.text = text;
      this.written.add(attempt.attemptId);
    }
    return attempt;
  }

  drop(attempt) {
    this.timers.clearTimeout(this.timer);
    this.timer = 0;
    this.pending = null;
    this.storage.removeItem(attemptKey(attempt.number, attempt.mode));
    this.storage.removeItem(articleKey(attempt.attemptId));
    this.written.delete(attempt.attemptId);
  }
}

// Whether a kept attempt is this login's to go on with: an exam attempt of the same slot of
// the same console (id, name and article alike; another console's slot may share the id).
export function belongsTo(attempt, login) {
  if (!attempt || attempt.done) return false;
  if (login.mode === 'practice') return attempt.mode === 'practice';
  return attempt.mode === 'exam' && attempt.slotId === login.slot.id && attempt.slotName === login.slot.name &&
    attempt.title === login.article.title;
}
