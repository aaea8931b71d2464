'use strict';
// The program as a process: its window, the page it serves, how it ends, how it fails to
// start, and what signals do to it (the address stays taken after a stop).

const { it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');

const h = require('./lib/harness.js');
const { noticesMissing, startNoticeBus, assertStartupNotice } = require('./lib/notices.js');

const { APP_ADDRESS, APP_ORIGIN } = h;

// Signal state of a process from /proc: whether it still runs and whether any signal
// is still waiting to be delivered to it.
function procState(pid) {
  let status;
  try {
    status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  } catch {
    return { alive: false, pending: false };
  }
  const field = (name) => (new RegExp(`^${name}:\\s*(\\S+)`, 'm').exec(status) || [])[1];
  const pending = BigInt(`0x${field('SigPnd') || '0'}`) | BigInt(`0x${field('ShdPnd') || '0'}`);
  return { alive: !/^State:\s*Z/m.test(status), pending: pending !== 0n };
}

// Sends `signal` and waits until it has been delivered; the program must have survived it.
async function signalAndSurvive(app, signal) {
  process.kill(app.child.pid, signal);
  await h.waitFor(() => !procState(app.child.pid).pending || !app.running,
    { what: `${signal} to be delivered` });
  assert.ok(app.running && procState(app.child.pid).alive, `${signal} ended the program:\n${app.describe()}`);
  assert.equal((await h.findWindows(app.env)).length, 1, `the window is gone after ${signal}`);
}

const serves = () => h.request(`${APP_ORIGIN}/`, { timeout: 5000 }).then((res) => res.status === 200, () => false);
const refuses = async () => !(await h.canConnect(APP_ADDRESS.host, APP_ADDRESS.port));
// A load that fails at once (refused, or closed without an answer), not one that hangs.
const loadFailsPromptly = () => h.request(`${APP_ORIGIN}/`, { timeout: 3000 })
  .then(() => false, (error) => !/no answer/.test(error.message));

// What another server gets when it tries to take the program's address: Node's listen
// sets SO_REUSEADDR, as nearly every server does. 'listening' (then closed again), or the
// error's code.
function takeOverAddress() {
  return new Promise((resolve) => {
    const other = net.createServer();
    other.once('error', (error) => resolve(error.code));
    other.listen(APP_ADDRESS.port, APP_ADDRESS.host, () => other.close(() => resolve('listening')));
  });
}

h.programSuite('start-up and shut-down', {}, () => {
  it('opens one centred 480x810 "ZAV Admin" window on the served page, whatever the arguments, and exits 0 when closed',
    { timeout: 120000 }, () => h.withApp({ args: ['--display=:12345', '--help', 'extra'] }, async (app) => {
      const window = await app.window();
      assert.deepEqual(await h.windowInfo(app.env, window),
        { name: 'ZAV Admin', x: 720, y: 135, width: 480, height: 810 });

      // The web view shows the document from the program's own server.
      await app.loaded(null, "document.getElementById('root') !== null");
      const index = await h.request(`${APP_ORIGIN}/`);
      assert.equal(index.status, 200);
      assert.match(index.headers['content-type'], /^text\/html/);
      assert.equal(await (await app.page()).evaluate('document.documentElement.outerHTML.includes(\'id="root"\')'), true);
      const missing = await h.request(`${APP_ORIGIN}/no/such/file.js`);
      assert.deepEqual([missing.status, missing.body], [404, '404 Not found']);

      assert.deepEqual(await app.close(), { code: 0, signal: null });
      assert.deepEqual(await h.findWindows(app.env), []);
      assert.equal(await refuses(), true, 'nothing listens after the exit');
      assert.equal(app.stdout, '', 'standard output carries only bridge lines');
    }));

  // Another program holds the address (or another user's copy, which is the same to this
  // one): the desktop is told why, and what to do.
  it('exits 101 with two diagnostic lines, no window and one notice when its address is taken', {
    timeout: 120000, skip: noticesMissing(),
  }, async () => {
    const blocker = net.createServer();
    await new Promise((resolve, reject) => {
      blocker.once('error', reject);
      blocker.listen(APP_ADDRESS.port, APP_ADDRESS.host, resolve);
    });
    const bus = await startNoticeBus();
    try {
      await h.withApp({ inspector: false, addressFree: false, env: { DBUS_SESSION_BUS_ADDRESS: bus.address } },
        async (app) => {
          // Watch for a window for as long as the program lives.
          const deadline = Date.now() + h.LIMITS.start;
          while (app.running && Date.now() < deadline) {
            assert.deepEqual(await h.findWindows(app.env), [], 'a window was shown');
          }
          assert.deepEqual(await app.exited(), { code: 101, signal: null });
          const diagnostics = app.stderr.split('\n').filter((line) => / failed at /.test(line));
          assert.equal(diagnostics.length, 2, app.stderr);
          assert.match(diagnostics[0], /Address already in use|EADDRINUSE/);
          assert.doesNotMatch(diagnostics[0], /'main'/, 'the first line is the server thread\'s');
          assert.match(diagnostics[1], /'main'/, 'the second line is the GUI thread\'s');
          assert.match(diagnostics[1], /disconnect/i);
          assert.equal(app.stdout, '');

          const notices = await bus.notices();
          assert.equal(notices.length, 1, JSON.stringify(notices));
          assertStartupNotice(notices[0]);
          assert.ok(notices[0].body.includes(`${APP_ADDRESS.host}:${APP_ADDRESS.port} is taken by another program`),
            notices[0].body);
          assert.ok(notices[0].body.includes(`ss -ltnp 'sport = :${APP_ADDRESS.port}'`), notices[0].body);
        });
    } finally {
      await bus.stop();
      await new Promise((resolve) => blocker.close(resolve));
    }
  });

  it('exits 101 with the "Failed to initialize GTK" line and binds nothing when there is no display',
    { timeout: 60000 }, async () => {
      // Anyone holding the address would make a bind attempt fail with a line of its own.
      const blocker = net.createServer();
      await new Promise((resolve, reject) => {
        blocker.once('error', reject);
        blocker.listen(APP_ADDRESS.port, APP_ADDRESS.host, resolve);
      });
      try {
        const env = { ...process.env, HOME: fs.mkdtempSync('/tmp/zav-e2e-nodisplay-') };
        for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'WAYLAND_SOCKET']) delete env[name];
        const child = h.startProcess(h.config.program, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
        const output = h.collectOutput(child);
        try {
          assert.deepEqual(await h.withTimeout(child.exited, h.LIMITS.exit, 'the program to exit'), { code: 101, signal: null });
        } finally {
          fs.rmSync(env.HOME, { recursive: true, force: true });
        }
        const { stdout, stderr } = output; // all of it: `exited` waits for the pipes
        const diagnostics = stderr.split('\n').filter((line) => / failed at /.test(line));
        assert.equal(diagnostics.length, 1, stderr);
        assert.match(diagnostics[0], /'main'.*Failed to initialize GTK/);
        assert.doesNotMatch(stderr, /Address already in use|EADDRINUSE/, 'the server tried to bind');
        assert.equal(stdout, '');
      } finally {
        await new Promise((resolve) => blocker.close(resolve));
      }
    });

  // After a stop by any signal the program keeps its address until it exits, so that no
  // other local server can serve a page on its origin; loads fail at once meanwhile.
  for (const signal of ['SIGINT', 'SIGQUIT', 'SIGTERM']) {
    it(`survives SIGHUP, which changes nothing, and ${signal}, which stops the server; keeps the address taken ` +
       'until it exits 0', { timeout: 120000 }, () => h.withApp({ inspector: false }, async (app) => {
        await app.window();
        await h.waitFor(serves, { timeout: h.LIMITS.start, what: 'the server to answer' });
        await signalAndSurvive(app, 'SIGHUP');
        assert.equal(await serves(), true, 'SIGHUP changes nothing');

        await signalAndSurvive(app, signal);
        await h.waitFor(loadFailsPromptly, { timeout: h.LIMITS.exit, what: `loads to fail after ${signal}` });
        assert.equal(await takeOverAddress(), 'EADDRINUSE', `another server took the address after ${signal}`);

        // The server has ended; the signals still must not end the process, nor free the address.
        for (const again of ['SIGINT', 'SIGTERM', 'SIGQUIT', 'SIGHUP']) await signalAndSurvive(app, again);
        assert.equal(await loadFailsPromptly(), true);
        assert.equal(await takeOverAddress(), 'EADDRINUSE');

        // The close goes through at once: there is no server left to wait for.
        assert.deepEqual(await app.close(h.LIMITS.step), { code: 0, signal: null });
        assert.equal(await takeOverAddress(), 'listening', 'the address is still taken after the exit');
      }));
  }
});
