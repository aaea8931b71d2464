// @vitest-environment node
import { execFile } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { describe, expect, it } from 'vitest';
import { plainHttpWarning, readIssuerUrl } from '../tooling/issuerUrl';

const CHECKER = fileURLToPath(new URL('../tooling/checkIssuerUrl.js', import.meta.url));

describe('issuer base URL given to the build', () => {
  it.each([
    'https://issuer.example.com',
    'https://issuer.example.com:8443/zav',
    'https://issuer.example.com/zav/v1',
    'http://127.0.0.1:8080',
    'http://127.255.3.9',
    'http://localhost:9000/base',
  ])('accepts %s as it is', (url) => {
    expect(readIssuerUrl({ ZAV_ISSUER_URL: url })).toBe(url);
  });

  it.each([
    [undefined, /ZAV_ISSUER_URL is not set/],
    ['', /ZAV_ISSUER_URL is not set/],
    ['https://issuer.example.com/', /must not end with "\/"/],
    ['https://issuer.example.com/zav/', /must not end with "\/"/],
    ['issuer.example.com', /not a URL/],
    ['http://issuer.example.com', /only for loopback hosts/],
    ['http://128.0.0.1', /only for loopback hosts/],
    ['http://127.0.0.256', /not a URL/],
    ['ftp://issuer.example.com', /must be an https URL/],
    ['https://issuer.example.com?x=1', /must not have a query/],
    ['https://issuer.example.com/?x=1', /must not have a query/],
    ['https://issuer.example.com?', /must not have a query/],
    ['https://issuer.example.com/zav?', /must not have a query/],
    ['https://issuer.example.com#', /must not have a fragment/],
    ['https://issuer.example.com#top', /must not have a fragment/],
    ['https://user:pw@issuer.example.com', /must not carry user information/],
    ['https://user@issuer.example.com', /must not carry user information/],
    ['https://@issuer.example.com', /must not carry user information/],
    ['http://x@127.0.0.1:8080', /must not carry user information/],
    ['https://issuer.example.com:443', /plain form, https:\/\/issuer\.example\.com\./],
    ['https://Issuer.Example.com', /plain form, https:\/\/issuer\.example\.com\./],
    ['https:\\\\issuer.example.com', /plain form, https:\/\/issuer\.example\.com\./],
    ['https://issuer.example.com/a/../zav', /plain form, https:\/\/issuer\.example\.com\/zav\./],
    ['https://issuer.example.com/a b', /plain form, https:\/\/issuer\.example\.com\/a%20b\./],
    ['http://127.1:8080', /plain form, http:\/\/127\.0\.0\.1:8080\./],
  ])('refuses %j with a message that says why', (url, message) => {
    expect(() => readIssuerUrl({ ZAV_ISSUER_URL: url })).toThrow(message);
  });

  it('warns that a plain-http build is for tests and demos only, and says nothing for https', () => {
    expect(plainHttpWarning('http://127.0.0.1:47110')).toMatch(
      /^ZAV_ISSUER_URL=http:\/\/127\.0\.0\.1:47110 is plain http: this build is for tests and demos only\./,
    );
    expect(plainHttpWarning('https://issuer.example.com')).toBeNull();
  });
});

describe('the checker CMake runs at configure time', () => {
  async function check(url) {
    try {
      const { stdout, stderr } = await promisify(execFile)(process.execPath, [CHECKER, url]);
      return { status: 0, stdout, stderr };
    } catch (error) {
      return { status: error.code, stdout: error.stdout, stderr: error.stderr };
    }
  }

  it.each([
    ['https://issuer.example.com/zav', 0, '', ''],
    ['http://127.0.0.1:47110', 0, `${plainHttpWarning('http://127.0.0.1:47110')}\n`, ''],
    [
      'https://issuer.example.com?',
      1,
      '',
      'ZAV_ISSUER_URL="https://issuer.example.com?" is not usable: it must not have a query ("?").\n',
    ],
    ['', 1, '', expect.stringMatching(/^ZAV_ISSUER_URL is not set/)],
  ])('on %j exits with status %i', async (url, status, stdout, stderr) => {
    expect(await check(url)).toEqual({ status, stdout, stderr });
  });
});
