// ESLint for the front-end: the recommended rules of JavaScript, React, its hooks and
// accessibility. Formatting is Prettier's alone (eslint-config-prettier, last).
import js from '@eslint/js';
import prettier from 'eslint-config-prettier';
import jsxA11y from 'eslint-plugin-jsx-a11y';
import react from 'eslint-plugin-react';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';

export default [
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  react.configs.flat.recommended,
  // React 17's automatic JSX runtime: components do not import React.
  react.configs.flat['jsx-runtime'],
  jsxA11y.flatConfigs.recommended,
  {
    files: ['**/*.{js,jsx}'],
    plugins: { 'react-hooks': reactHooks },
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'module',
      parserOptions: { ecmaFeatures: { jsx: true } },
      globals: { ...globals.browser },
    },
    settings: { react: { version: 'detect' } },
    rules: {
      ...reactHooks.configs.recommended.rules,
      // No prop-types: the components are the page's own, each used in one place, and
      // the package would add a runtime dependency to the bundle for no caller's benefit.
      'react/prop-types': 'off',
    },
  },
  {
    // Build tooling and configuration run in Node.
    files: ['tooling/**', '*.config.js', 'scripts/**'],
    languageOptions: { globals: { ...globals.node } },
  },
  {
    // Tests run in Node with jsdom, under Vitest.
    files: ['tests/**'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  prettier,
];
