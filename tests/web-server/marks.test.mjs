// The page's marks against the exam server's own counts: the same attempts, typed key by key
// (slips, skips, extra keys, Backspace) into the page's alignment and scored by the server's
// code (RAVLIN_SCORE, a process of it). node --test tests/web-server
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { Alignment } from '../../server/web/align.js';

function scorer() {
  const child = spawn(process.env.RAVLIN_SCORE, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  lines.on('line', (line) => waiting.shift()(JSON.parse(line)));
  return {
    score: (article, typed) => new Promise((resolve) => {
      waiting.push(resolve);
      child.stdin.write(JSON.stringify({ article, typed }) + '\n');
    }),
    close: () => child.stdin.end(),
  };
}

// A seeded generator, so a failing attempt can be made again.
function random(seed) {
  let s = seed >>> 0;
  return () => ((s = (Math.imul(s ^ (s >>> 15), 0x2c1b3c6d) + 0x6d2b79f5) >>> 0) / 2 ** 32);
}
const CHARS = '的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着去之过家学对可她里后小么心多天而能好都然没日于起还发成事只作当想看文无开手十用主行方又如前所本见经头面公同三已老从动两长，。、；！';

function attempt(next) {
  const n = 150 + Math.floor(next() * 400);
  let article = '';
  for (let i = 0; i < n; ++i) article += CHARS[Math.floor(next() * CHARS.length)];
  // The examinee's keys: each is a character, or Backspace ('\b').
  const keys = [];
  let at = 0;
  const stop = Math.floor(n * (0.5 + next() * 0.6)); // short of the article, or past it
  let calm = 0; // correct keys since the last slip
  while (at < stop) {
    const r = calm < 3 || at > stop - 10 ? 1 : next(); // slips three keys apart or more, the last keys right
    if (r < 0.075) calm = 0;
    else ++calm;
    if (r < 0.02 && at < n) ++at;                                                        // a skipped character
    else if (r < 0.04) keys.push(CHARS[Math.floor(next() * CHARS.length)]);              // an extra key
    else if (r < 0.06 && at < n) { keys.push(CHARS[Math.floor(next() * CHARS.length)]); ++at; } // a slip
    else if (r < 0.07 && at < n) { keys.push('x', '\b', article[at]); ++at; }           // a slip mended
    else if (r < 0.075) keys.push('\b', '\b');                                          // two taken back
    else { keys.push(at < n ? article[at] : '多'); ++at; }
  }
  return { article, keys };
}

test('the marks count what the server counts, key by key and for the whole text at once', async () => {
  const scoring = scorer();
  try {
    const next = random(20270102);
    let differ = 0;
    const runs = 300;
    for (let run = 0; run < runs; ++run) {
      const { article, keys } = attempt(next);
      const alignment = new Alignment(article);
      let typed = '';
      for (const key of keys) {
        typed = key === '\b' ? typed.slice(0, -1) : typed + key;
        alignment.update(typed);
      }
      const fresh = new Alignment(article);
      fresh.update(typed);
      assert.deepEqual(alignment.counts(), fresh.counts(), 'key by key as for the whole text at once');
      const s = await scoring.score(article, typed);
      const c = alignment.counts();
      const shown = { correct: c.ok, wrong: c.wrong, extra: c.extra, missing: c.missing, unfinished: article.length - alignment.end };
      const server = { correct: s.correct, wrong: s.wrong, extra: s.extra, missing: s.missing, unfinished: s.unfinished };
      // The same script: as many matches, article units left behind, and typed and article
      // units out of the matches. Where two scripts tie, the server may pair a left-out unit
      // with an added one as one wrong character where the page shows them apart (or the other
      // way round): counted, not failed.
      const edits = (c) => [c.correct, c.unfinished, c.wrong + c.missing, c.wrong + c.extra];
      assert.deepEqual(edits(shown), edits(server), JSON.stringify({ article, typed, shown, server }));
      if (JSON.stringify(shown) !== JSON.stringify(server)) ++differ;
    }
    console.log(`# ${runs - differ} of ${runs} attempts counted alike to the last character; the rest pair differently`);
  } finally {
    scoring.close();
  }
});
