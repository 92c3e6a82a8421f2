-- The start script of the work directory: it names the client, places the
-- write directory, reads the settings and loads the modules. Everything on
-- screen comes from the modules in modules/ (client, login, characters,
-- game); a new module is a directory there with a .ksmod descriptor.
g_app.setName("Zaret")
-- Screenshots and settings go to the per-user directory (or --user-dir=).
g_resources.setupUserWriteDir(g_app.getCompactName() .. "/")
g_logger.info(string.format("Starting %s %s (%s, %s)", g_app.getName(), g_app.getVersion(), g_app.getOs(), g_app.getBuildArch()))

-- The settings file lives in the write directory; the first run creates it.
g_configs.loadSettings("/settings.ksml")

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
