'use strict';
// The page-message bridge in the program's real web view: "genkey" posted by page script
// to the "zav" handler, what reaches standard output, the key files and local storage,
// and the messages that must have no effect at all.

const { it } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

const h = require('./lib/harness.js');

const BODY = /^[A-Za-z0-9+/]{214}[A-Za-z0-9+/=]{2}$/;

// Posts `valueSource` (a JavaScript expression) to the "zav" handler; resolves to
// "posted", or to the exception the page got.
function post(page, valueSource) {
  return page.evaluate(`(() => {
    try { window.webkit.messageHandlers.zav.postMessage(${valueSource}); return 'posted'; }
    catch (error) { return 'threw: ' + error; }
  })()`);
}

async function postGenkey(app) {
  assert.equal(await post(await app.page(), '"genkey"'), 'posted');
}

// Waits for standard output to hold `count` complete lines and returns them.
function stdoutLines(app, count) {
  return h.waitFor(() => {
    if (!app.running) throw h.hopeless('the program ended');
    return app.stdoutLines.length >= count && app.stdoutLines;
  }, { what: `${count} lines on standard output` });
}

function keyFiles(home) {
  const dir = path.join(home, '.zav');
  const file = (name) => {
    const full = path.join(dir, name);
    return { text: fs.readFileSync(full, 'latin1'), mode: fs.statSync(full).mode & 0o777 };
  };
  return { dir, dirMode: fs.statSync(dir).mode & 0o777,
           private: file('user_private.pem'), public: file('user_public.pem') };
}

// The base64 body of a PEM text: its lines without the "-----" ones, joined.
function pemBody(pem) {
  return pem.split('\n').map((line) => line.replace(/\r$/, '')).filter((line) => line && !line.startsWith('-')).join('');
}

// Checks that the two files hold one RSA-1024 pair whose public body is `body`.
function assertPair(files, body) {
  assert.equal(pemBody(files.public.text), body);
  assert.match(files.public.text, /^-----BEGIN PUBLIC KEY-----\r\n/);
  assert.match(files.private.text, /^-----BEGIN PRIVATE KEY-----\r\n[\s\S]*\r\n-----END PRIVATE KEY-----\r\n$/);
  const publicKey = crypto.createPublicKey(files.public.text);
  const privateKey = crypto.createPrivateKey(files.private.text);
  assert.equal(publicKey.asymmetricKeyType, 'rsa');
  assert.equal(publicKey.asymmetricKeyDetails.modulusLength, 1024);
  assert.equal(publicKey.asymmetricKeyDetails.publicExponent, 65537n);
  const derived = crypto.createPublicKey(privateKey).export({ type: 'spki', format: 'der' });
  assert.ok(derived.equals(publicKey.export({ type: 'spki', format: 'der' })), 'the public key belongs to the private key');
  assert.equal(files.private.mode, 0o600);
  assert.equal(files.dirMode, 0o700);
}

