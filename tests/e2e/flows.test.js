'use strict';
// What an administrator does, in the real window on X11 against the dev issuer: the round of
// lib/flow.js (sign in, sign, copy, sign out) with the mouse and with the keyboard alone, and
// beside it what the sign-in page does for the answers that do not sign in.
//
// The program must be built against the dev issuer's address (ZAV_ISSUER_URL, e.g.
// http://127.0.0.1:47110); these tests start the dev issuer there.

const { it } = require('node:test');
const assert = require('node:assert/strict');

const { REFUSAL_TEXT } = require('../../tools/dev-issuer/issuer.js');
const h = require('./lib/harness.js');
const { EMAIL, devIssuer, flowTests, screenshot } = require('./lib/flow.js');
const { EMAIL_FIELD, PASSWORD_FIELD, SIGN_IN, waitForNotice, storedToken, signInPageShown } =
  require('./lib/pages.js');

async function submitSignIn(app) {
  await app.clickOn(SIGN_IN, 'SIGN IN');
}

h.programSuite('administrator flows', { issuer: true }, () => {
  const dev = devIssuer();

  it('without a token: /signin in one history entry; refusal, 500 and unreachable service; a reload there is a 404',
    { timeout: 180000 }, () => h.withApp({}, async (app) => {
      const { issuer, address } = dev;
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

  flowTests('x11', dev);
});
