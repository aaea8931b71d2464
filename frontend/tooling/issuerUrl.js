// The issuer service's base URL is baked into the page when it is built. It has to be
// https; plain http is accepted only for loopback hosts, for tests and demos. This is
// the one place of the rule: the Vite build reads it here, and CMake asks
// checkIssuerUrl.js at configure time.

// Tests answer the issuer calls themselves, at this address.
export const TEST_ISSUER_URL = 'https://issuer.test';

const LOOPBACK_HOST =
  /^(localhost|127\.(25[0-5]|2[0-4]\d|1?\d?\d)\.(25[0-5]|2[0-4]\d|1?\d?\d)\.(25[0-5]|2[0-4]\d|1?\d?\d))$/;

// Why `value` cannot serve as the issuer base URL, or null when it can. The calls
// append their paths to the value as it is written, so it must be a bare origin with
// an optional path, written the way a URL parser writes it back: anything else ("?",
// "#", "user@", a trailing "/", a default port, "\" for "/") would send them elsewhere.
export function issuerUrlProblem(value) {
  if (value === undefined || value === '') {
    return 'ZAV_ISSUER_URL is not set: the build needs the issuer base URL, e.g. https://issuer.example.com';
  }
  const unusable = (problem) => `ZAV_ISSUER_URL="${value}" is not usable: ${problem}`;
  let url;
  try {
    url = new URL(value);
  } catch {
    return unusable('it is not a URL');
  }
  if (url.protocol !== 'https:' && url.protocol !== 'http:') {
    return unusable('it must be an https URL such as https://issuer.example.com');
  }
  if (value.includes('?')) {
    return unusable('it must not have a query ("?")');
  }
  if (value.includes('#')) {
    return unusable('it must not have a fragment ("#")');
  }
  if (url.username !== '' || url.password !== '' || /^[^:]+:\/\/[^/]*@/.test(value)) {
    return unusable('it must not carry user information ("user@")');
  }
  if (value.endsWith('/')) {
    return unusable('it must not end with "/"');
  }
  const plain = url.origin + (url.pathname === '/' ? '' : url.pathname);
  if (value !== plain) {
    return unusable(`write it in its plain form, ${plain}`);
  }
  if (url.protocol === 'http:' && !LOOPBACK_HOST.test(url.hostname)) {
    return unusable(
      `plain http is allowed only for loopback hosts (127.0.0.0/8 or localhost), not "${url.hostname}"`,
    );
  }
  return null;
}

// The warning a usable plain-http URL deserves, or null for https.
export function plainHttpWarning(value) {
  if (!value.startsWith('http:')) {
    return null;
  }
  return (
    `ZAV_ISSUER_URL=${value} is plain http: this build is for tests and demos only. ` +
    'Any local user who listens on that address receives the password and the token that the page sends there. ' +
    'Build with an https issuer URL for real use.'
  );
}

// The base URL from the environment of `npm run build`; throws when it is unusable.
export function readIssuerUrl(env) {
  const value = env.ZAV_ISSUER_URL;
  const problem = issuerUrlProblem(value);
  if (problem !== null) {
    throw new Error(
      `${problem}.\n` +
        'Build with the issuer base URL in the environment, e.g. ZAV_ISSUER_URL=https://issuer.example.com npm run build',
    );
  }
  return value;
}
