'use strict';
// The real window: start-up to the rendered sign-in page and the memory of the whole
// process tree, next to WebKitGTK's MiniBrowser loading the same page; and the
// "genkey" round trip (message posted -> "Responsed" printed).

const fs = require('node:fs');
const path = require('node:path');
const { performance } = require('node:perf_hooks');

const {
  Inspector, startProcess, collectOutput, running, killTree, run, descendants, freePort, programEnvironment,
  temporaryDirectory, removeTemporaryDirectory, waitFor, hopeless, sleep, memory,
} = require('../../tools/harness');
const { pssByClass } = require('./memory_classes.js');

// Epoch milliseconds with sub-millisecond resolution, on the same clock as a page's
// performance.timeOrigin + performance.now().
const epochNow = () => performance.timeOrigin + performance.now();

// In the page: once the sign-in form is in the document, the time it was first painted
// (epoch ms). The page's first contentful paint is the sign-in form when the form is
// already there (the first page renders nothing before it redirects); where the paint
// timing API is missing, the next animation frame after the form was seen stands in.
const RENDERED_PROBE = `(() => {
  const form = location.pathname === '/signin' && document.querySelector('input[type=submit][value="SIGN IN"]');
  if (!form) return null;
  const paint = performance.getEntriesByName('first-contentful-paint')[0];
  if (paint) return { at: performance.timeOrigin + paint.startTime, origin: performance.timeOrigin, how: 'first-contentful-paint' };
  if (window.__benchFrame === undefined) {
    window.__benchFrame = null;
    requestAnimationFrame((t) => { window.__benchFrame = performance.timeOrigin + t; });
  }
  return window.__benchFrame === null ? null : { at: window.__benchFrame, origin: performance.timeOrigin, how: 'animation-frame' };
})()`;

const RESOURCES_PROBE = `performance.getEntriesByType('resource').map((e) => ({
  url: e.name, type: e.initiatorType, encoded: e.encodedBodySize || 0 }))`;

function waitForRendered(page, child, timeout) {
  return waitFor(async () => {
    if (!running(child)) throw hopeless('the program ended before the sign-in page showed');
    return page.evaluate(RENDERED_PROBE, { timeout: 5000 });
  }, { timeout, interval: 10, what: 'the sign-in page' });
}

// Starts one contender, waits for the rendered sign-in page, lets it settle and reads
// the memory of its process tree. `keep` leaves it running (the caller stops it);
// `extra` adds environment variables.
async function startOnce({ display, file, args, settleMs = 1500, keep = false, extra = {} }) {
  const home = temporaryDirectory('zav-bench-home-');
  const inspectorPort = await freePort();
  const env = programEnvironment({ display, home, inspectorPort, extra });
  // GTK 4's renderer only as a contender asks for it: the program picks cairo when nothing
  // is set, the bare embed leaves it to GTK.
  for (const name of Object.keys(env)) if (name.startsWith('GSK_') && !(name in extra)) delete env[name];
  const started = epochNow();
  const child = startProcess(file, args, { cwd: home, env });
  const output = collectOutput(child);
  const finish = async () => {
    if (page) page.close();
    killTree(child);
    await child.exited;
    removeTemporaryDirectory(home);
  };
  let page = null;
  try {
    page = await Inspector.connect(inspectorPort, { timeout: 30000, alive: () => running(child) });
    const rendered = await waitForRendered(page, child, 30000);
    const startupMs = rendered.at - started;
    // Up to the page's own start (the process, GTK, WebKit's processes, the request for the
    // document), and from there to the paint (loading, running the page's script, layout).
    const beforePageMs = rendered.origin - started;
    const resources = await page.evaluate(RESOURCES_PROBE);
    await sleep(settleMs);
    const mem = memory([child.pid, ...descendants(child.pid)]);
    const processes = mem.each.map((p) => `${p.name} ${(p.rss / 2 ** 20).toFixed(0)}/${(p.pss / 2 ** 20).toFixed(0)} MiB`);
    // The first process is the program itself; its helpers go by their command names. Each
    // process's PSS is also split by mapping class.
    const each = mem.each.map((p, i) => ({
      ...p, classes: pssByClass(mem.pids[i]), role: i === 0 ? 'UI process' : p.name,
    }));
    const result = { startupMs, beforePageMs, how: rendered.how, rss: mem.rss, pss: mem.pss, processes, each, resources };
    if (!keep) {
      await finish();
      return result;
    }
    return { ...result, child, page, home, finish };
  } catch (error) {
    error.message += `\n--- ${path.basename(file)} stderr ---\n${output.stderr}`;
    await finish();
    throw error;
  }
}

module.exports = { startOnce, epochNow };

// The "genkey" round trip in the real program: message posted through the page ->
// "Responsed" on standard output, interleaved with OpenSSL's command line writing a key
// of the same kind (process start -> exit), which is what one would otherwise run.
async function genkeyRoundTrips({ display, program, count, log }) {
  const app = await startOnce({ display, file: program, args: [], settleMs: 0, keep: true });
  const roundTrips = [];
  const openssl = [];
  try {
    let seen = 0;
    let text = '';
    let waiter = null;
    app.child.stdout.on('data', (chunk) => {
      const at = epochNow();
      text += chunk;
      const lines = text.split('\n').slice(0, -1).filter((l) => l === 'Responsed').length;
      if (lines > seen && waiter) {
        seen = lines;
        const resolve = waiter;
        waiter = null;
        resolve(at);
      }
    });
    const keyFile = path.join(app.home, 'openssl-key.pem');
    for (let i = 0; i < count; i += 1) {
      const printed = new Promise((resolve, reject) => {
        waiter = resolve;
        setTimeout(() => reject(new Error('no "Responsed" within 30 s of posting "genkey"')), 30000).unref();
      });
      const posted = epochNow();
      await app.page.evaluate("window.webkit.messageHandlers.zav.postMessage('genkey'), true");
      roundTrips.push((await printed) - posted);

      const before = epochNow();
      await run('openssl', ['genpkey', '-algorithm', 'RSA', '-pkeyopt', 'rsa_keygen_bits:1024', '-out', keyFile],
        { timeout: 60000 });
      openssl.push(epochNow() - before);
    }
    for (const name of ['user_private.pem', 'user_public.pem']) {
      if (!fs.existsSync(path.join(app.home, '.zav', name))) throw new Error(`genkey wrote no ~/.zav/${name}`);
    }
    log(`genkey: ${count} round trips and ${count} openssl genpkey runs`);
    return { roundTrips, openssl };
  } finally {
    await app.finish();
  }
}

module.exports.genkeyRoundTrips = genkeyRoundTrips;
