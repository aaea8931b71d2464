import { http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import { onTestFinished } from 'vitest';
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

// Answers the n-th POST to `url` (from 0) with `respond(n, requestId)`, a Response or
// a promise of one, and returns the list of requests received so far.
export function serve(url, respond) {
  const received = [];
  issuer.use(
    http.post(url, async ({ request, requestId }) => {
      received.push(await recordOf(request));
      return respond(received.length - 1, requestId);
    }),
  );
  return received;
}

// Resolves once the answer to the request `requestId` has reached the page: MSW reports
// the response when the page's request has loaded it.
function responseReached(requestId) {
  return new Promise((resolve) => {
    const listener = (event) => {
      if (event.requestId === requestId) {
        issuer.events.removeListener('response:mocked', listener);
        resolve();
      }
    };
    issuer.events.on('response:mocked', listener);
  });
}

// A call that never ends while the test runs.
export const NEVER = () => new Promise(() => {});

// Each call gets its own answer that the test releases when it likes, so calls
// can be made to end in any order. `answer` resolves once the page has the answer,
// so a test can look at what the page made of it (inside act, which lets the page
// finish its work); this holds for answers that load, not for network errors.
export function serveHeld(url) {
  const pending = [];
  const requestIds = [];
  const received = serve(
    url,
    (index, requestId) =>
      new Promise((resolve) => {
        requestIds[index] = requestId;
        pending[index] = resolve;
      }),
  );
  const answer = (index, response) => {
    const reached = responseReached(requestIds[index]);
    pending[index](response);
    return reached;
  };
  return { received, answer };
}

// A cookie that reaches the issuer only with a request that asks for credentials
// (withCredentials): MSW hands the page's cookies to such a request, as the web view
// would hand over the issuer's own. Gone again when the test ends.
export function plantCookie() {
  document.cookie = 'zav_session=planted; path=/';
  onTestFinished(() => {
    document.cookie = 'zav_session=; max-age=0; path=/';
  });
}

export const answers = {
  json: (value) => HttpResponse.json(value),
  text: (text) =>
    new HttpResponse(text, { status: 200, headers: { 'Content-Type': 'text/plain' } }),
  status: (status) => new HttpResponse('refused', { status }),
  networkError: () => HttpResponse.error(),
};
