-- wrk script of bench/http_bench.sh. VELMORA_BENCH_SCENARIO picks the
-- request: create1 (one instance per request), create100 (a hundred per
-- request), get_key (POST get with a key filter), get_id (GET by id),
-- get_page (POST get of an unfiltered page of ten after a random id).
-- VELMORA_BENCH_SLUG names the definition, VELMORA_BENCH_PRELOADED how many
-- instances the script stored beforehand (ids and codes derive from 1..N).
local scenario = os.getenv("VELMORA_BENCH_SCENARIO") or "create1"
local slug = os.getenv("VELMORA_BENCH_SLUG") or "item"
local preloaded = tonumber(os.getenv("VELMORA_BENCH_PRELOADED") or "1")

local next_thread = 1

function setup(thread)
  thread:set("thread_number", next_thread)
  next_thread = next_thread + 1
end

local sequence = 0
local json_headers = { ["Content-Type"] = "application/json" }

function init(args)
  math.randomseed(thread_number * 7919 + os.time())
end

-- A code no other request of this run uses: a unique key must not clash.
local function fresh_code()
  sequence = sequence + 1
  return string.format("w%d-%d-%d", thread_number, os.time(), sequence)
end

local function entity(code)
  return '{"payload":{"code":"' .. code .. '","region":"eu","n":' .. sequence .. '}}'
end

function request()
  if scenario == "create1" then
    return wrk.format("POST", "/api/v1/" .. slug .. "/create", json_headers,
      '{"entities":[' .. entity(fresh_code()) .. ']}')
  elseif scenario == "create100" then
    local parts = {}
    for i = 1, 100 do
      parts[i] = entity(fresh_code())
    end
    return wrk.format("POST", "/api/v1/" .. slug .. "/create", json_headers,
      '{"entities":[' .. table.concat(parts, ",") .. ']}')
  elseif scenario == "get_page" then
    local n = math.random(1, preloaded)
    return wrk.format("POST", "/api/v1/" .. slug .. "/get", json_headers, string.format(
      '{"meta":{"pagination":{"limit":10,"cursor":"00000000-0000-0000-0000-%012x","direction":"next"}}}', n))
  elseif scenario == "get_key" then
    local n = math.random(1, preloaded)
    return wrk.format("POST", "/api/v1/" .. slug .. "/get", json_headers,
      '{"query":{"filter":{"field":"code","operator":"eq","value":"c' .. n .. '"}}}')
  else
    local n = math.random(1, preloaded)
    return wrk.format("GET", string.format(
      "/api/v1/%s/get?masterDataId=00000000-0000-0000-0000-%012x", slug, n))
  end
end

-- Answers other than 2xx or 3xx count as failures (wrk's status errors).
function done(summary, latency, requests)
  local errors = summary.errors
  io.write(string.format("wrk_result rps=%.1f p99_ms=%.3f requests=%d failed=%d socket_errors=%d\n",
    summary.requests / (summary.duration / 1e6), latency:percentile(99) / 1000, summary.requests, errors.status,
    errors.connect + errors.read + errors.write + errors.timeout))
end
