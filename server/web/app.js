// The examinee's typing page: login, the exam under its slot's settings, the result. Texts from
// the server (article, names, messages) are only ever set as textContent, never as HTML.
import {
  $, HEARTBEAT_MS, RETRY_MAX_MS, SESSION_KEY, SEAT_KEY, page, show, saveAttempt, saveSoon,
  loadAttempt, dropAttempt, newAttemptId, stamp, api, setting, isExam, hotKeysOff, lockOn,
} from './state.js';
import { buildArticle, strip, markChange, moveCursorMark } from './marking.js';
import { forServer, shownTitle } from './typing.js';
import { singleFlight, repeat } from './flight.js';
import { refusedKey } from './keys.js';

// ---- login -------------------------------------------------------------------------------

function seatFromAddress() {
  const seat = new URLSearchParams(location.search).get('seat');
  return seat ? seat.trim() : '';
}

function showLogin(message = '') {
  stopTimers();
  page.running = false;
  show('loginView');
  $('barSlot').textContent = '';
  $('barAttempt').textContent = '';
  $('barWho').textContent = '';
  $('barClock').textContent = '';
  $('number').value = page.number;
  $('password').value = '';
  $('seat').value = seatFromAddress() || localStorage.getItem(SEAT_KEY) || '';
  $('loginMessage').textContent = message;
  ($('number').value ? $('password') : $('number')).focus();
}

async function logIn(number, password, seat, mode) {
  const stored = loadAttempt(number, mode);
  const body = { examineeNumber: number, password, computerName: seat, mode };
  if (stored && !stored.done && stored.attemptId) body.attemptId = stored.attemptId;
  return api('/api/login', body);
}

async function onLoginSubmit(event) {
  event.preventDefault();
  const number = $('number').value.trim();
  const password = $('password').value;
  const seat = $('seat').value.trim();
  const mode = $('modePractice').checked ? 'practice' : 'exam';
  $('loginButton').disabled = true;
  $('loginMessage').textContent = '正在登录…';
  const { status, data } = await logIn(number, password, seat, mode);
  $('loginButton').disabled = false;
  if (status !== 200) {
    $('loginMessage').textContent = status === 0 ? '无法连接考试服务器，请稍后重试' : data.error || `登录失败（${status}）`;
    return;
  }
  localStorage.setItem(SEAT_KEY, seat);
  page.number = number;
  page.password = password;
  await enter(data, number, seat);
}

async function enter(login, number, seat) {
  page.token = login.token;
  page.login = login;
  sessionStorage.setItem(SESSION_KEY, JSON.stringify({ token: login.token, login, number }));
  const mode = login.mode === 'practice' ? 'practice' : 'exam';
  let attempt = loadAttempt(number, mode);
  const sameSlot = attempt && (mode === 'practice' || attempt.slotId === login.slot.id);
  if (!attempt || attempt.done || !sameSlot) {
    attempt = { number, mode, seat, attemptId: newAttemptId(), typed: '', startedAt: null, endedAt: null, leftWindow: 0, done: false };
    if (mode === 'exam') {
      attempt.slotId = login.slot.id;
      attempt.title = login.article.title;
      attempt.text = login.article.text || ''; // none in dictation: only its length comes
      attempt.length = login.article.length;
    }
  }
  page.attempt = attempt;
  if (mode === 'practice' && !attempt.text) {
    const { status, data } = await api('/api/practice/article', { token: page.token });
    if (status !== 200) {
      showLogin(data.error || '取练习文章失败，请重试');
      return;
    }
    attempt.title = data.title;
    attempt.text = data.text;
  }
  saveAttempt();
  openExam();
}

// ---- the exam ----------------------------------------------------------------------------

// The typing area's text changed, composition done: re-mark only the positions that changed.
function commit() {
  if (!page.running) return;
  const before = page.committed;
  const now = strip($('typing').value);
  if (now === before) return;
  page.committed = now;
  markChange(before, now);
  moveCursorMark(before.length, now.length);
  $('typedCount').textContent = `已输入 ${now.length} 字`;
  page.attempt.typed = $('typing').value;
  saveSoon();
  const articleLength = page.attempt.length ?? page.article.length;
  if (isExam() && setting('打完字数自动结束') === true && now.length >= articleLength) submit();
}

function openExam() {
  const a = page.attempt;
  show('examView');
  $('barSlot').textContent = a.mode === 'exam' ? page.login.slot.name : '练习';
  $('barWho').textContent = `${page.login.examinee.number} ${page.login.examinee.name}`;
  $('barSlot').title = $('barSlot').textContent; // shown whole on hover when cut short
  $('barWho').title = $('barWho').textContent;
  $('barAttempt').textContent = a.mode === 'exam' ? `第 ${page.login.slot.attemptsUsed + 1} 次 / 共 ${setting('考试次数')} 次` : '';
  $('articleTitle').textContent = shownTitle(a.title || '');
  buildArticle(a.text || '');
  $('typing').value = a.typed || '';
  page.committed = '';
  $('leaveWarning').hidden = true;
  $('confirmSubmit').hidden = true;
  $('saveState').textContent = '';
  const waitForStart = a.mode === 'exam' && setting('开始考试加载文本') === true && !a.startedAt;
  $('startPanel').hidden = !waitForStart;
  $('articlePanel').hidden = true;
  $('dictationNote').hidden = true;
  $('typing').hidden = waitForStart;
  $('examFoot').hidden = waitForStart;
  startHeartbeats();
  if (a.endedAt) { // ended before a reload: what is left is to hand it in
    page.running = false;
    submit();
    return;
  }
  if (!waitForStart) begin();
}

