-- The login window. The account service answers over HTTP (LoginHttp);
-- its reply carries the session, the worlds and the characters, which go
-- on to the character list.
Login = {}

-- LoginHttp reports back through this global table.
EnterGame = {}

-- Where zaret-demo-server listens when started on its own.
Login.DemoServer = "127.0.0.1:7171"

local window
local request
local requestId = 0
local newsRequest
local disconnectHttp

-- Problems in the warning colour of login.ksui; news (a logout) in a calm one.
local function setStatus(text, calm)
  local status = window:getChildById("status")
  status:setColor(calm and "#b8c8d8" or "#ff8060")
  status:setText(text or "")
end

local function settings()
  return g_configs.getSettings()
end

function Login.init()
  window = g_ui.loadUI("login", g_ui.getRootWidget())
  window:hide()
  -- --demo-login names a demo server started for this run only (scripts/run.sh
  -- gives it a free port): it is filled in but never saved, so a later start
  -- offers the address saved before, or the demo server's own.
  local demoLogin = Client.option("demo-login")
  Login.runOnlyServer = type(demoLogin) == "string" and demoLogin or nil
  local server = Client.option("login")
  if type(server) ~= "string" then server = Login.runOnlyServer end
  if not server then
    server = settings() and settings():getValue("login-server") or ""
    if server == "" then server = Login.DemoServer end
  end
  window:getChildById("server"):setText(server)
  if settings() then window:getChildById("account"):setText(settings():getValue("login-account") or "") end
  window:getChildById("loginButton").onClick = Login.submit
  -- Enter anywhere in the window logs in; Tab goes to the next field.
  window.onKeyPress = function(_, key)
    if key == Keys.Enter then Login.submit() return true end
    if key == Keys.Tab then window:focusNextChild(0, true) return true end
    return false
  end
  disconnectHttp = Client.connect(g_http, { onDownload = Login.onNewsDownload })
  Login.show()
  -- Unattended runs (benchmarks, scripted sessions): --autologin logs in at
  -- once with --account=NAME and the password from ZARET_PASSWORD, which,
  -- unlike the command line, never reaches the log.
  if Client.option("autologin") then
    local account = Client.option("account")
    if type(account) == "string" then window:getChildById("account"):setText(account) end
    window:getChildById("password"):setText(os.getenv("ZARET_PASSWORD") or "")
    Login.autologin = true
    Login.submit()
  end
end

function Login.terminate()
  if request then request = nil end
  if disconnectHttp then disconnectHttp() disconnectHttp = nil end
  newsRequest = nil
  if window then window:destroy() window = nil end
  EnterGame = {}
end

function Login.show(message, calm)
  window:show()
  window:raise()
  window:focus()
  local account = window:getChildById("account")
  local password = window:getChildById("password")
  password:setText("")
  if account:getText() == "" then account:focus() else password:focus() end
  setStatus(message, calm)
  g_logger.info("Login window shown")
end

function Login.focus()
  window:focus()
end

function Login.hide()
  window:hide()
end

function Login.isVisible()
  return window and window:isVisible()
end

-- Plain HTTP only where nothing leaves the machine; a remote login
-- service is asked over HTTPS alone.
local function isLoopback(host)
  return host == "localhost" or host:match("^127%.") ~= nil
end

function Login.submit()
  local account = window:getChildById("account"):getText()
  local password = window:getChildById("password"):getText()
  local host, port = Client.splitAddress(window:getChildById("server"):getText())
  if account == "" or password == "" then return setStatus("Enter the account and the password.") end
  if not host then return setStatus("Enter the server as host:port, such as 127.0.0.1:7171.") end
  if settings() then
    settings():setValue("login-account", account)
    if host .. ":" .. port ~= Login.runOnlyServer then settings():setValue("login-server", host .. ":" .. port) end
  end
  setStatus("Connecting...")
  requestId = requestId + 1
  Login.pending = { id = requestId, account = account, password = password, host = host, port = port }
  request = LoginHttp.create()
  request:httpLogin(host, "/login", port, account, password, requestId, isLoopback(host), "")
  g_logger.info("Login requested at " .. host .. ":" .. port .. " for account " .. account)
end

function EnterGame.loginFailed(id, text, code)
  if not Login.pending or id ~= Login.pending.id then return end
  Login.pending = nil
  g_logger.info("Login failed: " .. tostring(text) .. " (" .. tostring(code) .. ")")
  setStatus(text)
end

function EnterGame.loginSuccess(id, sessionText, worldsText, charactersText)
  local pending = Login.pending
  if not pending or id ~= pending.id then return end
  Login.pending = nil
  local session, worlds, characters = Json.decode(sessionText), Json.decode(worldsText), Json.decode(charactersText)
  if type(session) ~= "table" or type(worlds) ~= "table" or type(characters) ~= "table" then
    return setStatus("The login server sent a reply that does not read.")
  end
  -- The game server's public key comes with the session.
  if type(session.rsa) == "string" and session.rsa ~= "" then
    g_crypt.rsaSetPublicKey(session.rsa, "65537")
  end
  local list = {}
  for _, character in ipairs(characters) do
    for _, world in ipairs(worlds) do
      if world.id == character.worldid then
        list[#list + 1] = {
          name = character.name, world = world.name,
          host = world.externaladdress or world.externaladdressprotected, port = world.externalport or world.externalportprotected,
        }
      end
    end
  end
  g_logger.info(string.format("Login accepted: %d characters", #list))
  Login.hide()
  Characters.show(list, { account = pending.account, password = pending.password, sessionKey = session.sessionkey or "" })
  Login.fetchNews(pending.host, pending.port)
end

-- The login service's news ("/news.txt"), downloaded over the login's own
-- scheme and shown on the character list. A service without news is fine.
function Login.fetchNews(host, port)
  local scheme = isLoopback(host) and "http" or "https"
  Characters.setNews("")
  newsRequest = g_http.download(scheme .. "://" .. host .. ":" .. port .. "/news.txt", "news.txt", 5)
end

function Login.onNewsDownload(id, url, err, path)
  if not newsRequest or id ~= newsRequest then return end
  newsRequest = nil
  if err ~= "" then
    g_logger.info("No news from the login service: " .. tostring(err))
    return
  end
  local text = g_resources.readFileContents("/downloads/" .. path)
  -- A service that answers every unknown request with status 200 and an
  -- error object has no news: that is a failed download, not the news.
  local failure = Login.errorReply(text)
  if failure then
    g_logger.info("No news from the login service: " .. failure)
    return
  end
  Characters.setNews(text)
  g_logger.info("News downloaded: " .. #text .. " bytes")
end

-- The text of an error object ({"errorCode": ..., "errorMessage": ...}),
-- or nil when the reply is something else.
function Login.errorReply(text)
  if type(text) ~= "string" or not text:match("^%s*{") then return nil end
  local ok, reply = pcall(Json.decode, text)
  if not ok or type(reply) ~= "table" or (reply.errorCode == nil and reply.errorMessage == nil) then return nil end
  local message = type(reply.errorMessage) == "string" and reply.errorMessage or "no message"
  return reply.errorCode ~= nil and string.format("%s (error %s)", message, tostring(reply.errorCode)) or message
end
