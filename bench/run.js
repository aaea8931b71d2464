'use strict';
// Runs every benchmark of ZAV Admin side by side with its contender and prints one table
// of figures and ratios. Started by scripts/bench.sh inside a private network namespace
// (so the program's fixed address, the build's page-origin.txt, is free whatever else runs), after a
// release build into build-bench/. See bench/README.md for the method.
//
//   node bench/run.js [--build DIR] [--rounds N] [--seconds S] [--startups N] [--genkeys N]
//                     [--keys N] [--only assets,keygen,webview,weight] [--minibrowser PATH]
//                     [--api API=DIR ...]
//
// Start-up and memory are measured for each WebKitGTK API given with --api (the tree DIR
// built against it: its zav-admin and bench/zav_bare_embed); without --api, for the API
// of --build alone. The asset server, key generation, "genkey" and the front-end's weight
// are --build's.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { run, startXvfb, stop } = require('../tools/harness');
const { benchmarkAssets, startNginx } = require('./lib/assets.js');
const webview = require('./lib/webview.js');
const { median, summarise, pairedRatios, formatNumber, formatRatio, renderTable } = require('./lib/stats.js');
const { CLASS_NAMES } = require('./lib/memory_classes.js');

const ROOT = path.resolve(__dirname, '..');

function parseArguments(argv) {
  const options = {
    build: path.join(ROOT, 'build-bench'),
    rounds: 5,
    seconds: 3,
    startups: 6,
    genkeys: 30,
    keys: 400,
    only: ['assets', 'keygen', 'webview', 'weight'],
    minibrowser: '',
    apis: [],
  };
  for (let i = 0; i < argv.length; i += 1) {
    const name = argv[i].replace(/^--/, '');
    const value = argv[i + 1];
    if (!(name in options || name === 'api') || value === undefined) {
      throw new Error(`unknown option or missing value: ${argv[i]}`);
    }
    i += 1;
    if (name === 'only') options.only = value.split(',');
    else if (name === 'api') options.apis.push(parseApiTree(value));
    else if (typeof options[name] === 'number') options[name] = Number(value);
    else options[name] = path.resolve(value);
  }
  if (options.apis.length === 0) options.apis.push({ api: webkitApiOf(options.build), build: options.build });
  if (new Set(options.apis.map((t) => t.api)).size !== options.apis.length) throw new Error('an API given twice with --api');
  return options;
}

// "6.0=build-bench-webkit60": a WebKitGTK API and the tree built against it.
function parseApiTree(text) {
  const match = /^(6\.0|4\.1|4\.0)=(.+)$/.exec(text);
  if (!match) throw new Error(`--api takes API=DIR with API 6.0, 4.1 or 4.0: ${text}`);
  const build = path.resolve(match[2]);
  const built = webkitApiOf(build);
  if (built !== match[1]) throw new Error(`--api ${text}: ${build} is built against WebKitGTK ${built}`);
  return { api: match[1], build };
}

// The API a tree was built against, as CMake recorded it (cmake/WebKitApi.cmake).
function webkitApiOf(build) {
  const cache = fs.readFileSync(path.join(build, 'CMakeCache.txt'), 'utf8');
  const found = /^ZAV_WEBKIT_API_USED:INTERNAL=(.*)$/m.exec(cache);
  if (!found) throw new Error(`${build}/CMakeCache.txt names no WebKitGTK API (ZAV_WEBKIT_API_USED)`);
  return found[1];
}

const log = (message) => process.stderr.write(`bench: ${message}\n`);

// ---------------------------------------------------------------------------------------
// What is measured

// "/", the library chunk the page loads and the largest source map of the build output.
function assetTargets(dist) {
  const files = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else files.push({ rel: path.relative(dist, full).split(path.sep).join('/'), size: fs.statSync(full).size });
    }
  };
  walk(dist);
  const html = fs.readFileSync(path.join(dist, 'index.html'), 'utf8');
  const scripts = [...html.matchAll(/<script[^>]*\ssrc="\/([^"]+)"/g)].map((m) => m[1]);
  const bySize = (a, b) => b.size - a.size;
  const vendor = files.filter((f) => scripts.includes(f.rel)).sort(bySize)[0];
  const map = files.filter((f) => f.rel.endsWith('.map')).sort(bySize)[0];
  if (!vendor || !map) throw new Error(`no script chunk or source map in ${dist}`);
  return [
    { name: '/', path: '/', size: fs.statSync(path.join(dist, 'index.html')).size },
    { name: 'vendor chunk', path: `/${vendor.rel}`, size: vendor.size },
    { name: 'largest map', path: `/${map.rel}`, size: map.size },
  ];
}

