'use strict';
// Harness for the end-to-end tests: the real program under its own Xvfb server, with a
// fresh HOME, driven through WebKit's remote inspector and real X input.
//
// Every process started here runs in its own process group and is registered; each test
// ends its runs in `after`/`finally`, and anything still alive when Node exits (a failed
// assertion, a timeout, a signal) is killed synchronously from the exit handler.

const { spawn, execFile } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const { Inspector } = require('./inspector.js');

const config = {
  // CTest passes all three; the defaults are the test build of scripts/test.sh.
  program: process.env.ZAV_ADMIN_PROGRAM || path.resolve(__dirname, '../../../build-test/zav-admin'),
  issuerUrl: process.env.ZAV_ISSUER_URL || '',
  wmDelete: process.env.ZAV_E2E_WM_DELETE || path.resolve(__dirname, '../../../build-test/tests/e2e/wm_delete_window'),
  artifacts: process.env.ZAV_E2E_ARTIFACTS || path.join(os.tmpdir(), 'zav-e2e-artifacts'),
};

const APP_ADDRESS = { host: '127.3.6.9', port: 3001 };
const APP_ORIGIN = `http://${APP_ADDRESS.host}:${APP_ADDRESS.port}`;
const WINDOW_TITLE = 'ZAV Admin';

// Generous limits: two shared, noisy cores. None of them is slept; they bound waits.
const LIMITS = {
  start: 30000, // program start to a loaded page
  step: 15000, // one visible change after an action
  exit: 20000, // a graceful close: keep-alive (5 s) + re-count (1 s) + slack
};

// ---------------------------------------------------------------------------------------
// Processes

const live = new Set(); // child processes not yet known to have exited
const tempDirs = new Set(); // fresh HOME directories not yet removed

function descendants(pid) {
  // Children by parent id, read from /proc, so that helpers which left our process
  // group (if any) are found as well.
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  const found = [];
  const queue = [pid];
  while (queue.length > 0) {
    for (const child of children.get(queue.shift()) || []) {
      found.push(child);
      queue.push(child);
    }
  }
  return found;
}

function killTree(child, signal = 'SIGKILL') {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const pids = [child.pid, ...descendants(child.pid)];
  try {
    process.kill(-child.pid, signal);
  } catch {
    // group already gone
  }
  for (const pid of pids) {
    try {
      process.kill(pid, signal);
    } catch {
      // already gone
    }
  }
}

function killAllSync() {
  for (const child of live) {
    killTree(child, 'SIGKILL');
    // Files that the process would have removed on a clean exit (an X server's lock).
    for (const file of child.leftovers || []) fs.rmSync(file, { force: true });
  }
  for (const dir of tempDirs) fs.rmSync(dir, { recursive: true, force: true });
}

process.on('exit', killAllSync);

// CTest's TIMEOUT kills only the Node process; end everything ourselves a little earlier.
const budgetSeconds = Number(process.env.ZAV_E2E_TIMEOUT_S || 0);
if (budgetSeconds > 0) {
  setTimeout(() => {
    process.stderr.write(`e2e: the ${budgetSeconds} s budget of this file is spent; ending every process it started\n`);
    killAllSync();
    process.exit(1);
  }, Math.max(10, budgetSeconds - 20) * 1000).unref();
}
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, () => {
    killAllSync();
    process.exit(128 + os.constants.signals[signal]);
  });
}

