-- The script benchmark's workloads in Lua 5.4: lua5.4 workloads.lua NAME prints the CPU milliseconds (os.clock, the process's CPU time) of one timed run.
local iterations = 1000000

local function f(a, b, c)
    return a + (b + c)
end

local workloads = {}

function workloads.loopadd(n)
    local x = 0
    for i = 1, n do
        x = x + 1
    end
    return x
end

function workloads.aliascall(n)
    for i = 1, n do
        f(1, 2, 3)
    end
    return f(1, 2, 3)
end

function workloads.emptyloop(n)
    for i = 1, n do
    end
    return 7
end

local expected = { loopadd = iterations, aliascall = 6, emptyloop = 7 }
local name = arg[1]
local run = workloads[name]
if not run then
    io.stderr:write("unknown workload: ", tostring(name), "\n")
    os.exit(2)
end
run(10)
local start = os.clock()
local got = run(iterations)
local elapsed = os.clock() - start
if got ~= expected[name] then
    io.stderr:write(name, ": wrong result ", tostring(got), "\n")
    os.exit(1)
end
print(string.format("%.3f", elapsed * 1000))
