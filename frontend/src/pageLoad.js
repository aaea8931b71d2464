// Loads "/" afresh from the local server, replacing the current history entry.
// Every component state starts over; local storage survives.
export function reloadHome() {
  window.location.replace('/');
}
