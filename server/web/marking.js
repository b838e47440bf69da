// The article on the page and its marks against the typing. Positions are the server's: UTF-16
// code units of the text without CR LF pairs. Each cell (a code point) has its class in
// page.classes. The line being typed in is one span per cell, so a key changes a class or two
// (style and paint, no layout); every other line is drawn as runs of one class (markRuns), a few
// boxes to paint however much of it is typed, and drawn again only when one of its marks changes.
import { $, page, setting, isExam } from './state.js';
import { articleCells, cellAt, countedTyping } from './typing.js';
import { Alignment, cellMark, markRuns } from './align.js';

export function buildArticle(text) {
  const { cells, counted } = articleCells(text);
  page.cells = cells;
  page.article = counted;
  page.alignment = new Alignment(counted);
  page.classes = new Array(cells.length).fill('');
  page.at = -1;
  page.active = -1;
  // One line until the article is laid out and split at its width (a hidden panel has none).
  const holder = $('article');
  page.lines = [{ first: 0, end: cells.length, el: document.createElement('div') }];
  page.lineOf = new Int32Array(cells.length);
  holder.replaceChildren(...inBlocks(page.lines));
  drawLine(page.lines[0]);
  shownWidth = 0;
  lines.observe(holder);
}

// Each line as it is laid out gets a box of its own: a mark that changes redraws and repaints
// its line, not the whole article (one box of ten thousand characters cost a frame of its size
// per key). Found again whenever the article's width changes (a resize, zoom).
let shownWidth = 0;
const lines = new ResizeObserver(() => {
  const width = $('article').clientWidth;
  if (width && width !== shownWidth) {
    shownWidth = width;
    splitIntoLines();
  }
});

function splitIntoLines() {
  const holder = $('article');
  const { cells } = page;
  if (!cells.length) return;
  // One span per cell in one flow, to read where its lines break at this width.
  const flow = document.createDocumentFragment();
  const spans = cells.map((cell) => {
    if (cell.lineBreak) flow.append('\n');
    const span = document.createElement('span');
    span.textContent = cell.text;
    flow.append(span);
    return span;
  });
  holder.replaceChildren(flow);
  const firsts = [];
  let top = -Infinity;
  const half = spans[0].offsetHeight / 2;
  for (let i = 0; i < spans.length; ++i) {
    const t = spans[i].offsetTop;
    if (t - top > half || cells[i].lineBreak) {
      firsts.push(i);
      top = t;
    }
  }
  page.lines = firsts.map((first, n) => ({ first, end: firsts[n + 1] ?? cells.length, el: document.createElement('div') }));
  page.lines.forEach((line, n) => {
    page.lineOf.fill(n, line.first, line.end);
    drawLine(line);
  });
  page.active = -1;
  activate(cursorLine());
  holder.replaceChildren(...inBlocks(page.lines));
  followCursor();
}

// Lines in blocks of a few dozen, each block shown or skipped as a whole (content-visibility):
// a hundred thousand characters are some two thousand lines, and a box apiece to watch for
// coming into view (every frame) and to walk past in every style update cost a few ms a frame.
const BLOCK_LINES = 32;
function inBlocks(lines) {
  const blocks = [];
  for (let k = 0; k < lines.length; k += BLOCK_LINES) {
    const block = document.createElement('div');
    const group = lines.slice(k, k + BLOCK_LINES);
    block.style.setProperty('--lines', group.length); // its height until first shown
    block.append(...group.map((line) => line.el));
    blocks.push(block);
  }
  return blocks;
}

const cursorLine = () => (page.cells.length && page.at >= 0 ? page.lineOf[Math.min(page.at, page.cells.length - 1)] : -1);

// The line typed in becomes a span per cell; the one before it goes back to runs. False when
// nothing changed.
function activate(n) {
  if (n === page.active || n < 0 || page.lines.length < 2) return false; // one line: not split yet, kept as runs
  const old = page.lines[page.active];
  page.active = n;
  if (old) drawLine(old);
  drawLine(page.lines[n]);
  return true;
}

function drawLine(line) {
  const { cells, classes, article } = page;
  if (line === page.lines[page.active]) {
    line.el.replaceChildren(...cells.slice(line.first, line.end).map((cell, k) => {
      const span = document.createElement('span');
      span.className = classes[line.first + k];
      span.textContent = cell.text;
      return span;
    }));
    return;
  }
  const nodes = [];
  const draw = (from, to, cls) => {
    const text = article.slice(cells[from].at, cells[to - 1].at + cells[to - 1].text.length);
    if (!cls) return nodes.push(text);
    const span = document.createElement('span');
    span.className = cls;
    span.textContent = text;
    nodes.push(span);
  };
  for (const [from, to, cls] of markRuns(classes, line.first, line.end)) {
    let start = from;
    for (let i = from; i < to; ++i) {
      if (!cells[i].lineBreak || i === line.first) continue;
      if (i > start) draw(start, i, cls);
      nodes.push('\n'); // not split into lines yet: the article's own line breaks
      start = i;
    }
    draw(start, to, cls);
  }
  line.el.replaceChildren(...nodes);
}

export const strip = countedTyping;

// Shows the typed text now against the article: re-marks the cells its change touched, as the
// server aligns them (a skipped character is one left out, extra keys one mark before the next
// character), underlines the cell the next typed character goes to, and redraws their lines.
export function markTyping(now) {
  const { alignment, cells, classes } = page;
  const touched = new Set();
  const set = (i, cls) => {
    if (classes[i] === cls) return;
    classes[i] = cls;
    const n = page.lineOf[i];
    if (n === page.active) page.lines[n].el.children[i - page.lines[n].first].className = cls;
    else touched.add(n);
  };
  if (!(setting('错误高亮') === true && isExam())) { // else the slot asks for no highlighting
    const [from, to] = alignment.update(now);
    const end = from < to ? Math.min(cells.length, cellAt(cells, to) + 1) : 0;
    for (let i = cellAt(cells, from); i < end; ++i) {
      let cls = cellMark(alignment.marks, cells[i]);
      if (alignment.extra[cells[i].at] > 0) cls = cls ? `${cls} extra` : 'extra';
      set(i, i === page.at ? (cls ? `${cls} at` : 'at') : cls);
    }
  }
  const at = cellAt(cells, now.length);
  if (at !== page.at) {
    if (page.at >= 0 && page.at < cells.length) set(page.at, classes[page.at].replace(/ ?\bat$/, ''));
    if (at < cells.length) set(at, classes[at] ? `${classes[at]} at` : 'at');
    page.at = at;
  }
  const old = page.active;
  if (activate(cursorLine())) {
    touched.delete(old); // both drawn anew as they swap
    touched.delete(page.active);
    followCursor();
  }
  for (const n of touched) drawLine(page.lines[n]);
}

// The article panel keeps the typing position in view (at 200% zoom it shows few lines): looked
// at when the typing moves to another line or the lines are split anew, not at every key (the
// look is a layout of its own), and scrolled only when that line is out of view.
let following = false;
function followCursor() {
  if (following) return;
  following = true;
  requestAnimationFrame(() => {
    following = false;
    const panel = $('articlePanel');
    const line = page.lines[cursorLine()];
    if (!line || panel.hidden) return;
    const box = line.el.getBoundingClientRect();
    const top = box.top - panel.getBoundingClientRect().top + panel.scrollTop; // within the panel's content
    if (top < panel.scrollTop || top + box.height > panel.scrollTop + panel.clientHeight)
      panel.scrollTop = Math.max(0, top - panel.clientHeight / 3); // a third down: what follows shows too
  });
}
