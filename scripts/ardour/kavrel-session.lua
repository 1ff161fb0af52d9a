-- Run by ardour-session-restore.sh: KAVREL_ACTION is "create" (a session with the track's
-- settings set, saved), "measure" (the saved session reopened, its settings read back and a
-- take recorded and measured) or "reference" (the settings set and measured in one session). KAVREL_DIR and KAVREL_NAME name the session.
local action = os.getenv ("KAVREL_ACTION")
local dir = os.getenv ("KAVREL_DIR")
local name = os.getenv ("KAVREL_NAME")
local settings = {
    { "InputLevel", tonumber (os.getenv ("KAVREL_INPUT") or "0.65") },
    { "OutputLevel", tonumber (os.getenv ("KAVREL_OUTPUT") or "0.60") },
    { "Snap", 2 / 4 },            -- "Beat" of five choices
    { "Mode", 1 / 5 },            -- "Fixed" of six choices
    { "fixedSizeLength", 7 / 31 } -- 8 beats of 1 to 32
}

local function wait (seconds) ARDOUR.LuaAPI.usleep (math.floor (seconds * 1000000)) end

AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_sample_rate (48000)
AudioEngine:set_buffer_size (1024)
assert (AudioEngine:start (false) == 0, "the dummy engine did not start")

local session
local creating = action == "create" or action == "reference"

if creating then
    session = create_session (dir, name, 48000)
else
    session = load_session (dir, name)
end
assert (session, "no session")

local function processorNamed (track, wanted)
    local i = 0
    while true do
        local proc = track:nth_plugin (i)
        if proc:isnil () then return nil end
        if proc:display_name () == wanted then return proc end
        i = i + 1
    end
end

local track
if creating then
    local tracks = session:new_audio_track (2, 2, nil, 1, "Looper", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
    track = tracks:front ()
    local tone = ARDOUR.LuaAPI.new_luaproc (session, "Kavrel Probe Tone")
    local looper = ARDOUR.LuaAPI.new_plugin (session, "Kavrel", ARDOUR.PluginType.VST3, "")
    local meter = ARDOUR.LuaAPI.new_luaproc (session, "Kavrel Probe Meter")
    assert (not tone:isnil () and not looper:isnil () and not meter:isnil (), "a processor was not found")
    track:add_processor_by_index (tone, 0, nil, true)
    track:add_processor_by_index (looper, 1, nil, true)
    track:add_processor_by_index (meter, 2, nil, true)
else
    track = session:route_by_name ("Looper"):to_track ()
end

local looper = processorNamed (track, "Kavrel")
local tone = processorNamed (track, "Kavrel Probe Tone")
local meter = processorNamed (track, "Kavrel Probe Meter")
assert (looper and tone and meter, "the track lost a processor")

local plugin = looper:to_insert ():plugin (0)

local function control (label)
    for i = 0, plugin:parameter_count () - 1 do
        if plugin:parameter_label (i) == label then
            return looper:to_automatable ():automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, i), false), i
        end
    end
    error ("no parameter " .. label)
end

-- What the plug-in itself reports, not Ardour's control.
local function pluginValue (i)
    local value = ARDOUR.LuaAPI.get_plugin_insert_param (looper:to_insert (), i, false)
    return value
end

local function set (label, value)
    control (label):set_value (value, PBD.GroupControlDisposition.NoGroup)
end

if creating then
    wait (1)
    for _, s in ipairs (settings) do set (s[1], s[2]) end
    wait (1)
end

if action == "create" then
    session:save_state ("", false, false, false, false, false)
    print ("saved")
    close_session ()
    os.exit (0)
end

wait (1)
for _, s in ipairs (settings) do
    local c, i = control (s[1])
    print (string.format ("read back %s: control %.4f, plug-in %.4f (set %.4f)", s[1], c:get_value (), pluginValue (i), s[2]))
end

-- A take of a steady tone, then the loop alone.
local toneOn = tone:to_automatable ():automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, 0), false)
toneOn:set_value (1, PBD.GroupControlDisposition.NoGroup)
session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
wait (1)
set ("Record", 1)
wait (6)
set ("Record", 0)
wait (4.5)
toneOn:set_value (0, PBD.GroupControlDisposition.NoGroup)
wait (1)
local shared = meter:to_insert ():plugin (0):to_luaproc ():shmem ()
shared:clear ()
wait (3)
local peak = shared:to_float (0):array ()[1]
print (string.format ("loop peak: %.2f dBFS", 20 * math.log (math.max (peak, 1e-10), 10)))

for _, s in ipairs (settings) do
    local c, i = control (s[1])
    print (string.format ("after the take %s: control %.4f, plug-in %.4f", s[1], c:get_value (), pluginValue (i)))
end

session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
wait (0.5)
close_session ()
os.exit (0)