// Starts a process in a new process group and registers it for clean-up.
// The returned child has `exited`, a promise of {code, signal} that resolves once the
// process has ended and everything it wrote to its pipes has been read.
function startProcess(file, args, options = {}) {
  const child = spawn(file, args, { ...options, detached: true });
  live.add(child);
  child.exited = new Promise((resolve) => {
    child.once('exit', (code, signal) => {
      live.delete(child);
      // WebKit's helper processes end with the program; make sure of it, so that they
      // also let go of the program's pipes.
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {
        // nothing left in the group
      }
      const streams = [child.stdout, child.stderr].filter((stream) => stream && !stream.destroyed);
      const drained = Promise.all(streams.map((stream) => new Promise((done) => {
        stream.once('close', done);
        stream.once('error', done);
      })));
      withTimeout(drained, 5000, 'the pipes to close').catch(() => {}).then(() => resolve({ code, signal }));
    });
    child.once('error', (error) => {
      live.delete(child);
      resolve({ code: null, signal: null, error });
    });
  });
  return child;
}

function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms: ${what}`)), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}

// Runs a short command to completion; rejects with its stderr on failure.
function run(file, args, { env, timeout = 10000, input } = {}) {
  return new Promise((resolve, reject) => {
    const child = execFile(file, args, { env, timeout, killSignal: 'SIGKILL', maxBuffer: 16 << 20 },
      (error, stdout, stderr) => {
        if (error) {
          error.message = `${file} ${args.join(' ')}: ${error.message}${stderr ? `\n${stderr}` : ''}`;
          error.stdout = stdout;
          reject(error);
        } else {
          resolve(stdout);
        }
      });
    if (input !== undefined) child.stdin.end(input);
  });
}

// ---------------------------------------------------------------------------------------
// Waiting

// Calls `probe` until it returns a truthy value (returned) or `timeout` ms have passed
// (throws, with the last value or error). Errors from `probe` count as "not yet", except
// those made by `hopeless`, which end the wait at once.
async function waitFor(probe, { timeout = LIMITS.step, interval = 50, what = 'condition' } = {}) {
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
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
}

function hopeless(message) {
  const error = new Error(message);
  error.hopeless = true;
  return error;
}

// ---------------------------------------------------------------------------------------
// Networking

function freePort(host = '127.0.0.1') {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, host, () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A foreign site on `host` (a free port): it records the path of every request, and
// whatever it serves, if it ever ran in the program's web view, would post "genkey" to
// the bridge. `close()` ends it.
const FOREIGN_GENKEY = "window.foreignRan = true; window.webkit.messageHandlers.zav.postMessage('genkey');";
async function startForeignSite(host) {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    const script = req.url.endsWith('.js');
    res.writeHead(200, { 'Content-Type': script ? 'text/javascript' : 'text/html',
                         'Access-Control-Allow-Origin': '*' });
    res.end(script ? FOREIGN_GENKEY : `<!doctype html><title>elsewhere</title><script>${FOREIGN_GENKEY}</script>`);
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, host, resolve);
  });
  return {
    origin: `http://${host}:${server.address().port}`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// How long a refused action gets to show that it was refused after all: far longer than
// an allowed navigation, frame or window needs to reach a loopback site.
const REFUSAL_SETTLE_MS = 2000;

// One HTTP request with a bounded time; resolves to {status, headers, body}.
function request(url, { method = 'GET', headers = {}, body, timeout = 10000, agent = false } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method, headers, agent, timeout }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString('utf8') }));
      res.on('error', reject);
    });
    req.on('timeout', () => req.destroy(new Error(`no answer from ${url} within ${timeout} ms`)));
    req.on('error', reject);
    req.end(body);
  });
}

// Resolves true when a TCP connection to host:port is accepted, false when refused.
function canConnect(host, port, timeout = 5000) {
  return new Promise((resolve) => {
    const socket = net.connect({ host, port });
    const done = (ok) => {
      socket.destroy();
      resolve(ok);
    };
    socket.setTimeout(timeout, () => done(false));
    socket.once('connect', () => done(true));
    socket.once('error', () => done(false));
  });
}

// ---------------------------------------------------------------------------------------
// The dev issuer as a process of its own

const DEV_ISSUER_MAIN = path.resolve(__dirname, '../../../tools/dev-issuer/main.js');

