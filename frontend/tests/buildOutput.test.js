// @vitest-environment node
import { execFile } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const FRONTEND = fileURLToPath(new URL('..', import.meta.url));
const ISSUER_URL = 'https://issuer.build-test.example';
// The two script chunks of the reference build together.
const SHIPPED_JS_BUDGET = 226559;

// Runs the build the way the program's build does: npm, an output directory given
// on the command line, the issuer URL in the environment.
function npmBuild(outDir, issuerUrl) {
  const env = { ...process.env };
  delete env.NODE_ENV; // the test runner's "test" would select development builds
  delete env.ZAV_ISSUER_URL;
  if (issuerUrl !== undefined) {
    env.ZAV_ISSUER_URL = issuerUrl;
  }
  return promisify(execFile)('npm', ['run', 'build', '--', '--outDir', outDir, '--emptyOutDir'], {
    cwd: FRONTEND,
    env,
  });
}

function listFiles(dir, prefix = '') {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory()
      ? listFiles(path.join(dir, entry.name), `${prefix}${entry.name}/`)
      : [`${prefix}${entry.name}`],
  );
}

// "#b45309" and "#fff" as "rgb(180, 83, 9)" and "rgb(255, 255, 255)".
function rgbOf(value) {
  return value.replace(/#([0-9a-f]{6}|[0-9a-f]{3})\b/gi, (_match, hex) => {
    const full = hex.length === 3 ? [...hex].map((digit) => digit + digit).join('') : hex;
    const [r, g, b] = [0, 2, 4].map((at) => parseInt(full.slice(at, at + 2), 16));
    return `rgb(${r}, ${g}, ${b})`;
  });
}

// Selector -> declarations of a minified stylesheet without at-rules.
function rulesOf(css) {
  const rules = new Map();
  for (const [, selector, body] of css.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
    rules.set(selector.trim(), rgbOf(body));
  }
  return rules;
}

let outDir;
let files;
const read = (file) => readFileSync(path.join(outDir, file), 'utf8');

beforeAll(async () => {
  outDir = mkdtempSync(path.join(tmpdir(), 'zav-frontend-build-'));
  await npmBuild(outDir, ISSUER_URL);
  files = listFiles(outDir).sort();
}, 120_000);

afterAll(() => {
  rmSync(outDir, { recursive: true, force: true });
});

const find = (pattern) => {
  const found = files.filter((file) => pattern.test(file));
  expect(found).toHaveLength(1);
  return found[0];
};

