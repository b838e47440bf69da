// The article on the page, one span per cell of the typing model, and its marks against the
// typing. Positions are the server's: UTF-16 code units of the text without CR LF pairs.
import { $, page, setting, isExam } from './state.js';
import { articleCells, cellAt, countedTyping } from './typing.js';
import { Alignment, cellMark } from './align.js';

export function buildArticle(text) {
  const holder = $('article');
  holder.textContent = '';
  const fragment = document.createDocumentFragment();
  const { cells, counted } = articleCells(text);
  const spans = [];
  for (const cell of cells) {
    if (cell.lineBreak) fragment.append('\n'); // the article keeps its lines
    const span = document.createElement('span');
    span.textContent = cell.text;
    fragment.append(span);
    spans.push(span);
  }
  holder.append(fragment);
  page.spans = spans;
  page.cells = cells;
  page.article = counted;
  page.alignment = new Alignment(counted);
  shownWidth = 0;
  lines.observe(holder);
}

// Each line as it is laid out gets a block of its own: a mark that changes repaints its line,
// not the whole article (one block of ten thousand spans cost a frame of its size per key).
// Found again whenever the article's width changes (a resize, zoom).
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
  const { spans, cells } = page;
  if (!spans.length) return;
  // Back to one flow, to read where its lines break at this width.
  holder.textContent = '';
  const flow = document.createDocumentFragment();
  cells.forEach((cell, i) => {
    if (cell.lineBreak) flow.append('\n');
    flow.append(spans[i]);
  });
  holder.append(flow);
  const groups = [];
  let top = -Infinity;
  const half = spans[0].offsetHeight / 2;
  for (let i = 0; i < spans.length; ++i) {
    const t = spans[i].offsetTop;
    if (t - top > half || cells[i].lineBreak) {
      groups.push([]);
      top = t;
    }
    groups[groups.length - 1].push(spans[i]);
  }
  holder.textContent = '';
  const out = document.createDocumentFragment();
  for (const group of groups) {
    const line = document.createElement('div');
    line.append(...group);
    out.append(line);
  }
  holder.append(out);
}

export const strip = countedTyping;

// Re-marks the cells a change from the typed text before to now touched, as the server aligns
// them: a skipped character is one left out, extra keys one mark before the next character.
export function markChange(before, now) {
  if (setting('错误高亮') === true && isExam()) return; // the slot asks for no highlighting
  const { alignment, cells, spans } = page;
  const [from, to] = alignment.update(now);
  if (from >= to) return;
  const end = Math.min(cells.length, cellAt(cells, to) + 1);
  for (let i = cellAt(cells, from); i < end; ++i) {
    const span = spans[i];
    let cls = cellMark(alignment.marks, cells[i]);
    if (alignment.extra[cells[i].at] > 0) cls = cls ? `${cls} extra` : 'extra';
    if (span.classList.contains('at')) cls = cls ? `${cls} at` : 'at';
    if (span.className !== cls) span.className = cls;
  }
}

// The cell the next typed character goes to: underlined.
export function moveCursorMark(oldAt, newAt) {
  const from = cellAt(page.cells, oldAt);
  const to = cellAt(page.cells, newAt);
  if (page.spans[from]) page.spans[from].classList.remove('at');
  if (page.spans[to]) page.spans[to].classList.add('at');
  followCursor();
}

// The article panel keeps the typing position in view (at 200% zoom it shows few lines). Once a
// frame, and only when the position's line is out of view: no extra layout per keystroke.
let following = false;
function followCursor() {
  if (following) return;
  following = true;
  requestAnimationFrame(() => {
    following = false;
    const panel = $('articlePanel');
    const span = page.spans[cellAt(page.cells, page.committed.length)];
    if (!span || panel.hidden) return;
    const box = span.getBoundingClientRect();
    const top = box.top - panel.getBoundingClientRect().top + panel.scrollTop; // within the panel's content
    const line = box.height;
    if (top < panel.scrollTop || top + line > panel.scrollTop + panel.clientHeight)
      panel.scrollTop = Math.max(0, top - panel.clientHeight / 3); // a third down: what follows shows too
  });
}
