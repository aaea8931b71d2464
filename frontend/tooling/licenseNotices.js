import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import MagicString from 'magic-string';
import { VENDOR_CHUNK } from './outputLayout.js';

const LICENSE_FILE = /^(licen[cs]e|copying)(\.(md|txt))?$/i;

// node_modules/<name> or node_modules/@scope/<name> of a bundled module, or null.
function packageDirOf(moduleId) {
  const file = moduleId.replace(/^\0/, '').replace(/\?.*$/, '');
  const match = /^(.*\/node_modules\/(@[^/]+\/)?[^/]+)\//.exec(file);
  return match ? match[1] : null;
}

function noticeOf(packageDir) {
  const manifest = JSON.parse(readFileSync(path.join(packageDir, 'package.json'), 'utf8'));
  const licenseFile = readdirSync(packageDir).find((name) => LICENSE_FILE.test(name));
  const text = licenseFile
    ? readFileSync(path.join(packageDir, licenseFile), 'utf8').trim()
    : `Licensed under ${manifest.license}; the package ships no licence text.`;
  return {
    name: manifest.name,
    heading: `${manifest.name} ${manifest.version} (${manifest.license})`,
    text,
  };
}

// The vendor chunk bundles other people's code: its first line points to a file
// beside it that carries the licence of every package in it.
export function licenseNotices() {
  return {
    name: 'zav:license-notices',
    apply: 'build',

    renderChunk: {
      // After minification, which drops every comment.
      order: 'post',
      handler(code, chunk) {
        if (chunk.name !== VENDOR_CHUNK) {
          return null;
        }
        // The name still holds the bundler's hash placeholder here; the bundler
        // puts the real hash in its place, in the name and in this comment alike.
        const notice = `/*! For license information please see ${path.posix.basename(chunk.fileName)}.LICENSE.txt */\n`;
        const result = new MagicString(code).prepend(notice);
        return { code: result.toString(), map: result.generateMap({ hires: true }) };
      },
    },

    generateBundle(_options, bundle) {
      const vendor = Object.values(bundle).find(
        (file) => file.type === 'chunk' && file.name === VENDOR_CHUNK,
      );
      if (!vendor) {
        this.error('the build made no vendor chunk');
      }
      const packageDirs = new Set(vendor.moduleIds.map(packageDirOf).filter((dir) => dir !== null));
      // A package bundled from two places (nested copies of one version) is listed once.
      const notices = new Map(
        [...packageDirs].map(noticeOf).map((notice) => [notice.heading, notice]),
      );
      const text = [...notices.values()]
        .sort((a, b) => a.heading.localeCompare(b.heading))
        .map(({ heading, text: licence }) => `${heading}\n\n${licence}\n`)
        .join('\n---\n\n');
      this.emitFile({
        type: 'asset',
        fileName: `${vendor.fileName}.LICENSE.txt`,
        source: `Licences of the packages bundled into ${path.posix.basename(vendor.fileName)}:\n\n${text}`,
      });
    },
  };
}
