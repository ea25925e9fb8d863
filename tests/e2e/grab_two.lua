-- Saves two consecutive snapshots once the picture has been shown for a
-- while (two-frame cartridges alternate frames), then ends the emulation.
local frames = 0
emu.register_frame_done(function()
  frames = frames + 1
  if frames == 60 or frames == 61 then
    manager.machine.video:snapshot()
  elseif frames == 63 then
    manager.machine:exit()
  end
end)