async function keyGeneration(build, keys, workDir) {
  const out = path.join(workDir, 'keygen.json');
  // Hundreds of keys take a few seconds; their long tail is what the limit allows for.
  const printed = await run(path.join(build, 'bench', 'zav_keygen_bench'),
    [`--benchmark_repetitions=${keys}`, `--benchmark_out=${out}`, '--benchmark_out_format=json',
     '--benchmark_color=false'], { timeout: 600000 });
  const report = JSON.parse(fs.readFileSync(out, 'utf8'));
  // The benchmark reports aggregates only: median, min and max of each contender.
  const figures = {};
  for (const run of report.benchmarks) {
    if (run.run_type !== 'aggregate') continue;
    const name = run.run_name.split('/')[0];
    const entry = (figures[name] = figures[name] || { wall: {}, cpu: {} });
    entry.wall[run.aggregate_name] = run.real_time;
    entry.cpu[run.aggregate_name] = run.cpu_time;
  }
  const ours = figures.zav_generate_rsa_key;
  const openssl = figures.openssl_EVP_PKEY_keygen;
  if (!ours || !openssl) throw new Error(`the key generation benchmark reported no medians:\n${printed}`);
  const ratioLine = (printed.match(/^ratio of medians.*$/m) || [''])[0];
  return { ours, openssl, printed: ratioLine };
}

// Script and stylesheet bytes of what the page loaded in the real window: the files it
// requested (from the page's resource timing) plus any inline script of the document.
function frontEndWeight(dist, resources) {
  const html = fs.readFileSync(path.join(dist, 'index.html'), 'utf8');
  let script = 0;
  let style = 0;
  const files = [];
  for (const { url } of resources) {
    const rel = new URL(url).pathname.slice(1);
    const file = path.join(dist, rel);
    if (!fs.existsSync(file)) continue;
    const size = fs.statSync(file).size;
    if (rel.endsWith('.js')) script += size;
    else if (rel.endsWith('.css')) style += size;
    else continue;
    files.push({ rel, size });
  }
  const inline = [...html.matchAll(/<script(?![^>]*\ssrc=)[^>]*>([\s\S]*?)<\/script>/g)]
    .reduce((sum, m) => sum + Buffer.byteLength(m[1]), 0);
  const inlineStyle = [...html.matchAll(/<style[^>]*>([\s\S]*?)<\/style>/g)]
    .reduce((sum, m) => sum + Buffer.byteLength(m[1]), 0);
  return { script: script + inline, style: style + inlineStyle, inlineScript: inline, files };
}

// The contenders of the start-up and memory figures: for each API, the program and its
// bare embed (and, where WebKit leaves the sandbox off by default, the bare embed with it
// on; on GTK 4, the program with GTK's GL renderer instead of cairo); MiniBrowser once.
// Each has a key for its results.
function startupContenders({ apis, minibrowser, nginxUrl }) {
  const contenders = [];
  for (const { api, build } of apis) {
    const program = path.join(build, 'zav-admin');
    const bare = path.join(build, 'bench', 'zav_bare_embed');
    contenders.push({ key: `zav ${api}`, file: program, args: [] });
    contenders.push({ key: `bare ${api}`, file: bare, args: [nginxUrl] });
    // WebKitGTK 6.0 always sandboxes its web process: its bare embed is the sandboxed one.
    if (api !== '6.0') contenders.push({ key: `sandboxed ${api}`, file: bare, args: ['--sandbox', nginxUrl] });
    if (api === '6.0') {
      contenders.push({ key: `zav ${api} gl`, file: program, args: [], extra: { GSK_RENDERER: 'gl' } });
    }
  }
  if (minibrowser) contenders.push({ key: 'minibrowser', file: minibrowser, args: [nginxUrl] });
  return contenders;
}

