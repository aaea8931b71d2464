// Checks an issuer base URL by the build's rule, for CMake at configure time:
//
//   node tooling/checkIssuerUrl.js URL
//
// Exit status 0 when the build may use it; a plain-http URL also gets its warning on
// standard output. Exit status 1 with the reason on standard error when it may not.
import { issuerUrlProblem, plainHttpWarning } from './issuerUrl.js';

const [value] = process.argv.slice(2);
const problem = issuerUrlProblem(value);
if (problem !== null) {
  process.stderr.write(`${problem}.\n`);
  process.exitCode = 1;
} else {
  const warning = plainHttpWarning(value);
  if (warning !== null) {
    process.stdout.write(`${warning}\n`);
  }
}
