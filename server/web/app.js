// The examinee's typing page: login, the exam under its slot's settings, the result. Texts from
// the server (article, names, messages) are only ever set as textContent, never as HTML. The
// session (session.js) decides where the page is; this file draws it and wires the events.
import {
  $, setText, SESSION_KEY, SEAT_KEY, page, show, newAttemptId, stamp, api, setting, running, isExam, hotKeysOff, lockOn,
} from './state.js';
import { buildArticle, strip, markTyping } from './marking.js';
import { forServer, shownTitle } from './typing.js';
import { refusedKey } from './keys.js';
import { Session, HEARTBEAT_MS } from './session.js';
import { DeskChannel, EXAM_BEAT_MS } from './desk.js';
import { AttemptStore, belongsTo } from './store.js';
import { Journal, changeOf } from './journal.js';

// The journal's batches are cut as the attempt is saved, so what is kept of the typing and of
// its journal agree; each save sends what the server does not have yet.
const journal = new Journal({
  api,
  token: () => page.session.token,
  logInAgain: () => page.session.logInAgain(),
  onConfirmed: (ms) => { page.confirmedAt = ms; showJournalState(); },
});
const store = new AttemptStore(localStorage, {
  onTrouble: (failed) => {
    $('storageState').textContent = failed ? '浏览器无法保存输入内容（存储已满或被禁用），请不要刷新或关闭页面' : '';
  },
  beforeSave: () => journal.cut(),
  afterSave: () => { if (journal.unsent() && page.session.token) journal.send(); },
});

// What the invigilator tells this desk (a new one for each login).
let desk = new DeskChannel();

page.session = new Session({
  api,
  onState: (state, detail = {}) => VIEWS[state](detail),
  onBeat: (data) => {
    if (data.liveSlot === -1 && isExam()) $('saveState').textContent = '考试已结束，请交卷';
    if (isExam()) hear(data);
  },
  onRetry: (ms) => { $('saveState').textContent = `交卷未成功，${Math.round(ms / 1000)} 秒后重试…`; },
});
const session = page.session;

// ---- login -------------------------------------------------------------------------------

function seatFromAddress() {
  const seat = new URLSearchParams(location.search).get('seat');
  return seat ? seat.trim() : '';
}

function showLogin(message = '') {
  stopClock();
  show('loginView');
  for (const id of ['barSlot', 'barAttempt', 'barWho', 'barClock']) $(id).textContent = '';
  $('number').value = page.number;
  $('password').value = '';
  $('seat').value = seatFromAddress() || localStorage.getItem(SEAT_KEY) || '';
  $('loginMessage').textContent = message;
  ($('number').value ? $('password') : $('number')).focus();
}

async function onLoginSubmit(event) {
  event.preventDefault();
  const number = $('number').value.trim();
  const password = $('password').value;
  const seat = $('seat').value.trim();
  const mode = $('modePractice').checked ? 'practice' : 'exam';
  $('loginButton').disabled = true;
  $('loginMessage').textContent = '正在登录…';
  const kept = store.load(number, mode);
  const { status, data } = await session.logIn({ number, password, seat, mode, attemptId: kept && !kept.done ? kept.attemptId : undefined });
  $('loginButton').disabled = false;
  if (status !== 200) {
    $('loginMessage').textContent = status === 0 ? '无法连接考试服务器，请稍后重试' : data.error || `登录失败（${status}）`;
    return;
  }
  localStorage.setItem(SEAT_KEY, seat);
  page.number = number;
  await enter(data, number, seat, kept);
}

// The server holds more of this attempt than this browser ever numbered: another desk went on
// with it, and what is kept here is behind.
function fromOtherDesk(kept, resume) {
  return kept.attemptId !== resume.attemptId || resume.seq > (kept.journal ? kept.journal.next - 1 : 0);
}

