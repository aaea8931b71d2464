'use strict';
// A user who moves from a GTK 3 build of the program (WebKitGTK 4.1 or 4.0) to a GTK 4
// one (WebKitGTK 6.0) stays signed in: WebKitGTK 6.0 moves the page's local storage to
// its own layout on its first start, the token and "pubkey" with it. The move is one way:
// a GTK 3 build started afterwards finds no storage and shows the sign-in page, as the
// README says. CTest runs it in a tree of one of the two APIs that links the other's
// (ZAV_GTK3_PROGRAM, ZAV_GTK4_PROGRAM).

const { it } = require('node:test');
const assert = require('node:assert/strict');

const h = require('./lib/harness.js');
const { signInPageShown } = require('./lib/pages.js');

const GTK3_PROGRAM = process.env.ZAV_GTK3_PROGRAM;
const GTK4_PROGRAM = process.env.ZAV_GTK4_PROGRAM;
const SIGNING_PAGE_SHOWN = "document.querySelector('textarea') !== null";
const STORED = { token: 'kept-token', pubkey: 'kept-public-key-body' };
const READ_STORED = "JSON.stringify({ token: localStorage.getItem('token'), pubkey: localStorage.getItem('pubkey') })";

h.programSuite('local storage from a GTK 3 build to a GTK 4 one', {}, () => {
  it('keeps the token and "pubkey" when a GTK 4 build follows a GTK 3 one, and signs out a GTK 3 build started after it', {
    timeout: 240000,
    skip: !(GTK3_PROGRAM && GTK4_PROGRAM) && 'needs a GTK 3 and a GTK 4 build (ZAV_GTK3_PROGRAM, ZAV_GTK4_PROGRAM)',
  }, async () => {
    const home = h.temporaryDirectory('zav-e2e-home-');
    try {
      await h.withApp({ home, program: GTK3_PROGRAM }, async (app) => {
        await app.loaded(null, "document.getElementById('root') !== null");
        await (await app.page()).evaluate(
          `localStorage.setItem('token', '${STORED.token}'), localStorage.setItem('pubkey', '${STORED.pubkey}'), true`);
        assert.deepEqual(await app.close(), { code: 0, signal: null });
      });

      await h.withApp({ home, program: GTK4_PROGRAM }, async (app) => {
        await app.loaded('/', SIGNING_PAGE_SHOWN);
        assert.deepEqual(JSON.parse(await (await app.page()).evaluate(READ_STORED)), STORED);
        assert.deepEqual(await app.close(), { code: 0, signal: null });
      });

      await h.withApp({ home, program: GTK3_PROGRAM }, async (app) => {
        await signInPageShown(app);
        assert.deepEqual(JSON.parse(await (await app.page()).evaluate(READ_STORED)), { token: null, pubkey: null });
        assert.deepEqual(await app.close(), { code: 0, signal: null });
      });
    } finally {
      h.removeTemporaryDirectory(home);
    }
  });
});
