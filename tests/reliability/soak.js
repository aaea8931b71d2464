'use strict';
// The soak of scripts/reliability.sh: the real program under Xvfb, built against the dev
// issuer, goes through many sign-in/sign round trips, "genkey" messages and reloads,
// while the resident memory and the open descriptors of the program and its WebKit
// helpers are read after the first round trip and at the end.
//
//   node tests/reliability/soak.js [ROUND_TRIPS] [GENKEYS] [RELOADS]   (200, 50 and 20 by default)
//
// The program comes from ZAV_ADMIN_PROGRAM and must have been built with ZAV_ISSUER_URL
// set to a loopback http address, where this script starts the dev issuer. The page is
// driven by script through WebKit's remote inspector: the soak is about what the program
// keeps, not about X input, which the end-to-end tests cover. Prints the figures and
// exits non-zero when the summed resident memory grew by more than 5 % or a process holds
// more descriptors at the end than halfway (WebKit's network process: other than sockets).

const { createIssuer } = require('../../tools/dev-issuer/issuer.js');
const h = require('../e2e/lib/harness.js');

const RSS_GROWTH_LIMIT_PERCENT = 5;
// Long enough for the server to close the last page's idle keep-alive connections (5 s),
// so that both readings are of an idle program.
const SETTLE_MS = 7000;
const EMAIL = 'admin@zav.test';
const PASSWORD = 'soak';
const KEY = 'MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQDz+soak/key==';

const [roundTrips = 200, genkeys = 50, reloads = 20] = process.argv.slice(2).map(Number);

// Sets a field the way typing does, so that React sees the change.
const FILL = `((element, value) => {
  const prototype = element instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(prototype, 'value').set.call(element, value);
  element.dispatchEvent(new Event('input', { bubbles: true }));
  return true;
})`;
const byText = (text) => `[...document.querySelectorAll('#root *')].find((e) => e.children.length === 0 && e.textContent === ${JSON.stringify(text)})`;
const SIGN_IN_FORM = "document.querySelector('input[name=email]') && document.querySelector('input[type=submit]')";
const SIGNING_FORM = "document.querySelectorAll('textarea').length === 2";

// Resident memory, split as the kernel counts it (anonymous, file pages, shared memory),
// and descriptors of the program and every process it started. The split tells a heap
// that grows from library code that is only touched later.
const { RSS_KINDS } = h;

function footprint(pid) {
  const processes = [pid, ...h.descendants(pid)].map(h.processStatus).filter(Boolean);
  processes.sort((a, b) => a.name.localeCompare(b.name));
  const sum = (of) => processes.reduce((total, p) => total + of(p), 0);
  return {
    processes,
    rssKiB: sum((p) => p.rssKiB),
    kinds: Object.fromEntries(RSS_KINDS.map((kind) => [kind, sum((p) => p.kinds[kind])])),
  };
}

const kinds = (k) => RSS_KINDS.map((kind) => `${kind.slice(3).toLowerCase()} ${k[kind]}`).join(', ');
const describe = (f) => `${f.rssKiB} KiB RSS [${kinds(f.kinds)}] (${f.processes.map((p) => `${p.name} ${p.rssKiB} KiB [${kinds(p.kinds)}], ${p.descriptors} fds (${p.sockets} sockets)`).join('; ')})`;

async function signInAndSign(app, round) {
  const page = await app.page();
  await app.loaded('/signin', SIGN_IN_FORM);
  await page.evaluate(`${FILL}(document.querySelector('input[name=email]'), ${JSON.stringify(EMAIL)}) &&
    ${FILL}(document.querySelector('input[name=password]'), ${JSON.stringify(PASSWORD)}) &&
    (document.querySelector('input[type=submit]').click(), true)`);
  // The page reloads "/" by itself after a successful sign-in.
  await app.loaded('/', SIGNING_FORM);
  const command = `soak round ${round}`;
  await page.evaluate(`${FILL}(document.querySelectorAll('textarea')[0], ${JSON.stringify(KEY)}) &&
    ${FILL}(document.querySelectorAll('textarea')[1], ${JSON.stringify(command)}) && true`);
  await h.waitFor(() => page.evaluate(`(() => {
    const sign = [...document.querySelectorAll('#root button')].find((e) => e.textContent === 'SIGN');
    if (!sign || sign.disabled) return false;
    sign.click();
    return true;
  })()`), { what: 'SIGN to be enabled' });
  await h.waitFor(() => page.evaluate(`Boolean(${byText('COPY')})`), { what: `the signed text of round ${round}` });
  await page.evaluate(`(${byText('SIGN OUT')}).click(), true`);
  await app.loaded('/signin', SIGN_IN_FORM);
}

