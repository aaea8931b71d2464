'use strict';
// Floods of connections to the program's server.
//
// The user's own tools (this test runs as the program's user) flood it with connections
// that ask for the vendor chunk and never read the answer. The program keeps descriptors
// for itself: "genkey" still writes its pair; and once the flood has gone, the page loads
// again. The program starts with a low soft limit on open files, which it raises to the
// hard one.
//
// Another local user (uid 65534, as root only) floods it the same way, from sockets bound
// to the loopback interface (SO_BINDTODEVICE, which needs no privilege since Linux 5.7),
// and opens each connection again as soon as it ends: every one is closed unanswered, and
// the page loads and every file of it is served while the flood goes on.
//
// That flood connects from a loopback address of its own. When connect() picks a port,
// the kernel does not count a socket that is bound to a device against a new one that is
// not: a connection of the user's (from 127.0.0.1, as every unbound one to the program's
// address) could get the very addresses and ports of a flood connection whose handshake
// is under way, and the kernel then answers the user's SYN with a reset
// (ECONNREFUSED, TcpExtEmbryonicRsts) before the program ever sees the connection. From
// an address of its own, no flood connection can share them with one of the user's.

const { it } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');

const h = require('./lib/harness.js');

const { APP_ADDRESS, APP_ORIGIN } = h;
const OPEN_FILE_LIMIT = { soft: 512, hard: 1024 };
const FLOOD = 1200; // more than the hard limit: without a cap the program runs out
const CONNECTION_CAP = 256; // below half the hard limit: the cap of its own applies
const OTHER_USER = 65534; // "nobody"
const OTHER_USERS_FLOOD = 320; // more than the cap: were they served, they would hold every slot
const OTHER_USERS_ADDRESS = '127.0.0.2'; // where the other user's flood connects from
// tests/e2e/foreign_flood.c, which gives up root for OTHER_USER itself
const FOREIGN_FLOOD_PROGRAM = process.env.ZAV_E2E_FOREIGN_FLOOD;

function otherUsersFloodMissing() {
  if (process.getuid() !== 0) return 'flooding as another user needs root';
  if (!FOREIGN_FLOOD_PROGRAM || !fs.existsSync(FOREIGN_FLOOD_PROGRAM)) {
    return `the flood helper is not built (${FOREIGN_FLOOD_PROGRAM})`;
  }
  return false;
}

// The server's side of the connections on the program's address: those it has not taken
// from the listening socket's queue yet, and those it holds open.
function serverConnections() {
  const ss = (state) => execFileSync('ss', ['-Htn', 'state', state, 'sport', '=', `:${APP_ADDRESS.port}`],
    { encoding: 'utf8' }).split('\n').filter((line) => line.includes(`${APP_ADDRESS.host}:${APP_ADDRESS.port}`));
  const queued = ss('listening').map((line) => Number(line.trim().split(/\s+/)[0])).reduce((a, b) => a + b, 0);
  return { queued, held: ss('established').length };
}

