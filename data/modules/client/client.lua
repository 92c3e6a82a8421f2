-- Shared pieces of the demo modules: start-up options, key codes, fonts,
-- styles and the game version the bundled data and the demo server use.
Client = {}

-- The engine's key codes (scripts compare against these numbers).
Keys = { Escape = 1, Tab = 2, Backspace = 3, Enter = 5, Up = 14, Down = 15, Left = 16, Right = 17 }

-- Directions as the game numbers them.
Directions = { North = 0, East = 1, South = 2, West = 3 }

-- The version the bundled data files are written for, and the game
-- features a server of that version writes its messages with. Another
-- server needs its own version and list here (and data files of its
-- version); a feature left off or turned on by mistake shows as messages
-- read out of step ("Unhandled opcode", "parse message exception").
Client.version = 1098
Client.features = {
  -- Data files: 32-bit sprite ids, animation blocks, creature frame groups.
  18, 59, 71,
  -- Connection: checksums, the challenge, the first message's size word,
  -- the RSA block with the XTEA key; the login message with the client
  -- version, the content revision and the preview byte, the session key
  -- (and, without it, account names).
  1, 3, 61, 63, 64, 65, 62, 69, 2,
  -- The login: the speed-law coefficients and the store's address in the
  -- login answer, the pending step before the game starts (and 8-bit VIP
  -- states), the server's pings on opcode 29.
  36, 73, 35, 24,
  -- Player stats: 32-bit free and total capacity, 64-bit experience, 16-bit
  -- level, experience rates, base values, soul, stamina, regeneration and
  -- offline training time; 16-bit skills and base skills with the six
  -- special skills; 16-bit states; death type and penalty; the premium end;
  -- unjustified points; the PvP mode; attack sequence numbers.
  6, 8, 7, 78, 66, 9, 79, 43, 10, 20, 29, 53, 76, 109, 48, 70, 4, 57, 68, 50, 32,
  -- Creatures and outfits: 16-bit look types, addons, mounts, emblems,
  -- creature types and marks, speech icons; the outfit window's named list.
  42, 44, 12, 14, 41, 54, 49,
  -- Items and the map: the animation phase byte, the environment effect
  -- in front of a square, the stack position of an added thing, paged
  -- containers, the distance missile message, field browsing.
  15, 13, 124, 40, 95, 58,
  -- Talk and lists: statement ids and speaker levels, a channel's players,
  -- the writer's date, VIP descriptions and icons.
  45, 46, 11, 51, 52,
  -- Trade and the store: the NPC's name, 64-bit money in the goods list,
  -- store highlights and service types.
  5, 98, 74, 75,
}

-- "--name=value" options of the command line; a bare "--name" gives true.
function Client.option(name)
  local options = " " .. g_app.getStartupOptions() .. " "
  local value = options:match("%s%-%-" .. name:gsub("%-", "%%-") .. "=(%S*)")
  if value then return value end
  if options:find("%s%-%-" .. name:gsub("%-", "%%-") .. "%s") then return true end
  return nil
end

-- "host:port" into its parts; nil when it does not read.
function Client.splitAddress(address)
  local host, port = tostring(address or ""):match("^([^:%s]+):(%d+)$")
  port = tonumber(port)
  if not host or not port or port < 1 or port > 65535 then return nil end
  return host, port
end

local function loadFonts()
  -- data/setup.ksml names the fonts of map texts and widgets: the DejaVu
  -- fonts of fonts/ in the work directory, so text draws on any system.
  g_gameConfig.loadFonts()
end

-- The bundled world: thing types and sprites from --demo-data=DIR, written
-- for Client.version. Returns false with a log line when they are missing.
function Client.loadGameData()
  -- The newest version the modules know how to play.
  g_gameConfig.setLastSupportedVersion(Client.version)
  g_game.setClientVersion(Client.version)
  g_game.setProtocolVersion(Client.version)
  for _, feature in ipairs(Client.features) do g_game.enableFeature(feature) end
  if g_things.isDatLoaded() and g_sprites.isLoaded() then return true end
  local dir = Client.option("demo-data")
  if type(dir) == "string" and dir ~= "" then
    g_resources.addSearchPath(dir, true)
  end
  local base = "/things/" .. Client.version .. "/Zaret"
  if not g_things.loadDat(base) or not g_sprites.loadSpr(base) then
    g_logger.error("The game data '" .. base .. ".dat/.spr' did not load (give --demo-data=DIR)")
    return false
  end
  return true
end

-- The frame rate of every screen: "frame-rate" in the settings, 60 when it
-- is not set, 0 for no limit. The engine paces the login screens by its
-- target and the game screen by its maximum (the game's start clears the
-- target and its end puts back 60), so both get the setting.
function Client.applyFrameRate()
  local settings = g_configs.getSettings()
  local rate = tonumber(settings and settings:getValue("frame-rate") or "") or 60
  rate = math.max(0, math.min(math.floor(rate), 1000))
  g_app.setMaxFps(rate)
  g_app.setTargetFps(rate)
end

function Client.init()
  Client.applyFrameRate()
  Client.disconnectFrameRate = Client.connect(g_game, { onGameEnd = Client.applyFrameRate })
  loadFonts()
  g_ui.importStyle("styles")
  -- Made first, so every window of the other modules stands over it.
  Client.backdrop = g_ui.createWidget("Backdrop", g_ui.getRootWidget())
  g_window.setTitle(g_app.getName())
  g_window.setIcon("/images/zaret.png")
  g_window.setMinimumSize({ width = 640, height = 480 })
end

function Client.terminate()
  if Client.disconnectFrameRate then Client.disconnectFrameRate() Client.disconnectFrameRate = nil end
  if Client.backdrop then Client.backdrop:destroy() Client.backdrop = nil end
end

-- Adds handlers to an object's event fields (g_game, a widget, the local
-- player) beside the ones already there, so several modules can follow
-- the same event. Returns a function that removes them again.
function Client.connect(object, handlers)
  local previous = {}
  for name, handler in pairs(handlers) do
    local before = object[name]
    previous[name] = before
    object[name] = function(...)
      if before then before(...) end
      return handler(...)
    end
  end
  return function()
    for name in pairs(handlers) do object[name] = previous[name] end
  end
end

-- Extended opcode 70 names a sound of the game data to play, such as
-- "sounds/chime.ogg". Only plain relative paths to Ogg files are taken.
local SoundOpcode = 70

function Client.onExtendedOpcode(protocol, opcode, payload)
  if opcode ~= SoundOpcode then return end
  if type(payload) ~= "string" or not payload:match("^[%w_%-/%.]+%.ogg$") or payload:find("..", 1, true) then
    g_logger.warning("Ignored a sound request that is not a plain .ogg path")
    return
  end
  if g_sounds.play("/" .. payload) then
    g_logger.info("Playing sound " .. payload)
  end
end
