import userEvent from '@testing-library/user-event';
import { screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { answers, NEVER, serve } from './issuerServer';
import { LOOKS } from './looks';

// What both pages show in their status area for the same state of their call to the
// issuer. Each row runs once on each page, through the page's adapter:
//   url            where the page sends its call
//   errorTag       the element an error notice is on that page
//   send(user)     renders the page, fills it in, sends it, and returns a function that
//                  gives the status area's elements
//   sendAgain(user) sends the form once more as it stands
//   expectKept()   what a call that has not signed anything in or out leaves as it was:
//                  the stored token, the typed text, and no reload of "/"
export const STATUS_CASES = [
  {
    name: 'shows "Logging in..." while the call runs',
    respond: NEVER,
    shows: { text: 'Logging in...', look: 'loading' },
  },
  {
    name: 'on status 401 shows the message in the error look',
    respond: () => answers.status(401),
    shows: { text: 'Request failed with status code 401', look: 'error' },
  },
  {
    name: 'on status 500 shows the message in the error look',
    respond: () => answers.status(500),
    shows: { text: 'Request failed with status code 500', look: 'error' },
  },
  {
    name: 'on no response shows the message in the error look',
    respond: () => answers.networkError(),
    shows: { text: 'Network Error', look: 'error' },
  },
  {
    name: 'shows nothing for a success with an empty body, and the page can send again',
    respond: () => answers.text(''),
    shows: null,
  },
];

export function describeStatusCases(page) {
  describe('status area', () => {
    it.each(STATUS_CASES.map((row) => [row.name, row]))(
      '%s; the stored token, the typed text and the page stay as they were',
      async (_name, { respond, shows }) => {
        const received = serve(page.url, respond);
        const user = userEvent.setup({ delay: null });

        const statusArea = await page.send(user);

        if (shows) {
          const notice = await screen.findByText(shows.text);
          expect(notice.tagName).toBe(shows.look === 'error' ? page.errorTag : 'LABEL');
          expect(notice).toHaveAttribute('class', LOOKS[shows.look]);
          expect(statusArea()).toEqual([notice]);
        } else {
          await waitFor(() => expect(received).toHaveLength(1));
          await waitFor(() => expect(screen.queryByText('Logging in...')).toBeNull());
          expect(statusArea()).toEqual([]);
          await page.sendAgain(user);
          await waitFor(() => expect(received).toHaveLength(2));
        }
        page.expectKept();
      },
    );
  });
}