// The API whose libraries a MiniBrowser comes with: /usr/lib/<arch>/webkit2gtk-4.0/MiniBrowser.
function minibrowserApi(file) {
  const match = /webkit(?:2)?gtk-(\d\.\d)\//.exec(file);
  return match ? match[1] : '';
}

async function startups({ contenders, display, count }) {
  const results = Object.fromEntries(contenders.map((c) => [c.key, []]));
  for (let i = 0; i < count; i += 1) {
    // A B C D, then B C D A, and so on: none always goes first or last.
    const shift = i % contenders.length;
    const order = [...contenders.slice(shift), ...contenders.slice(0, shift)];
    for (const c of order) {
      const r = await webview.startOnce({ display, file: c.file, args: c.args, extra: c.extra });
      results[c.key].push(r);
      log(`start-up ${i + 1}/${count} ${c.key}: ${r.startupMs.toFixed(0)} ms to the sign-in page (${r.how}), ` +
          `RSS ${(r.rss / 2 ** 20).toFixed(0)} MiB, PSS ${(r.pss / 2 ** 20).toFixed(0)} MiB (RSS/PSS: ${r.processes.join(', ')})`);
    }
  }
  return results;
}

// ---------------------------------------------------------------------------------------
// The machine

function firstLine(text) {
  return String(text).split('\n').find((l) => l.trim()) || '';
}

// The first line a tool prints about its version, on whichever stream it uses.
function version(file, args) {
  const { spawnSync } = require('node:child_process');
  const result = spawnSync(file, args, { encoding: 'utf8' });
  return firstLine(`${result.stdout || ''}\n${result.stderr || ''}`) || `${file}: ?`;
}

function machine(minibrowser, apis) {
  const cpu = (fs.readFileSync('/proc/cpuinfo', 'utf8').match(/^model name\s*:\s*(.*)$/m) || [0, '?'])[1];
  const osName = (fs.readFileSync('/etc/os-release', 'utf8').match(/^PRETTY_NAME="(.*)"$/m) || [0, '?'])[1];
  const memGiB = os.totalmem() / 2 ** 30;
  return {
    summary: `${os.cpus().length} × ${cpu}, ${memGiB.toFixed(1)} GiB RAM, ${osName}, Linux ${os.release()}`,
    load: os.loadavg().map((l) => l.toFixed(2)).join(' '),
    versions: [
      version('nginx', ['-v']).replace(/^nginx version: /, ''),
      version('wrk', ['-v']).split(' [')[0],
      version('python3', ['--version']),
      version('openssl', ['version']).split(' (')[0],
      ...apis.map(({ api }) => {
        const [webkitModule, gtkModule] = api === '6.0' ? ['webkitgtk-6.0', 'gtk4'] : [`webkit2gtk-${api}`, 'gtk+-3.0'];
        return `WebKitGTK ${version('pkg-config', ['--modversion', webkitModule])} (API ${api}, ` +
          `GTK ${version('pkg-config', ['--modversion', gtkModule])})`;
      }),
      `MiniBrowser ${minibrowser || 'not given'}`,
    ].filter(Boolean).join(', '),
  };
}

// ---------------------------------------------------------------------------------------
// The table

const GOAL_MET = '✓';
const GOAL_MISSED = '✗';

function goalText(ratio, goal) {
  if (!goal) return '';
  const met = goal.op === '≥' ? ratio >= goal.value : ratio <= goal.value;
  return `${goal.op} ${goal.value} ${met ? GOAL_MET : GOAL_MISSED}`;
}

// One row: our figure and the contender's, medians with min–max, the ratio of the
// medians and, in brackets, the range of the per-round ratios.
// Figures come as samples, or as {median, min, max} already summarised (no pairs then).
function row(measure, ours, theirs, { digits = 0, goal, against } = {}) {
  const a = Array.isArray(ours) ? summarise(ours) : ours;
  const b = Array.isArray(theirs) ? summarise(theirs) : theirs;
  const ratio = a.median / b.median;
  const paired = Array.isArray(ours) ? pairedRatios(ours, theirs) : null;
  const ratioCell = `${formatRatio(ratio)}${paired ? ` [${formatRatio(paired.min)}–${formatRatio(paired.max)}]` : ''}`;
  return [measure, `${formatNumber(a.median, digits)} (${formatNumber(a.min, digits)}–${formatNumber(a.max, digits)})`,
          against, `${formatNumber(b.median, digits)} (${formatNumber(b.min, digits)}–${formatNumber(b.max, digits)})`,
          ratioCell, goalText(ratio, goal)];
}