function begin() {
  const a = page.attempt;
  if (!a.startedAt) a.startedAt = Date.now();
  saveAttempt();
  const dictation = a.mode === 'exam' && setting('不显示文本') === true;
  $('startPanel').hidden = true;
  $('articlePanel').hidden = dictation;
  $('dictationNote').hidden = !dictation;
  $('typing').hidden = false;
  $('examFoot').hidden = false;
  $('typing').disabled = false;
  $('submitButton').disabled = false;
  page.running = true;
  commit();
  moveCursorMark(0, page.committed.length);
  $('typing').focus();
  const end = $('typing').value.length;
  $('typing').setSelectionRange(end, end);
  if (lockOn() && !document.fullscreenElement && document.documentElement.requestFullscreen)
    document.documentElement.requestFullscreen().catch(() => {});
  tick();
  page.clock = setInterval(tick, 250);
}

function tick() {
  const a = page.attempt;
  if (!a || !a.startedAt) return;
  const elapsed = Math.floor((Date.now() - a.startedAt) / 1000);
  const p = (n) => String(n).padStart(2, '0');
  if (a.mode !== 'exam') {
    $('barClock').textContent = `用时 ${p(Math.floor(elapsed / 60))}:${p(elapsed % 60)}`;
    return;
  }
  const left = Math.max(0, setting('测试限制时长') * 60 - elapsed);
  $('barClock').textContent = `剩余 ${p(Math.floor(left / 60))}:${p(left % 60)}`;
  $('barClock').classList.toggle('low', left <= 60);
  if (left === 0 && page.running) submit();
}

function startHeartbeats() {
  if (page.heartbeat) page.heartbeat();
  page.heartbeat = repeat(beat, HEARTBEAT_MS); // the next beat waits for the last one's answer
}

async function beat() {
  if (!page.token || !page.attempt) return;
  const { status, data } = await api('/api/heartbeat', {
    token: page.token,
    typing: page.committed.length > 0,
    typedCount: Math.min(page.committed.length, 200000),
    leftWindow: Math.min(page.attempt.leftWindow || 0, 100000),
  });
  if (status === 409 && data.code === 'replaced') giveWay(data.error);
  else if (status === 401) await logInAgain(); // the console restarted: its sessions are gone
  else if (status === 200 && data.liveSlot === -1 && isExam()) $('saveState').textContent = '考试已结束，请交卷';
}

function stopTimers() {
  if (page.heartbeat) page.heartbeat();
  clearInterval(page.clock);
  page.heartbeat = null;
  page.clock = 0;
}

// A new session for the same attempt; false when the password is not at hand (after a reload).
// A heartbeat and a hand-in that both meet the restart share one login.
const logInAgain = singleFlight(async () => {
  if (page.password === null || !page.attempt) return false;
  const { status, data } = await logIn(page.attempt.number, page.password, page.attempt.seat, page.attempt.mode);
  if (status !== 200) return false;
  page.token = data.token;
  page.login = { ...page.login, token: data.token };
  sessionStorage.setItem(SESSION_KEY, JSON.stringify({ token: data.token, login: page.login, number: page.attempt.number }));
  return true;
});

// ---- handing in --------------------------------------------------------------------------

async function submit() {
  if (page.submitting || !page.attempt) return;
  page.submitting = true;
  page.running = false;
  clearInterval(page.clock);
  const a = page.attempt;
  if (!a.endedAt) a.endedAt = Date.now();
  a.typed = $('typing').value;
  saveAttempt();
  $('typing').disabled = true;
  $('submitButton').disabled = true;
  $('confirmSubmit').hidden = true;
  if (document.fullscreenElement && document.exitFullscreen) document.exitFullscreen().catch(() => {});
  const typedText = forServer(a.typed); // line breaks the server drops
  const times = { startTime: stamp(a.startedAt || a.endedAt), endTime: stamp(a.endedAt) };
  let wait = 1000;
  for (;;) {
    $('saveState').textContent = '正在交卷…';
    const body = a.mode === 'exam'
      ? { token: page.token, slotId: a.slotId, ...times, typedText, attemptId: a.attemptId, leftWindow: Math.min(a.leftWindow || 0, 100000) }
      : { token: page.token, ...times, articleText: a.text, typedText };
    const { status, data } = await api(a.mode === 'exam' ? '/api/exam/result' : '/api/practice/result', body);
    if (status === 200) {
      a.done = true;
      dropAttempt();
      page.submitting = false;
      showResult(a.mode, data);
      return;
    }
    if (status === 409 && data.code === 'replaced') {
      page.submitting = false;
      giveWay(data.error);
      return;
    }
    if (status === 401) {
      if (await logInAgain()) continue;
      page.submitting = false;
      showLogin('与考试服务器的连接已重新建立，请重新登录以交卷（已输入的内容不会丢失）');
      return;
    }
    if (status === 0 || status === 503 || status >= 500) {
      $('saveState').textContent = `交卷未成功，${Math.round(wait / 1000)} 秒后重试…`;
      await new Promise((resolve) => setTimeout(resolve, wait));
      wait = Math.min(wait * 2, RETRY_MAX_MS);
      continue;
    }
    page.submitting = false;
    stopTimers();
    show('resultView');
    $('resultTitle').textContent = '交卷失败';
    $('resultTable').hidden = true;
    $('resultMessage').textContent = data.error || `交卷失败（${status}）`;
    return;
  }
}

