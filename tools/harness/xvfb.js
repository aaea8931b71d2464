'use strict';
// An X server of our own: Xvfb with a 1920x1080 screen.
//
// Its display number is asked for explicitly, never left to -displayfd's search. That
// search only tries to listen on each number, and the abstract X socket it listens on
// belongs to the network namespace: two runs side by side, each in a network namespace of
// its own, both got :0 and took turns owning /tmp/.X11-unix/X0, the path by which WebKit's
// sandboxed web process reaches the server. An explicit number takes the lock file
// /tmp/.X<n>-lock, which every namespace sees, so a number in use ends that Xvfb at once
// and the next number is tried.

const { startProcess, stop } = require('./processes.js');
const { withTimeout } = require('./wait.js');

const XVFB_START_MS = 30000;
// Away from the numbers people's own servers and xvfb-run (from :99) take; spread by
// process so that runs side by side seldom try the same number first.
const FIRST_DISPLAY = 200;
const DISPLAY_SPREAD = 500;
const ATTEMPTS = 50;

// Starts Xvfb on display `number`. Resolves to the child once it takes connections (it
// writes the number to -displayfd then), or to null when it ends first (number in use).
async function tryDisplay(number) {
  const child = startProcess('Xvfb', [`:${number}`, '-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-noreset'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stdio[2].on('data', (chunk) => { stderr += chunk; });
  const ready = new Promise((resolve) => {
    let text = '';
    child.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(true);
    });
  });
  const started = await withTimeout(Promise.race([ready, child.exited.then(() => false)]),
    XVFB_START_MS, `Xvfb to start on :${number}`);
  if (started) return child;
  if (!/already active|Cannot establish any listening sockets/.test(stderr)) {
    throw new Error(`Xvfb ended at start on :${number}:\n${stderr}`);
  }
  return null;
}

// Resolves to {display, env (this process's environment with DISPLAY set), stop()}.
async function startXvfb() {
  const offset = process.pid % DISPLAY_SPREAD;
  for (let attempt = 0; attempt < ATTEMPTS; attempt += 1) {
    const number = FIRST_DISPLAY + ((offset + attempt) % DISPLAY_SPREAD);
    const child = await tryDisplay(number);
    if (!child) continue;
    const display = `:${number}`;
    // Removed at exit should it be killed before it could remove them itself.
    child.leftovers = [`/tmp/.X${number}-lock`, `/tmp/.X11-unix/X${number}`];
    return {
      display,
      env: { ...process.env, DISPLAY: display },
      // SIGTERM lets it remove its lock file.
      stop: () => stop(child, { signal: 'SIGTERM', timeout: 5000 }),
    };
  }
  throw new Error(`Xvfb found no free display among ${ATTEMPTS} tried from :${FIRST_DISPLAY + offset}`);
}

module.exports = { startXvfb };
