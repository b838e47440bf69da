// The article on the page, one span per counted character, and its marks against the typing.
import { $, page, setting, isExam } from './state.js';

export function buildArticle(text) {
  // One span per character that counts; line breaks stay as text between them, so the article
  // keeps its lines while positions follow the text the server compares (CR LF removed).
  const holder = $('article');
  holder.textContent = '';
  const fragment = document.createDocumentFragment();
  const spans = [];
  let counted = '';
  for (const ch of text.replace(/\r\n/g, '\n')) {
    if (ch === '\n') {
      fragment.append('\n');
      continue;
    }
    const span = document.createElement('span');
    span.textContent = ch;
    fragment.append(span);
    spans.push(span);
    counted += ch;
  }
  holder.append(fragment);
  page.spans = spans;
  page.article = counted;
}

export const strip = (text) => text.replace(/[\r\n]/g, '');

export function markRange(from, to) {
  if (setting('错误高亮') === true && isExam()) return; // the slot asks for no highlighting
  const typed = page.committed;
  const spans = page.spans;
  const end = Math.min(to, spans.length);
  for (let i = from; i < end; ++i) {
    const cls = i < typed.length ? (typed[i] === page.article[i] ? 'ok' : 'bad') : '';
    if (spans[i].className !== cls) spans[i].className = cls;
  }
}

export function moveCursorMark(oldAt, newAt) {
  if (page.spans[oldAt]) page.spans[oldAt].classList.remove('at');
  if (page.spans[newAt]) page.spans[newAt].classList.add('at');
}
