-- The character list that the login service sent. Up and Down choose,
-- Enter (or a double click) enters the game, Escape goes back.
Characters = {}

local window
local characters = {}
local account
-- The server has answered the login without the game (an error, a wait,
-- an update notice) but may keep the connection: Enter then drops it and
-- logs in again.
local answered = false

-- The server's text for the waiting list, with the time it names.
local function waitText(message, seconds)
  local text = (message and message ~= "") and message or "The game server asks you to wait."
  seconds = tonumber(seconds) or 0
  if seconds > 0 then
    text = text .. " Try again in " .. seconds .. (seconds == 1 and " second." or " seconds.")
  end
  return text
end

local function selected()
  local focused = window:getChildById("list"):getFocusedChild()
  return focused and characters[focused.index]
end

function Characters.init()
  window = g_ui.loadUI("characters", g_ui.getRootWidget())
  window:hide()
  window:getChildById("enterButton").onClick = function() Characters.enter() end
  window:getChildById("backButton").onClick = function() Characters.back() end
  window.onKeyPress = function(_, key)
    local list = window:getChildById("list")
    if key == Keys.Enter then Characters.enter() return true end
    if key == Keys.Escape then Characters.back() return true end
    if key == Keys.Down then list:focusNextChild(0, false) return true end
    if key == Keys.Up then list:focusPreviousChild(0, false) return true end
    return false
  end
  Client.connect(g_game, {
    onGameStart = function() answered = false window:hide() end,
    -- The password is kept only while it may still be needed.
    onGameEnd = function() account = nil end,
    onLoginError = function(message) Characters.answer(message) end,
    onLoginWait = function(message, seconds) Characters.answer(waitText(message, seconds)) end,
    onUpdateNeeded = function(signature)
      g_logger.info("The game server asks for an update (signature " .. tostring(signature) .. ")")
      Characters.answer("This client needs an update to enter this game server.")
    end,
    onConnectionError = function(message)
      if not g_game.isOnline() then Characters.fail(message) end
    end,
  })
end

function Characters.terminate()
  if window then window:destroy() window = nil end
end

-- list: { name, world, host, port } per character; credentials: account,
-- password and session key for the game server's login message.
function Characters.show(list, credentials)
  characters, account = list, credentials
  local panel = window:getChildById("list")
  panel:destroyChildren()
  for index, character in ipairs(list) do
    local entry = g_ui.createWidget("ListEntry", panel)
    entry.index = index
    entry:setText(character.name .. "  (" .. character.world .. ")")
    entry.onDoubleClick = function() Characters.enter() return true end
  end
  window:getChildById("status"):setText(#list == 0 and "This account has no characters." or "")
  window:show()
  window:raise()
  window:focus()
  if panel:getFirstChild() then panel:getFirstChild():focus() end
  g_logger.info("Character list shown: " .. #list .. " characters")
  if Login.autologin then
    Login.autologin = nil
    Characters.enter()
  end
end

-- The login service's news, a few lines above the list.
function Characters.setNews(text)
  window:getChildById("news"):setText(tostring(text or ""):sub(1, 240))
end

function Characters.back()
  window:hide()
  account = nil
  Login.show()
end

function Characters.fail(message)
  -- A few lines under the list; a server's text can be far longer.
  window:getChildById("status"):setText(tostring(message or ""):sub(1, 240))
  g_logger.info("Entering the game failed: " .. tostring(message))
end

-- The server's own answer to a login: shown, and Enter may try again.
function Characters.answer(message)
  answered = true
  Characters.fail(message)
end

function Characters.enter()
  local character = selected()
  if not character or not account or g_game.isOnline() then return end
  if g_game.isLogging() then
    if not answered then return end
    g_game.cancelLogin()
  end
  answered = false
  if not Client.loadGameData() then
    return Characters.fail("The game data is missing: put the server's things/" .. Client.version .. "/Zaret.dat and Zaret.spr in the work directory, or give --demo-data=DIR.")
  end
  window:getChildById("status"):setText("Entering " .. character.world .. "...")
  local ok, err = pcall(g_game.loginWorld, account.account, account.password, character.world, character.host, character.port,
    character.name, "", account.sessionKey, "")
  if not ok then return Characters.fail(err) end
  Client.connect(g_game.getProtocolGame(), { onExtendedOpcode = Client.onExtendedOpcode })
  g_logger.info("Entering the world as " .. character.name)
end