async function enter(login, number, seat, kept) {
  sessionStorage.setItem(SESSION_KEY, JSON.stringify({ token: login.token, login, number, seat }));
  desk = new DeskChannel();
  if (login.view) presetModes(login.view);
  const mode = login.mode === 'practice' ? 'practice' : 'exam';
  let attempt = kept;
  let note = '';
  const resume = mode === 'exam' ? login.resume : null;
  if (resume && (!belongsTo(attempt, login) || fromOtherDesk(attempt, resume))) {
    // Typed at another desk (or in a browser that lost it): the server's journal goes on here.
    if (attempt) store.drop(attempt);
    attempt = {
      number, mode, seat, attemptId: resume.attemptId, typed: resume.text, startedAt: Date.now() - resume.elapsedMs,
      endedAt: null, leftWindow: 0, done: false, slotId: login.slot.id, slotName: login.slot.name,
      title: login.article.title, text: login.article.text || '', length: login.article.length,
      journal: { next: resume.seq + 1, batches: [] },
    };
    note = '已从服务器恢复本次考试已输入的内容，请继续';
    page.resumedWith = resume;
  } else if (!belongsTo(attempt, login)) {
    // Another slot's (or another console's) unfinished attempt is not this one's to go on with.
    if (attempt && !attempt.done) note = '本机保存的另一场考试未交卷的输入已丢弃';
    if (attempt) store.drop(attempt);
    attempt = { number, mode, seat, attemptId: newAttemptId(), typed: '', startedAt: null, endedAt: null, leftWindow: 0, done: false };
    if (mode === 'exam') {
      attempt.slotId = login.slot.id;
      attempt.slotName = login.slot.name;
      attempt.title = login.article.title;
      attempt.text = login.article.text || ''; // none in dictation: only its length comes
      attempt.length = login.article.length;
    }
  }
  session.forAttempt(attempt.attemptId);
  page.attempt = attempt;
  journal.attach(attempt);
  if (page.resumedWith) {
    journal.record({ e: 'resume', seat, creditMs: page.resumedWith.creditMs });
    page.resumedWith = null;
  }
  if (mode === 'practice' && !attempt.text) {
    const { status, data } = await api('/api/practice/article', { token: session.token });
    if (status !== 200) {
      showLogin(data.error || '取练习文章失败，请重试');
      return;
    }
    attempt.title = data.title;
    attempt.text = data.text;
  }
  store.save(attempt);
  if (mode === 'exam') desk.take({ timing: login.timing }); // the clock's first tick counts the examinee's time
  openExam(note);
  if (mode === 'exam') hear(login); // a pause, time added, messages not yet read
}

// ---- the exam ----------------------------------------------------------------------------

// The typing area's text changed, composition done: re-mark only the positions that changed.
// how: 'k' keys, 'i' an input method's commit, 'p' pasted, 'o' anything else; whether the
// browser says a person did it is journalled with each change
// (A change is a person's when every input event since the last change was: the browser's own
// compositionend after an input method's commit is not always marked so, its inputs are.)
function commit(how = 'k') {
  if (!running()) return;
  const before = page.committed;
  const value = $('typing').value; // read once: a copy of the whole text each time
  if (value !== page.areaValue) {
    journal.record({ e: 'c', ...changeOf(page.areaValue, value), v: how, u: page.untrusted ? 0 : 1 });
    page.untrusted = false;
    page.areaValue = value;
    page.attempt.typed = value;
    store.saveSoon(page.attempt);
  }
  const now = strip(value);
  if (now === before) return; // a line break: kept, nothing to mark
  page.committed = now;
  markTyping(now);
  showCount(now.length);
  const articleLength = page.attempt.length ?? page.article.length;
  if (isExam() && setting('打完字数自动结束') === true && now.length >= articleLength) submit();
}

// The count under the typing box, at every key: its text node written in place, not a new one.
function showCount(n) {
  $('typedCount').firstChild.data = `已输入 ${n} 字`;
}

