#!/usr/bin/env node
'use strict';
// Command line of the development issuer. Run with --help for the options.

const { createIssuer, isLoopbackHost, defaultOrigin } = require('./issuer.js');

const USAGE = `Usage: node tools/dev-issuer/main.js [options]

A local issuer service for trying ZAV Admin and for its end-to-end tests.
It is a development and test tool: it keeps tokens in memory, signs with a key
made at start, and listens on loopback only.

Options:
  --host HOST            loopback address to listen on (default 127.0.0.1)
  --port PORT            TCP port (default 47110; 0 picks a free one)
  --email ADDRESS        the e-mail address that signs in (default admin@example.com)
  --password TEXT        its password (default admin)
  --allow-origin ORIGIN  origin allowed by CORS; repeatable, "*" for any
                         (default: $ZAV_PAGE_ORIGIN, the program's page)
  --sign-in MODE         how POST /sign_in answers (see MODES)
  --sign MODE            how POST /api/sign answers (see MODES)
  --delay-ms N           hold every answer back by N milliseconds
  --control              enable the /_control endpoints, so tests can change the
                         answers while it runs; they need the control token that
                         is printed at start, as "Authorization: Bearer TOKEN"
  --help                 show this text

MODES: normal (default), refuse (status 200 with a refusal text),
       status:CODE (for example status:500), hang (never answer),
       drop (close the connection without an answer), no-cors (normal answers
       without CORS headers, so the browser refuses them)

Only requests whose Host header is the issuer's own address and port are answered
(421 otherwise), and POST bodies must be sent as application/json (415 otherwise).

Control endpoints (with --control and the control token):
  GET  /_control                  current behaviour of "sign_in" and "sign"
  POST /_control                  change it, e.g. {"sign_in": {"mode": "status", "status": 500}}
                                  settings: mode, status, text, delayMs, cors
  POST /_control/reset            back to normal; forgets tokens and requests
  GET  /_control/requests         the requests received so far (DELETE clears them)
`;

function parseMode(text) {
  const status = /^status:(\d{3})$/.exec(text);
  if (status) return { mode: 'status', status: Number(status[1]) };
  if (text === 'no-cors') return { mode: 'normal', cors: false };
  if (['normal', 'refuse', 'hang', 'drop'].includes(text)) return { mode: text };
  throw new Error(`unknown mode "${text}"`);
}

function parseArgs(argv) {
  const options = { host: '127.0.0.1', port: 47110, origins: [], behaviours: { sign_in: {}, sign: {} } };
  for (let i = 0; i < argv.length; i += 1) {
    const arg = argv[i];
    const eq = arg.indexOf('=');
    const name = eq > 0 ? arg.slice(0, eq) : arg;
    const known = ['--host', '--port', '--email', '--password', '--allow-origin', '--sign-in', '--sign',
                   '--delay-ms', '--control', '--help'];
    if (!known.includes(name)) throw new Error(`unknown option "${arg}"`);
    const needsValue = !['--control', '--help'].includes(name);
    let value;
    if (needsValue) {
      value = eq > 0 ? arg.slice(eq + 1) : argv[++i];
      if (value === undefined) throw new Error(`${name} needs a value`);
    }
    switch (name) {
      case '--host': options.host = value; break;
      case '--port':
        if (!/^\d+$/.test(value) || Number(value) > 65535) throw new Error(`bad port "${value}"`);
        options.port = Number(value);
        break;
      case '--email': options.email = value; break;
      case '--password': options.password = value; break;
      case '--allow-origin': options.origins.push(value); break;
      case '--sign-in': Object.assign(options.behaviours.sign_in, parseMode(value)); break;
      case '--sign': Object.assign(options.behaviours.sign, parseMode(value)); break;
      case '--delay-ms':
        if (!/^\d+$/.test(value)) throw new Error(`bad delay "${value}"`);
        options.behaviours.sign_in.delayMs = Number(value);
        options.behaviours.sign.delayMs = Number(value);
        break;
      case '--control': options.control = true; break;
      case '--help': options.help = true; break;
      default: throw new Error(`unknown option "${arg}"`);
    }
  }
  if (options.origins.length === 0 && !options.help) options.origins.push(defaultOrigin());
  return options;
}

async function main() {
  let options;
  try {
    options = parseArgs(process.argv.slice(2));
  } catch (error) {
    process.stderr.write(`dev-issuer: ${error.message}\n\n${USAGE}`);
    process.exit(2);
  }
  if (options.help) {
    process.stdout.write(USAGE);
    return;
  }
  if (!isLoopbackHost(options.host)) {
    process.stderr.write(`dev-issuer: refusing to listen on ${options.host}: loopback addresses only\n`);
    process.exit(2);
  }
  const issuer = createIssuer(options);
  let url;
  try {
    url = await issuer.listen(options.port, options.host);
  } catch (error) {
    process.stderr.write(`dev-issuer: cannot listen on ${options.host}:${options.port}: ${error.message}\n`);
    process.exit(1);
  }
  process.stdout.write(
    'ZAV dev issuer: a development and test tool, NOT an issuer service for real use.\n' +
    `Listening on ${url} (sign in as ${issuer.email} / ${issuer.password}; ` +
    `CORS for ${options.origins.join(', ')}${options.control ? '; /_control enabled' : ''}).\n` +
    `Build ZAV Admin against it with -DZAV_ISSUER_URL=${url}\n` +
    (options.control ? `Control token: ${issuer.controlToken}\n` : ''));
  const stop = () => issuer.close().then(() => process.exit(0));
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}

main();
