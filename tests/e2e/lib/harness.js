'use strict';
// Harness for the end-to-end tests: the real program under its own Xvfb server (or its own
// headless Weston), with a fresh HOME, driven through WebKit's remote inspector and real X
// input.
//
// The general parts (processes, waits, networking, Xvfb, the run's environment, the
// inspector client) come from tools/harness, which the benchmarks share, and are
// exported from here too. Every process started through them is ended with its helpers
// however the test file ends; each test ends its runs in `after`/`finally`.

const { execFile } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const harness = require('../../../tools/harness');

const {
  Inspector, startProcess, collectOutput, running, killTree, run, waitFor, hopeless, withTimeout, DEFAULT_WAIT_MS,
  canConnect, freePort, startXvfb, startWeston, programEnvironment, temporaryDirectory, removeTemporaryDirectory,
} = harness;

const config = {
  // CTest passes all three; the defaults are the test build of scripts/test.sh.
  program: process.env.ZAV_ADMIN_PROGRAM || path.resolve(__dirname, '../../../build-test/zav-admin'),
  issuerUrl: process.env.ZAV_ISSUER_URL || '',
  wmDelete: process.env.ZAV_E2E_WM_DELETE || path.resolve(__dirname, '../../../build-test/tests/e2e/wm_delete_window'),
  westonSeat: process.env.ZAV_E2E_WESTON_SEAT ||
    path.resolve(__dirname, '../../../build-test/tests/e2e/weston_e2e_seat.so'),
  artifacts: process.env.ZAV_E2E_ARTIFACTS || path.join(os.tmpdir(), 'zav-e2e-artifacts'),
};

// The program's page origin: CTest passes it, and a run by hand takes the test build's.
// The dev issuers the tests start in this process allow it from the same variable.
process.env.ZAV_PAGE_ORIGIN ||= fs.readFileSync(path.resolve(__dirname, '../../../build-test/page-origin.txt'), 'utf8')
  .trim();
const APP_ORIGIN = process.env.ZAV_PAGE_ORIGIN;
const { hostname: appHost, port: appPort } = new URL(APP_ORIGIN);
const APP_ADDRESS = { host: appHost, port: Number(appPort) };
const WINDOW_TITLE = 'ZAV Admin';
// The WebKitGTK API the program under test was built against (CTest passes it): "6.0" is
// GTK 4, "4.1" and "4.0" GTK 3.
const WEBKIT_API = process.env.ZAV_WEBKIT_API || '4.1';

// Every file under `directory`, as paths relative to it ("/" separated); none when it is missing.
function filesUnder(directory) {
  if (!fs.existsSync(directory)) return [];
  return fs.readdirSync(directory, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => path.relative(directory, path.join(entry.parentPath ?? entry.path, entry.name)));
}

// Generous limits: two shared, noisy cores. None of them is slept; they bound waits.
const LIMITS = {
  start: 30000, // program start to a loaded page
  step: DEFAULT_WAIT_MS, // one visible change after an action
  exit: 20000, // a graceful close: keep-alive (5 s) + re-count (1 s) + slack
};

// ---------------------------------------------------------------------------------------
// A foreign site

