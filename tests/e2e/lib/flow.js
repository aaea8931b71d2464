'use strict';
// The administrator's whole round against the dev issuer, written once: sign in, sign a key
// and a command, copy the result, sign out and close the window. Each row of FLOW_ROWS runs
// it on one desktop, driving the page in one way:
//
// - X11 with the mouse: real clicks and real typing (xdotool);
// - X11 with the keyboard alone: real key presses, no pointer; every control is reached
//   with Tab from the one before (the e-mail field has the focus when the page opens) and
//   must show its focus ring; Enter runs SIGN IN, SIGN and SIGN OUT, Space runs COPY;
// - Wayland, under a headless Weston: clicks and typing are the page's own, run through the
//   inspector as a user's gesture, since Weston's headless backend takes no input from
//   other programs.
//
// flows.test.js runs the X11 rows and wayland.test.js the Wayland one (CTest labels the
// latter "wayland" too); what only one desktop or one way of input has stays in those files
// or in the row's hooks.

const { before, after, beforeEach, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const { createIssuer, verifySignedText } = require('../../../tools/dev-issuer/issuer.js');
const h = require('./harness.js');
const {
  EMAIL_FIELD, PASSWORD_FIELD, SIGN_IN, KEY_AREA, COMMAND_AREA, SIGN, byText, NOTICES,
  waitForNotice, storedToken, signInPageShown,
} = require('./pages.js');

const EMAIL = 'admin@zav.test';
const PASSWORD = 'correct horse';
const KEY = 'MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQDz+test/key==';
const COMMAND = 'grant admin --until 2030-01-01';

// Starts the dev issuer on the address the program was built against for the enclosing
// suite, with a fresh state for each test. `issuer` is set once the suite has started.
function devIssuer() {
  const dev = { address: h.issuerAddress(), issuer: null };
  before(async () => {
    dev.issuer = createIssuer({ email: EMAIL, password: PASSWORD });
    await dev.issuer.listen(dev.address.port, dev.address.host).catch((error) => {
      throw new Error(`the dev issuer cannot listen on ${dev.address.url}, which the program was built against ` +
                      `(${error.code || error.message}; is another issuer running there?)`);
    });
  });
  after(() => dev.issuer.close());
  beforeEach(() => dev.issuer.reset());
  return dev;
}

// The controls the round uses: the page expression, what to call it in messages, and, for
// the keyboard, the name the focused element shows (its name, value or text), its role and
// the key that runs it.
const CONTROLS = {
  email: { expression: EMAIL_FIELD, what: 'the e-mail field', focus: 'email', focusedOnOpen: true },
  password: { expression: PASSWORD_FIELD, what: 'the password field', focus: 'password' },
  signIn: { expression: SIGN_IN, what: 'SIGN IN', focus: 'SIGN IN', key: 'Return' },
  key: { expression: KEY_AREA, what: 'the key area', focus: 'user_pub_key' },
  command: { expression: COMMAND_AREA, what: 'the command area', focus: 'url' },
  sign: { expression: SIGN, what: 'SIGN', focus: 'SIGN', key: 'Return' },
  copy: { expression: byText('COPY'), what: 'COPY', focus: 'COPY', role: 'button', key: 'space' },
  signOut: { expression: byText('SIGN OUT'), what: 'SIGN OUT', focus: 'SIGN OUT', role: 'button', key: 'Return' },
};

// ---------------------------------------------------------------------------------------
// Ways of driving the page: `fill(app, control, text)` types into a field, `press(app,
// control)` runs a button; `start(app)`, when there is one, runs once the sign-in page shows.

const mouse = {
  fill: (app, control, text) => app.typeInto(control.expression, text, control.what),
  press: (app, control) => app.clickOn(control.expression, control.what),
};

const FOCUS_RING = { style: 'solid', colour: 'rgb(252, 211, 77)' };

// What has the focus, and how it shows (a sign-in field on the box that frames it).
const FOCUSED = `(() => {
  const e = document.activeElement;
  const style = getComputedStyle(e.matches('input:not([type=submit])') ? e.parentElement : e);
  return { name: e.getAttribute('name') || e.getAttribute('value') || e.textContent, role: e.getAttribute('role'),
           ring: { style: style.outlineStyle, colour: style.outlineColor } };
})()`;

async function keys(app, ...names) {
  await h.run('xdotool', ['key', '--delay', '20', ...names], { env: app.env });
}

// Moves the focus to `control` with one Tab (none for the field focused on opening) and
// checks that it landed there and shows its ring.
async function tabTo(app, control) {
  if (!control.focusedOnOpen) await keys(app, 'Tab');
  const page = await app.page();
  const name = control.focus;
  const focused = await h.waitFor(async () => {
    const now = await page.evaluate(FOCUSED);
    return now.name === name && now;
  }, { what: `the focus on ${name}` });
  assert.deepEqual(focused, { name, role: control.role ?? null, ring: FOCUS_RING }, `the focus on ${name} shows`);
}

const keyboard = {
  async start(app) {
    // The window gets the keyboard as a window manager would give it on mapping.
    await h.run('xdotool', ['windowfocus', '--sync', String(await app.window())], { env: app.env });
    const page = await app.page();
    assert.equal(await page.evaluate(`document.activeElement === ${EMAIL_FIELD}`), true,
      'the e-mail field has the focus when the page opens');
  },
  async fill(app, control, text) {
    await tabTo(app, control);
    await h.typeText(app.env, text);
    const page = await app.page();
    await h.waitFor(() => page.evaluate(`(${control.expression}).value === ${JSON.stringify(text)}`),
      { what: `${control.what} to hold the typed text` });
  },
  async press(app, control) {
    await tabTo(app, control);
    await keys(app, control.key);
  },
};

// Typing and clicks as the page's own input, run as a user's gesture: typing through
// input events that React follows.
const pageInput = {
  async fill(app, control, text) {
    const page = await app.page();
    const typed = await page.evaluate(`(() => {
      const field = (${control.expression});
      field.focus();
      return document.execCommand('insertText', false, ${JSON.stringify(text)}) && field.value;
    })()`, { userGesture: true });
    assert.equal(typed, text, `typing into ${control.what}`);
  },
  async press(app, control) {
    const page = await app.page();
    await h.waitFor(() => page.evaluate(`Boolean(${control.expression})`), { what: `${control.what} to show` });
    await page.evaluate(`(${control.expression}).click(), true`, { userGesture: true });
  },
};

// ---------------------------------------------------------------------------------------
// The round

// Heights of the two text areas and of the scrolling container.
const AREA_HEIGHTS = `(() => {
  const areas = [...document.querySelectorAll('textarea')];
  const container = areas[0].parentElement;
  return { areas: areas.map((a) => ({ height: Math.round(a.getBoundingClientRect().height),
                                      innerHeight: a.clientHeight, contentHeight: a.scrollHeight })),
           scrollHeight: container.scrollHeight, clientHeight: container.clientHeight };
})()`;

// Runs the round on `app` the way `row` says, against `issuer`. Returns the signing page's
// layout before and after the result showed ({empty, withResult}, AREA_HEIGHTS).
async function signInSignCopySignOut(app, issuer, row) {
  const { input } = row;
  const context = { app, issuer };
  await signInPageShown(app);
  if (input.start) await input.start(app);

  await input.fill(app, CONTROLS.email, EMAIL);
  await input.fill(app, CONTROLS.password, PASSWORD);
  await input.press(app, CONTROLS.signIn);
  await waitForNotice(app, 'success', 'Login successfully.');
  const shownAt = Date.now();
  const signIn = issuer.requests[0];
  assert.equal(signIn.body, JSON.stringify({ email: EMAIL, password: PASSWORD }));
  context.token = JSON.parse(signIn.response).token;
  // The page stores the token in an effect, which runs after the notice is painted.
  const signInPage = await app.page();
  await h.waitFor(async () => (await storedToken(signInPage)) === context.token,
    { timeout: h.LIMITS.step, what: 'the token in local storage' });

  // About 1500 ms later the page loads "/" afresh and the signing page takes over.
  await app.loaded('/', `${KEY_AREA} && ${COMMAND_AREA} && ${SIGN}`);
  const waited = Date.now() - shownAt;
  let page = await app.page();
  const layout = { empty: await page.evaluate(AREA_HEIGHTS), withResult: null };
  assert.ok(waited >= 1000, `"/" was loaded ${waited} ms after the success notice showed`);
  assert.equal(await page.evaluate('history.length'), 1, 'the load replaces the history entry');
  assert.equal(await storedToken(page), context.token);
  assert.equal(await page.evaluate(`${SIGN}.disabled`), true, 'SIGN is off while the areas are empty');

  await input.fill(app, CONTROLS.key, KEY);
  await input.fill(app, CONTROLS.command, COMMAND);
  await input.press(app, CONTROLS.sign);

  // The answer is a JSON string; the page shows the text without its quotes.
  const signCall = await h.waitFor(() => issuer.requests.find((r) => r.endpoint === 'sign' && r.response),
    { what: 'the sign call' });
  assert.equal(signCall.body, JSON.stringify({ token: context.token, user_pub_key: KEY, url: COMMAND }));
  assert.match(signCall.response, /^"/);
  context.signed = JSON.parse(signCall.response);
  const { signed } = context;
  await h.waitFor(() => page.evaluate(`Boolean(${byText(signed)})`), { what: 'the signed text to show' });
  const payload = verifySignedText(issuer.publicKey, await page.evaluate(`${byText(signed)}.textContent`));
  assert.deepEqual([payload.user_pub_key, payload.url], [KEY, COMMAND]);
  assert.deepEqual(await page.evaluate(NOTICES), [], 'no notice next to the result');
  const box = await page.evaluate(`(() => { const e = ${byText(signed)}; return [e.scrollWidth, e.clientWidth]; })()`);
  assert.ok(box[0] <= box[1], `the signed text wraps inside its box (${box[0]} px wide in ${box[1]} px)`);
  layout.withResult = await page.evaluate(AREA_HEIGHTS);
  if (row.resultShown) await row.resultShown(context);

  await input.press(app, CONTROLS.copy);
  await h.waitFor(() => page.evaluate(`Boolean(${byText('COPIED!')})`), { what: 'the caption "COPIED!"' });
  await h.waitFor(async () => (await row.readClipboard(app)) === signed,
    { what: `${row.clipboard} to hold the signed text` });

  if (row.beforeSignOut) await row.beforeSignOut(context);
  await input.press(app, CONTROLS.signOut);
  await signInPageShown(app);
  page = await app.page();
  assert.equal(await storedToken(page), null);
  assert.deepEqual(await app.close(), { code: 0, signal: null });
  return layout;
}

// ---------------------------------------------------------------------------------------
// The rows

// Screenshots of both pages, for the README: in the run's artifacts directory, or where
// ZAV_E2E_SCREENSHOTS says (to refresh docs/screenshots:
//   ZAV_E2E_SCREENSHOTS=$PWD/docs/screenshots ctest --test-dir build -R e2e_flows).
// The corner pixel must show the application's dark background.
async function screenshot(app, name) {
  const page = await app.page();
  await h.waitFor(() => page.evaluate("document.fonts.status === 'loaded'"), { what: 'fonts to load' });
  const dir = process.env.ZAV_E2E_SCREENSHOTS || h.config.artifacts;
  return h.settledScreenshot(app.env, await app.window(), path.join(dir, name),
    (ppm) => h.ppmPixel(ppm, 2, 2) === '17,24,39');
}

// The Wayland clipboard, read as any other Wayland client reads it.
function readWaylandClipboard(app) {
  const env = { ...process.env, ...app.env };
  delete env.DISPLAY;
  return h.run('wl-paste', ['--no-newline'], { env, timeout: 5000 });
}

const RECOVERY_LIMIT_MS = 15000;
const webProcesses = (app) => h.descendants(app.child.pid).filter((pid) => h.commandName(pid) === 'WebKitWebProces');

const FLOW_ROWS = [
  {
    name: 'with the mouse',
    detail: 'real clicks and typing, COPY into the X clipboard, a 401',
    desktop: 'x11',
    appOptions: {},
    input: mouse,
    readClipboard: (app) => h.readClipboard(app.env),
    clipboard: 'the X clipboard',
    resultShown: ({ app }) => screenshot(app, 'signing.png'),
    // A token the service no longer knows: the error shows and the token stays.
    async beforeSignOut({ app, issuer, token }) {
      issuer.reset();
      await mouse.press(app, CONTROLS.sign);
      await waitForNotice(app, 'error', 'Request failed with status code 401');
      assert.equal(await storedToken(await app.page()), token);
    },
  },
  {
    name: 'with the keyboard alone',
    detail: 'Tab to every control with its focus ring, Enter and Space, COPY into the X clipboard',
    desktop: 'x11',
    appOptions: {},
    input: keyboard,
    readClipboard: (app) => h.readClipboard(app.env),
    clipboard: 'the X clipboard',
  },
  {
    name: 'on Wayland',
    detail: 'the page\'s own input, COPY into the Wayland clipboard, "genkey", a killed web process',
    desktop: 'wayland',
    appOptions: { wayland: true },
    input: pageInput,
    readClipboard: readWaylandClipboard,
    clipboard: 'the Wayland clipboard',
    async beforeSignOut({ app, token }) {
      // The page-message bridge, as on X11.
      const page = await app.page();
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
      assert.equal(await storedToken(await app.page()), token);
    },
  },
];

// Adds, to the enclosing suite, one test for each row of `desktop` ("x11" or "wayland")
// that runs the round, and one that checks the layout the round measured: a result makes
// the page taller than the window, which must then scroll in its container rather than
// squeeze the text areas until their text is cut off.
function flowTests(desktop, dev) {
  for (const row of FLOW_ROWS.filter((r) => r.desktop === desktop)) {
    let layout = null;
    it(`signs in, signs, copies and signs out ${row.name}: ${row.detail}`, { timeout: 300000 },
      () => h.withApp(row.appOptions, async (app) => {
        layout = await signInSignCopySignOut(app, dev.issuer, row);
      }));
    it(`scrolls the signing page, rather than clipping the text areas, when a result shows ${row.name}`,
      () => {
        assert.ok(layout, 'measured by the round above');
        const { empty, withResult } = layout;
        assert.ok(withResult.scrollHeight > withResult.clientHeight,
          `the page scrolls in its container (${JSON.stringify(withResult)})`);
        for (const [i, area] of withResult.areas.entries()) {
          assert.ok(area.contentHeight <= area.innerHeight,
            `text area ${i + 1} shows all its text (${area.contentHeight} px of text in ${area.innerHeight} px; ` +
            `${empty.areas[i].height} px high before the result, ${area.height} px after)`);
        }
      });
  }
}

module.exports = { EMAIL, PASSWORD, devIssuer, flowTests, screenshot, FLOW_ROWS };
