'use strict';
// A second launch while the program runs: it asks the running instance, over the session
// bus, to present its window, and then fails exactly as before (two diagnostic lines, the
// hint, exit status 101, no window of its own).
//
// The file runs itself under dbus-run-session, so that its programs share a private
// session bus and never meet a desktop's own.

const { spawnSync } = require('node:child_process');

const PRIVATE_BUS_MARK = 'ZAV_E2E_PRIVATE_SESSION_BUS';
if (!process.env[PRIVATE_BUS_MARK]) {
  const wrapped = spawnSync('dbus-run-session', ['--', process.execPath, __filename], {
    stdio: 'inherit',
    env: { ...process.env, [PRIVATE_BUS_MARK]: '1' },
  });
  if (wrapped.error) {
    process.stderr.write(`e2e: cannot run dbus-run-session: ${wrapped.error.message}\n`);
    process.exit(1);
  }
  process.exit(wrapped.status === null ? 1 : wrapped.status);
}

const { it } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const h = require('./lib/harness.js');
const { noticesMissing, startNoticeService } = require('./lib/notices.js');

const { APP_ORIGIN } = h;
const SECOND_LAUNCH_LIMIT_MS = 5000;
const NO_BUS = 'unix:path=/nonexistent/zav-e2e-no-bus';

// Starts the program once more on the first run's display (X or Wayland) and HOME, with
// `extra` in its environment, and waits for its end.
async function launchAgain(app, bus, extra = {}) {
  const started = Date.now();
  const env = { ...process.env, ...app.env, HOME: app.home, XDG_RUNTIME_DIR: path.join(app.home, '.runtime'),
                NO_AT_BRIDGE: '1', GTK_A11Y: 'none', DBUS_SESSION_BUS_ADDRESS: bus, ...extra };
  if (app.wayland) delete env.DISPLAY;
  const child = h.startProcess(h.config.program, [], { cwd: app.home, env, stdio: ['ignore', 'pipe', 'pipe'] });
  const output = h.collectOutput(child);
  const { code, signal } = await h.withTimeout(child.exited, h.LIMITS.exit, 'the second launch to end');
  return { code, signal, stdout: output.stdout, stderr: output.stderr, elapsed: Date.now() - started };
}

// Exactly as without a running instance: the server thread's bind error, the GUI
// thread's disconnection error, the hint, and nothing else of ours.
function assertFailsAsToday(second) {
  const context = `stderr:\n${second.stderr}`;
  assert.deepEqual({ code: second.code, signal: second.signal }, { code: 101, signal: null }, context);
  const diagnostics = second.stderr.split('\n').filter((line) => / failed at /.test(line));
  assert.equal(diagnostics.length, 2, context);
  assert.match(diagnostics[0], /Address already in use|EADDRINUSE/, context);
  assert.match(diagnostics[1], /'main'.*disconnect/i, context);
  assert.match(second.stderr, /note: to obtain a backtrace/, context);
  assert.doesNotMatch(second.stderr, /bus|dbus/i, context);
  assert.equal(second.stdout, '');
}

// Watches the "Activate" calls on the private bus; `calls()` is what dbus-monitor printed.
async function watchActivateCalls(bus) {
  const child = h.startProcess('dbus-monitor', ['--session',
    "type='method_call',interface='org.freedesktop.Application',member='Activate'"],
  { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus }, stdio: ['ignore', 'pipe', 'pipe'] });
  const output = h.collectOutput(child);
  // It has become a monitor once it has its name.
  await h.waitFor(() => /NameLost|NameAcquired/.test(output.stdout), { what: 'dbus-monitor to watch the bus' });
  return { calls: () => output.stdout, stop: () => h.stop(child) };
}

// The string value under `key` in the platform data of the last "Activate" call printed.
function platformString(monitored, key) {
  const call = monitored.split(/\n(?=method call )/).filter((text) => text.includes('member=Activate')).at(-1) || '';
  const match = new RegExp(`string "${key}"\\s+variant\\s+string "([^"]*)"`).exec(call);
  return match ? match[1] : null;
}

const serves = () => h.request(`${APP_ORIGIN}/`, { timeout: 5000 }).then((res) => res.status === 200, () => false);

