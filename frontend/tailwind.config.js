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
    },
  },
  corePlugins: {
    // Colours at full opacity, written as plain colour values.
    backgroundOpacity: false,
    borderOpacity: false,
    textOpacity: false,
    // Replaced below: Tailwind orders one plugin's classes by name, which would put
    // cursor-not-allowed before cursor-pointer. A disabled SIGN carries both and has
    // to show the not-allowed cursor, so the later rule must be cursor-not-allowed.
    cursor: false,
  },
  plugins: [
    plugin(({ addUtilities }) => {
      addUtilities({
        '.cursor-pointer': { cursor: 'pointer' },
        '.cursor-not-allowed': { cursor: 'not-allowed' },
      });
    }),
  ],
  experimental: {
    // Leaves out the custom-property defaults of utilities that the pages do not use.
    optimizeUniversalDefaults: true,
  },
};
