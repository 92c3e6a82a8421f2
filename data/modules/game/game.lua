-- The game screen: the map following the local player, the minimap, the
-- health bar, the inventory, the chat console, and the Escape menu with
-- log out and quit (the menu also serves the login window).
GameScreen = {}

local screen, menu
local disconnectPlayer
local logoutEvent
local MaxConsoleLines = 40
local InventorySlots = 10

local walkKeys = {
  [Keys.Up] = Directions.North, [Keys.Right] = Directions.East,
  [Keys.Down] = Directions.South, [Keys.Left] = Directions.West,
}

local function child(id)
  return screen:recursiveGetChildById(id)
end

function GameScreen.addMessage(text)
  local messages = child("messages")
  local line = g_ui.createWidget("ConsoleLine", messages)
  line:setText(text)
  while messages:getChildCount() > MaxConsoleLines do
    messages:getFirstChild():destroy()
  end
end

local health = { now = 0, max = 0 }

local function updateHealth(now, maxHealth)
  health.now, health.max = now, maxHealth
  local bar = child("healthBar")
  local width = bar:getWidth() - 2
  local share = maxHealth > 0 and math.min(now / maxHealth, 1) or 0
  bar:getChildById("fill"):setWidth(math.max(0, math.floor(width * share)))
  child("healthLabel"):setText(string.format("Health %d / %d", now, maxHealth))
end

local function setInventoryItem(slot, item)
  local widget = child("inventory"):getChildByIndex(slot)
  if widget then widget:setItem(item) end
end

local function positionText(position)
  return string.format("%d %d %d", position.x, position.y, position.z)
end

-- The game starts before the map arrives: the position may not be known yet.
local function centerMinimap(position)
  if not position then return end
  child("minimap"):setCameraPosition(position)
  child("positionLabel"):setText("Position " .. positionText(position))
  local camera = child("gameMapPanel"):getCameraPosition()
  g_logger.info("Position " .. positionText(position) .. ", view " .. (camera and positionText(camera) or "none"))
end

local function followPlayer(player)
  child("gameMapPanel"):followCreature(player)
  centerMinimap(player:getPosition())
end

-- Chat: Enter opens the chat line, Enter again says it, Escape drops it.
local function openChat()
  child("console"):focus()
  child("chatLine"):focus()
end

local function closeChat()
  child("chatLine"):setText("")
  child("console"):focusChild(nil, 0)
  screen:focusChild(nil, 0)
end

local function sendChat()
  local text = child("chatLine"):getText()
  if text ~= "" and g_game.isOnline() then g_game.talk(text) end
  closeChat()
end

function GameScreen.show()
  local player = g_game.getLocalPlayer()
  Client.backdrop:hide()
  screen:show()
  -- Under every other root widget: what other modules show (the README's
  -- clock, their windows) stands over the world, as over the login window.
  screen:lower()
  screen:focus()
  closeChat()
  child("messages"):destroyChildren()
  for slot = 1, InventorySlots do setInventoryItem(slot, player:getInventoryItem(slot)) end
  updateHealth(player:getHealth(), player:getMaxHealth())
  followPlayer(player)
  disconnectPlayer = Client.connect(player, {
    onHealthChange = function(_, now, maxHealth) updateHealth(now, maxHealth) end,
    onInventoryChange = function(_, slot, item) setInventoryItem(slot, item) end,
    onPositionChange = function(_, position) centerMinimap(position) end,
  })
  g_logger.info("Game screen shown for " .. g_game.getCharacterName())
end

function GameScreen.hide()
  if disconnectPlayer then disconnectPlayer() disconnectPlayer = nil end
  if logoutEvent then logoutEvent:cancel() logoutEvent = nil end
  GameScreen.hideMenu()
  screen:hide()
  Client.backdrop:show()
end

function GameScreen.showMenu()
  menu:getChildById("logoutButton"):setEnabled(g_game.isOnline())
  menu:show()
  menu:raise()
  menu:focus()
  local first = g_game.isOnline() and "logoutButton" or "quitButton"
  menu:getChildById(first):focus()
  g_logger.info("Menu shown")
end

function GameScreen.hideMenu()
  if not menu:isVisible() then return end
  menu:hide()
  if screen:isVisible() then screen:focus() elseif Login.isVisible() then Login.focus() end
end

-- The engine holds event callbacks weakly: a named function kept by the
-- module outlives the garbage collector, an anonymous one would not.
local function forceLogoutLate()
  logoutEvent = nil
  if g_game.isOnline() then g_game.forceLogout() end
end

function GameScreen.logout()
  GameScreen.hideMenu()
  if not g_game.isOnline() then return end
  g_logger.info("Logging out")
  g_game.safeLogout()
  -- A server that does not end the game in time is left without waiting.
  logoutEvent = g_dispatcher.scheduleEvent(forceLogoutLate, 3000)
end

function GameScreen.quit()
  g_logger.info("Quitting")
  if g_game.isOnline() then g_game.forceLogout() end
  g_app.exit()
end

local function onMenuKey(_, key)
  if key == Keys.Escape then GameScreen.hideMenu() return true end
  if key == Keys.Up or key == Keys.Down then
    menu:focusNextChild(0, true)
    return true
  end
  if key == Keys.Enter then
    local focused = menu:getFocusedChild()
    if focused and focused:isEnabled() then focused.onClick(focused) end
    return true
  end
  return false
end

local function onScreenKey(_, key)
  local direction = walkKeys[key]
  if direction then
    g_game.walk(direction)
    return true
  end
  if key == Keys.Enter then openChat() return true end
  if key == Keys.Escape then GameScreen.showMenu() return true end
  return false
end

function GameScreen.init()
  local root = g_ui.getRootWidget()
  screen = g_ui.loadUI("game", root)
  screen:hide()
  for _ = 1, InventorySlots do g_ui.createWidget("InventorySlot", child("inventory")) end
  screen.onKeyPress = onScreenKey
  -- The bar's width is known once the screen is laid out.
  child("healthBar").onGeometryChange = function() updateHealth(health.now, health.max) end
  local chatLine = child("chatLine")
  chatLine.onKeyPress = function(_, key)
    if key == Keys.Enter then sendChat() return true end
    if key == Keys.Escape then closeChat() return true end
    return false
  end

  menu = g_ui.loadUI("menu", root)
  menu:getChildById("logoutButton").onClick = GameScreen.logout
  menu:getChildById("quitButton").onClick = GameScreen.quit
  menu.onKeyPress = onMenuKey

  -- Escape on the root (the login window lets it through) opens the menu.
  Client.connect(root, {
    onKeyPress = function(_, key)
      if key == Keys.Escape and not menu:isVisible() then GameScreen.showMenu() return true end
      return false
    end,
  })

  Client.connect(g_game, {
    onGameStart = GameScreen.show,
    onGameEnd = function()
      GameScreen.hide()
      Login.show("Logged out.", true)
    end,
    onTalk = function(name, level, mode, text, channelId, position)
      GameScreen.addMessage(name .. ": " .. text)
      g_logger.info("Chat: " .. name .. ": " .. text)
      -- Said on the map: the words also stand over the speaker.
      if position and position.x and position.x ~= 65535 then
        local bubble = StaticText.create()
        bubble:addMessage(name, mode, text)
        g_map.addStaticText(bubble, position)
      end
    end,
    onTextMessage = function(mode, text) GameScreen.addMessage(text) end,
  })
end

function GameScreen.terminate()
  if screen then screen:destroy() screen = nil end
  if menu then menu:destroy() menu = nil end
end
