import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';
import { assetManifest } from './tooling/assetManifest.js';
import { documentShape } from './tooling/document.js';
import { readIssuerUrl, TEST_ISSUER_URL } from './tooling/issuerUrl.js';
import { licenseNotices } from './tooling/licenseNotices.js';
import { outputOptions } from './tooling/outputLayout.js';
import { stylesheet } from './tooling/stylesheet.js';

export default defineConfig(({ mode }) => {
  const issuerUrl = mode === 'test' ? TEST_ISSUER_URL : readIssuerUrl(process.env);
  return {
    base: '/',
    plugins: [react(), stylesheet(), licenseNotices(), documentShape(), assetManifest()],
    define: {
      'import.meta.env.ZAV_ISSUER_URL': JSON.stringify(issuerUrl),
    },
    // Licence comments go to the vendor chunk's notice file, not into the scripts.
    esbuild: { legalComments: 'none' },
    build: {
      outDir: 'dist',
      emptyOutDir: true,
      sourcemap: true,
      // Every asset is a file of its own: the server serves them from its table.
      assetsInlineLimit: 0,
      modulePreload: false,
      reportCompressedSize: false,
      rollupOptions: { output: outputOptions },
    },
    test: {
      environment: 'jsdom',
      include: ['tests/**/*.test.{js,jsx}'],
      setupFiles: ['./tests/setup.js'],
      restoreMocks: true,
      // A guard against hangs, generous because the machines are shared and busy.
      testTimeout: 30_000,
    },
  };
});
