import axios from 'axios';

// Fixed when the front-end is built; never ends with "/".
const ISSUER_URL = import.meta.env.ZAV_ISSUER_URL;

// The members are listed one by one so that the JSON body keeps this order
// whatever else the caller's object holds.
export function requestSignIn({ email, password }) {
  return axios.post(
    `${ISSUER_URL}/sign_in`,
    { email, password },
    { headers: { credential: 'same-origin' } },
  );
}

export function requestSignature({ token, user_pub_key, url }) {
  return axios.post(`${ISSUER_URL}/api/sign`, { token, user_pub_key, url });
}

// The token of a sign-in response body as text, or null when the body carries none.
// The token is opaque: whatever the service sends is kept as its text, the way local
// storage keeps it; only a missing, null or empty token is none.
export function tokenOf(body) {
  const token = body !== null && typeof body === 'object' ? body.token : undefined;
  if (token === undefined || token === null) {
    return null;
  }
  const text = String(token);
  return text === '' ? null : text;
}

// A decoded response body as the text to show: a text body as it is, any other
// JSON value (object, array, number, null) as its compact JSON form.
export function bodyText(body) {
  return typeof body === 'string' ? body : (JSON.stringify(body) ?? '');
}