h.programSuite('page message bridge', {}, () => {
  it('"genkey" prints the body then "Responsed", writes the pair and stores the body as "pubkey"; a second replaces it',
    { timeout: 120000 }, () => h.withApp({}, async (app) => {
      await app.loaded(null);
      const page = await app.page();

      await postGenkey(app);
      const first = await stdoutLines(app, 2);
      assert.equal(first.length, 2, app.stdout);
      assert.match(first[0], BODY);
      assert.equal(first[1], 'Responsed');
      assert.equal(await page.evaluate("localStorage.getItem('pubkey')"), first[0]);
      assertPair(keyFiles(app.home), first[0]);

      await postGenkey(app);
      const both = await stdoutLines(app, 4);
      assert.equal(both.length, 4, app.stdout);
      assert.match(both[2], BODY);
      assert.equal(both[3], 'Responsed');
      assert.notEqual(both[2], both[0], 'a new pair each time');
      assert.equal(await page.evaluate("localStorage.getItem('pubkey')"), both[2]);
      assertPair(keyFiles(app.home), both[2]);
      assert.deepEqual(fs.readdirSync(path.join(app.home, '.zav')).sort(), ['user_private.pem', 'user_public.pem'],
        'no temporary files are left behind');
    }));

  it('ignores every message but the exact text "genkey"; ["genkey"] converts to it', { timeout: 120000 },
    () => h.withApp({}, async (app) => {
      await app.loaded(null);
      const page = await app.page();
      const ignored = ['"GENKEY"', '" genkey"', '"genkey "', '"genkey\\n"', '"genke"', '"genkeys"', '1', 'null', '""',
                       'undefined', '["genkey", ""]',
                       // no callable toString or valueOf: the string conversion throws
                       '({ toString: 0, valueOf: 0 })'];
      for (const value of ignored) assert.equal(await post(page, value), 'posted', value);
      assert.equal(await post(page, '["genkey"]'), 'posted');
      await stdoutLines(app, 2);
      // Messages are handled in order, so the array's lines come last; but two lines
      // alone could also come from a wrongly handled earlier message. Close the program,
      // so that all its output is in, and count again.
      assert.deepEqual(await app.close(), { code: 0, signal: null });
      const lines = app.stdoutLines;
      assert.equal(lines.length, 2, `only the last message may act:\n${app.stdout}`);
      assert.match(lines[0], BODY);
      assert.equal(lines[1], 'Responsed');
      assertPair(keyFiles(app.home), lines[0]);
    }));

  it('refuses to navigate to pages of other origins, so their "genkey" never reaches the bridge', { timeout: 180000 },
    async () => {
      // Two foreign pages that post "genkey" once loaded: another loopback host, and the
      // program's host on another port.
      const sites = [await h.startForeignSite('127.0.0.1'), await h.startForeignSite(h.APP_ADDRESS.host)];
      try {
        await h.withApp({}, async (app) => {
          await app.loaded(null);
          const page = await app.page();
          for (const site of sites) {
            await page.evaluate(`window.stayMarker = ${JSON.stringify(site.origin)};
              setTimeout(() => { location.href = ${JSON.stringify(`${site.origin}/`)}; }, 0); true`);
            await new Promise((resolve) => setTimeout(resolve, h.REFUSAL_SETTLE_MS));
            assert.deepEqual(site.requests, [], `the view asked ${site.origin} for a page`);
            assert.deepEqual(await page.evaluate('[location.origin, window.stayMarker]'), [h.APP_ORIGIN, site.origin],
              `the view left its page for ${site.origin}`);
          }
          assert.equal(app.stdout, '', 'no foreign "genkey" reached the bridge');
          await postGenkey(app);
          const lines = await stdoutLines(app, 2);
          assert.equal(lines.length, 2, `only the message from the program's own page may act:\n${app.stdout}`);
          assert.equal(lines[1], 'Responsed');
          assertPair(keyFiles(app.home), lines[0]);
        });
      } finally {
        await Promise.all(sites.map((site) => site.close()));
      }
    });

  it('prints "Responsed" also when the page has gone before the storing script ran', { timeout: 120000 },
    () => h.withApp({}, async (app) => {
      await app.loaded(null);
      const page = await app.page();
      // The message leaves while the page is being replaced by a new load: its script can
      // only reach the next page, or none.
      await page.evaluate(`addEventListener('pagehide', () => window.webkit.messageHandlers.zav.postMessage('genkey'));
        window.stayMarker = 'old'; setTimeout(() => location.reload(), 0); true`);
      const lines = await stdoutLines(app, 2);
      assert.match(lines[0], BODY);
      assert.equal(lines[1], 'Responsed');
      assertPair(keyFiles(app.home), lines[0]);
      await app.loaded(null, 'window.stayMarker === undefined');
      assert.ok(app.running);
    }));

  it('prints "Responsed" also when the storing script fails because local storage is full', { timeout: 120000 },
    () => h.withApp({}, async (app) => {
      await app.loaded(null);
      const page = await app.page();
      // Fill the origin's storage to the last character, so that no "pubkey" entry fits.
      const filled = await page.evaluate(`(() => {
        let count = 0;
        for (let size = 1 << 20; size >= 1; size >>= 1) {
          for (;;) {
            try { localStorage.setItem('fill' + count, 'x'.repeat(size)); count += 1; } catch { break; }
          }
        }
        try { localStorage.setItem('probe', 'x'.repeat(8)); return 'not full'; } catch { return 'full'; }
      })()`, { timeout: 60000 });
      assert.equal(filled, 'full');
      await postGenkey(app);
      const lines = await stdoutLines(app, 2);
      assert.match(lines[0], BODY);
      assert.equal(lines[1], 'Responsed');
      assertPair(keyFiles(app.home), lines[0]);
      assert.equal(await page.evaluate("localStorage.getItem('pubkey')"), null, 'the entry did not fit');
      assert.ok(app.running);
    }));

  it('with standard output and error closed, "genkey" writes the pair and stores "pubkey"; the program runs on',
    { timeout: 120000 }, () => h.withApp({ outputsClosed: true }, async (app) => {
      await app.loaded(null);
      for (const descriptor of [1, 2]) {
        assert.equal(fs.readlinkSync(`/proc/${app.child.pid}/fd/${descriptor}`), '/dev/null', `descriptor ${descriptor}`);
      }
      const page = await app.page();
      await postGenkey(app);
      const stored = await h.waitFor(() => page.evaluate("localStorage.getItem('pubkey')"),
        { what: '"pubkey" to be stored' });
      assert.match(stored, BODY);
      assertPair(keyFiles(app.home), stored);
      assert.ok(app.running, 'the program ended');
      assert.deepEqual(await app.close(), { code: 0, signal: null });
    }));
});