// The soft and hard limits on open files of a running process.
function openFileLimits(pid) {
  const line = /^Max open files\s+(\d+)\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/limits`, 'utf8'));
  return { soft: Number(line[1]), hard: Number(line[2]) };
}

// Opens `count` connections that each ask for `target` four times over and then read
// nothing; resolves once every one has connected or failed.
async function flood(count, target) {
  const request = `GET ${target} HTTP/1.1\r\nHost: ${APP_ADDRESS.host}:${APP_ADDRESS.port}\r\n\r\n`.repeat(4);
  const sockets = [];
  const settled = [];
  for (let i = 0; i < count; i += 1) {
    const socket = net.connect(APP_ADDRESS);
    socket.pause(); // never read
    socket.on('error', () => {});
    sockets.push(socket);
    settled.push(new Promise((resolve) => {
      socket.once('connect', () => socket.write(request, () => resolve()));
      socket.once('error', () => resolve());
      socket.once('close', () => resolve());
    }));
  }
  await Promise.all(settled);
  return sockets;
}

// The page's files: "/" and every script and stylesheet that index.html names.
async function pageFiles() {
  const indexHtml = (await h.request(`${APP_ORIGIN}/`)).body;
  const vendor = /src="(\/static\/js\/vendor\.[^"]+\.js)"/.exec(indexHtml)[1];
  const files = ['/', ...[...indexHtml.matchAll(/(?:src|href)="(\/static\/[^"]+)"/g)].map((match) => match[1])];
  return { vendor, files };
}

// Reloads the page at "/" and waits until the new document has rendered; the mark tells
// the old document from the new one.
async function reloadPage(app, page) {
  await page.evaluate("window.beforeTheLoad = true; setTimeout(() => location.replace('/'), 0); true");
  await app.loaded(null, "!window.beforeTheLoad && document.getElementById('root') !== null && " +
                         "document.getElementById('root').childElementCount > 0");
}

h.programSuite('a flood of connections that never read', {}, () => {
  it(`with ${FLOOD} of them open, "genkey" still writes its pair; the page loads again once they are gone`,
    { timeout: 180000 }, () => h.withApp({ openFileLimit: OPEN_FILE_LIMIT }, async (app) => {
      await app.loaded(null, "document.getElementById('root') !== null");
      assert.deepEqual(openFileLimits(app.child.pid), { soft: OPEN_FILE_LIMIT.hard, hard: OPEN_FILE_LIMIT.hard },
        'the soft limit was not raised to the hard one');
      const page = await app.page();
      const { vendor, files } = await pageFiles();

      const sockets = await flood(FLOOD, vendor);
      try {
        const held = sockets.filter((socket) => !socket.destroyed && socket.readyState === 'open').length;
        assert.ok(held > 0, 'no connection of the flood was accepted');
        // Once the server has taken every connection from its queue, it holds no more than
        // its cap (the web view's own connections included); the rest it has closed.
        const server = await h.waitFor(() => {
          const connections = serverConnections();
          return connections.queued === 0 && connections;
        }, { what: 'the server to accept every queued connection' });
        assert.ok(server.held > 0 && server.held <= CONNECTION_CAP,
          `the server holds ${server.held} connections, its cap is ${CONNECTION_CAP}`);

        assert.equal(await page.evaluate(`(() => {
          window.webkit.messageHandlers.zav.postMessage('genkey'); return 'posted'; })()`), 'posted');
        const lines = await h.waitFor(() => {
          if (!app.running) throw h.hopeless('the program ended');
          return app.stdoutLines.length >= 2 && app.stdoutLines;
        }, { what: '"genkey" to print its two lines' });
        assert.equal(lines[1], 'Responsed');
        const dir = path.join(app.home, '.zav');
        const privateKey = crypto.createPrivateKey(fs.readFileSync(path.join(dir, 'user_private.pem')));
        const publicKey = crypto.createPublicKey(fs.readFileSync(path.join(dir, 'user_public.pem')));
        assert.ok(crypto.createPublicKey(privateKey).export({ type: 'spki', format: 'der' })
          .equals(publicKey.export({ type: 'spki', format: 'der' })), 'the key files hold two different pairs');
        assert.equal(lines[0], publicKey.export({ type: 'spki', format: 'der' }).toString('base64'));
      } finally {
        for (const socket of sockets) socket.destroy();
      }

      // The flood has gone: once the server has seen its connections close, every file of
      // the page is served at once again, and the page loads. It loads "/": whether the
      // page got to redirect itself to /signin before the flood is a race, and /signin is
      // not a file of the server (a reload there answers 404 by design).
      await h.waitFor(() => Promise.all(files.map((file) => h.request(`${APP_ORIGIN}${file}`, { timeout: 5000 })))
        .then((answers) => answers.every((res) => res.status === 200), () => false),
      { timeout: h.LIMITS.start, what: 'the server to answer every file of the page again' });
      await reloadPage(app, page);
      assert.ok(app.running);
      assert.deepEqual(await app.close(), { code: 0, signal: null });
    }));

  it(`another user's ${OTHER_USERS_FLOOD} connections, bound to lo and opened again as they end, are closed ` +
     'unanswered, and the page loads throughout', { timeout: 180000, skip: otherUsersFloodMissing() },
  () => h.withApp({}, async (app) => {
    await app.loaded(null, "document.getElementById('root') !== null");
    const page = await app.page();
    const { vendor, files } = await pageFiles();

    const flood = h.startProcess(FOREIGN_FLOOD_PROGRAM, [String(OTHER_USER), APP_ADDRESS.host,
      String(APP_ADDRESS.port), String(OTHER_USERS_FLOOD), vendor, 'lo', OTHER_USERS_ADDRESS]);
    let summary;
    try {
      await h.waitForOutput(flood, /^connected \d+$/m, 60000, "the other user's flood to connect");
      // Long enough for served connections that never read to take every slot: each would
      // hold its slot for the 30 s the server gives a client to take its answer.
      await new Promise((resolve) => { setTimeout(resolve, 2000); });
      assert.ok(h.running(flood), 'the flood ended early');

      // Each file of the page is served to the user at once, on the first try.
      for (const file of files) {
        const answer = await h.request(`${APP_ORIGIN}${file}`, { timeout: 10000 }).catch((error) => {
          throw new Error(`${file} was not served while another user floods the server: ${error.message}`);
        });
        assert.equal(answer.status, 200, `${file} while another user floods the server`);
      }
      await reloadPage(app, page);
      assert.ok(h.running(flood), 'the flood ended early');
    } finally {
      // Its last line says how the server treated its connections (nothing when it ended early).
      const said = h.waitForOutput(flood, /^ended (\d+) answered (\d+)$/m, 10000, "the flood's summary");
      h.stop(flood);
      summary = await said.catch(() => null);
    }
    assert.ok(summary, 'the flood gave no summary');
    const [, ended, answered] = summary.map(Number);
    assert.equal(answered, 0, `the server answered ${answered} of the other user's connections`);
    assert.ok(ended > OTHER_USERS_FLOOD, `the server ended only ${ended} of the other user's connections`);
    assert.ok(app.running);
    assert.deepEqual(await app.close(), { code: 0, signal: null });
  }));
});
