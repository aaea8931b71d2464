import { http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import { TEST_ISSUER_URL } from '../tooling/issuerUrl';

// A stand-in for the remote issuer service, at the network level: the pages'
// real axios requests go out through XMLHttpRequest and are answered here.
export const issuer = setupServer();

export const SIGN_IN_URL = `${TEST_ISSUER_URL}/sign_in`;
export const SIGN_URL = `${TEST_ISSUER_URL}/api/sign`;

// What arrived at the service, in a form that is easy to compare.
async function recordOf(request) {
  return {
    method: request.method,
    url: request.url,
    headers: Object.fromEntries(request.headers.entries()),
    body: await request.text(),
  };
}

// Answers the n-th POST to `url` (from 0) with `respond(n)`, a Response or a
// promise of one, and returns the list of requests received so far.
export function serve(url, respond) {
  const received = [];
  issuer.use(
    http.post(url, async ({ request }) => {
      received.push(await recordOf(request));
      return respond(received.length - 1);
    }),
  );
  return received;
}

// A call that never ends while the test runs.
export const NEVER = () => new Promise(() => {});

// Each call gets its own answer that the test releases when it likes, so calls
// can be made to end in any order.
export function serveHeld(url) {
  const pending = [];
  const received = serve(
    url,
    (index) =>
      new Promise((resolve) => {
        pending[index] = resolve;
      }),
  );
  return { received, answer: (index, response) => pending[index](response) };
}

export const answers = {
  json: (value) => HttpResponse.json(value),
  text: (text) => new HttpResponse(text, { status: 200, headers: { 'Content-Type': 'text/plain' } }),
  status: (status) => new HttpResponse('refused', { status }),
  networkError: () => HttpResponse.error(),
};