// A newer login of the same examinee (another tab, another desk) took over: this page stops and
// says so plainly; what it holds stays in the browser's storage, nothing is dropped.
function giveWay(message) {
  stopTimers();
  page.running = false;
  page.token = null;
  sessionStorage.removeItem(SESSION_KEY);
  saveAttempt();
  $('typing').disabled = true;
  $('submitButton').disabled = true;
  $('confirmSubmit').hidden = true;
  const warning = $('leaveWarning');
  warning.textContent = message || '该考生已在另一处登录，本页面已停止';
  warning.hidden = false;
  warning.focus?.();
}

function showResult(mode, data) {
  stopTimers();
  const token = page.token;
  page.token = null;
  sessionStorage.removeItem(SESSION_KEY);
  api('/api/logout', { token });
  show('resultView');
  $('barClock').textContent = '';
  const hidden = mode === 'exam' && setting('查看成绩') === true;
  $('resultTitle').textContent = '已交卷';
  $('resultTable').hidden = hidden;
  $('resultMessage').textContent = hidden ? '' : mode === 'exam' ? '' : '练习成绩已保存';
  if (!hidden) {
    for (const name of ['分数', '正确字数', '错误字数', '多打数', '少打数', '未完成字数', '正确率', '正确速度']) {
      const cell = $(`r${name}`);
      cell.parentElement.hidden = !(name in data);
      cell.textContent = name in data ? String(data[name]) : '';
    }
  }
  $('resultTitle').focus(); // a screen reader starts at the result
}

// ---- leaving the page --------------------------------------------------------------------

function leave() {
  if (!page.running || !lockOn() || page.away) return;
  page.away = true;
  page.attempt.leftWindow = (page.attempt.leftWindow || 0) + 1;
  saveAttempt();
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
  beat(); // the invigilator hears of it now, not at the next heartbeat
}

// Back as soon as the page is seen and has the focus again, full screen or not: the next
// leaving is counted whether or not the examinee pressed 回到全屏 (a blur and focus flicker of
// the window manager stays one leaving).
function back() {
  if (!document.hidden && document.hasFocus() && page.away) {
    page.away = false;
    page.returned = true;
  }
}

// ---- wiring ------------------------------------------------------------------------------

function wire() {
  $('loginForm').addEventListener('submit', onLoginSubmit);
  $('startButton').addEventListener('click', begin);
  $('submitButton').addEventListener('click', () => { $('confirmSubmit').hidden = false; $('confirmYes').focus(); });
  $('confirmNo').addEventListener('click', () => { $('confirmSubmit').hidden = true; $('typing').focus(); });
  $('confirmYes').addEventListener('click', submit);
  // A shared desk: the next examinee finds no number of the last one in the form.
  $('againButton').addEventListener('click', () => { page.password = null; page.number = ''; showLogin(); });

  const typing = $('typing');
  typing.addEventListener('compositionstart', () => { page.composing = true; });
  typing.addEventListener('compositionend', () => { page.composing = false; commit(); });
  typing.addEventListener('input', (e) => {
    if (page.composing || e.isComposing) return; // text being composed counts once committed
    commit();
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

  window.addEventListener('blur', leave);
  window.addEventListener('focus', back);
  // Out of full screen without going anywhere (Esc): the next key or click on the page is the
  // way back, so that the next leaving counts too.
  for (const type of ['keydown', 'pointerdown']) document.addEventListener(type, () => { if (page.away) back(); }, true);
  document.addEventListener('visibilitychange', () => (document.hidden ? leave() : back()));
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
    leave(); // pressed Esc and stayed: back at the next key or click (see wire), never by a timer
  });
  window.addEventListener('pagehide', saveAttempt);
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
    const attempt = loadAttempt(saved.number, mode);
    if (attempt && !attempt.done) { // a reload: the same attempt, its text and its time
      page.token = saved.token;
      page.login = saved.login;
      page.attempt = attempt;
      openExam();
      return;
    }
  }
  showLogin();
}

wire();
resume();
