// The issuer service's base URL is baked into the page when it is built. It has to be
// https; plain http is accepted only for loopback hosts, for tests and demos.

// Tests answer the issuer calls themselves, at this address.
export const TEST_ISSUER_URL = 'https://issuer.test';

const LOOPBACK_HOST = /^(localhost|127\.(25[0-5]|2[0-4]\d|1?\d?\d)\.(25[0-5]|2[0-4]\d|1?\d?\d)\.(25[0-5]|2[0-4]\d|1?\d?\d))$/;

function unusable(value, problem) {
  return new Error(
    `ZAV_ISSUER_URL="${value}" is not usable: ${problem}.\n` +
      'Build with the issuer base URL in the environment, e.g. ZAV_ISSUER_URL=https://issuer.example.com npm run build',
  );
}

export function readIssuerUrl(env) {
  const value = env.ZAV_ISSUER_URL;
  if (value === undefined || value === '') {
    throw new Error(
      'ZAV_ISSUER_URL is not set: the build needs the issuer base URL, ' +
        'e.g. ZAV_ISSUER_URL=https://issuer.example.com npm run build',
    );
  }
  if (value.endsWith('/')) {
    throw unusable(value, 'it must not end with "/"');
  }
  let url;
  try {
    url = new URL(value);
  } catch {
    throw unusable(value, 'it is not a URL');
  }
  if (url.username || url.password || url.search || url.hash) {
    throw unusable(value, 'it must be a plain base URL, without user, query or fragment');
  }
  if (url.protocol === 'https:') {
    return value;
  }
  if (url.protocol === 'http:') {
    if (LOOPBACK_HOST.test(url.hostname)) {
      return value;
    }
    throw unusable(value, `plain http is allowed only for loopback hosts (127.0.0.0/8 or localhost), not "${url.hostname}"`);
  }
  throw unusable(value, 'it must be an https URL such as https://issuer.example.com');
}
