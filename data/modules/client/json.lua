-- A small JSON reader: the login service hands its session, worlds and
-- characters to scripts as JSON texts. Objects become tables with string
-- keys, arrays tables from index 1, null becomes nil. Bad input raises an
-- error with the offset, which the caller catches with pcall.
Json = {}

local escapes = { ['"'] = '"', ['\\'] = '\\', ['/'] = '/', b = '\b', f = '\f', n = '\n', r = '\r', t = '\t' }

local function fail(text, at, what)
  error(string.format("invalid JSON at offset %d: %s", at, what), 0)
end

local function skip(text, at)
  return text:find("[^ \t\r\n]", at) or #text + 1
end

local parseValue

local function parseString(text, at)
  local out, i = {}, at + 1
  while true do
    local c = text:sub(i, i)
    if c == "" then fail(text, i, "unterminated string") end
    if c == '"' then return table.concat(out), i + 1 end
    if c == "\\" then
      local e = text:sub(i + 1, i + 1)
      if e == "u" then
        local hex = text:sub(i + 2, i + 5)
        local code = hex:match("^%x%x%x%x$") and tonumber(hex, 16)
        if not code then fail(text, i, "bad \\u escape") end
        -- UTF-8 of one code unit; surrogate pairs are rare in names.
        if code < 0x80 then
          out[#out + 1] = string.char(code)
        elseif code < 0x800 then
          out[#out + 1] = string.char(0xC0 + math.floor(code / 64), 0x80 + code % 64)
        else
          out[#out + 1] = string.char(0xE0 + math.floor(code / 4096), 0x80 + math.floor(code / 64) % 64, 0x80 + code % 64)
        end
        i = i + 6
      elseif escapes[e] then
        out[#out + 1] = escapes[e]
        i = i + 2
      else
        fail(text, i, "bad escape")
      end
    else
      out[#out + 1] = c
      i = i + 1
    end
  end
end

local function parseList(text, at, close, item)
  local i = skip(text, at + 1)
  if text:sub(i, i) == close then return i + 1 end
  while true do
    i = item(skip(text, i))
    i = skip(text, i)
    local c = text:sub(i, i)
    if c == close then return i + 1 end
    if c ~= "," then fail(text, i, "expected ',' or '" .. close .. "'") end
    i = skip(text, i + 1)
  end
end

local literals = { ["true"] = true, ["false"] = false, ["null"] = Json }

parseValue = function(text, at)
  local c = text:sub(at, at)
  if c == "{" then
    local object = {}
    local i = parseList(text, at, "}", function(i)
      if text:sub(i, i) ~= '"' then fail(text, i, "expected a key") end
      local key
      key, i = parseString(text, i)
      i = skip(text, i)
      if text:sub(i, i) ~= ":" then fail(text, i, "expected ':'") end
      local value
      value, i = parseValue(text, skip(text, i + 1))
      object[key] = value
      return i
    end)
    return object, i
  elseif c == "[" then
    local array = {}
    local i = parseList(text, at, "]", function(i)
      local value
      value, i = parseValue(text, i)
      array[#array + 1] = value
      return i
    end)
    return array, i
  elseif c == '"' then
    return parseString(text, at)
  end
  local number = text:match("^-?%d+%.?%d*[eE]?[-+]?%d*", at)
  if number and #number > 0 and tonumber(number) then
    return tonumber(number), at + #number
  end
  for word, value in pairs(literals) do
    if text:sub(at, at + #word - 1) == word then
      if value == Json then value = nil end
      return value, at + #word
    end
  end
  fail(text, at, "unexpected character")
end

-- Returns the value, or nil and the error text.
function Json.decode(text)
  if type(text) ~= "string" then return nil, "not a string" end
  local ok, value, at = pcall(parseValue, text, skip(text, 1))
  if not ok then return nil, value end
  if skip(text, at) <= #text then return nil, "trailing characters after the JSON value" end
  return value
end
