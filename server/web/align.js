// Where the typed text stands against the article, as the exam server counts it, without the
// page: a skipped character is one left out (少打), an extra one one added (多打), a mistyped one
// one wrong, instead of everything after them counted wrong by position.
//
// The server takes the shortest edit script of the article's reached part and the typed text
// (Myers, "An O(ND) Difference Algorithm and Its Variations", 1986), pairs the deletions and
// additions that meet into wrong characters, and counts the deletions after the last typed
// character as not yet typed. The page does the same for the typed text since the last anchor:
// a point after eight matches in a row, which no later keystroke past it can move. So a key
// costs the diff of a few characters, not of the whole text.

import { firstDifference } from './typing.js';

export const ANCHOR_RUN = 8;   // matches in a row after which the alignment before them is settled
export const MAX_EDITS = 160;  // past this many edits since the anchor, marks fall back to positions
export const SLACK = 64;       // article characters past the typed length a skip may reach
const STEP = 32;               // typed units aligned at a time when many come at once

// Unit marks: 0 untyped, 1 ok, 2 wrong, 3 left out.
export const UNTYPED = 0, OK = 1, WRONG = 2, MISSING = 3;

// How far into the article (from bi, at most bn units) the typed text (from ai) reaches, as
// the server finds it: where the longest common subsequence first reaches its greatest length,
// plus one article unit for each typed unit after the last one it places.
export function typedReach(a, ai, b, bi, bn) {
  const m = a.length - ai;
  const n = Math.min(bn, b.length - bi);
  if (m === 0) return 0;
  let row = new Int32Array(m + 1); // row[i]: the subsequence of a's first i units and b's first j
  let next = new Int32Array(m + 1);
  let best = 0, bestAt = 0, bestRow = row;
  for (let j = 0; j < n && best < m; ++j) {
    const c = b.charCodeAt(bi + j);
    for (let i = 1; i <= m; ++i)
      next[i] = a.charCodeAt(ai + i - 1) === c ? row[i - 1] + 1 : Math.max(next[i - 1], row[i]);
    [row, next] = [next, row];
    if (row[m] > best) {
      best = row[m];
      bestAt = j + 1;
      bestRow = row.slice();
    }
  }
  let lastPlaced = 0;
  while (lastPlaced < m && bestRow[lastPlaced] < best) ++lastPlaced;
  return Math.min(n, bestAt + (m - lastPlaced));
}

// The shortest edit script from typed text a (from ai) to the article's n units from bi. Ops:
// 'M' match, 'D' article unit left out, 'A' typed unit added. Null past maxEdits.
export function shortestEdits(a, ai, b, bi, n, maxEdits = MAX_EDITS) {
  const m = a.length - ai;
  const offset = maxEdits + 1;
  const v = new Int32Array(2 * offset + 1).fill(NONE);
  v[offset + 1] = 0; // the start, reached by a move down from diagonal 1
  const trace = [];
  // x: article units used, y: typed units used, diagonal k = x - y.
  for (let d = 0; d <= maxEdits; ++d) {
    trace.push(v.slice());
    for (let k = -d; k <= d; k += 2) {
      const move = pick(trace[d], offset, k, d, n, m);
      if (!move) { v[offset + k] = NONE; continue; }
      let x = move[0];
      let y = x - k;
      while (x < n && y < m && a.charCodeAt(ai + y) === b.charCodeAt(bi + x)) { ++x; ++y; }
      v[offset + k] = x;
      if (x >= n && y >= m) return backtrack(trace, offset, d, k, x, y, n, m);
    }
  }
  return null;
}

const NONE = -0x40000000;

// The move into diagonal k in round d: [x after it, down (a typed unit added)], the one that
// reaches further, or the other where it would leave the article window; null when neither can.
function pick(v, offset, k, d, n, m) {
  const fromAbove = k < d || d === 0 ? v[offset + k + 1] : NONE; // down from k + 1 (the start in round 0)
  const fromLeft = k > -d ? v[offset + k - 1] + 1 : NONE; // right from k - 1
  const downOk = fromAbove !== NONE && fromAbove - k <= m;
  const rightOk = fromLeft > NONE + 1 && fromLeft <= n;
  if (downOk && (!rightOk || fromAbove > fromLeft)) return [fromAbove, true];
  if (rightOk) return [fromLeft, false];
  return null;
}

