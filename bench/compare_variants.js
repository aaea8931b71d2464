'use strict';
// Start-up and memory of the program under a few environment variants, side by side in
// one run: each round starts every variant once (the order rotated from round to round)
// and the table gives medians with min–max, the ratio to the first variant, and each
// variant's PSS per process and mapping class. For trying one setting at a time; run it
// in a private network namespace, as scripts/bench.sh does, so the fixed address is free:
//
//   node bench/compare_variants.js [--build DIR] [--runs N] [--program FILE] [--args A,B]
//        --variant 'as built' --variant 'no GDK GL: GDK_GL=disable' ...
//
// A variant is "NAME" or "NAME: VAR=VALUE VAR=VALUE"; "NAME @ FILE: ..." starts the program
// FILE instead (a build with and a build without a change); the first is the reference.

const path = require('node:path');

const { startXvfb } = require('../tools/harness');
const { startOnce } = require('./lib/webview.js');
const { CLASS_NAMES } = require('./lib/memory_classes.js');
const { median, summarise, pairedRatios, formatNumber, formatRatio, renderTable } = require('./lib/stats.js');

function parseVariant(text) {
  const [head, settings = ''] = text.split(/:\s*(.*)/s);
  const [name, program = ''] = head.split(/\s+@\s+/);
  const extra = {};
  for (const pair of settings.split(/\s+/).filter(Boolean)) {
    const at = pair.indexOf('=');
    if (at < 1) throw new Error(`not VAR=VALUE: ${pair}`);
    extra[pair.slice(0, at)] = pair.slice(at + 1);
  }
  return { name: name.trim(), program: program.trim() && path.resolve(program.trim()), extra };
}

function parseArguments(argv) {
  const options = { build: path.resolve(__dirname, '..', 'build-bench'), runs: 4, program: '', args: [], variants: [] };
  for (let i = 0; i < argv.length; i += 2) {
    const [name, value] = [argv[i].replace(/^--/, ''), argv[i + 1]];
    if (value === undefined) throw new Error(`missing value: ${argv[i]}`);
    if (name === 'variant') options.variants.push(parseVariant(value));
    else if (name === 'runs') options.runs = Number(value);
    else if (name === 'args') options.args = value.split(',');
    else if (name === 'build' || name === 'program') options[name] = path.resolve(value);
    else throw new Error(`unknown option: ${argv[i]}`);
  }
  if (options.variants.length < 2) throw new Error('give at least two --variant');
  options.program = options.program || path.join(options.build, 'zav-admin');
  return options;
}

const mib = (bytes) => bytes / 2 ** 20;
const range = (values, digits) => {
  const s = summarise(values);
  return `${formatNumber(s.median, digits)} (${formatNumber(s.min, digits)}–${formatNumber(s.max, digits)})`;
};

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const { variants } = options;
  const results = variants.map(() => []);
  const xvfb = await startXvfb();
  try {
    for (let round = 0; round < options.runs; round += 1) {
      for (let k = 0; k < variants.length; k += 1) {
        const index = (k + round) % variants.length;
        const r = await startOnce({
          display: xvfb.display, file: variants[index].program || options.program, args: options.args,
          extra: variants[index].extra,
        });
        results[index].push(r);
        process.stderr.write(`round ${round + 1} ${variants[index].name}: ${r.startupMs.toFixed(0)} ms, ` +
          `PSS ${mib(r.pss).toFixed(0)} MiB (${r.processes.join(', ')})\n`);
      }
    }
  } finally {
    await xvfb.stop();
  }

  const roles = [...new Set(results[0].flatMap((r) => r.each.map((p) => p.role)))];
  const perRole = (runs, role, pick) => runs.map((r) => {
    const found = r.each.find((p) => p.role === role);
    return found ? pick(found) : NaN;
  });
  const rows = [];
  const measure = (label, pick, digits) => {
    const reference = results[0].map(pick);
    for (let v = 0; v < variants.length; v += 1) {
      const samples = results[v].map(pick);
      const paired = pairedRatios(samples, reference);
      rows.push([label, variants[v].name, range(samples, digits),
        v === 0 ? '' : `${formatRatio(median(samples) / median(reference))} [${formatRatio(paired.min)}–${formatRatio(paired.max)}]`]);
    }
  };
  measure('start-up to the sign-in page, ms', (r) => r.startupMs, 0);
  measure('… of which before the page starts, ms', (r) => r.beforePageMs, 0);
  measure('… of which the page, ms', (r) => r.startupMs - r.beforePageMs, 0);
  measure('summed PSS, MiB', (r) => mib(r.pss), 1);
  measure('summed RSS, MiB', (r) => mib(r.rss), 1);
  for (const role of roles) measure(`${role} PSS, MiB`, (r) => perRole([r], role, (p) => mib(p.pss))[0], 1);
  process.stdout.write(`${renderTable(['Measure', 'Variant', 'Median (min–max)', 'Ratio to the first [per round]'], rows)}\n\n`);

  const columns = variants.flatMap((v, i) => roles.map((role) => ({ variant: v.name, i, role })));
  const classRows = CLASS_NAMES.map((className) => [className, ...columns.map(({ i, role }) =>
    formatNumber(median(perRole(results[i], role, (p) => (p.classes ? mib(p.classes[className]) : NaN))), 1))]);
  process.stdout.write(`${renderTable(['PSS MiB (medians)', ...columns.map((c) => `${c.variant} / ${c.role}`)], classRows)}\n`);
}

main().then(() => process.exit(0), (error) => {
  process.stderr.write(`compare_variants: ${error.stack || error.message}\n`);
  process.exit(1);
});