// The exam page for the attempt at hand: waiting for 开始考试, typing, or (ended before a
// reload) handing in.
function openExam(note = '') {
  const a = page.attempt;
  const login = session.login;
  show('examView');
  $('barSlot').textContent = a.mode === 'exam' ? login.slot.name : '练习';
  $('barWho').textContent = `${login.examinee.number} ${login.examinee.name}`;
  $('barSlot').title = $('barSlot').textContent; // shown whole on hover when cut short
  $('barWho').title = $('barWho').textContent;
  $('barAttempt').textContent = a.mode === 'exam' ? `第 ${login.slot.attemptsUsed + 1} 次 / 共 ${setting('考试次数')} 次` : '';
  $('articleTitle').textContent = shownTitle(a.title || '');
  buildArticle(a.text || '');
  $('typing').value = a.typed || '';
  page.areaValue = $('typing').value; // what the journal's changes start from
  page.committed = '';
  showCount(0); // not the last attempt's
  page.confirmedAt = 0;
  showJournalState();
  $('leaveWarning').hidden = true;
  $('confirmSubmit').hidden = true;
  $('saveState').textContent = note;
  const waitForStart = a.mode === 'exam' && setting('开始考试加载文本') === true && !a.startedAt;
  $('startPanel').hidden = !waitForStart;
  $('articlePanel').hidden = true;
  $('dictationNote').hidden = true;
  $('typing').hidden = waitForStart;
  $('examFoot').hidden = waitForStart;
  $('pausePanel').hidden = true;
  $('messages').replaceChildren();
  $('handButton').hidden = a.mode !== 'exam';
  showHand();
  // An exam's desk hears the invigilator within a couple of seconds; practice has nobody to hear.
  session.startHeartbeats(() => ({
    typing: page.committed.length > 0,
    typedCount: Math.min(page.committed.length, 200000),
    leftWindow: Math.min(page.attempt.leftWindow || 0, 100000),
    ...(isExam() ? { ...desk.payload(), journalSeq: journal.lastSeq() } : {}),
  }), a.mode === 'exam' ? EXAM_BEAT_MS : HEARTBEAT_MS);
  if (a.endedAt) submit(); // ended before a reload: what is left is to hand it in
  else session.move(waitForStart ? 'waiting' : 'typing');
}

function begin() {
  const a = page.attempt;
  $('pausePanel').hidden = true;
  if (!a.startedAt) {
    a.startedAt = Date.now();
    // A practice article is drawn for this attempt only: its journal keeps it, for the replay.
    journal.record(a.mode === 'practice' ? { e: 'start', article: a.text } : { e: 'start' });
  }
  store.save(a);
  const dictation = a.mode === 'exam' && setting('不显示文本') === true;
  $('startPanel').hidden = true;
  $('articlePanel').hidden = dictation;
  $('dictationNote').hidden = !dictation;
  $('typing').hidden = false;
  $('examFoot').hidden = false;
  $('typing').disabled = false;
  $('submitButton').disabled = false;
  commit();
  markTyping(page.committed); // the cursor where typing goes on, also when nothing is typed yet
  $('typing').focus();
  const end = $('typing').value.length;
  $('typing').setSelectionRange(end, end);
  if (lockOn() && !document.fullscreenElement && document.documentElement.requestFullscreen)
    document.documentElement.requestFullscreen().catch(() => {});
  tick();
  stopClock();
  page.clock = setInterval(tick, 250);
}

// How long ago the server confirmed the journal, told quietly (not read out every second).
function showJournalState() {
  const note = $('journalState');
  if (!page.attempt) return setText('journalState', '');
  const age = page.confirmedAt ? Math.max(0, Math.round((Date.now() - page.confirmedAt) / 1000)) : -1;
  setText('journalState', age < 0 ? (journal.unsent() ? '输入记录尚未保存到服务器' : '') : `已保存（${age} 秒前）`);
  note.classList.toggle('late', journal.unsent() > 0 && (age < 0 || age > 10));
}

