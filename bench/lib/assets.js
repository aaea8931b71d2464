'use strict';
// The asset server under wrk, next to nginx tuned for static files and to Python's
// http.server, all three serving the same build output from the same machine.

const fs = require('node:fs');
const path = require('node:path');

const {
  startProcess, running, stop, run, waitForOutput, descendants, waitFor, hopeless, request, cpuMicroseconds,
} = require('../../tools/harness');

const BENCH_DIR = path.resolve(__dirname, '..');
const SERVER_START_MS = 15000;

async function waitUntilServing(host, port, child, what) {
  await waitFor(async () => {
    if (!running(child)) throw hopeless(`${what} ended at start`);
    return request(`http://${host}:${port}/`, { timeout: 5000 });
  }, { timeout: SERVER_START_MS, what: `${what} to answer` });
}

// At the program's own address (`origin`, its page's), as the program serves.
async function startZav(program, origin) {
  const { hostname: host, port: fixedPort } = new URL(origin);
  const child = startProcess(program, [`${host}:${fixedPort}`]);
  const [, port] = await waitForOutput(child, /listening on (\d+)/, SERVER_START_MS, 'the asset server to listen');
  return { name: 'zav', label: 'zav-admin server', host, port: Number(port), child, pids: () => [child.pid] };
}

async function startNginx(root, workDir) {
  const host = '127.0.0.1';
  const port = 8081;
  const prefix = path.join(workDir, 'nginx');
  fs.mkdirSync(prefix, { recursive: true });
  const config = fs.readFileSync(path.join(BENCH_DIR, 'nginx.conf.in'), 'utf8')
    // Run as root (inside the benchmark's own network namespace) its workers would
    // otherwise switch to "nobody", who may not read the build tree.
    .replaceAll('@USER@', process.getuid() === 0 ? 'user root;' : '')
    .replaceAll('@PREFIX@', prefix)
    .replaceAll('@LISTEN@', `${host}:${port}`)
    .replaceAll('@ROOT@', root);
  const configFile = path.join(prefix, 'nginx.conf');
  fs.writeFileSync(configFile, config);
  const child = startProcess('nginx', ['-c', configFile, '-p', prefix], { stdio: ['ignore', 'ignore', 'pipe'] });
  await waitUntilServing(host, port, child, 'nginx');
  // Master and workers.
  return { name: 'nginx', label: 'nginx', host, port, child, pids: () => [child.pid, ...descendants(child.pid)] };
}

async function startPython(root) {
  const host = '127.0.0.1';
  const port = 8082;
  // It logs every request to standard error; that is part of the naive baseline.
  const child = startProcess('python3', ['-m', 'http.server', String(port), '--bind', host, '--directory', root],
    { stdio: ['ignore', 'ignore', 'ignore'] });
  await waitUntilServing(host, port, child, 'python3 -m http.server');
  return { name: 'python', label: 'python3 -m http.server', host, port, child, pids: () => [child.pid] };
}

// Every server must answer each benchmarked path with the very file of the build
// output, or the comparison means nothing.
async function checkSameAnswers(servers, targets, root) {
  for (const target of targets) {
    const file = target.path === '/' ? 'index.html' : target.path.slice(1);
    const expected = fs.readFileSync(path.join(root, file));
    for (const server of servers) {
      const { status, bytes } = await request(`http://${server.host}:${server.port}${target.path}`, { timeout: 5000 });
      if (status !== 200 || !bytes.equals(expected)) {
        throw new Error(`${server.label} answers ${target.path} with status ${status} and ${bytes.length} bytes, ` +
                        `not the ${expected.length} bytes of ${file}`);
      }
    }
  }
}

function parseWrk(output) {
  const line = output.split('\n').find((l) => l.startsWith('RESULT '));
  if (!line) throw new Error(`wrk printed no result:\n${output}`);
  const values = Object.fromEntries(line.slice(7).trim().split(' ').map((pair) => {
    const [key, value] = pair.split('=');
    return [key, Number(value)];
  }));
  return values;
}

async function wrk(server, target, connections, seconds) {
  const threads = Math.min(2, connections);
  const url = `http://${server.host}:${server.port}${target}`;
  const args = ['-t', String(threads), '-c', String(connections), '-d', `${seconds}s`, '--timeout', '5s',
                '-s', path.join(BENCH_DIR, 'wrk_report.lua'), url];
  const pids = server.pids();
  const cpuBefore = cpuMicroseconds(pids);
  // wrk may wait out its own 5 s timeout on every connection before it reports.
  const output = await run('wrk', args, { timeout: (seconds + 60) * 1000 });
  const cpuAfter = cpuMicroseconds(pids);
  const r = parseWrk(output);
  const errors = r.connect_errors + r.read_errors + r.write_errors + r.status_errors + r.timeouts;
  return {
    rps: r.requests / (r.duration_us / 1e6),
    p99Ms: r.p99_us / 1000,
    cpuUsPerRequest: r.requests > 0 ? (cpuAfter - cpuBefore) / r.requests : NaN,
    requests: r.requests,
    errors,
  };
}

// Runs the whole matrix, interleaved: in each round, for each cell, every server once,
// in an order that rotates from round to round.
async function benchmarkAssets({ program, origin, root, targets, connections, seconds, rounds, workDir, log }) {
  const servers = [];
  try {
    servers.push(await startZav(program, origin));
    servers.push(await startNginx(root, workDir));
    servers.push(await startPython(root));
    await checkSameAnswers(servers, targets, root);

    log('warming up');
    for (const server of servers) {
      for (const target of targets) await wrk(server, target.path, 16, 1);
    }

    const samples = {}; // `${server}|${target}|${connections}` -> [result]
    for (let round = 0; round < rounds; round += 1) {
      for (const target of targets) {
        for (const c of connections) {
          const order = servers.map((_, i) => servers[(i + round) % servers.length]);
          for (const server of order) {
            const result = await wrk(server, target.path, c, seconds);
            const key = `${server.name}|${target.name}|${c}`;
            (samples[key] = samples[key] || []).push(result);
            log(`round ${round + 1}/${rounds} ${target.name} c=${c} ${server.name}: ` +
                `${result.rps.toFixed(0)} req/s, p99 ${result.p99Ms.toFixed(2)} ms, ` +
                `${result.cpuUsPerRequest.toFixed(1)} µs CPU/req${result.errors ? `, ${result.errors} errors` : ''}`);
          }
        }
      }
    }
    return { servers: servers.map(({ name, label }) => ({ name, label })), samples };
  } finally {
    for (const server of servers) await stop(server.child, { signal: server.name === 'nginx' ? 'SIGQUIT' : 'SIGTERM' });
  }
}

module.exports = { benchmarkAssets, startNginx };
