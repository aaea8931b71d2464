'use strict';
// The development issuer on its own: the HTTP contract that the front-end relies on
// (bodies, statuses, CORS), real signatures, the failure answers that the end-to-end
// tests steer, what a web page cannot do with it, and its command line.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const net = require('node:net');
const path = require('node:path');

const { createIssuer, verifySignedText, REFUSAL_TEXT, defaultOrigin } = require('./issuer.js');
const { request, canConnect } = require('../harness/network.js');
const { startProcess, collectOutput, waitForOutput } = require('../harness/processes.js');
const { killTree } = require('../harness/process_tree.js');
const { withTimeout, DEFAULT_WAIT_MS } = require('../harness/wait.js');

const MAIN = path.resolve(__dirname, 'main.js');
const PAGE_ORIGIN = defaultOrigin();
const PAGE = { Origin: PAGE_ORIGIN };
const START_MS = 30000;

// Starts main.js with `args` and waits until it listens. The handle knows the URL and,
// with --control, the control token that the issuer printed; `control` sends a request
// to its /_control endpoints with that token.
async function startDevIssuer(args = []) {
  const child = startProcess(process.execPath, [MAIN, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  const output = collectOutput(child);
  // The token, when asked for, comes on a line of its own after the address.
  const ready = args.includes('--control') ? /^Control token: \S+\n/m : /^Listening on http:\/\/\S+ /m;
  await waitForOutput(child, ready, START_MS, 'the dev issuer to start').catch((error) => {
    killTree(child);
    throw error;
  });
  const url = /^Listening on (http:\/\/\S+) /m.exec(output.stdout)[1];
  const controlToken = (/^Control token: (\S+)\n/m.exec(output.stdout) || [])[1] || null;
  return {
    child,
    url,
    controlToken,
    control(method, route, body) {
      const headers = { Authorization: `Bearer ${controlToken}` };
      if (body !== undefined) headers['Content-Type'] = 'application/json';
      return request(`${url}${route}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
    },
    async stop() {
      child.kill('SIGTERM');
      return withTimeout(child.exited, DEFAULT_WAIT_MS, 'the dev issuer to stop');
    },
  };
}

function postJson(base, route, body, headers = PAGE) {
  return request(`${base}${route}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...headers },
    body: typeof body === 'string' ? body : JSON.stringify(body),
  });
}

describe('dev issuer over HTTP', () => {
  let issuer;
  let base;
  before(async () => {
    issuer = createIssuer({ email: 'root@zav.test', password: 'p4ss word', control: true });
    base = await issuer.listen(0, '127.0.0.1');
  });
  after(() => issuer.close());

  function control(method, route, body) {
    return request(`${base}${route}`, {
      method,
      headers: { Authorization: `Bearer ${issuer.controlToken}`, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
  }

  async function signIn() {
    const res = await postJson(base, '/sign_in', { email: 'root@zav.test', password: 'p4ss word' });
    return JSON.parse(res.body).token;
  }

  it('answers the preflight for the page origin only', async () => {
    for (const route of ['/sign_in', '/api/sign']) {
      const res = await request(`${base}${route}`, {
        method: 'OPTIONS',
        headers: { ...PAGE, 'Access-Control-Request-Method': 'POST',
                   'Access-Control-Request-Headers': 'content-type,credential' },
      });
      assert.equal(res.status, 204);
      assert.equal(res.headers['access-control-allow-origin'], PAGE_ORIGIN);
      const allowed = res.headers['access-control-allow-headers'].toLowerCase().split(/\s*,\s*/);
      assert.ok(allowed.includes('content-type') && allowed.includes('credential'), allowed.join());
      assert.match(res.headers['access-control-allow-methods'], /POST/);
    }
    const foreign = await request(`${base}/sign_in`, {
      method: 'OPTIONS', headers: { Origin: 'http://evil.test', 'Access-Control-Request-Method': 'POST' },
    });
    assert.equal(foreign.headers['access-control-allow-origin'], undefined);
  });

  it('signs in with the configured credentials and refuses others with a 200 text', async () => {
    const ok = await postJson(base, '/sign_in', { email: 'root@zav.test', password: 'p4ss word' });
    assert.equal(ok.status, 200);
    assert.equal(ok.headers['access-control-allow-origin'], PAGE_ORIGIN);
    const { token } = JSON.parse(ok.body);
    assert.match(token, /^[0-9a-f]{48}$/);
    assert.notEqual(await signIn(), token, 'tokens are random');

    for (const form of [{ email: 'root@zav.test', password: 'wrong' }, { email: '', password: '' },
                        { email: 'ROOT@zav.test', password: 'p4ss word' }, { email: 'root@zav.test', password: 'p4ss word ' }]) {
      const res = await postJson(base, '/sign_in', form);
      assert.equal(res.status, 200, JSON.stringify(form));
      assert.equal(res.body, REFUSAL_TEXT);
      assert.equal(res.headers['access-control-allow-origin'], PAGE_ORIGIN);
    }
    assert.equal((await postJson(base, '/sign_in', 'not json')).status, 400);
  });

  it('signs key and command with a signature that verifies against its public key', async () => {
    const token = await signIn();
    const key = 'MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQC/+key==';
    const res = await postJson(base, '/api/sign', { token, user_pub_key: key, url: 'grant "ops" *' });
    assert.equal(res.status, 200);
    assert.equal(res.headers['access-control-allow-origin'], PAGE_ORIGIN);
    const text = JSON.parse(res.body);
    assert.equal(typeof text, 'string', 'the signed text comes as a JSON string');
    assert.doesNotMatch(text, /\s/);

    const pem = (await request(`${base}/public_key`)).body;
    const publicKey = crypto.createPublicKey(pem);
    const payload = verifySignedText(publicKey, text);
    assert.equal(payload.user_pub_key, key);
    assert.equal(payload.url, 'grant "ops" *');
    const [head, signature] = text.split('.');
    const forged = `${Buffer.from(JSON.stringify({ ...payload, url: 'grant "all" *' })).toString('base64url')}.${signature}`;
    assert.equal(verifySignedText(publicKey, forged), null);
    assert.equal(verifySignedText(publicKey, `${head}.${Buffer.alloc(64).toString('base64url')}`), null);
  });

  it('answers an unknown token with 401 and CORS headers', async () => {
    const res = await postJson(base, '/api/sign', { token: 'f'.repeat(48), user_pub_key: 'k', url: 'u' });
    assert.equal(res.status, 401);
    assert.equal(res.headers['access-control-allow-origin'], PAGE_ORIGIN);
  });

  it('records the request bodies exactly as sent', async () => {
    await control('DELETE', '/_control/requests');
    const raw = '{"email":" a@b ","password":""}';
    await postJson(base, '/sign_in', raw, { ...PAGE, credential: 'same-origin' });
    const log = JSON.parse((await control('GET', '/_control/requests')).body);
    assert.equal(log.length, 1);
    assert.equal(log[0].endpoint, 'sign_in');
    assert.equal(log[0].body, raw);
    assert.equal(log[0].headers.credential, 'same-origin');
  });

  describe('steered answers', () => {
    after(() => control('POST', '/_control/reset'));

    const cases = [
      { name: 'a refusal text with status 200', change: { sign_in: { mode: 'refuse', text: 'Account locked.' } },
        check: (res) => { assert.equal(res.status, 200); assert.equal(res.body, 'Account locked.'); } },
      { name: 'a 500', change: { sign_in: { mode: 'status', status: 500 } },
        check: (res) => { assert.equal(res.status, 500); assert.equal(res.headers['access-control-allow-origin'], PAGE_ORIGIN); } },
      { name: 'no CORS headers', change: { sign_in: { mode: 'normal', cors: false } },
        check: (res) => { assert.equal(res.status, 200); assert.equal(res.headers['access-control-allow-origin'], undefined); } },
    ];
    for (const { name, change, check } of cases) {
      it(name, async () => {
        const set = await control('POST', '/_control', change);
        assert.equal(set.status, 200, set.body);
        check(await postJson(base, '/sign_in', { email: 'root@zav.test', password: 'p4ss word' }));
        await control('POST', '/_control/reset');
      });
    }

    it('a delay holds the answer back', async () => {
      await control('POST', '/_control', { sign: { delayMs: 400 } });
      const token = await signIn();
      const started = Date.now();
      const res = await postJson(base, '/api/sign', { token, user_pub_key: 'k', url: 'u' });
      assert.ok(Date.now() - started >= 390, `answered after ${Date.now() - started} ms`);
      assert.equal(res.status, 200);
    });

    it('drop closes the connection without an answer', async () => {
      await control('POST', '/_control', { sign_in: { mode: 'drop' } });
      await assert.rejects(postJson(base, '/sign_in', { email: '', password: '' }), /socket hang up|ECONNRESET/);
    });

    it('rejects unknown settings', async () => {
      for (const change of [{ sign_in: { mode: 'teapot' } }, { nope: {} }, { sign: { status: 99 } }, { sign: { colour: 1 } }]) {
        const res = await control('POST', '/_control', change);
        assert.equal(res.status, 400, JSON.stringify(change));
      }
    });
  });
});

describe('dev issuer against web pages', () => {
  let issuer;
  let base;
  let port;
  before(async () => {
    issuer = createIssuer({ email: 'root@zav.test', password: 'pw', control: true });
    base = await issuer.listen(0, '127.0.0.1');
    port = Number(new URL(base).port);
  });
  after(() => issuer.close());
  const credentials = JSON.stringify({ email: 'root@zav.test', password: 'pw' });

  // A page on another name that resolves to 127.0.0.1 (DNS rebinding) sends that name.
  it('refuses with 421 any Host but its own loopback address and port', async () => {
    const foreign = ['evil.example', `evil.example:${port}`, `localhost:${port}`, `127.0.0.2:${port}`,
                     `127.0.0.1:${port + 1}`, '127.0.0.1'];
    for (const host of foreign) {
      for (const [method, headers] of [['POST', { 'Content-Type': 'application/json' }],
                                       ['OPTIONS', { 'Access-Control-Request-Method': 'POST' }]]) {
        const res = await request(`${base}/sign_in`, { method, headers: { ...PAGE, ...headers, Host: host }, body: credentials });
        assert.equal(res.status, 421, `${method} with Host ${JSON.stringify(host)}`);
        assert.equal(res.headers['access-control-allow-origin'], undefined);
        assert.doesNotMatch(res.body, /token/);
      }
    }
    // HTTP/1.0 lets a request go without any Host.
    const bare = await new Promise((resolve, reject) => {
      let answer = '';
      const socket = net.connect({ host: '127.0.0.1', port }, () => socket.end('OPTIONS /sign_in HTTP/1.0\r\n\r\n'));
      socket.setEncoding('utf8');
      socket.on('data', (chunk) => { answer += chunk; });
      socket.on('end', () => resolve(answer));
      socket.on('error', reject);
    });
    assert.match(bare, /^HTTP\/1\.1 421 /);
    const own = await request(`${base}/sign_in`, {
      method: 'POST', headers: { ...PAGE, 'Content-Type': 'application/json', Host: `127.0.0.1:${port}` }, body: credentials,
    });
    assert.equal(own.status, 200);
    assert.match(JSON.parse(own.body).token, /^[0-9a-f]{48}$/);
  });

  // What a plain HTML form can send without a preflight.
  it('takes only application/json bodies on its JSON endpoints (415 otherwise)', async () => {
    issuer.reset();
    for (const type of ['text/plain', 'application/x-www-form-urlencoded', 'multipart/form-data; boundary=x', undefined]) {
      for (const route of ['/sign_in', '/api/sign']) {
        const headers = type === undefined ? PAGE : { ...PAGE, 'Content-Type': type };
        const res = await request(`${base}${route}`, { method: 'POST', headers, body: credentials });
        assert.equal(res.status, 415, `${route} as ${type}`);
      }
    }
    assert.deepEqual(issuer.requests, [], 'refused bodies are not taken as calls');
    const charset = await postJson(base, '/sign_in', credentials, { ...PAGE, 'Content-Type': 'application/json; charset=utf-8' });
    assert.equal(charset.status, 200);
  });

  it('answers /_control only with its control token', async () => {
    assert.match(issuer.controlToken, /^[0-9a-f]{48}$/);
    const wrong = [undefined, '', `Bearer ${'0'.repeat(48)}`, `Bearer ${issuer.controlToken}0`, `Basic ${issuer.controlToken}`,
                   issuer.controlToken];
    for (const authorization of wrong) {
      const headers = { 'Content-Type': 'application/json', ...(authorization === undefined ? {} : { Authorization: authorization }) };
      const read = await request(`${base}/_control`, { headers });
      assert.equal(read.status, 403, `GET with ${JSON.stringify(authorization)}`);
      const change = await request(`${base}/_control`, { method: 'POST', headers, body: '{"sign_in":{"mode":"refuse"}}' });
      assert.equal(change.status, 403, `POST with ${JSON.stringify(authorization)}`);
    }
    assert.equal(JSON.parse((await request(`${base}/_control`, { headers: { Authorization: `Bearer ${issuer.controlToken}` } })).body)
      .sign_in.mode, 'normal', 'nothing was changed');

    const other = createIssuer({ control: true });
    assert.notEqual(other.controlToken, issuer.controlToken, 'each issuer makes its own token');
    assert.equal(createIssuer({}).controlToken, null);
  });
});

describe('dev issuer command line', () => {
  function startCli(args, env = process.env) {
    const child = startProcess(process.execPath, [MAIN, ...args], { stdio: ['ignore', 'pipe', 'pipe'], env });
    child.output = collectOutput(child);
    return child;
  }

  it('says it is a test tool, listens on loopback and stops on SIGTERM', async () => {
    const child = startCli(['--port', '0', '--email', 'a@b.c', '--password', 'pw', '--sign-in', 'status:503']);
    try {
      const [, url] = await waitForOutput(child, /Listening on (http:\/\/127\.0\.0\.1:\d+)/, 15000, 'the dev issuer to start');
      assert.match(child.output.stdout, /development and test tool/i);
      const res = await postJson(url, '/sign_in', { email: 'a@b.c', password: 'pw' });
      assert.equal(res.status, 503, 'the --sign-in switch steers the answer');
      const control = await request(`${url}/_control`);
      assert.equal(control.status, 404, 'the control endpoints are off without --control');
      child.kill('SIGTERM');
      assert.deepEqual(await withTimeout(child.exited, 10000, 'exit'), { code: 0, signal: null });
      const { port } = new URL(url);
      assert.equal(await canConnect('127.0.0.1', Number(port)), false);
    } finally {
      child.kill('SIGKILL');
    }
  });

  it('prints its control token on a line of its own, and /_control takes only that token', async () => {
    const issuer = await startDevIssuer(['--port', '0', '--control']);
    try {
      assert.match(issuer.controlToken, /^[0-9a-f]{48}$/);
      assert.equal((await request(`${issuer.url}/_control`)).status, 403);
      const set = await issuer.control('POST', '/_control', { sign_in: { mode: 'status', status: 503 } });
      assert.equal(set.status, 200, set.body);
      const res = await postJson(issuer.url, '/sign_in', { email: 'admin@example.com', password: 'admin' });
      assert.equal(res.status, 503, 'the change took effect');
      assert.deepEqual(await issuer.stop(), { code: 0, signal: null });
    } finally {
      issuer.child.kill('SIGKILL');
    }
  });

  it('refuses addresses other machines can reach, unknown options, and a start with no origin to allow', async () => {
    const { ZAV_PAGE_ORIGIN: _, ...withoutOrigin } = process.env;
    const cases = [
      { args: ['--host', '0.0.0.0'] }, { args: ['--host', '192.168.1.10'] }, { args: ['--host', '::'] },
      { args: ['--frobnicate'] },
      { args: [], env: withoutOrigin, says: /no origin to allow: name one with --allow-origin, or set ZAV_PAGE_ORIGIN/ },
    ];
    for (const { args, env, says } of cases) {
      const child = startCli(['--port', '0', ...args], env);
      const { code } = await withTimeout(child.exited, 10000, 'exit');
      assert.equal(code, 2, `${args.join(' ')}: ${child.output.stdout}${child.output.stderr}`);
      assert.doesNotMatch(child.output.stdout, /Listening/);
      if (says) assert.match(child.output.stderr, says);
    }
  });
});
