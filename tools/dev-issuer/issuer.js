'use strict';
// A local stand-in for the issuer service, for development and tests only.
//
// POST /sign_in   {"email","password"}            -> {"token": "..."}, or a refusal text (status 200)
// POST /api/sign  {"token","user_pub_key","url"}  -> the signed text as a JSON string, 401 for an unknown token
// GET  /public_key                                 -> the Ed25519 verification key (PEM)
//
// Every answer carries CORS headers for the allowed origins, and OPTIONS preflights are
// answered for them with the "Content-Type" and "credential" request headers.
//
// With `control` on, tests can steer the answers through /_control, given the random
// control token that the issuer makes at start ("Authorization: Bearer TOKEN").
//
// A web page must not be able to use it: requests whose Host is not the issuer's own
// loopback address and port are refused (so a DNS-rebound name gets nowhere), and the
// JSON endpoints take only "application/json" bodies (so a plain cross-site form post
// fails).
// No dependencies: node:http and node:crypto only, so it runs wherever Node 18+ runs.

const http = require('node:http');
const crypto = require('node:crypto');
const net = require('node:net');

// The origin allowed when the caller names none: the program's page, which the build
// tree gives the tests in ZAV_PAGE_ORIGIN and the scripts in its page-origin.txt.
function defaultOrigin() {
  const origin = process.env.ZAV_PAGE_ORIGIN;
  if (!origin) {
    throw new Error('no origin to allow: name one with --allow-origin, or set ZAV_PAGE_ORIGIN to the ' +
      "program's page (a build tree's page-origin.txt holds it)");
  }
  return origin;
}
const REFUSAL_TEXT = 'Wrong e-mail address or password.';
const MAX_BODY_BYTES = 1 << 20;
const ROUTES = { '/sign_in': 'sign_in', '/api/sign': 'sign' };

// True for addresses that only this machine can reach.
function isLoopbackHost(host) {
  if (host === 'localhost') return true;
  const bare = host.replace(/^\[|\]$/g, '');
  if (net.isIPv4(bare)) return bare.split('.')[0] === '127';
  if (net.isIPv6(bare)) return bare === '::1';
  return false;
}

// One endpoint's behaviour. `mode` is "normal", "refuse" (status 200 with `text`),
// "status" (answer `status` with `text`), "hang" (never answer) or "drop" (close the
// connection without an answer); `delayMs` holds any answer back; `cors` false leaves
// the CORS headers off the answers, so a browser refuses them.
function defaultBehaviour() {
  return { mode: 'normal', status: 500, text: '', delayMs: 0, cors: true };
}

const BEHAVIOUR_KEYS = new Set(Object.keys(defaultBehaviour()));
const MODES = new Set(['normal', 'refuse', 'status', 'hang', 'drop']);

function applyBehaviour(target, change) {
  if (change === null || typeof change !== 'object' || Array.isArray(change)) {
    throw new Error('a behaviour must be an object');
  }
  for (const [key, value] of Object.entries(change)) {
    if (!BEHAVIOUR_KEYS.has(key)) throw new Error(`unknown behaviour setting "${key}"`);
    if (key === 'mode' && !MODES.has(value)) throw new Error(`unknown mode "${value}"`);
    if (key === 'status' && !(Number.isInteger(value) && value >= 100 && value <= 599)) {
      throw new Error('status must be an HTTP status code');
    }
    if (key === 'delayMs' && !(Number.isInteger(value) && value >= 0)) {
      throw new Error('delayMs must be a non-negative integer');
    }
    if (key === 'text' && typeof value !== 'string') throw new Error('text must be a string');
    if (key === 'cors' && typeof value !== 'boolean') throw new Error('cors must be true or false');
  }
  Object.assign(target, change);
}

// The Host header values that name this server: the host it was asked to listen on and
// the address it bound, each with the port (a browser leaves out port 80).
function ownHostHeaders(requestedHost, address) {
  const bracketed = (host) => (net.isIPv6(host) ? `[${host}]` : host);
  const hosts = new Set([bracketed(requestedHost.toLowerCase()), bracketed(address.address)]);
  const headers = new Set();
  for (const host of hosts) {
    headers.add(`${host}:${address.port}`);
    if (address.port === 80) headers.add(host);
  }
  return headers;
}

// True for a body declared as JSON, with or without parameters such as a charset.
function isJsonBody(req) {
  const type = req.headers['content-type'] || '';
  return type.split(';')[0].trim().toLowerCase() === 'application/json';
}

function sameSecret(given, expected) {
  const a = Buffer.from(given);
  const b = Buffer.from(expected);
  return a.length === b.length && crypto.timingSafeEqual(a, b);
}