const JOURNAL_RETRY_MS = 1000; // unconfirmed batches are offered again this often, typing or not

function tick() {
  showJournalState();
  // What the console did not take (it was away, the network cut) goes again, not only when the
  // examinee types on.
  if (journal.unsent() && session.token && Date.now() - (page.journalTried || 0) >= JOURNAL_RETRY_MS) {
    page.journalTried = Date.now();
    journal.send();
  }
  const a = page.attempt;
  if (!a || !a.startedAt) return;
  const elapsed = Math.floor((Date.now() - a.startedAt) / 1000);
  const p = (n) => String(n).padStart(2, '0');
  if (a.mode !== 'exam') {
    setText('barClock', `用时 ${p(Math.floor(elapsed / 60))}:${p(elapsed % 60)}`);
    return;
  }
  const left = desk.secondsLeft(a.startedAt, setting('测试限制时长'));
  setText('barClock', `剩余 ${p(Math.floor(left / 60))}:${p(left % 60)}`);
  $('barClock').classList.toggle('low', left <= 60);
  if (left === 0 && running()) submit();
}

function stopClock() {
  clearInterval(page.clock);
  page.clock = 0;
}

// The typing stops wherever the page is going next.
function stopTyping() {
  stopClock();
  $('typing').disabled = true;
  $('submitButton').disabled = true;
  $('confirmSubmit').hidden = true;
}

// ---- handing in --------------------------------------------------------------------------

const JOURNAL_DRAIN_MS = 5000; // a hand-in waits this long at most for the journal's last batches

// collected: the invigilator's 收卷, which takes an attempt not yet begun too.
async function submit(collected = false) {
  const state = session.state;
  if (!page.attempt || (state !== 'typing' && state !== 'paused' && state !== 'loggedOut' && !(collected === true && state === 'waiting'))) return;
  const a = page.attempt;
  if (!a.endedAt) {
    a.endedAt = Date.now();
    journal.record({ e: 'handin' });
  }
  a.typed = $('typing').value;
  store.save(a);
  session.move('handingIn');
  // Before each try the journal, so that the server checks the text against all of it; a
  // server that does not take it in time gets the result anyway (the check says what it lacks).
  const journalFirst = async () => {
    if (journal.unsent() && session.token)
      await Promise.race([journal.send(), new Promise((resolve) => setTimeout(resolve, JOURNAL_DRAIN_MS))]);
    return session.token;
  };
  const journalSeq = journal.lastSeq();
  const typedText = forServer(a.typed); // line breaks the server drops
  const times = { startTime: stamp(a.startedAt || a.endedAt), endTime: stamp(a.endedAt) };
  const left = Math.min(a.leftWindow || 0, 100000);
  if (a.mode === 'exam')
    session.handIn('/api/exam/result', async () => ({ token: await journalFirst(), slotId: a.slotId, ...times, typedText, attemptId: a.attemptId, leftWindow: left, journalSeq }));
  else
    session.handIn('/api/practice/result', async () => ({ token: await journalFirst(), ...times, articleText: a.text, typedText, attemptId: a.attemptId }));
}

function showResult(data) {
  const a = page.attempt;
  a.done = true;
  store.drop(a); // the server has it: nothing of it stays for the next person at the desk
  sessionStorage.removeItem(SESSION_KEY);
  show('resultView');
  $('barClock').textContent = '';
  const hidden = a.mode === 'exam' && setting('查看成绩') === true;
  $('resultTitle').textContent = '已交卷';
  $('resultTable').hidden = hidden;
  $('resultMessage').textContent = hidden ? '' : a.mode === 'exam' ? '' : '练习成绩已保存';
  if (!hidden) {
    for (const name of ['分数', '正确字数', '错误字数', '多打数', '少打数', '未完成字数', '正确率', '正确速度']) {
      const cell = $(`r${name}`);
      cell.parentElement.hidden = !(name in data);
      cell.textContent = name in data ? String(data[name]) : '';
    }
  }
  $('resultTitle').focus(); // a screen reader starts at the result
}

