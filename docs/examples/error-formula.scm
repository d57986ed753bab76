<?xml version="1.0" encoding="UTF-8"?>
<Object name="Device">
  <UInt8 name="Mode" onchange='SetEnabled(Mode = 1, "Level")'/>
  <UInt8 name="Level"/>
</Object>
