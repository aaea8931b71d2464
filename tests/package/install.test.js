'use strict';
// The Debian package on this machine: built by scripts/package.sh, installed with dpkg,
// started from /usr/bin under Xvfb, and purged again without a trace.
//
// The package is installed system-wide for as short a time as possible, and removed
// however the test ends: after the run, on a failed assertion, on a signal or when the
// time budget runs out (the exit handler below).

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const h = require('../e2e/lib/harness.js');

const PACKAGE = 'zav-admin';
const PROGRAM = '/usr/bin/zav-admin';
const WINDOW_ICON = '/usr/share/icons/dulvin/zav.svg';
const APPARMOR_PROFILE = '/etc/apparmor.d/zav-admin';
const MAINTAINER_FILES = ['conffiles', 'postinst', 'postrm'];
const appId = process.env.ZAV_APP_ID;
const repository = path.resolve(__dirname, '../..');

function packageStatus() {
  const result = spawnSync('dpkg-query', ['-W', '-f=${db:Status-Abbrev}', PACKAGE], { encoding: 'utf8' });
  return result.status === 0 ? result.stdout.trim() : 'not known to dpkg';
}

const installed = () => packageStatus().startsWith('i');

// Purged, not only removed: dpkg keeps a removed package's conffiles (its AppArmor profile).
let installedByUs = false;
function removePackage() {
  if (!installedByUs) return;
  execFileSync('dpkg', ['--purge', PACKAGE], { stdio: 'inherit' });
  installedByUs = false;
}
// Runs after the harness has ended the program (its handler was registered first).
process.on('exit', () => {
  try {
    removePackage();
  } catch (error) {
    process.stderr.write(`package: could not remove ${PACKAGE}: ${error.message}\n`);
    process.exitCode = 1;
  }
});

function whyNot() {
  if (typeof process.getuid !== 'function' || process.getuid() !== 0) {
    return 'installing a package needs root (CI runs as root); run `ctest -L package` as root';
  }
  if (spawnSync('dpkg', ['--version']).status !== 0) return 'dpkg is not available on this machine';
  if (!appId) return 'ZAV_APP_ID is not set (run the test through CTest)';
  if (process.env.ZAV_INSTALL_PREFIX !== '/usr') {
    return `the tree installs to ${process.env.ZAV_INSTALL_PREFIX}, not /usr (the dev preset configures /usr)`;
  }
  return null;
}

// The package's paths, as dpkg-deb lists them ("./usr/bin/zav-admin" -> "/usr/bin/zav-admin").
function packagePaths(deb) {
  return execFileSync('dpkg-deb', ['--contents', deb], { encoding: 'utf8' })
    .split('\n').filter(Boolean)
    .map((line) => line.slice(line.indexOf('./') + 1).replace(/ -> .*$/, '').replace(/\/$/, ''))
    .filter((p) => p !== '');
}

// Whether the package should carry the AppArmor profile, worked out apart from CMake: its
// userns rule needs AppArmor 4, so the release's apparmor_parser decides, unless the tree
// forced the profile on or off with ZAV_APPARMOR_PROFILE.
function appArmorProfileExpected() {
  const forced = process.env.ZAV_APPARMOR_PROFILE;
  if (forced === 'ON' || forced === 'OFF') return forced === 'ON';
  const directories = ['/usr/sbin', '/sbin', ...(process.env.PATH || '').split(':').filter(Boolean)];
  const parser = directories.map((dir) => path.join(dir, 'apparmor_parser')).find((file) => fs.existsSync(file));
  if (!parser) return false;
  const version = /version (\d+)\./.exec(execFileSync(parser, ['--version'], { encoding: 'utf8' }));
  assert.ok(version, `${parser} --version names no version`);
  return Number(version[1]) >= 4;
}

// The package's control files beyond "control" and "md5sums", extracted into DIR.
function maintainerFiles(deb, dir) {
  fs.rmSync(dir, { recursive: true, force: true });
  execFileSync('dpkg-deb', ['--control', deb, dir]);
  return fs.readdirSync(dir).filter((name) => name !== 'control' && name !== 'md5sums').sort();
}

// Packs the tree's build into DIR with scripts/package.sh (which also runs lintian).
function packInto(dir) {
  const result = spawnSync(path.join(repository, 'scripts/package.sh'),
    ['--from-tree', process.env.ZAV_PACKAGE_TREE, '--output', dir], {
      cwd: repository,
      stdio: ['ignore', 'inherit', 'inherit'],
    });
  assert.equal(result.status, 0, 'scripts/package.sh failed (its output is above)');
  const debs = fs.readdirSync(dir).filter((name) => name.endsWith('.deb'));
  assert.equal(debs.length, 1, `expected one package in ${dir}, found ${debs.join(', ')}`);
  return path.join(dir, debs[0]);
}

// Two packings of the same build, a few seconds apart, must give the same bytes: every
// time stamp in the archive comes from SOURCE_DATE_EPOCH, none from the clock.
function buildPackage() {
  const output = process.env.ZAV_PACKAGE_OUTPUT_DIR;
  const deb = packInto(path.join(output, 'first'));
  const again = packInto(path.join(output, 'second'));
  assert.ok(fs.readFileSync(deb).equals(fs.readFileSync(again)),
    `packing the same build twice gave different packages: diffoscope ${deb} ${again}`);
  return deb;
}

