-- Drives the slideshow cartridge: presses joystick 0's first button (the
-- "P1 Button 1" field of the keyboard row 9 port) and saves screenshots at
-- the frames the environment variable VELMORA_PLAN lists, then ends the
-- emulation after the last. VELMORA_PLAN holds words "shot@F" (a screenshot
-- at frame F) and "press@F-G" (the button held from frame F to frame G).
local plan = os.getenv("VELMORA_PLAN") or ""
local shots, presses, last = {}, {}, 0
for word in plan:gmatch("%S+") do
  local f = word:match("^shot@(%d+)$")
  if f then
    shots[tonumber(f)] = true
    last = math.max(last, tonumber(f))
  else
    local a, b = word:match("^press@(%d+)-(%d+)$")
    if a then
      table.insert(presses, {tonumber(a), tonumber(b)})
      last = math.max(last, tonumber(b))
    end
  end
end
local button = manager.machine.ioport.ports[":kbrow.9"].fields["P1 Button 1"]
local frames = 0
emu.register_frame_done(function()
  frames = frames + 1
  local down = 0
  for _, p in ipairs(presses) do
    if frames >= p[1] and frames <= p[2] then down = 1 end
  end
  button:set_value(down)
  if shots[frames] then manager.machine.video:snapshot() end
  if frames > last + 1 then manager.machine:exit() end
end)