describe('build output', () => {
  it('holds exactly the document, manifest, hashed static files and fixed artwork', () => {
    const hashed = files.filter((file) => file.startsWith('static/'));
    expect(files.filter((file) => !file.startsWith('static/'))).toEqual([
      'asset-manifest.json',
      'index.html',
      'logo.png',
      'logo.svg',
      'logo512.png',
      'zav.svg',
    ]);
    expect(hashed.map((file) => file.replace(/\.[0-9a-f]{8}\./, '.HASH.'))).toEqual([
      'static/css/main.HASH.css',
      'static/css/main.HASH.css.map',
      'static/js/main.HASH.js',
      'static/js/main.HASH.js.map',
      'static/js/vendor.HASH.js',
      'static/js/vendor.HASH.js.LICENSE.txt',
      'static/js/vendor.HASH.js.map',
      'static/media/logo.HASH.svg',
    ]);
  });

  it('writes the one-line document that loads the stylesheet, then vendor and application chunks', () => {
    const css = find(/^static\/css\/.*\.css$/);
    const vendor = find(/^static\/js\/vendor\.[0-9a-f]{8}\.js$/);
    const main = find(/^static\/js\/main\.[0-9a-f]{8}\.js$/);
    expect(read('index.html')).toBe(
      '<!doctype html><html lang="en"><head><meta charset="utf-8">' +
        '<meta name="viewport" content="width=device-width,initial-scale=1"><title>ZAV Protocol</title>' +
        `<link href="/${css}" rel="stylesheet"></head><body>` +
        '<noscript>You need to enable JavaScript to run this app.</noscript><div id="root"></div>' +
        `<script type="module" src="/${vendor}"></script><script type="module" src="/${main}"></script>` +
        '</body></html>',
    );
  });

  it('writes the manifest from the real output, in its fixed order and form', () => {
    const css = find(/^static\/css\/.*\.css$/);
    const vendor = find(/^static\/js\/vendor\.[0-9a-f]{8}\.js$/);
    const main = find(/^static\/js\/main\.[0-9a-f]{8}\.js$/);
    const logo = find(/^static\/media\//);
    const expected = {
      files: {
        'main.css': `/${css}`,
        'main.js': `/${main}`,
        'main.js.map': `/${main}.map`,
        [vendor]: `/${vendor}`,
        [`${vendor}.map`]: `/${vendor}.map`,
        'index.html': '/index.html',
        [`${css}.map`]: `/${css}.map`,
        [`${vendor}.LICENSE.txt`]: `/${vendor}.LICENSE.txt`,
        [logo]: `/${logo}`,
      },
      entrypoints: [vendor, css, main],
    };
    expect(read('asset-manifest.json')).toBe(JSON.stringify(expected, null, 2));
  });

  it('keeps library code in the vendor chunk, which points to its licence notices', () => {
    const vendor = find(/^static\/js\/vendor\.[0-9a-f]{8}\.js$/);
    const main = read(find(/^static\/js\/main\.[0-9a-f]{8}\.js$/));
    const vendorCode = read(vendor);

    expect(vendorCode.split('\n')[0]).toBe(
      `/*! For license information please see ${path.basename(vendor)}.LICENSE.txt */`,
    );
    // The issuer URL is baked in, and both paths are appended to it.
    expect(main).toContain(`"${ISSUER_URL}"`);
    expect(main).toContain('/sign_in');
    expect(main).toContain('/api/sign');
    // The application chunk imports the vendor chunk and carries no library of its own.
    expect(main).toContain(`from"./${path.basename(vendor)}"`);
    expect(main).not.toMatch(/react-dom|@license|\.production\.min/);
    expect(vendorCode).not.toContain('USER PUBLIC KEY');
    // Production builds only.
    expect(vendorCode + main).not.toContain('development');

    const notices = read(`${vendor}.LICENSE.txt`);
    for (const library of [
      'react 17.0.2 (MIT)',
      'react-dom 17.0.2 (MIT)',
      'axios 0.21.4 (MIT)',
      'react-query 3.',
    ]) {
      expect(notices).toContain(library);
    }
  });

  it('ships at most the reference build’s bytes of JavaScript', () => {
    const shipped = files
      .filter((file) => file.endsWith('.js'))
      .reduce((total, file) => total + statSync(path.join(outDir, file)).size, 0);
    expect(shipped).toBeLessThanOrEqual(SHIPPED_JS_BUDGET);
  });

  it('maps every script and the stylesheet with version 3 source maps that embed their sources', () => {
    for (const file of files.filter((name) => /\.(js|css)$/.test(name))) {
      const code = read(file);
      expect(code.trimEnd().split('\n').at(-1)).toMatch(
        new RegExp(`sourceMappingURL=${path.basename(file).replace(/\./g, '\\.')}\\.map`),
      );
      const map = JSON.parse(read(`${file}.map`));
      expect(map.version).toBe(3);
      expect(map.mappings.length).toBeGreaterThan(0);
      expect(map.sourcesContent).toHaveLength(map.sources.length);
      expect(map.sourcesContent.every((content) => typeof content === 'string')).toBe(true);
    }
    const mainMap = JSON.parse(read(`${find(/^static\/js\/main\.[0-9a-f]{8}\.js$/)}.map`));
    for (const source of ['index.jsx', 'App.jsx', 'Home.jsx', 'SignIn.jsx']) {
      const at = mainMap.sources.findIndex((name) => name.endsWith(`src/${source}`));
      expect(mainMap.sourcesContent[at]).toBe(
        readFileSync(path.join(FRONTEND, 'src', source), 'utf8'),
      );
    }
    const cssMap = JSON.parse(read(`${find(/^static\/css\/.*\.css$/)}.map`));
    expect(cssMap.sourcesContent).toEqual([
      readFileSync(path.join(FRONTEND, 'src/index.css'), 'utf8'),
    ]);
  });

  it('references the sign-in logo by its hashed name and copies the artwork unchanged', () => {
    const logo = find(/^static\/media\/logo\.[0-9a-f]{8}\.svg$/);
    expect(read(find(/^static\/js\/main\.[0-9a-f]{8}\.js$/))).toContain(`"/${logo}"`);
    expect(read(logo)).toBe(readFileSync(path.join(FRONTEND, 'src/assets/logo.svg'), 'utf8'));
    for (const art of ['logo.svg', 'zav.svg', 'logo.png', 'logo512.png']) {
      expect(readFileSync(path.join(outDir, art))).toEqual(
        readFileSync(path.join(FRONTEND, 'public', art)),
      );
    }
  });

  it('refuses to build without an issuer URL, saying what is missing', async () => {
    const failed = await npmBuild(path.join(outDir, 'unused'), undefined).catch((error) => error);
    expect(failed).toBeInstanceOf(Error);
    expect(failed.stderr).toContain('ZAV_ISSUER_URL is not set');
  }, 60_000);
});

describe('stylesheet', () => {
  let rules;
  let selectors;
  beforeAll(() => {
    const css = read(find(/^static\/css\/.*\.css$/));
    rules = rulesOf(css);
    selectors = [...css.matchAll(/([^{}]+)\{/g)].map(([, selector]) => selector.trim());
  });

  // Each utility the pages use, with what it must compute to.
  const UTILITIES = {
    block: 'display:block',
    grid: 'display:grid',
    'grid-cols-1': 'grid-template-columns:repeat(1,minmax(0,1fr))',
    'auto-rows-content': 'grid-auto-rows:minmax(min-content,auto)',
    'gap-8': 'gap:2rem',
    'items-stretch': 'align-items:stretch',
    'h-screen': 'height:100vh',
    'h-auto': 'height:auto',
    'w-full': 'width:100%',
    'overflow-hidden': 'overflow:hidden',
    'overflow-y-scroll': 'overflow-y:scroll',
    'p-2': 'padding:.5rem',
    'p-3': 'padding:.75rem',
    'p-4': 'padding:1rem',
    'px-4': 'padding-left:1rem;padding-right:1rem',
    'py-8': 'padding-top:2rem;padding-bottom:2rem',
    'pb-4': 'padding-bottom:1rem',
    'mb-4': 'margin-bottom:1rem',
    'border-4': 'border-width:4px',
    'border-yellow-700': 'border-color:rgb(180, 83, 9)',
    'border-yellow-900': 'border-color:rgb(120, 53, 15)',
    'rounded-lg': 'border-radius:.5rem',
    'rounded-xl': 'border-radius:.75rem',
    'rounded-2xl': 'border-radius:1rem',
    'bg-transparent': 'background-color:transparent',
    'bg-yellow-100': 'background-color:rgb(254, 243, 199)',
    'bg-yellow-700': 'background-color:rgb(180, 83, 9)',
    'bg-yellow-900': 'background-color:rgb(120, 53, 15)',
    'bg-red-100': 'background-color:rgb(254, 226, 226)',
    'bg-green-100': 'background-color:rgb(209, 250, 229)',
    'bg-center': 'background-position:50%',
    'bg-contain': 'background-size:contain',
    'bg-no-repeat': 'background-repeat:no-repeat',
    'text-white': 'color:rgb(255, 255, 255)',
    'text-gray-900': 'color:rgb(17, 24, 39)',
    'text-yellow-700': 'color:rgb(180, 83, 9)',
    'text-red-700': 'color:rgb(185, 28, 28)',
    'text-green-700': 'color:rgb(4, 120, 87)',
    'text-xs': 'font-size:.75rem;line-height:1rem',
    'text-lg': 'font-size:1.125rem;line-height:1.75rem',
    'text-3xl': 'font-size:1.875rem;line-height:2.25rem',
    'font-medium': 'font-weight:500',
    'font-bold': 'font-weight:700',
    'font-black': 'font-weight:900',
    'text-left': 'text-align:left',
    'text-center': 'text-align:center',
    'break-words': 'overflow-wrap:break-word',
    'break-all': 'word-break:break-all',
    'cursor-pointer': 'cursor:pointer',
    'cursor-not-allowed': 'cursor:not-allowed',
  };

  it('gives every utility the pages use its exact value', () => {
    const built = Object.fromEntries(
      Object.keys(UTILITIES).map((name) => [name, rules.get(`.${name.replace(':', '\\:')}`)]),
    );
    expect(built).toEqual(UTILITIES);
  });

  it('holds no utility beyond those, and cursor-not-allowed wins over cursor-pointer', () => {
    const classSelectors = selectors
      .filter((selector) => /^\.[\w-]+$/.test(selector))
      .map((selector) => selector.slice(1));
    expect(classSelectors.sort()).toEqual([...Object.keys(UTILITIES), 'App', 'SignUp'].sort());
    expect(selectors.indexOf('.cursor-not-allowed')).toBeGreaterThan(
      selectors.indexOf('.cursor-pointer'),
    );
  });

  it('ends with the application rules', () => {
    expect(selectors.slice(-3)).toEqual(['#root', '.App', '.SignUp']);
    expect(rules.get('#root')).toBe('width:100vw;height:100vh;overflow:hidden');
    expect(rules.get('.App')).toBe(
      'width:100vw;height:100vh;background-color:rgb(17, 24, 39);color:rgb(255, 255, 255)',
    );
    expect(rules.get('.SignUp')).toBe(
      'display:grid;width:100vw;grid-template-columns:repeat(1,minmax(0,1fr));align-content:center;' +
        'align-items:center;justify-content:center;gap:2rem;padding:2rem;text-align:center',
    );
  });

  it('rings the control that has the keyboard focus: a sign-in field on its box, SIGN IN inside its own', () => {
    const ring = 'outline:3px solid rgb(252,211,77);outline-offset:2px';
    expect(rules.get(':focus-visible,:has(>input:not([type=submit]):focus-visible)')).toBe(ring);
    expect(rules.get('input:not([type=submit]):focus-visible')).toBe('outline:none');
    expect(rules.get('input[type=submit]:focus-visible')).toBe('outline-offset:-6px');
    // In the base layer, so the utilities and the application rules still come after it.
    expect(selectors.findIndex((selector) => selector.startsWith(':focus-visible'))).toBeLessThan(
      selectors.indexOf('.block'),
    );
  });

  it('starts with the base layer the pages rely on', () => {
    expect(rules.get('*,:before,:after')).toBe(
      'box-sizing:border-box;border-width:0;border-style:solid;border-color:rgb(229, 231, 235)',
    );
    expect(rules.get('body')).toMatch(/^margin:0[;]/);
    expect(rules.get('html,:host')).toContain('line-height:1.5;');
    expect(rules.get('html,:host')).toMatch(
      /font-family:ui-sans-serif,system-ui,-apple-system,BlinkMacSystemFont,"?Segoe UI"?,Roboto,"?Helvetica Neue"?,Arial,"?Noto Sans"?,sans-serif,"Apple Color Emoji","Segoe UI Emoji","?Segoe UI Symbol"?,"Noto Color Emoji";/,
    );
    expect(rules.get('button,input,optgroup,select,textarea')).toMatch(
      /font-family:inherit;.*font-size:100%;.*line-height:inherit;.*color:inherit;margin:0;padding:0/,
    );
    expect(rules.get('button,[role=button]')).toBe('cursor:pointer');
    expect(rules.get('textarea')).toBe('resize:vertical');
  });
});

describe('artwork', () => {
  // Width, height, bit depth and colour type from a PNG's header chunk.
  function pngHeader(file) {
    const bytes = readFileSync(path.join(FRONTEND, 'public', file));
    return {
      width: bytes.readUInt32BE(16),
      height: bytes.readUInt32BE(20),
      depth: bytes[24],
      colourType: bytes[25],
    };
  }

  it.each([
    ['logo.png', 68, 64],
    ['logo512.png', 547, 512],
  ])('%s is a %i by %i 8-bit RGBA PNG', (file, width, height) => {
    expect(pngHeader(file)).toEqual({ width, height, depth: 8, colourType: 6 });
  });

  it.each(['logo.svg', 'zav.svg'])('%s is a 512 by 512 SVG', (file) => {
    const svg = readFileSync(path.join(FRONTEND, 'public', file), 'utf8');
    expect(svg).toMatch(/^<svg [^>]*width="512" height="512"/);
  });
});