function showFailure(status, data) {
  show('resultView');
  $('resultTitle').textContent = '交卷失败';
  $('resultTable').hidden = true;
  $('resultMessage').textContent = data.error || `交卷失败（${status}）`;
  $('resultTitle').focus();
}

// A newer login of the same examinee (another tab, another desk) took over: this page stops and
// says so plainly; what it holds stays in the browser's storage, nothing is dropped.
function giveWay(message) {
  sessionStorage.removeItem(SESSION_KEY);
  if (page.attempt) store.save(page.attempt);
  const warning = $('leaveWarning');
  warning.textContent = message || '该考生已在另一处登录，本页面已停止';
  warning.hidden = false;
  warning.focus?.();
}

// What each state of the session shows.
const VIEWS = {
  loggedOut: ({ reason }) => {
    stopTyping();
    if (reason === 'relogin')
      showLogin('与考试服务器的连接已重新建立，请重新登录以交卷（已输入的内容不会丢失）');
    else showLogin();
  },
  waiting: () => {},
  typing: () => begin(),
  paused: () => {
    stopTyping();
    $('pausePanel').hidden = false;
  },
  handingIn: () => {
    stopTyping();
    $('saveState').textContent = '正在交卷…';
    if (document.fullscreenElement && document.exitFullscreen) document.exitFullscreen().catch(() => {});
  },
  handedIn: ({ data }) => showResult(data),
  failed: ({ status, data }) => showFailure(status, data),
  replaced: ({ message }) => { stopTyping(); giveWay(message); },
};

// ---- the invigilator ---------------------------------------------------------------------

// An answer of the server (a heartbeat's, the login's): the pause it says, then each command
// not carried out before, each journalled.
function hear(answer) {
  const fresh = desk.take(answer);
  followPause();
  let confirmNow = false;
  for (const c of fresh) {
    journal.record({ e: 'cmd', id: c.id, kind: c.kind });
    if (c.kind === 'message') showMessage(c);
    else confirmNow = true;
    if (c.kind === 'extend') $('saveState').textContent = `监考老师为你延长了 ${c.minutes} 分钟考试时间`;
    if (c.kind === 'collect') {
      $('saveState').textContent = '监考老师已收卷';
      submit(true);
    }
  }
  showHand();
  if (fresh.length) store.saveSoon(page.attempt);
  if (confirmNow) session.beat(); // the invigilator sees it done now, not at the next beat
}

// The server's word on the pause decides (a reload, a desk change, a command missed).
function followPause() {
  const state = session.state;
  if (desk.paused() && state === 'typing') {
    journal.record({ e: 'pause' });
    session.move('paused');
  } else if (!desk.paused() && state === 'paused') {
    journal.record({ e: 'continue' });
    session.move('typing');
  }
  $('startButton').disabled = desk.paused();
  if (state === 'waiting') $('pausePanel').hidden = !desk.paused();
}

function showMessage(c) {
  const box = document.createElement('div');
  box.setAttribute('role', 'alert');
  const text = document.createElement('p');
  text.textContent = `监考老师：${c.text}`;
  const read = document.createElement('button');
  read.type = 'button';
  read.textContent = '知道了';
  read.addEventListener('click', () => {
    desk.read(c.id);
    journal.record({ e: 'read', id: c.id });
    box.remove();
    session.beat();
    if (running()) $('typing').focus();
  });
  box.append(text, read);
  $('messages').append(box);
}

function showHand() {
  const button = $('handButton');
  button.setAttribute('aria-pressed', String(desk.hand));
  button.textContent = desk.hand ? '已举手' : '举手';
}

