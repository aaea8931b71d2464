import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { transform } from 'esbuild';
import postcss from 'postcss';
import postcssConfig from '../postcss.config.js';
import { contentHash } from './contentHash.js';

// The script's import of the stylesheet resolves to this empty module; the
// stylesheet itself is built on its own below.
const STYLESHEET_MODULE = '\0zav-stylesheet';

// Builds the page's one stylesheet: Tailwind and autoprefixer, then esbuild's minifier,
// with a version 3 source map carrying the source in full. The bundler's own CSS
// handling makes no source maps for a production build, hence this plugin.
export function stylesheet() {
  let sourcePath = null;
  let outDir;

  return {
    name: 'zav:stylesheet',
    apply: 'build',
    enforce: 'pre',

    configResolved(config) {
      outDir = path.resolve(config.root, config.build.outDir);
    },

    async resolveId(source, importer) {
      if (!source.endsWith('.css')) {
        return null;
      }
      const resolved = await this.resolve(source, importer, { skipSelf: true });
      if (resolved === null) {
        return null;
      }
      if (sourcePath !== null && sourcePath !== resolved.id) {
        this.error(`the page has one stylesheet, ${sourcePath}; ${resolved.id} is a second one`);
      }
      sourcePath = resolved.id;
      return STYLESHEET_MODULE;
    },

    load(id) {
      return id === STYLESHEET_MODULE ? 'export {};' : null;
    },

    async generateBundle() {
      if (sourcePath === null) {
        this.error('no script imports a stylesheet');
      }
      const source = await readFile(sourcePath, 'utf8');
      // Paths in the map are relative to where the stylesheet is served from.
      const servedAs = path.join(outDir, 'static/css/main.css');
      const compiled = await postcss(postcssConfig.plugins).process(source, {
        from: sourcePath,
        to: servedAs,
        map: { inline: true, annotation: true, sourcesContent: true },
      });
      // esbuild picks up the inline map of its input and maps back through it.
      const minified = await transform(compiled.css, {
        loader: 'css',
        minify: true,
        sourcemap: 'external',
        sourcefile: servedAs,
      });

      const fileName = `static/css/main.${contentHash(minified.code)}.css`;
      const baseName = path.posix.basename(fileName);
      const map = { ...JSON.parse(minified.map), file: baseName };
      this.emitFile({
        type: 'asset',
        fileName,
        source: `${minified.code}/*# sourceMappingURL=${baseName}.map */`,
      });
      this.emitFile({ type: 'asset', fileName: `${fileName}.map`, source: JSON.stringify(map) });
    },
  };
}
