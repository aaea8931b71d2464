'use strict';
// The web view shows only the program's own pages. Navigations, frames, new windows and
// form posts aimed anywhere else are refused, and the view's default content security
// policy keeps foreign scripts and network calls out of the page. Everything foreign
// here would post "genkey" if it ever ran: nothing may reach the bridge. The page's web
// process runs in WebKit's sandbox, or the program ends; a build for users opens no
// remote inspector.

const { it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const h = require('./lib/harness.js');
const { noticesMissing, startNoticeBus, assertStartupNotice } = require('./lib/notices.js');
const { signInPageShown } = require('./lib/pages.js');

const { APP_ORIGIN } = h;
// What bubblewrap says where AppArmor keeps it from making a user namespace.
const UBUNTU_BWRAP_REFUSAL = 'bwrap: setting up uid map: Permission denied';
// What GTK and GLib log themselves, e.g. GTK 4's warning about a session bus without an
// accessibility bus: "(org.dulvin.ZavAdmin:123): Gtk-WARNING **: ...".
const GTK_OWN_LINE = /^\([^)]*:\d+\): [\w-]+-(WARNING|CRITICAL|MESSAGE) \*\*/;
const FOREIGN_SCRIPT = "window.webkit.messageHandlers.zav.postMessage('genkey')";
// The program as a build for users makes it: without ZAV_REMOTE_INSPECTOR.
const PROGRAM_WITHOUT_INSPECTOR = process.env.ZAV_ADMIN_PROGRAM_WITHOUT_INSPECTOR ||
  path.resolve(__dirname, '../../build-test/tests/e2e/zav-admin-without-inspector');

// bubblewrap's arguments that run a command in a mount namespace of its own, where the
// machine's file system is as it is but for `files` ({path: file}), bound in read-only at
// their paths, a new file at / too: each entry of / is bound in on its own (a symbolic
// link made anew). As another user than root, bubblewrap makes the namespace in a user
// namespace of its own, so no privilege is needed.
function withFilesInPlace(files) {
  const args = [];
  for (const name of fs.readdirSync('/')) {
    const entry = path.join('/', name);
    const stat = fs.lstatSync(entry);
    if (stat.isSymbolicLink()) args.push('--symlink', fs.readlinkSync(entry), entry);
    else args.push(stat.isDirectory() ? '--dev-bind' : '--ro-bind', entry, entry);
  }
  for (const [at, file] of Object.entries(files)) args.push('--ro-bind', file, at);
  return [...args, '--'];
}

// Runs the program inside withFilesInPlace(files) under an Xvfb of its own with a fresh
// HOME and `env` until it ends; its exit, its output and the windows left on the display.
async function runWithFilesInPlace(files, env = {}) {
  const xvfb = await h.startXvfb();
  const home = h.temporaryDirectory('zav-e2e-home-');
  const child = h.startProcess('bwrap', [...withFilesInPlace(files), h.config.program], {
    cwd: home, env: h.programEnvironment({ display: xvfb.display, home, extra: env }),
  });
  try {
    const output = h.collectOutput(child);
    const exit = await h.withTimeout(child.exited, 30000, 'the program to end').catch((error) => {
      throw new Error(`${error.message}\nstderr:\n${output.stderr}`);
    });
    return { exit, ...output, windows: await h.findWindows(xvfb.env) };
  } finally {
    h.killTree(child);
    await xvfb.stop();
    h.removeTemporaryDirectory(home);
  }
}

// The TCP addresses on which `pid` and the processes it started listen.
function listeningAddresses(pid) {
  const sockets = new Set();
  for (const owner of [pid, ...h.descendants(pid)]) {
    let descriptors = [];
    try {
      descriptors = fs.readdirSync(`/proc/${owner}/fd`);
    } catch {
      continue; // gone meanwhile
    }
    for (const fd of descriptors) {
      let target = '';
      try {
        target = fs.readlinkSync(`/proc/${owner}/fd/${fd}`);
      } catch {
        continue;
      }
      const socket = /^socket:\[(\d+)\]$/.exec(target);
      if (socket) sockets.add(socket[1]);
    }
  }
  // /proc/net/tcp* print each address as 32-bit words in the machine's (little-endian) order.
  const decode = (hex) => {
    const [address, port] = hex.split(':');
    const bytes = Buffer.from(address, 'hex');
    for (let i = 0; i < bytes.length; i += 4) bytes.subarray(i, i + 4).reverse();
    const host = bytes.length === 4 ? [...bytes].join('.') : bytes.toString('hex').match(/.{4}/g).join(':');
    return `${host}:${parseInt(port, 16)}`;
  };
  const LISTEN = '0A';
  const found = [];
  for (const table of [`/proc/${pid}/net/tcp`, `/proc/${pid}/net/tcp6`].filter((file) => fs.existsSync(file))) {
    for (const line of fs.readFileSync(table, 'utf8').split('\n').slice(1)) {
      const fields = line.trim().split(/\s+/);
      if (fields.length > 9 && fields[3] === LISTEN && sockets.has(fields[9])) found.push(decode(fields[1]));
    }
  }
  return found.sort();
}