function assetRows(assets, targets, connections) {
  const rows = [];
  const pick = (server, target, c, field) =>
    assets.samples[`${server}|${target}|${c}`].map((r) => r[field]);
  for (const target of targets) {
    for (const c of connections) {
      const label = `${target.name === '/' ? '"/"' : target.name} (${formatNumber(target.size, 0)} B), ${c} conn`;
      const headline = target.name !== 'largest map' && c >= 16;
      // Against nginx on every cell: at least its requests per second (small files 1.2×)
      // at no more than its CPU per request.
      const requestsGoal = { op: '≥', value: target.name === '/' ? 1.2 : 1.0 };
      rows.push(row(`${label}: req/s`, pick('zav', target.name, c, 'rps'), pick('nginx', target.name, c, 'rps'),
        { against: 'nginx', goal: requestsGoal }));
      rows.push(row(`${label}: p99 ms`, pick('zav', target.name, c, 'p99Ms'), pick('nginx', target.name, c, 'p99Ms'),
        { digits: 2, against: 'nginx', goal: headline ? { op: '≤', value: 1.0 } : null }));
      rows.push(row(`${label}: server CPU µs/req`, pick('zav', target.name, c, 'cpuUsPerRequest'),
        pick('nginx', target.name, c, 'cpuUsPerRequest'), { digits: 1, against: 'nginx', goal: { op: '≤', value: 1.0 } }));
      rows.push(row(`${label}: req/s`, pick('zav', target.name, c, 'rps'), pick('python', target.name, c, 'rps'),
        { against: 'python3 http.server', goal: headline ? { op: '≥', value: 10 } : null }));
      rows.push(row(`${label}: server CPU µs/req`, pick('zav', target.name, c, 'cpuUsPerRequest'),
        pick('python', target.name, c, 'cpuUsPerRequest'), { digits: 1, against: 'python3 http.server' }));
      const errors = ['zav', 'nginx', 'python'].map((s) => pick(s, target.name, c, 'errors').reduce((x, y) => x + y, 0));
      if (errors.some((e) => e > 0)) {
        rows.push([`${label}: wrk errors (all rounds)`, String(errors[0]), 'nginx / python', `${errors[1]} / ${errors[2]}`, '', '']);
      }
    }
  }
  return rows;
}

const mib = (bytes) => bytes / 2 ** 20;

// Per run of a contender: start-up, its two parts, and memory summed over the process tree
// or over the processes of one role ("UI process", or a helper's command name: a sandboxed
// web process has two bwrap processes above it).
const figures = (starts) => ({
  startup: (key) => starts[key].map((r) => r.startupMs),
  beforePage: (key) => starts[key].map((r) => r.beforePageMs),
  page: (key) => starts[key].map((r) => r.startupMs - r.beforePageMs),
  total: (key, field) => starts[key].map((r) => mib(r[field])),
  role: (key, role, field) => starts[key].map((r) => {
    const found = r.each.filter((p) => p.role === role);
    return found.length ? mib(found.reduce((sum, p) => sum + p[field], 0)) : NaN;
  }),
  roles: (key) => [...new Set(starts[key].flatMap((r) => r.each.map((p) => p.role)))],
});

// The program MiniBrowser is set against: the one of its API, else one on the same GTK,
// else the first.
function minibrowserPartner(apis, api) {
  const gtk = (a) => (a === '6.0' ? 4 : 3);
  return apis.find((a) => a === api) || apis.find((a) => gtk(a) === gtk(api)) || apis[0];
}

