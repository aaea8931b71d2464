'use strict';
// A Wayland desktop of our own: Weston's headless backend with its desktop shell, its
// socket in a runtime directory of its own. Programs reach it through WAYLAND_DISPLAY set
// to the socket's full path, so they keep their own XDG_RUNTIME_DIR.

const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');

const { temporaryDirectory, removeTemporaryDirectory } = require('./cleanup.js');
const { startProcess, stop } = require('./processes.js');
const { hopeless, waitFor } = require('./wait.js');

const WESTON_START_MS = 30000;
const SOCKET_NAME = 'wayland-zav';

function accepts(socketPath) {
  return new Promise((resolve) => {
    const socket = net.connect(socketPath);
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

// Resolves to {socket (the full path), env (for a program: WAYLAND_DISPLAY and
// GDK_BACKEND=wayland, no DISPLAY), signal(name), log(), stop()}. `scale` is the output's
// scale factor; `modules` are Weston modules to load (full paths).
async function startWeston({ width = 1920, height = 1080, scale = 1, modules = [] } = {}) {
  const runtime = temporaryDirectory('zav-weston-');
  fs.chmodSync(runtime, 0o700);
  const child = startProcess('weston', [
    '--backend=headless-backend.so', `--socket=${SOCKET_NAME}`, `--width=${width}`, `--height=${height}`,
    `--scale=${scale}`, '--idle-time=0', '--no-config',
    ...(modules.length > 0 ? [`--modules=${modules.join(',')}`] : []),
  ], { env: { ...process.env, XDG_RUNTIME_DIR: runtime }, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  for (const stream of [child.stdout, child.stderr]) stream.on('data', (chunk) => { output += chunk; });
  const socket = path.join(runtime, SOCKET_NAME);
  try {
    await waitFor(async () => {
      if (child.exitCode !== null || child.signalCode !== null) throw hopeless(`weston ended at start:\n${output}`);
      return fs.existsSync(socket) && accepts(socket);
    }, { timeout: WESTON_START_MS, interval: 100, what: 'weston to take connections' });
  } catch (error) {
    await stop(child, { signal: 'SIGTERM', timeout: 5000 });
    removeTemporaryDirectory(runtime);
    throw error;
  }
  return {
    socket,
    env: { WAYLAND_DISPLAY: socket, GDK_BACKEND: 'wayland' },
    signal: (name) => process.kill(child.pid, name),
    log: () => output,
    stop: async () => {
      await stop(child, { signal: 'SIGTERM', timeout: 5000 });
      removeTemporaryDirectory(runtime);
    },
  };
}

module.exports = { startWeston };
