'use strict';
// What an administrator does, in the real window against the dev issuer: reaching the
// sign-in page, failed and successful sign-ins, signing, copying, signing out.
//
// The program must be built against the dev issuer's address (ZAV_ISSUER_URL, e.g.
// http://127.0.0.1:47110); these tests start the dev issuer there.

const { it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const { createIssuer, verifySignedText, REFUSAL_TEXT } = require('../../tools/dev-issuer/issuer.js');
const h = require('./lib/harness.js');
const {
  EMAIL_FIELD, PASSWORD_FIELD, SIGN_IN, KEY_AREA, COMMAND_AREA, SIGN, byText, NOTICES,
  waitForNotice, storedToken, signInPageShown,
} = require('./lib/pages.js');

const EMAIL = 'admin@zav.test';
const PASSWORD = 'correct horse';

async function submitSignIn(app) {
  await app.clickOn(SIGN_IN, 'SIGN IN');
}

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

// Heights of the two text areas and of the scrolling container.
const AREA_HEIGHTS = `(() => {
  const areas = [...document.querySelectorAll('textarea')];
  const container = areas[0].parentElement;
  return { areas: areas.map((a) => ({ height: Math.round(a.getBoundingClientRect().height),
                                      innerHeight: a.clientHeight, contentHeight: a.scrollHeight })),
           scrollHeight: container.scrollHeight, clientHeight: container.clientHeight };
})()`;

h.programSuite('administrator flows', { issuer: true }, () => {
  const address = h.issuerAddress();
  let issuer;
  let layoutEmpty = null;
  let layoutWithResult = null;

  before(async () => {
    issuer = createIssuer({ email: EMAIL, password: PASSWORD });
    await issuer.listen(address.port, address.host).catch((error) => {
      throw new Error(`the dev issuer cannot listen on ${address.url}, which the program was built against ` +
                      `(${error.code || error.message}; is another issuer running there?)`);
    });
  });
  after(() => issuer.close());
  beforeEach(() => issuer.reset());

  it('without a token: /signin in one history entry; refusal, 500 and unreachable service; a reload there is a 404',
    { timeout: 180000 }, () => h.withApp({}, async (app) => {
      await signInPageShown(app);
      const page = await app.page();
      assert.equal(await page.evaluate('history.length'), 1, 'the redirect replaces the history entry');
      assert.equal(await page.evaluate('document.title'), 'ZAV Protocol');
      assert.deepEqual(issuer.requests, [], 'nothing is sent before a submit');
      await screenshot(app, 'sign-in.png');

      // A refusal comes with status 200 and a text body.
      await app.typeInto(EMAIL_FIELD, EMAIL, 'the e-mail field');
      await app.typeInto(PASSWORD_FIELD, 'wrong', 'the password field');
      await submitSignIn(app);
      await waitForNotice(app, 'error', REFUSAL_TEXT);
      assert.equal(await storedToken(page), null);
      const sent = issuer.requests[0];
      assert.equal(sent.body, JSON.stringify({ email: EMAIL, password: 'wrong' }));
      assert.equal(sent.headers['content-type'], 'application/json');
      assert.equal(sent.headers.credential, 'same-origin');

      // A server error, held back long enough to see the loading notice first.
      issuer.setBehaviour('sign_in', { mode: 'status', status: 500, delayMs: 1500 });
      await submitSignIn(app);
      await waitForNotice(app, 'loading', 'Logging in...');
      await waitForNotice(app, 'error', 'Request failed with status code 500');

      // Nobody listening.
      await issuer.close();
      try {
        await submitSignIn(app);
        await waitForNotice(app, 'error', 'Network Error');
      } finally {
        await issuer.listen(address.port, address.host);
      }
      assert.equal(await storedToken(page), null);
      assert.equal(await page.evaluate(`${EMAIL_FIELD}.value`), EMAIL, 'the fields keep their contents');

      // Only "/" is the document: a fresh load of /signin gets the server's not-found text.
      await page.evaluate('setTimeout(() => location.reload(), 0); true');
      await h.waitFor(() => page.evaluate(
        "document.readyState === 'complete' && location.pathname === '/signin' && !document.getElementById('root') && document.body.innerText.trim() === '404 Not found'",
        { timeout: 5000 }), { timeout: h.LIMITS.start, what: 'the reload to show "404 Not found"' });
    }));

  it('signs in, signs a key and a command, copies the result with a real click, and signs out', { timeout: 240000 },
    () => h.withApp({}, async (app) => {
      await signInPageShown(app);
      const page = await app.page();

      await app.typeInto(EMAIL_FIELD, EMAIL, 'the e-mail field');
      await app.typeInto(PASSWORD_FIELD, PASSWORD, 'the password field');
      await submitSignIn(app);
      await waitForNotice(app, 'success', 'Login successfully.');
      const shownAt = Date.now();
      const { token } = JSON.parse(issuer.requests[0].response);
      assert.equal(await storedToken(page), token);

      // About 1500 ms later the page loads "/" afresh and the signing page takes over.
      await app.loaded('/', `${KEY_AREA} && ${COMMAND_AREA} && ${SIGN}`);
      const waited = Date.now() - shownAt;
      layoutEmpty = await page.evaluate(AREA_HEIGHTS);
      assert.ok(waited >= 1000, `"/" was loaded ${waited} ms after the success notice showed`);
      assert.equal(await page.evaluate('history.length'), 1, 'the load replaces the history entry');
      assert.equal(await page.evaluate(`${SIGN}.disabled`), true, 'SIGN is off while the areas are empty');

      const key = 'MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQDz+test/key==';
      const command = 'grant admin --until 2030-01-01';
      await app.typeInto(KEY_AREA, key, 'the key area');
      await app.typeInto(COMMAND_AREA, command, 'the command area');
      await app.clickOn(SIGN, 'SIGN');

      // The answer is a JSON string; the page shows the text without its quotes.
      const signCall = await h.waitFor(() => issuer.requests.find((r) => r.endpoint === 'sign' && r.response),
        { what: 'the sign call' });
      assert.equal(signCall.body, JSON.stringify({ token, user_pub_key: key, url: command }));
      const signed = JSON.parse(signCall.response);
      assert.match(signCall.response, /^"/);
      await h.waitFor(() => page.evaluate(`Boolean(${byText(signed)})`), { what: 'the signed text to show' });
      const payload = verifySignedText(issuer.publicKey, await page.evaluate(`${byText(signed)}.textContent`));
      assert.deepEqual([payload.user_pub_key, payload.url], [key, command]);
      assert.deepEqual(await page.evaluate(NOTICES), [], 'no notice next to the result');
      const box = await page.evaluate(`(() => { const e = ${byText(signed)}; return [e.scrollWidth, e.clientWidth]; })()`);
      assert.ok(box[0] <= box[1], `the signed text wraps inside its box (${box[0]} px wide in ${box[1]} px)`);
      layoutWithResult = await page.evaluate(AREA_HEIGHTS);
      await screenshot(app, 'signing.png');

      // COPY, clicked for real: the signed text goes to the X clipboard.
      await app.clickOn(byText('COPY'), 'COPY');
      await h.waitFor(() => page.evaluate(`Boolean(${byText('COPIED!')})`), { what: 'the caption "COPIED!"' });
      await h.waitFor(async () => (await h.readClipboard(app.env)) === signed, { what: 'the clipboard to hold the signed text' });

      // A token the service no longer knows: the error shows and the token stays.
      issuer.reset();
      await app.clickOn(SIGN, 'SIGN');
      await waitForNotice(app, 'error', 'Request failed with status code 401');
      assert.equal(await storedToken(page), token);

      await app.clickOn(byText('SIGN OUT'), 'SIGN OUT');
      await signInPageShown(app);
      assert.equal(await storedToken(page), null);
    }));

  // Measured by the test above: a result makes the page taller than the window; the page
  // must then scroll in its container rather than squeeze the text areas until their
  // text is cut off.
  it('scrolls the signing page, rather than clipping the text areas, when a result shows', () => {
    assert.ok(layoutEmpty && layoutWithResult, 'measured by the sign-in-and-sign test');
    assert.ok(layoutWithResult.scrollHeight > layoutWithResult.clientHeight,
      `the page scrolls in its container (${JSON.stringify(layoutWithResult)})`);
    for (const [i, area] of layoutWithResult.areas.entries()) {
      assert.ok(area.contentHeight <= area.innerHeight,
        `text area ${i + 1} shows all its text (${area.contentHeight} px of text in ${area.innerHeight} px; ` +
        `${layoutEmpty.areas[i].height} px high before the result, ${area.height} px after)`);
    }
  });
});
