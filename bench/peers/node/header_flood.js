// Hostile clients for bench/serve_limits.sh: COUNT connections to 127.0.0.1:PORT at once,
// each sending a header section of MEGABYTES MB of "A: b" lines (or until the server
// answers or closes). Prints the statuses the server answered with.
//   node header_flood.js PORT COUNT MEGABYTES
const net = require("net");
const [port, count, megabytes] = process.argv.slice(2).map(Number);
const statuses = {};
let left = count;
const piece = "A: b\r\n".repeat(10000);
for (let i = 0; i < count; i++) {
  const s = net.connect(port, "127.0.0.1");
  let got = "";
  let sent = 0;
  const pump = () => {
    while (sent < megabytes * 1e6 && !s.destroyed) {
      sent += piece.length;
      if (!s.write(piece)) return s.once("drain", pump);
    }
    if (!s.destroyed) s.end("\r\n");
  };
  s.on("connect", () => s.write("GET / HTTP/1.1\r\nHost: x\r\n", pump));
  s.on("data", (d) => { got += d.toString("latin1"); });
  s.on("error", () => {});
  s.on("close", () => {
    const status = got.startsWith("HTTP/1.1 ") ? got.slice(9, 12) : "closed";
    statuses[status] = (statuses[status] || 0) + 1;
    if (--left === 0) {
      console.log("flood: " + Object.entries(statuses).map(([k, v]) => `${k}=${v}`).join(" "));
      process.exit(0);
    }
  });
}
setTimeout(() => { console.log("flood: timed out"); process.exit(1); }, 60000);