function install(deb) {
  installedByUs = true;
  if (spawnSync('dpkg', ['-i', deb], { stdio: 'inherit' }).status !== 0) {
    // Dependencies that are not on this machine yet come from the archive.
    execFileSync('apt-get', ['install', '-f', '-y', '-q', '--no-install-recommends'],
      { stdio: 'inherit', env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' } });
  }
  assert.equal(packageStatus(), 'ii', `${PACKAGE} is not installed after dpkg -i`);
}

const SIGN_IN_FORM = "document.querySelector('input[name=email]') && document.querySelector('input[name=password]')" +
  " && document.querySelector('input[type=submit]').value === 'SIGN IN'";

const reason = whyNot();
if (reason) {
  process.stderr.write(`package: skipping the install test: ${reason}\n`);
  process.exitCode = h.SKIPPED_STATUS;
}

describe('the Debian package', { skip: reason || false }, () => {
  it('packs the same bytes twice, with the AppArmor profile where the release takes it, installs a desktop application that starts on its sign-in page with an icon, and leaves nothing behind',
    { timeout: 550000 }, async () => {
      assert.equal(installed(), false,
        `${PACKAGE} is already installed (${packageStatus()}); this test installs and removes its own`);
      const deb = buildPackage();
      const depends = execFileSync('dpkg-deb', ['--field', deb, 'Depends'], { encoding: 'utf8' });
      const api = process.env.ZAV_WEBKIT_API || '4.1';
      const [webkitRuntime, gtkRuntime] = api === '6.0' ? ['libwebkitgtk-6\\.0-\\d', 'libgtk-4-1'] :
        [`libwebkit2gtk-${api.replace('.', '\\.')}-\\d`, 'libgtk-3-0'];
      assert.match(depends, new RegExp(webkitRuntime), 'the package depends on the runtime of the WebKit API it was built against');
      assert.match(depends, new RegExp(gtkRuntime), 'the package depends on the GTK of that API');
      for (const sandboxPackage of ['bubblewrap', 'xdg-dbus-proxy']) {
        assert.match(depends, new RegExp(`(^|, )${sandboxPackage}(,|$| )`), `the web process sandbox needs ${sandboxPackage}`);
      }

      const paths = packagePaths(deb);
      const before = new Set(paths.filter((p) => fs.existsSync(p)));
      for (const file of [PROGRAM, WINDOW_ICON, `/usr/share/applications/${appId}.desktop`,
        `/usr/share/metainfo/${appId}.metainfo.xml`, `/usr/share/icons/hicolor/scalable/apps/${appId}.svg`]) {
        assert.ok(paths.includes(file), `the package lacks ${file}`);
      }

      // The AppArmor profile, a conffile, and the scripts that load it come together or not at all.
      const profilePacked = process.env.ZAV_APPARMOR_PROFILE_PACKED === '1';
      assert.equal(profilePacked, appArmorProfileExpected(),
        `the tree decided the package ${profilePacked ? 'has' : 'lacks'} the AppArmor profile, ` +
        `against this release's apparmor_parser (ZAV_APPARMOR_PROFILE=${process.env.ZAV_APPARMOR_PROFILE})`);
      assert.equal(paths.includes(APPARMOR_PROFILE), profilePacked,
        `the package should ${profilePacked ? '' : 'not '}have ${APPARMOR_PROFILE}`);
      const control = path.join(process.env.ZAV_PACKAGE_OUTPUT_DIR, 'control');
      assert.deepEqual(maintainerFiles(deb, control), profilePacked ? MAINTAINER_FILES : []);
      if (profilePacked) {
        assert.equal(fs.readFileSync(path.join(control, 'conffiles'), 'utf8'), `${APPARMOR_PROFILE}\n`);
      }

      try {
        install(deb);
        if (profilePacked) {
          assert.match(fs.readFileSync(APPARMOR_PROFILE, 'utf8'), /^profile zav-admin "\/usr\/bin\/zav-admin" /m,
            `${APPARMOR_PROFILE} is not attached to ${PROGRAM}`);
        }
        await h.withApp({}, async (app) => {
          const window = await app.window();
          await app.loaded('/signin', SIGN_IN_FORM);
          // xprop shows the property's first icon as "Icon (<width> x <height>)".
          const icon = await h.run('xprop', ['-id', String(window), '-len', '8', '-notype', '_NET_WM_ICON'],
            { env: app.env });
          const size = /Icon \((\d+) x (\d+)\)/.exec(icon);
          assert.ok(size && Number(size[1]) > 0 && Number(size[2]) > 0, `the window has no icon: ${icon}`);
          assert.deepEqual(await app.close(), { code: 0, signal: null });
        });
      } finally {
        removePackage();
      }

      assert.equal(installed(), false, `${PACKAGE} is still installed (${packageStatus()})`);
      const left = paths.filter((p) => !before.has(p) && fs.existsSync(p));
      assert.deepEqual(left, [], 'paths of the package are left after dpkg --purge');
    });
});