// Starts tools/dev-issuer with `args` and waits until it listens. The handle knows the
// URL and, with --control, the control token that the issuer printed; `control` sends
// a request to its /_control endpoints with that token.
async function startDevIssuer(args = []) {
  const child = startProcess(process.execPath, [DEV_ISSUER_MAIN, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const wantsToken = args.includes('--control');
  const url = await withTimeout(new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      const listening = /^Listening on (http:\/\/\S+) /m.exec(stdout);
      if (listening && (!wantsToken || /^Control token: /m.test(stdout))) resolve(listening[1]);
    });
    child.exited.then(({ code }) => reject(new Error(`the dev issuer ended at start (status ${code}):\n${stdout}${stderr}`)));
  }), LIMITS.start, 'the dev issuer to start').catch((error) => {
    killTree(child);
    throw error;
  });
  const controlToken = (/^Control token: (\S+)$/m.exec(stdout) || [])[1] || null;
  return {
    child,
    url,
    controlToken,
    get stdout() { return stdout; },
    get stderr() { return stderr; },
    control(method, route, body) {
      const headers = { Authorization: `Bearer ${controlToken}` };
      if (body !== undefined) headers['Content-Type'] = 'application/json';
      return request(`${url}${route}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
    },
    async stop() {
      child.kill('SIGTERM');
      return withTimeout(child.exited, LIMITS.step, 'the dev issuer to stop');
    },
  };
}

// ---------------------------------------------------------------------------------------
// X

// Own Xvfb server with a 1920x1080 screen; the display number comes back on a pipe
// (-displayfd), so parallel servers never race for a number.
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
  }), LIMITS.start, 'Xvfb to start');
  const display = `:${number}`;
  child.leftovers = [`/tmp/.X${number}-lock`, `/tmp/.X11-unix/X${number}`];
  return {
    display,
    env: { ...process.env, DISPLAY: display },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM'); // lets it remove its lock file
        await withTimeout(child.exited, 5000, 'Xvfb to stop').catch(() => killTree(child));
        await child.exited;
      }
    },
  };
}

function xdotool(env, args) {
  return run('xdotool', args, { env });
}

// Visible top-level windows whose name is exactly `name`.
async function findWindows(env, name = WINDOW_TITLE) {
  const escaped = name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  try {
    const out = await xdotool(env, ['search', '--onlyvisible', '--name', `^${escaped}$`]);
    return out.split('\n').filter(Boolean).map(Number);
  } catch (error) {
    if (error.code === 1) return []; // xdotool: nothing found
    throw error;
  }
}

async function windowInfo(env, window) {
  const [name, geometry] = await Promise.all([
    xdotool(env, ['getwindowname', String(window)]),
    xdotool(env, ['getwindowgeometry', '--shell', String(window)]),
  ]);
  const values = Object.fromEntries(geometry.trim().split('\n').map((line) => line.split('=')));
  return { name: name.replace(/\n$/, ''), x: Number(values.X), y: Number(values.Y),
           width: Number(values.WIDTH), height: Number(values.HEIGHT) };
}

// A real pointer click at (x, y) relative to the window.
async function click(env, window, x, y) {
  await xdotool(env, ['mousemove', '--window', String(window), String(Math.round(x)), String(Math.round(y))]);
  await xdotool(env, ['click', '1']);
}

// Real key presses (XTEST) into whatever has the keyboard focus.
async function typeText(env, text) {
  await xdotool(env, ['type', '--delay', '5', '--', text]);
}

// Closes a window as a window manager does: a WM_DELETE_WINDOW client message.
async function sendWmDelete(env, window) {
  await run(config.wmDelete, [String(window)], { env });
}

async function readClipboard(env) {
  return run('xclip', ['-o', '-selection', 'clipboard'], { env, timeout: 5000 });
}

async function screenshot(env, window, file) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  await run('import', ['-window', String(window), file], { env, timeout: 20000 });
  return file;
}

// The window's pixels as a binary PPM (no time stamps, so equal pixels give equal bytes).
function capture(env, window) {
  return new Promise((resolve, reject) => {
    execFile('import', ['-window', String(window), 'ppm:-'],
      { env, encoding: 'buffer', timeout: 20000, killSignal: 'SIGKILL', maxBuffer: 64 << 20 },
      (error, stdout) => (error ? reject(error) : resolve(stdout)));
  });
}

// A screenshot of what the page shows once it has been painted: the web view paints a
// little after the document is ready, so wait until two captures in a row are the same
// and `painted(ppm)` holds.
async function settledScreenshot(env, window, file, painted = () => true) {
  let previous = null;
  await waitFor(async () => {
    const current = await capture(env, window);
    const settled = previous !== null && current.equals(previous) && painted(current);
    previous = current;
    return settled;
  }, { interval: 200, what: 'the window to finish painting' });
  return screenshot(env, window, file);
}

// The colour of pixel (x, y) of a binary PPM as "r,g,b".
function ppmPixel(ppm, x, y) {
  const header = /^P6\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(ppm.subarray(0, 64).toString('latin1'));
  if (!header) throw new Error('not a binary PPM');
  const [whole, width, , max] = header;
  const bytes = Number(max) > 255 ? 2 : 1;
  const at = whole.length + (y * Number(width) + x) * 3 * bytes;
  const channel = (i) => (bytes === 2 ? ppm.readUInt16BE(at + i * 2) >> 8 : ppm[at + i]);
  return `${channel(0)},${channel(1)},${channel(2)}`;
}

// ---------------------------------------------------------------------------------------
// The program

// Environment of one run: a fresh HOME (key files, WebKit's local storage and caches all
// live under it) and nothing inherited that could point elsewhere.
function programEnv(home, xvfb, inspectorPort, extra) {
  const env = { ...xvfb.env };
  for (const name of Object.keys(env)) {
    if (/^XDG_|^WEBKIT_|^GTK_|^GDK_|^DBUS_SESSION/.test(name)) delete env[name];
  }
  const runtime = path.join(home, '.runtime');
  fs.mkdirSync(runtime, { mode: 0o700 });
  return {
    ...env,
    HOME: home,
    XDG_RUNTIME_DIR: runtime,
    NO_AT_BRIDGE: '1', // no accessibility bus to look for
    ...(inspectorPort ? { WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${inspectorPort}` } : {}),
    ...extra,
  };
}

