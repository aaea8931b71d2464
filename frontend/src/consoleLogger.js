// react-query reports a failed call on the console with the failure itself. An axios
// error carries its whole request, body and headers included, so the password of a
// sign-in or the token of a sign would be printed with it: only the message goes out.

function messageOf(value) {
  if (typeof value === 'string') {
    return value;
  }
  if (value !== null && typeof value === 'object' && typeof value.message === 'string') {
    return value.message;
  }
  return '(details withheld)';
}

export const messageOnlyLogger = {
  log: (...values) => console.log(...values.map(messageOf)),
  warn: (...values) => console.warn(...values.map(messageOf)),
  error: (...values) => console.error(...values.map(messageOf)),
};
