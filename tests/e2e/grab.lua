-- Saves one snapshot once the picture has been shown for a while (the start-up
-- code copies the screens in the first frames), then ends the emulation.
local frames = 0
emu.register_frame_done(function()
  frames = frames + 1
  if frames == 60 then
    manager.machine.video:snapshot()
  elseif frames == 62 then
    manager.machine:exit()
  end
end)