// For each API: the program's start-up and memory next to its own bare embed (the floor),
// the bare embed with WebKit's sandbox on (WebKitGTK 4.x; 6.0's always is) and MiniBrowser;
// memory summed over the process tree and, against the bare embed, process by process.
function webviewRowsOfApi(starts, api, minibrowser) {
  const f = figures(starts);
  const zav = `zav ${api}`;
  const measure = (text) => `${api}: ${text}`;
  const against = [[`bare ${api}`, `bare embed ${api} + nginx`, `bare embed ${api}`]];
  if (starts[`sandboxed ${api}`]) {
    against.push([`sandboxed ${api}`, `bare embed ${api}, sandboxed, + nginx`, `bare embed ${api}, sandboxed`]);
  }
  const withMinibrowser = minibrowser && minibrowser.partner === api;
  const rows = [];
  for (const [key, label] of against) {
    rows.push(row(measure('Start-up to rendered sign-in page: ms'), f.startup(zav), f.startup(key),
      { against: label, goal: key.startsWith('bare') ? { op: '≤', value: 0.8 } : null }));
  }
  if (withMinibrowser) {
    rows.push(row(measure('Start-up to rendered sign-in page: ms'), f.startup(zav), f.startup('minibrowser'),
      { against: `MiniBrowser ${minibrowser.api} + nginx`, goal: { op: '≤', value: 1.0 } }));
  }
  // Where the start-up goes: up to the page's own start, and the page from there.
  for (const [key, label] of against) {
    rows.push(row(measure('… of which up to the page\'s start: ms'), f.beforePage(zav), f.beforePage(key), { against: label }));
    rows.push(row(measure('… of which the page to its paint: ms'), f.page(zav), f.page(key), { against: label }));
  }
  for (const field of ['pss', 'rss']) {
    const label = measure(`Memory, process + helpers: ${field.toUpperCase()} MiB`);
    for (const [key, , short] of against) {
      rows.push(row(label, f.total(zav, field), f.total(key, field),
        { against: short, goal: field === 'pss' && key.startsWith('bare') ? { op: '≤', value: 0.6 } : null }));
    }
    if (withMinibrowser) {
      rows.push(row(label, f.total(zav, field), f.total('minibrowser', field),
        { against: `MiniBrowser ${minibrowser.api}`, goal: field === 'pss' ? { op: '≤', value: 0.55 } : null }));
    }
  }
  for (const role of f.roles(zav)) {
    for (const field of ['rss', 'pss']) {
      rows.push(row(measure(`Memory, ${role}: ${field.toUpperCase()} MiB`), f.role(zav, role, field),
        f.role(`bare ${api}`, role, field), { against: `bare embed ${api}` }));
    }
  }
  return rows;
}

// The program against another run of it, process by process: the same program on
// another API, or under another setting.
function programRows(starts, ours, theirs, label, measure, { goal = null } = {}) {
  const f = figures(starts);
  const rows = [
    row(measure('Start-up to rendered sign-in page: ms'), f.startup(ours), f.startup(theirs), { against: label, goal }),
    row(measure('… of which up to the page\'s start: ms'), f.beforePage(ours), f.beforePage(theirs), { against: label }),
    row(measure('… of which the page to its paint: ms'), f.page(ours), f.page(theirs), { against: label }),
    row(measure('Memory, process + helpers: PSS MiB'), f.total(ours, 'pss'), f.total(theirs, 'pss'), { against: label, goal }),
    row(measure('Memory, process + helpers: RSS MiB'), f.total(ours, 'rss'), f.total(theirs, 'rss'), { against: label }),
  ];
  const roles = [...new Set([...f.roles(ours), ...f.roles(theirs)])];
  for (const role of roles) {
    rows.push(row(measure(`Memory, ${role}: PSS MiB`), f.role(ours, role, 'pss'), f.role(theirs, role, 'pss'), { against: label }));
  }
  return rows;
}

// Every start-up and memory row: each API on its own, the program on 6.0 against the
// program on 4.1, and on 6.0 as it draws (cairo) against GTK's GL renderer.
function webviewRows(starts, apis, minibrowser) {
  const rows = apis.flatMap((api) => webviewRowsOfApi(starts, api, minibrowser));
  if (starts['zav 6.0'] && starts['zav 4.1']) {
    rows.push(...programRows(starts, 'zav 6.0', 'zav 4.1', 'ZAV Admin 4.1', (text) => `6.0 against 4.1: ${text}`,
      { goal: { op: '≤', value: 1.05 } }));
  }
  if (starts['zav 6.0 gl']) {
    rows.push(...programRows(starts, 'zav 6.0', 'zav 6.0 gl', 'ZAV Admin 6.0, GSK_RENDERER=gl',
      (text) => `6.0 cairo against GL: ${text}`));
  }
  return rows;
}

