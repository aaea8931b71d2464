import { VENDOR_CHUNK } from './outputLayout.js';

// The files of a finished bundle that the document and the manifest name.
export function bundleFiles(bundle) {
  const files = Object.values(bundle);
  const pick = (what, test) => {
    const found = files.filter(test);
    if (found.length !== 1) {
      throw new Error(`expected one ${what} in the build output, found ${found.length}`);
    }
    return found[0].fileName;
  };
  return {
    main: pick('application chunk', (file) => file.type === 'chunk' && file.isEntry),
    vendor: pick('vendor chunk', (file) => file.type === 'chunk' && file.name === VENDOR_CHUNK),
    stylesheet: pick('stylesheet', (file) => file.fileName.endsWith('.css')),
    media: files.map((file) => file.fileName).filter((name) => name.startsWith('static/media/')),
  };
}