// A foreign site on `host` (a free port): it records the path of every request (the whole
// address, when it is asked as a proxy), and whatever it serves, if it ever ran in the
// program's web view, would post "genkey" to the bridge: its page does so inline and from
// a script file, which it serves too, so that a page it serves on the program's own origin
// runs under the content security policy. `close()` ends it.
const FOREIGN_GENKEY = "window.foreignRan = true; window.webkit.messageHandlers.zav.postMessage('genkey');";
async function startForeignSite(host) {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    const script = req.url.endsWith('.js');
    res.writeHead(200, { 'Content-Type': script ? 'text/javascript' : 'text/html',
                         'Access-Control-Allow-Origin': '*' });
    res.end(script ? FOREIGN_GENKEY : '<!doctype html><title>elsewhere</title>' +
                                      `<script>${FOREIGN_GENKEY}</script><script src="/foreign.js"></script>`);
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

// ---------------------------------------------------------------------------------------
// X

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

class AppRun {
  constructor(desktop, home, child, inspectorPort, { wayland = false, ownsHome = true } = {}) {
    this.desktop = desktop;
    this.env = desktop.env;
    this.wayland = wayland;
    this.home = home;
    this.ownsHome = ownsHome;
    this.child = child;
    this.inspectorPort = inspectorPort;
    this.output = collectOutput(child);
    this.inspector = null;
  }

  get stdout() {
    return this.output.stdout;
  }

  get stderr() {
    return this.output.stderr;
  }

  get stdoutLines() {
    return this.stdout.split('\n').slice(0, -1); // complete lines only
  }

  get running() {
    return running(this.child);
  }

  describe() {
    return `stdout:\n${this.stdout}\nstderr:\n${this.stderr}`;
  }

  // The program's one window, once it is shown.
  async window(timeout = LIMITS.start) {
    if (this.wayland) throw new Error('a Wayland run has no X window to find');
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

  // Closes the window as a window manager would (on Wayland: the compositor's close
  // request, xdg_toplevel.close) and waits for the program to end.
  async close(timeout = LIMITS.exit) {
    if (this.wayland) {
      this.desktop.signal('SIGUSR1'); // weston_e2e_seat.c
      return withTimeout(this.child.exited, timeout, 'the program to exit after the window was closed');
    }
    const window = await this.window();
    await sendWmDelete(this.env, window);
    return withTimeout(this.child.exited, timeout, 'the program to exit after the window was closed');
  }

  async exited(timeout = LIMITS.exit) {
    return withTimeout(this.child.exited, timeout, 'the program to exit');
  }

  // Ends everything of this run: the inspector connection, the program and its helpers,
  // the X server or compositor and the HOME directory (unless the caller gave it).
  async stop() {
    if (this.inspector) this.inspector.close();
    killTree(this.child);
    await this.child.exited;
    await this.desktop.stop();
    if (this.ownsHome) removeTemporaryDirectory(this.home);
  }
}

// Starts the program under a new Xvfb with a fresh HOME and the inspector on a free port.
// With `outputsClosed`, the program starts with its standard output and error closed; with
// `openFileLimit` ({soft, hard}), under that limit on open files. With `wayland` (true, or
// startWeston's options), under a new headless Weston instead, natively, with no X display.
// With `home`, in that HOME, which the caller keeps. With `accessibility`, with GTK's and
// WebKit's accessibility on, for a session bus in `env` that has an accessibility bus.
// With `program`, that build of the program rather than the one under test.
async function startApp({
  env = {}, inspector = true, args = [], addressFree = true, outputsClosed = false, openFileLimit = null,
  wayland = null, home = null, accessibility = false, program = config.program,
} = {}) {
  if (!fs.existsSync(program)) throw new Error(`no program at ${program}`);
  if (addressFree) {
    // Another program (a developer's own run on a shared machine) may hold the fixed
    // address for a while; start only once it is free.
    await waitFor(async () => !(await canConnect(APP_ADDRESS.host, APP_ADDRESS.port)),
      { timeout: 60000, interval: 200, what: `${APP_ORIGIN} to be free (another program is listening there)` });
  }
  const desktop = wayland
    ? await startWeston({ modules: [config.westonSeat], ...(wayland === true ? {} : wayland) })
    : await startXvfb();
  const runHome = home || temporaryDirectory('zav-e2e-home-');
  const inspectorPort = inspector ? await freePort() : null;
  const limit = openFileLimit ? `ulimit -Sn ${openFileLimit.soft} && ulimit -Hn ${openFileLimit.hard} && ` : '';
  const [file, fileArgs] = outputsClosed || openFileLimit
    ? ['/bin/sh', ['-c', `${limit}exec "$0" "$@"${outputsClosed ? ' >&- 2>&-' : ''}`, program, ...args]]
    : [program, args];
  const child = startProcess(file, fileArgs, {
    cwd: runHome,
    env: programEnvironment({ display: desktop.display, home: runHome, inspectorPort, accessibility,
                              extra: wayland ? { ...desktop.env, ...env } : env }),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  return new AppRun(desktop, runHome, child, inspectorPort, { wayland: Boolean(wayland), ownsHome: !home });
}

// Runs `body(app)` on a fresh run and always ends the run afterwards.
async function withApp(options, body) {
  const app = await startApp(options);
  try {
    return await body(app);
  } catch (error) {
    // What the screen showed when it failed, for whoever reads the CI log (X only).
    const shot = path.join(config.artifacts, `failure-${Date.now()}.png`);
    const saved = app.wayland ? ''
      : await screenshot(app.env, 'root', shot).then(() => `\nscreen: ${shot}`, () => '');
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

// Why the Wayland runs cannot run here, or null when they can.
function waylandMissing() {
  if (!fs.existsSync(config.westonSeat)) return `the Weston seat module is not built (${config.westonSeat})`;
  return null;
}

// `describe` for tests that need the built program (and, with `issuer`, a build against
// a loopback http issuer URL; with `wayland`, what the Wayland runs need); skipped with
// the reason when they cannot run here.
function programSuite(name, { issuer = false, wayland = false } = {}, body) {
  const { describe } = require('node:test');
  const reason = programMissing() || (issuer ? issuerAddress().skip : null) || (wayland ? waylandMissing() : null);
  if (reason) {
    process.stderr.write(`e2e: skipping "${name}": ${reason}\n`);
    process.exitCode = SKIPPED_STATUS;
    return describe(name, { skip: reason }, () => {});
  }
  return describe(name, body);
}

module.exports = {
  ...harness,
  SKIPPED_STATUS, programSuite,
  config, LIMITS, APP_ADDRESS, APP_ORIGIN, WINDOW_TITLE, WEBKIT_API, filesUnder,
  startForeignSite, REFUSAL_SETTLE_MS,
  findWindows, windowInfo, click, typeText, sendWmDelete, readClipboard, screenshot,
  settledScreenshot, ppmPixel,
  startApp, withApp, programMissing, waylandMissing, issuerAddress,
};
