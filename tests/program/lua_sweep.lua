-- The table-driven sweep of the Lua binding, run by the real client as its init.lua
-- (tests/program/lua_sweep_test.cpp puts SWEEP, the manifests' entries, in
-- front of this text). Every entry is called with no arguments, nil, a
-- destroyed widget, an object of another class and a 1 MB string; members
-- also without, with nil, with a number and with a foreign object as the
-- object, and on a live object of their class where one can be made. The
-- expectations: a Lua error with no library text in it, or for a wrong
-- object the warning and the default result; never a crash.

local FILLER = 'Q'
local BIG = string.rep(FILLER, 2 ^ 20)
local RESULTS = 'sweep-results.txt'
local workDir = g_resources.getWorkDir()
local logLevel = g_logger.getLevel()

-- Entries a sweep must not call, with the reason.
local SKIPPED = {
  ['g_app.restart'] = 'starts a new client process',
  ['g_platform.spawnProcess'] = 'starts processes',
  ['g_platform.openUrl'] = "starts the desktop's opener",
  ['g_platform.openDir'] = "starts the desktop's opener",
  ['g_platform.killProcess'] = "kills windows by class name, the client's own too",
  ['g_logger.fatal'] = 'ends the process by design',
  ['g_modules.ensureModuleLoaded'] = 'ends the process with status 255 for a wrong name, by design',
  ['Server.create'] = 'listens on every interface',
  ['g_resources.updateExecutable'] = 'replaces the running executable',
}

-- Texts of the C++ library or runtime that no script should ever read.
local LIBRARY_TEXTS = { 'Unknown C++ exception', 'bitset::', 'basic_string', '_M_', 'map::at', 'bad_function_call',
  'vector::', 'std::bad_', 'C++ std::exception' }

-- A live object of each class, made fresh for each member entry.
local MAKERS = {
  LuaObject = function() return UIWidget.create() end,
  Config = function() return g_configs.create('sweep-config.ksml') end,
  Event = function() return g_dispatcher.addEvent(function() end) end,
  ScheduledEvent = function() return g_dispatcher.scheduleEvent(function() end, 100000000) end,
  UILayout = function() return UIVerticalLayout.create(UIWidget.create()) end,
  UIBoxLayout = function() return UIVerticalLayout.create(UIWidget.create()) end,
  UIVerticalLayout = function() return UIVerticalLayout.create(UIWidget.create()) end,
  UIHorizontalLayout = function() return UIHorizontalLayout.create(UIWidget.create()) end,
  UIGridLayout = function() return UIGridLayout.create(UIWidget.create()) end,
  UIAnchorLayout = function() return UIAnchorLayout.create(UIWidget.create()) end,
  ParticleEffectType = function() return ParticleEffectType.create() end,
  LoginHttp = function() return LoginHttp.create() end,
  Protocol = function() return Protocol.create() end,
  ProtocolGame = function() return ProtocolGame.create() end,
  InputMessage = function() return InputMessage.create() end,
  OutputMessage = function() return OutputMessage.create() end,
  SoundSource = function() return SoundSource.create() end,
  SoundEffect = function() return g_sounds.createSoundEffect() end,
  SoundChannel = function() return g_sounds.getChannel(1) end,
  Creature = function() return Creature.create() end,
  LocalPlayer = function() return g_game.getLocalPlayer() end,
  Player = function() return g_game.getLocalPlayer() end,
  AttachableObject = function() return Item.create(100) end,
  Thing = function() return Item.create(100) end,
  Item = function() return Item.create(100) end,
  Effect = function() return Effect.create() end,
  Missile = function() return Missile.create() end,
  ThingType = function() return ThingType.create() end,
  Tile = function() return g_map.createTile({ x = 100, y = 100, z = 7 }) end,
  AttachedEffect = function() return AttachedEffect.create(1, 0) end,
  Paperdoll = function() return g_paperdolls.register(1, 1) end,
  StaticText = function() return StaticText.create() end,
}
for _, name in ipairs({ 'UIWidget', 'UITextEdit', 'UIQrCode', 'UIParticles', 'UIItem', 'UIEffect', 'UIMissile', 'UISprite',
  'UICreature', 'UIMap', 'UIMinimap', 'UIProgressRect', 'UIGraph' }) do
  MAKERS[name] = function() return _G[name].create() end
