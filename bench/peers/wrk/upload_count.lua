-- wrk script of bench/serve_limits.sh: the upload of peers/wrk/upload.lua (each request a
-- name of its own), but each thread stops after its share of KELVO_LOAD_REQUESTS answers,
-- so that a run makes a fixed number of requests. wrk's -d is only an upper bound.
local threads = 0

function setup(thread)
  threads = threads + 1
  thread:set("id", threads)
  thread:set("threads_total", 0)
end

function init(args)
  local f = assert(io.open(os.getenv("KELVO_LOAD_BODY"), "rb"))
  body = f:read("*a")
  f:close()
  headers = { ["Content-Type"] = os.getenv("KELVO_LOAD_CONTENT_TYPE") }
  share = tonumber(os.getenv("KELVO_LOAD_SHARE"))
  n = 0
  answered = 0
end

function request()
  n = n + 1
  return wrk.format("POST", "/upload?ServerName1=c" .. id .. "-" .. n .. ".bin", headers, body)
end

function response(status, headers, body)
  answered = answered + 1
  if answered >= share then
    wrk.thread:stop()
  end
end

function done(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("load: requests=%d duration_us=%d connect=%d read=%d write=%d status=%d timeout=%d p50_us=%d p99_us=%d\n",
    summary.requests, summary.duration, e.connect, e.read, e.write, e.status, e.timeout,
    latency:percentile(50), latency:percentile(99)))
end
