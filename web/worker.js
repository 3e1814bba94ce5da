// Runs one sweep off the page's thread: receives {texts, separator,
// solver}, posts every event of the sweep as it happens, then {type: 'done'}.
'use strict';
importScripts('orvane.js');

const ready = createOrvane();

self.onmessage = async (event) => {
  const orvane = await ready;
  const {texts, separator, solver} = event.data;
  orvane.runSweep(texts, separator, {
    progress: (position) => self.postMessage({type: 'progress', position}),
    point: (V, I) => self.postMessage({type: 'point', V, I}),
    result: (name, text) => self.postMessage({type: 'result', name, text}),
    error: (error) => self.postMessage({type: 'error', error}),
  }, solver);
  self.postMessage({type: 'done'});
};
