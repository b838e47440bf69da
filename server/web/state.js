// What the page keeps: its state, the settings, the one way of asking the server. Texts from the server are only ever set as textContent, never as HTML.

import { DEFAULTS } from './settings.js';
import { fetchWithin } from './flight.js';

export const $ = (id) => document.getElementById(id);

// A text written only when it changed: the same text written again is new layout all the same,
// and the clock's tick (four a second) wrote the clock and the save note for nothing three times
// in four, each a frame of work beside the examinee's keys.
export function setText(id, text) {
  const element = $(id);
  if (element.textContent !== text) element.textContent = text;
}

const REQUEST_MS = 20000;      // a request unanswered this long is given up (and retried where it matters)
export const SESSION_KEY = 'ravlin.session'; // sessionStorage: this tab's login, for a reload
export const SEAT_KEY = 'ravlin.seat';       // localStorage: the desk's name, typed once

export const page = {
  session: null,    // the session with the server (session.js): token, login, state
  number: '',
  attempt: null,    // what is kept in localStorage while typing (store.js)
  article: '',      // the article without line breaks: what positions are compared against
  cells: [],       // the article as shown (marking.js): its cells and their classes,
  classes: [],
  lines: [],       // its shown lines, the line of each cell,
  lineOf: new Int32Array(0),
  at: -1,          // the cell the next typed character goes to, the line drawn a span per cell
  active: -1,
  committed: '',    // the typed text without line breaks, composition excluded
  composing: false,
  away: false,
  returned: false,  // back from a leaving, not in full screen since
  clock: 0,
};

export function show(view) {
  for (const id of ['loginView', 'examView', 'resultView']) $(id).hidden = id !== view;
}

export function newAttemptId() {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

export function stamp(ms) {
  const d = new Date(ms);
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
}

export async function api(path, body) {
  try {
    const response = await fetchWithin(fetch, path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
      cache: 'no-store',
    }, REQUEST_MS);
    let data = {};
    try {
      data = await response.json();
    } catch {
      data = {};
    }
    return { status: response.status, data };
  } catch {
    return { status: 0, data: {} }; // no answer: the network or the console is away
  }
}

// Settings by their stored names; a missing one takes the slot editor's default.
export function setting(name) {
  const login = page.session && page.session.login;
  const s = (login && login.settings) || {};
  return name in s ? s[name] : DEFAULTS[name];
}
export const running = () => page.session && page.session.state === 'typing';
export const isExam = () => page.attempt && page.attempt.mode === 'exam';
export const hotKeysOff = () => isExam() && setting('考试时禁用热键') === true;
export const lockOn = () => isExam() && setting('考试时界面锁定') === true;