class AppRun {
  constructor(xvfb, home, child, inspectorPort) {
    this.xvfb = xvfb;
    this.env = xvfb.env;
    this.home = home;
    this.child = child;
    this.inspectorPort = inspectorPort;
    this.stdout = '';
    this.stderr = '';
    this.inspector = null;
    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stdout.on('data', (chunk) => { this.stdout += chunk; });
    child.stderr.on('data', (chunk) => { this.stderr += chunk; });
  }

  get stdoutLines() {
    return this.stdout.split('\n').slice(0, -1); // complete lines only
  }

  get running() {
    return this.child.exitCode === null && this.child.signalCode === null;
  }

  describe() {
    return `stdout:\n${this.stdout}\nstderr:\n${this.stderr}`;
  }

  // The program's one window, once it is shown.
  async window(timeout = LIMITS.start) {
    if (this.windowId) return this.windowId;
    const windows = await waitFor(async () => {
      if (!this.running) throw hopeless(`the program ended: ${JSON.stringify(await this.child.exited)}`);
      const found = await findWindows(this.env);
      return found.length > 0 ? found : null;
    }, { timeout, what: `a window titled "${WINDOW_TITLE}"` });
    if (windows.length !== 1) throw new Error(`expected one window, found ${windows.length}`);
    [this.windowId] = windows;
    return this.windowId;
  }