// Runs `source` (statements) in the page on a fresh turn, so that the evaluation returns
// before whatever it starts.
function runSoon(page, source) {
  return page.evaluate(`setTimeout(() => { ${source} }, 0); true`);
}

// Does `action` (page statements) and checks that the page is still the same document of
// our origin afterwards, that `site` got no request for `pathname`, and that the window
// is still the only one.
async function assertRefused(app, site, pathname, action) {
  const page = await app.page();
  const marker = `${pathname}-${Date.now()}`;
  await page.evaluate(`window.stayMarker = ${JSON.stringify(marker)}; true`);
  await runSoon(page, action);
  await new Promise((resolve) => setTimeout(resolve, h.REFUSAL_SETTLE_MS));
  assert.deepEqual(site.requests.filter((url) => url.startsWith(pathname)), [], `${pathname} reached the foreign site`);
  assert.deepEqual(await page.evaluate(`[location.origin, window.stayMarker, Boolean(window.foreignRan)]`),
    [APP_ORIGIN, marker, false], `the view left its page for ${pathname}`);
  assert.equal((await h.findWindows(app.env)).length, 1, `${pathname} opened a window`);
}

h.programSuite('the web view keeps to its own page', {}, () => {
  const sites = [];
  before(async () => {
    sites.push(await h.startForeignSite('127.0.0.1'));
    sites.push(await h.startForeignSite(h.APP_ADDRESS.host)); // our host, another port
  });
  after(() => Promise.all(sites.map((site) => site.close())));

  it('refuses navigations, frames, new windows and form posts elsewhere; foreign content never posts "genkey"',
    { timeout: 240000 }, () => h.withApp({}, async (app) => {
      await app.loaded(null);
      const [foreign, sameHost] = sites;
      const foreignFile = path.join(app.home, 'foreign.html');
      fs.writeFileSync(foreignFile, `<script>${FOREIGN_SCRIPT}</script>`);
      const url = (site, pathname) => JSON.stringify(`${site.origin}${pathname}`);

      const cases = [
        [foreign, '/navigate', `location.href = ${url(foreign, '/navigate')};`],
        [sameHost, '/navigate', `location.href = ${url(sameHost, '/navigate')};`],
        [foreign, '/replace', `location.replace(${url(foreign, '/replace')});`],
        [foreign, '/file', `location.href = ${JSON.stringify(`file://${foreignFile}`)};`],
        [foreign, '/data', `location.href = ${JSON.stringify(`data:text/html,<script>${FOREIGN_SCRIPT}</script>`)};`],
        [foreign, '/frame', `const f = document.createElement('iframe'); f.src = ${url(foreign, '/frame')};
                             document.body.appendChild(f);`],
        // A frame's messages reach the bridge while the page above it is ours: no frame of
        // anything else may load, whatever its kind.
        [foreign, '/frame-data', `const f = document.createElement('iframe');
                                  f.src = ${JSON.stringify(`data:text/html,<script>${FOREIGN_SCRIPT}</script>`)};
                                  document.body.appendChild(f);`],
        [foreign, '/frame-srcdoc', `const f = document.createElement('iframe');
                                    f.srcdoc = ${JSON.stringify(`<script>${FOREIGN_SCRIPT}</script>`)};
                                    document.body.appendChild(f);`],
        [foreign, '/frame-blob', `const f = document.createElement('iframe');
                                  f.src = URL.createObjectURL(new Blob([${JSON.stringify(`<script>${FOREIGN_SCRIPT}</script>`)}],
                                                                       { type: 'text/html' }));
                                  document.body.appendChild(f);`],
        [foreign, '/open', `window.openResult = window.open(${url(foreign, '/open')});`],
        [foreign, '/blank', `const a = document.createElement('a'); a.href = ${url(foreign, '/blank')};
                             a.target = '_blank'; document.body.appendChild(a); a.click();`],
        [foreign, '/form', `const form = document.createElement('form'); form.method = 'post';
                            form.action = ${url(foreign, '/form')}; document.body.appendChild(form); form.submit();`],
      ];
      for (const [site, pathname, action] of cases) await assertRefused(app, site, pathname, action);

      const page = await app.page();
      assert.equal(await page.evaluate('window.openResult'), null, 'window.open gives no window');
      assert.equal(app.stdout, '', 'no foreign "genkey" reached the bridge');
      assert.equal(fs.existsSync(path.join(app.home, '.zav')), false, 'no key files were written');

      // The page itself still may: the bridge works as before.
      assert.equal(await page.evaluate("window.webkit.messageHandlers.zav.postMessage('genkey'), 'posted'"), 'posted');
      await h.waitFor(() => app.stdoutLines.length >= 2, { what: 'the body and "Responsed"' });
      assert.equal(app.stdoutLines[1], 'Responsed');
      assert.deepEqual(await app.close(), { code: 0, signal: null });
    }));

  // A proxy that the environment or GNOME's settings name would otherwise be asked for the
  // page's own address, and whatever it answered would run on the program's origin. The
  // stand-in proxy answers every request with a page that posts "genkey". The tests' remote
  // inspector connects through GIO, which follows the same settings: its address is let
  // through, the page's is not. (Debian 12's resolver, libproxy, takes no all_proxy; newer
  // ones do.)
  const proxySettings = [
    ['http_proxy', (proxy) => ({ env: { http_proxy: proxy.origin, no_proxy: '127.0.0.1' } })],
    ['HTTP_PROXY', (proxy) => ({ env: { HTTP_PROXY: proxy.origin, no_proxy: '127.0.0.1' } })],
    ['all_proxy', (proxy) => ({ env: { all_proxy: proxy.origin, no_proxy: '127.0.0.1' } })],
    ["GNOME's proxy settings", (proxy, home) => {
      const settings = path.join(home, '.config', 'glib-2.0', 'settings', 'keyfile');
      fs.mkdirSync(path.dirname(settings), { recursive: true });
      const { port } = new URL(proxy.origin);
      fs.writeFileSync(settings, "[system/proxy]\nmode='manual'\nignore-hosts=['127.0.0.1']\n\n" +
                                 `[system/proxy/http]\nhost='127.0.0.1'\nport=${port}\n`);
      return { env: { XDG_CURRENT_DESKTOP: 'GNOME', GSETTINGS_BACKEND: 'keyfile',
                      XDG_CONFIG_HOME: path.join(home, '.config') } };
    }],
  ];
  for (const [source, settingsFor] of proxySettings) {
    it(`never asks a proxy for its own page, with ${source} naming one`, { timeout: 120000 }, async () => {
      const proxy = await h.startForeignSite('127.0.0.1');
      const home = h.temporaryDirectory('zav-e2e-home-');
      try {
        await h.withApp({ home, ...settingsFor(proxy, home) }, async (app) => {
          await app.loaded(null); // the program's origin, whoever served the page
          const page = await app.page();
          assert.equal(await page.evaluate('Boolean(window.foreignRan)'), false, 'the proxy\'s page ran');
          assert.deepEqual(proxy.requests, [], 'the proxy was asked');
          await signInPageShown(app);
          assert.equal(app.stdout, '');
          assert.equal(fs.existsSync(path.join(app.home, '.zav')), false, 'key files were written');
        });
      } finally {
        await proxy.close();
        h.removeTemporaryDirectory(home);
      }
    });
  }

  // A page kept in WebKit's HTTP cache would be shown again on a later start, whatever had
  // answered for it: the program keeps none, and removes the one an earlier version kept.
  it('keeps nothing it was served in the web cache, and removes what an earlier version kept there', {
    timeout: 120000,
  }, async () => {
    const home = h.temporaryDirectory('zav-e2e-home-');
    const cache = path.join(home, '.cache', 'zav-admin');
    const earlier = path.join(cache, 'WebKitCache', 'Version 17', 'Records', 'partition', 'Resource', 'entry');
    fs.mkdirSync(path.dirname(earlier), { recursive: true });
    fs.writeFileSync(earlier, `${APP_ORIGIN}/ <script>${FOREIGN_SCRIPT}</script>`);
    try {
      await h.withApp({ home }, async (app) => {
        await signInPageShown(app);
        const page = await app.page();
        // A second load of the page, which a cache would answer; it may come in a new target.
        await page.evaluate("location.replace('/'), true");
        app.dropInspector();
        await signInPageShown(app);
        await new Promise((resolve) => setTimeout(resolve, h.REFUSAL_SETTLE_MS));
        assert.deepEqual(await app.close(), { code: 0, signal: null });
      });
      assert.equal(fs.existsSync(earlier), false, 'the earlier cache entry is still there');
      const kept = fs.readdirSync(cache, { recursive: true }).map((name) => path.join(cache, name))
        .filter((file) => fs.statSync(file).isFile() && fs.readFileSync(file).includes(APP_ORIGIN));
      assert.deepEqual(kept, [], 'files in the cache name the page');
    } finally {
      h.removeTemporaryDirectory(home);
    }
  });

  it('denies pointer lock, fullscreen, location and notifications, also after a real click', { timeout: 120000 },
    () => h.withApp({}, async (app) => {
      await app.loaded(null);
      const page = await app.page();
      // Each real click asks for the next privilege from inside its event handler, as a
      // page would after a user gesture.
      await page.evaluate(`(() => {
        window.outcomes = {};
        const record = (name) => [() => { window.outcomes[name] = 'granted'; },
                                  () => { window.outcomes[name] = 'refused'; }];
        document.addEventListener('pointerlockchange',
          () => { window.outcomes.pointerLock = document.pointerLockElement ? 'granted' : 'released'; });
        document.addEventListener('pointerlockerror', () => { window.outcomes.pointerLock = 'refused'; });
        const requests = [
          () => document.body.requestPointerLock(),
          () => {
            // With fullscreen switched off the page has no way to ask: refused as well.
            const element = document.documentElement;
            if (typeof element.requestFullscreen !== 'function') window.outcomes.fullscreen = 'refused';
            else element.requestFullscreen().then(...record('fullscreen'));
          },
          () => navigator.geolocation.getCurrentPosition(...record('location')),
          () => Notification.requestPermission().then(
            (answer) => { window.outcomes.notifications = answer === 'granted' ? 'granted' : 'refused'; }),
        ];
        document.addEventListener('click', () => { const next = requests.shift(); if (next) next(); }, true);
        return true;
      })()`);
      const window = await app.window();
      for (const name of ['pointerLock', 'fullscreen', 'location', 'notifications']) {
        await h.click(app.env, window, 60, 60);
        await h.waitFor(() => page.evaluate(`window.outcomes.${name} !== undefined`), { what: `the ${name} answer` });
      }
      assert.deepEqual(await page.evaluate('window.outcomes'),
        { pointerLock: 'refused', fullscreen: 'refused', location: 'refused', notifications: 'refused' });
      assert.equal(await page.evaluate('document.fullscreenElement ?? null'), null);
    }));

  it('lets an injected script neither load a script from another origin nor fetch one', { timeout: 120000 },
    () => h.withApp({}, async (app) => {
      await app.loaded(null);
      const page = await app.page();
      const [foreign] = sites;
      await page.evaluate(`(() => {
        window.outcomes = {};
        const script = document.createElement('script');
        script.src = ${JSON.stringify(`${foreign.origin}/injected.js`)};
        script.onload = () => { window.outcomes.script = 'loaded'; };
        script.onerror = () => { window.outcomes.script = 'refused'; };
        document.head.appendChild(script);
        fetch(${JSON.stringify(`${foreign.origin}/fetched`)}).then(
          () => { window.outcomes.fetch = 'fetched'; }, () => { window.outcomes.fetch = 'refused'; });
        const xhr = new XMLHttpRequest();
        xhr.open('GET', ${JSON.stringify(`${foreign.origin}/requested`)});
        xhr.onload = () => { window.outcomes.xhr = 'loaded'; };
        xhr.onerror = () => { window.outcomes.xhr = 'refused'; };
        xhr.send();
        return true;
      })()`);
      const outcomes = await h.waitFor(async () => {
        const found = await page.evaluate('window.outcomes');
        return Object.keys(found).length === 3 && found;
      }, { what: 'the script, fetch and request outcomes' });
      assert.deepEqual(outcomes, { script: 'refused', fetch: 'refused', xhr: 'refused' });
      assert.deepEqual(foreign.requests.filter((url) => /^\/(injected|fetched|requested)/.test(url)), [],
        'nothing reached the foreign site');
      assert.equal(await page.evaluate('Boolean(window.foreignRan)'), false);
      assert.equal(app.stdout, '');
    }));

  // The web process sees none of the home directory and none of the user's processes:
  // WebKit's bubblewrap sandbox gives it a mount and a process namespace of its own. What
  // would make WebKit start it without its sandbox (WebKit's own opt-out, the marks of a
  // snap) or with a weaker one (its debugging permissions) changes nothing: the program
  // takes each out of the environment, and would otherwise end (below).
  for (const [name, env] of [['by default', {}], ['with WebKit\'s opt-outs and a snap\'s marks set', {
    WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: '1', WEBKIT_ENABLE_DEBUG_PERMISSIONS_IN_SANDBOX: '1',
    SNAP: '/snap/zav-admin/1', SNAP_NAME: 'zav-admin', SNAP_REVISION: '1' }]]) {
    it(`runs the web process in a sandbox where the key directory is out of sight (${name})`, { timeout: 120000 },
      () => h.withApp({ env }, async (app) => {
        await app.loaded(null);
        const marker = path.join(app.home, '.zav', 'marker');
        fs.mkdirSync(path.dirname(marker));
        fs.writeFileSync(marker, 'visible');
        const notes = path.join(app.home, 'notes.txt');
        fs.writeFileSync(notes, 'the rest of the home directory');
        const webProcesses = h.descendants(app.child.pid).filter((pid) => h.commandName(pid) === 'WebKitWebProces');
        assert.ok(webProcesses.length > 0, 'no web process found');
        const namespace = (pid, kind) => fs.readlinkSync(`/proc/${pid}/ns/${kind}`);
        for (const pid of webProcesses) {
          const root = `/proc/${pid}/root`;
          assert.notEqual(namespace(pid, 'mnt'), namespace(app.child.pid, 'mnt'),
            `web process ${pid} shares the program's mounts`);
          assert.notEqual(namespace(pid, 'pid'), namespace(app.child.pid, 'pid'),
            `web process ${pid} shares the program's processes`);
          // Its root is readable from here (so the checks below could see the files) ...
          assert.ok(fs.existsSync(`${root}/usr`), `the root of web process ${pid} cannot be looked at`);
          // ... and shows neither the key directory nor the rest of the home: at most the
          // few directories of its own that WebKit binds in (caches, settings, data, runtime).
          assert.equal(fs.existsSync(`${root}${marker}`), false, `web process ${pid} sees ${marker}`);
          assert.equal(fs.existsSync(`${root}${notes}`), false, `web process ${pid} sees ${notes}`);
          const shown = fs.existsSync(`${root}${app.home}`) ? fs.readdirSync(`${root}${app.home}`) : [];
          assert.deepEqual(shown.filter((name) => !['.cache', '.config', '.local', '.runtime'].includes(name)), [],
            `web process ${pid} sees more of the home`);
        }
        // The page works as before in the sandbox.
        const page = await app.page();
        assert.equal(await page.evaluate("window.webkit.messageHandlers.zav.postMessage('genkey'), 'posted'"), 'posted');
        await h.waitFor(() => app.stdoutLines.length >= 2, { what: 'the body and "Responsed"' });
        assert.equal(app.stdoutLines[1], 'Responsed');
      }));
  }

  // The page's scripts run in JavaScriptCore's interpreter: with the JIT compilers off the
  // web process writes no machine code, so none of its memory outside the mapped files
  // is executable (with the JIT, a large anonymous read-write-execute region is).
  it('runs the page without JIT: the web process maps no anonymous executable memory', { timeout: 120000 },
    () => h.withApp({}, async (app) => {
      await app.loaded(null);
      const page = await app.page();
      // Enough hot script that a JIT would compile some of it.
      assert.equal(await page.evaluate('(() => { let s = 0; for (let i = 0; i < 3e6; i += 1) s += i % 7; return s; })()'),
        8999994);
      const webProcesses = h.descendants(app.child.pid).filter((pid) => h.commandName(pid) === 'WebKitWebProces');
      assert.ok(webProcesses.length > 0, 'no web process found');
      for (const pid of webProcesses) {
        const anonymousExecutable = fs.readFileSync(`/proc/${pid}/maps`, 'utf8').split('\n').filter((line) => {
          const [, permissions, , , , name = ''] = line.trim().split(/\s+/);
          return permissions !== undefined && permissions.includes('x') && (name === '' || name.startsWith('[anon'));
        });
        assert.deepEqual(anonymousExecutable, [], `web process ${pid} has executable anonymous memory`);
      }
    }));

  // A download would write to the file system, where no navigation policy looks: each one
  // the page starts is cancelled at once, with one line on standard error.
  it('cancels a download the page starts and says so in one line', { timeout: 120000 }, () => h.withApp({},
    async (app) => {
      await app.loaded(null);
      const page = await app.page();
      await runSoon(page, `const a = document.createElement('a'); a.href = '/'; a.download = 'saved-page.html';
                           document.body.appendChild(a); a.click();`);
      const LINE = 'zav-admin: a download from the page was cancelled';
      await h.waitFor(() => app.stderr.includes(LINE), { what: 'the line about the cancelled download' });
      assert.equal(app.stderr.split('\n').filter((line) => line === LINE).length, 1, app.stderr);
      const saved = fs.readdirSync(app.home, { recursive: true }).filter((name) => name.includes('saved-page'));
      assert.deepEqual(saved, [], 'the download was written');
      assert.equal(await page.evaluate('location.origin'), APP_ORIGIN);
    }));

  // SIGHUP, SIGINT, SIGQUIT and SIGTERM are blocked in every thread of the program but one,
  // the server's, which acts on them: no system call of the GUI thread (writing a key,
  // say) is ever interrupted by one. (That they still reach the server is startup.test.js's.)
  it('lets the stop signals reach the server\'s thread alone', { timeout: 120000 }, () => h.withApp({},
    async (app) => {
      await app.loaded(null);
      const SERVER_SIGNALS = [1n, 2n, 3n, 15n];
      const blocked = (statusFile) => {
        const mask = BigInt(`0x${/^SigBlk:\s*([0-9a-f]+)$/m.exec(fs.readFileSync(statusFile, 'utf8'))[1]}`);
        return SERVER_SIGNALS.filter((number) => (mask >> (number - 1n)) & 1n);
      };
      const threads = fs.readdirSync(`/proc/${app.child.pid}/task`);
      assert.ok(threads.length > 3, `only ${threads.length} threads`);
      const taking = threads.filter((tid) => blocked(`/proc/${app.child.pid}/task/${tid}/status`).length === 0);
      const partly = threads.filter((tid) => ![0, 4].includes(blocked(`/proc/${app.child.pid}/task/${tid}/status`).length));
      assert.equal(taking.length, 1, `threads that take the signals: ${taking.join(', ')}`);
      assert.deepEqual(partly, [], 'threads that block only some of the signals');
      assert.notEqual(taking[0], String(app.child.pid), 'the GUI thread takes the signals');
      assert.deepEqual(await app.close(), { code: 0, signal: null });
    }));

  // A bubblewrap that cannot set up its namespaces: on Ubuntu 23.10 and later, whose
  // AppArmor keeps unprivileged programs from making user namespaces, it says so in these
  // words. The program says so and ends, rather than WebKit aborting it or starting the web
  // process unconfined, and tells the desktop why in one notice.
  it('ends with one line, the fatal status and one notice where the sandbox cannot start', {
    timeout: 60000, skip: noticesMissing(),
  }, async () => {
    const scratch = h.temporaryDirectory('zav-e2e-bwrap-');
    const bus = await startNoticeBus();
    try {
      const refusing = path.join(scratch, 'bwrap');
      fs.writeFileSync(refusing, `#!/bin/sh\necho "${UBUNTU_BWRAP_REFUSAL}" >&2\nexit 1\n`, { mode: 0o755 });
      const run = await runWithFilesInPlace({ '/usr/bin/bwrap': refusing }, { DBUS_SESSION_BUS_ADDRESS: bus.address });
      assert.deepEqual(run.exit, { code: 101, signal: null }, run.stderr);
      const lines = run.stderr.split('\n').filter((line) => line !== '' && !line.startsWith('note: ') &&
        !GTK_OWN_LINE.test(line));
      assert.equal(lines.length, 1, run.stderr);
      assert.match(lines[0], /^zav-admin: thread 'main' failed at .*: expected the web process sandbox \(bubblewrap\) to start: \/usr\/bin\/bwrap: .*: bwrap: setting up uid map: Permission denied$/);
      assert.equal(run.stdout, '');
      assert.deepEqual(run.windows, [], 'a window was shown');

      const notices = await bus.notices();
      assert.equal(notices.length, 1, JSON.stringify(notices));
      assertStartupNotice(notices[0]);
      assert.match(notices[0].body, /sandbox/);
      assert.ok(notices[0].body.includes(UBUNTU_BWRAP_REFUSAL), notices[0].body);
      assert.match(notices[0].body, /AppArmor profile/);
    } finally {
      await bus.stop();
      h.removeTemporaryDirectory(scratch);
    }
  });

  // WebKit decides again, as it launches the web process, whether to use its sandbox, and
  // goes without it where it believes itself inside Flatpak (a /.flatpak-info) but cannot
  // use Flatpak's own: it then starts the web process as a plain child, in the program's
  // mount namespace, without a word, although bubblewrap works. The program finds it
  // there once the first page is committed, and ends.
  it('ends with one line and the fatal status where WebKit starts the web process outside its sandbox', {
    timeout: 60000,
  }, async () => {
    const run = await runWithFilesInPlace({ '/.flatpak-info': '/dev/null' });
    assert.deepEqual(run.exit, { code: 101, signal: null }, run.stderr);
    const lines = run.stderr.split('\n').filter((line) => line.startsWith('zav-admin: '));
    assert.equal(lines.length, 1, run.stderr);
    assert.match(lines[0], /^zav-admin: thread 'main' failed at .*: expected the web process to run in its sandbox: web process \d+ shares the program's mount namespace: WebKit started it outside its sandbox$/);
    assert.equal(run.stdout, '');
  });

  // WEBKIT_INSPECTOR_SERVER and WEBKIT_INSPECTOR_HTTP_SERVER would open an inspector that
  // anyone who reaches it can drive: a build without ZAV_REMOTE_INSPECTOR removes both and
  // says so in one line. It then listens on the server's own address alone. (Every other
  // test here drives a build for tests through the HTTP one.)
  it('opens no remote inspector in a build without ZAV_REMOTE_INSPECTOR, whatever the environment names', {
    timeout: 60000,
  }, async () => {
    const xvfb = await h.startXvfb();
    const home = h.temporaryDirectory('zav-e2e-home-');
    const [serverPort, httpPort] = [await h.freePort(), await h.freePort()];
    const child = h.startProcess(PROGRAM_WITHOUT_INSPECTOR, [], {
      cwd: home,
      env: h.programEnvironment({ display: xvfb.display, home, extra: {
        WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${serverPort}`, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${httpPort}` } }),
    });
    try {
      const output = h.collectOutput(child);
      // WebKit opens its inspector with the web context, before the window is shown.
      await h.waitFor(async () => {
        if (!h.running(child)) throw h.hopeless(`the program ended: ${output.stderr}`);
        return (await h.findWindows(xvfb.env)).length === 1 &&
          h.descendants(child.pid).some((pid) => h.commandName(pid) === 'WebKitWebProces');
      }, { timeout: h.LIMITS.start, what: 'the window and its web process' });
      assert.deepEqual(listeningAddresses(child.pid), [`${h.APP_ADDRESS.host}:${h.APP_ADDRESS.port}`]);
      for (const port of [serverPort, httpPort]) assert.equal(await h.canConnect('127.0.0.1', port), false, port);
      assert.deepEqual(output.stderr.split('\n').filter((line) => line.startsWith('zav-admin: ')), [
        'zav-admin: ignoring WEBKIT_INSPECTOR_SERVER and WEBKIT_INSPECTOR_HTTP_SERVER: this build opens no remote inspector',
      ]);
    } finally {
      h.killTree(child);
      await child.exited;
      await xvfb.stop();
      h.removeTemporaryDirectory(home);
    }
  });
});
