// Debian's chromium, headless, through puppeteer-core: no browser download,
// no network beyond the local server, a fresh profile per run.
import puppeteer from 'puppeteer-core';

export function launch(profileDir) {
  return puppeteer.launch({
    executablePath: process.env.ORVANE_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--lang=en-US', `--user-data-dir=${profileDir}`,
    ],
  });
}
