'use strict';
// An X server of our own: Xvfb with a 1920x1080 screen. Its display number comes back on
// a pipe (-displayfd), so servers started side by side never race for a number.

const { startProcess, stop } = require('./processes.js');
const { withTimeout } = require('./wait.js');

const XVFB_START_MS = 30000;

// Resolves to {display, env (this process's environment with DISPLAY set), stop()}.
async function startXvfb() {
  const child = startProcess('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-noreset'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stdio[2].on('data', (chunk) => { stderr += chunk; });
  const number = await withTimeout(new Promise((resolve, reject) => {
    let text = '';
    child.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    child.exited.then(() => reject(new Error(`Xvfb ended at start:\n${stderr}`)));
  }), XVFB_START_MS, 'Xvfb to start');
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

module.exports = { startXvfb };
