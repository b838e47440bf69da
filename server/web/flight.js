// How the page's requests run, without the page: one at a time where two would race, a
// heartbeat that never overlaps the one before, and no request without a time limit.

// A call while one is running gets that one's promise instead of a second run (a heartbeat's
// and a hand-in's log-in again after a restart are one login).
export function singleFlight(fn) {
  let running = null;
  return (...args) => {
    if (!running) running = Promise.resolve().then(() => fn(...args)).finally(() => { running = null; });
    return running;
  };
}

// Runs fn now and then ms after each run has ended: never two at once, however long one takes.
// Returns stop(), after which nothing more is started.
export function repeat(fn, ms, timers = globalThis) {
  let stopped = false;
  let timer = 0;
  const run = async () => {
    if (stopped) return;
    try {
      await fn();
    } catch {
      // a failed beat is the next one's to mend
    }
    if (!stopped) timer = timers.setTimeout(run, ms);
  };
  run();
  return () => {
    stopped = true;
    timers.clearTimeout(timer);
  };
}

// fetch that gives up after ms: a hung request rejects (as the network failing does) instead of
// holding a hand-in for ever.
export async function fetchWithin(fetchFn, url, options, ms, timers = globalThis) {
  const controller = new AbortController();
  const timer = timers.setTimeout(() => controller.abort(), ms);
  try {
    return await fetchFn(url, { ...options, signal: controller.signal });
  } finally {
    timers.clearTimeout(timer);
  }
}

// Storage that never throws into a keystroke: a full or refused storage is reported (false).
export function storeSafely(storage, key, value) {
  try {
    storage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}