function raiseHand() {
  if (desk.hand || !isExam()) return;
  desk.raiseHand();
  journal.record({ e: 'hand' });
  showHand();
  session.beat();
  if (running()) $('typing').focus();
}

// ---- leaving the page --------------------------------------------------------------------

// why: 'blur' (another window), 'hidden' (another tab, minimised), 'fullscreen' (Esc).
function leave(why) {
  if (!running() || !lockOn() || page.away) return;
  page.away = true;
  page.attempt.leftWindow = (page.attempt.leftWindow || 0) + 1;
  journal.record({ e: 'leave', why });
  store.save(page.attempt);
  const warning = $('leaveWarning');
  warning.textContent = `你已离开考试页面 ${page.attempt.leftWindow} 次，每次离开都会报告给监考老师。`;
  const back = document.createElement('button');
  back.type = 'button';
  back.textContent = '回到全屏';
  back.addEventListener('click', () => {
    page.away = false;
    document.documentElement.requestFullscreen?.().catch(() => {});
    $('typing').focus();
  });
  warning.append(' ', back);
  warning.hidden = false;
  session.beat(); // the invigilator hears of it now, not at the next heartbeat
}

// Back as soon as the page is seen and has the focus again, full screen or not: the next
// leaving is counted whether or not the examinee pressed 回到全屏 (a blur and focus flicker of
// the window manager stays one leaving).
function back() {
  if (!document.hidden && document.hasFocus() && page.away) {
    page.away = false;
    page.returned = true;
    journal.record({ e: 'back' });
  }
}

// ---- how the page is shown ---------------------------------------------------------------

// Large text and high contrast, for this tab's examinee: kept over a reload, not for the next
// person at the desk.
const VIEW_KEY = 'ravlin.view';
const VIEW_MODES = { largeText: 'large-text', highContrast: 'high-contrast' };

function showModes(modes) {
  for (const [id, cls] of Object.entries(VIEW_MODES)) {
    document.documentElement.classList.toggle(cls, modes.includes(cls));
    $(id).setAttribute('aria-pressed', String(modes.includes(cls)));
  }
}

function shownModes() {
  return Object.values(VIEW_MODES).filter((cls) => document.documentElement.classList.contains(cls));
}

// The examinee's accommodation, set by the console: on at login, the examinee may still turn it off.
function presetModes(view) {
  const preset = [view.largeText && VIEW_MODES.largeText, view.highContrast && VIEW_MODES.highContrast].filter(Boolean);
  if (!preset.length) return;
  const modes = [...new Set([...shownModes(), ...preset])];
  showModes(modes);
  sessionStorage.setItem(VIEW_KEY, modes.join(' '));
}

function wireModes() {
  showModes((sessionStorage.getItem(VIEW_KEY) || '').split(' '));
  for (const [id, cls] of Object.entries(VIEW_MODES))
    $(id).addEventListener('click', () => {
      const modes = shownModes().includes(cls) ? shownModes().filter((m) => m !== cls) : [...shownModes(), cls];
      showModes(modes);
      sessionStorage.setItem(VIEW_KEY, modes.join(' '));
      if (running()) $('typing').focus(); // back to typing, not to the button
    });
}

// ---- wiring ------------------------------------------------------------------------------