// Where the PSS of each contender's processes goes: median MiB per mapping class and
// process, largest rows first.
const PROCESS_ROLES = [['UI', 'UI process'], ['network', 'WebKitNetworkPr'], ['web', 'WebKitWebProces']];

function memoryBreakdownTable(starts, contenders) {
  const columns = contenders.flatMap(([key, name]) => PROCESS_ROLES.map(([label, role]) => ({ key, name, label, role })));
  const cell = ({ key, role }, className) => median(starts[key].map((run) => {
    const found = run.each.find((p) => p.role === role);
    return found && found.classes ? mib(found.classes[className]) : NaN;
  }));
  const rows = CLASS_NAMES.map((className) => ({ className, values: columns.map((c) => cell(c, className)) }));
  rows.sort((a, b) => b.values.reduce((x, y) => x + y, 0) - a.values.reduce((x, y) => x + y, 0));
  const sums = columns.map((_, i) => rows.reduce((sum, r) => sum + r.values[i], 0));
  const format = (v) => formatNumber(v, 1);
  return renderTable(['PSS MiB (medians)', ...columns.map((c) => `${c.name} ${c.label}`)], [
    ...rows.map((r) => [r.className, ...r.values.map(format)]),
    ['sum of the rows', ...sums.map(format)],
  ]);
}

