'use strict';
// A web process that dies (here: SIGKILL) takes the page with it; the program loads its
// own page again, at most three times in any minute, and after that on F5 or Ctrl+R.
// The program itself keeps running throughout.

const { it } = require('node:test');
const assert = require('node:assert/strict');

const h = require('./lib/harness.js');

const RECOVERY_LIMIT_MS = 15000; // a killed page is back within this
const CAP_WINDOW_MS = 60000; // three automatic reloads in any such window
const SIGN_IN_SHOWN = "document.querySelector('input[name=email]') !== null";

// WebKit's web processes among the program's descendants ("WebKitWebProcess", as the
// kernel shortens it).
function webProcesses(app) {
  return h.descendants(app.child.pid).filter((pid) => h.commandName(pid) === 'WebKitWebProces');
}

const endLines = (app) => app.stderr.split('\n').filter((line) => /^zav-admin: the web process crashed; /.test(line));

// Kills the page's web process and waits for the program's line about it; returns it.
async function killWebProcess(app, count) {
  const pids = await h.waitFor(() => { const found = webProcesses(app); return found.length > 0 && found; },
    { what: 'a web process to kill' });
  for (const pid of pids) process.kill(pid, 'SIGKILL');
  await h.waitFor(() => endLines(app).length >= count, { what: `line ${count} about the ended web process` });
  assert.ok(app.running, `the program ended with its web process:\n${app.describe()}`);
  return endLines(app)[count - 1];
}

async function signInPageBack(app) {
  app.dropInspector();
  await app.loaded('/signin', SIGN_IN_SHOWN, RECOVERY_LIMIT_MS);
}

async function pressInWindow(app, key) {
  const window = await app.window();
  await h.click(app.env, window, 40, 40); // the keyboard focus
  await h.run('xdotool', ['key', key], { env: app.env });
}

h.programSuite('web process recovery', {}, () => {
  it('reloads the sign-in page after the web process is killed, three times a minute, then on F5 and Ctrl+R',
    { timeout: 300000 }, () => h.withApp({}, async (app) => {
      await signInPageBack(app);
      const firstKill = Date.now();
      for (let kill = 1; kill <= 3; kill += 1) {
        assert.equal(await killWebProcess(app, kill), 'zav-admin: the web process crashed; loading the page again');
        await signInPageBack(app);
      }

      // The fourth and fifth within the minute: no automatic reload, but the keys reload.
      for (const [kill, key] of [[4, 'F5'], [5, 'ctrl+r']]) {
        const line = await killWebProcess(app, kill);
        if (Date.now() - firstKill < CAP_WINDOW_MS - 10000) {
          assert.equal(line, 'zav-admin: the web process crashed; press F5 or Ctrl+R to load the page again');
          await new Promise((resolve) => setTimeout(resolve, h.REFUSAL_SETTLE_MS));
          assert.deepEqual(webProcesses(app), [], 'no page was loaded again past the limit');
          await pressInWindow(app, key);
        } else {
          // A slow machine took more than the minute: the budget has room again.
          process.stderr.write(`recovery: kill ${kill} came after the first minute; checking the reload only\n`);
        }
        await signInPageBack(app);
      }

      assert.ok(app.running);
      assert.deepEqual(await app.close(), { code: 0, signal: null });
      assert.equal(endLines(app).length, 5, `one line per kill, none for the close:\n${app.stderr}`);
    }));
});
