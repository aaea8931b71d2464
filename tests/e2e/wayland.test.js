'use strict';
// The program natively on Wayland: under a headless Weston of its own (with the seat and
// close requests of weston_e2e_seat.c), GDK_BACKEND=wayland and no X display at all. The
// round of lib/flow.js on this desktop, driven through the inspector: this desktop takes no
// input from outside, so clicks and typing are the page's own, run as a user's gesture.
//
// Rows that stay X11-only, and why:
// - a real click and real typing (the mouse and keyboard rows of lib/flow.js): Weston's
//   headless backend takes no input from other programs;
// - a hidden window that a second launch maps again (second_launch.test.js): no Wayland
//   client can hide another's window, and Weston 10 offers no activation protocol
//   (xdg_activation_v1) through which a raise could be seen; second_launch.test.js checks
//   here that the launch's activation token reaches the running instance.

const { it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');

const h = require('./lib/harness.js');
const { devIssuer, flowTests } = require('./lib/flow.js');
const { EMAIL_FIELD, signInPageShown } = require('./lib/pages.js');

const APPLICATION_ID = 'org.dulvin.ZavAdmin';

function environmentOf(pid) {
  return Object.fromEntries(fs.readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').filter(Boolean)
    .map((entry) => [entry.slice(0, entry.indexOf('=')), entry.slice(entry.indexOf('=') + 1)]));
}

h.programSuite('on Wayland', { issuer: true, wayland: true }, () => {
  const dev = devIssuer();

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

  flowTests('wayland', dev);
});
