'use strict';
// The sign-in page as a screen reader reads it. The program runs with its accessibility
// on, on a private session bus with at-spi2's accessibility bus beside it as a desktop
// session starts them, and lib/accessibility_tree.py, an AT-SPI client as a screen reader
// is one, reads what it exposes there: the application, its window, the web page in the
// window and the form's controls, named by their labels. Then a wrong password goes into
// the fields that client focuses, SIGN IN runs through its "press" action, and the dev
// issuer's refusal is read back from the page's alert.
//
// The program must be built against the dev issuer's address (ZAV_ISSUER_URL), where this
// test starts the dev issuer, as flows.test.js does.

const { it } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const { REFUSAL_TEXT } = require('../../tools/dev-issuer/issuer.js');
const h = require('./lib/harness.js');
const { EMAIL, devIssuer } = require('./lib/flow.js');
const { signInPageShown } = require('./lib/pages.js');
const { startSessionBus } = require('./lib/session_bus.js');

const APPLICATION_ID = process.env.ZAV_APP_ID || 'org.dulvin.ZavAdmin';
// Debian's interpreter, for which python3-gi and gir1.2-atspi-2.0 are installed: a python3
// found first on the PATH (pyenv's, a virtual environment's) has no `gi`.
const PYTHON = '/usr/bin/python3';
const CLIENT = path.join(__dirname, 'lib', 'accessibility_tree.py');
const BUS_LAUNCHER = '/usr/libexec/at-spi-bus-launcher';

// GTK 4 hands a web view's content to screen readers from 4.14 on; a GTK 4 build on an
// older GTK (Debian 12's 4.8) shows them an empty view, which ZAV_WEBKIT_API=auto avoids.
const GTK_VERSION = (process.env.ZAV_GTK_VERSION || '3').split('.').map(Number);
const PAGE_HIDDEN_FROM_SCREEN_READERS = GTK_VERSION[0] === 4 && GTK_VERSION[1] < 14;

const WRONG_PASSWORD = 'wrong horse';
// The roles of a web page's document in AT-SPI, and the one WebKit gives ARIA's alert.
const DOCUMENT_ROLES = ['document web', 'document frame'];
const ALERT_ROLE = 'notification';

// The sign-in form's controls in reading order, with the states a screen reader needs
// of them: the e-mail field has the focus when the page opens.
const CONTROLS = [
  { role: 'entry', name: 'Email', states: ['editable', 'focusable', 'focused'] },
  { role: 'password text', name: 'Password', states: ['editable', 'focusable'] },
  { role: 'push button', name: 'SIGN IN', states: ['enabled', 'focusable'] },
];
const [EMAIL_ENTRY, PASSWORD_ENTRY, SIGN_IN_BUTTON] = CONTROLS;

