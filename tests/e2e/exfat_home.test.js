'use strict';
// A home directory on exFAT, as on a USB stick. Such a file system has no hard links and
// no modes of its own: every file gets the mode its mount options give.
//
// Mounted as a desktop's automounter does (umask=022), every file there is 0755, so a
// private key would be readable by all: "genkey" ends the program with one line that
// names the key directory and why, and an earlier pair stays as it was. Mounted for its
// owner only (umask=077), two "genkey" in a row both succeed (the previous private key is
// kept as a copy while the pair is replaced), and the second pair is whole.
//
// Needs root, a free loop device, /dev/fuse and exfatprogs + exfat-fuse; skipped
// otherwise.

const { it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const h = require('./lib/harness.js');

const IMAGE_BYTES = 64 << 20;
const TOOLS = ['mkfs.exfat', 'mount.exfat-fuse', 'losetup', 'umount'];

function onPath(tool) {
  return (process.env.PATH || '').split(':').concat(['/usr/sbin', '/sbin'])
    .some((dir) => fs.existsSync(path.join(dir, tool)));
}

function exfatMissing() {
  if (process.getuid() !== 0) return 'mounting an exFAT image needs root';
  if (!fs.existsSync('/dev/fuse')) return 'there is no /dev/fuse';
  const missing = TOOLS.filter((tool) => !onPath(tool));
  return missing.length > 0 ? `${missing.join(', ')} not installed (exfatprogs, exfat-fuse)` : null;
}

// Posts "genkey" to the program's page; a program that ends while handling it may take
// the inspector's answer with it, which is no failure here.
async function postGenkey(page) {
  return page.evaluate("window.webkit.messageHandlers.zav.postMessage('genkey'), 'posted'")
    .catch((error) => `no answer: ${error.message}`);
}

// Every file in `directory` with its content.
function filesIn(directory) {
  return Object.fromEntries(fs.readdirSync(directory).sort()
    .map((name) => [name, fs.readFileSync(path.join(directory, name), 'latin1')]));
}

const missing = exfatMissing();
if (missing) {
  process.stderr.write(`e2e: skipping the exFAT home: ${missing}\n`);
  process.exitCode = h.SKIPPED_STATUS;
} else {
  h.programSuite('a home directory on exFAT', {}, () => {
    const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zav-e2e-exfat-'));
    const mountPoint = path.join(scratch, 'mnt');

    before(() => fs.mkdirSync(mountPoint));
    after(() => fs.rmSync(scratch, { recursive: true, force: true }));

    // Runs `body(home)` on a new exFAT image mounted with `umask`, in a home directory of
    // its own there, and unmounts it and lets go of its loop device afterwards.
    //
    // Each mount gets an image and a loop device of its own. The kernel keeps one
    // superblock for each block device, and umount only takes the mount out of this mount
    // namespace: a process that made a mount namespace of its own while the volume was
    // mounted keeps a copy of it (WebKit's sandboxes, such as the D-Bus proxy of a program
    // that another test runs with a session bus, or a unit test that mounts in a namespace
    // of its own), and the volume stays mounted there, served by its FUSE daemon, until
    // that process ends. Mounting the same device again meanwhile gets that superblock
    // back, still served by the earlier daemon with the earlier mount's umask.
    async function onMount(umask, body) {
      const image = path.join(scratch, `home-${umask}.img`);
      fs.writeFileSync(image, '');
      fs.truncateSync(image, IMAGE_BYTES);
      await h.run('mkfs.exfat', [image]);
      const loopDevice = (await h.run('losetup', ['--find', '--show', image])).trim();
      try {
        await h.run('mount.exfat-fuse', ['-o', `umask=${umask}`, loopDevice, mountPoint]);
        try {
          const home = path.join(mountPoint, `home-${umask}`);
          fs.mkdirSync(home);
          const probe = path.join(home, 'probe');
          fs.writeFileSync(probe, '');
          assert.equal(fs.statSync(probe).mode & 0o777, 0o777 & ~parseInt(umask, 8),
            `a new file on the mount with umask=${umask} has another mode`);
          assert.throws(() => fs.linkSync(probe, `${probe}-link`), { code: 'EPERM' }, 'this exFAT mount allows links');
          fs.rmSync(probe);
          await body(home);
        } finally {
          await h.run('umount', [mountPoint]);
        }
      } finally {
        // Where a copy of the mount lives on elsewhere, the kernel detaches the device
        // once that copy has gone.
        await h.run('losetup', ['--detach', loopDevice]);
      }
    }

    it('refuses to write a key where the mount makes every file readable by all (umask=022)',
      { timeout: 180000 }, () => onMount('022', async (home) => {
        // An earlier pair, put there by hand.
        const keyDirectory = path.join(home, '.zav');
        fs.mkdirSync(keyDirectory);
        const earlier = crypto.generateKeyPairSync('rsa', {
          modulusLength: 1024,
          publicKeyEncoding: { type: 'spki', format: 'pem' },
          privateKeyEncoding: { type: 'pkcs8', format: 'pem' },
        });
        fs.writeFileSync(path.join(keyDirectory, 'user_private.pem'), earlier.privateKey);
        fs.writeFileSync(path.join(keyDirectory, 'user_public.pem'), earlier.publicKey);
        assert.equal(fs.statSync(path.join(keyDirectory, 'user_private.pem')).mode & 0o777, 0o755,
          'this mount keeps file modes');
        const earlierFiles = filesIn(keyDirectory);

        await h.withApp({ env: { HOME: home } }, async (app) => {
          await app.loaded(null);
          await postGenkey(await app.page());
          assert.deepEqual(await app.exited(), { code: 101, signal: null }, app.describe());

          const lines = app.stderr.split('\n').filter((line) => line.startsWith('zav-admin: '));
          assert.equal(lines.length, 1, app.stderr);
          assert.match(lines[0], /^zav-admin: thread 'main' failed at /);
          assert.ok(lines[0].includes(`: refused to write a private key into the key directory "${keyDirectory}": ` +
            'its file system does not keep file modes: a new key file set to mode 0600 has mode 0755, ' +
            'open to group or others'), lines[0]);
          assert.equal(app.stdout, '', 'a body was printed');
          assert.deepEqual(filesIn(keyDirectory), earlierFiles, 'the earlier pair changed, or a file was left behind');
        });
      }));

    it('makes a new pair twice in a row where the mount is its owner\'s only (umask=077)',
      { timeout: 180000 }, () => onMount('077', async (home) => {
        await h.withApp({ env: { HOME: home } }, async (app) => {
          await app.loaded(null);
          const page = await app.page();
          const keyDirectory = path.join(home, '.zav');
          const privateFile = path.join(keyDirectory, 'user_private.pem');
          const publicFile = path.join(keyDirectory, 'user_public.pem');
          for (const round of [1, 2]) {
            assert.equal(await postGenkey(page), 'posted');
            await h.waitFor(() => {
              if (!app.running) throw h.hopeless(`the program ended on "genkey" ${round}`);
              return app.stdoutLines.length >= 2 * round;
            }, { what: `the body and "Responsed" of "genkey" ${round}` });
          }
          assert.ok(app.running, app.describe());
          const lines = app.stdoutLines;
          assert.deepEqual([lines[1], lines[3]], ['Responsed', 'Responsed']);
          assert.notEqual(lines[0], lines[2], 'the second "genkey" made no new key');

          // The files hold the second pair, its public half as printed, and nothing else.
          assert.deepEqual(fs.readdirSync(keyDirectory).sort(), ['user_private.pem', 'user_public.pem']);
          assert.equal(fs.statSync(privateFile).mode & 0o077, 0, 'the private key is open to group or others');
          const privateKey = crypto.createPrivateKey(fs.readFileSync(privateFile));
          const publicKey = crypto.createPublicKey(fs.readFileSync(publicFile));
          const derived = crypto.createPublicKey(privateKey).export({ type: 'spki', format: 'der' });
          assert.deepEqual(derived, publicKey.export({ type: 'spki', format: 'der' }), 'the files hold two pairs');
          assert.equal(derived.toString('base64'), lines[2]);
          assert.deepEqual(await app.close(), { code: 0, signal: null });
        });
      }));
  });
}
