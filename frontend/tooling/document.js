import { bundleFiles } from './bundleFiles.js';

// Vite's own tags: the entry script, preload hints and stylesheet links.
const INJECTED_TAGS =
  /<script type="module"[^>]*><\/script>|<link rel="(modulepreload|stylesheet)"[^>]*>/g;

function replaceOnce(html, marker, replacement) {
  const parts = html.split(marker);
  if (parts.length !== 2) {
    throw new Error(`the document template must hold "${marker}" exactly once`);
  }
  return parts.join(replacement);
}

// Puts the document in its final form: one line; the stylesheet linked at the end
// of the head; the vendor chunk and then the application chunk loaded at the end
// of the body, and nothing else.
export function documentShape() {
  return {
    name: 'zav:document',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html, { bundle }) {
        const { main, vendor, stylesheet } = bundleFiles(bundle);
        let page = html.replace(INJECTED_TAGS, '');
        page = replaceOnce(page, '</head>', `<link href="/${stylesheet}" rel="stylesheet"></head>`);
        page = replaceOnce(
          page,
          '</body>',
          `<script type="module" src="/${vendor}"></script><script type="module" src="/${main}"></script></body>`,
        );
        return page
          .replace(/>\s+</g, '><')
          .replace(/\s*\/>/g, '>')
          .trim();
      },
    },
  };
}