// ---------------------------------------------------------------------------------------

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const dist = path.join(options.build, 'frontend-dist');
  const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'zav-bench-'));
  const connections = [1, 16, 128];
  const targets = assetTargets(dist);
  const rows = [];
  const raw = { options, targets };
  const info = machine(options.minibrowser, options.apis);
  const apis = options.apis.map((t) => t.api);
  let breakdown = '';
  log(`machine: ${info.summary}; load average ${info.load}`);

  if (options.only.includes('assets')) {
    log(`asset server: ${options.rounds} rounds × ${targets.length} paths × ${connections.length} connection counts × 3 servers, ${options.seconds} s each`);
    const assets = await benchmarkAssets({
      program: path.join(options.build, 'bench', 'zav_asset_server'),
      origin: fs.readFileSync(path.join(options.build, 'page-origin.txt'), 'utf8').trim(), root: dist, targets, connections,
      seconds: options.seconds, rounds: options.rounds, workDir, log,
    });
    raw.assets = assets;
    rows.push(...assetRows(assets, targets, connections));
  }

  if (options.only.includes('keygen')) {
    log(`key generation: ${options.keys} keys each, interleaved in random order`);
    const keys = await keyGeneration(options.build, options.keys, workDir);
    raw.keygen = keys;
    rows.push(row('RSA-1024 key generation, in process: wall ms', keys.ours.wall, keys.openssl.wall,
      { digits: 2, against: 'OpenSSL EVP_PKEY_keygen', goal: { op: '≤', value: 0.7 } }));
    rows.push(row('RSA-1024 key generation, in process: CPU ms', keys.ours.cpu, keys.openssl.cpu,
      { digits: 2, against: 'OpenSSL EVP_PKEY_keygen', goal: { op: '≤', value: 0.7 } }));
  }

  if (options.only.includes('webview') || options.only.includes('weight')) {
    if (!options.minibrowser) throw new Error('--minibrowser PATH is needed for the start-up and weight figures');
    // nginx, tuned as above, serves the same build output to MiniBrowser.
    const nginx = await startNginx(dist, workDir);
    const xvfb = await startXvfb();
    try {
      const contenders = startupContenders({
        apis: options.apis, minibrowser: options.minibrowser, nginxUrl: `http://${nginx.host}:${nginx.port}/`,
      });
      log(`start-up and memory: ${options.startups} rounds of ${contenders.map((c) => c.key).join(', ')}`);
      const starts = await startups({ contenders, display: xvfb.display, count: options.startups });
      raw.startups = Object.fromEntries(Object.entries(starts).map(([k, v]) => [k, v.map(
        ({ startupMs, beforePageMs, how, rss, pss, processes, each }) =>
          ({ startupMs, beforePageMs, how, rss, pss, processes, each }))]));
      if (options.only.includes('webview')) {
        const minibrowser = options.minibrowser && {
          api: minibrowserApi(options.minibrowser), partner: minibrowserPartner(apis, minibrowserApi(options.minibrowser)),
        };
        rows.push(...webviewRows(starts, apis, minibrowser));
        breakdown = apis.map((api) => {
          const columns = [[`zav ${api}`, 'zav'], ...(starts[`zav ${api} gl`] ? [[`zav ${api} gl`, 'zav GL']] : []),
            [`bare ${api}`, 'bare']];
          return `PSS per process and mapping class, WebKitGTK ${api} (medians of the ${options.startups} start-ups, MiB):\n\n` +
            memoryBreakdownTable(starts, columns);
        }).join('\n\n');

        const genkeys = await webview.genkeyRoundTrips({
          display: xvfb.display, program: path.join(options.build, 'zav-admin'), count: options.genkeys, log,
        });
        raw.genkeys = genkeys;
        rows.push(row('"genkey" posted → "Responsed" printed: ms', genkeys.roundTrips, genkeys.openssl,
          { digits: 1, against: 'openssl genpkey (command)' }));
      }
      if (options.only.includes('weight')) {
        // The page is the same whichever API shows it: --build's program's, where it was measured.
        const weighed = starts[`zav ${webkitApiOf(options.build)}`] || starts[`zav ${apis[0]}`];
        const weight = frontEndWeight(dist, weighed[0].resources);
        raw.weight = weight;
        const REFERENCE_SCRIPT = 219659 + 6900;
        const REFERENCE_STYLE = 5663;
        rows.push(['Script the page loads: bytes', formatNumber(weight.script, 0), 'reference build',
          formatNumber(REFERENCE_SCRIPT, 0), formatNumber(weight.script / REFERENCE_SCRIPT, 3),
          `≤ ${formatNumber(REFERENCE_SCRIPT, 0)} B ${weight.script <= REFERENCE_SCRIPT ? GOAL_MET : GOAL_MISSED}`]);
        rows.push(['Stylesheet the page loads: bytes', formatNumber(weight.style, 0), 'reference build',
          formatNumber(REFERENCE_STYLE, 0), formatNumber(weight.style / REFERENCE_STYLE, 3), '']);
      }
    } finally {
      await xvfb.stop();
      await stop(nginx.child, { signal: 'SIGQUIT' });
    }
  }

  const header = [
    `ZAV Admin benchmarks, ${new Date().toISOString().replace(/\.\d+Z$/, 'Z')}`,
    `Machine: ${info.summary}; load average at start ${info.load}, at the end ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`,
    `Contenders: ${info.versions}`,
    `Medians (min–max); ratio = ZAV ÷ contender of the medians [range of the per-round ratios]. ` +
    `wrk: ${options.rounds} rounds × ${options.seconds} s per cell; start-up: ${options.startups} runs each; ` +
    `keys: ${options.keys} each; genkey: ${options.genkeys} each.`,
  ];
  const table = renderTable(['Measure', 'ZAV Admin', 'Contender', 'Contender figure', 'Ratio', 'Goal'], rows);
  const text = `${header.join('\n')}\n\n${table}\n${breakdown ? `\n${breakdown}\n` : ''}`;
  const resultsDir = path.join(options.build, 'bench-results');
  fs.mkdirSync(resultsDir, { recursive: true });
  fs.writeFileSync(path.join(resultsDir, 'table.md'), text);
  fs.writeFileSync(path.join(resultsDir, 'raw.json'), JSON.stringify({ info, ...raw }, null, 1));
  fs.rmSync(workDir, { recursive: true, force: true });
  process.stdout.write(`\n${text}`);
  log(`table and raw figures saved in ${resultsDir}`);
}

main().then(() => process.exit(0), (error) => {
  process.stderr.write(`bench: ${error.stack || error.message}\n`);
  process.exit(1);
});
