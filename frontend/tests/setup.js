import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterAll, afterEach, beforeAll } from 'vitest';
import { issuer } from './issuerServer';

// Page tests only; the build's own tests run in plain node.
if (typeof window !== 'undefined') {
  // Any request that a test has not planned for fails the request loudly.
  beforeAll(() => issuer.listen({ onUnhandledRequest: 'error' }));
  afterEach(() => {
    cleanup();
    issuer.resetHandlers();
    window.localStorage.clear();
  });
  afterAll(() => issuer.close());
}