function base64url(buffer) {
  return Buffer.from(buffer).toString('base64').replace(/=+$/, '').replace(/\+/g, '-').replace(/\//g, '_');
}

// The signed text: base64url(payload) "." base64url(Ed25519 signature over that first part).
function signText(privateKey, payload) {
  const head = base64url(JSON.stringify(payload));
  return `${head}.${base64url(crypto.sign(null, Buffer.from(head), privateKey))}`;
}

// Checks a signed text against the issuer's public key; returns the payload or null.
function verifySignedText(publicKey, text) {
  const parts = String(text).split('.');
  if (parts.length !== 2) return null;
  const [head, signature] = parts;
  const ok = crypto.verify(null, Buffer.from(head), publicKey, Buffer.from(signature, 'base64url'));
  return ok ? JSON.parse(Buffer.from(head, 'base64url').toString('utf8')) : null;
}

function createIssuer(options = {}) {
  const email = options.email ?? 'admin@example.com';
  const password = options.password ?? 'admin';
  const origins = options.origins ?? [defaultOrigin()];
  const control = Boolean(options.control);
  const controlToken = control ? crypto.randomBytes(24).toString('hex') : null;
  let hostHeaders = new Set(); // filled in once listening
  const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519');
  const tokens = new Set();
  const requests = [];
  const sockets = new Set();
  const behaviours = { sign_in: defaultBehaviour(), sign: defaultBehaviour() };
  if (options.behaviours) {
    for (const [name, change] of Object.entries(options.behaviours)) applyBehaviour(behaviours[name], change);
  }

  function corsHeaders(req, behaviour) {
    if (behaviour && !behaviour.cors) return {};
    const origin = req.headers.origin;
    if (origins.includes('*')) return { 'Access-Control-Allow-Origin': '*' };
    if (origin && origins.includes(origin)) return { 'Access-Control-Allow-Origin': origin, Vary: 'Origin' };
    return {};
  }

  function send(res, status, headers, body) {
    const bytes = Buffer.from(body ?? '', 'utf8');
    res.writeHead(status, { ...headers, 'Content-Length': bytes.length, 'Cache-Control': 'no-store' });
    res.end(bytes);
  }

  function readBody(req) {
    return new Promise((resolve, reject) => {
      const chunks = [];
      let size = 0;
      req.on('data', (chunk) => {
        size += chunk.length;
        if (size > MAX_BODY_BYTES) {
          reject(new Error('request body too large'));
          req.destroy();
        } else {
          chunks.push(chunk);
        }
      });
      req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
      req.on('error', reject);
    });
  }

  function parseJsonObject(text) {
    try {
      const value = JSON.parse(text);
      return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : null;
    } catch {
      return null;
    }
  }

  function answerSignIn(body) {
    const form = parseJsonObject(body);
    if (!form || typeof form.email !== 'string' || typeof form.password !== 'string') {
      return { status: 400, type: 'text/plain', body: 'Expected {"email": string, "password": string}.' };
    }
    if (form.email !== email || form.password !== password) {
      return { status: 200, type: 'text/plain', body: REFUSAL_TEXT };
    }
    const token = crypto.randomBytes(24).toString('hex');
    tokens.add(token);
    return { status: 200, type: 'application/json', body: JSON.stringify({ token }) };
  }

  function answerSign(body) {
    const form = parseJsonObject(body);
    if (!form || typeof form.token !== 'string' || typeof form.user_pub_key !== 'string' ||
        typeof form.url !== 'string') {
      return { status: 400, type: 'text/plain', body: 'Expected {"token", "user_pub_key", "url"} as strings.' };
    }
    if (!tokens.has(form.token)) return { status: 401, type: 'text/plain', body: 'Unknown token.' };
    const signed = signText(privateKey, {
      user_pub_key: form.user_pub_key,
      url: form.url,
      issued_at: new Date().toISOString(),
    });
    return { status: 200, type: 'application/json', body: JSON.stringify(signed) };
  }

  async function handleControl(req, res, path, body) {
    const json = { 'Content-Type': 'application/json' };
    const authorization = req.headers.authorization || '';
    if (!authorization.startsWith('Bearer ') || !sameSecret(authorization.slice('Bearer '.length), controlToken)) {
      return send(res, 403, { 'Content-Type': 'text/plain' },
                  'The control endpoints need the control token, as "Authorization: Bearer TOKEN".\n');
    }
    if (path === '/_control/requests' && req.method === 'GET') {
      return send(res, 200, json, JSON.stringify(requests));
    }
    if (path === '/_control/requests' && req.method === 'DELETE') {
      requests.length = 0;
      return send(res, 200, json, '[]');
    }
    if (path === '/_control/reset' && req.method === 'POST') {
      behaviours.sign_in = defaultBehaviour();
      behaviours.sign = defaultBehaviour();
      requests.length = 0;
      tokens.clear();
      return send(res, 200, json, JSON.stringify(behaviours));
    }
    if (path === '/_control' && req.method === 'GET') return send(res, 200, json, JSON.stringify(behaviours));
    if (path === '/_control' && req.method === 'POST') {
      if (!isJsonBody(req)) return refuseMediaType(res, {});
      const change = parseJsonObject(body);
      try {
        if (!change) throw new Error('expected a JSON object such as {"sign_in": {"mode": "refuse"}}');
        for (const [name, part] of Object.entries(change)) {
          if (!behaviours[name]) throw new Error(`unknown endpoint "${name}"`);
          const next = { ...behaviours[name] };
          applyBehaviour(next, part);
          behaviours[name] = next;
        }
      } catch (error) {
        return send(res, 400, { 'Content-Type': 'text/plain' }, `${error.message}\n`);
      }
      return send(res, 200, json, JSON.stringify(behaviours));
    }
    return send(res, 404, { 'Content-Type': 'text/plain' }, 'Not found\n');
  }

  function refuseMediaType(res, headers) {
    return send(res, 415, { 'Content-Type': 'text/plain', ...headers }, 'Send the body as application/json.\n');
  }

  async function handle(req, res) {
    if (!hostHeaders.has((req.headers.host || '').toLowerCase())) {
      return send(res, 421, { 'Content-Type': 'text/plain' },
                  'Misdirected request: this issuer answers only at its own loopback address and port.\n');
    }
    const path = new URL(req.url, 'http://issuer.invalid').pathname;
    const name = ROUTES[path];
    const behaviour = name ? behaviours[name] : null;
    if (req.method === 'OPTIONS') {
      const headers = corsHeaders(req, behaviour);
      if (headers['Access-Control-Allow-Origin']) {
        Object.assign(headers, {
          'Access-Control-Allow-Methods': 'POST, OPTIONS',
          'Access-Control-Allow-Headers': 'Content-Type, credential',
          'Access-Control-Max-Age': '0',
        });
      }
      return send(res, 204, headers, '');
    }
    const body = await readBody(req);
    if (control && path.startsWith('/_control')) return handleControl(req, res, path, body);
    if (path === '/public_key' && req.method === 'GET') {
      return send(res, 200, { 'Content-Type': 'application/x-pem-file', ...corsHeaders(req, null) },
                  publicKey.export({ type: 'spki', format: 'pem' }));
    }
    if (!name) return send(res, 404, { 'Content-Type': 'text/plain', ...corsHeaders(req, null) }, 'Not found\n');
    if (req.method !== 'POST') {
      return send(res, 405, { Allow: 'POST, OPTIONS', 'Content-Type': 'text/plain', ...corsHeaders(req, behaviour) },
                  'Use POST.\n');
    }
    if (!isJsonBody(req)) return refuseMediaType(res, corsHeaders(req, behaviour));
    // What the caller sent and what it got, for tests that check the bodies.
    const record = { endpoint: name, method: req.method, path, headers: req.headers, body, at: Date.now() };
    requests.push(record);
    const now = { ...behaviour };
    if (now.delayMs > 0) await new Promise((resolve) => setTimeout(resolve, now.delayMs));
    if (now.mode === 'hang') return undefined; // the socket is closed by close()
    if (now.mode === 'drop') return req.socket.destroy();
    let answer;
    if (now.mode === 'refuse') answer = { status: 200, type: 'text/plain', body: now.text || REFUSAL_TEXT };
    else if (now.mode === 'status') answer = { status: now.status, type: 'text/plain', body: now.text };
    else answer = name === 'sign_in' ? answerSignIn(body) : answerSign(body);
    Object.assign(record, { status: answer.status, response: answer.body });
    return send(res, answer.status, { 'Content-Type': answer.type, ...corsHeaders(req, now) }, answer.body);
  }

  const server = http.createServer((req, res) => {
    handle(req, res).catch((error) => {
      if (!res.headersSent) send(res, 500, { 'Content-Type': 'text/plain' }, `${error.message}\n`);
      else res.destroy();
    });
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });

  return {
    server,
    publicKey,
    controlToken,
    email,
    password,
    // Starts listening; refuses any address that other machines could reach.
    listen(port, host = '127.0.0.1') {
      if (!isLoopbackHost(host)) {
        return Promise.reject(new Error(`refusing to listen on ${host}: the dev issuer listens on loopback only`));
      }
      return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, host.replace(/^\[|\]$/g, ''), () => {
          server.off('error', reject);
          const address = server.address();
          hostHeaders = ownHostHeaders(host.replace(/^\[|\]$/g, ''), address);
          const shown = address.family === 'IPv6' || address.family === 6 ? `[${address.address}]` : address.address;
          resolve(`http://${shown}:${address.port}`);
        });
      });
    },
    // Stops listening and ends every open connection, held answers included.
    close() {
      return new Promise((resolve) => {
        server.close(() => resolve());
        for (const socket of sockets) socket.destroy();
      });
    },
    setBehaviour(name, change) {
      if (!behaviours[name]) throw new Error(`unknown endpoint "${name}"`);
      const next = { ...behaviours[name] };
      applyBehaviour(next, change);
      behaviours[name] = next;
    },
    reset() {
      behaviours.sign_in = defaultBehaviour();
      behaviours.sign = defaultBehaviour();
      requests.length = 0;
      tokens.clear();
    },
    requests,
  };
}

module.exports = { createIssuer, verifySignedText, isLoopbackHost, defaultOrigin, REFUSAL_TEXT };