end

local NUMBER_RESULTS = { int8 = true, uint8 = true, int16 = true, uint16 = true, int32 = true, uint32 = true, int64 = true,
  uint64 = true, float = true, double = true }

local calls, problems, notes, skipped, missing = 0, {}, {}, {}, 0
local acceptedDestroyed = {}

local function excerpt(text)
  text = tostring(text)
  if #text > 200 then return text:sub(1, 200) .. ('... (%d bytes)'):format(#text) end
  return text
end

local function problem(kind, what, detail)
  problems[#problems + 1] = ('%s: %s: %s'):format(kind, what, excerpt(detail))
end

-- Whether a class name (or a base of it) is the given class.
local function isA(class, wanted)
  while class do
    if class == wanted then return true end
    class = SWEEP.bases[class]
  end
  return false
end

-- The default result of a member called on no object, when it can be told.
local function isDefault(result, count, value)
  if result == 'nothing' then return count == 0 end
  if count == 0 then return false end
  if NUMBER_RESULTS[result] then return value == 0 end
  if result == 'bool' then return value == false end
  if result == 'string' or result == 'string view' then return value == '' end
  if result:find('^list of') or result:find('^map of') then return type(value) == 'table' and next(value) == nil end
  if SWEEP.bases[result] ~= nil then return value == nil end
  return true -- other kinds: no check
end

local function pack(...) return select('#', ...), { ... } end

-- One call: fn with the arguments; returns ok, count, results.
local function call(what, fn, args, n)
  calls = calls + 1
  g_logger.info(('sweep call %d: %s'):format(calls, what))
  local count, results = pack(pcall(fn, unpack(args, 1, n)))
  -- Entries may move what the sweep relies on.
  g_logger.setLevel(logLevel)
  g_resources.setWriteDir(workDir)
  local ok = results[1]
  if not ok then
    local message = tostring(results[2])
    -- The cast error names the C++ type it wanted, containers too.
    local cast = message:find("attempt to cast a '", 1, true)
    for _, text in ipairs(LIBRARY_TEXTS) do
      if not cast and message:find(text, 1, true) then problem('library text', what, message) break end
    end
    if #message > 8192 then problem('long error', what, ('%d bytes'):format(#message)) end
    if message:find(string.rep(FILLER, 1024), 1, true) then problem('error quotes the 1 MB argument', what, message) end
  end
  return ok, count - 1, results
end

local function args(value, n)
  local list = {}
  for i = 1, n do list[i] = value end
  return list
end

local function destroyedWidget()
  local widget = UIWidget.create()
  widget:destroy()
  return widget
end

local started = g_clock.realMillis()
local function sweep()
  for _, entry in ipairs(SWEEP.entries) do
    local key = (entry.owner and (entry.owner .. '.') or '') .. entry.name
    local owner = entry.owner and _G[entry.owner] or _G
    local fn = owner and owner[entry.name]
    if SKIPPED[key] then
      skipped[#skipped + 1] = key .. ': ' .. SKIPPED[key]
    elseif type(fn) ~= 'function' then
      missing = missing + 1
      problem('missing', key, 'not bound at run time')
    else
      local n = math.max(entry.args, 1)
      local destroyed = destroyedWidget()
      local foreignClass = isA(entry.owner, 'ParticleEffectType') and 'UIWidget' or 'ParticleEffectType'
      local foreign = _G[foreignClass].create()
      if entry.kind ~= 'member' then
        call(key .. '()', fn, {}, 0)
        call(key .. '(nil...)', fn, args(nil, n), n)
        call(key .. '(destroyed widget...)', fn, args(destroyed, n), n)
        call(key .. '(foreign object...)', fn, args(foreign, n), n)
        call(key .. '(1 MB string...)', fn, args(BIG, n), n)
      else
        -- No object, nil, a foreign object: the warning and the default, or an error.
        local wrongSelf = {
          { key .. '()', {}, 0 },
          { key .. '(nil, nil...)', args(nil, n + 1), n + 1 },
        }
        -- An object of the class (LuaObject's members take any) is no wrong one.
        if isA(foreignClass, entry.owner) then
          call(key .. '(object of the class...)', fn, args(foreign, n + 1), n + 1)
        else
          wrongSelf[#wrongSelf + 1] = { key .. '(foreign object...)', args(foreign, n + 1), n + 1 }
        end
        if isA('UIWidget', entry.owner) then
          -- A destroyed widget is still one: its members run on it.
          call(key .. '(destroyed widget as the object...)', fn, args(destroyed, n + 1), n + 1)
        else
          wrongSelf[#wrongSelf + 1] = { key .. '(destroyed widget...)', args(destroyed, n + 1), n + 1 }
        end
        for _, c in ipairs(wrongSelf) do
          local ok, count, results = call(c[1], fn, c[2], c[3])
          if ok and not isDefault(entry.result, count, results[2]) then
            problem('not the default for a wrong object', c[1], ('%d results, %s'):format(count, tostring(results[2])))
          end
        end
        -- A number is never an object.
        local ok = call(key .. '(5)', fn, { 5 }, 1)
        if ok then problem('a number taken as the object', key .. '(5)', 'no error') end

        local maker = MAKERS[entry.owner]
        local madeOk, live = false, nil
        if maker then madeOk, live = pcall(maker) end
        if madeOk and live ~= nil then
          call(key .. ' on a live object()', fn, { live }, 1)
          local withNil = args(nil, n + 1)
          withNil[1] = live
          call(key .. ' on a live object(nil...)', fn, withNil, n + 1)
          local withDestroyed = args(destroyed, n + 1)
          withDestroyed[1] = live
          local accepted = call(key .. ' on a live object(destroyed widget...)', fn, withDestroyed, n + 1)
          if accepted and entry.signature:find('UIWidget', 1, true) then acceptedDestroyed[#acceptedDestroyed + 1] = key end
          local withForeign = args(foreign, n + 1)
          withForeign[1] = live
          call(key .. ' on a live object(foreign object...)', fn, withForeign, n + 1)
          local withBig = args(BIG, n + 1)
          withBig[1] = live
          call(key .. ' on a live object(1 MB string...)', fn, withBig, n + 1)
          if isA(entry.owner, 'UIWidget') and live.destroy then pcall(live.destroy, live) end
        elseif maker then
          notes[#notes + 1] = 'no live object for ' .. key
        end
      end
    end
  end

  g_resources.setWriteDir(workDir)
  local lines = {
    ('entries %d calls %d seconds %.1f skipped %d missing %d problems %d'):format(#SWEEP.entries, calls,
      (g_clock.realMillis() - started) / 1000, #skipped, missing, #problems),
  }
  for _, text in ipairs(skipped) do lines[#lines + 1] = 'skipped ' .. text end
  local made = {}
  for _, text in ipairs(notes) do
    local class = text:match('^no live object for ([^.]+)')
    if class and not made[class] then made[class] = true lines[#lines + 1] = 'no live object of ' .. class end
  end
  lines[#lines + 1] = ('destroyed widget accepted without error as an argument by %d members: %s'):format(#acceptedDestroyed,
    table.concat(acceptedDestroyed, ', '))
  for _, text in ipairs(problems) do lines[#lines + 1] = 'problem ' .. text end
  g_logger.info('sweep done')
  g_resources.writeFileContents(RESULTS, table.concat(lines, '\n') .. '\n')
  g_app.exit()
end

g_dispatcher.addEvent(function()
  local ok, err = pcall(sweep)
  if not ok then
    g_resources.setWriteDir(workDir)
    g_resources.writeFileContents(RESULTS, 'sweep failed: ' .. tostring(err) .. '\n')
    g_app.exit()
  end
end)