function wire() {
  $('loginForm').addEventListener('submit', onLoginSubmit);
  $('startButton').addEventListener('click', () => session.move('typing'));
  $('submitButton').addEventListener('click', () => { $('confirmSubmit').hidden = false; $('confirmYes').focus(); });
  $('confirmNo').addEventListener('click', () => { $('confirmSubmit').hidden = true; $('typing').focus(); });
  $('confirmYes').addEventListener('click', submit);
  $('handButton').addEventListener('click', raiseHand);
  // A shared desk: the next examinee finds no number of the last one in the form.
  $('againButton').addEventListener('click', () => {
    page.number = '';
    page.attempt = null;
    sessionStorage.removeItem(VIEW_KEY);
    showModes([]);
    session.logOut();
  });
  wireModes();

  const typing = $('typing');
  typing.addEventListener('compositionstart', (e) => {
    page.composing = true;
    if (running()) journal.record({ e: 'cs', u: e.isTrusted ? 1 : 0 });
  });
  typing.addEventListener('compositionend', (e) => {
    page.composing = false;
    if (running()) journal.record({ e: 'ce', u: e.isTrusted ? 1 : 0 });
    commit('i');
  });
  typing.addEventListener('input', (e) => {
    if (!e.isTrusted) page.untrusted = true; // a script's event, composing or not
    if (page.composing || e.isComposing) return; // text being composed counts once committed
    const how = /^(insertText|insertLineBreak|insertParagraph|delete)/.test(e.inputType || 'insertText') ? 'k'
      : /^insertFrom(Paste|Drop)/.test(e.inputType) ? 'p' : e.inputType === 'insertCompositionText' ? 'i' : 'o';
    commit(how);
  });
  for (const type of ['paste', 'drop', 'cut', 'copy', 'dragstart'])
    typing.addEventListener(type, (e) => { if (hotKeysOff()) e.preventDefault(); });
  // Wherever the focus is (a click on the article moves it to the page): the menu that offers
  // "Inspect" and the keys that open the developer tools or the source.
  document.addEventListener('contextmenu', (e) => { if (hotKeysOff()) e.preventDefault(); }, true);
  typing.addEventListener('beforeinput', (e) => {
    if (hotKeysOff() && /^(insertFromPaste|insertFromDrop|deleteByCut|insertFromYank|historyUndo|historyRedo)/.test(e.inputType))
      e.preventDefault();
  });
  document.addEventListener('keydown', (e) => { if (hotKeysOff() && refusedKey(e)) e.preventDefault(); }, true);

  window.addEventListener('blur', () => leave('blur'));
  window.addEventListener('focus', back);
  // Out of full screen without going anywhere (Esc): the next key or click on the page is the
  // way back, so that the next leaving counts too.
  for (const type of ['keydown', 'pointerdown']) document.addEventListener(type, () => { if (page.away) back(); }, true);
  document.addEventListener('visibilitychange', () => {
    if (!document.hidden) return back();
    leave('hidden');
    store.flush(); // a hidden page may be closed or killed without another word
  });
  document.addEventListener('fullscreenchange', () => {
    if (document.fullscreenElement) {
      page.returned = false;
      return back();
    }
    // Out of full screen is a leaving, unless it is the news of one already counted: a switch
    // to another tab leaves full screen too, and the browser may say so only after the way
    // back (nothing but a leaving can end full screen between coming back and entering it).
    if (page.returned) {
      page.returned = false;
      return;
    }
    leave('fullscreen'); // pressed Esc and stayed: back at the next key or click (see wire), never by a timer
  });
  window.addEventListener('pagehide', () => store.flush());
}

function resume() {
  const seat = seatFromAddress();
  if (seat) localStorage.setItem(SEAT_KEY, seat);
  let saved = null;
  try {
    saved = JSON.parse(sessionStorage.getItem(SESSION_KEY) || 'null');
  } catch {
    saved = null;
  }
  if (saved && saved.token && saved.login) {
    page.number = saved.number;
    const mode = saved.login.mode === 'practice' ? 'practice' : 'exam';
    const attempt = store.load(saved.number, mode);
    if (attempt && !attempt.done) { // a reload: the same attempt, its text and its time
      session.adopt(saved.token, saved.login, { number: saved.number, seat: saved.seat ?? attempt.seat, mode, attemptId: attempt.attemptId });
      page.attempt = attempt;
      journal.attach(attempt);
      openExam();
      if (isExam()) session.beat(); // the server's word on the time and the pause, at once
      return;
    }
  }
  showLogin();
}

wire();
resume();
