// A tus 1.0 server on Node's http module with @tus/server and its file store: uploads under
// /api/resumable/ (the path kelvo serve answers them on), their bytes in DIR. One process, as
// Node serves by default.
// Usage: node tus-server.mjs ADDR PORT DIR   (port 0 picks one; the chosen port is printed)
import http from 'node:http';
import { FileStore } from '@tus/file-store';
import { Server } from '@tus/server';

const [addr, port, dir] = process.argv.slice(2);
const tus = new Server({ path: '/api/resumable', datastore: new FileStore({ directory: dir }) });
const server = http.createServer((req, res) => tus.handle(req, res));
server.listen(Number(port), addr, () => {
  console.log(`tus-server: http://${addr}:${server.address().port}/`);
});
