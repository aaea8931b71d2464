import { createHash } from 'node:crypto';

// Eight hex digits of the content's SHA-256, the same length as the bundler's hashes.
export function contentHash(content) {
  return createHash('sha256').update(content).digest('hex').slice(0, 8);
}
