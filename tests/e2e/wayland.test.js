'use strict';
// The program natively on Wayland: under a headless Weston of its own (with the seat and
// close requests of weston_e2e_seat.c), GDK_BACKEND=wayland and no X display at all. The
// main flows of the X11 tests, driven through the inspector: this desktop takes no input
// from outside, so clicks and typing are the page's own, run as a user's gesture.
//
// Rows that stay X11-only, and why:
// - a real click and real typing (flows.test.js, keyboard.test.js): Weston's headless
//   backend takes no input from other programs;
// - a hidden window that a second launch maps again (second_launch.test.js): no Wayland
//   client can hide another's window, and Weston 10 offers no activation protocol
//   (xdg_activation_v1) through which a raise could be seen; second_launch.test.js checks
//   here that the launch's activation token reaches the running instance.

const { it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const { createIssuer, verifySignedText } = require('../../tools/dev-issuer/issuer.js');
const h = require('./lib/harness.js');
const {
  EMAIL_FIELD, PASSWORD_FIELD, SIGN_IN, KEY_AREA, COMMAND_AREA, SIGN, byText,
  waitForNotice, storedToken, signInPageShown,
} = require('./lib/pages.js');

const EMAIL = 'admin@zav.test';
const PASSWORD = 'correct horse';
const APPLICATION_ID = 'org.dulvin.ZavAdmin';
const RECOVERY_LIMIT_MS = 15000;

// Typing into a field, as the page sees a user's typing (input events React follows).
async function typeInto(page, expression, text) {
  const typed = await page.evaluate(`(() => {
    const field = (${expression});
    field.focus();
    return document.execCommand('insertText', false, ${JSON.stringify(text)}) && field.value;
  })()`, { userGesture: true });
  assert.equal(typed, text, `typing into ${expression}`);
}

async function clickOn(page, expression, what) {
  await h.waitFor(() => page.evaluate(`Boolean(${expression})`), { what: `${what} to show` });
  await page.evaluate(`(${expression}).click(), true`, { userGesture: true });
}

// The Wayland clipboard, read as any other Wayland client reads it.
function readWaylandClipboard(app) {
  const env = { ...process.env, ...app.env };
  delete env.DISPLAY;
  return h.run('wl-paste', ['--no-newline'], { env, timeout: 5000 });
}

function environmentOf(pid) {
  return Object.fromEntries(fs.readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').filter(Boolean)
    .map((entry) => [entry.slice(0, entry.indexOf('=')), entry.slice(entry.indexOf('=') + 1)]));
}

const webProcesses = (app) => h.descendants(app.child.pid).filter((pid) => h.commandName(pid) === 'WebKitWebProces');

h.programSuite('on Wayland', { issuer: true, wayland: true }, () => {
  const address = h.issuerAddress();
  let issuer;

  before(async () => {
    issuer = createIssuer({ email: EMAIL, password: PASSWORD });
    await issuer.listen(address.port, address.host);
  });
  after(() => issuer.close());
  beforeEach(() => issuer.reset());

  it('runs as a native Wayland client whose app id names its desktop entry, sized by its rule, and closes with 0',
    { timeout: 120000 }, () => h.withApp({ wayland: true, env: { WAYLAND_DEBUG: 'client' } }, async (app) => {
      await signInPageShown(app);
      const env = environmentOf(app.child.pid);
      assert.equal(env.DISPLAY, undefined, 'no X display to fall back on');
      assert.equal(env.GDK_BACKEND, 'wayland');

      // The requests the program made of the compositor for its window. Debian 12's libwayland
      // names an object "xdg_toplevel@12" in its log, Debian 13's "xdg_toplevel#12".
      const toplevel = app.stderr.split('\n').filter((line) => /-> xdg_toplevel[@#]\d+\.set_(app_id|title)\(/.test(line))
        .map((line) => line.replace(/^.*-> xdg_toplevel[@#]\d+\./, ''));
      assert.ok(toplevel.includes(`set_app_id("${APPLICATION_ID}")`), toplevel.join('\n'));
      assert.ok(toplevel.includes('set_title("ZAV Admin")'), toplevel.join('\n'));
      assert.ok(!toplevel.some((line) => /set_app_id\("zav-admin"\)/.test(line)), 'never the old app id');

      // A quarter of 1920 wide and three quarters of 1080 high.
      const page = await app.page();
      assert.deepEqual(await page.evaluate('[innerWidth, innerHeight]'), [480, 810]);
      assert.equal(await page.evaluate(`document.activeElement === ${EMAIL_FIELD} && document.hasFocus()`), true,
        'the e-mail field has the focus');

      assert.deepEqual(await app.close(), { code: 0, signal: null });
    }));

  it('signs in, signs, copies to the Wayland clipboard, runs "genkey", recovers its page and signs out',
    { timeout: 300000 }, () => h.withApp({ wayland: true }, async (app) => {
      await signInPageShown(app);
      let page = await app.page();
      await typeInto(page, EMAIL_FIELD, EMAIL);
      await typeInto(page, PASSWORD_FIELD, PASSWORD);
      await clickOn(page, SIGN_IN, 'SIGN IN');
      await waitForNotice(app, 'success', 'Login successfully.');
      const { token } = JSON.parse(issuer.requests[0].response);

      await app.loaded('/', `${KEY_AREA} && ${COMMAND_AREA} && ${SIGN}`);
      assert.equal(await storedToken(page), token);
      const key = 'MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQDz+wayland/key==';
      const command = 'grant admin --on wayland';
      await typeInto(page, KEY_AREA, key);
      await typeInto(page, COMMAND_AREA, command);
      await clickOn(page, SIGN, 'SIGN');
      const signCall = await h.waitFor(() => issuer.requests.find((r) => r.endpoint === 'sign' && r.response),
        { what: 'the sign call' });
      const signed = JSON.parse(signCall.response);
      await h.waitFor(() => page.evaluate(`Boolean(${byText(signed)})`), { what: 'the signed text to show' });
      const payload = verifySignedText(issuer.publicKey, await page.evaluate(`${byText(signed)}.textContent`));
      assert.deepEqual([payload.user_pub_key, payload.url], [key, command]);

      await clickOn(page, byText('COPY'), 'COPY');
      await h.waitFor(() => page.evaluate(`Boolean(${byText('COPIED!')})`), { what: 'the caption "COPIED!"' });
      await h.waitFor(async () => (await readWaylandClipboard(app)) === signed,
        { what: 'the Wayland clipboard to hold the signed text' });

      // The page-message bridge, as on X11.
      await page.evaluate("window.webkit.messageHandlers.zav.postMessage('genkey'), true");
      await h.waitFor(() => app.stdoutLines.length >= 2, { what: 'the bridge\'s two lines' });
      const [body, done] = app.stdoutLines;
      assert.equal(done, 'Responsed');
      assert.match(body, /^[A-Za-z0-9+/]+=*$/);
      assert.ok(fs.readFileSync(path.join(app.home, '.zav', 'user_public.pem'), 'latin1').includes(body.slice(0, 64)));
      await h.waitFor(async () => (await page.evaluate("localStorage.getItem('pubkey')")) === body,
        { what: '"pubkey" in local storage' });

      // A web process that dies: the page comes back, still signed in.
      for (const pid of webProcesses(app)) process.kill(pid, 'SIGKILL');
      await h.waitFor(() => /the web process crashed; loading the page again/.test(app.stderr),
        { what: 'the line about the ended web process' });
      app.dropInspector();
      await app.loaded('/', `${KEY_AREA} && ${SIGN}`, RECOVERY_LIMIT_MS);
      page = await app.page();
      assert.equal(await storedToken(page), token);

      await clickOn(page, byText('SIGN OUT'), 'SIGN OUT');
      await signInPageShown(app);
      assert.equal(await storedToken(await app.page()), null);
      assert.deepEqual(await app.close(), { code: 0, signal: null });
    }));
});