function backtrack(trace, offset, d, k, x, y, n, m) {
  const ops = [];
  for (let e = d; e > 0; --e) {
    const [x0, down] = pick(trace[e], offset, k, e, n, m);
    for (; x > x0; --x, --y) ops.push('M'); // the snake after the move
    ops.push(down ? 'A' : 'D');
    if (down) --y;
    else --x;
    k = down ? k + 1 : k - 1;
  }
  for (; x > 0; --x, --y) ops.push('M');
  return ops.reverse();
}

// A left-out and an added unit that a run of one repeated character keeps apart ("处处" typed
// "错处": added 错, 处 matched, 处 left out) are as short a script brought together, one wrong
// character, as the server finds them.
export function pairAcrossRuns(ops, b, bi) {
  let x = bi; // the article unit the next op stands at
  for (let i = 0; i < ops.length; ++i) {
    const op = ops[i];
    if (op === 'M' || i + 1 >= ops.length || ops[i + 1] !== 'M') {
      if (op !== 'A') ++x;
      continue;
    }
    let j = i + 1;
    while (j < ops.length && ops[j] === 'M') ++j;
    const other = op === 'A' ? 'D' : 'A';
    if (j < ops.length && ops[j] === other) {
      const k = j - i - 1; // the matches between, over article units x + 1 … x + k (D) or x … x + k - 1 (A)
      let same = true;
      for (let u = x; u < x + k && same; ++u) same = b.charCodeAt(u) === b.charCodeAt(u + 1);
      if (same) {
        if (op === 'A') { // A M…M D → D A M…M
          ops[i] = 'D';
          ops[i + 1] = 'A';
          for (let u = i + 2; u <= j; ++u) ops[u] = 'M';
        } else { // D M…M A → M…M D A
          for (let u = i; u < j - 1; ++u) ops[u] = 'M';
          ops[j - 1] = 'D';
          ops[j] = 'A';
        }
      }
    }
    if (ops[i] !== 'A') ++x;
  }
  return ops;
}

// A cell's mark from its units' (a character outside the BMP is two): '' not typed (or half),
// 'bad' typed wrong, 'miss' left out, 'ok'.
export function cellMark(marks, cell) {
  let mark = 'ok';
  for (let u = cell.at; u < cell.at + cell.text.length; ++u) {
    if (marks[u] === UNTYPED) return '';
    if (marks[u] === WRONG) mark = 'bad';
    else if (marks[u] === MISSING && mark === 'ok') mark = 'miss';
  }
  return mark;
}

// A shown line's cells [first, end) as runs to draw, each [from, to, class]: neighbours of one
// class make one run, so a typed line is a few boxes to lay out and paint, not one per
// character. A cell with extra keys before it is a run of its own (its bar marks that cell).
export function markRuns(classes, first, end) {
  const runs = [];
  for (let i = first; i < end; ) {
    const cls = classes[i];
    let to = i + 1;
    if (!cls.includes('extra')) while (to < end && classes[to] === cls) ++to;
    runs.push([i, to, cls]);
    i = to;
  }
  return runs;
}

// The alignment of one typed text against one article, kept from key to key.
export class Alignment {
  constructor(article) {
    this.article = article;
    this.marks = new Uint8Array(article.length);
    this.extra = new Uint32Array(article.length + 1); // added units before each article unit
    this.anchorsT = [0];  // settled points: typed units, article units
    this.anchorsA = [0];
    this.end = 0;         // article units marked (past it all untyped)
    this.typed = '';
  }

