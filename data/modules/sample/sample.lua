-- Runs in the module's own sandbox: these globals are the module's.
function init()
  greeting = "hello from the sample module"
  g_logger.info("The sample module says: " .. greeting)
end

function terminate()
  g_logger.info("The sample module is unloaded")
end
