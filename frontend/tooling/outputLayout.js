// Where the build puts its files: static/js, static/css and static/media, every
// name carrying an eight-hex-digit content hash.

export const VENDOR_CHUNK = 'vendor';
export const HASH = '[hash:8]';

// Library code, and the bundler's own helper modules that only library code needs.
function isLibraryModule(id) {
  return id.includes('/node_modules/') || id.startsWith('\0commonjs');
}

export const outputOptions = {
  format: 'es',
  hashCharacters: 'hex',
  entryFileNames: `static/js/main.${HASH}.js`,
  chunkFileNames: `static/js/[name].${HASH}.js`,
  assetFileNames: `static/media/[name].${HASH}[extname]`,
  manualChunks: (id) => (isLibraryModule(id) ? VENDOR_CHUNK : undefined),
};
