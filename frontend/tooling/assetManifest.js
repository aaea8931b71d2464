import { existsSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { bundleFiles } from './bundleFiles.js';

export const MANIFEST_FILE = 'asset-manifest.json';

// "files" names what was built, the three entries first under logical names;
// "entrypoints" lists what the document loads, in load order.
export function manifestOf(bundle) {
  const { main, vendor, stylesheet, media } = bundleFiles(bundle);
  const served = (file) => `/${file}`;
  const files = {
    'main.css': served(stylesheet),
    'main.js': served(main),
    'main.js.map': served(`${main}.map`),
  };
  const rest = [
    `${vendor}`,
    `${vendor}.map`,
    'index.html',
    `${stylesheet}.map`,
    `${vendor}.LICENSE.txt`,
    ...media,
  ];
  for (const file of rest) {
    files[file] = served(file);
  }
  return { files, entrypoints: [vendor, stylesheet, main] };
}

// Writes the manifest into the output directory once the bundle is on disk, and
// refuses to name a file that is not there.
export function assetManifest() {
  return {
    name: 'zav:asset-manifest',
    apply: 'build',
    writeBundle(options, bundle) {
      const outDir = options.dir;
      const manifest = manifestOf(bundle);
      const missing = Object.values(manifest.files).filter(
        (url) => !existsSync(path.join(outDir, url)),
      );
      if (missing.length > 0) {
        this.error(`the manifest names files that were not written: ${missing.join(', ')}`);
      }
      writeFileSync(path.join(outDir, MANIFEST_FILE), JSON.stringify(manifest, null, 2));
    },
  };
}
