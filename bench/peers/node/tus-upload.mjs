// One resumable upload of FILE with tus-js-client in pieces of CHUNK bytes (one PATCH each),
// timed from the creation request to the answer of the last PATCH.
// Usage: node tus-upload.mjs ENDPOINT FILE CHUNK
// Prints: upload: bytes=N seconds=S patches=P stored=NAME
import { createReadStream, statSync } from 'node:fs';
import { basename } from 'node:path';
import { Upload } from 'tus-js-client';

const [endpoint, file, chunk] = process.argv.slice(2);
const size = statSync(file).size;
let patches = 0;
const t0 = process.hrtime.bigint();
const upload = new Upload(createReadStream(file), {
  endpoint,
  chunkSize: Number(chunk),
  uploadSize: size,
  retryDelays: null,
  metadata: { filename: basename(file), filetype: 'application/octet-stream' },
  onAfterResponse: (req) => {
    if (req.getMethod() === 'PATCH') patches++;
  },
  onSuccess: ({ lastResponse }) => {
    const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
    const stored = decodeURIComponent(lastResponse.getHeader('Kelvo-Stored-Name') ?? upload.url.split('/').pop());
    console.log(`upload: bytes=${size} seconds=${seconds.toFixed(4)} patches=${patches} stored=${stored}`);
  },
  onError: (err) => {
    console.error(`upload failed: ${err.message}`);
    process.exit(1);
  },
});
upload.start();
