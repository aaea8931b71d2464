'use strict';
// A home directory on exFAT, as on a USB stick: the file system has no hard links, so the
// key store keeps the previous private key as a copy while it replaces the pair. Two
// "genkey" in a row both succeed, and the second pair is whole.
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

const missing = exfatMissing();
if (missing) {
  process.stderr.write(`e2e: skipping the exFAT home: ${missing}\n`);
  process.exitCode = h.SKIPPED_STATUS;
} else {
  h.programSuite('a home directory on exFAT', {}, () => {
    const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zav-e2e-exfat-'));
    const image = path.join(scratch, 'home.img');
    const mountPoint = path.join(scratch, 'mnt');
    let loopDevice = null;
    let mounted = false;

    before(async () => {
      fs.writeFileSync(image, '');
      fs.truncateSync(image, IMAGE_BYTES);
      fs.mkdirSync(mountPoint);
      await h.run('mkfs.exfat', [image]);
      loopDevice = (await h.run('losetup', ['--find', '--show', image])).trim();
      // The modes a desktop's automounter gives such a stick (its umask, 022): a mount
      // that anyone may write to (exfat-fuse's own default, 0777) is no user's own.
      await h.run('mount.exfat-fuse', ['-o', 'umask=022', loopDevice, mountPoint]);
      mounted = true;
    });

    after(async () => {
      if (mounted) await h.run('umount', [mountPoint]);
      if (loopDevice) await h.run('losetup', ['--detach', loopDevice]);
      fs.rmSync(scratch, { recursive: true, force: true });
    });

    it('makes a new pair twice in a row, the second one whole', { timeout: 180000 }, async () => {
      const home = path.join(mountPoint, 'home');
      fs.mkdirSync(home);
      const probe = path.join(home, 'probe');
      fs.writeFileSync(probe, '');
      assert.throws(() => fs.linkSync(probe, `${probe}-link`), { code: 'EPERM' }, 'this exFAT mount allows links');
      fs.rmSync(probe);

      await h.withApp({ env: { HOME: home } }, async (app) => {
        await app.loaded(null);
        const page = await app.page();
        const keyDirectory = path.join(home, '.zav');
        const privateFile = path.join(keyDirectory, 'user_private.pem');
        const publicFile = path.join(keyDirectory, 'user_public.pem');
        for (const round of [1, 2]) {
          assert.equal(await page.evaluate("window.webkit.messageHandlers.zav.postMessage('genkey'), 'posted'"),
            'posted');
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
        const privateKey = crypto.createPrivateKey(fs.readFileSync(privateFile));
        const publicKey = crypto.createPublicKey(fs.readFileSync(publicFile));
        const derived = crypto.createPublicKey(privateKey).export({ type: 'spki', format: 'der' });
        assert.deepEqual(derived, publicKey.export({ type: 'spki', format: 'der' }), 'the files hold two pairs');
        assert.equal(derived.toString('base64'), lines[2]);
        assert.deepEqual(await app.close(), { code: 0, signal: null });
      });
    });
  });
}
