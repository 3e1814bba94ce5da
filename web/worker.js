// Runs one job off the page's thread. A sweep, {texts, separator, solver}:
// posts every event of the sweep as it happens, then {type: 'done'}. A fit,
// {kind: 'fit', bytes, options, separator}: posts {type: 'fitted', report}
// (the module's fitMeasuredCurve). The page stops either by terminating the
// worker.
'use strict';
importScripts('orvane.js');

const ready = createOrvane();

self.onmessage = async (event) => {
  const orvane = await ready;
  if (event.data.kind === 'fit') {
    const {bytes, options, separator} = event.data;
    self.postMessage({type: 'fitted', report: orvane.fitMeasuredCurve(bytes, options, separator)});
    return;
  }
  const {texts, separator, solver} = event.data;
  orvane.runSweep(texts, separator, {
    progress: (position) => self.postMessage({type: 'progress', position}),
    point: (V, I) => self.postMessage({type: 'point', V, I}),
    result: (name, text) => self.postMessage({type: 'result', name, text}),
    error: (error) => self.postMessage({type: 'error', error}),
  }, solver);
  self.postMessage({type: 'done'});
};
