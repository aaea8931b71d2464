-- wrk script for the sustained-load run: every connection walks the paths given after
-- "--" in turn (each thread starts at another one), and the run ends with one line of
-- totals that scripts/reliability.sh reads.
local paths = {}
local counter = 0

init = function(args)
  for _, path in ipairs(args) do paths[#paths + 1] = path end
  if #paths == 0 then paths[1] = "/" end
end

setup = function(thread)
  counter = counter + 1
  thread:set("offset", counter)
end

request = function()
  offset = (offset or 0) + 1
  return wrk.format("GET", paths[(offset % #paths) + 1])
end

done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format(
    "LOAD requests=%d duration_us=%d bytes=%d p50_us=%d p99_us=%d max_us=%d " ..
    "connect_errors=%d read_errors=%d write_errors=%d status_errors=%d timeouts=%d\n",
    summary.requests, summary.duration, summary.bytes,
    latency:percentile(50), latency:percentile(99), latency.max,
    e.connect, e.read, e.write, e.status, e.timeout))
end
