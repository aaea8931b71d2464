// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { readIssuerUrl } from '../tooling/issuerUrl';

describe('issuer base URL given to the build', () => {
  it.each([
    'https://issuer.example.com',
    'https://issuer.example.com:8443/zav',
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
    ['issuer.example.com', /not a URL/],
    ['http://issuer.example.com', /only for loopback hosts/],
    ['http://128.0.0.1', /only for loopback hosts/],
    ['http://127.0.0.256', /not a URL/],
    ['ftp://issuer.example.com', /must be an https URL/],
    ['https://user:pw@issuer.example.com', /plain base URL/],
    ['https://issuer.example.com/?x=1', /must not end|plain base URL/],
    ['https://issuer.example.com?x=1', /plain base URL/],
  ])('refuses %j with a message that says why', (url, message) => {
    expect(() => readIssuerUrl({ ZAV_ISSUER_URL: url })).toThrow(message);
  });
});
