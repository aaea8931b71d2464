'use strict';
// How the desktop sees the program: the application id it is known by (WM_CLASS on X11;
// wayland.test.js checks the Wayland app id), where WebKit keeps the page's data, and a
// larger screen scale.

const { it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const h = require('./lib/harness.js');

const APPLICATION_ID = 'org.dulvin.ZavAdmin';
// Where every earlier version kept the page's local storage, the sign-in token among it.
// Where WebKit keeps the page's local storage in the program's data directory: one file per
// origin with the GTK 3 APIs; per origin under storage/ with the GTK 4 one, which moves the
// GTK 3 file there on its first start.
const DATA_DIRECTORY = '.local/share/zav-admin';
const LOCAL_STORAGE_FILE = h.WEBKIT_API === '6.0'
  ? /^storage\/.*\/LocalStorage\/localstorage\.sqlite3$/
  : `localstorage/http_${h.APP_ADDRESS.host}_${h.APP_ADDRESS.port}.localstorage`;

const ROOT_SHOWN = "document.getElementById('root') !== null";

h.programSuite('the desktop', {}, () => {
  it('names its window by the application id, and keeps the token where it always was', { timeout: 180000 },
    async () => {
      const home = h.temporaryDirectory('zav-e2e-home-');
      try {
        await h.withApp({ home }, async (app) => {
          const window = await app.window();
          const wmClass = await h.run('xprop', ['-id', String(window), 'WM_CLASS'], { env: app.env });
          assert.equal(wmClass.trim(), `WM_CLASS(STRING) = "${APPLICATION_ID}", "${APPLICATION_ID}"`);
          await app.loaded(null, ROOT_SHOWN);
          await (await app.page()).evaluate("localStorage.setItem('token', 'kept-token'), true");
          assert.deepEqual(await app.close(), { code: 0, signal: null });
        });
        const kept = h.filesUnder(path.join(home, DATA_DIRECTORY));
        assert.ok(kept.some((file) => (typeof LOCAL_STORAGE_FILE === 'string' ? file === LOCAL_STORAGE_FILE
          : LOCAL_STORAGE_FILE.test(file))), `no ${LOCAL_STORAGE_FILE} in ${DATA_DIRECTORY}: ${kept.join(', ')}`);
        for (const base of ['.local/share', '.cache']) {
          assert.ok(!fs.existsSync(path.join(home, base, APPLICATION_ID)), `WebKit data under ${base}/${APPLICATION_ID}`);
        }

        // The next start finds it: the administrator is still signed in.
        await h.withApp({ home }, async (app) => {
          await app.loaded('/', "document.querySelector('textarea') !== null");
          assert.equal(await (await app.page()).evaluate("localStorage.getItem('token')"), 'kept-token');
        });
      } finally {
        h.removeTemporaryDirectory(home);
      }
    });

  // Monitor 0 is 1920x1080 device pixels, 960x540 logical ones at scale 2: the window is a
  // quarter and three quarters of those, 240x405 logical, and the page is drawn at the
  // device's resolution (two device pixels to a CSS pixel), not drawn small and enlarged.
  for (const [desktop, options] of [
    ['X11 with GDK_SCALE=2', { env: { GDK_SCALE: '2' } }],
    // Weston's headless output takes its size in logical pixels.
    ['Wayland on an output of scale 2', { wayland: { scale: 2, width: 960, height: 540 } }],
  ]) {
    it(`keeps its size rule in logical pixels and draws the page sharp on ${desktop}`, {
      timeout: 120000,
      skip: (options.wayland && h.waylandMissing()) || false,
    }, () => h.withApp(options, async (app) => {
      await app.loaded('/signin', ROOT_SHOWN);
      const page = await app.page();
      assert.deepEqual(await page.evaluate('[innerWidth, innerHeight, devicePixelRatio]'), [240, 405, 2]);
      if (!options.wayland) {
        const { width, height } = await h.windowInfo(app.env, await app.window());
        assert.deepEqual([width, height], [480, 810], 'device pixels on the X screen');
      }
    }));
  }
});