h.programSuite('a second launch', {}, () => {
  const bus = process.env.DBUS_SESSION_BUS_ADDRESS;

  // The window that comes forward says all there is to say: the desktop hears nothing of
  // the second launch's failure.
  it('brings the hidden window of the running instance back, then exits 101 as before, telling the desktop nothing', {
    timeout: 120000,
    skip: (bus ? false : 'dbus-run-session gave no session bus') || noticesMissing(),
  }, () => h.withApp({ env: { DBUS_SESSION_BUS_ADDRESS: bus } }, async (app) => {
    const window = await app.window();
    await app.loaded(null, "document.getElementById('root') !== null");

    await h.run('xdotool', ['windowunmap', '--sync', String(window)], { env: app.env });
    assert.deepEqual(await h.findWindows(app.env), [], 'the window is still viewable after windowunmap');

    const noticeService = await startNoticeService(bus);
    try {
      const second = await launchAgain(app, bus);
      assertFailsAsToday(second);
      assert.ok(second.elapsed < SECOND_LAUNCH_LIMIT_MS, `the second launch took ${second.elapsed} ms`);
      assert.deepEqual(await noticeService.notices(), [], 'the second launch sent a notice');
    } finally {
      await noticeService.stop();
    }

    await h.waitFor(async () => (await h.findWindows(app.env)).includes(window),
      { what: 'the first window to be mapped and viewable again' });
    assert.deepEqual(await h.findWindows(app.env), [window], 'the second launch showed a window of its own');
    assert.equal(await serves(), true, 'the first instance still serves its page');
    assert.deepEqual(await app.close(), { code: 0, signal: null });
  }));

  // A launcher hands the launch a startup id; the running window gets it, and with it the
  // time stamp that takes a raise past focus-stealing prevention (_NET_STARTUP_ID on
  // the window's client leader is where GDK records it).
  it('hands its startup id to the running window on X11', {
    timeout: 120000,
    skip: bus ? false : 'dbus-run-session gave no session bus',
  }, () => h.withApp({ inspector: false, env: { DBUS_SESSION_BUS_ADDRESS: bus } }, async (app) => {
    const window = await app.window();
    await h.waitFor(serves, { timeout: h.LIMITS.start, what: 'the server to answer' });
    const startupId = `zav-e2e-launcher-${process.pid}_TIME4242`;

    assertFailsAsToday(await launchAgain(app, bus, { DESKTOP_STARTUP_ID: startupId }));

    const leader = /window id # (0x[0-9a-f]+)/.exec(
      await h.run('xprop', ['-id', String(window), 'WM_CLIENT_LEADER'], { env: app.env }))[1];
    await h.waitFor(async () => (await h.run('xprop', ['-id', leader, '_NET_STARTUP_ID'], { env: app.env }))
      .includes(`"${startupId}"`), { what: '_NET_STARTUP_ID to carry the second launch\'s startup id' });
    assert.deepEqual(await app.close(), { code: 0, signal: null });
  }));

  // Weston 10 offers no xdg_activation_v1, so the raise itself cannot be seen here: what is
  // checked is that the token reaches the running instance, which hands it to GDK (the
  // X11 test above shows that hand-over).
  it('on Wayland, passes its activation token to the running instance, then exits 101 as before', {
    timeout: 120000,
    skip: bus ? (h.waylandMissing() || false) : 'dbus-run-session gave no session bus',
  }, () => h.withApp({ wayland: true, env: { DBUS_SESSION_BUS_ADDRESS: bus } }, async (app) => {
    await app.loaded(null, "document.getElementById('root') !== null");
    const monitor = await watchActivateCalls(bus);
    try {
      const token = `zav-e2e-token-${process.pid}`;
      const second = await launchAgain(app, bus, { XDG_ACTIVATION_TOKEN: token });
      assertFailsAsToday(second);
      assert.ok(second.elapsed < SECOND_LAUNCH_LIMIT_MS, `the second launch took ${second.elapsed} ms`);
      await h.waitFor(() => platformString(monitor.calls(), 'activation-token') === token,
        { what: `the Activate call to carry the token:\n${monitor.calls()}` });
    } finally {
      await monitor.stop();
    }
    assert.equal(await serves(), true, 'the first instance still serves its page');
    assert.deepEqual(await app.close(), { code: 0, signal: null });
  }));

  it('without a session bus, exits 101 as before and leaves the running window alone', { timeout: 120000 },
    () => h.withApp({ inspector: false, env: { DBUS_SESSION_BUS_ADDRESS: NO_BUS } }, async (app) => {
      const window = await app.window();
      await h.waitFor(serves, { timeout: h.LIMITS.start, what: 'the server to answer' });
      await h.run('xdotool', ['windowunmap', '--sync', String(window)], { env: app.env });

      const second = await launchAgain(app, NO_BUS);
      assertFailsAsToday(second);
      assert.ok(second.elapsed < SECOND_LAUNCH_LIMIT_MS, `the second launch took ${second.elapsed} ms`);
      assert.deepEqual(await h.findWindows(app.env), [], 'the window came back without a bus');

      await h.run('xdotool', ['windowmap', '--sync', String(window)], { env: app.env });
      assert.deepEqual(await app.close(), { code: 0, signal: null });
    }));
});
