// What the page keeps: its state, the attempt in storage, the settings, the one way of asking
// the server. Texts from the server are only ever set as textContent, never as HTML.

import { DEFAULTS } from './settings.js';
import { fetchWithin, storeSafely } from './flight.js';

export const $ = (id) => document.getElementById(id);

export const HEARTBEAT_MS = 10000;
const SAVE_MS = 250;           // the attempt is written to storage at most this often while typing
export const RETRY_MAX_MS = 30000;
const REQUEST_MS = 20000;      // a request unanswered this long is given up (and retried where it matters)
export const SESSION_KEY = 'ravlin.session'; // sessionStorage: this tab's login, for a reload
export const SEAT_KEY = 'ravlin.seat';       // localStorage: the desk's name, typed once

export const page = {
  token: null,
  login: null,      // the login's answer
  number: '',
  password: null,   // in memory only, to log in again after the console restarted
  attempt: null,    // what is kept in localStorage while typing
  article: '',      // the article without line breaks: what positions are compared against
  spans: [],
  committed: '',    // the typed text without line breaks, composition excluded
  composing: false,
  running: false,
  away: false,
  returned: false,  // back from a leaving, not in full screen since
  heartbeat: null, // stops the running heartbeats
  clock: 0,
  saveTimer: 0,
  submitting: false,
};

export function show(view) {
  for (const id of ['loginView', 'examView', 'resultView']) $(id).hidden = id !== view;
}

function attemptKey(number, mode) {
  return `ravlin.attempt.${mode}.${number}`;
}

export function saveAttempt() {
  clearTimeout(page.saveTimer);
  page.saveTimer = 0;
  if (!page.attempt) return;
  // A full or refused storage costs the reload safety net only: said on the page, never thrown.
  const kept = storeSafely(localStorage, attemptKey(page.attempt.number, page.attempt.mode), JSON.stringify(page.attempt));
  const note = document.getElementById('storageState');
  if (note) note.textContent = kept ? '' : '浏览器无法保存输入内容（存储已满或被禁用），请不要刷新或关闭页面';
}

export function saveSoon() {
  if (!page.saveTimer) page.saveTimer = setTimeout(saveAttempt, SAVE_MS);
}

export function loadAttempt(number, mode) {
  try {
    return JSON.parse(localStorage.getItem(attemptKey(number, mode)) || 'null');
  } catch {
    return null;
  }
}

export function dropAttempt() {
  if (page.attempt) localStorage.removeItem(attemptKey(page.attempt.number, page.attempt.mode));
  page.attempt = null;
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
  const s = (page.login && page.login.settings) || {};
  return name in s ? s[name] : DEFAULTS[name];
}
export const isExam = () => page.attempt && page.attempt.mode === 'exam';
export const hotKeysOff = () => isExam() && setting('考试时禁用热键') === true;
export const lockOn = () => isExam() && setting('考试时界面锁定') === true;
