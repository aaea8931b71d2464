import colors from 'tailwindcss/colors';
import plugin from 'tailwindcss/plugin';

/** @type {import('tailwindcss').Config} */
export default {
  content: {
    relative: true,
    files: ['./src/**/*.{js,jsx}'],
  },
  theme: {
    // Only the palettes the pages use, named as the pages name them.
    colors: {
      transparent: 'transparent',
      white: '#ffffff',
      gray: colors.gray,
      yellow: colors.amber,
      green: colors.emerald,
      red: colors.red,
    },
    fontFamily: {
      sans: [
        'ui-sans-serif',
        'system-ui',
        '-apple-system',
        'BlinkMacSystemFont',
        '"Segoe UI"',
        'Roboto',
        '"Helvetica Neue"',
        'Arial',
        '"Noto Sans"',
        'sans-serif',
        '"Apple Color Emoji"',
        '"Segoe UI Emoji"',
        '"Segoe UI Symbol"',
        '"Noto Color Emoji"',
      ],
    },
    extend: {
      backgroundPosition: {
        center: '50%',
      },
      // Grid rows never shrink below their content: without this, a signing page taller
      // than the window squeezes its text areas to a sliver instead of scrolling.
      gridAutoRows: {
        content: 'minmax(min-content, auto)',
      },
    },
  },
  // Only the parts of Tailwind that the pages use. This keeps the stylesheet free of
  // the custom-property defaults that unused utilities would bring in, and leaves out
  // the opacity variables: colours come out as plain values at full opacity.
  corePlugins: [
    'preflight',
    'display',
    'gridTemplateColumns',
    'gridAutoRows',
    'gap',
    'alignItems',
    'height',
    'width',
    'overflow',
    'padding',
    'margin',
    'borderWidth',
    'borderColor',
    'borderRadius',
    'backgroundColor',
    'backgroundPosition',
    'backgroundSize',
    'backgroundRepeat',
    'textColor',
    'fontSize',
    'fontWeight',
    'textAlign',
    'wordBreak',
  ],
  // The cursor utilities are defined here instead of by Tailwind, which orders one
  // plugin's classes by name and would put cursor-not-allowed before cursor-pointer.
  // A disabled SIGN carries both and has to show the not-allowed cursor, so
  // cursor-not-allowed must be the later rule.
  plugins: [
    plugin(({ addUtilities }) => {
      addUtilities({
        '.cursor-pointer': { cursor: 'pointer' },
        '.cursor-not-allowed': { cursor: 'not-allowed' },
      });
    }),
  ],
};
