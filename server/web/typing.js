// The typing model, without the page: an article and a typed text as the exam server counts
// them (UTF-16 code units, CR LF pairs no characters).

// The typing area knows one line break, LF; the server drops CR LF pairs and counts a lone LF,
// so every break is sent as CR LF.
export const forServer = (areaText) => areaText.replace(/\r\n/g, '\n').replace(/\n/g, '\r\n');

// Where two texts first differ (the shorter one's length when one begins the other), by
// comparing stretches of them whole: the engine compares flat memory. A key at the end, nearly
// every one, is one comparison. (String.prototype.startsWith on the typing box's long strings
// fell, once optimised, to a unit at a time: 2.3 ms a key at 100,000 characters, against 0.01.)
export function firstDifference(a, b) {
  const shorter = Math.min(a.length, b.length);
  if (a.slice(0, shorter) === b.slice(0, shorter)) return shorter;
  let lo = 0; // a and b agree before lo and differ somewhere before hi
  let hi = shorter;
  while (hi - lo > 64) {
    const mid = (lo + hi) >> 1;
    if (a.slice(lo, mid) === b.slice(lo, mid)) lo = mid;
    else hi = mid;
  }
  while (lo < hi && a.charCodeAt(lo) === b.charCodeAt(lo)) ++lo;
  return lo;
}

// The characters the typing area holds that count, in code units.
// Without a line break (most typing) the text is its own count: no regex over the whole text
// at every key.
export const countedTyping = (areaText) =>
  areaText.indexOf('\n') < 0 && areaText.indexOf('\r') < 0 ? areaText : areaText.replace(/[\r\n]/g, '');

// The article as cells to show: one per code point (a character outside the BMP is one cell of
// two units), each with the unit offset it starts at in the counted text; a cell after a CR LF
// pair starts a new line. A lone CR or LF counts, as it does on the server.
export function articleCells(text) {
  const cells = [];
  let counted = '';
  let lineBreak = false;
  for (let i = 0; i < text.length; ) {
    if (text.charCodeAt(i) === 13 && text.charCodeAt(i + 1) === 10) {
      lineBreak = true;
      i += 2;
      continue;
    }
    const cp = text.codePointAt(i);
    const ch = String.fromCodePoint(cp);
    cells.push({ text: ch, at: counted.length, lineBreak });
    counted += ch;
    lineBreak = false;
    i += ch.length;
  }
  return { cells, counted };
}

// The first cell whose units end after unit position at (cells.length when none does).
export function cellAt(cells, at) {
  let lo = 0;
  let hi = cells.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (cells[mid].at + cells[mid].text.length <= at) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// A chosen article is named by its file's path on the console: the examinee sees the file's
// name without the console's folders or ".txt". A title that is no path ("第1/2篇") is whole.
export function shownTitle(title) {
  if (!/^([A-Za-z]:)?[\\/]/.test(title) && !title.includes('\\')) return title;
  return title.split(/[\\/]/).pop().replace(/\.txt$/i, '');
}