// A private session bus with at-spi2's accessibility bus: at-spi-bus-launcher owns
// org.a11y.Bus on the session bus and starts the accessibility bus at once; that bus
// starts the registry (at-spi2-registryd) when the first application asks for it. The
// launcher keeps its socket and settings in the session bus's own directory and gets no
// display, so that it touches nothing of a desktop the test may run in.
async function startAccessibilityBus() {
  const session = await startSessionBus();
  const launcher = h.startProcess(BUS_LAUNCHER, ['--launch-immediately'], {
    env: {
      PATH: process.env.PATH,
      HOME: session.directory,
      XDG_RUNTIME_DIR: session.directory,
      GSETTINGS_BACKEND: 'memory',
      DBUS_SESSION_BUS_ADDRESS: session.address,
    },
  });
  const output = h.collectOutput(launcher);
  const stop = async () => {
    await h.stop(launcher);
    await session.stop();
  };
  try {
    // GTK asks for the accessibility bus once, as it starts.
    await h.waitFor(
      async () => {
        if (!h.running(launcher)) throw h.hopeless(`at-spi-bus-launcher ended:\n${output.stderr}`);
        const answer = await h.run('dbus-send', [
          `--bus=${session.address}`,
          '--print-reply',
          '--dest=org.a11y.Bus',
          '/org/a11y/bus',
          'org.a11y.Bus.GetAddress',
        ]);
        return /string "unix:/.test(answer);
      },
      { what: 'the accessibility bus' },
    );
    return { address: session.address, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

// The AT-SPI client on `app`'s process: `read()` resolves to its reading (see
// lib/accessibility_tree.py), `run(command, control)` focuses or presses a control.
function screenReader(app, bus) {
  // The run's session bus leads it to the accessibility bus; nothing inherited may name
  // another.
  const env = { ...app.env, DBUS_SESSION_BUS_ADDRESS: bus.address };
  delete env.AT_SPI_BUS_ADDRESS;
  const client = async (...args) =>
    JSON.parse(
      await h.run(PYTHON, [CLIENT, String(app.child.pid), ...args], { env, timeout: 20000 }),
    );
  return {
    read: () => client(),
    run: (command, control) => client(command, control.role, control.name),
  };
}

// `node` and everything under it, in reading order (depth first); none for null.
const nodes = (node) => (node ? [node, ...node.children.flatMap(nodes)] : []);
const find = (node, test) => nodes(node).find(test) || null;
const isControl = (node, control) => node.role === control.role && node.name === control.name;
const findControl = (node, control) => find(node, (n) => isControl(n, control));

// A reading as a screen reader's user would list it: one object a line.
function showNode(node, depth = 0) {
  const text = node.text === undefined ? '' : ` ${JSON.stringify(node.text)}`;
  const states = `[${node.states.join(' ')}]`;
  const line = `${'  '.repeat(depth)}${node.role} ${JSON.stringify(node.name)} ${states}${text}`;
  return [line, ...node.children.map((child) => showNode(child, depth + 1))].join('\n');
}

function showReading(reading) {
  if (!reading) return '(the client read nothing)';
  const applications = reading.applications.map(
    (a) => `${JSON.stringify(a.name)} (process ${a.pid})`,
  );
  return (
    `applications: ${applications.join(', ') || 'none'}\n` +
    (reading.tree ? showNode(reading.tree) : "(none of the program's process)")
  );
}

// The window, the document in it and the form's controls in a reading; each null when
// missing.
function signInPage(reading) {
  const application = reading.tree;
  const frame = find(application, (n) => n.role === 'frame' && n.name === h.WINDOW_TITLE);
  const document = find(frame, (n) => DOCUMENT_ROLES.includes(n.role));
  return { application, frame, document, controls: CONTROLS.map((c) => findControl(document, c)) };
}

function signInPageMissing(reading) {
  const { application, frame, document, controls } = signInPage(reading);
  if (!application) return "the program's process has no application on the accessibility bus";
  if (!frame) return `the application has no frame named "${h.WINDOW_TITLE}"`;
  if (!document) {
    return (
      `the window "${h.WINDOW_TITLE}" holds no web document: the page's content is not exposed to ` +
      'screen readers (GTK before 4.14 passes no web page accessibility)'
    );
  }
  const absent = CONTROLS.filter((_, i) => !controls[i]).map((c) => `${c.role} "${c.name}"`);
  if (absent.length > 0) return `the page exposes no ${absent.join(', no ')}`;
  const lacking = CONTROLS.map((c, i) => [
    c,
    c.states.filter((s) => !controls[i].states.includes(s)),
  ])
    .filter(([, states]) => states.length > 0)
    .map(([c, states]) => `the ${c.role} "${c.name}" is not ${states.join(', ')}`);
  return lacking.length > 0 ? lacking.join('; ') : null;
}

// Reads the tree until `missing(reading)` finds nothing missing, and returns that reading;
// otherwise fails with what was missing last and all the client read.
async function readUntil(reader, missing, what) {
  let reading = null;
  let last = 'nothing was read';
  try {
    return await h.waitFor(
      async () => {
        reading = await reader.read();
        last = missing(reading);
        return last === null && reading;
      },
      { interval: 250, what },
    );
  } catch (error) {
    assert.fail(`${last}\n${error.message}\nwhat a screen reader found:\n${showReading(reading)}`);
  }
}

// `control` as `reading` shows it, or what keeps it from showing `expect(node)`.
function controlMissing(reading, control, expect, what) {
  const node = findControl(signInPage(reading).document, control);
  if (!node) return `no ${control.role} "${control.name}"`;
  return expect(node) ? null : `the ${control.role} "${control.name}" ${what}`;
}

// The dev issuer's refusal as the page's alert, or what keeps a reading from showing it.
function refusalMissing(reading) {
  const alert = find(signInPage(reading).document, (n) => n.role === ALERT_ROLE);
  if (!alert) return `the page shows no ${ALERT_ROLE}`;
  return alert.text === REFUSAL_TEXT ? null : `the ${ALERT_ROLE} does not read "${REFUSAL_TEXT}"`;
}

// Gives the field the focus through AT-SPI, as a screen reader's user moves to it, and
// types `text` into it with real key presses; `shown` is how the field then reads.
async function typeInto(reader, app, control, text, shown) {
  assert.equal((await reader.run('focus', control)).done, true, `focusing the ${control.role}`);
  await readUntil(
    reader,
    (r) => controlMissing(r, control, (n) => n.states.includes('focused'), 'has no focus'),
    `the focus on ${control.name}`,
  );
  await h.typeText(app.env, text);
  await readUntil(
    reader,
    (r) =>
      controlMissing(r, control, (n) => n.text === shown, `does not read ${JSON.stringify(shown)}`),
    `${control.name} to read the typed text`,
  );
}

// Runs `body(app, reader)` on a run of the program with its accessibility on, on a private
// accessibility bus, and ends both afterwards.
async function withScreenReader(body) {
  const bus = await startAccessibilityBus();
  try {
    const options = { accessibility: true, env: { DBUS_SESSION_BUS_ADDRESS: bus.address } };
    return await h.withApp(options, (app) => body(app, screenReader(app, bus)));
  } finally {
    await bus.stop();
  }
}

h.programSuite('the sign-in page read by a screen reader', { issuer: true }, () => {
  const dev = devIssuer();

  it(
    'exposes the window, the page and its labelled controls, and the alert of a refused sign-in',
    {
      timeout: 120000,
      skip: PAGE_HIDDEN_FROM_SCREEN_READERS && `GTK ${process.env.ZAV_GTK_VERSION} hides the page (below)`,
    },
    () =>
      withScreenReader(async (app, reader) => {
        await signInPageShown(app);
        const reading = await readUntil(reader, signInPageMissing, 'the sign-in page');
        const shown = `\nwhat a screen reader found:\n${showReading(reading)}`;
        const { application, document } = signInPage(reading);
        assert.equal(application.name, APPLICATION_ID, `the application's name${shown}`);
        assert.equal(document.name, 'ZAV Protocol', `the document is named by its title${shown}`);
        const order = nodes(document).filter((n) => CONTROLS.some((c) => isControl(n, c)));
        assert.deepEqual(
          order.map((n) => n.name),
          CONTROLS.map((c) => c.name),
          `reading order${shown}`,
        );

        // The password reads as bullets, never as itself.
        await h.run('xdotool', ['windowfocus', '--sync', String(await app.window())], {
          env: app.env,
        });
        await typeInto(reader, app, EMAIL_ENTRY, EMAIL, EMAIL);
        const bullets = '•'.repeat(WRONG_PASSWORD.length);
        await typeInto(reader, app, PASSWORD_ENTRY, WRONG_PASSWORD, bullets);
        assert.equal((await reader.run('press', SIGN_IN_BUTTON)).done, true, 'pressing SIGN IN');
        await readUntil(reader, refusalMissing, 'the refusal');
        assert.deepEqual(
          dev.issuer.requests.map((r) => r.body),
          [JSON.stringify({ email: EMAIL, password: WRONG_PASSWORD })],
          'one sign-in, with what was typed',
        );
      }),
  );

  // What the WebKit API's automatic choice avoids on such a GTK: the window is there, the
  // web view in it is an empty filler, and nothing of the page reaches a screen reader.
  it(
    'shows a screen reader only an empty web view on GTK 4 before 4.14',
    { timeout: 120000, skip: !PAGE_HIDDEN_FROM_SCREEN_READERS && `GTK ${process.env.ZAV_GTK_VERSION}` },
    () =>
      withScreenReader(async (app, reader) => {
        await signInPageShown(app);
        const frameMissing = (r) => (signInPage(r).frame ? null : `no frame "${h.WINDOW_TITLE}"`);
        const reading = await readUntil(reader, frameMissing, 'the window');
        const { frame, document } = signInPage(reading);
        const shown = `\nwhat a screen reader found:\n${showReading(reading)}`;
        assert.equal(document, null, `a document in the window${shown}`);
        const view = find(frame, (n) => n.role === 'filler' && n.name === 'WebKitWebView');
        assert.ok(view, `no web view in the window${shown}`);
        assert.deepEqual(view.children, [], `the web view shows its content${shown}`);
      }),
  );
});
