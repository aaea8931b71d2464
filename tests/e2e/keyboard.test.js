'use strict';
// The keyboard alone: real key presses (XTEST) into the real window, no pointer at all.
// Signs in, signs and copies, and shows where the focus is on every control.

const { it, before, after } = require('node:test');
const assert = require('node:assert/strict');

const { createIssuer } = require('../../tools/dev-issuer/issuer.js');
const h = require('./lib/harness.js');
const { EMAIL_FIELD, KEY_AREA, COMMAND_AREA, SIGN, byText, waitForNotice, storedToken, signInPageShown } =
  require('./lib/pages.js');

const EMAIL = 'admin@zav.test';
const PASSWORD = 'correct horse';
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

async function focusIsOn(app, name, role = null) {
  const page = await app.page();
  const focused = await h.waitFor(async () => {
    const now = await page.evaluate(FOCUSED);
    return now.name === name && now;
  }, { what: `the focus on ${name}` });
  assert.deepEqual(focused, { name, role, ring: FOCUS_RING }, `the focus on ${name} shows`);
}

h.programSuite('the keyboard alone', { issuer: true }, () => {
  const address = h.issuerAddress();
  let issuer;

  before(async () => {
    issuer = createIssuer({ email: EMAIL, password: PASSWORD });
    await issuer.listen(address.port, address.host);
  });
  after(() => issuer.close());

  it('signs in, signs and copies with Tab, typing, Enter and Space', { timeout: 240000 },
    () => h.withApp({}, async (app) => {
      await signInPageShown(app);
      const page = await app.page();
      // The window gets the keyboard as a window manager would give it on mapping.
      await h.run('xdotool', ['windowfocus', '--sync', String(await app.window())], { env: app.env });

      // The e-mail field has the focus when the page opens.
      assert.equal(await page.evaluate(`document.activeElement === ${EMAIL_FIELD}`), true);
      await focusIsOn(app, 'email');
      await h.typeText(app.env, EMAIL);
      await keys(app, 'Tab');
      await focusIsOn(app, 'password');
      await h.typeText(app.env, PASSWORD);
      await keys(app, 'Tab');
      await focusIsOn(app, 'SIGN IN');
      await keys(app, 'Return');
      await waitForNotice(app, 'success', 'Login successfully.');
      const { token } = JSON.parse(issuer.requests[0].response);

      await app.loaded('/', `${KEY_AREA} && ${COMMAND_AREA} && ${SIGN}`);
      assert.equal(await storedToken(page), token);
      await keys(app, 'Tab');
      await focusIsOn(app, 'user_pub_key');
      await h.typeText(app.env, 'ssh-rsa AAAAkeyboard');
      await keys(app, 'Tab');
      await focusIsOn(app, 'url');
      await h.typeText(app.env, 'open door');
      await keys(app, 'Tab');
      await focusIsOn(app, 'SIGN');
      await keys(app, 'Return');
      const signCall = await h.waitFor(() => issuer.requests.find((r) => r.endpoint === 'sign' && r.response),
        { what: 'the sign call' });
      const signed = JSON.parse(signCall.response);
      await h.waitFor(() => page.evaluate(`Boolean(${byText(signed)})`), { what: 'the signed text to show' });

      await keys(app, 'Tab');
      await focusIsOn(app, 'COPY', 'button');
      await keys(app, 'space');
      await h.waitFor(() => page.evaluate(`Boolean(${byText('COPIED!')})`), { what: 'the caption "COPIED!"' });
      await h.waitFor(async () => (await h.readClipboard(app.env)) === signed,
        { what: 'the clipboard to hold the signed text' });

      await keys(app, 'Tab');
      await focusIsOn(app, 'SIGN OUT', 'button');
      await keys(app, 'Return');
      await signInPageShown(app);
      assert.equal(await storedToken(await app.page()), null);
    }));
});
