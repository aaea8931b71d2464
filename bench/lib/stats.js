'use strict';
// Medians, ranges, ratios and the plain-text table.

function sorted(values) {
  return [...values].filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
}

function median(values) {
  const s = sorted(values);
  if (s.length === 0) return NaN;
  const mid = Math.floor(s.length / 2);
  return s.length % 2 === 1 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
}

function summarise(values) {
  const s = sorted(values);
  return { median: median(s), min: s.length ? s[0] : NaN, max: s.length ? s[s.length - 1] : NaN, n: s.length };
}

// Ratios of the samples taken side by side (same index = same round).
function pairedRatios(ours, theirs) {
  const ratios = ours.map((v, i) => v / theirs[i]).filter((r) => Number.isFinite(r));
  return ratios.length ? summarise(ratios) : null;
}

function formatNumber(value, digits) {
  if (!Number.isFinite(value)) return 'n/a';
  return value.toLocaleString('en-US', { minimumFractionDigits: digits, maximumFractionDigits: digits });
}

// Two decimals, or two significant digits for ratios below 0.1.
function formatRatio(value) {
  if (!Number.isFinite(value)) return 'n/a';
  return value < 0.1 ? value.toPrecision(2) : formatNumber(value, 2);
}

// A Markdown table whose columns are padded to line up in a terminal too.
function renderTable(head, rows) {
  const widths = head.map((h, i) => Math.max(h.length, ...rows.map((r) => String(r[i]).length)));
  const line = (cells) => `| ${cells.map((c, i) => String(c).padEnd(widths[i])).join(' | ')} |`;
  return [line(head), `|${widths.map((w) => '-'.repeat(w + 2)).join('|')}|`, ...rows.map(line)].join('\n');
}

module.exports = { median, summarise, pairedRatios, formatNumber, formatRatio, renderTable };
