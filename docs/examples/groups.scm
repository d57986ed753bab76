<?xml version="1.0" encoding="UTF-8"?>
<Object name="Device">
  <Object name="Output">
    <UInt8 name="Kind" ctrl="Combo" enum="Current;Voltage" groups="Current output;Voltage output"/>
    <UInt32 name="Range, uA" def="20000" group="0"/>
    <UInt16 name="Range, mV" def="10000" group="1"/>
    <UInt8 name="Load" def="5" group="1"/>
    <Int16 name="Correction"/>
  </Object>
</Object>
