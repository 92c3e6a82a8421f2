-- The sample work directory's start script: it names the client and logs
-- what it sees; the application opens the window once this script is done.
g_app.setName("Zaret")
-- Screenshots and settings go to the per-user directory (or --user-dir=).
g_resources.setupUserWriteDir(g_app.getCompactName() .. "/")
g_logger.info(string.format("Starting %s %s (%s, %s)", g_app.getName(), g_app.getVersion(), g_app.getOs(), g_app.getBuildArch()))

function g_app.onRun()
  g_logger.info("The window is open; close it to quit")
end

function g_app.onTerminate()
  g_logger.info("Shutting down")
end
