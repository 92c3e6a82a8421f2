-- The sample work directory's start script: it names the client, places
-- the write directory, keeps a settings file there, loads the sample module
-- and schedules an event; the application opens the window once this
-- script is done.
g_app.setName("Zaret")
-- Screenshots and settings go to the per-user directory (or --user-dir=).
g_resources.setupUserWriteDir(g_app.getCompactName() .. "/")
g_logger.info(string.format("Starting %s %s (%s, %s)", g_app.getName(), g_app.getVersion(), g_app.getOs(), g_app.getBuildArch()))

-- The settings file lives in the write directory; the first run creates it.
g_configs.loadSettings("/settings.ksml")
local settings = g_configs.getSettings()
local runs = (tonumber(settings:getValue("runs")) or 0) + 1
settings:setValue("runs", tostring(runs))
settings:save()
g_logger.info(string.format("Settings '%s' read back: runs = %s", settings:getFileName(), settings:getValue("runs")))

-- Modules are the directories below the search paths; ours sit in modules/.
g_resources.addSearchPath(g_resources.getWorkDir() .. "modules", true)
g_modules.discoverModules()
local sample = g_modules.getModule("sample")
if sample and sample:load() then
  g_logger.info(string.format("Module '%s' %s by %s is loaded", sample:getName(), sample:getVersion(), sample:getAuthor()))
else
  g_logger.error("The sample module did not load")
end

-- The dispatcher holds its functions weakly: the script keeps its own
-- reference until the event has run.
onSampleEvent = function()
  g_logger.info("The scheduled event ran")
  onSampleEvent = nil
end
g_dispatcher.scheduleEvent(onSampleEvent, 100)

function g_app.onRun()
  g_logger.info("The window is open; close it to quit")
end

function g_app.onTerminate()
  g_configs.saveSettings()
  g_logger.info("Shutting down")
end
