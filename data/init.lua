-- The start script of the work directory: it names the client, places the
-- write directory, reads the settings and loads the modules. Everything on
-- screen comes from the modules in modules/ (client, login, characters,
-- game); a new module is a directory there with a .ksmod descriptor.
g_app.setName("Zaret")
-- The settings, the log, screenshots and downloads go to the per-user
-- folder ($XDG_DATA_HOME/zaret/, or --user-dir=).
local writable = g_resources.setupUserWriteDir("")
local function writeDir()
  local dir = g_resources.getWriteDir()
  return dir:sub(-1) == "/" and dir or dir .. "/"
end
-- Plain text, from the first line of the run on: the file a player sends
-- with a report.
if writable then g_logger.setLogFile(writeDir() .. "zaret.log") end
g_logger.info(string.format("Starting %s %s (%s, %s)", g_app.getName(), g_app.getVersion(), g_app.getOs(), g_app.getBuildArch()))
g_logger.info("Work directory " .. g_resources.getWorkDir() .. ", player's files in " .. (writable and writeDir() or "(none)"))

-- Earlier builds kept the player's files in koravel/koravel/ beside the
-- per-user folder: their settings are taken over once.
local function takeOverEarlierSettings()
  if not writable or writeDir() ~= g_resources.getUserDir() or g_resources.fileExists("/settings.ksml") then return end
  local earlier = g_resources.getUserDir():gsub("[^/]+/$", "") .. "koravel/koravel/settings.ksml"
  local file = io.open(earlier, "rb")
  if not file then return end
  local text = file:read("*a")
  file:close()
  if g_resources.writeFileContents("/settings.ksml", text) then
    g_logger.info("Settings taken over from " .. earlier)
  end
end
takeOverEarlierSettings()

-- The settings file lives in the write directory; the first run creates it.
g_configs.loadSettings("/settings.ksml")

-- Earlier builds also saved the address of scripts/run.sh's demo server,
-- whose port the system picked for that run only (a loopback port of the
-- ephemeral range): it is dead now, so the demo server's own is offered. A
-- file this build writes carries the mark, so a file is looked at once, and
-- an address the player types later is never taken for a demo run's.
local DemoAddressChecked = "demo-address-checked"
local function dropDeadDemoAddress()
  local settings = g_configs.getSettings()
  if not settings or settings:getValue(DemoAddressChecked) == "true" then return end
  settings:setValue(DemoAddressChecked, "true")
  local server = settings:getValue("login-server") or ""
  local host, port = server:match("^([^:]+):(%d+)$")
  port = tonumber(port)
  if (host == "127.0.0.1" or host == "localhost") and port and port >= 32768 and port <= 60999 then
    settings:remove("login-server")
    settings:save()
    g_logger.info("The saved address " .. server .. " was a finished demo run's: dropped")
  end
end
dropDeadDemoAddress()

g_window.resize({ width = 800, height = 600 })

-- Modules are the directories below the search paths; ours sit in modules/.
g_resources.addSearchPath(g_resources.getWorkDir() .. "modules", true)
g_modules.discoverModules()
g_modules.autoLoadModules(9999)

-- --log-fps logs the frame rate once a second (benchmarks read it).
if g_app.getStartupOptions():find("--log-fps", 1, true) then
  function g_app.onFps(fps)
    g_logger.info("fps " .. tostring(fps))
  end
end

function g_app.onTerminate()
  g_configs.saveSettings()
  g_logger.info("Shutting down")
end