  // The inspector session of the program's web view.
  async page(timeout = LIMITS.start) {
    if (!this.inspector) {
      this.inspector = await Inspector.connect(this.inspectorPort, {
        timeout,
        alive: () => this.running,
      });
    }
    return this.inspector;
  }

  // Ends the inspector session, which does not survive the web process it inspected;
  // the next `page()` connects afresh.
  dropInspector() {
    if (this.inspector) this.inspector.close();
    this.inspector = null;
  }

  // Waits until a page of the program's origin at `pathname` (any path when null) has
  // finished loading and `ready` (an expression) is truthy.
  async loaded(pathname, ready = 'true', timeout = LIMITS.start) {
    const page = await this.page(timeout);
    const onPath = pathname === null ? 'true' : `location.pathname === ${JSON.stringify(pathname)}`;
    return waitFor(() => page.evaluate(
      `document.readyState === 'complete' && location.origin === ${JSON.stringify(APP_ORIGIN)} &&
       ${onPath} && Boolean(${ready})`, { timeout: 5000 }),
    { timeout, what: `${pathname || 'the page'} to load and show ${ready}` });
  }

  // The centre of the element that `expression` yields, scrolled into view, in window
  // coordinates; null while there is no such element or it has no size.
  async centreOf(expression) {
    const page = await this.page();
    return page.evaluate(`(() => {
      const element = (${expression});
      if (!element) return null;
      element.scrollIntoView({ block: 'center', inline: 'center' });
      const r = element.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) return null;
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    })()`);
  }

  // A real click on the element that `expression` yields, once it is there.
  async clickOn(expression, what = expression) {
    const window = await this.window();
    const centre = await waitFor(() => this.centreOf(expression), { what: `${what} to show` });
    await click(this.env, window, centre.x, centre.y);
  }

  // Clicks into a text field and types `text` with real key presses; waits until the
  // field holds it.
  async typeInto(expression, text, what = expression) {
    await this.clickOn(expression, what);
    await typeText(this.env, text);
    const page = await this.page();
    await waitFor(() => page.evaluate(`(${expression}).value === ${JSON.stringify(text)}`),
      { what: `${what} to hold the typed text` });
  }

  // Closes the window as a window manager would and waits for the program to end.
  async close(timeout = LIMITS.exit) {
    const window = await this.window();
    await sendWmDelete(this.env, window);
    return withTimeout(this.child.exited, timeout, 'the program to exit after the window was closed');
  }

  async exited(timeout = LIMITS.exit) {
    return withTimeout(this.child.exited, timeout, 'the program to exit');
  }

  // Ends everything of this run: the inspector connection, the program and its helpers,
  // the X server and the HOME directory.
  async stop() {
    if (this.inspector) this.inspector.close();
    killTree(this.child);
    await this.child.exited;
    await this.xvfb.stop();
    fs.rmSync(this.home, { recursive: true, force: true });
    tempDirs.delete(this.home);
  }
}