async function genkey(app, count) {
  const page = await app.page();
  await page.evaluate("window.webkit.messageHandlers.zav.postMessage('genkey'), true");
  await h.waitFor(() => app.stdoutLines.filter((l) => l === 'Responsed').length === count,
    { what: `"Responsed" number ${count}` });
}

// The document afresh, as the page itself loads it: only "/" is the document (a reload
// of "/signin" would get the server's not-found answer).
async function reload(app) {
  const page = await app.page();
  await page.evaluate("window.__soakOldPage = true; setTimeout(() => location.replace('/'), 0), true");
  await app.loaded('/signin', `!window.__soakOldPage && ${SIGN_IN_FORM}`);
}

async function main() {
  const address = h.issuerAddress();
  if (address.skip) throw new Error(address.skip);
  const issuer = createIssuer({ email: EMAIL, password: PASSWORD });
  await issuer.listen(address.port, address.host);
  const app = await h.startApp();
  try {
    await signInAndSign(app, 1);
    await new Promise((resolve) => { setTimeout(resolve, SETTLE_MS); });
    const first = footprint(app.child.pid);
    console.log(`soak: after the first round trip: ${describe(first)}`);

    // The three kinds of work interleaved, so that none of them runs only on a fresh page.
    let made = 0;
    let reloaded = 0;
    let halfway = first;
    for (let round = 2; round <= roundTrips; round += 1) {
      await signInAndSign(app, round);
      const share = (total) => Math.floor((total * round) / roundTrips);
      while (made < share(genkeys)) await genkey(app, (made += 1));
      while (reloaded < share(reloads)) {
        await reload(app);
        reloaded += 1;
      }
      if (round % 50 === 0) console.log(`soak: ${round} round trips, ${made} genkey, ${reloaded} reloads`);
      if (round === Math.ceil(roundTrips / 2)) {
        await new Promise((resolve) => { setTimeout(resolve, SETTLE_MS); });
        halfway = footprint(app.child.pid);
        console.log(`soak: halfway (${round} round trips): ${describe(halfway)}`);
      }
    }
    while (made < genkeys) await genkey(app, (made += 1));
    while (reloaded < reloads) {
      await reload(app);
      reloaded += 1;
    }
    await new Promise((resolve) => { setTimeout(resolve, SETTLE_MS); });
    const last = footprint(app.child.pid);
    console.log(`soak: at the end (${roundTrips} round trips, ${made} genkey, ${reloaded} reloads): ${describe(last)}`);

    const growth = ((last.rssKiB - first.rssKiB) * 100) / first.rssKiB;
    console.log(`soak: summed resident memory ${first.rssKiB} KiB -> ${last.rssKiB} KiB (${growth >= 0 ? '+' : ''}${growth.toFixed(1)} %)`);
    console.log(`soak: by kind, KiB after the first round trip -> halfway -> at the end: ${RSS_KINDS.map((kind) => `${kind} ${first.kinds[kind]} -> ${halfway.kinds[kind]} -> ${last.kinds[kind]}`).join('; ')}`);
    const failures = [];
    if (growth > RSS_GROWTH_LIMIT_PERCENT) failures.push(`resident memory grew by more than ${RSS_GROWTH_LIMIT_PERCENT} %`);
    // WebKit opens a few files once, lazily (its memory monitor's /proc readers), so the
    // second half of the run is what must leave the counts flat. WebKit's network process
    // keeps a pool of connections to the issuer and the page's server that opens and closes
    // on their keep-alive times, not the soak's: its sockets are shown, not judged.
    const POOLED_SOCKETS = new Set(['WebKitNetworkPr']);
    const counted = (f, name) => {
      const p = f.processes.find((each) => each.name === name) || { descriptors: 0, sockets: 0 };
      return POOLED_SOCKETS.has(name) ? p.descriptors - p.sockets : p.descriptors;
    };
    for (const { name } of first.processes) {
      const [atFirst, atHalf, atEnd] = [first, halfway, last].map((f) => counted(f, name));
      const what = POOLED_SOCKETS.has(name) ? 'descriptors other than sockets' : 'descriptors';
      console.log(`soak: ${name}: ${atFirst} ${what} after the first round trip, ${atHalf} halfway, ${atEnd} at the end`);
      if (atEnd > atHalf) failures.push(`${name} holds more ${what} at the end than halfway`);
    }
    for (const failure of failures) console.error(`FAIL: ${failure}`);
    return failures.length === 0 ? 0 : 1;
  } finally {
    await app.stop();
    await issuer.close();
  }
}

main().then((status) => process.exit(status), (error) => {
  console.error(`soak: ${error.stack || error.message}`);
  process.exit(1);
});
