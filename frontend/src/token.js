// The sign-in token, kept in local storage so that it survives full page loads.
const TOKEN_KEY = 'token';

export function readToken() {
  return window.localStorage.getItem(TOKEN_KEY);
}

export function storeToken(token) {
  window.localStorage.setItem(TOKEN_KEY, token);
}

export function removeToken() {
  window.localStorage.removeItem(TOKEN_KEY);
}