// Starts the program under a new Xvfb with a fresh HOME and the inspector on a free port.
// With `outputsClosed`, the program starts with its standard output and error closed; with
// `openFileLimit` ({soft, hard}), under that limit on open files.
async function startApp({
  env = {}, inspector = true, args = [], addressFree = true, outputsClosed = false, openFileLimit = null,
} = {}) {
  if (!fs.existsSync(config.program)) throw new Error(`no program at ${config.program}`);
  if (addressFree) {
    // Another program (a developer's own run on a shared machine) may hold the fixed
    // address for a while; start only once it is free.
    await waitFor(async () => !(await canConnect(APP_ADDRESS.host, APP_ADDRESS.port)),
      { timeout: 60000, interval: 200, what: `${APP_ORIGIN} to be free (another program is listening there)` });
  }
  const xvfb = await startXvfb();
  const runHome = fs.mkdtempSync(path.join(os.tmpdir(), 'zav-e2e-home-'));
  tempDirs.add(runHome);
  const inspectorPort = inspector ? await freePort() : null;
  const limit = openFileLimit ? `ulimit -Sn ${openFileLimit.soft} && ulimit -Hn ${openFileLimit.hard} && ` : '';
  const [file, fileArgs] = outputsClosed || openFileLimit
    ? ['/bin/sh', ['-c', `${limit}exec "$0" "$@"${outputsClosed ? ' >&- 2>&-' : ''}`, config.program, ...args]]
    : [config.program, args];
  const child = startProcess(file, fileArgs, {
    cwd: runHome,
    env: programEnv(runHome, xvfb, inspectorPort, env),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  return new AppRun(xvfb, runHome, child, inspectorPort);
}

// Runs `body(app)` on a fresh run and always ends the run afterwards.
async function withApp(options, body) {
  const app = await startApp(options);
  try {
    return await body(app);
  } catch (error) {
    // What the screen showed when it failed, for whoever reads the CI log.
    const shot = path.join(config.artifacts, `failure-${Date.now()}.png`);
    const saved = await screenshot(app.env, 'root', shot).then(() => `\nscreen: ${shot}`, () => '');
    error.message += `${saved}\n--- program output ---\n${app.describe()}`;
    throw error;
  } finally {
    await app.stop();
  }
}

// Why the program-level tests cannot run here, or null when they can.
function programMissing() {
  if (!fs.existsSync(config.program)) return `the program is not built (${config.program})`;
  if (!fs.existsSync(config.wmDelete)) return `the WM_DELETE_WINDOW helper is not built (${config.wmDelete})`;
  return null;
}

// The issuer address the program was built against, when the dev issuer can stand in
// for it: plain http on a loopback host, no path. Otherwise {skip: reason}.
function issuerAddress() {
  let url;
  try {
    url = new URL(config.issuerUrl);
  } catch {
    return { skip: `ZAV_ISSUER_URL is not set (configure with -DZAV_ISSUER_URL=http://127.0.0.1:47110)` };
  }
  const host = url.hostname.replace(/^\[|\]$/g, '');
  const loopback = host === 'localhost' || (net.isIPv4(host) && host.startsWith('127.')) || host === '::1';
  if (url.protocol !== 'http:' || !loopback || (url.pathname !== '/' && url.pathname !== '')) {
    return { skip: `the program was built against ${config.issuerUrl}, which the dev issuer cannot stand in for; ` +
                   'configure with -DZAV_ISSUER_URL=http://127.0.0.1:47110 to run the flow tests' };
  }
  return { host, port: Number(url.port || 80), url: config.issuerUrl.replace(/\/$/, '') };
}

// Exit status of a test file that could run none of its tests (CTest's SKIP_RETURN_CODE).
const SKIPPED_STATUS = 77;

// `describe` for tests that need the built program (and, with `issuer`, a build against
// a loopback http issuer URL); skipped with the reason when they cannot run here.
function programSuite(name, { issuer = false } = {}, body) {
  const { describe } = require('node:test');
  const reason = programMissing() || (issuer ? issuerAddress().skip : null);
  if (reason) {
    process.stderr.write(`e2e: skipping "${name}": ${reason}\n`);
    process.exitCode = SKIPPED_STATUS;
    return describe(name, { skip: reason }, () => {});
  }
  return describe(name, body);
}

module.exports = {
  SKIPPED_STATUS, programSuite,
  config, LIMITS, APP_ADDRESS, APP_ORIGIN, WINDOW_TITLE,
  startProcess, killTree, descendants, run, waitFor, hopeless, withTimeout,
  freePort, request, canConnect, startForeignSite, REFUSAL_SETTLE_MS, startDevIssuer,
  startXvfb, findWindows, windowInfo, click, typeText, sendWmDelete, readClipboard, screenshot,
  settledScreenshot, ppmPixel,
  startApp, withApp, programMissing, issuerAddress,
};
