'use strict';
// Bounded waits. Nothing here sleeps for a fixed time to let something happen: a wait
// polls for the condition and its limit only bounds it.

// The limit of a wait that names none: one visible change after an action, on two
// shared, noisy cores.
const DEFAULT_WAIT_MS = 15000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms: ${what}`)), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}

// An error that ends a `waitFor` at once instead of counting as "not yet".
function hopeless(message) {
  const error = new Error(message);
  error.hopeless = true;
  return error;
}

// Calls `probe` until it returns a truthy value (returned) or `timeout` ms have passed
// (throws, with the last value or error). Errors from `probe` count as "not yet", except
// those made by `hopeless`, which end the wait at once.
async function waitFor(probe, { timeout = DEFAULT_WAIT_MS, interval = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
      last = { value };
    } catch (error) {
      if (error.hopeless) throw error;
      last = { error };
    }
    if (Date.now() >= deadline) {
      const detail = last.error ? `last error: ${last.error.message}` : `last value: ${JSON.stringify(last.value)}`;
      throw new Error(`timed out after ${timeout} ms waiting for ${what} (${detail})`);
    }
    await sleep(interval);
  }
}

module.exports = { DEFAULT_WAIT_MS, sleep, withTimeout, hopeless, waitFor };