  // From the typed text before to now: the article units whose marks may have changed, [from, to).
  update(now) {
    const before = this.typed;
    const first = firstDifference(before, now);
    if (first === before.length && first === now.length) return [0, 0];
    while (this.anchorsT.length > 1 && this.anchorsT[this.anchorsT.length - 1] > first) {
      this.anchorsT.pop();
      this.anchorsA.pop();
    }
    const a0 = this.anchorsA[this.anchorsA.length - 1];
    const oldEnd = this.end;
    // A long new stretch (a reload, a resumed attempt) is aligned a piece at a time, as its keys
    // came: in one go its edits would pass the bound and fall back to positions.
    for (let upto = Math.max(first, this.anchorsT[this.anchorsT.length - 1]) + STEP; upto < now.length; upto += STEP)
      this.#align(now.slice(0, upto));
    this.#align(now);
    return [a0, Math.max(oldEnd, this.end)];
  }

  #align(now) {
    this.typed = now;
    const t0 = this.anchorsT[this.anchorsT.length - 1];
    const a0 = this.anchorsA[this.anchorsA.length - 1];
    const oldEnd = this.end;
    this.marks.fill(UNTYPED, a0, Math.max(oldEnd, a0));
    this.extra.fill(0, a0, Math.max(oldEnd, a0) + 1);
    const reach = typedReach(now, t0, this.article, a0, now.length - t0 + SLACK);
    const ops = shortestEdits(now, t0, this.article, a0, reach);
    if (ops) pairAcrossRuns(ops, this.article, a0);
    this.end = ops ? this.#markEdits(ops, t0, a0) : this.#markByPosition(t0, a0);
  }

  // Marks from an edit script, gap by gap: the first left-out units of a gap pair with its
  // added ones as wrong characters, as the server pairs them.
  #markEdits(ops, t, a) {
    let run = 0;
    for (let i = 0; i < ops.length; ) {
      if (ops[i] === 'M') {
        this.marks[a++] = OK;
        ++t;
        ++i;
        if (++run >= ANCHOR_RUN) this.#anchor(t, a);
        continue;
      }
      run = 0;
      let dels = 0, adds = 0;
      const gapStart = a;
      for (; i < ops.length && ops[i] !== 'M'; ++i) ops[i] === 'D' ? ++dels : ++adds;
      const paired = Math.min(dels, adds);
      if (i === ops.length) {
        // After the last typed unit, what is left out is not typed yet.
        this.marks.fill(WRONG, gapStart, gapStart + paired);
        a = gapStart + paired;
        this.extra[a] += adds - paired;
        break;
      }
      for (let j = 0; j < dels; ++j) this.marks[gapStart + j] = j < paired ? WRONG : MISSING;
      a += dels;
      t += adds;
      this.extra[a] += adds - paired;
    }
    return a;
  }

  // Too many edits to be a skip or a slip: position against position, and an anchor near the
  // end so that the next key's window stays small.
  #markByPosition(t, a) {
    const n = Math.min(this.typed.length - t, this.article.length - a);
    for (let i = 0; i < n; ++i)
      this.marks[a + i] = this.typed.charCodeAt(t + i) === this.article.charCodeAt(a + i) ? OK : WRONG;
    if (n > SLACK) this.#anchor(t + n - SLACK, a + n - SLACK);
    this.extra[a + n] += this.typed.length - t - n;
    return a + n;
  }

  #anchor(t, a) {
    const last = this.anchorsT.length - 1;
    if (this.anchorsT[last] >= t) return;
    this.anchorsT.push(t);
    this.anchorsA.push(a);
  }

  // The counts the marks show, for tests and the reader: ok, wrong, left out, added.
  counts() {
    const c = { ok: 0, wrong: 0, missing: 0, extra: 0 };
    for (let i = 0; i <= this.end; ++i) c.extra += this.extra[i];
    for (let i = 0; i < this.end; ++i) {
      if (this.marks[i] === OK) ++c.ok;
      else if (this.marks[i] === WRONG) ++c.wrong;
      else if (this.marks[i] === MISSING) ++c.missing;
    }
    return c;
  }
}
