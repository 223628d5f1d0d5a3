-- wrk script: every request PUTs the file named after "--" as its body.
init = function(args)
  local f = assert(io.open(args[1], "rb"))
  wrk.method = "PUT"
  wrk.body = f:read("*a")
  f:close()
end
